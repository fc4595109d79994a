// Formula tables: every *.tsv file under the test data folder holds lines
//   formula <TAB> expected type <TAB> expected value
// where the type is a result type name (rtInteger, ...) or the class name of
// the exception expected (EExprParser, EExprScanner, EConvertError, ...).
// Values are compared with the command-line text form of the result; a value
// starting with '~' is compared as a number within a relative 1e-12; an
// exception message starting with '~' is a prefix. In formulas and values,
// \t \n \\ stand for TAB, LF and a backslash. Lines starting with '#' and
// empty lines are skipped.
//
// Every formula sees all built-ins and the variables listed in Environment()
// (vnan is a float variable holding NaN).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <typeinfo>

#include "expr/lumexprtext.h"
#include "expr/tests/expr_test_util.h"
#include "platform/datetime.h"

namespace lum::expr {
namespace {

using testing::Unescape;

struct Case {
  std::string where, formula, type, value;
};

std::vector<Case> ReadTable(const std::filesystem::path& file) {
  std::vector<Case> cases;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    Case c;
    c.where = file.filename().string() + ":" + std::to_string(n);
    if (t2 == std::string::npos) {
      ADD_FAILURE() << c.where << ": expected three TAB-separated columns";
      continue;
    }
    c.formula = Unescape(line.substr(0, t1));
    c.type = line.substr(t1 + 1, t2 - t1 - 1);
    c.value = Unescape(line.substr(t2 + 1));
    cases.push_back(std::move(c));
  }
  return cases;
}

void Environment(TLumExprIdentifierDefs& d) {
  d.AddIntegerVariable("vi", 5);
  d.AddIntegerVariable("vimin", INT64_MIN);
  d.AddIntegerVariable("vimax", INT64_MAX);
  d.AddFloatVariable("vf", 2.5);
  d.AddFloatVariable("vnan", std::nan(""));
  d.AddStringVariable("vs", "abc");
  d.AddBooleanVariable("vb", true);
  d.AddCurrencyVariable("vc", platform::Currency::FromRaw(15000));
  d.AddCurrencyVariable("vcmax", platform::Currency::FromRaw(INT64_MAX));
  d.AddDateTimeVariable("vd", platform::EncodeDateTime(2024, 1, 31, 12, 30, 15, 250));
  d.AddStringVariable("Customers.Name", "ACME");
  d.AddStringVariable("First Name", "Ann");
}

std::string ExceptionClass(const std::exception& e) {
  if (dynamic_cast<const EExprScanner*>(&e)) return "EExprScanner";
  if (dynamic_cast<const EExprParser*>(&e)) return "EExprParser";
  if (dynamic_cast<const platform::EConvertError*>(&e)) return "EConvertError";
  if (dynamic_cast<const platform::EDivByZero*>(&e)) return "EDivByZero";
  if (dynamic_cast<const platform::EZeroDivide*>(&e)) return "EZeroDivide";
  if (dynamic_cast<const platform::EInvalidOp*>(&e)) return "EInvalidOp";
  if (dynamic_cast<const platform::EIntOverflow*>(&e)) return "EIntOverflow";
  return typeid(e).name();
}

bool NearlyEqual(const std::string& expected, double got) {
  double want = 0;
  auto res = std::from_chars(expected.data(), expected.data() + expected.size(), want);
  if (res.ec != std::errc() || res.ptr != expected.data() + expected.size()) return false;
  return std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want));
}

void RunCase(const Case& c) {
  SCOPED_TRACE(c.where + ": " + c.formula);
  TLumExpressionParser p;
  p.SetBuiltIns(AllBuiltInCategories());
  Environment(p.Identifiers());
  const bool wantsError = c.type.rfind("rt", 0) != 0;
  try {
    p.SetExpression(c.formula);
    TLumExpressionResult r = p.Evaluate();
    if (wantsError) {
      ADD_FAILURE() << "expected " << c.type << " \"" << c.value << "\", got "
                    << ResultTypeName(r.ResultType) << " " << ResultValueText(r);
      return;
    }
    EXPECT_EQ(c.type, ResultTypeName(r.ResultType));
    if (!c.value.empty() && c.value[0] == '~') {
      EXPECT_TRUE(NearlyEqual(c.value.substr(1), ArgToFloat(r)))
          << "expected about " << c.value.substr(1) << ", got " << ResultValueText(r);
    } else {
      EXPECT_EQ(c.value, ResultValueText(r));
    }
  } catch (const std::exception& e) {
    if (!wantsError) {
      ADD_FAILURE() << "unexpected " << ExceptionClass(e) << ": " << e.what();
      return;
    }
    EXPECT_EQ(c.type, ExceptionClass(e)) << e.what();
    if (!c.value.empty() && c.value[0] == '~') {
      std::string prefix = c.value.substr(1);
      EXPECT_EQ(prefix, std::string(e.what()).substr(0, prefix.size()));
    } else {
      EXPECT_EQ(c.value, e.what());
    }
  }
}

class FormulaTable : public ::testing::TestWithParam<std::string> {};

TEST_P(FormulaTable, AllRowsHold) {
  auto cases = ReadTable(std::filesystem::path(LUM_TEST_DATA) / GetParam());
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) RunCase(c);
}

std::vector<std::string> TableFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(LUM_TEST_DATA))
    if (e.path().extension() == ".tsv") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(Tables, FormulaTable, ::testing::ValuesIn(TableFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param.substr(0, info.param.find('.'));
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace lum::expr
