// Row sources: report data sources that hand out rows of typed columns (CSV
// files, SQL query results), and the link that limits a detail source to the
// records of its master's current record.
//
// TLumReportRowData keeps the cursor protocol over three steps a concrete
// source gives: describe the columns, start the rows (all of them, or only
// those whose key columns equal given values), fetch the next row. Values of
// a row are held as variants of the column's kind: integers as 64-bit
// integers, floats as doubles, date-times as date-time variants, booleans,
// text, blobs as the Base64 text of their bytes; null stays null.
//
// A link names key fields of the detail and the master fields that give their
// values. The master is any report data source: its held values of the
// current record are read each time the detail starts over (the engine opens
// and starts a detail source once per master record). A null master value
// matches nothing.
//
// Errors: EReportDataError, its message starting with the source's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/variant.h"
#include "report/data/lumreportdb.h"
#include "report/model/lumreporterrors.h"

namespace lum::report {

LUM_DECLARE_EXCEPTION(EReportDataError, EReportError);

// Values of the ":NAME" parameters of SQL sources, by name.
using TLumReportParams = std::vector<std::pair<std::string, std::string>>;

struct TLumReportColumn {
  std::string Name;
  TLumReportFieldKind Kind = rfkString;
};

struct TLumReportLink {
  TLumReportData* Master = nullptr;  // not owned
  std::vector<std::string> DetailFields;
  std::vector<std::string> MasterFields;  // same count as DetailFields
  bool Active() const { return Master != nullptr && !DetailFields.empty(); }
};

// A source that can be limited to its master's records.
class ILumReportLinkable {
 public:
  virtual ~ILumReportLinkable() = default;
  // Set before the source opens; an empty link removes it.
  virtual void SetLink(TLumReportLink link) = 0;
};

// The text by which key values compare: numbers of any kind (integer, float,
// currency) are equal when their values are, texts ignore trailing blanks
// (as fixed-width table fields carry them), date-times compare by instant.
// Null gives no key.
std::optional<std::string> LinkKeyText(const platform::TVariant& v);
// The key of several values (null when any value is null).
std::optional<std::string> LinkKeyOf(const std::vector<platform::TVariant>& values);
// The master's held values of the current record for the link's master
// fields; `detailName` names the detail in the error for a missing field.
std::vector<platform::TVariant> LinkMasterValues(const TLumReportLink& link,
                                                 const std::string& detailName);

// A data location with any password (in the user-info part of a URI or as
// a password=... key, quoted or not) replaced by "***", for messages.
std::string RedactLocation(const std::string& location);

// ISO 8601 date or date-time without a zone: YYYY-MM-DD, optionally followed
// by 'T' or one blank and HH:MM, HH:MM:SS or HH:MM:SS.fraction (milliseconds
// kept).
bool TryParseIsoDateTime(std::string_view s, platform::TDateTime& out);

class TLumReportRowData : public TLumReportData, public ILumReportLinkable {
 public:
  explicit TLumReportRowData(platform::TComponent* owner);
  ~TLumReportRowData() override;
  const char* ClassName() const override { return "TLumReportRowData"; }

  void SetLink(TLumReportLink link) override;
  const TLumReportLink& Link() const { return FLink; }
  const std::vector<TLumReportColumn>& Columns() const { return FColumns; }

  // "<Name>: <message>".
  [[noreturn]] void Fail(const std::string& message) const;

 protected:
  // Fills `columns` (called on every open; a source may answer from what it
  // learnt on the first).
  virtual void DescribeColumns(std::vector<TLumReportColumn>& columns) = 0;
  // Starts over. Null `key`: every row; otherwise only the rows whose link
  // detail fields (KeyColumns(), in link order) equal the values.
  virtual void StartRows(const std::vector<platform::TVariant>* key) = 0;
  // The next row, one value per column; false after the last.
  virtual bool FetchRow(std::vector<platform::TVariant>& row) = 0;
  // The rows are no longer needed until the next start.
  virtual void StopRows() {}
  // Column indexes of the link's detail fields (empty without a link).
  const std::vector<int>& KeyColumns() const { return FKeyColumns; }
  int ColumnIndex(std::string_view name) const;

  void DoGetValue(const std::string& fieldName, platform::TVariant& value) override;
  void DoGetFieldValue(const TLumReportDataField& field, platform::TVariant& value) override;
  void DoInitDataFields() override;
  void DoOpen() override;
  void DoFirst() override;
  void DoNext() override;
  void DoClose() override;
  bool DoEOF() override;

 private:
  void Start();

  TLumReportLink FLink;
  std::vector<TLumReportColumn> FColumns;
  std::vector<int> FKeyColumns;
  std::vector<platform::TVariant> FRow;
  bool FAtEnd = true;
  // Positioned on the first row of a start with nothing read since: First
  // need not start over for the same key (a query is not run twice).
  bool FFresh = false;
  std::optional<std::string> FFreshKey;
};

}  // namespace lum::report
