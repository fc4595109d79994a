// Indexes and filters through the table dataset: the production index opens
// with the table, IndexName selects the order, filters use the expression
// language, and posts and deletes keep every tag equal to a full scan of
// the table, also when a write fails half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "dbf/dbf_dbftable.h"
#include "dbf/dbf_idxfile.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

struct People {
  testsupport::TempDir dir;
  People() {
    for (const char* f : {"people.dbf", "people.mdx", "city.ndx"})
      std::filesystem::copy_file(test::DataDir() + "/idx/" + f, dir / f);
  }
  std::string Table() const { return dir / "people.dbf"; }
};

std::vector<int> Order(TDbfTable& t) {
  std::vector<int> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.PhysicalRecNo());
  return out;
}

// Every tag of every open index file holds exactly the keys of a full scan
// of the table (deleted records left out of distinct tags), in key order.
void ExpectIndexesMatchTable(TDbfTable& t) {
  TDbfFile& file = *t.DbfFile();
  std::vector<uint8_t> rec(static_cast<size_t>(file.RecordSize()));
  for (auto& idx : t.IndexFiles()) {
    std::string keep = idx->IndexName();
    for (const std::string& tag : idx->GetIndexNames()) {
      SCOPED_TRACE(tag);
      idx->SetIndexName(tag);
      const bool distinct = (idx->GetFlags(idx->IndexOf(tag)) & kIndexDistinct) != 0;
      std::multiset<std::pair<std::string, int32_t>> scan;
      for (int32_t r = 1; r <= file.GetRecordCount(); ++r) {
        file.ReadRecord(r, rec.data());
        if (distinct && rec[0] == '*') continue;
        scan.emplace(idx->ExtractKeyFromBuffer(rec.data()), r);
      }
      auto keys = idx->Dump();
      std::multiset<std::pair<std::string, int32_t>> got(keys.begin(), keys.end());
      EXPECT_EQ(got, scan);
      for (size_t i = 1; i < keys.size(); ++i)
        ASSERT_LE(idx->CompareKeys(reinterpret_cast<const uint8_t*>(keys[i - 1].first.data()),
                                   reinterpret_cast<const uint8_t*>(keys[i].first.data())),
                  0);
    }
    idx->SetIndexName(keep);
  }
}

TEST(IndexedTable, ProductionIndexGivesOrderAndDefinitions) {
  People p;
  TDbfTable t;
  t.SetTableName(p.Table());
  t.Open();
  EXPECT_TRUE(t.CanModify());
  ASSERT_NE(t.IndexDefs().GetIndexByName("BORNCITY"), nullptr);
  EXPECT_EQ(t.IndexDefs().GetIndexByName("BORNCITY")->SortField, "DTOS(BORN)+CITY");
  EXPECT_EQ(Order(t), (std::vector<int>{1, 2, 3, 4, 6, 7, 8}));
  struct C {
    const char* name;
    std::vector<int> order;
  };
  const C cases[] = {{"QTY", {2, 4, 7, 1, 6, 3, 8}},       {"name", {2, 6, 3, 8, 7, 1, 4}},
                     {"PRICEDESC", {8, 6, 2, 1, 3, 7, 4}}, {"NAMEDIST", {6, 3, 8, 7, 1, 4, 2}},
                     {"NOSUCHTAG", {1, 2, 3, 4, 6, 7, 8}}, {"", {1, 2, 3, 4, 6, 7, 8}}};
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    t.SetIndexName(c.name);
    EXPECT_EQ(Order(t), c.order);
  }
  EXPECT_EQ(t.IndexName(), "");  // unknown names fall back to physical order
  t.SetIndexFieldNames("dtos(born)+city");
  EXPECT_EQ(t.IndexName(), "BORNCITY");
  EXPECT_EQ(Order(t), (std::vector<int>{8, 4, 2, 1, 6, 3, 7}));
  t.SetShowDeleted(true);
  EXPECT_EQ(Order(t), (std::vector<int>{8, 4, 2, 1, 6, 5, 3, 7}));
  t.Close();
  EXPECT_EQ(t.IndexDefs().GetIndexByName("BORNCITY"), nullptr);  // tag defs go with the table
}

