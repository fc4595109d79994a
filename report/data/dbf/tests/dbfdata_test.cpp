// A DBF detail limited to its master's records: through an index tag over
// the key when the table has one, through an in-memory index when not; both
// give each master its own records in record order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbf/dbf_dbftable.h"
#include "report/data/dbf/lumreportdbfdata.h"

namespace {

using namespace lum;
using report::TLumReportDbfData;
namespace fs = std::filesystem;

struct Dir {
  fs::path path = fs::temp_directory_path() / ("dbfdata-test-" + std::to_string(::getpid()));
  Dir() { fs::create_directories(path); }
  ~Dir() { fs::remove_all(path); }
};

// Customers (ID numeric, CODE text) and orders keyed both ways, written
// out of key order.
void MakeTables(const fs::path& dir, bool indexed) {
  {
    dbf::TDbfTable t;
    t.SetTableName((dir / "cust.dbf").string());
    t.SetOpenMode(dbf::omAutoCreate);
    t.FieldDefs().Add("ID", platform::ftInteger);
    t.FieldDefs().Add("CODE", platform::ftString, 6);
    t.FieldDefs().Add("NAME", platform::ftString, 10);
    t.Open();
    const std::tuple<int, const char*, const char*> rows[] = {
        {1, "A", "Alpha"}, {2, "B", "Bravo"}, {4, "D", "Delta"}, {3, "C", "Charlie"}};
    for (auto& [id, code, name] : rows) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(id);
      t.FieldByName("CODE").SetAsString(code);
      t.FieldByName("NAME").SetAsString(name);
      t.Post();
    }
  }
  dbf::TDbfTable t;
  t.SetTableName((dir / "ord.dbf").string());
  t.SetOpenMode(dbf::omAutoCreate);
  t.FieldDefs().Add("CUSTID", platform::ftInteger);
  t.FieldDefs().Add("CUSTCODE", platform::ftString, 6);
  t.FieldDefs().Add("ITEM", platform::ftString, 10);
  if (indexed) {
    dbf::TDbfIndexDef& a = t.IndexDefs().Add();
    a.IndexFile = "BYID";
    a.SortField = "CUSTID";
    dbf::TDbfIndexDef& b = t.IndexDefs().Add();
    b.IndexFile = "BYCODE";
    b.SortField = "CUSTCODE";
  }
  t.Open();
  const std::tuple<int, const char*, const char*> rows[] = {
      {3, "C", "Dates"}, {1, "A", "Apples"}, {2, "B", "Bread"}, {1, "A", "Cherries"},
      {3, "C", "Eggs"},  {1, "A", "Figs"},   {5, "E", "Lost"}};
  for (auto& [id, code, item] : rows) {
    t.Append();
    t.FieldByName("CUSTID").SetAsInteger(id);
    t.FieldByName("CUSTCODE").SetAsString(code);
    t.FieldByName("ITEM").SetAsString(item);
    t.Post();
  }
}

std::vector<std::string> Walk(const fs::path& dir, const std::string& detailKey,
                              const std::string& masterKey, std::string& tag) {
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
    if (!detail.IsOpened()) detail.Open();
    for (detail.First(); !detail.Eof(); detail.Next())
      line += " " + detail.DataFields()->FieldByName("ITEM")->Value().AsString();
    detail.Close();
    seen.push_back(line);
  }
  tag = detail.LinkTag();
  return seen;
}

TEST(DbfData, LinkedDetailVisitsOnlyItsMastersRecords) {
  const std::vector<std::string> expected = {"Alpha: Apples Cherries Figs", "Bravo: Bread",
                                             "Delta:", "Charlie: Dates Eggs"};
  for (bool indexed : {true, false}) {
    Dir dir;
    MakeTables(dir.path, indexed);
    struct Case {
      const char* detailKey;
      const char* masterKey;
      const char* tag;
    } cases[] = {{"CUSTID", "ID", "BYID"}, {"custcode", "code", "BYCODE"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(indexed ? "indexed " : "plain ") + c.detailKey);
      std::string tag;
      EXPECT_EQ(Walk(dir.path, c.detailKey, c.masterKey, tag), expected);
      EXPECT_EQ(tag, indexed ? c.tag : "");
    }
  }
}

}  // namespace
