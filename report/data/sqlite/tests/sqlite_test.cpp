// SQLite queries as report data, over databases the tests write with the
// sqlite3 library: the type mapping, bound parameters, errors naming the
// source, read-only opening, and a linked detail re-run per master key.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/data/sqlite/lumreportsqlitedata.h"
#include "testsupport/tempdir.h"

namespace {

using lum::platform::TVariant;
using namespace lum::report;
namespace fs = std::filesystem;

// Writes small database files with the sqlite3 library itself and reads them back through
// TLumReportSqliteData, so every expected value comes from a script in the same test. Db holds one
// file in a temporary directory and closes its own connection before a data source opens that
// file. ReadAll takes a configured source through open, walk and close and hands back the values
// by row and column. The tests set name, database, SQL and, where needed, parameters or a link
// before opening. The linked test drives two sources by hand instead, because the detail has to be
// reopened for each master record.
class Db {
 public:
  explicit Db(const std::string& script) {
    FPath = FDir / "test.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(FPath.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // Freed only after the message above was streamed; on success the pointer is still null, which
    // sqlite3_free ignores.
    sqlite3_free(error);
    sqlite3_close(db);
  }
  const std::string& Path() const { return FPath; }
  // Counts over a new connection, independent of the data source under test. The table name is
  // pasted into the SQL, so pass a plain identifier.
  std::string Count(const std::string& table) const {
    sqlite3* db = nullptr;
    sqlite3_open(FPath.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &s, nullptr);
    sqlite3_step(s);
    // The text belongs to the statement, so it is copied before sqlite3_finalize releases it.
    std::string n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
  }

 private:
  lum::testsupport::TempDir FDir{"sqlite"};
  std::string FPath;
};

// Errors from opening or reading pass through to the caller, which the failure test relies on.
std::vector<std::vector<TVariant>> ReadAll(TLumReportSqliteData& data) {
  std::vector<std::vector<TVariant>> rows;
  data.Open();
  for (data.First(); !data.Eof(); data.Next()) {
    std::vector<TVariant> row;
    for (int i = 0; i < data.DataFields()->Count(); ++i)
      row.push_back(data.DataFields()->Fields(i)->Value());
    rows.push_back(row);
  }
  data.Close();
  return rows;
}

TEST(SqliteData, DeclaredTypesMapToFieldKinds) {
  Db db(
      "CREATE TABLE t (Id INTEGER, Price REAL, Name TEXT, Pic BLOB, Day DATE, At DATETIME, "
      "Stamp TIMESTAMP, Paid BOOLEAN, Amount NUMERIC(10,2), Code VARCHAR(5));"
      "INSERT INTO t VALUES (1, 2.5, 'Åsa', x'00FF41', '2024-02-29', '2024-02-29 13:45:10', "
      "'2024-02-29T13:45:10.250', 1, 12.75, '007');"
      "INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'false', NULL, NULL);");
  TLumReportSqliteData data(nullptr);
  data.SetName("T");
  data.SetDatabase(db.Path());
  // The trailing semicolons hold no further statement, so they must not count as a second one.
  data.SetSQL("SELECT *, Id * 2 AS Twice, 'x' || Name AS Label FROM t ORDER BY Id;\n ;");
  auto rows = ReadAll(data);
  const TLumReportFieldKind kinds[] = {rfkInteger,  rfkFloat,    rfkString,   rfkStream,
                                       rfkDateTime, rfkDateTime, rfkDateTime, rfkBoolean,
                                       rfkFloat,    rfkString,   rfkString,   rfkString};
  ASSERT_EQ(data.Columns().size(), 12u);
  for (size_t i = 0; i < 12; ++i)
    EXPECT_EQ(data.Columns()[i].Kind, kinds[i]) << data.Columns()[i].Name;
  // The first row (the nulls, which sort first) decided the undeclared
  // columns: both null, so text.
  ASSERT_EQ(rows.size(), 2u);
  // Column 7 is left out because the second INSERT stores the text 'false' there instead of a
  // null.
  for (size_t i = 0; i < 12; ++i)
    if (i != 7) {
      EXPECT_TRUE(rows[0][i].IsNull()) << i;
    }
  EXPECT_FALSE(rows[0][7].AsBoolean());
  const auto& r = rows[1];
  EXPECT_EQ(r[0].VarType(), lum::platform::varInt64);
  EXPECT_EQ(r[0].AsInt64(), 1);
  EXPECT_DOUBLE_EQ(r[1].AsDouble(), 2.5);
  EXPECT_EQ(r[2].AsString(), "Åsa");
  EXPECT_EQ(r[3].AsString(), "AP9B");  // Base64 of 00 FF 41
  EXPECT_EQ(r[4].VarType(), lum::platform::varDate);
  // Date-times count in days: 13:45:10 is 49510 seconds, about 0.573 of a day.
  EXPECT_NEAR(r[5].AsDateTime() - r[4].AsDateTime(), (13 * 3600 + 45 * 60 + 10) / 86400.0, 1e-9);
  // Covers the "T" separator and the fraction; a quarter second is about 2.9e-6 days, far above
  // the tolerance.
  EXPECT_NEAR(r[6].AsDateTime() - r[5].AsDateTime(), 0.25 / 86400, 1e-9);
  EXPECT_TRUE(r[7].AsBoolean());
  EXPECT_DOUBLE_EQ(r[8].AsDouble(), 12.75);
  EXPECT_EQ(r[9].AsString(), "007");
  EXPECT_EQ(r[10].AsString(), "2");
  EXPECT_EQ(data.Columns()[10].Name, "Twice");  // the case the database gives
}

TEST(SqliteData, ParametersAreBoundNeverSpliced) {
  Db db("CREATE TABLE p (name TEXT, n INTEGER); INSERT INTO p VALUES ('O''Brien', 1), ('x', 2);");
  TLumReportSqliteData data(nullptr);
  data.SetName("P");
  data.SetDatabase(db.Path());
  data.SetSQL("SELECT n FROM p WHERE name = :who OR n = :n");
  // No row has n = -7, so only the name can match, quote included. A value the query never
  // mentions must not be an error.
  data.SetParams({{"who", "O'Brien"}, {"n", "-7"}, {"unused", "1"}});
  auto rows = ReadAll(data);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsInt64(), 1);
  // Spliced into the text, this name would make the condition true for both rows; bound, it equals
  // no name and only n = 2 matches.
  data.SetParams({{"who", "x' OR '1'='1"}, {"n", "2"}});
  rows = ReadAll(data);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsInt64(), 2);
}

