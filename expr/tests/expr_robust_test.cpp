// Hostile formulas: random mixtures of tokens, token pieces and stray bytes.
// Each must either parse or fail with the language's own errors, and a
// parsed tree must evaluate (and run the aggregate protocol) or fail with a
// platform or language error; never crash, read out of bounds (the
// sanitizer build watches) or throw anything else.
#include <gtest/gtest.h>

#include <random>

#include "expr/lumexprpars.h"

namespace lum::expr {
namespace {

const char* const kPieces[] = {
    "1",
    "0",
    "2.5",
    "1E+5",
    "$FF",
    "&7",
    "%10",
    "9223372036854775807",
    "'a'",
    "''",
    "'",
    "\"",
    "\"x y\"",
    "(",
    ")",
    ",",
    "+",
    "-",
    "*",
    "/",
    "^",
    "mod",
    "<",
    ">",
    "=",
    "<>",
    "<=",
    ">=",
    "and",
    "or",
    "xor",
    "not",
    "if",
    "case",
    "true",
    "false",
    "x",
    "s",
    "c",
    "d",
    "sqrt",
    "copy",
    "delete",
    "pos",
    "sum",
    "avg",
    "min",
    "max",
    "count",
    "now",
    "pi",
    "round",
    "trunc",
    "IFS",
    "IFI",
    "formatfloat",
    "encodedate",
    "shortdayname",
    "stringreplace",
    "strtoint",
    "inttostr",
    "ln",
    "exp",
    " ",
    "\t",
    "#",
    "\x01",
    "\xff",
    "E",
    ".",
    "$",
};

std::string RandomFormula(std::mt19937& rng) {
  std::string s;
  const size_t n = 1 + rng() % 14;
  for (size_t i = 0; i < n; ++i) {
    s += kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
    if (rng() % 3 == 0) s += ' ';
  }
  return s;
}

TEST(Robustness, RandomFormulasFailCleanly) {
  TLumExpressionParser p;
  p.SetBuiltIns(AllBuiltInCategories());
  p.Identifiers().AddIntegerVariable("x", INT64_MIN);
  p.Identifiers().AddStringVariable("s", "abc");
  p.Identifiers().AddCurrencyVariable("c", platform::Currency::FromRaw(INT64_MAX));
  p.Identifiers().AddDateTimeVariable("d", 1e9);
  std::mt19937 rng(4242);
  int parsed = 0, evaluated = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string f = RandomFormula(rng);
    try {
      p.SetExpression(f);
    } catch (const EExprScanner&) {
      continue;
    } catch (const EExprParser&) {
      continue;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "parsing \"" << f << "\" threw " << e.what();
      continue;
    }
    ++parsed;
    try {
      TLumExpressionResult r = p.Evaluate();
      (void)r;
      ++evaluated;
      TLumExprNodePtr node;
      ASSERT_TRUE(p.ExtractNode(node));
      node->InitAggregate();
      node->UpdateAggregate();
      node->UpdateAggregate();
      node->NodeValue();
      (void)node->AsString();
    } catch (const platform::Exception&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "evaluating \"" << f << "\" threw " << e.what();
    }
  }
  // The mix must reach the evaluator often enough to mean something.
  EXPECT_GT(parsed, 300) << evaluated;
  EXPECT_GT(evaluated, 100) << parsed;
}

}  // namespace
}  // namespace lum::expr
