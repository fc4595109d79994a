// The parser object: its life cycle (text, tree, extraction, clearing),
// name lookup and built-in visibility, nesting limits, and the tree it
// hands out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "expr/lumexpraggregates.h"
#include "expr/lumexprpars.h"
#include "expr/tests/expr_test_util.h"

namespace lum::expr {
namespace {

using testing::MessageOf;

TEST(Parser, EmptyTextHasNoTreeAndCannotBeEvaluated) {
  TLumExpressionParser p;
  p.SetExpression("");
  EXPECT_EQ(nullptr, p.ExprNode());
  EXPECT_EQ("Cannot evaluate: empty expression", MessageOf<EExprParser>([&] { p.Evaluate(); }));
}

TEST(Parser, FailedBuildLeavesNoTreeButKeepsTheText) {
  TLumExpressionParser p;
  p.SetExpression("1 + 2");
  ASSERT_NE(nullptr, p.ExprNode());
  EXPECT_EQ("Unexpected end of expression",
            MessageOf<EExprParser>([&] { p.SetExpression("1 +"); }));
  EXPECT_EQ(nullptr, p.ExprNode());
  EXPECT_EQ("1 +", p.Expression());
  EXPECT_EQ("Cannot evaluate: error in expression", MessageOf<EExprParser>([&] { p.Evaluate(); }));
  // The same text again does nothing, also after a failure.
  EXPECT_NO_THROW(p.SetExpression("1 +"));
  EXPECT_EQ(nullptr, p.ExprNode());
}

TEST(Parser, TrailingTokensAndCheckFailuresKeepTheTree) {
  TLumExpressionParser p;
  EXPECT_EQ("Badly terminated expression. Found token at position 4 : 2",
            MessageOf<EExprParser>([&] { p.SetExpression("1 2"); }));
  ASSERT_NE(nullptr, p.ExprNode());
  EXPECT_EQ(1, p.Evaluate().ResInteger);

  EXPECT_NE("(no exception)", MessageOf<EExprParser>([&] { p.SetExpression("'1' + 2"); }));
  ASSERT_NE(nullptr, p.ExprNode());
  // Evaluating the unchecked tree raises instead of mixing members.
  EXPECT_THROW(p.Evaluate(), EExprParser);
}

TEST(Parser, SameTextIsNotParsedAgain) {
  TLumExpressionParser p;
  p.SetExpression("1 + 2");
  TLumExprNode* first = p.ExprNode();
  p.SetExpression("1 + 2");
  EXPECT_EQ(first, p.ExprNode());
  p.SetExpression("1 + 3");
  EXPECT_EQ(4, p.Evaluate().ResInteger);
}

TEST(Parser, ExtractNodeHandsOverTheTree) {
  TLumExpressionParser p;
  TLumExprNodePtr node;
  EXPECT_FALSE(p.ExtractNode(node));
  p.SetExpression("6 * 7");
  ASSERT_TRUE(p.ExtractNode(node));
  EXPECT_EQ(nullptr, p.ExprNode());
  EXPECT_EQ("", p.Expression());
  EXPECT_EQ(42, node->NodeValue().ResInteger);
  // The parser can parse the same text again after handing it out.
  p.SetExpression("6 * 7");
  EXPECT_NE(nullptr, p.ExprNode());
}

TEST(Parser, ClearKeepsIdentifiers) {
  TLumExpressionParser p;
  p.Identifiers().AddIntegerVariable("x", 3);
  p.SetExpression("x * 2");
  p.Clear();
  EXPECT_EQ("", p.Expression());
  EXPECT_EQ(nullptr, p.ExprNode());
  EXPECT_EQ(1, p.Identifiers().Count());
  p.SetExpression("x * 3");
  EXPECT_EQ(9, p.Evaluate().ResInteger);
}

TEST(Parser, BuiltInsAreVisibleByCategory) {
  TLumExpressionParser p;
  EXPECT_TRUE(p.BuiltIns().Empty());
  EXPECT_EQ("Unknown identifier: sqrt",
            MessageOf<EExprParser>([&] { p.SetExpression("sqrt(4)"); }));
  p.SetBuiltIns(TBuiltInCategories{bcStrings});
  EXPECT_EQ("Unknown identifier: sqrt",
            MessageOf<EExprParser>([&] { p.SetExpression("sqrt(9)"); }));
  p.SetExpression("length('abc')");
  EXPECT_EQ(3, p.Evaluate().ResInteger);
  p.SetBuiltIns(TBuiltInCategories{bcMath});
  p.SetExpression("sqrt(16)");
  EXPECT_EQ(4.0, p.Evaluate().ResFloat);
  EXPECT_EQ("Unknown identifier: length",
            MessageOf<EExprParser>([&] { p.SetExpression("length('ab')"); }));
  EXPECT_EQ(nullptr, p.IdentifierByName("count"));
  p.SetBuiltIns(AllBuiltInCategories());
  EXPECT_NE(nullptr, p.IdentifierByName("COUNT"));
}

TEST(Parser, OwnDefinitionsHideBuiltInsAndAreFoundAfterChanges) {
  TLumExpressionParser p;
  p.SetBuiltIns(AllBuiltInCategories());
  EXPECT_NE(nullptr, p.IdentifierByName("pi"));  // builds the name table
  p.Identifiers().AddIntegerVariable("PI", 3);
  p.SetExpression("pi");
  EXPECT_EQ(rtInteger, p.Evaluate().ResultType);
  EXPECT_EQ(3, p.Evaluate().ResInteger);
  // Renaming and removing definitions reach the name table too.
  p.Identifiers().Identifiers(0).SetName("three");
  EXPECT_EQ(rtFloat, p.IdentifierByName("pi")->ResultType());
  EXPECT_EQ(&p.Identifiers().Identifiers(0), p.IdentifierByName("THREE"));
  p.Identifiers().Delete(0);
  EXPECT_EQ(nullptr, p.IdentifierByName("three"));
}

TEST(Parser, SetIdentifiersCopiesDefinitions) {
  TLumExprIdentifierDefs other;
  other.AddStringVariable("greeting", "hi");
  TLumExpressionParser p;
  p.SetIdentifiers(other);
  other.Identifiers(0).SetAsString("changed");
  p.SetExpression("greeting + '!'");
  EXPECT_EQ("hi!", p.Evaluate().ResString);
  EXPECT_EQ(&p.Identifiers(), p.Identifiers().Identifiers(0).Collection());
}

TEST(Parser, NestingIsBounded) {
  TLumExpressionParser p;
  const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_EQ(0u, MessageOf<EExprParser>([&] {
                  p.SetExpression(deep);
                }).find("Expression nested too deeply at position "));
  EXPECT_EQ(nullptr, p.ExprNode());

  std::string power = "2";
  for (int i = 0; i < 5000; ++i) power += "^-2";
  EXPECT_EQ(0u, MessageOf<EExprParser>([&] {
                  p.SetExpression(power);
                }).find("Expression nested too deeply"));

  // Operators nested to the right are nesting however they are written.
  std::string right = "1";
  for (int i = 0; i < 2000; ++i) right = "1+(" + right + ")";
  EXPECT_EQ(0u, MessageOf<EExprParser>([&] {
                  p.SetExpression(right);
                }).find("Expression nested too deeply"));

  // Moderate nesting stays fine.
  const std::string fine = std::string(100, '(') + "1" + std::string(100, ')');
  p.SetExpression(fine);
  EXPECT_EQ(1, p.Evaluate().ResInteger);
}

// A long flat chain of operators, as generated reports write totals, is not
// nesting: it parses, checks, evaluates, prints, takes part in aggregates and
// is released without a stack as deep as the chain.
TEST(Parser, LongFlatChainsAreNotNesting) {
  constexpr int kTerms = 20000;
  TLumExpressionParser p;
  p.SetBuiltIns(AllBuiltInCategories());
  p.Identifiers().AddIntegerVariable("n", 2);
  auto AsText = [](const TLumExpressionResult& r) {
    return r.ResultType == rtString ? r.ResString : ResultAsMessageText(r);
  };
  struct Case {
    std::string first, link;
    TResultType type;
    std::string value;  // strings as they are, other values as messages print them
  };
  const Case cases[] = {
      {"0", "+n", rtInteger, std::to_string(2 * kTerms)},
      {"1000000", "-1", rtInteger, std::to_string(1000000 - kTerms)},
      {"1", "*1", rtInteger, "1"},
      {"0", "+0.5", rtFloat, std::to_string(kTerms / 2)},  // int chain turned float once
      {"true", " and n=2", rtBoolean, "True"},
      {"''", "+'x'", rtString, std::string(kTerms, 'x')},
  };
  for (const Case& c : cases) {
    std::string text = c.first;
    text.reserve(text.size() + c.link.size() * kTerms);
    for (int i = 0; i < kTerms; ++i) text += c.link;
    SCOPED_TRACE(c.first + c.link);
    p.SetExpression(text);
    ASSERT_NE(nullptr, p.ExprNode());
    EXPECT_LE(p.ExprNode()->Depth(), 4);
    TLumExpressionResult r = p.Evaluate();
    EXPECT_EQ(c.type, r.ResultType);
    EXPECT_EQ(c.value, AsText(r));
  }
  // Printed the way it was written, one term after the other.
  std::string text = "n";
  for (int i = 0; i < kTerms; ++i) text += "-n";
  p.SetExpression(text);
  const std::string printed = p.ExprNode()->AsString();
  EXPECT_EQ(std::string("n - n - n"), printed.substr(0, 9));
  EXPECT_EQ(static_cast<size_t>(1 + 4 * kTerms), printed.size());

  // An aggregate over a long sum takes in every term of every record.
  text = "sum(n";
  for (int i = 0; i < kTerms; ++i) text += "+n";
  p.SetExpression(text + ")");
  TLumExprNodePtr node;
  ASSERT_TRUE(p.ExtractNode(node));
  EXPECT_TRUE(node->HasAggregate());
  node->InitAggregate();
  node->UpdateAggregate();
  node->UpdateAggregate();
  EXPECT_EQ(std::to_string(4 * (kTerms + 1)), AsText(node->NodeValue()));
}

TEST(Parser, TreeShapeAndOperandConversions) {
  TLumExpressionParser p;
  p.SetExpression("1 + 2.5 * 2");
  auto* add = dynamic_cast<TLumAddOperation*>(p.ExprNode());
  ASSERT_NE(nullptr, add);
  EXPECT_EQ(rtFloat, add->NodeType());
  // The integer 1 meets a float: it is wrapped in a conversion node.
  auto* conv = dynamic_cast<TIntToFloatNode*>(add->Left());
  ASSERT_NE(nullptr, conv);
  EXPECT_NE(nullptr, dynamic_cast<TLumConstExpression*>(conv->Operand()));
  auto* mul = dynamic_cast<TLumMultiplyOperation*>(add->Right());
  ASSERT_NE(nullptr, mul);
  EXPECT_NE(nullptr, dynamic_cast<TIntToFloatNode*>(mul->Right()));
  EXPECT_EQ("1 + 2.5 * 2", add->AsString());
}

TEST(Parser, ConvertNodeTable) {
  struct Row {
    TLumExprNodePtr (*make)();
    TResultType target;
    TResultType result;
  };
  auto i = [] { return TLumExprNodePtr(std::make_unique<TLumConstExpression>(int64_t{2})); };
  auto f = [] { return TLumExprNodePtr(std::make_unique<TLumConstExpression>(2.5)); };
  auto s = [] { return TLumExprNodePtr(std::make_unique<TLumConstExpression>("s")); };
  auto c = [] {
    return TLumExprNodePtr(std::make_unique<TLumConstExpression>(
        TLumExpressionResult::CurrencyValue(platform::Currency::FromRaw(25000))));
  };
  const Row rows[] = {
      {+i, rtFloat, rtFloat},       {+i, rtDateTime, rtDateTime}, {+i, rtCurrency, rtCurrency},
      {+i, rtString, rtInteger},    {+i, rtBoolean, rtInteger},   {+f, rtDateTime, rtDateTime},
      {+f, rtCurrency, rtCurrency}, {+f, rtInteger, rtFloat},     {+c, rtFloat, rtFloat},
      {+c, rtDateTime, rtDateTime}, {+c, rtInteger, rtCurrency},  {+s, rtFloat, rtString},
  };
  for (const Row& r : rows) {
    TLumExprNodePtr n = TLumExpressionParser::ConvertNode(r.make(), r.target);
    EXPECT_EQ(r.result, n->NodeType()) << ResultTypeName(r.target);
    n->CheckTree();
    TLumExpressionResult v = n->NodeValue();
    EXPECT_EQ(r.result, v.ResultType);
  }
  TLumExprNodePtr fc = TLumExpressionParser::ConvertNode(f(), rtCurrency);
  EXPECT_EQ(25000, fc->NodeValue().ResCurrency.value);
  TLumExprNodePtr cf = TLumExpressionParser::ConvertNode(c(), rtFloat);
  EXPECT_EQ(2.5, cf->NodeValue().ResFloat);
  TLumExprNodePtr id = TLumExpressionParser::ConvertNode(i(), rtDateTime);
  EXPECT_EQ(2.0, id->NodeValue().ResDateTime);
}

TEST(Parser, OperandPresenceMessagesOfHandBuiltNodes) {
  TLumAddOperation add(nullptr, std::make_unique<TLumConstExpression>(int64_t{1}));
  EXPECT_EQ("No left operand for binary operation TLumAddOperation",
            MessageOf<EExprParser>([&] { add.Check(); }));
  TLumEqualOperation eq(std::make_unique<TLumConstExpression>(int64_t{1}), nullptr);
  EXPECT_EQ("No right operand for binary operation TLumEqualOperation",
            MessageOf<EExprParser>([&] { eq.Check(); }));
  TLumNegateOperation neg(nullptr);
  EXPECT_EQ("No operand for unary operation TLumNegateOperation",
            MessageOf<EExprParser>([&] { neg.Check(); }));
  EXPECT_EQ("Internal error: No node to check !", MessageOf<EExprParser>([&] {
              TLumExprNode::CheckNodeType(nullptr, TResultTypes{rtInteger});
            }));
  TCaseOperation shortCase([] {
    TExprArgumentArray a;
    a.push_back(std::make_unique<TLumConstExpression>(int64_t{1}));
    a.push_back(std::make_unique<TLumConstExpression>(int64_t{2}));
    return a;
  }());
  EXPECT_EQ("Case statement needs to have at least 4 arguments",
            MessageOf<EExprParser>([&] { shortCase.Check(); }));
  // Evaluating such unchecked trees raises the same messages instead of
  // touching missing operands.
  EXPECT_EQ("No left operand for binary operation TLumAddOperation",
            MessageOf<EExprParser>([&] { add.NodeValue(); }));
  EXPECT_EQ("No operand for unary operation TLumNegateOperation",
            MessageOf<EExprParser>([&] { neg.NodeValue(); }));
  TLumExprIdentifierDef* sumDef =
      &BuiltinIdentifiers().Identifiers(BuiltinIdentifiers().IndexOfIdentifier("sum"));
  auto bareSum = AggregateSumClass.CreateFunction(sumDef, TExprArgumentArray());
  bareSum->InitAggregate();
  EXPECT_EQ("Invalid argument count for function sum",
            MessageOf<EExprParser>([&] { bareSum->UpdateAggregate(); }));
  TLumExprIdentifierDef* copyDef =
      &BuiltinIdentifiers().Identifiers(BuiltinIdentifiers().IndexOfIdentifier("copy"));
  TLumFunctionCallBack bareCopy(copyDef, TExprArgumentArray());
  EXPECT_EQ("Invalid argument count for function copy",
            MessageOf<EExprParser>([&] { bareCopy.NodeValue(); }));
}

TEST(Parser, IsAComponentReleasedByItsOwner) {
  auto owner = std::make_unique<platform::TComponent>(nullptr);
  auto* p = new TLumExpressionParser(owner.get());
  EXPECT_EQ(owner.get(), p->Owner());
  p->Identifiers().AddIntegerVariable("x", 1);
  p->SetExpression("x + 1");
  EXPECT_EQ(1, owner->ComponentCount());
  owner.reset();  // deletes the parser with its tree and definitions
}

TEST(Parser, ResultTypeNamesAndLetters) {
  const char* names[] = {"rtBoolean",  "rtInteger", "rtFloat",
                         "rtDateTime", "rtString",  "rtCurrency"};
  const char letters[] = "BIFDSC";
  for (int k = 0; k < ResultTypeCount; ++k) {
    EXPECT_STREQ(names[k], ResultTypeName(static_cast<TResultType>(k)));
    EXPECT_EQ(k, CharToResultType(letters[k]));
    EXPECT_EQ(k, CharToResultType(static_cast<char>(letters[k] + 32)));
  }
  EXPECT_EQ("\"X\" is not a valid return type indicator",
            MessageOf<EExprParser>([] { CharToResultType('X'); }));
}

// The power node remembers its last operands and result. Whatever the
// order of operand values (repeated, alternating, signed zeros, values that
// raise), each evaluation gives PowerOf of the operands it sees, bit for bit,
// or the same exception; a raising computation leaves nothing remembered.
TEST(Parser, PowerGivesPowerOfItsOperandsWhateverCameBefore) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> operands[] = {
      {2, 2},   {2, 2},   {2, 0.5},  {2, 2},    {3, 2},      {2, 3},      {-2, 3},
      {-2, 3},  {-2, 2},  {-0.0, 2}, {0.0, 2},  {1.5, 0.0},  {1.5, -0.0}, {10, -2},
      {0, -1},  {0, -1},  {2, 2},    {-8, 0.5}, {-8, 0.5},   {2, 1e308},  {2, 1e308},
      {nan, 1}, {nan, 1}, {1, nan},  {2, 2},    {1e-300, 2}, {1e-300, 2}, {2, 2}};
  // What PowerOf gives: the value's bits, or the exception's message.
  auto outcome = [](const std::function<double()>& f) {
    try {
      const double v = f();
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof v);
      return std::to_string(bits);
    } catch (const platform::Exception& e) {
      return std::string("raises ") + e.what();
    }
  };
  TLumExpressionParser p;
  TLumExprIdentifierDef* base = p.Identifiers().AddFloatVariable("b", 0);
  TLumExprIdentifierDef* exponent = p.Identifiers().AddFloatVariable("e", 0);
  p.SetExpression("b ^ e");
  int raised = 0;
  for (const auto& [b, e] : operands) {
    base->SetAsFloat(b);
    exponent->SetAsFloat(e);
    const std::string expected = outcome([&] { return PowerOf(b, e); });
    EXPECT_EQ(outcome([&] { return p.Evaluate().ResFloat; }), expected) << b << " ^ " << e;
    raised += expected.rfind("raises", 0) == 0;
  }
  EXPECT_GE(raised, 8);
}

}  // namespace
}  // namespace lum::expr
