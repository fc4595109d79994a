// Sources by location, and `lumreport render` over a master/detail design
// limited by --link: the same words on the page from DBF tables, CSV files
// and SQLite (tests/data, written by make_linked_fixtures.py), the detail
// header only for masters with details, footers totalling their own
// master's rows; failures as one line, exit 1 and no PDF.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/data/csv/lumreportcsvdata.h"
#include "report/data/dbf/lumreportdbfdata.h"
#include "report/data/sources/lumreportsources.h"
#include "report/data/sqlite/lumreportsqlitedata.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

using namespace lum::report;
namespace fs = std::filesystem;

const std::string kData = LUM_TEST_DATA;

TEST(Sources, LocationsChooseTheKindOfSource) {
  TLumReportSources sources;
  EXPECT_NE(dynamic_cast<TLumReportDbfData*>(&sources.Add("A", kData + "/orders.dbf")), nullptr);
  EXPECT_NE(dynamic_cast<TLumReportCsvData*>(&sources.Add("B", kData + "/orders.csv")), nullptr);
  auto& semi = sources.Add("C", "csv:" + kData + "/orders.csv?delimiter=;&types=CUSTID:text");
  EXPECT_EQ(dynamic_cast<TLumReportCsvData&>(semi).Delimiter(), ';');
  auto& table = sources.Add("D", "sqlite:" + kData + "/shop.db?table=orders");
  EXPECT_EQ(dynamic_cast<TLumReportSqliteData&>(table).SQL(), "SELECT * FROM \"orders\"");
  auto& query = sources.Add("E", "sqlite:" + kData + "/shop.db", "SELECT 1 ;\n");
  EXPECT_EQ(dynamic_cast<TLumReportSqliteData&>(query).SQL(), "SELECT 1");
  EXPECT_EQ(sources.Find("e"), &query);

  struct Case {
    std::string name, location, sql, message;
  } cases[] = {
      {"F", "missing.csv", "", "Table file not found: missing.csv"},
      {"F", "sqlite:" + kData + "/shop.db", "",
       "F: an SQLite source needs a query (--sql F=...) or ?table=NAME"},
      {"F", kData + "/orders.csv?colour=red", "", "F: unknown option \"colour\" of a CSV location"},
      {"F", kData + "/orders.dbf", "SELECT 1", "F: --sql is for SQL sources"},
      {"a", kData + "/orders.csv", "", "Data named \"a\" is given twice"},
      {"F", "sqlite:" + kData + "/shop.db", "@missing.sql", "Query file not found: missing.sql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    try {
      sources.Add(c.name, c.location, c.sql);
      ADD_FAILURE() << "no error";
    } catch (const lum::platform::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  for (const char* bad :
       {"Orders.CUSTID", "Orders=Customers.ID", "Orders.=Customers.ID", ".A=B.C"}) {
    EXPECT_THROW(sources.Link(bad), lum::platform::Exception) << bad;
  }
}

TEST(Sources, ParametersBecomeReportVariables) {
  TLumCustomReport report(nullptr);
  report.Variables()->AddVariable("Year", lum::expr::rtInteger);
  TLumReportSources sources;
  sources.SetParams({{"year", "2024"}, {"Region", "North"}});
  sources.Bind(report);
  EXPECT_EQ(report.Variables()->FindVariable("YEAR")->AsInteger(), 2024);  // the design's type
  EXPECT_EQ(report.Variables()->FindVariable("region")->AsString(), "North");
}

TEST(Sources, PasswordsNeverShow) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://ann:s3cret@db.example/shop", "postgresql://ann:***@db.example/shop"},
      {"postgresql://ann@db/shop?password=s3cret&sslmode=require",
       "postgresql://ann@db/shop?password=***&sslmode=require"},
      {"host=db password='it\\'s secret' dbname=shop", "host=db password=*** dbname=shop"},
      {"host=db PASSWORD = pw dbname=shop", "host=db PASSWORD = *** dbname=shop"},
      {"postgresql://db/shop", "postgresql://db/shop"},
      {"sqlite:shop.db", "sqlite:shop.db"},
  };
  for (const auto& [location, shown] : cases) EXPECT_EQ(RedactLocation(location), shown);
}

