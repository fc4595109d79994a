// The DBF table runs the contract every dataset storage runs
// (platform/tests/dataset_contract.h) over tables independent programs wrote
// (data/make_fixtures.py, data/foreign/foreign.py): character, numeric,
// float, integer, currency, date, date-time, logical and memo fields, a
// deleted record, empty texts and memos, Visual FoxPro nulls. The rows
// expected are the values the writer was given. The edit contract runs over
// a copy, and the independent reader python3-dbfread reads the result back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/dbf_dbftable.h"
#include "dbf_test_util.h"
#include "platform/datetime.h"
#include "platform/tests/dataset_contract.h"
#include "testsupport/process.h"

namespace lum::dbf {
namespace {

using nlohmann::json;
using platform::TVariant;
using platform::testing::TExpectedRows;
using testsupport::TempDir;

// One JSON value of a reading as the field of `type` shows it: dates and
// date-times from their ISO text.
TVariant ValueOf(const json& v, platform::TFieldType type) {
  if (v.is_null()) return TVariant::Null();
  if (v.is_boolean()) return TVariant(v.get<bool>());
  if (v.is_number_integer()) return TVariant(v.get<int64_t>());
  if (v.is_number()) return TVariant(v.get<double>());
  const std::string s = v.get<std::string>();
  if (!s.empty() && (type == platform::ftDate || type == platform::ftDateTime)) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    const int got = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &se);
    EXPECT_TRUE(got == 3 || got == 6) << s;
    return TVariant::FromDateTime(platform::EncodeDateTime(y, mo, d, h, mi, se, 0));
  }
  return TVariant(s);
}

std::vector<TVariant> RowOf(const json& line, TDbfTable& t) {
  std::vector<TVariant> row;
  for (int i = 0; i < t.FieldCount(); ++i) {
    const platform::TField& f = t.Fields()[i];
    EXPECT_TRUE(line.contains(f.FieldName())) << f.FieldName();
    row.push_back(ValueOf(line.value(f.FieldName(), json()), f.DataType()));
  }
  return row;
}

struct Reading {
  TExpectedRows rows;                             // the shown rows
  platform::testing::TRecordNumbering numbering;  // their numbers in the file
};

// The rows of a reading (.expected.jsonl), without the deleted records
// unless `showDeleted`.
Reading ReadExpected(const std::string& jsonl, TDbfTable& t, bool showDeleted) {
  Reading r;
  std::ifstream in(jsonl);
  EXPECT_TRUE(in) << jsonl;
  int physical = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    ++physical;
    const json j = json::parse(line);
    if (j.value("_deleted", false) && !showDeleted) continue;
    r.rows.push_back(RowOf(j, t));
    r.numbering.recNos.push_back(physical);
  }
  r.numbering.recordCount = physical;
  return r;
}

std::string CopyTable(const TempDir& dir, const std::string& fromDir, const std::string& base) {
  for (const auto& e : std::filesystem::directory_iterator(fromDir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(base + ".", 0) == 0 && name.find(".expected") == std::string::npos)
      std::filesystem::copy_file(e.path(), dir / name);
  }
  return dir / (base + ".dbf");
}

struct ContractCase {
  const char* dir;  // below the test data folder
  const char* table;
  bool showDeleted;
};

class DbfContractTest : public ::testing::TestWithParam<ContractCase> {};

TEST_P(DbfContractTest, ReadContractOverATableAnotherProgramWrote) {
  const ContractCase& c = GetParam();
  const std::string from = test::DataDir() + c.dir;
  TempDir dir;
  TDbfTable t;
  t.SetTableName(CopyTable(dir, from, c.table));
  t.SetShowDeleted(c.showDeleted);
  t.Open();
  Reading want = ReadExpected(from + "/" + c.table + ".expected.jsonl", t, c.showDeleted);
  platform::testing::CheckDatasetReadContract(t, want.rows, want.numbering);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DbfContractTest,
    ::testing::Values(ContractCase{"", "py_db3", false},  // dBase III + memo, a deleted record
                      ContractCase{"", "py_db3", true},   // ... shown with ShowDeleted
                      ContractCase{"", "py_fp", false},   // FoxPro memo, an empty memo
                      ContractCase{"", "py_vfp", false},  // currency, date-time, double, null
                      ContractCase{"", "ogr_dbase", false},
                      ContractCase{"/foreign", "vfpnulls", false},  // a record of nulls
                      ContractCase{"/foreign", "nomemo", false}),
    [](const auto& info) {
      return std::string(info.param.table) + (info.param.showDeleted ? "_ShowDeleted" : "");
    });

