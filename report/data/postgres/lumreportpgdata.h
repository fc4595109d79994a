// A report data source over a PostgreSQL query (libpq).
//
// The connection string is a URI (postgresql://user@host/db?sslmode=...) or
// key=value pairs, with libpq's own defaults for what it leaves out
// (PGHOST, PGPASSWORD, ~/.pgpass, sslmode, ...). The session is read-only
// (default_transaction_read_only), shows dates in ISO form and uses UTC as
// its time zone, so timestamptz values arrive converted to UTC.
//
// The query is prepared once; ":NAME" in it becomes a positional parameter
// ($1, $2, ...) outside string literals, quoted names, comments and "::"
// casts (TranslatePgParameters), bound as text from SetParams, never spliced.
// Rows arrive in single-row mode, so a result is never held whole.
//
// Kinds by type: int2/int4/int8/oid integer; float4/float8 float; numeric
// currency, exact (a value with more than four decimals or beyond the
// currency range is an error that says to cast it to float8 or text in the
// query); text/varchar/char/name text; bool boolean; date, timestamp,
// timestamptz date-time (timestamptz in UTC); bytea a stream (Base64 of
// its bytes); other types their text. NULL stays null.
//
// With a link the query becomes "SELECT * FROM (query) AS detail WHERE
// key = $n ...", prepared once and run again for each master record with
// the key bound; the query's own order is kept.
//
// Errors: EReportDataError naming the source and the connection with any
// password replaced by "***" (no message shows one): the connection that
// fails, the server's message for bad SQL, a missing parameter, and a value
// that does not convert (with the row and column).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/data/rows/lumreportrowdata.h"

struct pg_conn;
struct pg_result;

namespace lum::report {

// The query with each ":NAME" outside literals, quoted names, comments and
// casts replaced by "$n"; `names` gets the names in order of first use (a
// name used twice keeps its number).
std::string TranslatePgParameters(const std::string& sql, std::vector<std::string>& names);

class TLumReportPgData : public TLumReportRowData {
 public:
  explicit TLumReportPgData(platform::TComponent* owner);
  ~TLumReportPgData() override;
  const char* ClassName() const override { return "TLumReportPgData"; }

  void SetConnection(const std::string& conninfo);
  // Trailing semicolons and blanks are dropped.
  void SetSQL(const std::string& sql);
  void SetParams(TLumReportParams params) { FParams = std::move(params); }

 protected:
  void DescribeColumns(std::vector<TLumReportColumn>& columns) override;
  void StartRows(const std::vector<platform::TVariant>* key) override;
  bool FetchRow(std::vector<platform::TVariant>& row) override;
  void StopRows() override;

 private:
  struct TStatement {
    std::string Name;
    std::vector<std::string> Params;  // the :NAME of each $n
    bool Prepared = false;
  };
  void Connect();
  void Disconnect();
  void Prepare(TStatement& st, const std::string& sql);
  void Send(const TStatement& st, const std::vector<platform::TVariant>* key);
  void Drain();
  [[noreturn]] void PgFail(const std::string& what, const char* server = nullptr) const;

  std::string FConnection;
  std::string FLabel;     // the connection without its password
  std::string FPassword;  // scrubbed from every message
  std::string FSQL;
  TLumReportParams FParams;
  pg_conn* FConn = nullptr;
  TStatement FAll, FLinked;
  std::vector<TLumReportColumn> FColumns;
  std::vector<unsigned> FTypes;
  bool FBusy = false;  // a query's results are still coming
  pg_result* FRow = nullptr;
  int64_t FRowNo = 0;
};

}  // namespace lum::report