// ---- through the command line -----------------------------------------------------------

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs a command line (without a shell), standard output and standard
// error captured apart.
Result Shell(const std::string& command) {
  const lum::testsupport::ProcessResult r = lum::testsupport::RunCommand(command);
  return {r.status, r.out, r.err};
}

using lum::testsupport::ScratchDir;

Result Render(const std::string& args) {
  return Shell("'" + std::string(LUM_BINARY_DIR) + "/cli/lumreport' render --design '" + kData +
               "/linked.json' --fonts '" + std::string(LUM_SOURCE_DIR) + "/fonts' " + args +
               " -o out.pdf");
}

std::string Words(const std::string& pdf) {
  std::istringstream in(Shell("pdftotext " + pdf + " -").out);
  std::string words, w;
  while (in >> w) words += w + " ";
  return words;
}

TEST(RenderLinked, SameWordsFromDbfCsvAndSqlite) {
  ScratchDir dir;
  const std::string link = " --link Orders.CUSTID=Customers.ID";
  const std::string db = kData + "/shop.db";
  const std::string runs[] = {
      "--data Customers=" + kData + "/customers.dbf --data Orders=" + kData + "/orders.dbf",
      "--data Customers=" + kData + "/customers.csv --data Orders=" + kData + "/orders.csv",
      "--data Customers=sqlite:" + db + "?table=customers --data Orders=sqlite:" + db +
          "?table=orders",
      // Mixed kinds, a query with a parameter and a key of another case.
      "--data Customers=" + kData + "/customers.csv --data Orders=sqlite:" + db +
          " --sql 'Orders=SELECT custid AS CustId, item AS Item, amount AS Amount FROM orders "
          "WHERE amount > :least;' --param least=0 --param unused=x",
  };
  const std::string expected =
      "Orders by customer Alpha Orders of Alpha Apples 12.50 Cherries 7.25 Figs 1.00 "
      "Total 20.75, largest 12.50 Bravo Orders of Bravo Bread 3.00 Total 3.00, largest 3.00 "
      "Delta Charlie Orders of Charlie Dates 9.90 Eggs 4.40 Total 14.30, largest 9.90 ";
  for (const std::string& run : runs) {
    SCOPED_TRACE(run);
    Result r = Render(run + link);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Words("out.pdf"), expected);
  }
}

TEST(RenderLinked, FailuresAreOneLineExitOneAndNoPdf) {
  ScratchDir dir;
  std::ofstream("ragged.csv") << "CUSTID,ITEM,AMOUNT\n1,a,1\n\"2\nx\",b\n";
  const std::string db = kData + "/shop.db";
  const std::string customers = " --data Customers=" + kData + "/customers.csv";
  const std::string link = " --link Orders.CUSTID=Customers.ID";
  struct Case {
    std::string args, message;
  } cases[] = {
      {customers + " --data Orders=ragged.csv" + link,
       "lumreport: Orders: ragged.csv:3: record has 2 fields, the header has 3"},
      {customers + " --data Orders=sqlite:" + db + " --sql Orders=SELEC" + link,
       "lumreport: Orders: " + db + ": bad query: near \"SELEC\": syntax error"},
      {customers + " --data Orders=sqlite:" + db +
           " --sql 'Orders=SELECT * FROM orders WHERE AMOUNT > :min'" + link,
       "lumreport: Orders: " + db +
           ": the query uses :min but no value was given (--param min=VALUE)"},
      {customers + " --data Orders=sqlite:" + db +
           " --sql 'Orders=SELECT CUSTID, ITEM AS THING, AMOUNT FROM orders'" + link,
       "lumreport: ItemMemo: Unknown identifier: Orders.ITEM"},
      {customers + " --data Orders=" + kData + "/orders.csv --link Orders.NOPE=Customers.ID",
       "lumreport: Orders: link: no column \"NOPE\""},
      {customers + " --data Orders=" + kData + "/orders.csv --link Orders.CUSTID=Customers.NOPE",
       "lumreport: Orders: link: master Customers has no field \"NOPE\""},
      {customers + " --data Orders=" + kData + "/orders.csv --link Orders.CUSTID=Nobody.ID",
       "lumreport: Link Nobody.ID: no data named \"Nobody\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Render(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_FALSE(fs::exists("out.pdf"));
  }
}

}  // namespace
