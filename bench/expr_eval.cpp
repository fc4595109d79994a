// Evaluation speed of parsed formulas: parse once, evaluate many times over
// changing variables (stored values and a value handler), as a report does
// once per record.
#include <benchmark/benchmark.h>

#include "expr/lumexprpars.h"

namespace {

using namespace lum::expr;

// Must stay where it was constructed: the recno handler captures this, and a copy's handler would
// still read the first object's record.
struct Env {
  TLumExpressionParser parser;
  TLumExprIdentifierDef* qty;
  TLumExprIdentifierDef* price;
  TLumExprIdentifierDef* name;
  int64_t record = 0;

  Env() {
    parser.SetBuiltIns(AllBuiltInCategories());
    qty = parser.Identifiers().AddIntegerVariable("qty", 0);
    price = parser.Identifiers().AddFloatVariable("price", 0);
    name = parser.Identifiers().AddStringVariable("name", "");
    parser.Identifiers().AddVariable(
        "recno", rtInteger,
        [this](TLumExpressionResult& r, const std::string&) { r.ResInteger = record; });
  }

  // Record 18, for example, gives qty 1 and price 4.5. The pair repeats after 17 * 101 = 1717
  // records.
  void Next() {
    ++record;
    qty->SetAsInteger(record % 17);
    price->SetAsFloat(static_cast<double>(record % 101) * 0.25);
  }
};

// Parsing stays outside the timed loop, but the variable updates in Next are part of the measured
// time.
void Run(benchmark::State& state, const char* formula) {
  Env env;
  env.name->SetAsString("Widget");
  env.parser.SetExpression(formula);
  TLumExpressionResult r;
  for (auto _ : state) {
    env.Next();
    env.parser.EvaluateExpression(r);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// Both branches get taken: record 16 yields 16 * 4 + 1 = 65 and 'low Wid', record 33 yields 16 *
// 8.25 + 0 = 132 and 'high Wid'.
void BM_Mixed(benchmark::State& state) {
  Run(state, "if(qty * price + recno mod 3 > 100.0, 'high ', 'low ') + copy(name, 1, 3)");
}
void BM_Arithmetic(benchmark::State& state) {
  Run(state, "(qty * price + 3.5) / 2 - qty mod 7 + 2 ^ 2");
}
void BM_Compare(benchmark::State& state) {
  Run(state, "(qty > 3) and (price <= 12.5) or (recno mod 2 = 0)");
}

// A fixed count makes each formula run over the same million records.
BENCHMARK(BM_Mixed)->Iterations(1000000);
BENCHMARK(BM_Arithmetic)->Iterations(1000000);
BENCHMARK(BM_Compare)->Iterations(1000000);

}  // namespace
