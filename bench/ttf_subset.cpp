// Subsetting a font for a page of text, as a PDF with subset fonts does once
// per font at save time. Run from the repository root.
#include <benchmark/benchmark.h>

#include "fonts/lumfontutil.h"
#include "fonts/lumttfreader.h"
#include "fonts/lumttfsubsetter.h"

namespace {

void BM_SubsetPageOfText(benchmark::State& state) {
  const auto data = lum::fonts::ReadWholeFile("fonts/LiberationSans-Regular.ttf");
  lum::fonts::TTFFileInfo info;
  info.LoadFromBytes(data);
  const std::u16string text = lum::fonts::Utf8ToUtf16(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 "
      ".,;:!?()[]{}-+*/=%&$\xe2\x82\xac "
      "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xa0\xc3"
      "\xa7");
  for (auto _ : state) {
    lum::fonts::TTextMappingList mapping;
    for (char16_t u : text) mapping.Add(u, info.GetGlyphIndex(static_cast<uint16_t>(u)));
    lum::fonts::TFontSubsetter s(&info, &mapping, data);
    benchmark::DoNotOptimize(s.SaveToBytes());
  }
}
BENCHMARK(BM_SubsetPageOfText);

}  // namespace
