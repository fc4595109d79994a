// Replays every committed seed (corpus/<target>/) and every past finding
// (findings/<target>/) through the fuzz targets, so a fixed crash or hang
// stays fixed in the normal and sanitizer builds. A target returns normally
// for each input; anything else escaping fails the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace lum::fuzz {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*function)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"design", FuzzDesign}, {"formula", FuzzFormula}, {"png", FuzzPNG},       {"run", FuzzRun},
    {"ttf", FuzzTTF},       {"dbf", FuzzDbf},         {"filter", FuzzFilter}, {"key", FuzzKey},
    {"csv", FuzzCsv},       {"shape", FuzzShape},
};

std::vector<fs::path> Inputs(const std::string& target, const char* kind) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(LUM_SOURCE_DIR) / "fuzz" / kind / target;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
        files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class Replay : public testing::TestWithParam<Target> {};

TEST_P(Replay, CorpusAndFindingsRunCleanly) {
  const Target& t = GetParam();
  const auto seeds = Inputs(t.name, "corpus");
  // Every target has a seed corpus to start from.
  EXPECT_FALSE(seeds.empty()) << "no seeds for " << t.name;
  auto inputs = seeds;
  const auto findings = Inputs(t.name, "findings");
  inputs.insert(inputs.end(), findings.begin(), findings.end());
  for (const fs::path& file : inputs) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      EXPECT_EQ(t.function(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "escaped: " << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lum::fuzz
