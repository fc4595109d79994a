// The TrueType parser against values read with fontTools (kept as a fixture),
// and against small synthetic fonts for the rules fontTools cannot show.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "fonts/lumfonttextmapping.h"
#include "fonts/lumparsettf.h"
#include "fonts/lumttfencodings.h"
#include "fonts/tests/font_builder.h"
#include "fonts/tests/test_common.h"

namespace lum::fonts {
namespace {

using test::Bytes;
using test::FontBuilder;
using test::MinimalFont;
using test::Segment;

// One glyph line of the fixture. The code is 32 bits wide because the fixture may list characters
// above U+FFFF, which the comparison skips.
struct ExpectedGlyph {
  uint32_t code;
  uint16_t glyph;
  uint16_t advance;
};

// Values stay as raw text, so names and numbers share one map; the test converts the numeric ones
// when it compares them.
struct ExpectedFont {
  std::string file;
  std::map<std::string, std::string> values;
  std::vector<ExpectedGlyph> glyphs;
};

// Reads the fixture line by line. A "font" line opens a record and the lines after it attach to
// the last record, so each group must begin with its font line.
std::vector<ExpectedFont> LoadExpected() {
  std::ifstream in(test::DataPath("bundled_fonts_expected.txt"));
  std::vector<ExpectedFont> fonts;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first space splits the line, so a value that itself contains spaces stays whole.
    // Without a space, find gives npos, the key is the entire line and the value is empty.
    const auto sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "font") {
      fonts.push_back({value, {}, {}});
    } else if (key == "glyph") {
      std::istringstream is(value);
      ExpectedGlyph g{};
      is >> g.code >> g.glyph >> g.advance;
      fonts.back().glyphs.push_back(g);
    } else if (key != "end" && !fonts.empty()) {
      // "end" lines and keys before the first font are dropped. A key repeated within one font
      // keeps its last value.
      fonts.back().values[key] = value;
    }
  }
  return fonts;
}

TEST(TTFParser, BundledFontsMatchFontTools) {
  const auto expected = LoadExpected();
  // If the fixture cannot be opened, LoadExpected returns an empty list. Without this check the
  // loop would then run zero times and the test would pass having compared nothing.
  ASSERT_EQ(expected.size(), 4u);
  for (const auto& e : expected) {
    SCOPED_TRACE(e.file);
    TTFFileInfo f;
    f.LoadFromFile(test::RepoPath("fonts/" + e.file));
    // at() throws on a missing key, so a gap in the fixture fails the test instead of comparing
    // against an empty default.
    auto v = [&](const char* k) { return e.values.at(k); };
    auto n = [&](const char* k) { return std::stol(e.values.at(k)); };
    EXPECT_EQ(f.PostScriptName, v("postScriptName"));
    EXPECT_EQ(f.FamilyName, v("familyName"));
    EXPECT_EQ(f.HumanFriendlyName, v("humanFriendlyName"));
    EXPECT_EQ(f.UnitsPerEm(), n("unitsPerEm"));
    EXPECT_EQ(f.Ascender(), n("ascender"));
    EXPECT_EQ(f.Descender(), n("descender"));
    EXPECT_EQ(f.CapHeight(), n("capHeight"));
    EXPECT_EQ(f.NumGlyphs(), n("numGlyphs"));
    EXPECT_EQ(f.FHHead.NumberOfHMetrics, n("numberOfHMetrics"));
    // The angle is compared as the stored 16.16 fixed-point number, so no rounding is involved:
    // -12 degrees would be -786432.
    EXPECT_EQ(f.FPostScript.ItalicAngle, n("italicAngleX65536"));
    EXPECT_EQ(f.FPostScript.isFixedPitch, static_cast<uint32_t>(n("isFixedPitch")));
    EXPECT_EQ(f.FOS2Data.fsSelection, n("fsSelection"));
    // Bit 5 of fsSelection, value 32, is the OS/2 table's bold flag.
    EXPECT_EQ(f.Bold(), (n("fsSelection") & 32) != 0);
    EXPECT_TRUE(f.Embeddable());
    std::istringstream bb(v("bbox"));
    for (int i = 0; i < 4; ++i) {
      int x;
      bb >> x;
      EXPECT_EQ(f.FHead.BBox[i], x) << "bbox " << i;
    }
    EXPECT_EQ(f.OriginalSize(), testsupport::ReadBytes(test::RepoPath("fonts/" + e.file)).size());
    for (const auto& g : e.glyphs) {
      // GetGlyphIndex takes 16 bits. The cast would turn a code such as 0x1F600 into 0xF600 and
      // look up a different character.
      if (g.code > 0xFFFF) continue;
      const uint16_t gid = f.GetGlyphIndex(static_cast<uint16_t>(g.code));
      EXPECT_EQ(gid, g.glyph) << "code " << g.code;
      EXPECT_EQ(f.GetAdvanceWidth(gid), g.advance) << "code " << g.code;
    }
  }
}

