// Shaping, bidi ordering, line-break opportunities, fallback fonts and
// collections, checked against HarfBuzz's own command-line shaper (hb-shape)
// on Debian's Noto fonts (fonts-noto-core, fonts-noto-cjk).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fonts/lumshape.h"
#include "fonts/lumttf.h"
#include "fonts/tests/test_common.h"
#include "platform/exceptions.h"

namespace lum::fonts {
namespace {

const std::string kNoto = "/usr/share/fonts/truetype/noto/";
const std::string kNotoCJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct THBGlyph {
  uint32_t Glyph, Cluster;
  int32_t Advance, XOffset, YOffset;
};

// hb-shape's glyphs for a text in one direction, clusters as byte offsets:
// "[gid=cluster@dx,dy+ax|...]".
std::vector<THBGlyph> HBShape(const std::string& font, uint32_t face, const std::string& text,
                              bool rtl, const std::string& features = "") {
  std::string cmd =
      "hb-shape --no-glyph-names --utf8-clusters --face-index=" + std::to_string(face) +
      " --direction=" + (rtl ? "rtl" : "ltr");
  if (!features.empty()) cmd += " --features=" + Quote(features);
  cmd += " " + Quote(font) + " " + Quote(text);
  const std::string out = Run(cmd);
  std::vector<THBGlyph> glyphs;
  static const std::regex item(R"((\d+)=(\d+)(?:@(-?\d+),(-?\d+))?\+(-?\d+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), item); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    glyphs.push_back({static_cast<uint32_t>(std::stoul(m[1])),
                      static_cast<uint32_t>(std::stoul(m[2])), std::stoi(m[5]),
                      m[3].matched ? std::stoi(m[3]) : 0, m[4].matched ? std::stoi(m[4]) : 0});
  }
  return glyphs;
}

class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kNoto + "NotoSans-Regular.ttf"))
        << "fonts-noto-core is needed (scripts/deps.sh installs it)";
    ASSERT_TRUE(std::filesystem::exists(kNotoCJK)) << "fonts-noto-cjk is needed";
  }
  TLumFontCacheItem& Font(const std::string& path, uint32_t face = 0) {
    FCache.Add(std::make_unique<TLumFontCacheItem>(path, face));
    return *FCache.GetItem(FCache.Count() - 1);
  }
  TLumFontCacheList FCache;
};

// Every run of a shaped line has the glyphs, advances, offsets and clusters
// hb-shape gives for the run's text, font and direction; the runs come in
// the expected visual order.
TEST_F(ShapeTest, GlyphsMatchHbShapeInEveryScript) {
  struct TCase {
    std::string Font;
    uint32_t Face;
    std::string Text;
    bool ParagraphRTL;
    std::vector<std::string> VisualRuns;  // run texts, left to right
  };
  const std::vector<TCase> cases = {
      {kNoto + "NotoSansArabic-Regular.ttf", 0, "محمد عبد الله", true, {"محمد عبد الله"}},
      {kNoto + "NotoSansArabic-Regular.ttf", 0, "لا إله", true, {"لا إله"}},
      {kNoto + "NotoSansHebrew-Regular.ttf", 0, "שלום עולם", true, {"שלום עולם"}},
      {kNoto + "NotoSansDevanagari-Regular.ttf", 0, "अनिल कुमार शर्मा", false, {"अनिल कुमार शर्मा"}},
      {kNoto + "NotoSansThai-Regular.ttf", 0, "สมชาย ใจดี", false, {"สมชาย ใจดี"}},
      {kNotoCJK, 2, "北京市朝阳区", false, {"北京市朝阳区"}},
      {kNotoCJK, 0, "東京都千代田区", false, {"東京都千代田区"}},
      // Numbers keep their order inside right-to-left text.
      {kNoto + "NotoSansHebrew-Regular.ttf", 0, "רחוב הרצל 15", true, {"15", "רחוב הרצל "}},
      // Mixed directions in a left-to-right paragraph; the Latin letters come
      // from a fallback font, the spaces from the memo's font.
      {kNoto + "NotoSansHebrew-Regular.ttf",
       0,
       "abc שלום def",
       false,
       {"abc", " ", "שלום", " ", "def"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TLumFontCacheItem& font = Font(c.Font, c.Face);
    const auto line = ShapeLine(font, c.Text, c.ParagraphRTL, TShapeOptions{});
    ASSERT_EQ(line->Runs.size(), c.VisualRuns.size());
    for (size_t r = 0; r < line->Runs.size(); ++r) {
      const TGlyphRun& run = line->Runs[r];
      EXPECT_EQ(run.Text, c.VisualRuns[r]);
      if (!run.Shaped) continue;  // Latin from the cmap: checked below
      const auto expected = HBShape(c.Font, c.Face, run.Text, run.RightToLeft);
      ASSERT_EQ(run.Glyphs.size(), expected.size()) << run.Text;
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.Glyphs[i].Glyph, expected[i].Glyph) << i;
        EXPECT_EQ(run.Glyphs[i].Advance, expected[i].Advance) << i;
        EXPECT_EQ(run.Glyphs[i].XOffset, expected[i].XOffset) << i;
        EXPECT_EQ(run.Glyphs[i].YOffset, expected[i].YOffset) << i;
        EXPECT_EQ(run.Glyphs[i].Cluster, expected[i].Cluster) << i;
      }
    }
  }
}

