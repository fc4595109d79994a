// Tables written by independent tools (python3-dbf, ogr2ogr; see
// data/make_fixtures.py) decode to the values those tools were given; tables
// as other programs write them (data/foreign/foreign.py) decode to what the
// independent readers python3-dbfread and python3-dbf read from them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dbf/dbf_dump.h"
#include "dbf_test_util.h"
#include "testsupport/process.h"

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
  auto bytes = testsupport::ReadBytes(path);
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

// --- tables of other programs ------------------------------------------------

struct ForeignCase {
  const char* name;   // fixture name (its .expected.jsonl)
  const char* table;  // table file
  int warnings;       // warnings of opening it
};

class ForeignTest : public ::testing::TestWithParam<ForeignCase> {};

std::string ForeignDir() {
  return test::DataDir() + "/foreign";
}

std::vector<json> OurReading(const ForeignCase& c, std::vector<std::string>* warnings) {
  std::ostringstream out;
  TDbfDumpOptions o;
  o.json = true;
  o.showDeleted = true;
  o.open.onWarning = [&](const std::string& m) {
    if (warnings) warnings->push_back(m);
  };
  DbfDump(ForeignDir() + "/" + c.table, o, out);
  std::istringstream in(out.str());
  return ReadLines(in);
}

void ExpectSameRows(const std::vector<json>& got, const std::vector<json>& want,
                    const std::string& who) {
  ASSERT_EQ(got.size(), want.size()) << who;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << who << " record " << i + 1 << ": " << got[i];
    for (auto it = want[i].begin(); it != want[i].end(); ++it) {
      ASSERT_TRUE(got[i].contains(it.key())) << it.key();
      ExpectSameValue(got[i][it.key()], it.value(),
                      who + " record " + std::to_string(i + 1) + " " + it.key());
    }
  }
}

TEST_P(ForeignTest, ReadsWhatTheIndependentReaderReads) {
  const ForeignCase& c = GetParam();
  auto before = std::filesystem::directory_iterator(ForeignDir());
  size_t files = std::distance(before, std::filesystem::directory_iterator());
  std::vector<std::string> warnings;
  auto got = OurReading(c, &warnings);
  std::ifstream want(ForeignDir() + "/" + c.name + ".expected.jsonl");
  ExpectSameRows(got, ReadLines(want), c.name);
  EXPECT_EQ(static_cast<int>(warnings.size()), c.warnings) << c.name;
  // Reading never creates a file (a missing memo file stays missing).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ForeignDir()),
                          std::filesystem::directory_iterator()),
            static_cast<std::ptrdiff_t>(files));
}

// The same comparison with the reader run now.
TEST_P(ForeignTest, LiveIndependentReaderAgrees) {
  const ForeignCase& c = GetParam();
  ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", "-c", "import dbfread, dbf"}).status, 0)
      << "the outside readers python3-dbfread and python3-dbf are not installed";
  testsupport::RunOptions merged;
  merged.mergeErr = true;
  const testsupport::ProcessResult r = testsupport::RunProgram(
      {"/usr/bin/python3", ForeignDir() + "/foreign.py", "read", c.name}, merged);
  const std::string& text = r.out;
  ASSERT_EQ(r.status, 0) << text;
  std::istringstream in(text);
  ExpectSameRows(OurReading(c, nullptr), ReadLines(in), std::string("live ") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    OtherPrograms, ForeignTest,
    ::testing::Values(
        ForeignCase{"casefox", "casefox.dbf", 0},        // memo x.FPT beside x.dbf
        ForeignCase{"casedb3", "CASEDB3.DBF", 0},        // memo casedb3.dbt beside CASEDB3.DBF
        ForeignCase{"nomemo", "nomemo.dbf", 1},          // memo file missing: null, warned
        ForeignCase{"trailing", "trailing.dbf", 1},      // records behind the counted ones, warned
        ForeignCase{"vfpnulls", "vfpnulls.dbf", 0},      // null bits over stored values
        ForeignCase{"vfpnoflags", "vfpnoflags.dbf", 0},  // nullable flags, no _NullFlags
        ForeignCase{"vfpptr", "vfpptr.dbf", 0},          // G, P, M of width 4
        ForeignCase{"clipper", "clipper.dbf", 0},        // '*', blank, zero dates, ?, Y/n
        ForeignCase{"gdalnum", "gdalnum.dbf", 0},        // N(24,15), N(50,0), N(0,0)
        ForeignCase{"vfpdbl", "vfpdbl.dbf", 0},          // B of eight zero bytes
        ForeignCase{"fptblock1", "fptblock1.dbf", 0},    // memo block size 1
        ForeignCase{"clipperlong", "clipperlong.dbf", 0},  // C(300) in a dBase III table
        ForeignCase{"offplus", "offplus.dbf", 0},          // record length one more
        ForeignCase{"offminus", "offminus.dbf", 0},        // record length one less
        ForeignCase{"vfpbin", "vfpbin.dbf", 0},            // binary C and M holding text
        ForeignCase{"vfpbinraw", "vfpbinraw.dbf", 0},      // ... holding bytes that are not
        ForeignCase{"nofields", "nofields.dbf", 0},        // no fields at all
        ForeignCase{"nolang", "nolang.dbf", 0},            // language byte 0: Windows-1252
        ForeignCase{"cpgutf8", "cpgutf8.dbf", 0}),         // .cpg naming UTF-8
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lum::dbf
