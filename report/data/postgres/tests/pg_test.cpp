// PostgreSQL queries as report data against a real, throwaway server that
// this program starts once (postgresql-15's initdb and pg_ctl, as the
// postgres user when run as root, on a Unix socket in a temporary folder,
// no TCP) and removes at the end: every listed type with NULLs and numerics
// a double cannot hold, bound parameters, a linked detail re-run per master
// key, and failures that name the source without its password.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/datetime.h"
#include "report/data/postgres/lumreportpgdata.h"
#include "testsupport/process.h"

namespace {

using lum::platform::TVariant;
using namespace lum::report;
namespace fs = std::filesystem;

// Ends in a slash because program names are appended directly.
const char* kBin = "/usr/lib/postgresql/15/bin/";

int Run(const std::string& command) {
  // Zero means the command ran and succeeded; the callers test for that and do not decode other
  // values.
  return std::system(command.c_str());
}

// Owns the temporary folder and the server process for the whole test run. SetUp creates the
// cluster, starts it, publishes Conninfo and Uri and loads the tables; TearDown undoes this. The
// two strings are static so that tests can reach them, but they are empty until SetUp has run, so
// they must be read inside test bodies and not in static initialisers.
class Server : public testing::Environment {
 public:
  static inline std::string Conninfo;
  // The same server as a URI with a password (trust authentication ignores it).
  static inline std::string Uri;

  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/lum-pg-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    // Recorded at once, so TearDown can delete the folder even when a later step of SetUp fails.
    FDir = dir;
    // initdb refuses to run as root: the cluster belongs to postgres then.
    const bool root = ::geteuid() == 0;
    const std::string as = root ? "runuser -u postgres -- " : "";
    if (root) {
      // mkdtemp gives the folder to its creator with access for nobody else, so the postgres user
      // could not write there without this.
      ASSERT_EQ(Run("chown postgres '" + FDir + "'"), 0);
    }
    ASSERT_EQ(Run(as + kBin + "initdb -D '" + FDir + "/data' -A trust -U postgres -E UTF8 " +
                  "--locale=C --no-sync > '" + FDir + "/initdb.log' 2>&1"),
              0)
        << "initdb failed (scripts/deps.sh installs postgresql-15)";
    const int port = FreePort();
    // "-w" waits until the server accepts connections, which the Psql call below needs. "-k" puts
    // the socket in the temporary folder, and fsync is off because the data is thrown away anyway.
    ASSERT_EQ(Run(as + kBin + "pg_ctl -D '" + FDir + "/data' -w -l '" + FDir + "/server.log' " +
                  "-o \"-k '" + FDir + "' -p " + std::to_string(port) +
                  " -c listen_addresses='' -c fsync=off\" start > /dev/null"),
              0);
    FStarted = true;
    // A host that starts with a slash is taken by libpq as the directory of a Unix socket.
    Conninfo = "host=" + FDir + " port=" + std::to_string(port) + " user=postgres dbname=postgres";
    // The SQL passes through the C++ compiler and then a double-quoted shell argument, hence the
    // triple backslashes before the quotes in names such as "ID". The numeric 900719925474.0993 is
    // 9007199254740993 ten-thousandths, or 2^53 + 1, the first whole number a double cannot hold.
    ASSERT_EQ(
        Psql(
            "CREATE TABLE kinds (i2 int2, i4 int4, i8 int8, f4 float4, f8 float8, "
            "n numeric(20,4), t text, v varchar(10), c char(4), b bool, d date, "
            "ts timestamp, tz timestamptz, by bytea);"
            "INSERT INTO kinds VALUES (-7, 2147483647, 9223372036854775807, 1.5, "
            "0.1, 900719925474.0993, 'Åsa', 'v', 'ab', true, '2024-02-29', "
            "'2024-02-29 13:45:10.25', '2024-02-29 13:45:10+02', '\\x00ff41');"
            "INSERT INTO kinds VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL, NULL);"
            "CREATE TABLE big (n numeric(30,6));"
            "INSERT INTO big VALUES (1.25), (10000000000000000.5);"
            "CREATE TABLE c (id int, name text);"
            "INSERT INTO c VALUES (1, 'Alpha'), (2, 'Bravo'), (NULL, 'Nobody'), (3, 'Charlie');"
            "CREATE TABLE o (custid int, item text, qty int);"
            "INSERT INTO o VALUES (3, 'Dates', 1), (1, 'Apples', 5), (2, 'Bread', 2), "
            "(1, 'Cherries', 9), (3, 'Eggs', 3), (1, 'Figs', 7), (NULL, 'Lost', 0);"
            // The linked report's data, as in report/data/sources/tests/data.
            "CREATE TABLE customers (\\\"ID\\\" int, \\\"NAME\\\" text);"
            "INSERT INTO customers VALUES (1, 'Alpha'), (2, 'Bravo'), (4, 'Delta'), (3, 'Charlie');"
            "CREATE TABLE orders (\\\"CUSTID\\\" int, \\\"ITEM\\\" text, \\\"AMOUNT\\\" float8);"
            "CREATE INDEX ON orders (\\\"CUSTID\\\");"
            "INSERT INTO orders VALUES (1, 'Apples', 12.5), (2, 'Bread', 3.0), (1, 'Cherries', "
            "7.25), "
            "(3, 'Dates', 9.9), (3, 'Eggs', 4.4), (1, 'Figs', 1.0);"),
        0);
    // The part between '@' and '/' is empty, so the socket folder is given as the host in the
    // query part.
    Uri = "postgresql://postgres:n0tused@/postgres?host=" + FDir + "&port=" + std::to_string(port);
  }

