// Platform hot paths: number text (every printed value of a report goes
// through FormatFloat or FloatToStr), code-page conversion (every text field
// of a table), and filling/releasing one owner with many components (a report
// owns all its elements).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/component.h"
#include "platform/encoding.h"
#include "platform/textformat.h"

using namespace lum::platform;

static void BM_FormatFloatThousands(benchmark::State& state) {
  double v = 1234567.891;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatFloat("#,##0.00", v));
    v += 0.37;
  }
}
BENCHMARK(BM_FormatFloatThousands);

static void BM_FloatToStr(benchmark::State& state) {
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FloatToStr(v));
    v += 1.0 / 3;
  }
}
BENCHMARK(BM_FloatToStr);

static void BM_StrToFloat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(StrToFloat("  -12345.6789e-3 "));
}
BENCHMARK(BM_StrToFloat);

static void BM_CodePageToUTF8(benchmark::State& state) {
  const int cp = static_cast<int>(state.range(0));
  std::string field(64, '\xE9');  // a 64-byte character field
  if (cp == 932)
    for (size_t i = 0; i + 1 < field.size(); i += 2) field[i] = '\x82', field[i + 1] = '\xA0';
  for (auto _ : state) benchmark::DoNotOptimize(ConvertFromCodePage(field, cp));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64);
}
BENCHMARK(BM_CodePageToUTF8)->Arg(1252)->Arg(866)->Arg(932);

static void BM_FillAndReleaseOwner(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TComponent owner(nullptr);
    for (int i = 0; i < n; ++i) (new TComponent(&owner))->SetName("C" + std::to_string(i));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_FillAndReleaseOwner)->Arg(1000)->Arg(20000);