TEST(IndexedTable, NdxFilesFromIndexDefsAndRanges) {
  People p;
  TDbfTable t;
  t.SetTableName(p.Table());
  TDbfIndexDef& d = t.IndexDefs().Add();
  d.IndexFile = "city.ndx";
  d.SortField = "CITY+NAME";
  t.Open();
  t.SetIndexName("city.ndx");
  EXPECT_EQ(Order(t), (std::vector<int>{1, 4, 6, 7, 2, 3, 8}));
  t.SetRangeBuffer("Paris", "Rome");
  EXPECT_EQ(Order(t), (std::vector<int>{7, 2, 3, 8}));
  t.CancelRange();
  EXPECT_EQ(Order(t).size(), 7u);
}

TEST(IndexedTable, FilterExpressions) {
  People p;
  TDbfTable t;
  t.SetTableName(p.Table());
  t.SetFilterText("QTY +");  // does not parse: dropped when the table opens
  t.SetFiltered(true);
  t.Open();
  EXPECT_EQ(t.Filter(), "");
  EXPECT_EQ(Order(t).size(), 7u);
  struct C {
    const char* filter;
    const char* index;
    std::vector<int> order;
  };
  const C cases[] = {
      {"CITY = 'Berlin'", "QTY", {4, 1}},
      {"NAME = 'a*'", "NAME", {2}},  // case-sensitive without the filter option
      {"QTY > 10 AND PRICE < 100", "", {1, 3, 6}},
      {"DTOS(BORN) >= '1980' OR CITY = 'Rome'", "BORNCITY", {8, 1, 6, 3, 7}},
      {"NOT (UPPER(CITY) = 'PARIS')", "", {1, 3, 4, 6, 8}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.filter);
    t.SetIndexName(c.index);
    t.SetFilterText(c.filter);
    EXPECT_EQ(Order(t), c.order);
  }
  EXPECT_THROW(t.SetFilterText("QTY = 'x'"), EParserException);
  EXPECT_THROW(t.SetFilterText("NAME CITY"), EParserException);
  EXPECT_THROW(t.SetFilterText("QTY + 1"), EParserException);
}

TEST(IndexedTable, PostsAndDeletesKeepEveryTagCurrent) {
  People p;
  TDbfTable t;
  t.SetTableName(p.Table());
  t.Open();
  t.SetIndexName("QTY");
  t.Append();
  t.FieldByName("NAME").SetAsString("Zed");
  t.FieldByName("CITY").SetAsString("Oslo");
  t.FieldByName("QTY").SetAsInteger(6);
  t.Post();
  EXPECT_EQ(t.PhysicalRecNo(), 9);
  EXPECT_EQ(Order(t), (std::vector<int>{2, 4, 7, 9, 1, 6, 3, 8}));
  ExpectIndexesMatchTable(t);
  // Record 8 (quantity 1000) moves to the front.
  for (t.First(); t.PhysicalRecNo() != 8; t.Next()) {
  }
  t.Edit();
  t.FieldByName("QTY").SetAsInteger(-50);
  t.Post();
  EXPECT_EQ(Order(t), (std::vector<int>{8, 2, 4, 7, 9, 1, 6, 3}));
  ExpectIndexesMatchTable(t);
  t.First();
  t.Delete();
  ExpectIndexesMatchTable(t);
  // The distinct tag refuses a second Baker; nothing is added anywhere.
  const int count = t.DbfFile()->GetRecordCount();
  t.Append();
  t.FieldByName("NAME").SetAsString("Baker");
  try {
    t.Post();
    ADD_FAILURE() << "no key violation";
  } catch (const EDbfError& e) {
    EXPECT_EQ(e.Message(),
              "Key violation. (Key already present in file).\r\nIndex: NAMEDIST\r\nRecord=10 "
              "Key='Baker'.");
  }
  t.Cancel();
  EXPECT_EQ(t.DbfFile()->GetRecordCount(), count);
  ExpectIndexesMatchTable(t);
  t.Close();
  // Reopened, the files still agree.
  t.Open();
  ExpectIndexesMatchTable(t);
}

// Posts; a name the distinct tag already holds is refused and cancelled.
void PostOrRefuse(TDbfTable& t) {
  try {
    t.Post();
  } catch (const EDbfError& e) {
    ASSERT_EQ(e.Message().rfind("Key violation.", 0), 0u) << e.Message();
    t.Cancel();
  }
}

