// Design documents: writing a report design to JSON text and reading it back
// into a new report (element creation by type name, name checks, reference
// resolution). Sized by the number of data bands, each with ten memos.
#include <benchmark/benchmark.h>

#include <string>

#include "report/model/lumreport.h"
#include "report/streaming/lumreportjsonstreamer.h"

using namespace lum;

namespace {

// The report is passed to each constructor as owner, while SetParent places the element in its
// page or band, so nothing here is deleted by hand. The numbers in the names keep them unique:
// memo 7 of band 3 is Memo3_7.
void BuildDesign(report::TLumCustomReport& r, int bands) {
  auto* page = new report::TLumReportPage(&r);
  page->SetName("Page1");
  page->PageSize()->SetWidth(210);
  page->PageSize()->SetHeight(297);
  for (int b = 0; b < bands; ++b) {
    auto* band = new report::TLumReportDataBand(&r);
    band->SetName("Band" + std::to_string(b));
    band->SetParent(page);
    band->Layout()->SetHeight(8);
    for (int m = 0; m < 10; ++m) {
      auto* memo = new report::TLumReportMemo(&r);
      memo->SetName("Memo" + std::to_string(b) + "_" + std::to_string(m));
      memo->SetParent(band);
      // Memos start 18 apart and are 17 wide, so the tenth spans 162 to 179 and stays within the
      // page width of 210.
      memo->Layout()->SetPos({0, 18.0f * m, 17, 6});
      memo->SetText("[FIELD" + std::to_string(m) + "]");
    }
  }
}

std::string Write(report::TLumCustomReport& r) {
  report::TLumReportJSONStreamer s;
  r.WriteElement(&s);
  return s.SaveToString(-1);
}

void BM_WriteDesign(benchmark::State& state) {
  report::TLumCustomReport r(nullptr);
  BuildDesign(r, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Write(r));
  // Eleven items per band, the band itself plus its ten memos, so Arg(10) counts 110 per pass.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
}

void BM_ReadDesign(benchmark::State& state) {
  report::TLumCustomReport source(nullptr);
  BuildDesign(source, static_cast<int>(state.range(0)));
  const std::string text = Write(source);
  for (auto _ : state) {
    // Each pass reads into a new, empty report; constructing and destroying it and the streamer is
    // part of the measured time.
    report::TLumCustomReport r(nullptr);
    report::TLumReportJSONStreamer s;
    s.LoadFromString(text);
    r.ReadElement(&s);
    benchmark::DoNotOptimize(r.PageCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_WriteDesign)->Arg(10)->Arg(100);
BENCHMARK(BM_ReadDesign)->Arg(10)->Arg(100);