// Latin text in a font that has every glyph is not shaped: one glyph per
// character from the cmap with the hmtx advance, exactly as it was measured
// before; kerning and ligatures come only with the option, and then match
// hb-shape with its default features.
TEST_F(ShapeTest, LatinStaysUnshapedUnlessKerningIsAsked) {
  TLumFontCacheItem& font = Font(test::RepoPath("fonts/LiberationSans-Regular.ttf"));
  const std::string text = "AVATAR office Ωμέγα Жизнь";
  EXPECT_TRUE(IsSimpleText(font, text, TShapeOptions{}));
  const auto plain = ShapeLine(font, text, false, TShapeOptions{});
  ASSERT_EQ(plain->Runs.size(), 3u);  // one per script
  int64_t units = 0;
  for (const TGlyphRun& run : plain->Runs) {
    EXPECT_FALSE(run.Shaped);
    units += run.AdvanceUnits();
  }
  EXPECT_EQ(units, font.AdvanceUnits(text));
  EXPECT_FLOAT_EQ(plain->Width(10), font.TextWidth(text, 10));

  TShapeOptions kerning;
  kerning.Kerning = true;
  EXPECT_FALSE(IsSimpleText(font, text, kerning));
  const auto kerned = ShapeLine(font, "AVATAR office", false, kerning);
  ASSERT_EQ(kerned->Runs.size(), 1u);
  const auto expected =
      HBShape(test::RepoPath("fonts/LiberationSans-Regular.ttf"), 0, "AVATAR office", false);
  ASSERT_EQ(kerned->Runs[0].Glyphs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kerned->Runs[0].Glyphs[i].Glyph, expected[i].Glyph);
    EXPECT_EQ(kerned->Runs[0].Glyphs[i].Advance, expected[i].Advance);
  }
  EXPECT_LT(kerned->Runs[0].AdvanceUnits(), font.AdvanceUnits("AVATAR office"));
}

TEST_F(ShapeTest, ParagraphDirectionComesFromTheFirstStrongCharacter) {
  EXPECT_TRUE(IsRightToLeftParagraph("123 שלום abc"));
  EXPECT_TRUE(IsRightToLeftParagraph("  «محمد»"));
  EXPECT_FALSE(IsRightToLeftParagraph("12 abc שלום"));
  EXPECT_FALSE(IsRightToLeftParagraph("123 ..."));
  EXPECT_FALSE(IsRightToLeftParagraph(""));
}

// Characters the font lacks come from the fallback list first, then from
// any font of the cache; a character no font has keeps the font's .notdef
// glyph and is told once for the run.
TEST_F(ShapeTest, FallbackFontsAndMissingGlyphs) {
  TLumFontCacheItem& latin = Font(test::RepoPath("fonts/LiberationSans-Regular.ttf"));
  TLumFontCacheItem& cjk = Font(kNotoCJK, 2);
  TLumFontCacheItem& arabic = Font(kNoto + "NotoSansArabic-Regular.ttf");
  TShapeOptions o;
  o.Fallback = {&cjk};
  std::vector<std::string> warnings;
  o.OnWarning = [&](const std::string& m) { warnings.push_back(m); };
  EXPECT_FALSE(IsSimpleText(latin, "Price 北 ok", o));
  const auto line = ShapeLine(latin, "Price 北 ok", false, o);
  ASSERT_EQ(line->Runs.size(), 3u);
  EXPECT_EQ(line->Runs[0].Font, &latin);
  EXPECT_EQ(line->Runs[1].Font, &cjk);
  EXPECT_EQ(line->Runs[1].Text, "北");
  EXPECT_EQ(line->Runs[2].Font, &latin);
  EXPECT_TRUE(warnings.empty());
  // Arabic: not on the list, found among the cache's fonts.
  const auto ar = ShapeLine(latin, "x سلام", false, o);
  ASSERT_EQ(ar->Runs.size(), 2u);
  EXPECT_EQ(ar->Runs[1].Font, &arabic);
  // A private-use character no font has.
  const auto missing = ShapeLine(latin,
                                 "a\xEF\x80\x80"
                                 "b",
                                 false, o);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("U+F000"), std::string::npos) << warnings[0];
  ASSERT_FALSE(missing->Runs.empty());
  bool notdef = false;
  for (const auto& r : missing->Runs)
    for (const auto& g : r.Glyphs) notdef = notdef || g.Glyph == 0;
  EXPECT_TRUE(notdef);
}

