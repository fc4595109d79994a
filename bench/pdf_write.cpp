// Writing a 1,000-page document: every page has a header line in a standard
// font, 40 lines of text in an embedded TrueType font (with characters beyond
// ASCII), ruling lines and framed rectangles, as a long report produces. The
// time covers building the pages and saving them (to memory). Run from the
// repository root.
#include <benchmark/benchmark.h>

#include <string>

#include "pdf/lumpdf.h"

namespace {

using namespace lum::pdf;

void BuildDocument(TPDFDocument& doc, int pages) {
  doc.SetFixedClock(46000.5, 0);
  doc.SetFixedDocumentID("00000000000000000000000000000000");
  doc.StartDocument();
  TPDFSection& section = doc.Sections().AddSection();
  const int helv = doc.AddFont("Helvetica-Bold");
  const int sans = doc.AddFont("fonts/LiberationSans-Regular.ttf", "LiberationSans");
  for (int p = 0; p < pages; ++p) {
    TPDFPage& page = doc.Pages().AddPage();
    page.Matrix().SetYScalation(-1);
    page.Matrix().SetYTranslation(page.GetPaperHeight());
    page.SetColor(0, false);
    page.SetFont(helv, 14);
    page.WriteText(15, 15, "Quarterly statement, page " + std::to_string(p + 1));
    page.SetFont(sans, 10);
    for (int line = 0; line < 40; ++line) {
      const float y = 30 + line * 6.2f;
      page.SetColor(line % 2 ? 0xEEEEEE : 0xFFFFFF, false);
      page.DrawRect(15, y + 1.5f, 180, 6.2f, 0.5f, true, false);
      page.SetColor(0, false);
      page.WriteText(17, y,
                     "Customer " + std::to_string(p * 40 + line) +
                         " M\xC3\xBCller & S\xC3\xB8n \xE2\x80\x93 invoice paid");
      page.WriteText(160, y, std::to_string((p * 977 + line * 131) % 100000) + ".00 \xE2\x82\xAC");
      page.SetColor(0x808080, true);
      page.DrawLine(15, y + 1.5f, 195, y + 1.5f, 0.25f);
    }
    page.SetColor(0, true);
    page.DrawRect(15, 280, 180, 250, 1, false, true);
    section.AddPage(page);
  }
}

void BM_Write1000Pages(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    TPDFDocument doc;
    doc.SetOptions(TPDFOptions{});  // the report exporter's settings
    BuildDocument(doc, pages);
    std::string out;
    doc.SaveToStream(out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Write1000Pages)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Write1000PagesCompressedSubset(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    TPDFDocument doc;
    doc.SetOptions(TPDFOptions{poCompressText, poCompressFonts, poSubsetFont});
    BuildDocument(doc, pages);
    std::string out;
    doc.SaveToStream(out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Write1000PagesCompressedSubset)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