// What python3-dbfread reads from a table: one JSON object per record that
// is not deleted, in file order.
std::vector<json> DbfreadRows(const std::string& path) {
  const std::string script =
      "import dbfread, json, sys\n"
      "for r in dbfread.DBF(sys.argv[1], char_decode_errors='strict'):\n"
      "    print(json.dumps({k: (str(v) if hasattr(v, 'isoformat') else v) "
      "for k, v in r.items()}))\n";
  const std::string scriptPath = path + ".read.py";
  std::ofstream(scriptPath) << script;
  std::vector<json> rows;
  testsupport::RunOptions merged;
  merged.mergeErr = true;
  const testsupport::ProcessResult r =
      testsupport::RunProgram({"/usr/bin/python3", scriptPath, path}, merged);
  const std::string& out = r.out;
  if (r.status != 0) {
    ADD_FAILURE() << "python3 with dbfread failed (the outside reader python3-dbfread must be "
                     "installed):\n"
                  << out;
    return rows;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) rows.push_back(json::parse(line));
  return rows;
}

// The edit contract over a copy of a tool-written table; answers the rows
// shown at the end, read from the table reopened in `t`.
TExpectedRows EditContract(TDbfTable& t, const std::string& table, const char* added,
                           const char* changed) {
  TExpectedRows after;
  Reading start = ReadExpected(test::DataDir() + "/" + table + ".expected.jsonl", t, false);
  platform::testing::CheckDatasetEditContract(t, start.rows, start.numbering,
                                              RowOf(json::parse(added), t),
                                              RowOf(json::parse(changed), t), true, &after);
  return after;
}

// python3-dbfread, reading the file on its own, sees the records the dataset
// shows after the edit contract.
void ExpectDbfreadSees(const std::string& path, TDbfTable& t, const TExpectedRows& after) {
  const std::vector<json> read = DbfreadRows(path);
  ASSERT_EQ(read.size(), after.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE("dbfread row " + std::to_string(i + 1) + ": " + read[i].dump());
    const auto row = RowOf(read[i], t);
    for (size_t f = 0; f < row.size(); ++f)
      EXPECT_TRUE(platform::testing::SameValue(row[f], after[i][f]))
          << t.Fields()[static_cast<int>(f)].FieldName() << ": " << row[f].AsString() << " vs "
          << after[i][f].AsString();
  }
}

// dBase III with memos (version byte 0x83 and a language driver, as
// python-dbf writes it) and a deleted record (which keeps its number); new
// memos are written the dBase III way, so dbfread reads them.
TEST(DbfContract, EditContractOverADbaseTableWithADeletedRecord) {
  TempDir dir;
  const std::string path = CopyTable(dir, test::DataDir(), "py_db3");
  TDbfTable t;
  t.SetTableName(path);
  t.Open();
  const TExpectedRows after =
      EditContract(t, "py_db3",
                   R"({"NAME": "Added", "QTY": 9, "PRICE": 3.75, "BORN": "1970-01-01",
                       "OK": true, "NOTES": "a new memo", "BIG": 987654321})",
                   R"({"NAME": "Changed", "QTY": -8, "PRICE": 0.5, "BORN": null,
                       "OK": false, "NOTES": null, "BIG": 1})");
  ExpectDbfreadSees(path, t, after);
}

// FoxPro with memos.
TEST(DbfContract, EditContractOverAFoxProTableReadsBackInDbfread) {
  TempDir dir;
  const std::string path = CopyTable(dir, test::DataDir(), "py_fp");
  TDbfTable t;
  t.SetTableName(path);
  t.Open();
  const TExpectedRows after =
      EditContract(t, "py_fp",
                   R"({"CODE": "N3", "AMOUNT": 12.25, "FLAG": true, "DAY": "1970-01-01",
                       "MEMO": "a new memo", "WIDE": "wäde"})",
                   R"({"CODE": "C1", "AMOUNT": -0.5, "FLAG": false, "DAY": null,
                       "MEMO": "changed memo", "WIDE": ""})");
  ExpectDbfreadSees(path, t, after);
}

}  // namespace
}  // namespace lum::dbf
