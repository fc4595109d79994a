// Text measurement through the font cache, as the memo layout does it for
// every word: TextWidth of short and long UTF-8 texts. Run from the
// repository root (reads fonts/LiberationSans-Regular.ttf).
#include <benchmark/benchmark.h>

#include <string>

#include "fonts/lumttf.h"

namespace {

lum::fonts::TLumFontCacheItem& Item() {
  static lum::fonts::TLumFontCacheList cache;
  if (cache.GetCount() == 0)
    cache.Add(std::make_unique<lum::fonts::TLumFontCacheItem>("fonts/LiberationSans-Regular.ttf"));
  return *cache.GetItem(0);
}

void BM_TextWidthWord(benchmark::State& state) {
  auto& item = Item();
  const std::string word = "Rechnungsbetr\xc3\xa4ge";
  for (auto _ : state) benchmark::DoNotOptimize(item.TextWidth(word, 10));
}
BENCHMARK(BM_TextWidthWord);

void BM_TextWidthParagraph(benchmark::State& state) {
  auto& item = Item();
  std::string text;
  while (text.size() < 4000)
    text +=
        "The quick brown fox jumps over the lazy dog. \xc3\x84rger \xc3\xbc"
        "ber \xe2\x82\xac 42. ";
  for (auto _ : state) benchmark::DoNotOptimize(item.TextWidth(text, 10));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextWidthParagraph);

}  // namespace
