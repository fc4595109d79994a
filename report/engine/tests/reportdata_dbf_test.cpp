// Report data sources over DBF tables that independent programs wrote (the
// dbf tests' fixtures: tables python3-dbf and ogr2ogr wrote, with the values
// they were given): the cursor walks the records the table shows (a deleted
// one is skipped) with held and previous values; the kind of each field
// follows its type letter in the file; memo texts reach formulas as text;
// reopening keeps the field list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dbf/dbf_dbftable.h"
#include "expr/lumexprident.h"
#include "platform/datetime.h"
#include "report/data/lumreportdb.h"

using namespace lum;
using namespace lum::report;
using nlohmann::json;
using platform::TVariant;

namespace {

std::string FixturePath(const std::string& name) {
  return std::string(LUM_SOURCE_DIR) + "/dbf/tests/data/" + name;
}

// The records a table shows, as its writer was given them (deleted ones left
// out), each a JSON object by field name.
std::vector<json> ShownRecords(const std::string& table) {
  std::vector<json> rows;
  std::ifstream in(FixturePath(table + ".expected.jsonl"));
  EXPECT_TRUE(in) << table;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    json j = json::parse(line);
    if (!j.value("_deleted", false)) rows.push_back(j);
  }
  return rows;
}

// The field descriptors of a dBase/FoxPro file read from its bytes: name,
// type letter and decimal count of each (32-byte descriptors from offset 32
// up to the 0x0D terminator); names upper case, as the table shows them.
struct Descriptor {
  std::string name;
  char type;
  int decimals;
};
std::vector<Descriptor> Descriptors(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Descriptor> out;
  for (size_t at = 32; at + 32 <= bytes.size() && bytes[at] != 0x0D; at += 32) {
    std::string name(&bytes[at], 11);
    name.resize(name.find('\0') == std::string::npos ? 11 : name.find('\0'));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back({name, bytes[at + 11], static_cast<unsigned char>(bytes[at + 17])});
  }
  return out;
}

// The report kind each descriptor type letter stands for.
TLumReportFieldKind KindOfLetter(char type, int decimals) {
  switch (type) {
    case 'C':
    case 'M':
      return rfkString;
    case 'N':
      return decimals > 0 ? rfkFloat : rfkInteger;
    case 'F':
    case 'B':  // Visual FoxPro double
      return rfkFloat;
    case 'I':
      return rfkInteger;
    case 'L':
      return rfkBoolean;
    case 'D':
    case 'T':
      return rfkDateTime;
    case 'Y':  // read as a BCD number while the table engine's currency-as-BCD switch is on
      return rfkFloat;
    default:
      ADD_FAILURE() << "no kind for type letter " << type;
      return rfkString;
  }
}

// A held value against the writer's: null or empty text as no value, dates
// and date-times through their ISO text, numbers within rounding.
void ExpectSameValue(const TVariant& have, const json& want, TLumReportFieldKind kind,
                     const std::string& where) {
  SCOPED_TRACE(where + ": have \"" + have.AsString() + "\", want " + want.dump());
  if (want.is_null() || (want.is_string() && want.get<std::string>().empty())) {
    EXPECT_TRUE(have.IsClear() || have.AsString().empty());
    return;
  }
  ASSERT_FALSE(have.IsClear());
  switch (kind) {
    case rfkDateTime: {
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
      const std::string text = want.get<std::string>();
      ASSERT_GE(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s), 3);
      EXPECT_NEAR(have.AsDouble(), platform::EncodeDateTime(y, mo, d, h, mi, s, 0), 1e-6);
      break;
    }
    case rfkBoolean:
      EXPECT_EQ(have.AsBoolean(), want.get<bool>());
      break;
    case rfkInteger:
    case rfkFloat:
    case rfkCurrency:
      EXPECT_NEAR(have.AsDouble(), want.get<double>(), 1e-9 * (1 + std::abs(want.get<double>())));
      break;
    default:
      EXPECT_EQ(have.AsString(), want.get<std::string>());
  }
}

class ReportDataOverDbf : public ::testing::TestWithParam<const char*> {};

