// Parsing a TrueType file (what the first lookup of a cache entry and every
// embedded PDF font cost). Run from the repository root.
#include <benchmark/benchmark.h>

#include "fonts/lumparsettf.h"
#include "fonts/lumttfreader.h"

namespace {

void BM_ParseLiberationSans(benchmark::State& state) {
  const auto data = lum::fonts::ReadWholeFile("fonts/LiberationSans-Regular.ttf");
  for (auto _ : state) {
    lum::fonts::TTFFileInfo info;
    info.LoadFromBytes(data);
    benchmark::DoNotOptimize(info.GetGlyphIndex('A'));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ParseLiberationSans);

}  // namespace
