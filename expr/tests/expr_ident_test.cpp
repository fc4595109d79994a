// Identifier definitions: names, type letters, value texts, value handlers
// and function callbacks in their plain and bound forms.
#include <gtest/gtest.h>

#include <functional>

#include "expr/lumexprbuiltins.h"
#include "expr/lumexprpars.h"
#include "expr/tests/expr_test_util.h"
#include "platform/datetime.h"

namespace lum::expr {
namespace {

using testing::MessageOf;

TEST(Identifiers, DuplicateNamesIgnoreCase) {
  TLumExprIdentifierDefs defs;
  defs.AddFloatVariable("Amount", 1);
  for (const char* name : {"Amount", "amount", "AMOUNT"}) {
    EXPECT_EQ(std::string("An identifier with name \"") + name + "\" already exists.",
              MessageOf<EExprParser>([&] { defs.AddFloatVariable(name, 2); }));
  }
  // A refused addition leaves the collection unchanged.
  EXPECT_EQ(1, defs.Count());
  // Renaming onto another item's name is refused; the item keeps its name.
  TLumExprIdentifierDef* other = defs.AddStringVariable("Other", "x");
  EXPECT_THROW(other->SetName("aMOUNT"), EExprParser);
  EXPECT_EQ("Other", other->Name());
  // Setting the same name again is no change.
  EXPECT_NO_THROW(other->SetName("Other"));
}

TEST(Identifiers, IndexOfIdentifierSearchesFromTheEnd) {
  TLumExprIdentifierDefs defs;
  defs.AddFloatVariable("a", 1);
  defs.AddFloatVariable("b", 2);
  EXPECT_EQ(1, defs.IndexOfIdentifier("B"));
  EXPECT_EQ(0, defs.IndexOfIdentifier("A"));
  EXPECT_EQ(-1, defs.IndexOfIdentifier("c"));
  EXPECT_THROW(defs.Identifiers(2), platform::EListError);
  EXPECT_THROW(defs.Identifiers(-1), platform::EListError);
}

TEST(Identifiers, TypeLettersAreValidated) {
  TLumExprIdentifierDefs defs;
  TLumExprIdentifierDef* d = defs.Add();
  EXPECT_EQ("\"X\" is not a valid return type indicator",
            MessageOf<EExprParser>([&] { d->SetParameterTypes("SIX"); }));
  EXPECT_EQ("", d->ParameterTypes());
  d->SetParameterTypes("sifdbc");
  EXPECT_EQ(6, d->ArgumentCount());
  EXPECT_EQ("\"Q\" is not a valid return type indicator", MessageOf<EExprParser>([&] {
              defs.AddFunction("f", 'Q', "",
                               [](TLumExpressionResult&, const TExprParameterArray&) {});
            }));
  EXPECT_EQ(1, defs.Count());
}

TEST(Identifiers, ValueTextPerType) {
  struct Row {
    TResultType type;
    const char* text;
    const char* readBack;
  };
  const Row rows[] = {
      {rtBoolean, "True", "True"}, {rtBoolean, "true", "False"}, {rtBoolean, "", "False"},
      {rtInteger, "-42", "-42"},   {rtInteger, "", "0"},         {rtFloat, "1.5", "1.5"},
      {rtFloat, "1e3", "1000"},    {rtString, "it's", "it's"},   {rtCurrency, "2.25", "2.25"},
      {rtFloat, "", "0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(ResultTypeName(r.type)) + " " + r.text);
    TLumExprIdentifierDefs defs;
    TLumExprIdentifierDef* d = defs.Add();
    d->SetName("v");
    d->SetResultType(r.type);
    d->SetValue(r.text);
    EXPECT_EQ(r.readBack, d->Value());
    EXPECT_EQ(r.type, d->ValueRecord().ResultType);
  }
  TLumExprIdentifierDefs defs;
  TLumExprIdentifierDef* d = defs.Add();
  d->SetResultType(rtDateTime);
  d->SetValue("2024-01-31");
  EXPECT_EQ(platform::EncodeDate(2024, 1, 31), d->ValueRecord().ResDateTime);
  // A new type re-reads the stored text, which must suit it.
  EXPECT_THROW(d->SetResultType(rtInteger), platform::EConvertError);
  d->SetValue("");
  d->SetResultType(rtString);
  d->SetResultType(rtInteger);
  EXPECT_THROW(d->SetValue("12x"), platform::EConvertError);
  EXPECT_THROW(d->SetValue("2147483648"), platform::EConvertError);
  d->SetResultType(rtFloat);
  EXPECT_THROW(d->SetValue("1,5"), platform::EConvertError);
}

TEST(Identifiers, ChangingTheTypeRereadsTheText) {
  TLumExprIdentifierDefs defs;
  TLumExprIdentifierDef* d = defs.Add();
  d->SetResultType(rtString);
  d->SetValue("12");
  d->SetResultType(rtInteger);
  EXPECT_EQ(12, d->ValueRecord().ResInteger);
  d->SetResultType(rtFloat);
  EXPECT_EQ(12.0, d->ValueRecord().ResFloat);
  d->SetResultType(rtString);
  EXPECT_EQ("12", d->Value());
}

TEST(Identifiers, StoredVariablesFollowChanges) {
  TLumExpressionParser p;
  TLumExprIdentifierDef* x = p.Identifiers().AddFloatVariable("x", 1.5);
  p.SetExpression("x * 2");
  EXPECT_EQ(3.0, p.Evaluate().ResFloat);
  x->SetAsFloat(4);
  EXPECT_EQ(8.0, p.Evaluate().ResFloat);
  x->SetValue("0.25");
  EXPECT_EQ(0.5, p.Evaluate().ResFloat);
}

TEST(Identifiers, HandlerReturningAnIntegerForAFloatKeepsAll64Bits) {
  TLumExpressionParser p;
  int64_t next = 3;
  p.Identifiers().AddVariable("f", rtFloat, [&](TLumExpressionResult& r, const std::string&) {
    r.ResultType = rtInteger;
    r.ResInteger = next;
  });
  p.SetExpression("f");
  TLumExpressionResult r = p.Evaluate();
  EXPECT_EQ(rtFloat, r.ResultType);
  EXPECT_EQ(3.0, r.ResFloat);
  next = (int64_t{1} << 40) + 7;
  EXPECT_EQ(static_cast<double>(next), p.Evaluate().ResFloat);
  next = -5;
  EXPECT_EQ(-5.0, p.Evaluate().ResFloat);
  EXPECT_EQ(rtFloat, p.IdentifierByName("f")->ResultType());
}

TEST(Identifiers, HandlerReturningAnotherTypeFails) {
  TLumExpressionParser p;
  p.Identifiers().AddVariable("f", rtFloat, [](TLumExpressionResult& r, const std::string&) {
    r.ResultType = rtString;
    r.ResString = "x";
  });
  p.SetExpression("f");
  EXPECT_EQ(
      "Value handler for variable f returned wrong type, expected \"rtFloat\", got \"rtString\"",
      MessageOf<EExprParser>([&] { p.Evaluate(); }));
  // The definition's type is already restored.
  EXPECT_EQ(rtFloat, p.IdentifierByName("f")->ResultType());
}

TEST(Identifiers, HandlersGetTheNameAndTheBoundFormWins) {
  static std::string seen;
  TLumExprIdentifierDefs defs;
  TLumExprIdentifierDef* d =
      defs.AddVariable("Data.Name", rtString, [](TLumExpressionResult& r, const std::string& name) {
        seen = name;
        r.ResString = "plain";
      });
  TLumExpressionParser p;
  p.SetIdentifiers(defs);
  p.SetExpression("data.name");
  EXPECT_EQ("plain", p.Evaluate().ResString);
  EXPECT_EQ("Data.Name", seen);
  d = &p.Identifiers().Identifiers(0);
  d->SetOnGetVariableValue(
      [](TLumExpressionResult& r, const std::string&) { r.ResString = "bound"; });
  EXPECT_EQ("bound", p.Evaluate().ResString);
}

TEST(Identifiers, FunctionCallbacksPlainAndBound) {
  TLumExpressionParser p;
  p.Identifiers().AddFunction("twice", 'I', "I",
                              [](TLumExpressionResult& r, const TExprParameterArray& a) {
                                r.ResInteger = a[0].ResInteger * 2;
                              });
  int calls = 0;
  p.Identifiers().AddFunction(
      "greet", 'S', "SF",
      TLumExprFunctionEvent([&](TLumExpressionResult& r, const TExprParameterArray& a) {
        ++calls;
        r.ResString = a[0].ResString + ":" + std::to_string(a[1].ResFloat);
      }));
  int tick = 0;
  p.Identifiers().AddFunction(
      "tick", 'I', "",
      TLumExprFunctionEvent([&](TLumExpressionResult& r, const TExprParameterArray& a) {
        EXPECT_TRUE(a.empty());
        r.ResInteger = ++tick;
      }));
  p.SetExpression("twice(21)");
  EXPECT_EQ(42, p.Evaluate().ResInteger);
  EXPECT_EQ(itFunctionCallBack, p.IdentifierByName("twice")->IdentifierType());
  EXPECT_EQ(itFunctionHandler, p.IdentifierByName("greet")->IdentifierType());
  // The integer argument is converted to the declared float at parse time,
  // also where the call is not the whole formula.
  p.SetExpression("'<' + greet('a', 2) + '>'");
  EXPECT_EQ("<a:2.000000>", p.Evaluate().ResString);
  EXPECT_EQ(1, calls);
  p.SetExpression("tick + tick");
  EXPECT_EQ(3, p.Evaluate().ResInteger);
  EXPECT_EQ("Invalid type for argument 2: Expected rtFloat, got rtString",
            MessageOf<EExprParser>([&] { p.SetExpression("greet('a', 'b')"); }));
}

TEST(Identifiers, AssignCopiesEveryField) {
  TLumExprIdentifierDefs a, b;
  TLumExprIdentifierDef* src =
      a.AddFunction("f", 'S', "SI",
                    [](TLumExpressionResult& r, const TExprParameterArray&) { r.ResString = "f"; });
  TLumExprIdentifierDef* dst = b.Add();
  dst->Assign(*src);
  EXPECT_EQ("f", dst->Name());
  EXPECT_EQ("SI", dst->ParameterTypes());
  EXPECT_EQ(rtString, dst->ResultType());
  EXPECT_EQ(itFunctionCallBack, dst->IdentifierType());
  EXPECT_EQ(src->OnGetFunctionValueCB(), dst->OnGetFunctionValueCB());

  TExprBuiltInManager m;
  TLumBuiltInExprIdentifierDef* bi = m.AddFloatVariable(bcMath, "e", 2.718);
  TLumExprIdentifierDefs builtIns(nullptr, true);
  auto* copy = static_cast<TLumBuiltInExprIdentifierDef*>(builtIns.Add());
  copy->Assign(*bi);
  EXPECT_EQ(bcMath, copy->Category());
  EXPECT_EQ(2.718, copy->ValueRecord().ResFloat);
}

TEST(Identifiers, RegistryHoldsEveryStandardBuiltInWithItsCategory) {
  TExprBuiltInManager& m = BuiltinIdentifiers();
  struct Row {
    const char* name;
    TBuiltInCategory category;
    TResultType result;
    const char* args;
    TIdentifierType kind;
  };
  const Row rows[] = {
      {"pi", bcMath, rtFloat, "", itVariable},
      {"round", bcMath, rtInteger, "F", itFunctionCallBack},
      {"stringreplace", bcStrings, rtString, "SSSBB", itFunctionCallBack},
      {"encodedatetime", bcDateTime, rtDateTime, "IIIIIII", itFunctionCallBack},
      {"longmonthname", bcDateTime, rtString, "I", itFunctionCallBack},
      {"IFD", bcBoolean, rtDateTime, "BDD", itFunctionCallBack},
      {"strtodatetimedef", bcConversion, rtDateTime, "SD", itFunctionCallBack},
      {"formatdatetime", bcConversion, rtString, "SD", itFunctionCallBack},
      {"count", bcAggregate, rtInteger, "", itFunctionNode},
      {"avg", bcAggregate, rtFloat, "F", itFunctionNode},
  };
  for (const Row& r : rows) {
    int i = m.IndexOfIdentifier(r.name);
    ASSERT_GE(i, 0) << r.name;
    const TLumBuiltInExprIdentifierDef& d = m.Identifiers(i);
    EXPECT_EQ(r.category, d.Category()) << r.name;
    EXPECT_EQ(r.result, d.ResultType()) << r.name;
    EXPECT_EQ(r.args, d.ParameterTypes()) << r.name;
    EXPECT_EQ(r.kind, d.IdentifierType()) << r.name;
  }
  // Registering a category twice collides with the names already there.
  EXPECT_THROW(RegisterStdBuiltins(m, TBuiltInCategories{bcMath}), EExprParser);
  // A fresh registry gets only the asked categories, in the fixed order.
  TExprBuiltInManager fresh;
  RegisterStdBuiltins(fresh, TBuiltInCategories{bcAggregate, bcStrings});
  ASSERT_EQ(13, fresh.Count());
  EXPECT_EQ("length", fresh.Identifiers(0).Name());
  EXPECT_EQ("count", fresh.Identifiers(8).Name());
}

}  // namespace
}  // namespace lum::expr