TEST_P(ReportDataOverDbf, WalksTheShownRecordsWithKindsValuesAndPreviousValues) {
  const std::string table = GetParam();
  const std::vector<json> rows = ShownRecords(table);
  const std::vector<Descriptor> descriptors = Descriptors(FixturePath(table + ".dbf"));
  dbf::TDbfTable ds(nullptr);
  ds.SetTableName(FixturePath(table + ".dbf"));
  ds.SetReadOnly(true);
  TLumReportDatasetData data(nullptr);
  data.SetDataSet(&ds);
  data.Open();
  TLumReportDataFields* fields = data.DataFields();
  // Visual FoxPro's hidden _NullFlags column is no field of the table.
  std::map<std::string, TLumReportFieldKind> kinds;
  for (const auto& d : descriptors)
    if (d.type != '0') kinds[d.name] = KindOfLetter(d.type, d.decimals);
  ASSERT_EQ(fields->Count(), static_cast<int>(kinds.size()));
  for (const auto& [name, kind] : kinds) {
    ASSERT_NE(fields->FieldByName(name), nullptr) << name;
    EXPECT_EQ(data.GetFieldType(name), kind) << name;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_FALSE(data.Eof()) << "ended after " << i << " of " << rows.size() << " records";
    EXPECT_EQ(data.RecNo(), static_cast<int>(i) + 1);
    for (const auto& [name, kind] : kinds) {
      const std::string where = "record " + std::to_string(i + 1) + " " + name;
      ExpectSameValue(fields->FieldByName(name)->Value(), rows[i][name], kind, where);
      ExpectSameValue(data.GetFieldValue(name), rows[i][name], kind, where + " (asked)");
      if (i > 0)
        ExpectSameValue(fields->FieldByName(name)->PrevValue(), rows[i - 1][name], kind,
                        where + " (previous)");
    }
    data.Next();
  }
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(data.RecNo(), static_cast<int>(rows.size()) + 1);
  // Past the end the last record's values stay, and are the previous ones.
  for (const auto& [name, kind] : kinds) {
    ExpectSameValue(fields->FieldByName(name)->Value(), rows.back()[name], kind, "after " + name);
    ExpectSameValue(fields->FieldByName(name)->PrevValue(), rows.back()[name], kind,
                    "after, previous " + name);
  }
  // Reopened: the same field list, the first record again.
  data.Close();
  EXPECT_FALSE(ds.Active());
  data.Open();
  EXPECT_EQ(data.DataFields(), fields);
  EXPECT_EQ(fields->Count(), static_cast<int>(kinds.size()));
  ASSERT_FALSE(data.Eof());
  for (const auto& [name, kind] : kinds)
    ExpectSameValue(fields->FieldByName(name)->Value(), rows[0][name], kind, "reopened " + name);
  data.Close();
}

INSTANTIATE_TEST_SUITE_P(Tables, ReportDataOverDbf,
                         ::testing::Values("py_db3",      // dBase III with memo, a deleted record
                                           "py_fp",       // FoxPro memo, an empty memo
                                           "py_vfp",      // currency, date-time, double, a null
                                           "ogr_dbase"),  // GDAL's dBase writer
                         [](const auto& info) { return std::string(info.param); });

// A memo of the table reaches formulas as its text (not Base64), held and
// asked.
TEST(ReportDataOverDbfMemo, MemoTextInFormulas) {
  const std::vector<json> rows = ShownRecords("py_db3");
  dbf::TDbfTable ds(nullptr);
  ds.SetTableName(FixturePath("py_db3.dbf"));
  ds.SetReadOnly(true);
  TLumReportDatasetData data(nullptr);
  data.SetDataSet(&ds);
  data.Open();
  expr::TLumExprIdentifierDef def;
  def.SetResultType(expr::rtString);
  TLumReportDataField* notes = data.DataFields()->FieldByName("NOTES");
  ASSERT_NE(notes, nullptr);
  notes->SetExprIdentifierDef(&def);
  for (const json& row : rows) {
    ASSERT_FALSE(data.Eof());
    expr::TLumExpressionResult r;
    r.ResultType = expr::rtString;
    notes->GetRTValue(r, "NOTES");
    EXPECT_EQ(r.ResString, row["NOTES"].get<std::string>());
    data.Next();
  }
  EXPECT_TRUE(data.Eof());
}

}  // namespace
