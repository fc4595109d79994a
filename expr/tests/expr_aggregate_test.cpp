// Aggregates over small record sequences: a variable plays the current
// record's field; the test drives InitAggregate / UpdateAggregate as the
// report engine does and reads the totals.
#include <gtest/gtest.h>

#include <functional>

#include "expr/lumexpraggregates.h"
#include "expr/lumexprpars.h"

namespace lum::expr {
namespace {

struct Records {
  TLumExpressionParser parser;
  TLumExprIdentifierDef* ix;
  TLumExprIdentifierDef* fx;
  TLumExprIdentifierDef* cx;

  Records() {
    parser.SetBuiltIns(AllBuiltInCategories());
    ix = parser.Identifiers().AddIntegerVariable("ix", 0);
    fx = parser.Identifiers().AddFloatVariable("fx", 0);
    cx = parser.Identifiers().AddCurrencyVariable("cx", platform::Currency{});
  }

  TLumExprNodePtr Parse(const std::string& formula) {
    parser.SetExpression(formula);
    TLumExprNodePtr node;
    EXPECT_TRUE(parser.ExtractNode(node));
    return node;
  }

  // Feeds the integer values (also as float and currency) to the tree.
  void Feed(TLumExprNode& node, std::initializer_list<int> values) {
    for (int v : values) {
      ix->SetAsInteger(v);
      fx->SetAsFloat(v);
      cx->SetAsCurrency(platform::Currency::FromInt(v));
      node.UpdateAggregate();
    }
  }
};

TEST(Aggregates, OverOneTwoThree) {
  struct Row {
    const char* formula;
    TResultType type;
    double value;
  };
  const Row rows[] = {
      {"count", rtInteger, 3},     {"sum(ix)", rtInteger, 6}, {"sum(fx)", rtFloat, 6},
      {"sum(cx)", rtCurrency, 6},  {"avg(ix)", rtFloat, 2},   {"avg(fx)", rtFloat, 2},
      {"avg(cx)", rtCurrency, 2},  {"min(ix)", rtFloat, 1},   {"max(ix)", rtFloat, 3},
      {"min(fx)", rtFloat, 1},     {"max(cx)", rtFloat, 3},   {"sum(ix * 2)", rtInteger, 12},
      {"sum(ix / 2)", rtFloat, 3}, {"max(-fx)", rtFloat, -1}, {"min(10 - ix)", rtFloat, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.formula);
    Records rec;
    TLumExprNodePtr node = rec.Parse(r.formula);
    EXPECT_TRUE(node->IsAggregate());
    EXPECT_TRUE(node->HasAggregate());
    node->InitAggregate();
    rec.Feed(*node, {1, 2, 3});
    TLumExpressionResult v = node->NodeValue();
    EXPECT_EQ(r.type, v.ResultType) << ResultTypeName(v.ResultType);
    EXPECT_DOUBLE_EQ(r.value, ArgToFloat(v));
  }
}

TEST(Aggregates, NoRecordsGiveZero) {
  struct Row {
    const char* formula;
    TResultType type;
  };
  const Row rows[] = {{"count", rtInteger}, {"sum(ix)", rtInteger}, {"sum(fx)", rtFloat},
                      {"avg(ix)", rtFloat}, {"avg(fx)", rtFloat},   {"avg(cx)", rtCurrency},
                      {"min(fx)", rtFloat}, {"max(ix)", rtFloat}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.formula);
    Records rec;
    TLumExprNodePtr node = rec.Parse(r.formula);
    node->InitAggregate();
    TLumExpressionResult v = node->NodeValue();
    EXPECT_EQ(r.type, v.ResultType);
    EXPECT_EQ(0.0, ArgToFloat(v));
  }
}

TEST(Aggregates, RestartCoversOnlyTheRecordsSinceThen) {
  Records rec;
  TLumExprNodePtr avg = rec.Parse("avg(ix)");
  TLumExprNodePtr mx = rec.Parse("max(fx)");
  TLumExprNodePtr mn = rec.Parse("min(fx)");
  TLumExprNodePtr cnt = rec.Parse("count");
  for (auto* n : {avg.get(), mx.get(), mn.get(), cnt.get()}) {
    n->InitAggregate();
    rec.Feed(*n, {10, 20, 90});
    n->InitAggregate();
    rec.Feed(*n, {5, 3});
  }
  EXPECT_EQ(4.0, avg->NodeValue().ResFloat);
  EXPECT_EQ(5.0, mx->NodeValue().ResFloat);
  EXPECT_EQ(3.0, mn->NodeValue().ResFloat);
  EXPECT_EQ(2, cnt->NodeValue().ResInteger);
}

TEST(Aggregates, NegativeValuesAndTheFirstValue) {
  Records rec;
  TLumExprNodePtr mx = rec.Parse("max(fx)");
  TLumExprNodePtr mn = rec.Parse("min(fx)");
  mx->InitAggregate();
  mn->InitAggregate();
  rec.Feed(*mx, {-5, -7});
  rec.Feed(*mn, {5, 7});
  // The first value is taken even where the zero start would win.
  EXPECT_EQ(-5.0, mx->NodeValue().ResFloat);
  EXPECT_EQ(5.0, mn->NodeValue().ResFloat);
}

TEST(Aggregates, CurrencyAverageRoundsToFourDecimals) {
  Records rec;
  TLumExprNodePtr avg = rec.Parse("avg(cx)");
  avg->InitAggregate();
  rec.Feed(*avg, {1, 1, 2});  // 4 / 3
  EXPECT_EQ(13333, avg->NodeValue().ResCurrency.value);
}

TEST(Aggregates, TwoTreesKeepSeparateTotals) {
  Records rec;
  TLumExprNodePtr a = rec.Parse("sum(ix)");
  TLumExprNodePtr b = rec.Parse("sum(ix)");
  a->InitAggregate();
  b->InitAggregate();
  rec.Feed(*a, {1, 2});
  rec.Feed(*b, {5});
  EXPECT_EQ(3, a->NodeValue().ResInteger);
  EXPECT_EQ(5, b->NodeValue().ResInteger);
}

TEST(Aggregates, AggregatesBelowTheRootAreFound) {
  Records rec;
  TLumExprNodePtr n = rec.Parse("'Total: ' + floattostr(sum(fx))");
  EXPECT_FALSE(n->IsAggregate());
  EXPECT_TRUE(n->HasAggregate());
  n->InitAggregate();
  rec.Feed(*n, {1, 2});
  EXPECT_EQ("Total: 3", n->NodeValue().ResString);
  EXPECT_FALSE(rec.Parse("ix + 1")->HasAggregate());
  EXPECT_TRUE(rec.Parse("if(true, count, 0)")->HasAggregate());
  EXPECT_TRUE(rec.Parse("case(1, 0, 1, count)")->HasAggregate());
  EXPECT_TRUE(rec.Parse("-count")->HasAggregate());
}

TEST(Aggregates, IntegerSumUsedAsAFloatOperand) {
  // sum over integers declares a float but yields an integer; operators and
  // callbacks read it by its run-time type.
  Records rec;
  TLumExprNodePtr n = rec.Parse("sum(ix) / 4");
  TLumExprNodePtr m = rec.Parse("sum(ix) * 1.5");
  TLumExprNodePtr f = rec.Parse("formatfloat('0.0', sum(ix))");
  TLumExprNodePtr c = rec.Parse("sum(ix) > 2.5");
  for (auto* t : {n.get(), m.get(), f.get(), c.get()}) {
    t->InitAggregate();
    rec.Feed(*t, {1, 2, 3});
  }
  EXPECT_EQ(1.5, n->NodeValue().ResFloat);
  EXPECT_EQ(9.0, m->NodeValue().ResFloat);
  EXPECT_EQ("6.0", f->NodeValue().ResString);
  EXPECT_TRUE(c->NodeValue().ResBoolean);
}

TEST(Aggregates, NestedAggregatesFollowTheirRules) {
  // min passes initialisation and updates into its argument; max only the
  // initialisation; sum neither.
  Records rec;
  TLumExprNodePtr mn = rec.Parse("min(count)");
  mn->InitAggregate();
  rec.Feed(*mn, {1, 1, 1});
  EXPECT_EQ(1.0, mn->NodeValue().ResFloat);  // 1, 2, 3: the smallest is 1

  TLumExprNodePtr mx = rec.Parse("max(count)");
  mx->InitAggregate();
  rec.Feed(*mx, {1, 1});
  EXPECT_EQ(0.0, mx->NodeValue().ResFloat);  // the inner count never moves
}

TEST(Aggregates, SumOverflowsLikeItsType) {
  Records rec;
  TLumExprNodePtr n = rec.Parse("sum(cx)");
  n->InitAggregate();
  rec.cx->SetAsCurrency(platform::Currency::FromRaw(INT64_MAX));
  n->UpdateAggregate();
  EXPECT_THROW(n->UpdateAggregate(), platform::EIntOverflow);

  TLumExprNodePtr i = rec.Parse("sum(ix)");
  i->InitAggregate();
  rec.ix->SetAsInteger(INT64_MAX);
  i->UpdateAggregate();
  i->UpdateAggregate();  // 64-bit integer sums wrap
  EXPECT_EQ(-2, i->NodeValue().ResInteger);
}

}  // namespace
}  // namespace lum::expr
