// Tables written by independent tools (python3-dbf, ogr2ogr; see
// data/make_fixtures.py) decode to the values those tools were given.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dbf/dbf_dump.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using nlohmann::json;

std::vector<json> ReadLines(std::istream& in) {
  std::vector<json> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) rows.push_back(json::parse(line));
  }
  return rows;
}

void ExpectSameValue(const json& got, const json& want, const std::string& where) {
  if (want.is_number() && got.is_number()) {
    double a = got.get<double>(), b = want.get<double>();
    EXPECT_NEAR(a, b, std::fabs(b) * 1e-12 + 1e-12) << where;
  } else {
    EXPECT_EQ(got, want) << where;
  }
}

struct FixtureCase {
  const char* table;
  int version;
  int languageDriver;
  const char* fieldTypes;  // descriptor letters in order, system fields included
};

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, DumpMatchesWhatTheWriterWasGiven) {
  const FixtureCase& c = GetParam();
  std::string base = test::DataDir() + "/" + c.table;
  std::ostringstream out;
  TDbfDumpOptions o;
  o.json = true;
  o.showDeleted = true;
  DbfDump(base + ".dbf", o, out);
  std::istringstream got(out.str());
  std::ifstream want(base + ".expected.jsonl");
  auto gotRows = ReadLines(got);
  auto wantRows = ReadLines(want);
  ASSERT_EQ(gotRows.size(), wantRows.size());
  for (size_t i = 0; i < gotRows.size(); ++i) {
    ASSERT_EQ(gotRows[i].size(), wantRows[i].size()) << c.table << " record " << i + 1;
    for (auto it = wantRows[i].begin(); it != wantRows[i].end(); ++it) {
      ASSERT_TRUE(gotRows[i].contains(it.key())) << it.key();
      ExpectSameValue(gotRows[i][it.key()], it.value(),
                      std::string(c.table) + " record " + std::to_string(i + 1) + " " + it.key());
    }
  }
}

TEST_P(FixtureTest, DumpWithoutDeletedSkipsDeletedRecords) {
  const FixtureCase& c = GetParam();
  std::string base = test::DataDir() + "/" + c.table;
  std::ostringstream out;
  TDbfDumpOptions o;
  o.json = true;
  DbfDump(base + ".dbf", o, out);
  std::istringstream got(out.str());
  std::ifstream want(base + ".expected.jsonl");
  auto gotRows = ReadLines(got);
  size_t live = 0;
  for (const auto& r : ReadLines(want)) live += r["_deleted"].get<bool>() ? 0 : 1;
  EXPECT_EQ(gotRows.size(), live);
  for (const auto& r : gotRows) EXPECT_FALSE(r["_deleted"].get<bool>());
}

TEST_P(FixtureTest, InfoJsonDescribesTheHeader) {
  const FixtureCase& c = GetParam();
  std::string path = test::DataDir() + "/" + c.table + ".dbf";
  std::ostringstream out;
  DbfInfo(path, true, out);
  json info = json::parse(out.str());
  EXPECT_EQ(info["version"], c.version);
  EXPECT_EQ(info["languageDriver"], c.languageDriver);
  auto bytes = test::ReadFile(path);
  EXPECT_EQ(info["headerSize"], platform::GetLE16(bytes.data() + 8));
  EXPECT_EQ(info["recordSize"], platform::GetLE16(bytes.data() + 10));
  std::string letters;
  for (const auto& f : info["fields"]) letters += f["type"].get<std::string>();
  EXPECT_EQ(letters, c.fieldTypes);
  int records = (static_cast<int>(bytes.size()) - info["headerSize"].get<int>()) /
                info["recordSize"].get<int>();
  EXPECT_EQ(info["recordCount"], records);
}

INSTANTIATE_TEST_SUITE_P(Tools, FixtureTest,
                         ::testing::Values(FixtureCase{"py_db3", 0x83, 0x03, "CNNDLMN"},
                                           FixtureCase{"py_fp", 0xF5, 0x01, "CNLDMC"},
                                           FixtureCase{"py_vfp", 0x30, 0x03, "CIYTBMNDL0"},
                                           FixtureCase{"ogr_dbase", 0x03, 0x57, "CNND"}),
                         [](const auto& info) { return std::string(info.param.table); });

}  // namespace
}  // namespace lum::dbf