TEST(TTFParser, DerivedFiguresOfRegularFont) {
  TTFFileInfo f;
  f.LoadFromFile(test::RepoPath("fonts/LiberationSans-Regular.ttf"));
  // fontTools: xMin -1114 yMin -621 xMax 2666 yMax 2007 at 2048 units per em.
  EXPECT_EQ(f.BBox(), "-544 -303 1302 980");
  EXPECT_EQ(f.StemV(), 70);
  EXPECT_FLOAT_EQ(f.ItalicAngle(), 0.0f);
  // ToNatural scales font units to thousandths of an em, rounded: 1229 * 1000 / 2048 = 600.1 gives
  // 600. GetMissingWidth is not scaled; its 569 would be 278 in thousandths.
  EXPECT_EQ(f.ToNatural(1229), 600);
  EXPECT_EQ(f.ToNatural(1139), 556);    // "a" of Helvetica-like metrics
  EXPECT_EQ(f.GetMissingWidth(), 569);  // the space
  // The head revision keeps the exact stored value next to the scaled fraction.
  EXPECT_EQ(f.FHead.FontRevision.Version >> 16, f.FHead.FontRevision.Major);

  // CharWidth is indexed by the code page's byte, not by Unicode. Byte 128 is U+20AC in cp1252, so
  // its entry is the Euro sign's advance of 1139 units, scaled to 556.
  f.PrepareFontDefinition("cp1252", true);
  EXPECT_EQ(f.CharWidth[65], f.ToNatural(1366));   // A
  EXPECT_EQ(f.CharWidth[128], f.ToNatural(1139));  // Euro sign
  EXPECT_EQ(f.CharWidth[0x81], 569);               // unassigned: missing width in font units
  EXPECT_EQ(f.CharWidth[10], 569);                 // control code: .notdef
  EXPECT_EQ(f.MakeDifferences(), "");
}

// The post table measures the angle counter-clockwise from the vertical, so faces that lean right
// have a negative one.
TEST(TTFParser, ItalicAngleOfItalicFonts) {
  for (const char* name : {"LiberationSans-Italic.ttf", "LiberationSans-BoldItalic.ttf"}) {
    TTFFileInfo f;
    f.LoadFromFile(test::RepoPath(std::string("fonts/") + name));
    EXPECT_FLOAT_EQ(f.ItalicAngle(), -12.0f) << name;
  }
}