TEST(SqliteData, FailuresNameTheSourceAndNeverWrite) {
  // SQLite keeps text it cannot convert even in an INTEGER column, so 'two' is stored and fails
  // only when row 2 is read.
  Db db(
      "CREATE TABLE t (n INTEGER, d DATE); INSERT INTO t VALUES (1, '2024-01-01'), ('two', "
      "'soon');");
  struct Case {
    const char* sql;
    std::string database;
    const char* message;  // after "T: <database>: "
  } cases[] = {
      {"SELEC 1", db.Path(), "bad query: near \"SELEC\": syntax error"},
      {"SELECT * FROM nope", db.Path(), "bad query: no such table: nope"},
      {"SELECT n FROM t WHERE n = :k", db.Path(),
       "the query uses :k but no value was given (--param k=VALUE)"},
      {"SELECT n FROM t", db.Path(), "row 2, column n: cannot read \"two\" as integer"},
      {"SELECT d FROM t", db.Path(), "row 2, column d: cannot read \"soon\" as date-time"},
      {"DELETE FROM t RETURNING n", db.Path(),
       "the query would change the database; a report only reads"},
      {"SELECT 1; SELECT 2", db.Path(), "the query holds more than one statement"},
      {"SELECT 1", "missing.db", "cannot open: unable to open database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TLumReportSqliteData data(nullptr);
    data.SetName("T");
    data.SetDatabase(c.database);
    data.SetSQL(c.sql);
    try {
      ReadAll(data);
      ADD_FAILURE() << "no error";
    } catch (const EReportDataError& e) {
      const std::string want = "T: " + c.database + ": " + c.message;
      // Only the start is compared, so a message may go on after the expected text.
      EXPECT_EQ(std::string(e.what()).substr(0, want.size()), want) << e.what();
    }
  }
  // DELETE with RETURNING yields rows like a SELECT, so the count proves that nothing was deleted.
  EXPECT_EQ(db.Count("t"), "2");
  // A plain sqlite3_open would create the absent file.
  EXPECT_FALSE(fs::exists("missing.db"));
}

TEST(SqliteData, LinkedDetailRerunsTheQueryPerMasterKeyInItsOwnOrder) {
  Db db(
      "CREATE TABLE c (id INTEGER, name TEXT); CREATE TABLE o (custid INTEGER, item TEXT, qty "
      "INTEGER); CREATE INDEX o_cust ON o(custid);"
      "INSERT INTO c VALUES (1, 'Alpha'), (2, 'Bravo'), (NULL, 'Nobody'), (3, 'Charlie');"
      "INSERT INTO o VALUES (3, 'Dates', 1), (1, 'Apples', 5), (2, 'Bread', 2), (1, 'Cherries', 9),"
      "(3, 'Eggs', 3), (1, 'Figs', 7), (NULL, 'Lost', 0);");
  TLumReportSqliteData master(nullptr), detail(nullptr);
  master.SetName("Customers");
  master.SetDatabase(db.Path());
  master.SetSQL("SELECT * FROM c");
  detail.SetName("Orders");
  detail.SetDatabase(db.Path());
  detail.SetSQL("SELECT CustId, Item FROM o WHERE qty >= :least ORDER BY qty DESC");
  detail.SetParams({{"least", "2"}});
  // Pairs the detail's CUSTID with the master's ID; the case differs from the tables, so names
  // must match regardless of it.
  detail.SetLink({&master, {"CUSTID"}, {"ID"}});
  std::vector<std::string> seen;
  master.Open();
  for (master.First(); !master.Eof(); master.Next()) {
    std::string line = master.DataFields()->FieldByName("name")->Value().AsString() + ":";
    if (!detail.IsOpened()) detail.Open();
    for (detail.First(); !detail.Eof(); detail.Next())
      line += " " + detail.DataFields()->FieldByName("item")->Value().AsString();
    // Closing makes the next pass open again and pick up the new master key.
    detail.Close();
    seen.push_back(line);
  }
  // Customer 1 has quantities 9, 7 and 5, in that order. Dates, with quantity 1, falls below
  // :least, and the null key of Nobody matches no order.
  EXPECT_EQ(seen, (std::vector<std::string>{"Alpha: Cherries Figs Apples", "Bravo: Bread",
                                            "Nobody:", "Charlie: Eggs"}));
}

}  // namespace