  void TearDown() override {
    if (FStarted) {
      const std::string as = ::geteuid() == 0 ? "runuser -u postgres -- " : "";
      // An immediate stop skips the orderly shutdown, which is enough for files that are deleted
      // next. The server goes first so that it is not writing to the folder during removal.
      Run(as + kBin + "pg_ctl -D '" + FDir + "/data' -m immediate stop > /dev/null 2>&1");
    }
    if (!FDir.empty()) fs::remove_all(FDir);
  }

  // `sql` lands inside double quotes in a shell command, so the caller must escape double quotes
  // in it. ON_ERROR_STOP turns a failing statement into a nonzero result.
  static int Psql(const std::string& sql) {
    return Run(std::string(kBin) + "psql -q -v ON_ERROR_STOP=1 '" + Conninfo + "' -c \"" + sql +
               "\" > /dev/null");
  }

 private:
  // A port number nobody listens on; with no TCP it only names the socket.
  static int FreePort() {
    // Binding to port 0, as the zeroed address asks, makes the kernel pick an unused port, which
    // getsockname then reads back. If either call fails the fixed number is used.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 54329;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }

  std::string FDir;
  bool FStarted = false;
};

// GoogleTest takes ownership of the object. Registering it during static initialisation puts it in
// place before the tests run.
const testing::Environment* const kServer = testing::AddGlobalTestEnvironment(new Server);

// Copies the values of the current record before Next moves on, in column order. An error thrown
// while opening or reading passes to the caller, which the failure tests count on.
std::vector<std::vector<TVariant>> ReadAll(TLumReportPgData& data) {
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

TEST(PgData, TypesMapByOid) {
  TLumReportPgData data(nullptr);
  data.SetName("K");
  data.SetConnection(Server::Conninfo);
  // The trailing semicolon checks that SetSQL trims it, and NULLS LAST fixes the order: the filled
  // row is rows[0] and the NULL row is rows[1].
  data.SetSQL("SELECT * FROM kinds ORDER BY i2 NULLS LAST;");
  auto rows = ReadAll(data);
  // In the column order of the table `kinds`.
  const TLumReportFieldKind kinds[] = {rfkInteger,  rfkInteger,  rfkInteger,  rfkFloat,  rfkFloat,
                                       rfkCurrency, rfkString,   rfkString,   rfkString, rfkBoolean,
                                       rfkDateTime, rfkDateTime, rfkDateTime, rfkStream};
  ASSERT_EQ(data.Columns().size(), 14u);
  for (size_t i = 0; i < 14; ++i)
    EXPECT_EQ(data.Columns()[i].Kind, kinds[i]) << data.Columns()[i].Name;
  ASSERT_EQ(rows.size(), 2u);
  for (const TVariant& v : rows[1]) EXPECT_TRUE(v.IsNull());
  const auto& r = rows[0];
  EXPECT_EQ(r[0].AsInt64(), -7);
  EXPECT_EQ(r[1].AsInt64(), 2147483647);
  EXPECT_EQ(r[2].AsInt64(), INT64_MAX);
  EXPECT_EQ(r[3].AsDouble(), 1.5);
  EXPECT_EQ(r[4].AsDouble(), 0.1);
  // More digits than a double holds, kept to the last one.
  EXPECT_EQ(r[5].VarType(), lum::platform::varCurrency);
  // The currency's raw value counts ten-thousandths, so all sixteen digits can be compared as an
  // integer.
  EXPECT_EQ(r[5].AsCurrency().value, INT64_C(9007199254740993));
  EXPECT_EQ(r[6].AsString(), "Åsa");
  // A char(4) value arrives padded with blanks to its declared length, and the padding is kept.
  EXPECT_EQ(r[8].AsString(), "ab  ");
  EXPECT_TRUE(r[9].AsBoolean());
  using lum::platform::EncodeDateTime;
  EXPECT_DOUBLE_EQ(r[10].AsDateTime(), EncodeDateTime(2024, 2, 29, 0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(r[11].AsDateTime(), EncodeDateTime(2024, 2, 29, 13, 45, 10, 250));
  // Inserted as 13:45:10+02, so the UTC session shows 11:45:10.
  EXPECT_DOUBLE_EQ(r[12].AsDateTime(), EncodeDateTime(2024, 2, 29, 11, 45, 10, 0));  // UTC
  // Base64 of the three bytes 00 ff 41.
  EXPECT_EQ(r[13].AsString(), "AP9B");
}

TEST(PgData, NumericsAreExactOrRefused) {
  TLumReportPgData data(nullptr);
  data.SetName("N");
  data.SetConnection(Server::Conninfo);
  // Within the currency's range, every digit of a numeric(20,4) survives,
  // where a double would round.
  data.SetSQL("SELECT 900719925474.0993::numeric(20,4) AS n, 0.0001::numeric(20,4) AS tiny");
  auto rows = ReadAll(data);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsCurrency().value, INT64_C(9007199254740993));
  // Guards the test itself: above 2^53 doubles are two apart, so the odd number 9007199254740993
  // is out of reach on the double route.
  EXPECT_NE(static_cast<int64_t>(900719925474.0993 * 10000), INT64_C(9007199254740993));
  // The smallest step a currency can hold: 0.0001 is stored as 1.
  EXPECT_EQ(rows[0][1].AsCurrency().value, 1);
  // Beyond it, or with a fifth decimal: an error that names the way out.
  for (const char* sql : {"SELECT n FROM big ORDER BY n", "SELECT 1.00001::numeric AS n"}) {
    // In the first query the 1.25 row converts, as its text 1.250000 has just zeros past the
    // fourth decimal, and the next row fails because 10000000000000000.5 exceeds the limit of
    // about 922337203685477.58. The second query fails on its fifth decimal, a 1.
    SCOPED_TRACE(sql);
    TLumReportPgData refused(nullptr);
    refused.SetName("N");
    refused.SetConnection(Server::Conninfo);
    refused.SetSQL(sql);
    try {
      ReadAll(refused);
      ADD_FAILURE() << "no error";
    } catch (const EReportDataError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot read"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("cast it to float8 or text"), std::string::npos);
    }
  }
  TLumReportPgData cast(nullptr);
  cast.SetName("N");
  cast.SetConnection(Server::Conninfo);
  cast.SetSQL("SELECT n::text AS t, n::float8 AS f FROM big ORDER BY n");
  rows = ReadAll(cast);
  ASSERT_EQ(rows.size(), 2u);
  // The column is numeric(30,6), so its text form shows six decimals.
  EXPECT_EQ(rows[1][0].AsString(), "10000000000000000.500000");
}

TEST(PgData, ParametersAreBoundAndLinkedDetailsRerunPerKey) {
  TLumReportPgData master(nullptr), detail(nullptr);
  master.SetName("Customers");
  master.SetConnection(Server::Conninfo);
  master.SetSQL("SELECT * FROM c");
  detail.SetName("Orders");
  detail.SetConnection(Server::Conninfo);
  // A ':' inside a literal, a comment and a cast is not a parameter.
  detail.SetSQL(
      "SELECT custid AS \"CustId\", item, ':x' AS lit FROM o -- :y\n"
      "WHERE qty >= :least::int AND item <> :skip /* :z */ ORDER BY qty DESC;");
  // The value of `skip` would change the WHERE clause if it were pasted into the SQL. Bound as a
  // parameter it is one odd item name that matches nothing, so Figs stays in the result. A value
  // the query does not mention is ignored.
  detail.SetParams({{"least", "2"}, {"skip", "Figs' OR 'a'='a"}, {"unused", "1"}});
  // Both field names differ in case from the columns "CustId" and "id", so the link has to find
  // them regardless of case.
  detail.SetLink({&master, {"custid"}, {"ID"}});
  std::vector<std::string> seen;
  master.Open();
  for (master.First(); !master.Eof(); master.Next()) {
    std::string line = master.DataFields()->FieldByName("name")->Value().AsString() + ":";
    if (!detail.IsOpened()) detail.Open();
    for (detail.First(); !detail.Eof(); detail.Next())
      line += " " + detail.DataFields()->FieldByName("ITEM")->Value().AsString();
    // Closing here makes the next round open the detail again under the next master key.
    detail.Close();
    seen.push_back(line);
  }
  // Alpha's items follow quantity downwards, 9, 7, 5, which shows that the inner ORDER BY survives
  // the wrapping. Dates is missing because its quantity 1 is below 2, and the master with a NULL
  // id gets no rows.
  EXPECT_EQ(seen, (std::vector<std::string>{"Alpha: Cherries Figs Apples", "Bravo: Bread",
                                            "Nobody:", "Charlie: Eggs"}));
  // The name keeps the spelling the query gave it, not the one used in the link.
  EXPECT_EQ(detail.Columns()[0].Name, "CustId");
}

TEST(PgData, ParameterTranslation) {
  struct Case {
    const char* sql;
    const char* translated;
    std::vector<std::string> names;
  } cases[] = {
      {"a = :x AND b = :y OR c = :x", "a = $1 AND b = $2 OR c = $1", {"x", "y"}},
      {"x::int, ':no', \":no\", E'\\':no', $$ :no $$, $t$ :no $t$ -- :no\n:yes",
       "x::int, ':no', \":no\", E'\\':no', $$ :no $$, $t$ :no $t$ -- :no\n$1",
       {"yes"}},
      {"/* :a /* :b */ :c */ :d", "/* :a /* :b */ :c */ $1", {"d"}},
      {"arr[1:2], a$b, $1", "arr[1:2], a$b, $1", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(TranslatePgParameters(c.sql, names), c.translated);
    EXPECT_EQ(names, c.names);
  }
}

TEST(PgData, FailuresNameTheSourceNeverThePassword) {
  // The queries fail at different stages. Syntax errors, unknown tables and the bad constant
  // 'x'::int are rejected while preparing, so they read "bad query". The DELETE has a RETURNING
  // list, so it can be described and is refused on execution; the division by zero also waits for
  // real rows. A missing value is noticed before the query is sent.
  struct Case {
    std::string conninfo, sql, message;
  } cases[] = {
      {Server::Conninfo, "SELEC 1",
       "Q: " + Server::Conninfo + ": bad query: syntax error at or near \"SELEC\""},
      {Server::Conninfo, "SELECT * FROM nope",
       "Q: " + Server::Conninfo + ": bad query: relation \"nope\" does not exist"},
      {Server::Conninfo, "SELECT :k::int",
       "Q: " + Server::Conninfo + ": the query uses :k but no value was given (--param k=VALUE)"},
      {Server::Conninfo, "DELETE FROM c RETURNING id",
       "Q: " + Server::Conninfo +
           ": query failed: cannot execute DELETE in a read-only transaction"},
      {Server::Conninfo, "SELECT 'x'::int",
       "Q: " + Server::Conninfo + ": bad query: invalid input syntax for type integer: \"x\""},
      {Server::Conninfo, "SELECT 1 / (id - id) FROM c",
       "Q: " + Server::Conninfo + ": query failed: division by zero"},
      {"postgresql://ann:s3cretpw@/nodb?host=/nonexistent&port=1", "SELECT 1",
       "Q: postgresql://ann:***@/nodb?host=/nonexistent&port=1: cannot connect: "},
      {"host=/nonexistent port=1 password=s3cretpw", "SELECT 1",
       "Q: host=/nonexistent port=1 password=***: cannot connect: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TLumReportPgData data(nullptr);
    data.SetName("Q");
    data.SetConnection(c.conninfo);
    data.SetSQL(c.sql);
    try {
      ReadAll(data);
      ADD_FAILURE() << "no error";
    } catch (const EReportDataError& e) {
      const std::string message = e.what();
      // Compares the beginning, because after "cannot connect: " comes system-dependent text.
      EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
      EXPECT_EQ(message.find("s3cretpw"), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
  EXPECT_EQ(Server::Psql("SELECT 1 FROM c HAVING count(*) = 4"), 0);  // nothing deleted
}

// The linked master/detail report of report/data/sources/tests through
// `lumreport render`: the same words as from DBF, CSV and SQLite there.
TEST(PgRender, LinkedReportFromPostgres) {
  const std::string data = std::string(LUM_SOURCE_DIR) + "/report/data/sources/tests/data";
  // The process id keeps runs going on at the same time from sharing an output file.
  const std::string out =
      fs::temp_directory_path() / ("pg-render-" + std::to_string(::getpid()) + ".pdf");
  // Returns the exit status with the error output, and takes the data arguments that differ
  // between the two runs.
  auto render = [&](const std::string& args) {
    const lum::testsupport::ProcessResult r =
        lum::testsupport::RunLumreport("render --design '" + data + "/linked.json' --fonts '" +
                                           LUM_SOURCE_DIR + "/fonts' " + args + " -o '" + out + "'",
                                       true);
    return std::make_pair(r.status, r.err);
  };
  const std::string customers =
      " --data 'Customers=" + Server::Uri + "' --sql 'Customers=SELECT * FROM customers'";
  // With least=0 the filter keeps all six orders, so the parameter is exercised without changing
  // the expected report. AMOUNT is quoted because PostgreSQL folds unquoted names to lower case.
  auto [status, err] = render(customers + " --data 'Orders=" + Server::Uri +
                              "' --sql 'Orders=SELECT * FROM orders WHERE \"AMOUNT\" > :least;' "
                              "--param least=0 --link Orders.CUSTID=Customers.ID");
  ASSERT_EQ(status, 0) << err;
  std::string words, w;
  {
    // Splitting on white space and joining with single blanks makes the comparison independent of
    // how pdftotext lays out lines and columns.
    std::istringstream in(lum::testsupport::RunProgram({"pdftotext", out, "-"}).out);
    while (in >> w) words += w + " ";
  }
  // Alpha's total is 12.50 + 7.25 + 1.00 = 20.75. Delta has no orders, so just its name appears,
  // and it precedes Charlie because the rows were inserted in that order.
  EXPECT_EQ(words,
            "Orders by customer Alpha Orders of Alpha Apples 12.50 Cherries 7.25 Figs 1.00 "
            "Total 20.75, largest 12.50 Bravo Orders of Bravo Bread 3.00 Total 3.00, largest 3.00 "
            "Delta Charlie Orders of Charlie Dates 9.90 Eggs 4.40 Total 14.30, largest 9.90 ");
  // Has to go before the second run, or the final check would find the PDF of the first.
  fs::remove(out);

  // A failure: one line, exit 1, no PDF, and no password.
  std::tie(status, err) =
      render(customers + " --data 'Orders=" + Server::Uri +
             "' --sql 'Orders=SELECT nope FROM orders' --link Orders.CUSTID=Customers.ID");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.find("n0tused"), std::string::npos) << err;
  // The prefix shows which data source failed, with the password in its URI masked.
  EXPECT_NE(err.find("lumreport: Orders: postgresql://postgres:***@/postgres?host="),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(": bad query: column \"nope\" does not exist\n"), std::string::npos) << err;
  // Exactly one newline means the whole failure fits on one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
