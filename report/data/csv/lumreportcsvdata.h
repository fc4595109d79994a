// A report data source over a CSV file (lumcsvreader.h). The header record
// names the fields; a header cell "NAME:type" (integer, float, date,
// boolean, text) or SetColumnType fixes a column's type, otherwise it is
// inferred over the whole file: integer when every value is a whole number
// (no leading zeros, 64 bits), else float when every value is a number,
// else date-time when every value is an ISO 8601 date or date-time, else
// boolean when every value is true or false (any case), else text. An
// unquoted empty cell is null and takes no part in the inference; a quoted
// empty cell is an empty text. A column without values is text.
//
// The file is read twice when the source first opens (the header and types,
// then the records as the report walks them) and never held whole. With a
// link, the offsets of each key's records are indexed in memory on the
// first start, in one more pass, and each master's records are read from
// there in file order.
//
// Errors (EReportDataError, naming the source, the file and the physical
// line where the failing record starts): an empty file, a missing, empty or duplicate column
// name, an unknown type, a record with another number of fields than the
// header, a value that does not convert to its column's type, and the
// reader's own errors. A file with only its header gives no records.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/data/csv/lumcsvreader.h"
#include "report/data/rows/lumreportrowdata.h"

namespace lum::report {

// "integer" "float" "date" "boolean" "text" (a few other spellings too);
// false for an unknown name.
bool CsvTypeByName(std::string_view name, TLumReportFieldKind& kind);

class TLumReportCsvData : public TLumReportRowData {
 public:
  explicit TLumReportCsvData(platform::TComponent* owner);
  ~TLumReportCsvData() override;
  const char* ClassName() const override { return "TLumReportCsvData"; }

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& v);
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char v);
  // Fixes the type of a column (case-insensitive name) over the inference
  // and the header's own ":type".
  void SetColumnType(const std::string& column, TLumReportFieldKind kind);

 protected:
  void DescribeColumns(std::vector<TLumReportColumn>& columns) override;
  void StartRows(const std::vector<platform::TVariant>* key) override;
  bool FetchRow(std::vector<platform::TVariant>& row) override;

 private:
  struct TPlace {
    uint64_t Offset;
    int64_t Line;
  };
  void Scan();
  void BuildIndex();
  void Convert(const TLumCsvRecord& record, std::vector<platform::TVariant>& row) const;
  void Forget();

  std::string FFileName;
  std::string FLabel;  // "<source>: <file>" in errors
  char FDelimiter = ',';
  std::vector<std::pair<std::string, TLumReportFieldKind>> FTypes;
  std::unique_ptr<TLumCsvReader> FReader;
  std::vector<TLumReportColumn> FColumns;
  TPlace FDataStart{0, 1};
  bool FIndexed = false;
  std::unordered_map<std::string, std::vector<TPlace>> FIndex;
  const std::vector<TPlace>* FMatches = nullptr;
  size_t FMatchPos = 0;
  bool FSequential = false;
  TLumCsvRecord FRecord;
};

}  // namespace lum::report
