// Word wrap of memo text (WrapText) over texts of 1 KB to 1 MB, of words and
// of one word without spaces, in a memo 50 mm wide at 10 points. The cost
// should grow tenfold with each tenfold text. Run from the repository root
// (reads the bundled fonts in fonts/).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fonts/lumttf.h"
#include "report/engine/lumreportmemotext.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportpage.h"

namespace {

using namespace lum::report;

struct MemoOnABand {
  TLumCustomReport report{nullptr};
  TLumReportMemo* memo;
  MemoOnABand() {
    lum::fonts::gTTFontCache().SearchPath().push_back("fonts");
    lum::fonts::gTTFontCache().BuildFontCache();
    auto* page = new TLumReportPage(&report);
    auto* band = new TLumReportDataBand(&report);
    band->SetParent(page);
    memo = new TLumReportMemo(&report);
    memo->SetParent(band);
    memo->Font()->SetName("Liberation Sans");
    memo->Font()->SetSize(10);
    memo->Layout()->SetPos({0, 0, 50, 20});
  }
};

TLumReportMemo& Memo() {
  static MemoOnABand m;
  return *m.memo;
}

std::string Text(size_t bytes, bool spaces) {
  const std::string words =
      "The quick brown fox jumps over the lazy dog. \xc3\x84rger \xc3\xbc"
      "ber \xe2\x82\xac 42. ";
  std::string text;
  text.reserve(bytes + words.size());
  while (text.size() < bytes) text += spaces ? words : "Donaudampfschifffahrt";
  text.resize(bytes);
  return text;
}

void BM_WrapText(benchmark::State& state) {
  TLumReportMemo& memo = Memo();
  const std::string text = Text(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  memo.SetText(text);
  std::vector<std::string> lines;
  TLumReportUnits lineHeight = 0;
  for (auto _ : state) {
    WrapText(memo, text, lines, lineHeight, 50);
    benchmark::DoNotOptimize(lines.data());
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WrapText)
    ->ArgsProduct({{1 << 10, 10 << 10, 100 << 10, 1 << 20}, {1, 0}})
    ->ArgNames({"bytes", "spaces"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
