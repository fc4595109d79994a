// Design streaming speed: writing and reading a report design of growing
// size through the JSON streamer, and the depth-first lookup of a name that
// is missing (the reader's worst case: the whole subtree is searched).
#include <benchmark/benchmark.h>

#include <string>

#include "report/model/lumreport.h"
#include "report/model/lumreportelements.h"
#include "report/model/lumreportimages.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace {

using namespace lum::report;

// One page with `bands` data bands of `memos` memos each.
void Build(TLumCustomReport& r, int bands, int memos) {
  auto* page = new TLumReportPage(&r);
  page->SetName("Page1");
  for (int b = 0; b < bands; ++b) {
    auto* band = new TLumReportDataBand(&r);
    band->SetName("Band" + std::to_string(b));
    band->SetParent(page);
    band->Layout()->SetHeight(10);
    for (int m = 0; m < memos; ++m) {
      auto* memo = new TLumReportMemo(&r);
      memo->SetName("M" + std::to_string(b) + "_" + std::to_string(m));
      memo->SetParent(band);
      memo->SetText("[FIELD" + std::to_string(m) + "]");
      memo->Layout()->SetLeft(static_cast<float>(m));
      memo->Layout()->SetWidth(20);
    }
  }
}

std::string DesignText(int bands, int memos) {
  TLumCustomReport r(nullptr);
  Build(r, bands, memos);
  TLumReportJSONStreamer s;
  r.WriteElement(&s);
  return s.SaveToString(-1);
}

void BM_WriteDesign(benchmark::State& state) {
  TLumCustomReport r(nullptr);
  Build(r, static_cast<int>(state.range(0)), 20);
  for (auto _ : state) {
    TLumReportJSONStreamer s;
    r.WriteElement(&s);
    benchmark::DoNotOptimize(s.SaveToString(-1));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 20);
}
BENCHMARK(BM_WriteDesign)->Arg(5)->Arg(50)->Arg(200);

void BM_ReadDesign(benchmark::State& state) {
  const std::string text = DesignText(static_cast<int>(state.range(0)), 20);
  for (auto _ : state) {
    TLumReportJSONStreamer s;
    s.LoadFromString(text);
    TLumCustomReport r(nullptr);
    r.ReadElement(&s);
    benchmark::DoNotOptimize(r.PageCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 20);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadDesign)->Arg(5)->Arg(50)->Arg(200);

void BM_FindMissingName(benchmark::State& state) {
  TLumReportJSONStreamer s;
  s.LoadFromString(DesignText(static_cast<int>(state.range(0)), 20));
  for (auto _ : state) benchmark::DoNotOptimize(s.FindChild("NoSuchMember"));
}
BENCHMARK(BM_FindMissingName)->Arg(5)->Arg(50)->Arg(200);

// Many elements side by side (one band of `n` memos, then `n` bands of one
// memo): reading, the name checks and the reference fixups must grow
// linearly (the reported complexity should be N).
void BM_ReadManyElements(benchmark::State& state, bool asBands) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = asBands ? DesignText(n, 1) : DesignText(1, n);
  for (auto _ : state) {
    TLumReportJSONStreamer s;
    s.LoadFromString(text);
    TLumCustomReport r(nullptr);
    r.ReadElement(&s);
    benchmark::DoNotOptimize(r.PageCount());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_ReadManyElements, memos, false)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(BM_ReadManyElements, bands, true)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_WriteManyElements(benchmark::State& state) {
  TLumCustomReport r(nullptr);
  Build(r, 1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TLumReportJSONStreamer s;
    r.WriteElement(&s);
    benchmark::DoNotOptimize(s.SaveToString(-1));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteManyElements)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
