// Text and JSON forms of results and the NAME=TYPE:VALUE variable form, as
// the command-line tool uses them.
#include <gtest/gtest.h>

#include "expr/lumexprtext.h"
#include "platform/datetime.h"

namespace lum::expr {
namespace {

// The rows pin the rounding: 0.1 + 0.2 is slightly above 0.3 as a double, yet prints as 0.3, and
// 1.0 / 3 stops after 15 digits. Currency is built from its raw ten-thousandths, so -12345 prints
// as -1.2345. In JSON, numbers and booleans stand bare while dates and strings are quoted.
TEST(ResultText, PerType) {
  struct Row {
    TLumExpressionResult value;
    const char* text;
    const char* json;
  };
  const Row rows[] = {
      {TLumExpressionResult::Boolean(true), "True", R"({"type": "rtBoolean", "value": true})"},
      {TLumExpressionResult::Boolean(false), "False", R"({"type": "rtBoolean", "value": false})"},
      {TLumExpressionResult::Integer(INT64_MIN), "-9223372036854775808",
       R"({"type": "rtInteger", "value": -9223372036854775808})"},
      {TLumExpressionResult::Float(0.1 + 0.2), "0.3", R"({"type": "rtFloat", "value": 0.3})"},
      {TLumExpressionResult::Float(1.0 / 3), "0.333333333333333",
       R"({"type": "rtFloat", "value": 0.333333333333333})"},
      {TLumExpressionResult::Float(1.5e20), "1.5E20", R"({"type": "rtFloat", "value": 1.5E20})"},
      {TLumExpressionResult::CurrencyValue(platform::Currency::FromRaw(-12345)), "-1.2345",
       R"({"type": "rtCurrency", "value": -1.2345})"},
      {TLumExpressionResult::DateTime(platform::EncodeDateTime(2024, 2, 29, 7, 5, 3, 9)),
       "2024-02-29 07:05:03.009", R"({"type": "rtDateTime", "value": "2024-02-29 07:05:03.009"})"},
      {TLumExpressionResult::String("a\"b\\c\n\x01"), "a\"b\\c\n\x01",
       R"({"type": "rtString", "value": "a\"b\\c\n\u0001"})"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.text, ResultValueText(r.value));
    EXPECT_EQ(r.json, ResultJson(r.value));
  }
}

TEST(ResultText, VariablesFromSpecifications) {
  TLumExpressionParser p;
  p.SetBuiltIns(AllBuiltInCategories());
  AddVariableFromText(p.Identifiers(), "b=B:TRUE");
  AddVariableFromText(p.Identifiers(), "i=I:-9000000000");
  AddVariableFromText(p.Identifiers(), "f=F:2.5");
  AddVariableFromText(p.Identifiers(), "d=D:2024-01-31 06:00");
  AddVariableFromText(p.Identifiers(), "s=S:a=b:c");
  AddVariableFromText(p.Identifiers(), "c=c:0.0001");
  AddVariableFromText(p.Identifiers(), "e=S:");
  // Joins one piece per variable: "a=b:c" and the empty e, then -9000000000, 2.5 and the hour 06.
  // The value of s shows that later '=' and ':' characters belong to the value, and i needs more
  // than 32 bits.
  p.SetExpression("if(b, s + e, '') + inttostr(i) + floattostr(f) + formatdatetime('hh', d)");
  EXPECT_EQ("a=b:c-90000000002.506", p.Evaluate().ResString);
  p.SetExpression("c * 2");
  // One raw unit (0.0001) doubled gives two raw units, with no float rounding between.
  EXPECT_EQ(2, p.Evaluate().ResCurrency.value);

  // Faults of the form itself (no '=', empty name, missing colon, unknown type letter) are parser
  // errors.
  for (const char* bad : {"x", "=I:1", "x=I", "x=I1", "x=", "x=Q:1"})
    EXPECT_THROW(AddVariableFromText(p.Identifiers(), bad), EExprParser) << bad;
  // Here the form is right and the value does not convert, which is a different exception class.
  for (const char* bad : {"y=I:1.5", "y=F:abc", "y=D:2024-13-01", "y=B:maybe", "y=C:1,5"})
    EXPECT_THROW(AddVariableFromText(p.Identifiers(), bad), platform::EConvertError) << bad;
  EXPECT_THROW(AddVariableFromText(p.Identifiers(), "B=I:1"), EExprParser);  // duplicate of b
}

}  // namespace
}  // namespace lum::expr