TEST(TTFParser, Format4Mapping) {
  struct Case {
    const char* what;
    // A segment is start code, end code, delta and range offset. With offset 0 the glyph is code
    // plus delta modulo 65536, as in 32 - 29 = 3.
    std::vector<Segment> segs;
    // Used by segments with a non-zero range offset. The offset counts bytes from its own word, so
    // in the first of two segments 4 skips both offset words and lands on the first id here.
    std::vector<uint16_t> glyphIds;
    std::vector<std::pair<uint16_t, uint16_t>> expect;  // code -> glyph
  };
  // In the wrapping case 16 - 15 gives glyph 1, while codes below 15 would wrap to huge ids. In
  // the 65535 case the delta is 18: 0xFFFE wraps to 16, and 0xFFFF would give 17, a glyph the font
  // has, yet must stay 0. With an id array the delta is added to the id found, 3 + 2 = 5, but an
  // id of 0 means missing and stays 0.
  const std::vector<Case> cases = {
      {"delta -29 maps space to glyph 3",
       {{32, 126, -29, 0}, {0xFFFF, 0xFFFF, 1, 0}},
       {},
       {{32, 3}, {33, 4}, {126, 97}, {31, 0}, {127, 0}}},
      {"delta sums wrap modulo 65536",
       {{10, 20, -15, 0}, {0xFFFF, 0xFFFF, 1, 0}},
       {},
       {{15, 0}, {16, 1}, {20, 5}}},
      {"code 65535 never mapped",
       {{0xFFF0, 0xFFFF, static_cast<int16_t>(0x0010 + 2), 0}},
       {},
       {{0xFFF0, 2}, {0xFFFE, 16}, {0xFFFF, 0}}},
      {"glyph id array",
       {{65, 67, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}},
       {7, 0, 9},
       {{65, 7}, {66, 0}, {67, 9}}},
      {"glyph id array with delta",
       {{65, 66, 2, 4}, {0xFFFF, 0xFFFF, 1, 0}},
       {3, 0},
       {{65, 5}, {66, 0}}},
      {"index past the glyph id array is glyph 0",
       {{65, 70, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}},
       {1, 2},
       {{65, 1}, {66, 2}, {67, 0}, {70, 0}}},
      {"end below start is skipped",
       {{50, 40, 0, 0}, {60, 61, -58, 0}, {0xFFFF, 0xFFFF, 1, 0}},
       {},
       {{45, 0}, {50, 0}, {60, 2}, {61, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTFFileInfo f;
    // 1000 glyphs so that none of the expected ids is cut off as missing.
    f.LoadFromBytes(MinimalFont(FontBuilder::Cmap4(c.segs, c.glyphIds), 1000).Build());
    for (auto [code, glyph] : c.expect) EXPECT_EQ(f.GetGlyphIndex(code), glyph) << "code " << code;
  }
}

TEST(TTFParser, DeltaBelowZeroWrapsInsteadOfGlyphZero) {
  // Code 5 with delta -10 gives 65531, which is no glyph of a 10-glyph font:
  // it ends up as glyph 0 only because the font does not have that glyph.
  TTFFileInfo small;
  small.LoadFromBytes(
      MinimalFont(FontBuilder::Cmap4({{5, 5, -10, 0}, {0xFFFF, 0xFFFF, 1, 0}}), 10).Build());
  EXPECT_EQ(small.GetGlyphIndex(5), 0);
  // 0xFFF0 + 0x20 wraps to 0x10.
  TTFFileInfo f;
  // The font has 100 glyphs so that glyph 16 exists. In a 10-glyph font like the one above, the
  // result would be cut to 0 and the wrap would not show.
  f.LoadFromBytes(
      MinimalFont(FontBuilder::Cmap4({{0xFFF0, 0xFFF0, 0x20, 0}, {0xFFFF, 0xFFFF, 1, 0}}), 100)
          .Build());
  EXPECT_EQ(f.GetGlyphIndex(0xFFF0), 0x10);
}

TEST(TTFParser, GlyphLookupOutsideTheMapIsGlyphZero) {
  TTFFileInfo f;
  // Delta -63 maps 65 to glyph 2 and 66 to glyph 3.
  f.LoadFromBytes(
      MinimalFont(FontBuilder::Cmap4({{65, 66, -63, 0}, {0xFFFF, 0xFFFF, 1, 0}})).Build());
  EXPECT_EQ(f.GetGlyphIndex(66), 3);
  EXPECT_EQ(f.GetGlyphIndex(0x4E00), 0);  // beyond the highest end code of the map

  // A cmap without a Windows Unicode subtable leaves every code unmapped.
  Bytes sub;
  test::Put16(sub, 0);  // format 0 on a Mac subtable, never read
  TTFFileInfo mac;
  mac.LoadFromBytes(MinimalFont(FontBuilder::CmapWith(1, 0, sub)).Build());
  // A font without a usable map still loads. The lack shows only as an empty Chars and glyph 0 for
  // the lookup.
  EXPECT_TRUE(mac.Chars.empty());
  EXPECT_EQ(mac.GetGlyphIndex(65), 0);
}

TEST(TTFParser, NonFormat4UnicodeSubtableIsRejected) {
  Bytes sub;
  test::Put16(sub, 6);
  for (int i = 0; i < 4; ++i) test::Put16(sub, 0);
  TTFFileInfo f;
  // Caught by hand rather than with EXPECT_THROW because the message, which names the format
  // found, is part of what is checked.
  try {
    f.LoadFromBytes(MinimalFont(FontBuilder::CmapWith(3, 1, sub)).Build());
    FAIL() << "no exception";
  } catch (const ETTF& e) {
    EXPECT_STREQ(e.what(), "Unexpected unicode subtable format, expected 4, got 6");
  }
}

TEST(TTFParser, AdvanceWidths) {
  // Two long metrics for five glyphs: glyphs 2..4 repeat the last advance.
  FontBuilder fb;
  fb.AddTable("head", FontBuilder::Head(2048));
  fb.AddTable("hhea", FontBuilder::Hhea(2));
  // Two pairs of advance and left side bearing, then bare bearings for the other three glyphs,
  // which adds up to the five in maxp.
  fb.AddTable("hmtx", FontBuilder::Hmtx({{500, 1}, {700, 2}}, {3, 4, 5}));
  fb.AddTable("maxp", FontBuilder::Maxp(5));
  TTFFileInfo f;
  f.LoadFromBytes(fb.Build());
  EXPECT_EQ(f.GetAdvanceWidth(0), 500);
  EXPECT_EQ(f.GetAdvanceWidth(1), 700);
  EXPECT_EQ(f.GetAdvanceWidth(4), 700);
  // An id far beyond the glyph count is no error either: it gets the last advance like any glyph
  // past the long metrics.
  EXPECT_EQ(f.GetAdvanceWidth(60000), 700);
}

TEST(TTFParser, MetricsDoNotDependOnDirectoryOrder) {
  // hmtx listed before hhea: hhea's metric count is still used.
  FontBuilder fb;
  fb.AddTable("hmtx", FontBuilder::Hmtx({{500, 1}, {700, 2}, {900, 3}}));
  fb.AddTable("head", FontBuilder::Head(1000));
  fb.AddTable("hhea", FontBuilder::Hhea(3));
  TTFFileInfo f;
  // Reading hmtx as soon as it is met would use a metric count of 0 and give zero widths, like the
  // fonts below. There is no maxp here, so the widths must not depend on it.
  f.LoadFromBytes(fb.Build());
  EXPECT_EQ(f.GetAdvanceWidth(2), 900);

  // No hhea at all, or a metric count of 0: every width is 0.
  for (bool withHhea : {false, true}) {
    FontBuilder g;
    g.AddTable("head", FontBuilder::Head(1000));
    if (withHhea) g.AddTable("hhea", FontBuilder::Hhea(0));
    g.AddTable("hmtx", FontBuilder::Hmtx({{500, 1}}));
    TTFFileInfo h;
    h.LoadFromBytes(g.Build());
    EXPECT_EQ(h.GetAdvanceWidth(0), 0);
    EXPECT_EQ(h.GetAdvanceWidth(7), 0);
  }
}

TEST(TTFParser, NamesComeFromUsEnglishWindowsRecords) {
  FontBuilder fb;
  fb.AddTable("head", FontBuilder::Head(1000));
  // Each record is platform, encoding, language, name id and text. Language 0x409 is US English
  // and 0x407 German; ids 1, 4 and 6 are the family, full and PostScript names.
  fb.AddTable("name", FontBuilder::NameTable({{1, 0, 0, 1, u"Mac Family"},
                                              {3, 1, 0x407, 1, u"Deutsche Familie"},
                                              {3, 1, 0x407, 6, u"Fam-Regular"},
                                              {3, 1, 0x409, 6, u"Other-PS"},
                                              {3, 1, 0x407, 4, u"Voller Name"}}));
  TTFFileInfo f;
  f.LoadFromBytes(fb.Build());
  // Family names exist in the Mac and German records, but neither stands in for the absent US
  // English one, so the field stays empty.
  EXPECT_EQ(f.FamilyName, "");
  EXPECT_EQ(f.HumanFriendlyName, "");
  EXPECT_EQ(f.PostScriptName, "Fam-Regular");  // first name 6 of any language
  ASSERT_EQ(f.FNameEntries.size(), 5u);
  EXPECT_EQ(f.FNameEntries[0].Value, "Mac Family");

  FontBuilder u;
  u.AddTable("head", FontBuilder::Head(1000));
  u.AddTable("name", FontBuilder::NameTable({{3, 1, 0x409, 1, u"Caf\u00e9 \u0416"}}));
  TTFFileInfo g;
  g.LoadFromBytes(u.Build());
  // Names are stored as UTF-16 and handed out as UTF-8: U+00E9 becomes C3 A9 and U+0416 becomes D0
  // 96.
  EXPECT_EQ(g.FamilyName, "Caf\xc3\xa9 \xd0\x96");
}

TEST(TTFParser, CapHeightAndEmbedding) {
  struct Case {
    uint16_t version;
    int16_t fsType;
    int16_t expectCap;
    bool embeddable;
  };
  // The OS/2 table has a cap height only from version 2 on, so versions 0 and 1 fall back to the
  // ascender, 750. Embedding is refused when fsType has bit 2 (restricted licence) or bit 512
  // (bitmaps only), the latter also combined as in 513; 4, 8 and 256 do not forbid it.
  const Case cases[] = {{1, 0, 750, true},    {2, 2, 640, false}, {3, 512, 640, false},
                        {3, 513, 640, false}, {4, 4, 640, true},  {4, 8, 640, true},
                        {4, 256, 640, true},  {0, 0, 750, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " fsType " << c.fsType);
    FontBuilder fb;
    fb.AddTable("head", FontBuilder::Head(1000));
    fb.AddTable("OS/2", FontBuilder::OS2(c.version, c.fsType, 750, -250, 640));
    TTFFileInfo f;
    f.LoadFromBytes(fb.Build());
    EXPECT_EQ(f.CapHeight(), c.expectCap);
    EXPECT_EQ(f.Embeddable(), c.embeddable);
    if (c.embeddable) {
      EXPECT_NO_THROW(f.PrepareFontDefinition("cp1252", true));
    } else {
      try {
        f.PrepareFontDefinition("cp1252", true);
        ADD_FAILURE() << "embedding allowed";
      } catch (const ETTF& e) {
        EXPECT_STREQ(e.what(), "Font licence does not allow embedding");
      }
      // The licence matters only when embedding is asked for. The same object remains usable after
      // the refusal above.
      EXPECT_NO_THROW(f.PrepareFontDefinition("cp1252", false));
    }
  }
}

TEST(TTFParser, RejectsDamagedStructures) {
  struct Case {
    const char* what;
    Bytes data;
    // Only a part of the message is matched, enough to show that the intended check fired and not
    // an earlier one.
    const char* messagePart;
  };
  auto withHead = [](uint16_t upem) {
    FontBuilder fb;
    fb.AddTable("head", FontBuilder::Head(upem));
    return fb.Build();
  };
  // The cmap header takes 4 bytes and its one record 8, so the subtable starts at byte 12. Its
  // big-endian length sits at 12 + 2 (high byte) and 12 + 3 (low byte), which the edits below
  // change.
  Bytes shortCmap = FontBuilder::Cmap4({{65, 66, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}});
  test::Put16(shortCmap, 0);  // keep the table long, but claim a short subtable:
  shortCmap[12 + 3] = 20;     // length 20 < 16 + 8 * 2
  Bytes longCmap = FontBuilder::Cmap4({{65, 66, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}});
  longCmap[12 + 2] = 0x10;  // length 4096 > table
  Bytes hugeHmtx;
  {
    FontBuilder fb;
    fb.AddTable("head", FontBuilder::Head(1000));
    // 500 metrics need 2000 bytes, but the hmtx table holds a single pair of 4 bytes.
    fb.AddTable("hhea", FontBuilder::Hhea(500));
    fb.AddTable("hmtx", FontBuilder::Hmtx({{1, 1}}));
    hugeHmtx = fb.Build();
  }
  Bytes tableOutside = withHead(1000);
  tableOutside[12 + 8] = 0x7F;  // head offset far beyond the end
  Bytes manyTables = withHead(1000);
  // This is the high byte of the table count, so the directory claims over 4096 entries of 16
  // bytes, more than 64 KB.
  manyTables[4] = 0x10;
  // The text is 13 bytes, longer than the 12-byte header, so it fails on its signature and not as
  // truncated. The collection header declares zero fonts, so even face 0 is past the end.
  const std::vector<Case> cases = {
      {"empty", {}, "truncated"},
      {"text file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'},
       "Not a TrueType"},
      {"collection", Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0}, "past the end"},
      {"units per em 0", withHead(0), "units per em (0)"},
      {"units per em 65535", withHead(65535), "units per em"},
      {"no head", FontBuilder().Build(), "no head table"},
      {"directory past the end", manyTables, "directory"},
      {"table outside the file", tableOutside, "outside"},
      {"format 4 shorter than its segments", MinimalFont(shortCmap).Build(), "too short"},
      {"format 4 longer than the cmap", MinimalFont(longCmap).Build(), "does not fit"},
      {"hmtx shorter than its metric count", hugeHmtx, "hmtx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTFFileInfo f;
    try {
      f.LoadFromBytes(c.data);
      ADD_FAILURE() << "loaded";
    } catch (const ETTF& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
    EXPECT_FALSE(f.Loaded());
  }
}

TEST(TTFParser, OpenTypeWithCffOutlines) {
  // "OTTO" fonts have the 6-byte maxp of version 0.5 and no glyf/loca.
  test::Bytes maxp;
  test::Put32(maxp, 0x00005000);
  test::Put16(maxp, 4);
  FontBuilder otf;
  // Twenty zero bytes are no valid CFF data; loading, metrics and glyph lookup do not need the
  // outlines.
  otf.AddTable("CFF ", test::Bytes(20, 0));
  otf.AddTable("head", FontBuilder::Head(1000));
  otf.AddTable("hhea", FontBuilder::Hhea(4));
  otf.AddTable("hmtx", FontBuilder::Hmtx({{500, 0}, {600, 0}, {700, 0}, {800, 0}}));
  otf.AddTable("maxp", maxp);
  otf.AddTable("cmap", FontBuilder::Cmap4({{65, 67, -64, 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  test::Bytes data = otf.Build();
  // The signature is overwritten after Build, which leaves the directory and tables as they were.
  data[0] = 'O', data[1] = 'T', data[2] = 'T', data[3] = 'O';
  TTFFileInfo f;
  f.LoadFromBytes(data);
  EXPECT_EQ(f.NumGlyphs(), 4);
  // The 6-byte maxp ends after the glyph count, so the fields that follow in the longer version
  // read as 0.
  EXPECT_EQ(f.FMaxP.MaxPoints, 0);
  EXPECT_EQ(f.FMaxP.VersionNumber.Version, 0x00005000u);
  EXPECT_EQ(f.FMaxP.VersionNumber.Minor, 3125);  // 0x5000 / 65536 in ten-thousandths
  // 'C' is 67, and 67 - 64 gives glyph 3, the fourth metric. 'D' lies past the segment.
  EXPECT_EQ(f.GetAdvanceWidth(f.GetGlyphIndex('C')), 800);
  EXPECT_EQ(f.GetGlyphIndex('D'), 0);
}

TEST(TTFParser, MissingFileRaises) {
  TTFFileInfo f;
  // Only the platform's general exception is expected here, while damaged data above must raise
  // ETTF.
  EXPECT_THROW(f.LoadFromFile(test::RepoPath("fonts/no-such-font.ttf")), lum::platform::Exception);
}

TEST(TTFParser, LoadFromStreamReadsTheWholeStream) {
  std::ifstream in(test::RepoPath("fonts/LiberationSans-Bold.ttf"), std::ios::binary);
  TTFFileInfo f;
  f.LoadFromStream(in);
  EXPECT_EQ(f.PostScriptName, "LiberationSans-Bold");
  EXPECT_TRUE(f.Bold());
  EXPECT_EQ(f.StemV(), 120);

  lum::platform::TMemoryStream ms;
  ms.LoadFromFile(test::RepoPath("fonts/LiberationSans-Italic.ttf"));
  // Rewinds so that parsing starts at the font's first byte, wherever LoadFromFile left the
  // position. The size check below would reveal a partial read.
  ms.SetPosition(0);
  TTFFileInfo g;
  g.LoadFromStream(ms);
  EXPECT_EQ(g.PostScriptName, "LiberationSans-Italic");
  EXPECT_EQ(g.OriginalSize(), ms.Size());
}

// Add returns the new item's index, or -1 when the CharID is already present. The first mapping
// then stays: 66 keeps glyph 37, and the rejected 99 does not count towards the maximum.
TEST(TextMappingList, AddKeepsCharIdsUnique) {
  TTextMappingList l;
  EXPECT_EQ(l.Add(66, 37), 0);
  EXPECT_EQ(l.Add(65, 36), 1);
  EXPECT_EQ(l.Add(66, 99), -1);
  EXPECT_EQ(l.Add(std::make_unique<TTextMapping>(65, 1)), -1);
  EXPECT_EQ(l.GetCount(), 2);
  EXPECT_EQ(l[0].GlyphID, 37u);
  EXPECT_EQ(l.GetMaxGlyphID(), 37u);
  // Sorting by CharID makes the indexes returned by Add stale: 66 was added at 0 and is now at 1.
  l.Sort();
  EXPECT_EQ(l[0].CharID, 65u);
  EXPECT_EQ(l[1].CharID, 66u);
  EXPECT_THROW(l.GetItem(2), lum::platform::EListError);
  EXPECT_EQ(TTextMappingList().GetMaxGlyphID(), 0u);
}

TEST(TTFEncodings, LookupAndTables) {
  struct Case {
    const char* name;
    TTTFEncoding enc;
    int code;
    int32_t value;
    const char* glyph;
  };
  // A value of -1 marks a code the code page leaves unassigned. A valid value does not imply a
  // glyph name: the tab has value 9 but is ".notdef". Two codes may share a name, as 32 and 0xA0
  // do with "space". The mixed-case names check that the lookup ignores case.
  const Case cases[] = {
      {"cp1252", tecp1252, 0x80, 0x20AC, "Euro"},
      {"CP1252", tecp1252, 0x81, -1, ".notdef"},
      {"cp1252", tecp1252, 0xA0, 0xA0, "space"},
      {"cp1252", tecp1252, 32, 32, "space"},
      {"cp1252", tecp1252, 9, 9, ".notdef"},
      {"Iso_8859_1", teiso_8859_1, 0x80, 0x80, ".notdef"},
      {"iso_8859_15", teiso_8859_15, 0xA4, 0x20AC, "Euro"},
      {"cp1251", tecp1251, 0xC0, 0x410, "Acyrillic"},
      {"koi8_r", tekoi8_r, 0xC1, 0x430, "acyrillic"},
      {"cp874", tecp874, 0xA1, 0x0E01, "kokaithai"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetEncoding(c.name), c.enc);
    const TTTFEncodingNames* names;
    const TTTFEncodingValues* values;
    GetEncodingTables(c.enc, names, values);
    // Must be an ASSERT, since the next lines dereference both pointers.
    ASSERT_TRUE(names && values);
    EXPECT_EQ((*values)[c.code], c.value);
    EXPECT_STREQ((*names)[c.code], c.glyph);
  }
  EXPECT_EQ(GetEncoding("utf-8"), teUnknown);
  const TTTFEncodingNames* names = nullptr;
  const TTTFEncodingValues* values = nullptr;
  // An unknown encoding has no tables and leaves both pointers null, so a caller has to check them
  // before indexing.
  GetEncodingTables(teUnknown, names, values);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(values, nullptr);
}

}  // namespace
}  // namespace lum::fonts
