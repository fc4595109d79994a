// Shaping and wrapping of text in complex scripts: 100 KB and 1 MB of
// Arabic (words with spaces, right to left) and of Chinese (no spaces, broken
// by the Unicode line-breaking rules), wrapped in a memo 50 mm wide at 10
// points (WrapText: one shaping of each paragraph and its break analysis),
// then every line shaped for drawing (ShapeLine), as a memo's text blocks
// are. Reports characters per second; the cost must grow linearly, tenfold
// from 100 KB to 1 MB (run_text_bench.sh prints the ratio). Needs Debian's
// fonts-noto-core and fonts-noto-cjk.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "fonts/lumshape.h"
#include "fonts/lumttf.h"
#include "platform/strutils.h"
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
    auto& cache = lum::fonts::gTTFontCache();
    cache.SearchPath() = {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto"};
    cache.BuildFontCache();
    auto* page = new TLumReportPage(&report);
    auto* band = new TLumReportDataBand(&report);
    band->SetParent(page);
    memo = new TLumReportMemo(&report);
    memo->SetParent(band);
    memo->Font()->SetSize(10);
    memo->Layout()->SetPos({0, 0, 50, 20});
  }
};

MemoOnABand& Memo() {
  static MemoOnABand m;
  return m;
}

std::string Text(size_t bytes, bool arabic) {
  const std::string piece = arabic ? "محمد عبد الله يسكن في شارع الملك فهد ١٢٠ الرياض "
                                   : "北京市朝阳区建国路八十八号，东京都千代田区丸之内。";
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  // Cut between characters.
  size_t end = 0;
  while (end < bytes) {
    size_t next = end;
    lum::platform::UTF8Next(text, next);
    if (next > bytes) break;
    end = next;
  }
  text.resize(end);
  return text;
}

void BM_ShapeAndWrap(benchmark::State& state) {
  const bool arabic = state.range(1) == 0;
  MemoOnABand& m = Memo();
  m.memo->Font()->SetName(arabic ? "NotoSansArabic-Regular" : "NotoSansCJKsc-Regular");
  const std::string text = Text(static_cast<size_t>(state.range(0)), arabic);
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    lum::platform::UTF8Next(text, i);
    ++chars;
  }
  lum::fonts::TLumFontCacheItem& font = FindMemoFont(m.memo->Font()->Name());
  lum::fonts::TShapeOptions options;
  std::vector<std::string> lines;
  TLumReportUnits lineHeight = 0;
  for (auto _ : state) {
    WrapText(*m.memo, text, lines, lineHeight, 50);
    for (const std::string& line : lines)
      benchmark::DoNotOptimize(lum::fonts::ShapeLine(font, line, arabic, options));
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["chars_per_s"] =
      benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ShapeAndWrap)
    ->ArgsProduct({{100 << 10, 1 << 20}, {0, 1}})
    ->ArgNames({"bytes", "cjk"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