TEST(IndexedTable, RandomOperationsThroughTheDataset) {
  People p;
  TDbfTable t;
  t.SetTableName(p.Table());
  t.SetExclusive(true);
  t.Open();
  std::mt19937 rng(99);
  for (int op = 0; op < 300; ++op) {
    int what = static_cast<int>(rng() % 10);
    t.SetIndexName(rng() % 2 ? "QTY" : "NAME");
    if (what < 5) {
      t.Append();
      t.FieldByName("NAME").SetAsString("N" + std::to_string(rng() % 1000));
      t.FieldByName("CITY").SetAsString(rng() % 2 ? "Berlin" : "Rome");
      t.FieldByName("QTY").SetAsInteger(static_cast<int>(rng() % 500) - 250);
      t.FieldByName("PRICE").SetAsFloat((rng() % 10000) / 100.0);
      PostOrRefuse(t);
    } else {
      t.First();
      t.MoveBy(static_cast<int>(rng() % 20));
      if (t.Eof()) continue;
      if (what < 8) {
        t.Edit();
        t.FieldByName("QTY").SetAsInteger(static_cast<int>(rng() % 500) - 250);
        t.FieldByName("NAME").SetAsString("E" + std::to_string(rng() % 1000));
        PostOrRefuse(t);
      } else {
        t.Delete();
      }
    }
    if (op % 50 == 49) {
      ExpectIndexesMatchTable(t);
      if (HasFailure()) return;
    }
  }
}

TEST(IndexedTable, FailedIndexWritesAreReported) {
  People p;
  test::FaultFileSystem fs;
  TDbfTable t;
  t.SetFileSystem(&fs);
  t.SetTableName(p.Table());
  t.Open();
  bool reported = false;
  for (int attempt = 0; attempt < 10 && !reported; ++attempt) {
    fs.writes = 0;
    fs.failWriteNumber = 1 + attempt;
    t.Append();
    t.FieldByName("NAME").SetAsString("W" + std::to_string(attempt));
    try {
      t.Post();
    } catch (const EDbfWriteError& e) {
      reported = true;
      EXPECT_TRUE(std::string(e.Message()).find("Error while writing occurred") == 0)
          << e.Message();
      t.Cancel();
    }
  }
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace lum::dbf

namespace lum::dbf {
namespace {

TEST(IndexedTable, CreatedTablesGetTheirIndexes) {
  testsupport::TempDir dir;
  {
    TDbfTable t;
    t.SetTableName(dir / "new.dbf");
    t.SetOpenMode(omAutoCreate);
    t.FieldDefs().Add("NAME", ftString, 10);
    t.FieldDefs().Add("QTY", ftInteger);
    TDbfIndexDef& a = t.IndexDefs().Add();
    a.IndexFile = "BYNAME";
    a.SortField = "UPPER(NAME)";
    TDbfIndexDef& b = t.IndexDefs().Add();
    b.IndexFile = "qty.ndx";
    b.SortField = "QTY";
    b.Options.Include(platform::ixDescending);
    t.Open();
    EXPECT_TRUE(std::filesystem::exists(dir / "new.mdx"));
    EXPECT_TRUE(std::filesystem::exists(dir / "qty.ndx"));
    const std::pair<const char*, int> rows[] = {{"cat", 3}, {"Ant", 9}, {"bee", 1}, {"Dog", 5}};
    for (auto& [name, qty] : rows) {
      t.Append();
      t.FieldByName("NAME").SetAsString(name);
      t.FieldByName("QTY").SetAsInteger(qty);
      t.Post();
    }
    t.SetIndexName("BYNAME");
    EXPECT_EQ(Order(t), (std::vector<int>{2, 3, 1, 4}));
    t.SetIndexName("qty.ndx");
    EXPECT_EQ(Order(t), (std::vector<int>{2, 4, 1, 3}));
  }
  TDbfTable t;
  t.SetTableName(dir / "new.dbf");
  TDbfIndexDef& b = t.IndexDefs().Add();
  b.IndexFile = "qty.ndx";
  b.SortField = "QTY";
  t.Open();
  EXPECT_EQ(t.DbfFile()->Header()[28], 1);
  t.SetIndexName("byname");
  EXPECT_EQ(Order(t), (std::vector<int>{2, 3, 1, 4}));
  ExpectIndexesMatchTable(t);
}

}  // namespace
}  // namespace lum::dbf

namespace lum::dbf {
namespace {

TEST(IndexedTable, MasterDetailRange) {
  People p;
  // The master: a table of cities.
  test::TableImage img;
  img.lang = 0x57;
  img.fields = {{"TOWN", 'C', 12}};
  img.records = {" Paris       ", " Oslo        ", " Lima        "};
  testsupport::WriteBytes(p.dir / "towns.dbf", img.Build());
  TDbfTable master;
  master.SetTableName(p.dir / "towns.dbf");
  master.Open();
  TDbfTable detail;
  detail.SetTableName(p.Table());
  TDbfIndexDef& d = detail.IndexDefs().Add();
  d.IndexFile = "city.ndx";
  d.SortField = "CITY+NAME";
  detail.SetIndexName("city.ndx");
  detail.SetMasterSource(&master);
  detail.SetMasterFields("TOWN");
  detail.Open();
  std::vector<std::vector<int>> seen;
  for (master.First(); !master.Eof(); master.Next()) {
    detail.UpdateRange();
    seen.push_back(Order(detail));
  }
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{7, 2}, {}, {}}));  // Oslo's record is deleted
  detail.CancelRange();
  EXPECT_EQ(Order(detail).size(), 7u);
}

