// A report data source over an SQLite query (libsqlite3). The database is
// opened read-only and with writes refused (query_only), so a run never
// changes it; the query's rows are stepped one at a time, never held.
//
// Field kinds come from each result column's declared type (SQLite's own
// affinity rules, plus BOOL for boolean and DATE or TIME for date-time):
// integer, float (REAL, FLOAT, DOUBLE, NUMERIC, DECIMAL), text, blob (its
// Base64 text), boolean (0/1 or true/false), date-time (ISO 8601 text). An
// expression column without a declared type takes the storage class of its
// value in the first row (text when that is null). NULL stays null.
//
// Parameters: ":NAME" in the query is bound from SetParams as a value, never
// spliced into the text (an integer or real when the text is one in plain
// form, otherwise text); a parameter the query does not use is ignored, one
// it uses without a value is an error. With a link the query becomes
// "SELECT * FROM (query) WHERE key = :value ..." prepared once and run again
// for each master record with the key bound, keeping the query's own order;
// an index over the key in the database makes each run a search.
//
// Errors: EReportDataError naming the source: the database that cannot be
// opened, SQLite's message for bad SQL, a missing parameter, and a value
// that does not convert to its column's kind (with the row and column).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/data/rows/lumreportrowdata.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lum::report {

class TLumReportSqliteData : public TLumReportRowData {
 public:
  explicit TLumReportSqliteData(platform::TComponent* owner);
  ~TLumReportSqliteData() override;
  const char* ClassName() const override { return "TLumReportSqliteData"; }

  const std::string& Database() const { return FDatabase; }
  void SetDatabase(const std::string& path);
  const std::string& SQL() const { return FSQL; }
  // Trailing semicolons and blanks are dropped.
  void SetSQL(const std::string& sql);
  void SetParams(TLumReportParams params) { FParams = std::move(params); }

 protected:
  void DescribeColumns(std::vector<TLumReportColumn>& columns) override;
  void StartRows(const std::vector<platform::TVariant>* key) override;
  bool FetchRow(std::vector<platform::TVariant>& row) override;
  void StopRows() override;

 private:
  void Connect();
  void Disconnect();
  sqlite3_stmt* Prepare(const std::string& sql);
  void BindParams(sqlite3_stmt* stmt, const std::vector<platform::TVariant>* key);
  bool Step(sqlite3_stmt* stmt);
  [[noreturn]] void SqliteFail(const std::string& what) const;

  std::string FDatabase;
  std::string FSQL;
  TLumReportParams FParams;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FAll = nullptr;     // the query itself
  sqlite3_stmt* FLinked = nullptr;  // the query limited to one key
  sqlite3_stmt* FCurrent = nullptr;
  std::vector<TLumReportColumn> FColumns;
  bool FDescribed = false;
  // The first row, stepped to learn the types of undeclared columns, is
  // still to be handed out.
  bool FPending = false;
  int64_t FRowNo = 0;
};

}  // namespace lum::report