// Break opportunities: after spaces as ever, inside Chinese and Japanese
// between characters, inside Thai between words (dictionary), never inside
// an Arabic or Latin word.
TEST_F(ShapeTest, LineBreakOpportunities) {
  auto breaks = [&](TLumFontCacheItem& font, const std::string& text) {
    const TParagraphBreaks b = AnalyseParagraph(font, text, 10, false, TShapeOptions{});
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t i = 1; i < text.size(); ++i)
      if (b.Flags[i] & TParagraphBreaks::kBreakBefore) {
        pieces.push_back(text.substr(from, i - from));
        from = i;
      }
    pieces.push_back(text.substr(from));
    return pieces;
  };
  TLumFontCacheItem& cjk = Font(kNotoCJK, 2);
  EXPECT_EQ(breaks(cjk, "北京市。朝阳"),
            (std::vector<std::string>{"北", "京", "市。", "朝", "阳"}));
  TLumFontCacheItem& thai = Font(kNoto + "NotoSansThai-Regular.ttf");
  const auto th = breaks(thai, "สวัสดีครับ");
  EXPECT_GE(th.size(), 2u);
  EXPECT_EQ(th.front(), "สวัสดี");
  TLumFontCacheItem& arabic = Font(kNoto + "NotoSansArabic-Regular.ttf");
  EXPECT_EQ(breaks(arabic, "محمد عبد"), (std::vector<std::string>{"محمد ", "عبد"}));
  TLumFontCacheItem& latin = Font(test::RepoPath("fonts/LiberationSans-Regular.ttf"));
  EXPECT_EQ(breaks(latin, "one two-three"), (std::vector<std::string>{"one ", "two-three"}));
}

// Hostile input ends cleanly: invalid UTF-8, unpaired bidi controls, a
// long paragraph without spaces, damaged layout tables, a face index past
// the end of a collection.
TEST_F(ShapeTest, BadInputEndsCleanly) {
  TLumFontCacheItem& arabic = Font(kNoto + "NotoSansArabic-Regular.ttf");
  TShapeOptions quiet;
  quiet.OnWarning = [](const std::string&) {};
  for (const std::string& text :
       {std::string("a\xFF\xC0 \xE2\x80\xAB abc"),
        std::string("\xE2\x80\xAE\xE2\x81\xA7 שלום \xE2\x80\xAC\xE2\x80\xAC"),
        std::string("\xD9\x84\xD8")}) {
    const auto line = ShapeLine(arabic, text, false, quiet);
    size_t glyphs = 0;
    for (const auto& r : line->Runs) glyphs += r.Glyphs.size();
    EXPECT_GT(glyphs, 0u);
  }
  // 1 MB of Arabic without a space: one line, shaped and analysed once.
  std::string big;
  while (big.size() < (1u << 20)) big += "سلام";
  const TParagraphBreaks b = AnalyseParagraph(arabic, big, 10, true, quiet);
  size_t opportunities = 0;
  for (size_t i = 1; i < big.size(); ++i)
    if (b.Flags[i] & TParagraphBreaks::kBreakBefore) ++opportunities;
  EXPECT_EQ(opportunities, 0u);

  // Damaged GSUB and GPOS: the tables' bytes overwritten.
  testsupport::TempDir dir("shape_damaged");
  std::vector<uint8_t> bytes = testsupport::ReadBytes(kNoto + "NotoSansArabic-Regular.ttf");
  TTFFileInfo info;
  info.LoadFromBytes(bytes);
  for (const char* tag : {"GSUB", "GPOS", "GDEF"}) {
    TTableDirectoryEntry e;
    ASSERT_TRUE(info.GetTableDirEntry(tag, e)) << tag;
    for (uint32_t i = 0; i < e.Length && e.Offset + i < bytes.size(); ++i)
      bytes[e.Offset + i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
  }
  const std::string damaged = dir / "damaged.ttf";
  testsupport::WriteBytes(damaged, bytes);
  TLumFontCacheItem& broken = Font(damaged);
  const auto line = ShapeLine(broken, "محمد عبد الله", true, quiet);
  ASSERT_FALSE(line->Runs.empty());

  // A collection face past the end.
  TTFFileInfo face;
  EXPECT_THROW(face.LoadFromFile(kNotoCJK, 99), ETTF);
  TLumFontCacheItem& past = Font(kNotoCJK, 99);
  EXPECT_THROW(past.PostScriptName(), ETTF);
}

// The faces of a collection are entries of their own, found by name.
TEST_F(ShapeTest, CollectionFacesAreFoundByName) {
  testsupport::TempDir dir("shape_ttc");
  std::filesystem::create_symlink(kNotoCJK, dir / "NotoSansCJK-Regular.ttc");
  TLumFontCacheList cache;
  cache.SearchPath().push_back(dir.path().string());
  cache.BuildFontCache();
  EXPECT_GE(cache.Count(), 5);
  TLumFontCacheItem* sc = cache.FindFont("NotoSansCJKsc-Regular");
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->FaceIndex(), 2u);
  EXPECT_TRUE(sc->FileInfo()->HasCFFOutlines());
  EXPECT_NE(cache.FindFont("Noto Sans CJK JP"), nullptr);
  // Measured through the cmap like any other font.
  EXPECT_GT(sc->AdvanceUnits("北京"), 0);
}

}  // namespace
}  // namespace lum::fonts
