// New tables of every level: created, filled, read back by the engine and,
// where python3-dbf is installed, by that independent reader.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_dump.h"
#include "dbf/dbf_memo.h"
#include "dbf_test_util.h"
#include "testsupport/process.h"

namespace lum::dbf {
namespace {

using nlohmann::json;
using testsupport::TempDir;

// One column of a table to create. The letter is the native type stored in the descriptor, and
// size and decimals go in as raw descriptor values through SetRawSizePrecision.
struct ColumnSpec {
  const char* name;
  char letter;
  int size;
  int decimals;
};

// One table level to create. Each case has a memo column, so the expected version byte is the
// with-memo variant of its level and PutValue finds an open memo file.
struct CreateCase {
  const char* name;
  TXBaseVersion version;
  uint8_t expectedVersionByte;
  std::vector<ColumnSpec> columns;
  bool pythonReads;  // python3-dbf reads this level
};

// Values put into every column kind, and their expected JSON.
void PutValue(TDbfFile& f, int col, char letter, int row, uint8_t* rec, json& expected,
              const std::string& name) {
  // The caller runs this for rows 0 and 1. It writes one value into rec and records in expected
  // what a reader should show for it, so the two must change together.
  const auto& def = f.FieldDefs().Items(col);
  switch (letter) {
    case 'C': {
      // The longer text has 10 characters, the width of the narrowest character column in the
      // cases, so neither value is cut.
      std::string s = row == 0 ? "Alpha" : "Omega wide";
      f.SetFieldData(col, ftString, s.c_str(), rec, false);
      expected[name] = s;
      break;
    }
    case 'N':
    case 'F': {
      // Letters N and F hold either kind of number, so the definition's type decides. N(9,2) takes
      // the double branch and N(6,0) the integer branch. Both doubles are exact in binary and need
      // at most two decimals, so the text form loses nothing.
      if (def.FieldType() == ftFloat) {
        double v = row == 0 ? 12.25 : -3.5;
        f.SetFieldData(col, ftFloat, &v, rec, false);
        expected[name] = v;
      } else {
        int32_t v = row == 0 ? 42 : -7;
        f.SetFieldData(col, ftInteger, &v, rec, false);
        expected[name] = v;
      }
      break;
    }
    case 'L': {
      // Logicals are handed over as a 16-bit integer, not as a C++ bool.
      int16_t v = row == 0;
      f.SetFieldData(col, ftBoolean, &v, rec, false);
      expected[name] = v != 0;
      break;
    }
    case 'D': {
      // Dates are handed over as a double counting days. The two values cover a leap day and a
      // date near the start of the last century.
      double d = static_cast<double>(row == 0 ? DateToDays(2024, 2, 29) : DateToDays(1901, 1, 1));
      f.SetFieldData(col, ftDate, &d, rec, false);
      expected[name] = row == 0 ? "2024-02-29" : "1901-01-01";
      break;
    }
    case 'I': {
      // The negative end stops one short of the smallest 32-bit value. dBase 7 stores integers
      // with the sign bit flipped, so that value would become four zero bytes, which read back as
      // null.
      int32_t v = row == 0 ? 2147483647 : -2147483647;
      f.SetFieldData(col, ftInteger, &v, rec, false);
      expected[name] = v;
      break;
    }
    case 'Y': {
      // Both values have at most four decimals, which the scaled integer of a currency field can
      // hold: 0.57 is stored as 5700.
      double v = row == 0 ? 0.57 : -12345.6789;
      f.SetFieldData(col, ftCurrency, &v, rec, false);
      expected[name] = v;
      break;
    }
    case 'T':
    case '@': {
      // The fraction is the part of the day that has passed: 0.5 is 12:00 and 0.25 is 06:00.
      double d = static_cast<double>(DateToDays(2023, 12, 31)) + (row == 0 ? 0.5 : 0.25);
      f.SetFieldData(col, ftDateTime, &d, rec, false);
      expected[name] = row == 0 ? "2023-12-31T12:00:00" : "2023-12-31T06:00:00";
      break;
    }
    case 'O':
    case 'B': {
      // The large value needs the full exponent of a binary double, and the negative one covers
      // the other sign, which dBase 7 encodes differently.
      double v = row == 0 ? 1.5e300 : -0.125;
      f.SetFieldData(col, ftFloat, &v, rec, false);
      expected[name] = v;
      break;
    }
    case 'M': {
      // 700 characters need two 512-byte blocks or eleven 64-byte blocks, so the first memo spans
      // several blocks whichever block size the table uses. The second one fits in a single block.
      std::string text = row == 0 ? std::string(700, 'm') : "short memo";
      // The text goes to the memo file first, because the record holds just the block number that
      // WriteMemo leaves in this variable.
      int32_t block = 0;
      f.MemoFile()->WriteMemo(block, 0, text);
      f.SetFieldData(col, ftInteger, &block, rec, false);
      expected[name] = text;
      break;
    }
    default:
      // FAIL ends this helper but not the test that called it, which goes on with the next column.
      FAIL() << "no value for " << letter;
  }
}

// Runs a small script that prints one JSON object per record. It brings values to the shape
// PutValue expects: padding is stripped, dates become ISO text, decimals become floats and names
// are upper case. A failed run is answered as text starting with "ERROR", which the caller must
// test before parsing.
std::string PythonDump(const std::string& path) {
  std::string script =
      "import dbf, sys, json, datetime, decimal\n"
      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
      "for r in t:\n"
      "  o = {}\n"
      "  for n in t.field_names:\n"
      "    v = r[n]\n"
      "    if isinstance(v, str): v = v.rstrip()\n"
      "    elif isinstance(v, datetime.datetime): v = v.strftime('%Y-%m-%dT%H:%M:%S')\n"
      "    elif isinstance(v, datetime.date): v = v.isoformat()\n"
      "    elif isinstance(v, decimal.Decimal): v = float(v)\n"
      "    elif v is not None and not isinstance(v, (bool, int, float)): v = str(v)\n"
      "    o[n.upper()] = v\n"
      "  print(json.dumps(o))\n";
  TempDir dir;
  std::string scriptPath = dir / "read.py";
  testsupport::WriteBytes(scriptPath, std::vector<uint8_t>(script.begin(), script.end()));
  testsupport::RunOptions merged;
  // Error output is merged so that a Python traceback ends up in the failure message.
  merged.mergeErr = true;
  const testsupport::ProcessResult r =
      testsupport::RunProgram({"/usr/bin/python3", scriptPath, path}, merged);
  return r.status == 0 ? r.out : "ERROR " + r.out;
}

// Asks once per process and keeps the answer: -1 is not asked yet, 0 is missing and 1 is present.
bool PythonDbfAvailable() {
  static int state = -1;
  if (state < 0)
    state = testsupport::RunProgram({"/usr/bin/python3", "-c", "import dbf"}).status == 0;
  return state == 1;
}

// Numbers are compared as doubles, so 42 and 42.0 agree. The tolerance is relative, about 1.2e-8
// for -12345.6789, and an expected 0 must match exactly. Other kinds, including a number against
// null, go through plain JSON equality.
void ExpectJsonValue(const json& got, const json& want, const std::string& where) {
  if (want.is_number() && got.is_number()) {
    EXPECT_NEAR(got.get<double>(), want.get<double>(), std::fabs(want.get<double>()) * 1e-12)
        << where;
  } else {
    EXPECT_EQ(got, want) << where;
  }
}

class CreateTest : public ::testing::TestWithParam<CreateCase> {};

// Writes two records, closes the table, then checks it in three ways: the raw header bytes, the
// engine's own dump and, for levels python3-dbf can read, the dump of that library.
TEST_P(CreateTest, CreatedTablesReadBack) {
  const CreateCase& c = GetParam();
  TempDir dir;
  std::string path = dir / "new.dbf";
  TDbfFieldDefs defs(c.version);
  for (const auto& col : c.columns) {
    auto& d = defs.AddFieldDef();
    d.SetFieldName(col.name);
    d.SetRawSizePrecision(col.size, col.decimals);
    d.SetNativeFieldType(col.letter);
  }
  std::vector<json> expected(2);
  {
    TDbfFile f;
    f.SetFileName(path);
    // The creating Open comes first and FinishCreate then lays down the structure. RecordSize is
    // asked for after that, when the columns are known.
    f.SetMode(pmExclusiveCreate);
    f.SetDbfVersion(c.version);
    f.Open();
    f.FinishCreate(defs, IsFoxProFamily(c.version) ? 64 : 512);
    std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
    for (int row = 0; row < 2; ++row) {
      // The buffer is reused, so it is reset before each row and nothing of the previous row stays
      // in it.
      f.InitRecord(rec.data());
      for (size_t i = 0; i < c.columns.size(); ++i) {
        // expected[row] starts as a JSON null and becomes an object at the first assignment by
        // name.
        PutValue(f, static_cast<int>(i), c.columns[i].letter, row, rec.data(), expected[row],
                 c.columns[i].name);
      }
      expected[row]["_deleted"] = false;
      // Insert answers the record number, which counts from 1.
      EXPECT_EQ(f.Insert(rec.data()), row + 1);
    }
    // Closed before the file is read by path, so the checks below see the finished file.
    f.Close();
  }
  auto bytes = testsupport::ReadBytes(path);
  // Byte 0 is the version, bytes 4 to 7 hold the record count in little-endian order, and 0x1A is
  // the end marker behind the last record.
  EXPECT_EQ(bytes[0], c.expectedVersionByte);
  EXPECT_EQ(platform::GetLE32(bytes.data() + 4), 2u);
  EXPECT_EQ(bytes.back(), 0x1A);

  std::ostringstream out;
  TDbfDumpOptions o;
  o.json = true;
  DbfDump(path, o, out);
  std::istringstream lines(out.str());
  std::string line;
  for (int row = 0; row < 2; ++row) {
    ASSERT_TRUE(std::getline(lines, line));
    json got = json::parse(line);
    // The loop runs over the expected keys, so additional keys in the dump are accepted. A missing
    // key shows up as null and fails the comparison.
    for (auto it = expected[row].begin(); it != expected[row].end(); ++it) {
      ExpectJsonValue(got[it.key()], it.value(), std::string(c.name) + " " + it.key());
    }
  }

  if (!c.pythonReads) return;
  // A missing library fails the test instead of skipping it, so this check can't drop out
  // unnoticed.
  ASSERT_TRUE(PythonDbfAvailable()) << "the outside reader python3-dbf is not installed";
  std::string py = PythonDump(path);
  ASSERT_EQ(py.rfind("ERROR", 0), std::string::npos) << py;
  std::istringstream pyLines(py);
  for (int row = 0; row < 2; ++row) {
    ASSERT_TRUE(std::getline(pyLines, line));
    json got = json::parse(line);
    for (auto it = expected[row].begin(); it != expected[row].end(); ++it) {
      // The script prints fields alone, so it has no deletion mark to compare.
      if (it.key() == "_deleted") continue;
      ExpectJsonValue(got[it.key()], it.value(), std::string("python ") + c.name + " " + it.key());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, CreateTest,
    ::testing::Values(CreateCase{"dBaseIII",
                                 TXBaseVersion::BaseIII,
                                 0x83,
                                 {{"NAME", 'C', 12, 0},
                                  {"QTY", 'N', 6, 0},
                                  {"PRICE", 'N', 9, 2},
                                  {"OK", 'L', 1, 0},
                                  {"DAY", 'D', 8, 0},
                                  {"NOTES", 'M', 10, 0}},
                                 true},
                      CreateCase{
                          "dBaseIV",
                          TXBaseVersion::BaseIV,
                          0x8B,
                          {{"NAME", 'C', 12, 0}, {"PRICE", 'F', 12, 3}, {"NOTES", 'M', 10, 0}},
                          false},  // python3-dbf does not read dBase IV tables with memos
                      CreateCase{"dBase7",
                                 TXBaseVersion::BaseVII,
                                 0x8C,
                                 {{"NAME", 'C', 12, 0},
                                  {"NUM", 'I', 4, 0},
                                  {"DBL", 'O', 8, 0},
                                  {"TS", '@', 8, 0},
                                  {"NOTES", 'M', 10, 0}},
                                 false},
                      CreateCase{"FoxPro",
                                 TXBaseVersion::FoxPro,
                                 0xF5,
                                 {{"NAME", 'C', 250, 0}, {"QTY", 'N', 4, 0}, {"NOTES", 'M', 10, 0}},
                                 true},
                      CreateCase{"VisualFoxPro",
                                 TXBaseVersion::VisualFoxPro,
                                 0x30,
                                 {{"NAME", 'C', 10, 0},
                                  {"NUM", 'I', 4, 0},
                                  {"CUR", 'Y', 8, 4},
                                  {"TS", 'T', 8, 0},
                                  {"DBL", 'B', 8, 0},
                                  {"NOTES", 'M', 4, 0}},
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A failed append leaves the table as it was -----------------------------

TEST(Append, AFailedRecordWriteLeavesNoTornRecord) {
  // The table starts with one good record. A second one is then appended while the file system
  // fails the first write, once in exclusive and once in shared mode.
  TempDir dir;
  std::string path = dir / "f.dbf";
  TDbfFieldDefs defs(TXBaseVersion::BaseIV);
  auto& d = defs.AddFieldDef();
  d.SetFieldName("TAG");
  d.SetNativeFieldType('C');
  d.SetSize(40);
  {
    TDbfFile f;
    f.SetFileName(path);
    f.SetMode(pmExclusiveCreate);
    f.SetDbfVersion(TXBaseVersion::BaseIV);
    f.Open();
    f.FinishCreate(defs, 512);
    std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
    f.InitRecord(rec.data());
    f.SetFieldData(0, ftString, "first", rec.data(), false);
    f.Insert(rec.data());
    f.Close();
  }
  auto before = testsupport::ReadBytes(path);
  for (bool shared : {false, true}) {
    // A new file system for each pass restarts the write count. It is declared before the table,
    // so it outlives the table that points to it.
    test::FaultFileSystem fs;
    fs.failWriteNumber = 1;  // the record itself
    TDbfFile f;
    f.SetFileSystem(&fs);
    f.SetFileName(path);
    f.SetMode(shared ? pmSharedOpen : pmExclusiveOpen);
    f.Open();
    std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
    f.InitRecord(rec.data());
    f.SetFieldData(0, ftString, "second", rec.data(), false);
    // The error has to reach the caller, and the message is compared in full.
    try {
      f.Insert(rec.data());
      ADD_FAILURE() << "the failed write was reported as success";
    } catch (const EDbfWriteError& e) {
      EXPECT_STREQ(e.what(), "Error while writing occurred. (Disk full?)");
    }
    f.Close();
    auto after = testsupport::ReadBytes(path);
    // The new record begins where the end marker stood. After the failure the file is cut back to
    // the end of the first record, so it is one byte shorter than before and otherwise identical.
    EXPECT_EQ(after.size(), before.size() - 1) << "shared " << shared;  // cut back; no EOF byte
    EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin()));
    // A fresh table without the faulty file system confirms that the count in the header is still
    // 1.
    TDbfFile g;
    g.SetFileName(path);
    g.SetMode(pmReadOnly);
    g.Open();
    EXPECT_EQ(g.GetRecordCount(), 1);
    EXPECT_EQ(platform::GetLE32(g.Header() + 4), 1u);
    // The first pass took away the end marker, so the original bytes are put back for the second
    // pass.
    testsupport::WriteBytes(path, before);
  }
}

TEST(Append, AFailedHeaderWriteIsReported) {
  TempDir dir;
  std::string path = dir / "h.dbf";
  TDbfFieldDefs defs(TXBaseVersion::BaseIV);
  // A table without records is enough here, since the fault hits the single append made below.
  auto& d = defs.AddFieldDef();
  d.SetFieldName("TAG");
  d.SetNativeFieldType('C');
  d.SetSize(4);
  {
    TDbfFile f;
    f.SetFileName(path);
    f.SetMode(pmExclusiveCreate);
    f.SetDbfVersion(TXBaseVersion::BaseIV);
    f.Open();
    f.FinishCreate(defs, 512);
  }
  test::FaultFileSystem fs;
  // Insert writes the record first and the header with the new count second, so failing write 2
  // lets the record through and hits the header.
  fs.failWriteNumber = 2;  // the header after the record
  TDbfFile f;
  f.SetFileSystem(&fs);
  f.SetFileName(path);
  f.SetMode(pmSharedOpen);
  f.Open();
  std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
  f.InitRecord(rec.data());
  EXPECT_THROW(f.Insert(rec.data()), EDbfWriteError);
}

}  // namespace
}  // namespace lum::dbf
