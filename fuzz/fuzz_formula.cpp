// The formula language over arbitrary text: scanner, parser, evaluator and
// the aggregate protocol, with every built-in visible and one variable of
// each kind whose values sit at the edges of their ranges.
#include <cstdint>
#include <string>

#include "expr/lumexprpars.h"
#include "fuzz/fuzz_target.h"

namespace lum::fuzz {

int FuzzFormula(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  expr::TLumExpressionParser p;
  p.SetBuiltIns(expr::AllBuiltInCategories());
  p.Identifiers().AddIntegerVariable("i", INT64_MIN);
  p.Identifiers().AddFloatVariable("f", 1e308);
  p.Identifiers().AddStringVariable("s", "abc");
  p.Identifiers().AddBooleanVariable("b", true);
  p.Identifiers().AddCurrencyVariable("c", platform::Currency::FromRaw(INT64_MAX));
  p.Identifiers().AddDateTimeVariable("d", 1e9);
  try {
    p.SetExpression(text);
  } catch (const platform::Exception&) {
    return 0;
  }
  try {
    (void)p.Evaluate();
    expr::TLumExprNodePtr node;
    if (p.ExtractNode(node)) {
      node->InitAggregate();
      node->UpdateAggregate();
      node->UpdateAggregate();
      (void)node->NodeValue();
      (void)node->AsString();
    }
  } catch (const platform::Exception&) {
  }
  return 0;
}

}  // namespace lum::fuzz
