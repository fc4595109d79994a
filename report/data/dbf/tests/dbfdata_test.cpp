// A DBF detail limited to its master's records: through an index tag over
// the key when the table has one, through an in-memory index when not; both
// give each master its own records in record order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbf/dbf_dbftable.h"
#include "report/data/dbf/lumreportdbfdata.h"
#include "testsupport/tables.h"
#include "testsupport/tempdir.h"

namespace {

using namespace lum;
using report::TLumReportDbfData;
namespace fs = std::filesystem;

using Dir = testsupport::TempDir;

// Customers (ID numeric, CODE text) and orders keyed both ways, written
// out of key order.
void MakeTables(const fs::path& dir, bool indexed) {
  // Records stand in ID order 1, 2, 4, 3, so a master walked by key instead of by record would put
  // Charlie before Delta. ID 4 has no orders and covers the empty detail.
  testsupport::CreateDbfTable(
      (dir / "cust.dbf").string(),
      {{"ID", platform::ftInteger},
       {"CODE", platform::ftString, 6},
       {"NAME", platform::ftString, 10}},
      {{1, "A", "Alpha"}, {2, "B", "Bravo"}, {4, "D", "Delta"}, {3, "C", "Charlie"}});
  std::vector<testsupport::IndexSpec> indexes;
  // With no specs the table gets no tag, which forces the link onto the in-memory index.
  if (indexed) indexes = {{"BYID", "CUSTID"}, {"BYCODE", "CUSTCODE"}};
  // Customer 1 owns records 2, 4 and 6, mixed with the others, so a detail that ignored the link
  // or lost record order would show. The order of customer 5 has no master and must not appear in
  // any line.
  testsupport::CreateDbfTable((dir / "ord.dbf").string(),
                              {{"CUSTID", platform::ftInteger},
                               {"CUSTCODE", platform::ftString, 6},
                               {"ITEM", platform::ftString, 10}},
                              {{3, "C", "Dates"},
                               {1, "A", "Apples"},
                               {2, "B", "Bread"},
                               {1, "A", "Cherries"},
                               {3, "C", "Eggs"},
                               {1, "A", "Figs"},
                               {5, "E", "Lost"}},
                              indexes);
}

std::vector<std::string> Walk(const fs::path& dir, const std::string& detailKey,
                              const std::string& masterKey, std::string& tag) {
  // Declared before the data sources so that they are destroyed after them: a data source still
  // calls its table when it is destroyed.
  dbf::TDbfTable cust, ord;
  cust.SetTableName((dir / "cust.dbf").string());
  ord.SetTableName((dir / "ord.dbf").string());
  ord.SetReadOnly(true);
  TLumReportDbfData master(nullptr), detail(nullptr);
  master.SetName("Customers");
  master.SetTable(&cust);
  detail.SetName("Orders");
  detail.SetTable(&ord);
  detail.SetLink({&master, {detailKey}, {masterKey}});
  std::vector<std::string> seen;
  master.Open();
  for (master.First(); !master.Eof(); master.Next()) {
    std::string line = master.DataFields()->FieldByName("NAME")->Value().AsString() + ":";
    // Opened only once the master stands on a record, and closed again below, so each master
    // record goes through a full open of the detail.
    if (!detail.IsOpened()) detail.Open();
    for (detail.First(); !detail.Eof(); detail.Next())
      line += " " + detail.DataFields()->FieldByName("ITEM")->Value().AsString();
    detail.Close();
    seen.push_back(line);
  }
  // Read after the last Close, so the tag has to outlive closing.
  tag = detail.LinkTag();
  return seen;
}

TEST(DbfData, LinkedDetailVisitsOnlyItsMastersRecords) {
  const std::vector<std::string> expected = {"Alpha: Apples Cherries Figs", "Bravo: Bread",
                                             "Delta:", "Charlie: Dates Eggs"};
  for (bool indexed : {true, false}) {
    Dir dir;
    MakeTables(dir.path(), indexed);
    struct Case {
      const char* detailKey;
      const char* masterKey;
      // The second case gives both key names in lower case against upper-case columns, so matching
      // must ignore case.
      const char* tag;
    } cases[] = {{"CUSTID", "ID", "BYID"}, {"custcode", "code", "BYCODE"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(indexed ? "indexed " : "plain ") + c.detailKey);
      std::string tag;
      EXPECT_EQ(Walk(dir.path(), c.detailKey, c.masterKey, tag), expected);
      EXPECT_EQ(tag, indexed ? c.tag : "");
    }
  }
}

}  // namespace
