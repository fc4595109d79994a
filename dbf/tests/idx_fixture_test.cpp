// Index files kept as fixtures (dbf/tests/data/idx): a dBase IV table with a
// production .mdx of five tags (text, number, date+text, descending number,
// distinct) and a single-key .ndx, written by this engine's writer. Each tag
// must walk in its key order; the files are then maintained and reopened.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_idxfile.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using test::Walk;

struct Copy {
  testsupport::TempDir dir;
  TDbfFile table;
  Copy() {
    for (const char* f : {"people.dbf", "people.mdx", "city.ndx"})
      std::filesystem::copy_file(test::DataDir() + "/idx/" + f, dir / f);
    table.SetFileName(dir / "people.dbf");
    table.SetMode(pmExclusiveOpen);
    table.Open();
  }
  std::unique_ptr<TIndexFile> Open(const std::string& name) {
    auto idx = std::make_unique<TIndexFile>(&table);
    idx->SetFileName(dir / name);
    idx->SetMode(pmExclusiveOpen);
    idx->Open();
    return idx;
  }
};

struct TagCase {
  const char* file;
  const char* tag;
  const char* expression;
  std::vector<int32_t> order;
};

const TagCase kTags[] = {
    {"people.mdx", "NAME", "UPPER(NAME)", {2, 6, 3, 5, 8, 7, 1, 4}},
    {"people.mdx", "QTY", "QTY", {2, 4, 7, 1, 6, 5, 3, 8}},
    {"people.mdx", "BORNCITY", "DTOS(BORN)+CITY", {8, 4, 2, 1, 6, 5, 3, 7}},
    {"people.mdx", "PRICEDESC", "PRICE", {8, 5, 6, 2, 1, 3, 7, 4}},
    {"people.mdx", "NAMEDIST", "NAME", {6, 3, 8, 7, 1, 4, 2}},  // deleted record 5 kept out
    {"city.ndx", "city.ndx", "CITY+NAME", {1, 4, 6, 5, 7, 2, 3, 8}},
};

TEST(IndexFixtures, EveryTagWalksInKeyOrder) {
  Copy c;
  EXPECT_EQ(c.table.Header()[28], 1);  // the table says it has a production index
  for (const TagCase& t : kTags) {
    SCOPED_TRACE(t.tag);
    auto idx = c.Open(t.file);
    ASSERT_TRUE(idx->SetIndexName(t.tag));
    EXPECT_EQ(idx->GetExpression(), t.expression);
    EXPECT_EQ(Walk(*idx), t.order);
  }
  auto mdx = c.Open("people.mdx");
  EXPECT_EQ(mdx->GetIndexNames(),
            (std::vector<std::string>{"NAME", "QTY", "BORNCITY", "PRICEDESC", "NAMEDIST"}));
  EXPECT_EQ(mdx->GetDbfLanguageId(), 0x57);
}

TEST(IndexFixtures, MaintainedFilesReopenConsistent) {
  Copy c;
  std::vector<uint8_t> rec(static_cast<size_t>(c.table.RecordSize()));
  {
    auto mdx = c.Open("people.mdx");
    // Record 3 changes its name and quantity; record 7 goes away from every tag.
    c.table.ReadRecord(3, rec.data());
    std::vector<uint8_t> changed = rec;
    std::memcpy(changed.data() + 1, "Aaron           ", 16);
    std::memcpy(changed.data() + 29, " 99999", 6);
    ASSERT_TRUE(mdx->Update(3, rec.data(), changed.data()));
    c.table.ReadRecord(7, rec.data());
    mdx->Delete(7, rec.data());
  }
  auto mdx = c.Open("people.mdx");
  mdx->SetIndexName("NAME");
  EXPECT_EQ(Walk(*mdx), (std::vector<int32_t>{3, 2, 6, 5, 8, 1, 4}));
  mdx->SetIndexName("QTY");
  EXPECT_EQ(Walk(*mdx), (std::vector<int32_t>{2, 4, 1, 6, 5, 8, 3}));
}

}  // namespace
}  // namespace lum::dbf
