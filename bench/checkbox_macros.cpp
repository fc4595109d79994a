// Bracket macros of a check box expression (ExpandMacroText) over texts of
// 100 to 100,000 distinct field macros, each written twice, on a band whose
// data source answers every field name. The cost should grow tenfold with
// each tenfold number of macros.
#include <benchmark/benchmark.h>

#include <string>

#include "report/data/lumreportdb.h"
#include "report/engine/lumreportmemotext.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportelements.h"
#include "report/model/lumreportpage.h"

namespace {

using namespace lum::report;

class TNamedFields : public TLumReportData {
 public:
  using TLumReportData::TLumReportData;

 protected:
  void DoGetValue(const std::string& name, lum::platform::TVariant& value) override {
    value = lum::platform::TVariant(name);
  }
};

struct CheckboxOnABand {
  TLumCustomReport report{nullptr};
  TNamedFields data{nullptr};
  TLumReportCheckbox* check;
  CheckboxOnABand() {
    auto* page = new TLumReportPage(&report);
    auto* band = new TLumReportDataBand(&report);
    band->SetParent(page);
    band->SetData(&data);
    check = new TLumReportCheckbox(&report);
    check->SetParent(band);
  }
};

void BM_ExpandMacros(benchmark::State& state) {
  static CheckboxOnABand f;
  const int distinct = static_cast<int>(state.range(0));
  std::string text;
  for (int i = 0; i < 2 * distinct; ++i) text += "[FIELD" + std::to_string(i % distinct) + "] ";
  for (auto _ : state) benchmark::DoNotOptimize(ExpandMacroText(*f.check, text, false));
  state.SetComplexityN(distinct);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExpandMacros)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->ArgName("macros")
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
