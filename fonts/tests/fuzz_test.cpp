// Damaged fonts: truncated and bit-flipped copies of real fonts go through the
// parser, the font's glyph lookups and the subsetter. Each must either work or
// raise one of the system's exceptions; run under the sanitizer build this
// also shows that no read leaves the data.
#include <gtest/gtest.h>

#include <random>

#include "fonts/lumfontutil.h"
#include "fonts/lumparsettf.h"
#include "fonts/lumttfsubsetter.h"
#include "fonts/tests/test_common.h"
#include "platform/byteorder.h"

namespace lum::fonts {
namespace {

using Bytes = std::vector<uint8_t>;

enum class Outcome { kParsed, kSubset, kRejected };

// Parses, looks glyphs up and subsets; returns how far it got.
Outcome Exercise(const Bytes& data) {
  TTFFileInfo info;
  try {
    info.LoadFromBytes(data);
  } catch (const lum::platform::Exception&) {
    return Outcome::kRejected;
  }
  for (uint32_t c : {0u, 32u, 65u, 0xC4u, 0x20ACu, 0xFFFEu, 0xFFFFu})
    (void)info.GetAdvanceWidth(info.GetGlyphIndex(static_cast<uint16_t>(c)));
  (void)info.BBox();
  (void)info.GetMissingWidth();
  try {
    info.PrepareFontDefinition("cp1252", false);
    TTextMappingList mapping;
    for (char16_t u : Utf8ToUtf16("Hello \xc3\x84rger \xc3\xa9 \xe2\x82\xac"))
      mapping.Add(u, info.GetGlyphIndex(static_cast<uint16_t>(u)));
    TFontSubsetter s(&info, &mapping, data);
    const Bytes out = s.SaveToBytes();
    // What the subsetter writes must parse again.
    TTFFileInfo back;
    back.LoadFromBytes(out);
    return Outcome::kSubset;
  } catch (const lum::platform::Exception&) {
    return Outcome::kParsed;
  }
}

struct Seed {
  std::string name;
  Bytes data;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  seeds.push_back({"Liberation Sans",
                   testsupport::ReadBytes(test::RepoPath("fonts/LiberationSans-Regular.ttf"))});
  // A small subset puts glyf, loca and cmap within reach of every flip.
  TTFFileInfo info;
  info.LoadFromFile(test::RepoPath("fonts/LiberationSans-Bold.ttf"));
  TTextMappingList mapping;
  for (char16_t u : Utf8ToUtf16("Hello \xc3\x84rger \xc3\xa9 \xc3\x85"))
    mapping.Add(u, info.GetGlyphIndex(static_cast<uint16_t>(u)));
  TFontSubsetter s(&info, &mapping);
  seeds.push_back({"subset", s.SaveToBytes()});
  return seeds;
}

// Offsets worth cutting at: every byte of the header and directory, and the
// start, the end and one byte into every table.
std::vector<size_t> CutPoints(const Bytes& f) {
  std::vector<size_t> cuts;
  const size_t n = lum::platform::GetBE16(&f[4]);
  const size_t dirEnd = std::min(f.size(), 12 + 16 * n);
  for (size_t i = 0; i <= dirEnd; ++i) cuts.push_back(i);
  for (size_t t = 0; t < n; ++t) {
    const uint32_t off = lum::platform::GetBE32(&f[12 + 16 * t + 8]);
    const uint32_t len = lum::platform::GetBE32(&f[12 + 16 * t + 12]);
    for (uint64_t c :
         {uint64_t{off}, uint64_t{off} + 1, uint64_t{off} + len / 2, uint64_t{off} + len - 1})
      if (c < f.size()) cuts.push_back(static_cast<size_t>(c));
  }
  return cuts;
}

TEST(FontFuzz, TruncatedCopies) {
  for (const auto& seed : Seeds()) {
    SCOPED_TRACE(seed.name);
    ASSERT_EQ(Exercise(seed.data), Outcome::kSubset);
    for (size_t cut : CutPoints(seed.data)) {
      const Bytes data(seed.data.begin(), seed.data.begin() + static_cast<ptrdiff_t>(cut));
      EXPECT_NO_FATAL_FAILURE(Exercise(data)) << "cut at " << cut;
    }
  }
}

TEST(FontFuzz, BitFlippedCopies) {
  std::mt19937 rng(20261215);
  for (const auto& seed : Seeds()) {
    SCOPED_TRACE(seed.name);
    const auto& f = seed.data;
    // Regions to flip in: the directory, then the start of each table (the
    // big seed's glyph outlines are left to the small one).
    std::vector<std::pair<size_t, size_t>> regions;
    const size_t n = lum::platform::GetBE16(&f[4]);
    regions.emplace_back(0, 12 + 16 * n);
    for (size_t t = 0; t < n; ++t) {
      const uint32_t off = lum::platform::GetBE32(&f[12 + 16 * t + 8]);
      const uint32_t len = lum::platform::GetBE32(&f[12 + 16 * t + 12]);
      if (len > 0) regions.emplace_back(off, std::min<size_t>(len, 4096));
    }
    int outcomes[3] = {0, 0, 0};
    for (int iter = 0; iter < 600; ++iter) {
      Bytes data = f;
      const int flips = 1 + static_cast<int>(rng() % 4);
      std::string where;
      for (int k = 0; k < flips; ++k) {
        const auto& [start, len] = regions[rng() % regions.size()];
        const size_t at = start + rng() % len;
        const int bit = static_cast<int>(rng() % 8);
        data[at] ^= static_cast<uint8_t>(1u << bit);
        where += " " + std::to_string(at) + ":" + std::to_string(bit);
      }
      Outcome o = Outcome::kRejected;
      EXPECT_NO_FATAL_FAILURE(o = Exercise(data)) << "flips" << where;
      ++outcomes[static_cast<int>(o)];
    }
    // Both kinds of outcome occur, so the flips reach past the first checks.
    EXPECT_GT(outcomes[static_cast<int>(Outcome::kSubset)], 0);
    EXPECT_GT(outcomes[static_cast<int>(Outcome::kRejected)], 0);
  }
}

}  // namespace
}  // namespace lum::fonts