// A key expression that raises during maintenance (division by zero) fails
// the post and leaves every tag of every file as it was, whether the tag
// that raises shares a file with tags done before it or not.
TEST(IndexedTable, KeysThatRaiseLeaveEveryTagAsItWas) {
  for (bool sameFile : {true, false}) {
    SCOPED_TRACE(sameFile ? "tags of one .mdx" : ".mdx, then .ndx");
    testsupport::TempDir dir;
    TDbfTable t;
    t.SetTableName(dir / "new.dbf");
    t.SetOpenMode(omAutoCreate);
    t.FieldDefs().Add("NAME", ftString, 10);
    t.FieldDefs().Add("QTY", ftInteger);
    TDbfIndexDef& a = t.IndexDefs().Add();
    a.IndexFile = "BYNAME";
    a.SortField = "NAME";
    TDbfIndexDef& b = t.IndexDefs().Add();
    b.IndexFile = sameFile ? "RATIO" : "ratio.ndx";
    b.SortField = "100/QTY";
    t.Open();
    auto append = [&](const char* name, int qty) {
      t.Append();
      t.FieldByName("NAME").SetAsString(name);
      t.FieldByName("QTY").SetAsInteger(qty);
      t.Post();
    };
    EXPECT_THROW(append("zero", 0), EParserException);
    t.Cancel();
    append("five", 5);
    append("ten", 10);
    EXPECT_EQ(t.DbfFile()->GetRecordCount(), 2);
    t.SetIndexName("BYNAME");
    EXPECT_EQ(Order(t), (std::vector<int>{1, 2}));
    ExpectIndexesMatchTable(t);
    // An edit whose new key raises keeps the old keys.
    t.First();
    t.Edit();
    t.FieldByName("QTY").SetAsInteger(0);
    EXPECT_THROW(t.Post(), EParserException);
    t.Cancel();
    ExpectIndexesMatchTable(t);
  }
}

// A production index shorter than its header or without tags means "no
// tags": the table opens, reads in natural order, and the file is left
// alone. A damaged one is dropped with a warning instead of failing the open.
TEST(IndexedTable, ShortOrDamagedProductionIndexNeverFailsTheOpen) {
  for (size_t size : {size_t{0}, size_t{512}}) {
    People p;
    std::filesystem::resize_file(p.dir / "people.mdx", size);
    auto before = testsupport::ReadBytes(p.dir / "people.mdx");
    TDbfTable t;
    t.SetTableName(p.Table());
    t.Open();
    EXPECT_TRUE(t.Warnings().empty());
    EXPECT_EQ(Order(t), (std::vector<int>{1, 2, 3, 4, 6, 7, 8}));
    ASSERT_TRUE(t.CanModify());
    t.Append();
    t.FieldByName("NAME").SetAsString("Zed");
    t.Post();
    t.Close();
    EXPECT_EQ(testsupport::ReadBytes(p.dir / "people.mdx"), before);
  }
  People p;
  auto bytes = testsupport::ReadBytes(p.dir / "people.mdx");
  const uint32_t tagHeader = platform::GetLE32(bytes.data() + 512 + 32);
  bytes[tagHeader * 512 + 9] = 'X';  // unknown key type in the first tag
  testsupport::WriteBytes(p.dir / "people.mdx", bytes);
  TDbfTable t;
  t.SetTableName(p.Table());
  t.SetIndexName("QTY");
  t.Open();
  ASSERT_EQ(t.Warnings().size(), 1u);
  EXPECT_NE(t.Warnings()[0].find("people.mdx"), std::string::npos) << t.Warnings()[0];
  EXPECT_EQ(Order(t), (std::vector<int>{1, 2, 3, 4, 6, 7, 8}));
  EXPECT_FALSE(t.CanModify());
}

}  // namespace
}  // namespace lum::dbf
