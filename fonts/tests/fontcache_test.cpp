// The font cache: folder scanning, name and style derivation, lookups and
// text measurement.
#include <gtest/gtest.h>

#include <filesystem>

#include "fonts/lumttf.h"
#include "fonts/tests/font_builder.h"
#include "fonts/tests/test_common.h"

namespace lum::fonts {
namespace {

namespace fs = std::filesystem;
using test::FontBuilder;

// Checks TLumFontCacheList and its TLumFontCacheItem entries in two ways: against small fonts that
// StyledFont builds and the tests write to temporary folders, and against the Liberation Sans
// faces in the repository's fonts folder. Lists are filled either by Add, which takes a single
// entry, or by setting SearchPath and then calling BuildFontCache. Constructing an entry reads
// nothing, so its file has to stay in place until the lookups and measurements are done, and a
// damaged file shows up at the lookup, not at Add.
std::string Bundled(const char* style) {
  return test::RepoPath(std::string("fonts/LiberationSans-") + style + ".ttf");
}

// A synthetic font with the given names, italic angle and fixed-pitch flag.
test::Bytes StyledFont(const std::u16string& family, const std::u16string& postScript,
                       int32_t italicAngle = 0, uint32_t fixedPitch = 0,
                       uint16_t unitsPerEm = 1000) {
  FontBuilder fb;
  // Characters 65 to 67 (A, B, C) map to glyphs 1 to 3 and thus to the advances 1000, 600 and 448;
  // any other character falls to glyph 0 with 500.
  fb.AddTable("cmap", FontBuilder::Cmap4({{65, 67, -64, 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  fb.AddTable("head", FontBuilder::Head(unitsPerEm));
  fb.AddTable("hhea", FontBuilder::Hhea(4));
  fb.AddTable("hmtx", FontBuilder::Hmtx({{500, 0}, {1000, 0}, {600, 0}, {448, 0}}));
  fb.AddTable("maxp", FontBuilder::Maxp(4));
  fb.AddTable("name", FontBuilder::NameTable({{3, 1, 0x409, 1, family},
                                              {3, 1, 0x409, 4, family + u" Full"},
                                              {3, 1, 0x409, 6, postScript}}));
  fb.AddTable("OS/2", FontBuilder::OS2(2, 0, 750, -250, 700));
  fb.AddTable("post", FontBuilder::Post(italicAngle, fixedPitch));
  return fb.Build();
}

TEST(FontCache, StyleDerivation) {
  using S = TTrueTypeFontStyles;
  struct Case {
    std::u16string family, postScript;
    int32_t italicAngle;
    uint32_t fixedPitch;
    S expected;
  };
  // "SemiBold" yields fsBold but "Semibold" yields fsSemibold, so the case of a style word
  // matters, and "ExtraLight" doesn't also count as fsLight. A non-zero fixed pitch puts
  // fsFixedWidth in place of fsRegular; the other styles are added to either.
  const std::vector<Case> cases = {
      {u"Family", u"Family-BoldOblique", 0, 0, S{fsRegular, fsBold, fsItalic}},
      {u"Family", u"Family-ExtraLight", 0, 0, S{fsRegular, fsExtraLight}},
      {u"Family", u"Family-SemiBold", 0, 0, S{fsRegular, fsBold}},
      {u"Family", u"Family-Semibold", 0, 0, S{fsRegular, fsSemibold}},
      {u"Family", u"Family-Regular", 0, 0, S{fsRegular}},
      {u"Family", u"Family-Italic", -12 * 65536, 0, S{fsRegular, fsItalic}},
      {u"Mono", u"Mono-Bold", 0, 1, S{fsFixedWidth, fsBold}},
      {u"Family", u"Family-BlackCondensedMedium", 0, 0,
       S{fsRegular, fsBlack, fsCondensed, fsMedium}},
      {u"Family", u"Family-LightLight", 0, 0, S{fsRegular, fsLight}},
      // The family name is removed only as a case-sensitive prefix.
      {u"Bold Sans", u"Bold Sans-Light", 0, 0, S{fsRegular, fsLight}},
      {u"bold sans", u"Bold Sans-Light", 0, 0, S{fsRegular, fsBold, fsLight}},
  };
  testsupport::TempDir dir("styles");
  TLumFontCacheList cache;
  int i = 0;
  for (const auto& c : cases) {
    const std::string file = dir / ("f" + std::to_string(i++) + ".ttf");
    testsupport::WriteBytes(file, StyledFont(c.family, c.postScript, c.italicAngle, c.fixedPitch));
    cache.Add(std::make_unique<TLumFontCacheItem>(file));
  }
  // Add appends, so entry k belongs to cases[k]; the trace names the face when a check fails.
  for (int k = 0; k < cache.GetCount(); ++k) {
    TLumFontCacheItem* item = cache.GetItem(k);
    SCOPED_TRACE(item->PostScriptName());
    EXPECT_EQ(item->StyleFlags(), cases[static_cast<size_t>(k)].expected)
        << "bits " << item->StyleFlags().Bits();
    EXPECT_EQ(item->IsBold(), cases[static_cast<size_t>(k)].expected.Contains(fsBold));
    EXPECT_EQ(item->IsItalic(), cases[static_cast<size_t>(k)].expected.Contains(fsItalic));
  }
}

// Each test gets a fresh fixture and so its own scanned list, which keeps the DPI change in
// TextMeasurement away from the other tests.
class BundledCache : public ::testing::Test {
 protected:
  void SetUp() override {
    cache.SearchPath().push_back(test::RepoPath("fonts"));
    cache.BuildFontCache();
  }
  TLumFontCacheList cache;
};

TEST_F(BundledCache, FindsEveryBundledFace) {
  ASSERT_EQ(cache.GetCount(), 4);
  struct Case {
    std::string name;
    const char* expectPostScript;  // null: not found
  };
  // FindFont matches whole PostScript, family or full names without regard to case. A family name
  // shared by four faces gives the regular one, while the mere beginning of a name, "Liberation",
  // finds nothing.
  const std::vector<Case> cases = {
      {"LiberationSans-Bold", "LiberationSans-Bold"},  // PostScript name
      {"liberationsans-bolditalic", "LiberationSans-BoldItalic"},
      {"Liberation Sans", "LiberationSans"},  // family, regular face
      {"LIBERATION SANS", "LiberationSans"},
      {"Liberation Sans Bold Italic", "LiberationSans-BoldItalic"},  // full name
      {"Liberation Sans Italic", "LiberationSans-Italic"},
      {"Liberation", nullptr},
      {"Helvetica", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLumFontCacheItem* item = cache.FindFont(c.name);
    if (!c.expectPostScript) {
      EXPECT_EQ(item, nullptr);
    } else {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->PostScriptName(), c.expectPostScript);
    }
  }
  EXPECT_EQ(cache.FindFamily("liberation sans").size(), 4u);
  EXPECT_TRUE(cache.FindFamily("Arial").empty());
  TLumFontCacheItem* bi = cache.Find("Liberation Sans", true, true);
  ASSERT_NE(bi, nullptr);
  EXPECT_EQ(bi->HumanFriendlyName(), "Liberation Sans Bold Italic");
  EXPECT_EQ(cache.FindHumanFriendly("liberation sans bold"), cache.Find("LiberationSans-Bold"));
}

TEST_F(BundledCache, PostScriptNameOfStyledFace) {
  struct Case {
    const char* name;
    bool bold, italic;
    const char* expected;
  };
  // The name leads to a family and the two flags then pick the face, so a bold PostScript name
  // with both flags false gives the regular face. An unknown name comes back unchanged.
  const Case cases[] = {
      {"Liberation Sans", true, false, "LiberationSans-Bold"},
      {"Liberation Sans", false, true, "LiberationSans-Italic"},
      {"Liberation Sans", true, true, "LiberationSans-BoldItalic"},
      {"Liberation Sans", false, false, "LiberationSans"},
      {"LiberationSans-Bold", false, false, "LiberationSans"},
      {"Unknown Family", true, false, "Unknown Family"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cache.FindPostScriptFontName(c.name, c.bold, c.italic), c.expected) << c.name;

  // A family without the requested style keeps the name unchanged.
  TLumFontCacheList regularOnly;
  regularOnly.Add(std::make_unique<TLumFontCacheItem>(Bundled("Regular")));
  EXPECT_EQ(regularOnly.FindPostScriptFontName("Liberation Sans", true, false), "Liberation Sans");
}

TEST_F(BundledCache, TextMeasurement) {
  TLumFontCacheItem* f = cache.Find("LiberationSans");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->TextWidth("", 12), 0);
  // Advance widths from fontTools: A 1366, V 1366, space 569, e-acute 1139.
  EXPECT_EQ(f->TextWidth("AV A\xc3\xa9", 0), 1366 + 1366 + 569 + 1366 + 1139);
  // Size 0 above gives the plain sum in font units. Otherwise the width is units * size * DPI /
  // (72 * units per em), here 1366 * 12 * 96 / (72 * 2048), about 10.67.
  EXPECT_FLOAT_EQ(f->TextWidth("A", 12), 1366.0f * 12 * 96 / (72 * 2048));
  // An unmapped character measures as glyph 0; a character outside the BMP
  // counts its two surrogate units, each unmapped.
  EXPECT_EQ(f->TextWidth("\xe4\xb8\x80", 0), 1536);
  EXPECT_EQ(f->TextWidth("\xf0\x9f\x98\x80", 0), 2 * 1536);
  // Starts at -1 to show that TextHeight writes it; the descender comes back as a positive number,
  // about 3.37 at this size.
  float descender = -1;
  EXPECT_FLOAT_EQ(f->TextHeight("ignored", 12, descender), 1409.0f * 12 * 96 / (72 * 2048));
  EXPECT_FLOAT_EQ(descender, 431.0f * 12 * 96 / (72 * 2048));
  // Long texts do not overflow the sum.
  const std::string longText(200000, 'W');
  // The sum is 386,600,000, beyond the range where a float holds every integer, hence the
  // comparison with a small tolerance.
  EXPECT_FLOAT_EQ(f->TextWidth(longText, 0), 200000.0f * 1933);

  // Changing the list's DPI also affects an entry fetched before. At 72 DPI a point is one pixel,
  // so a 12-point A measures 1366 * 12 / 2048, about 8.0.
  cache.SetDPI(72);
  EXPECT_FLOAT_EQ(f->TextWidth("A", 12), 1366.0f * 12 / 2048);
}

TEST(FontCache, WidthAt2048UnitsPerEm) {
  testsupport::TempDir dir("em");
  const std::string file = dir / "em.ttf";
  // Glyphs of A, B, C have advances 1000, 600 and 448: together 2048.
  testsupport::WriteBytes(file, StyledFont(u"Em", u"Em-Regular", 0, 0, 2048));
  TLumFontCacheList cache;
  cache.Add(std::make_unique<TLumFontCacheItem>(file));
  EXPECT_FLOAT_EQ(cache.GetItem(0)->TextWidth("ABC", 0), 2048.0f);
  // The three advances add up to one em, and 12 points at 96 DPI are 12 * 96 / 72 = 16 pixels.
  EXPECT_FLOAT_EQ(cache.GetItem(0)->TextWidth("ABC", 12), 16.0f);
}

TEST(FontCache, ScanTakesFontExtensionsInAnyCaseAndRecurses) {
  testsupport::TempDir dir("scan");
  const fs::path root = dir.path();
  fs::create_directories(root / "nested" / "deeper");
  fs::create_directories(root / "empty");
  // Links to font files are followed, so the real faces can appear under test names without being
  // copied.
  const auto link = [&](const char* style, const fs::path& to) {
    fs::create_symlink(Bundled(style), to);
  };
  link("Regular", root / "a.TTF");
  link("Bold", root / "b.Otf");
  link("Italic", root / "nested" / "deeper" / "c.ttf");
  // None of these may be taken: "ttf" has no dot before it, and "f.ttf.bak" holds the right
  // extension but doesn't end in it.
  for (const char* ignored : {"d.ttc", "e.pfb", "ttf", "f.ttf.bak", "g.ttfx"})
    testsupport::WriteBytes((root / ignored).string(), {1, 2, 3});
  fs::create_symlink(root / "nowhere.ttf", root / "dangling.ttf");
  // Links to folders are not followed: this one would never end.
  fs::create_directory_symlink(root, root / "nested" / "loop");

  TLumFontCacheList cache;
  cache.SearchPath().push_back(dir.path().string());  // no trailing delimiter
  cache.BuildFontCache();
  std::vector<std::string> names;
  for (int i = 0; i < cache.GetCount(); ++i)
    names.push_back(fs::path(cache.GetItem(i)->FileName()).filename().string());
  // The order in which a folder lists its files is unspecified, so the names are sorted before
  // comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.TTF", "b.Otf", "c.ttf"}));
  for (int i = 0; i < cache.GetCount(); ++i) {
    EXPECT_EQ(cache.GetItem(i)->Owner(), &cache);
    // Searching backwards from position 0 tests for a prefix: the delimiter missing from the
    // search path must have been put in before the file name.
    EXPECT_EQ(cache.GetItem(i)->FileName().rfind(dir.path().string() + "/", 0), 0u)
        << cache.GetItem(i)->FileName();
  }
  EXPECT_NE(cache.Find("LiberationSans-Italic"), nullptr);
}

TEST(FontCache, SearchPathEdgeCases) {
  TLumFontCacheList empty;
  try {
    empty.BuildFontCache();
    FAIL() << "no exception";
  } catch (const ETTF& e) {
    EXPECT_STREQ(e.what(), "No search path was defined");
  }

  TLumFontCacheList missing;
  missing.SearchPath().push_back(test::RepoPath("fonts/no-such-folder/"));
  // A folder that doesn't exist is passed over, unlike an empty search path, which raises ETTF.
  EXPECT_NO_THROW(missing.BuildFontCache());
  EXPECT_EQ(missing.GetCount(), 0);
  EXPECT_EQ(missing.FindFont("Liberation Sans"), nullptr);

  // Back slashes become the directory separator; a trailing one is accepted.
  TLumFontCacheList backslash;
  std::string p = test::RepoPath("fonts") + "\\";
  backslash.SearchPath().push_back(p);
  backslash.BuildFontCache();
  EXPECT_EQ(backslash.GetCount(), 4);
  // BuildFontCache rewrites the search path entry itself, so the caller sees the converted form.
  EXPECT_EQ(backslash.SearchPath()[0].back(), '/');
}

TEST(FontCache, RepeatedBuildsAppendDuplicatesButAnswerTheSame) {
  TLumFontCacheList cache;
  cache.SearchPath().push_back(test::RepoPath("fonts"));
  cache.BuildFontCache();
  TLumFontCacheItem* bold = cache.Find("Liberation Sans", true, false);
  TLumFontCacheItem* regular = cache.FindFont("Liberation Sans");
  cache.SearchPath().push_back(test::RepoPath("fonts/"));
  cache.BuildFontCache();
  // The second build keeps the first 4 entries and scans both paths, adding 4 for each although
  // they name the same folder.
  EXPECT_EQ(cache.GetCount(), 4 + 4 + 4);
  // Entries keep their address while the list grows, and the earliest match wins over its
  // duplicates.
  EXPECT_EQ(cache.Find("Liberation Sans", true, false), bold);
  EXPECT_EQ(cache.FindFont("Liberation Sans"), regular);
  EXPECT_EQ(cache.FindFamily("Liberation Sans").size(), 12u);
}

// FindFont remembers its answers; they must follow every change of the list.
TEST(FontCache, FindFontAnswersFollowTheList) {
  TLumFontCacheList cache;
  cache.Add(std::make_unique<TLumFontCacheItem>(Bundled("Bold")));
  // If this miss is remembered, the next Add has to drop it, or the regular face would not be
  // found below.
  EXPECT_EQ(cache.FindFont("LiberationSans"), nullptr);
  TLumFontCacheItem* bold = cache.FindFont("Liberation Sans");  // any face of the family
  EXPECT_EQ(bold, cache.GetItem(0));
  cache.Add(std::make_unique<TLumFontCacheItem>(Bundled("Regular")));
  EXPECT_EQ(cache.FindFont("LiberationSans"), cache.GetItem(1));
  EXPECT_EQ(cache.FindFont("Liberation Sans"), cache.GetItem(1));  // now the regular face
  cache.SetItem(1, std::make_unique<TLumFontCacheItem>(Bundled("Italic")));
  EXPECT_EQ(cache.FindFont("LiberationSans"), nullptr);
  // SetItem has replaced the regular face, so the family name falls back to the first entry, the
  // bold one.
  EXPECT_EQ(cache.FindFont("Liberation Sans"), bold);
}

TEST(FontCache, EntryErrors) {
  try {
    TLumFontCacheItem item("");
    FAIL() << "no exception";
  } catch (const ETTF& e) {
    EXPECT_STREQ(e.what(), "The FileName property is empty, so we can't load font data.");
  }

  testsupport::TempDir dir("gone");
  const std::string file = dir / "gone.ttf";
  TLumFontCacheItem gone(file);  // nothing is read at construction
  try {
    (void)gone.FamilyName();
    FAIL() << "no exception";
  } catch (const ETTF& e) {
    EXPECT_EQ(std::string(e.what()), "The font file <" + file + "> can't be found.");
  }
}

TEST(FontCache, DamagedFileFailsOnceThenIsPassedOver) {
  testsupport::TempDir dir("damaged");
  // These 12 bytes are a header that announces one table, with no directory record after it.
  testsupport::WriteBytes(dir / "a_broken.ttf", {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  TLumFontCacheList cache;
  cache.Add(std::make_unique<TLumFontCacheItem>(dir / "a_broken.ttf"));
  cache.Add(std::make_unique<TLumFontCacheItem>(Bundled("Regular")));
  // The lookup reaches the broken entry first, as it was added first, and the parse error ends the
  // search before the regular face.
  EXPECT_THROW(cache.FindFont("LiberationSans"), ETTF);
  // The partly loaded entry keeps empty names and is not parsed again.
  TLumFontCacheItem* found = cache.FindFont("LiberationSans");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, cache.GetItem(1));
  EXPECT_EQ(cache.GetItem(0)->PostScriptName(), "");
  // With no metrics loaded, measuring returns 0 instead of raising.
  EXPECT_EQ(cache.GetItem(0)->TextWidth("abc", 12), 0);
  float d = 0;
  EXPECT_EQ(cache.GetItem(0)->TextHeight("abc", 12, d), 0);
}

TEST(FontCache, GlobalCache) {
  TLumFontCacheList& a = gTTFontCache();
  EXPECT_EQ(&a, &gTTFontCache());
  // This is the default DPI; the tests here change it only in a list of their own, so their order
  // doesn't matter.
  EXPECT_EQ(a.DPI(), 96);
}

}  // namespace
}  // namespace lum::fonts
