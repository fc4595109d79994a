// Looking into a table from outside: the header summary and a typed dump of
// its records, as text or JSON. Serves the `lumreport dbf info|dump`
// subcommands and lets the engine be compared with other DBF readers.
//
// JSON dump: one object per record in file order, field names as keys
// (made unique like the dataset does: NAME, NAME2), strings without padding
// in UTF-8, numbers as numbers, logicals as booleans, dates "yyyy-mm-dd",
// date-times "yyyy-mm-ddThh:nn:ss", binary values as {"base64": "..."},
// empty/null values null (also memo values of a table whose memo file is
// missing), plus "_deleted". Character and memo fields flagged binary are
// text unless their bytes are not valid in the table's code page. Raises EDbfError (or a platform
// file error) when the table cannot be read.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "dbf/dbf_dbffile.h"

namespace lum::dbf {

// How a table is opened for looking at it.
struct TDbfOpenOptions {
  // Code page of a table without language driver and .cpg file (0: 1252).
  int defaultCodePage = 0;
  // Told the warnings of opening (missing memo file, dropped index, ...).
  std::function<void(const std::string& message)> onWarning;
};

struct TDbfDumpOptions {
  bool json = false;
  bool showDeleted = false;
  TDbfOpenOptions open;
};

// Opens a table read-only with the given options.
void OpenTableForReading(TDbfFile& file, const std::string& path, const TDbfOpenOptions& options);

void DbfInfo(const std::string& path, bool json, std::ostream& out,
             const TDbfOpenOptions& options = {});
void DbfDump(const std::string& path, const TDbfDumpOptions& options, std::ostream& out);

// Helpers shared with the dataset and tests.
std::string Base64Encode(std::string_view data);
std::string JsonQuote(std::string_view utf8);
// "yyyy-mm-dd" and "yyyy-mm-ddThh:nn:ss" of a date-time.
std::string DateText(double dt);
std::string DateTimeText(double dt);
// Shortest text that reads back as the same double.
std::string DoubleText(double v);
// Exact text of a value x 10000 ("1234567.8901", "-0.5").
std::string Scaled4Text(int64_t raw);
std::string VersionName(TXBaseVersion v);

}  // namespace lum::dbf
