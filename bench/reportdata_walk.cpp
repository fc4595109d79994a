// Walking a data source over the in-memory dataset: every record's values are
// fetched once into the held fields (the cost a report pays per data row),
// and the formula value handler reading a held value.
#include <benchmark/benchmark.h>

#include <memory>

#include "expr/lumexprident.h"
#include "platform/memdataset.h"
#include "report/data/lumreportdb.h"
#include "testsupport/tables.h"

using namespace lum;

namespace {

// Each row lists its values in the order of the column definitions below, so both must change
// together. Row 3 holds QTY 3, PRICE 1.5 and WHEN 45003.
std::unique_ptr<platform::TMemDataset> MakeRows(int rows) {
  std::vector<testsupport::Row> values;
  for (int i = 0; i < rows; ++i)
    values.push_back({platform::TVariant("customer name"), platform::TVariant(int32_t{i}),
                      platform::TVariant(i * 0.5), platform::TVariant::FromDateTime(45000.0 + i),
                      platform::TVariant("a short memo text")});
  return testsupport::MakeMemTable({{"NAME", platform::ftString, 30},
                                    {"QTY", platform::ftInteger},
                                    {"PRICE", platform::ftFloat},
                                    {"WHEN", platform::ftDate},
                                    {"NOTE", platform::ftMemo}},
                                   values);
}

void BM_WalkDatasetData(benchmark::State& state) {
  // The data source is given a raw pointer, so ds is declared first and outlives data.
  auto ds = MakeRows(static_cast<int>(state.range(0)));
  report::TLumReportDatasetData data(nullptr);
  data.SetDataSet(ds.get());
  for (auto _ : state) {
    // Opening and closing are inside the timed loop, so their cost is spread over the rows counted
    // as items.
    data.Open();
    int n = 0;
    while (!data.Eof()) {
      ++n;
      data.Next();
    }
    data.Close();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkDatasetData)->Arg(1000)->Arg(10000);

void BM_FieldValueHandler(benchmark::State& state) {
  auto ds = MakeRows(1);
  report::TLumReportDatasetData data(nullptr);
  data.SetDataSet(ds.get());
  data.Open();
  expr::TLumExprIdentifierDef def;
  // The identifier, the result and the PRICE column all use the float type, matching the ResFloat
  // member read in the loop.
  def.SetResultType(expr::rtFloat);
  report::TLumReportDataField* f = data.DataFields()->FieldByName("PRICE");
  f->SetExprIdentifierDef(&def);
  expr::TLumExpressionResult r;
  r.ResultType = expr::rtFloat;
  // Nothing moves off the single row, so the loop times the handler alone, with PRICE staying at 0
  // * 0.5 = 0.
  for (auto _ : state) {
    f->GetRTValue(r, "PRICE");
    benchmark::DoNotOptimize(r.ResFloat);
  }
}
BENCHMARK(BM_FieldValueHandler);

}  // namespace
