// Index listing and ordered, filtered record numbers over the fixture table
// (dbf/tests/data/idx): what `lumreport dbf info` and `dbf dump --index
// --filter` print.
#include <gtest/gtest.h>

#include <sstream>

#include "dbf/dbf_idxdump.h"
#include "dbf/dbf_prscore.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

std::string Table() {
  return test::DataDir() + "/idx/people.dbf";
}

TEST(IndexDump, OrderAndFilter) {
  struct C {
    const char* index;
    const char* filter;
    bool deleted;
    std::vector<int32_t> expected;
  };
  // Record 5 is the deleted one: it appears in the unindexed list just when deleted is true. With
  // an index the tag's order stays and filtered records drop out: QTY walks 2, 4, 7, 1, 6, 5, 3,
  // 8, and CITY = 'Berlin' leaves 4, 1. A trailing * matches the start of the text, and case
  // counts unless the filter uses UPPER.
  const C cases[] = {
      {"", "", false, {1, 2, 3, 4, 6, 7, 8}},
      {"", "", true, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"QTY", "", false, {2, 4, 7, 1, 6, 3, 8}},
      {"qty", "CITY = 'Berlin'", false, {4, 1}},
      {"NAME", "NAME = 'a*'", false, {2}},
      {"NAME", "NAME = 'A*'", true, {6}},
      {"", "UPPER(NAME) = 'A*'", false, {2, 6}},
      {"PRICEDESC", "PRICE < 100 AND QTY > 0", false, {6, 1, 3, 7}},
      {"city.ndx", "", false, {1, 4, 6, 7, 2, 3, 8}},
      {"BORNCITY", "DTOS(BORN) < '1980'", true, {8, 4, 2}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " / " + c.filter);
    EXPECT_EQ(DbfRecordOrder(Table(), c.index, c.filter, c.deleted), c.expected);
  }
}

TEST(IndexDump, Errors) {
  EXPECT_THROW(DbfRecordOrder(Table(), "NOPE", "", false), EDbfError);
  EXPECT_THROW(DbfRecordOrder(Table(), "missing.ndx", "", false), EDbfError);
  // An unfinished filter and one that yields a number instead of a truth value both raise the
  // parser's exception, not the table's.
  EXPECT_THROW(DbfRecordOrder(Table(), "", "QTY +", false), EParserException);
  EXPECT_THROW(DbfRecordOrder(Table(), "", "QTY + 1", false), EParserException);
}

TEST(IndexDump, InfoListsTagsWithTheirExpressions) {
  std::ostringstream text;
  DbfIndexInfo(Table(), text);
  const std::string s = text.str();
  for (const char* part :
       {"(dBase IV tags)", "NAME       C  16  UPPER(NAME)", "QTY        N  12  QTY",
        "BORNCITY   C  20  DTOS(BORN)+CITY", "PRICEDESC  N  12  PRICE  descending",
        "NAMEDIST   C  16  NAME  distinct"})
    EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
  std::ostringstream json;
  DbfIndexInfoJson(Table(), json);
  EXPECT_NE(json.str().find("{\"file\": "), std::string::npos);
  EXPECT_NE(json.str().find("\"tag\": \"BORNCITY\", \"expression\": \"DTOS(BORN)+CITY\""),
            std::string::npos)
      << json.str();
  std::ostringstream none;
  DbfIndexInfo(test::DataDir() + "/../../../data/test.dbf", none);
  EXPECT_EQ(none.str(), "Indexes:         none\n");
}

// A damaged production index never fails `dbf info`: it is listed as not
// used and reported once as a warning.
TEST(IndexDump, DamagedIndexIsAWarningNotAFailure) {
  testsupport::TempDir dir;
  for (const char* f : {"people.dbf", "people.mdx"})
    testsupport::WriteBytes(dir / f, testsupport::ReadBytes(test::DataDir() + "/idx/" + f));
  auto bytes = testsupport::ReadBytes(dir / "people.mdx");
  // The entry of tag 1 starts at 512 + 32 and opens with the page number of its tag header. Times
  // 512 that gives the header's offset, and byte 9 there is the key type: page 4 would make it 4 *
  // 512 + 9 = 2057.
  bytes[platform::GetLE32(bytes.data() + 512 + 32) * 512 + 9] = 'X';
  testsupport::WriteBytes(dir / "people.mdx", bytes);
  std::vector<std::string> told;
  TDbfOpenOptions o;
  o.onWarning = [&](const std::string& m) { told.push_back(m); };
  std::ostringstream text, json;
  DbfIndexInfo(dir / "people.dbf", text, o);
  EXPECT_NE(text.str().find("unreadable, not used"), std::string::npos) << text.str();
  DbfIndexInfoJson(dir / "people.dbf", json, o);
  EXPECT_EQ(json.str(), "[]");
  EXPECT_EQ(told.size(), 2u);  // once per listing
}

}  // namespace
}  // namespace lum::dbf
