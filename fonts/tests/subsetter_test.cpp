// The subsetter: file layout and tables checked directly, outlines and tables
// checked with fontTools, and damaged glyph data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fonts/lumfontutil.h"
#include "fonts/lumttfsubsetter.h"
#include "fonts/tests/font_builder.h"
#include "fonts/tests/test_common.h"
#include "platform/byteorder.h"

namespace lum::fonts {
namespace {

using lum::platform::GetBE16;
using lum::platform::GetBE32;
using test::Bytes;
using test::FontBuilder;

// The tests hard-code glyph ids of this very font, such as 36 for A, 37 for B and 134 for A
// dieresis, so a different font file here would break them.
const std::string kRegular = "fonts/LiberationSans-Regular.ttf";

// The fields follow the order of a directory record after its tag, and Directory fills them by
// position, so they cannot be reordered alone.
struct Table {
  uint32_t checksum, offset, length;
};

// Reads the table count at offset 4, then one 16-byte record per table after the 12-byte header;
// record 1, for example, starts at 28. The buffer must hold the complete directory. The map sorts
// by tag, so the order of records in the file has to be checked on the raw bytes.
std::map<std::string, Table> Directory(const Bytes& f) {
  std::map<std::string, Table> d;
  const uint16_t n = GetBE16(&f[4]);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* r = &f[12 + 16 * i];
    d[std::string(reinterpret_cast<const char*>(r), 4)] = {GetBE32(r + 4), GetBE32(r + 8),
                                                           GetBE32(r + 12)};
  }
  return d;
}

// Copies of the subsetter's results, so that they can be examined after the subsetter itself is
// gone.
struct Subset {
  Bytes bytes;
  std::vector<std::pair<int32_t, int32_t>> glyphs;  // old, new
};

// Changes the caller's mapping as well: afterwards it is sorted, has an entry for character 0 and
// carries the new glyph ids. The glyph list is read after SaveToBytes so that it holds the final
// numbering, components of composite glyphs included.
Subset MakeSubset(TTFFileInfo& info, TTextMappingList& mapping) {
  TFontSubsetter s(&info, &mapping);
  Subset r;
  r.bytes = s.SaveToBytes();
  for (const auto& g : s.GlyphIDs()) r.glyphs.emplace_back(g->GID, g->NewGID);
  return r;
}

// Adds one entry per UTF-16 unit, so U+1F600 arrives as the surrogates D83D and DE00, each looked
// up separately. Units that the font does not map are added too, with glyph 0.
void AddText(TTFFileInfo& info, TTextMappingList& mapping, const std::string& utf8) {
  for (char16_t u : Utf8ToUtf16(utf8)) mapping.Add(u, info.GetGlyphIndex(static_cast<uint16_t>(u)));
}

TEST(FontSubsetter, TwoAdjacentCharacters) {
  TTFFileInfo info;
  info.LoadFromFile(test::RepoPath(kRegular));
  TTextMappingList mapping;
  mapping.Add(66, 37);  // B, added first: the list gets sorted
  mapping.Add(65, 36);  // A
  Subset s = MakeSubset(info, mapping);
  // Glyph 0 is in the subset although no character asked for it, and the used glyphs are numbered
  // after it in ascending order of their old ids.
  ASSERT_EQ(s.glyphs, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {36, 1}, {37, 2}}));
  {
    // The same bytes through a platform stream, written at its position.
    TTextMappingList again;
    // Added in the opposite order to the first mapping; the equal bytes below show that the order
    // of adding has no effect on the file.
    again.Add(65, 36);
    again.Add(66, 37);
    TFontSubsetter t(&info, &again);
    lum::platform::TMemoryStream ms;
    // Moves the stream position to 2, so the font has to start there and leave these two bytes in
    // front of it.
    ms.WriteString("xy");
    t.SaveToStream(ms);
    ASSERT_EQ(static_cast<size_t>(ms.Size()), 2 + s.bytes.size());
    EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), ms.Memory() + 2));
  }
  // Two characters were added; the third entry is the one for character 0, which sorts to the
  // front.
  ASSERT_EQ(mapping.GetCount(), 3);
  EXPECT_EQ(mapping[0].CharID, 0u);
  EXPECT_EQ(mapping[1].CharID, 65u);
  EXPECT_EQ(mapping[1].NewGlyphID, 1u);
  EXPECT_EQ(mapping[2].NewGlyphID, 2u);

  auto dir = Directory(s.bytes);
  const uint8_t* maxp = &s.bytes[dir.at("maxp").offset];
  EXPECT_EQ(GetBE16(maxp + 4), 3);
  const uint8_t* cmap = &s.bytes[dir.at("cmap").offset];
  // The 12 bytes are the cmap header (4) and one encoding record (8). A format 4 subtable takes 16
  // bytes plus 8 per segment, so the run A-B and the closing 0xFFFF segment make 32.
  EXPECT_EQ(dir.at("cmap").length, 12u + 32u);
  const uint8_t* sub = cmap + 12;
  // The subtable as 16-bit words, starting with format, length and language. With a delta of -64,
  // code 65 gives glyph 1 and 66 gives glyph 2; in the closing segment 0xFFFF + 1 wraps to glyph
  // 0.
  const uint16_t expect[] = {4,
                             32,
                             0,
                             4,
                             4,
                             1,
                             0,  // header: segX2 4, range 4, selector 1, shift 0
                             66,
                             0xFFFF,
                             0,
                             65,
                             0xFFFF,  // ends, pad, starts
                             static_cast<uint16_t>(-64),
                             1,
                             0,
                             0};  // deltas, range offsets
  for (size_t i = 0; i < std::size(expect); ++i)
    EXPECT_EQ(GetBE16(sub + 2 * i), expect[i]) << "word " << i;

  // The subset parses, maps A and B to the new glyphs and keeps their widths.
  TTFFileInfo back;
  // Reading the result with the project's own parser checks that the tables agree with each other,
  // not just that single words are right.
  back.LoadFromBytes(s.bytes);
  EXPECT_EQ(back.GetGlyphIndex(65), 1);
  EXPECT_EQ(back.GetGlyphIndex(66), 2);
  // C is in the source font but was not requested, so it has to come out as unmapped.
  EXPECT_EQ(back.GetGlyphIndex(67), 0);
  EXPECT_EQ(back.GetAdvanceWidth(1), info.GetAdvanceWidth(36));
  // Each of the three glyphs has its own advance entry; none relies on repeating the last width.
  EXPECT_EQ(back.FHHead.NumberOfHMetrics, 3);
  // Format 1 means 32-bit loca offsets, which the layout test below relies on when it reads four
  // bytes per entry.
  EXPECT_EQ(back.FHead.IndexToLocFormat, 1);
  EXPECT_EQ(back.FHead.FontRevision.Version, info.FHead.FontRevision.Version);
  EXPECT_EQ(back.FHead.UnitsPerEm, 2048);
}

TEST(FontSubsetter, SegmentsOfTheNewCmap) {
  // Each case starts from a fresh font and mapping. The expected deltas are for the new glyph ids,
  // which depend on the sorted old ids and not on the order of the characters.
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> mapping;  // char, source glyph
    std::vector<std::array<int, 3>> segments;            // start, end, delta
  };
  // A delta is the new glyph id minus the code. A and C become glyphs 1 and 2, so 1 - 65 = -64 and
  // 2 - 67 = -65: two segments. With the glyphs swapped, A is drawn by old glyph 37, now 2, which
  // gives -63, and B by 36, now 1, which gives -65, so adjacent codes still cannot share a
  // segment. For the shared glyph, 1 - 90 = -89.
  const std::vector<Case> cases = {
      {"A and C are not adjacent",
       {{65, 36}, {67, 38}},
       {{65, 65, -64}, {67, 67, -65}, {0xFFFF, 0xFFFF, 1}}},
      {"A B C in one run", {{65, 36}, {66, 37}, {67, 38}}, {{65, 67, -64}, {0xFFFF, 0xFFFF, 1}}},
      {"adjacent codes, glyphs out of order",
       {{65, 37}, {66, 36}},
       {{65, 65, -63}, {66, 66, -65}, {0xFFFF, 0xFFFF, 1}}},
      // Two characters drawn with one glyph share its subset number.
      {"shared glyph", {{65, 36}, {90, 36}}, {{65, 65, -64}, {90, 90, -89}, {0xFFFF, 0xFFFF, 1}}},
      // A run that starts at glyph 0 gets no segment of its own (glyph 0 is
      // what an unmapped code gives anyway); when code 0's run goes on, the
      // segment starts one code later.
      {"unmapped code 1", {{1, 0}, {65, 36}}, {{65, 65, -64}, {0xFFFF, 0xFFFF, 1}}},
      {"code 1 continues the run of code 0",
       {{1, 36}, {65, 37}},
       {{1, 1, 0}, {65, 65, -63}, {0xFFFF, 0xFFFF, 1}}},
      {"the last run keeps code 0", {{1, 36}}, {{0, 1, 0}, {0xFFFF, 0xFFFF, 1}}},
      {"no characters", {}, {{0, 0, 0}, {0xFFFF, 0xFFFF, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTFFileInfo info;
    info.LoadFromFile(test::RepoPath(kRegular));
    TTextMappingList mapping;
    for (auto [ch, g] : c.mapping) mapping.Add(ch, g);
    Subset s = MakeSubset(info, mapping);
    auto dir = Directory(s.bytes);
    // Skips the cmap header and its single encoding record to reach the format 4 subtable.
    const uint8_t* sub = &s.bytes[dir.at("cmap").offset + 12];
    // The subtable stores twice the segment count.
    const size_t n = GetBE16(sub + 6) / 2;
    ASSERT_EQ(n, c.segments.size());
    for (size_t i = 0; i < n; ++i) {
      // The end codes start at byte 14; a padding word follows them, then the start codes and the
      // deltas. With two segments the three arrays begin at 14, 20 and 24.
      const int end = GetBE16(sub + 14 + 2 * i);
      const int start = GetBE16(sub + 16 + 2 * n + 2 * i);
      // Deltas are stored modulo 65536, so the word 0xFFC0 has to be read as signed to compare
      // equal to -64.
      const auto delta = static_cast<int16_t>(GetBE16(sub + 16 + 4 * n + 2 * i));
      EXPECT_EQ((std::array<int, 3>{start, end, delta}), c.segments[i]) << "segment " << i;
    }
    // Checks the mapping against the glyph list for each entry, the added character 0 included, so
    // the two ways of learning a new glyph id cannot drift apart.
    for (int i = 0; i < mapping.GetCount(); ++i) {
      const auto it = std::find_if(s.glyphs.begin(), s.glyphs.end(), [&](const auto& p) {
        return p.first == static_cast<int32_t>(mapping[i].GlyphID);
      });
      ASSERT_NE(it, s.glyphs.end());
      EXPECT_EQ(mapping[i].NewGlyphID, static_cast<uint32_t>(it->second))
          << "char " << mapping[i].CharID;
    }
  }
}

TEST(FontSubsetter, FileLayoutAndChecksums) {
  TTFFileInfo info;
  info.LoadFromFile(test::RepoPath(kRegular));
  TTextMappingList mapping;
  AddText(info, mapping, "Hello, \xc3\x84rger \xc3\xa9t\xc3\xa9");  // composite glyphs
  Subset s = MakeSubset(info, mapping);
  const Bytes& f = s.bytes;
  ASSERT_GE(f.size(), 12u);
  EXPECT_EQ(GetBE32(&f[0]), 0x00010000u);
  // The three search fields follow from ten tables: the largest power of two not above 10 is 8, so
  // searchRange is 8 * 16 = 128, entrySelector is log2(8) = 3 and rangeShift is 10 * 16 - 128 =
  // 32.
  EXPECT_EQ(GetBE16(&f[4]), 10);   // tables
  EXPECT_EQ(GetBE16(&f[6]), 128);  // searchRange
  EXPECT_EQ(GetBE16(&f[8]), 3);    // entrySelector
  EXPECT_EQ(GetBE16(&f[10]), 32);  // rangeShift
  std::vector<std::string> tags;
  // Reads the tags from the raw records, since the map from Directory would show them sorted
  // whatever their order in the file.
  for (int i = 0; i < 10; ++i) tags.emplace_back(reinterpret_cast<const char*>(&f[12 + 16 * i]), 4);
  EXPECT_EQ(tags, (std::vector<std::string>{"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx",
                                            "loca", "maxp", "prep"}));
  auto dir = Directory(f);
  // The first table follows the directory directly: 12 + 10 * 16 = 172.
  EXPECT_EQ(dir.at("cmap").offset, 172u);
  uint32_t expectOffset = 172;
  for (const auto& tag : tags) {
    const Table& t = dir.at(tag);
    EXPECT_EQ(t.offset, expectOffset) << tag;
    // The next table starts at the following multiple of 4: a length of 45 advances by 48.
    // Comparing each offset with this running sum rules out gaps and overlaps.
    expectOffset += (t.length + 3) & ~3u;
    Bytes body(f.begin() + t.offset, f.begin() + t.offset + t.length);
    // The four bytes at offset 8 of head are the adjustment for the whole file. The table's own
    // checksum is defined with them as zero, so they are cleared in this copy before summing.
    if (tag == "head") lum::platform::PutBE32(&body[8], 0);
    EXPECT_EQ(TFontSubsetter::TableChecksum(body), t.checksum) << tag;
  }
  // The last table is padded too, and nothing comes after it.
  EXPECT_EQ(expectOffset, f.size());
  Bytes padded = f;
  // The adjustment in head is chosen so that the sum over the finished file gives this constant.
  // Any byte changed after it was computed would break the equality.
  EXPECT_EQ(TFontSubsetter::TableChecksum(padded), 0xB1B0AFBAu);

  // Hinting tables are copied unchanged.
  TTableDirectoryEntry e;
  // The source's own directory gives the place of each hinting table in these bytes, and the
  // subset's directory gives its place in the output.
  const Bytes source = testsupport::ReadBytes(test::RepoPath(kRegular));
  for (const char* tag : {"fpgm", "prep", "cvt "}) {
    ASSERT_TRUE(info.GetTableDirEntry(tag, e));
    EXPECT_TRUE(std::equal(source.begin() + e.Offset, source.begin() + e.Offset + e.Length,
                           f.begin() + dir.at(tag).offset))
        << tag;
  }
  // Every glyph starts at a multiple of 4 and loca ends at the end of glyf.
  const Table& loca = dir.at("loca");
  const size_t count = loca.length / 4;
  // loca has one entry more than there are glyphs, because the end of a glyph is the start of the
  // next and the last one needs an end as well.
  EXPECT_EQ(count, s.glyphs.size() + 1);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(GetBE32(&f[loca.offset + 4 * i]) % 4, 0u);
  EXPECT_EQ(GetBE32(&f[loca.offset + 4 * (count - 1)]), dir.at("glyf").length);
}

TEST(FontSubsetter, CompositeGlyphsPullInTheirComponents) {
  TTFFileInfo info;
  info.LoadFromFile(test::RepoPath(kRegular));
  TTextMappingList mapping;
  AddText(info, mapping, "\xc3\x84");  // A dieresis = A + dieresis.uc
  Subset s = MakeSubset(info, mapping);
  // One character gives four glyphs: glyph 0, the composite and its two components.
  ASSERT_EQ(s.glyphs.size(), 4u);
  EXPECT_EQ(s.glyphs[0].first, 0);
  EXPECT_EQ(s.glyphs[1].first, 134);  // the composite itself, directly used
  // Components follow, not sorted numerically.
  std::set<int32_t> components = {s.glyphs[2].first, s.glyphs[3].first};
  EXPECT_TRUE(components.count(36));  // A
  EXPECT_EQ(mapping[1].NewGlyphID, 1u);
  // The subsetter sets this flag on the caller's mapping entry when the glyph turns out to be
  // built from others.
  EXPECT_TRUE(mapping[1].IsCompoundGlyph);

  // The composite's component ids are the new ones.
  auto dir = Directory(s.bytes);
  // The loca entry at byte 4 belongs to new glyph 1, the composite; its value counts from the
  // start of glyf.
  const uint32_t glyphStart = GetBE32(&s.bytes[dir.at("loca").offset + 4]);
  const uint8_t* g = &s.bytes[dir.at("glyf").offset + glyphStart];
  // A contour count of -1 marks a composite glyph.
  EXPECT_EQ(static_cast<int16_t>(GetBE16(g)), -1);
  std::set<int> ids;
  // The component records begin after the contour count and the four bounding box values, five
  // words in all.
  size_t pos = 10;
  for (;;) {
    const uint16_t flags = GetBE16(g + pos);
    ids.insert(GetBE16(g + pos + 2));
    // A record is flags and glyph id (4 bytes), then two arguments as words (bit 0x01) or bytes,
    // then an optional transform: 2x2 matrix (0x80), separate x and y scales (0x40) or one scale
    // (0x08). Flags of 0x0022 make 4 + 2 + 0 = 6 bytes, with another record following because 0x20
    // is set.
    pos += 4 + ((flags & 1) ? 4 : 2) +
           ((flags & 0x80)   ? 8
            : (flags & 0x40) ? 4
            : (flags & 8)    ? 2
                             : 0);
    if (!(flags & 0x20)) break;
  }
  // A set, because either component may have received the lower number.
  EXPECT_EQ(ids, (std::set<int>{2, 3}));
}

TEST(FontSubsetter, HelperFunctions) {
  // The highest set bit alone: 10 is binary 1010, so the result is 8. Zero and negative numbers
  // give 0.
  const std::pair<int32_t, uint32_t> highest[] = {{0, 0},  {1, 1},   {2, 2},   {3, 2},
                                                  {10, 8}, {16, 16}, {17, 16}, {-5, 0}};
  for (auto [n, r] : highest) EXPECT_EQ(TFontSubsetter::Int32HighestOneBit(n), r) << n;
  // The logarithm is rounded down, so 1023 still gives 9.
  const std::pair<int32_t, int32_t> logs[] = {{1, 0}, {2, 1},    {3, 1},
                                              {8, 3}, {1023, 9}, {1024, 10}};
  for (auto [n, r] : logs) EXPECT_EQ(TFontSubsetter::Int32Log2(n), r) << n;
  // No logarithm exists for these, and the function throws instead of returning a marker value.
  for (int32_t bad : {0, -1}) {
    try {
      TFontSubsetter::Int32Log2(bad);
      ADD_FAILURE() << "no exception";
    } catch (const lum::platform::Exception& e) {
      EXPECT_STREQ(e.what(), "Illegal argument");
    }
  }
  EXPECT_EQ(TFontSubsetter::TableChecksum({}), 0u);
  // The sum runs over big-endian 32-bit words, with a short last word filled up with zeros on the
  // right, so the lone 5 counts as 0x05000000.
  EXPECT_EQ(TFontSubsetter::TableChecksum({1, 2, 3, 4, 5}), 0x01020304u + 0x05000000u);
}

TEST(FontSubsetter, MisuseIsReported) {
  try {
    TFontSubsetter s(nullptr, nullptr);
    FAIL() << "no exception";
  } catch (const ETTFSubsetter& e) {
    EXPECT_STREQ(e.what(), "FontInfo was not assigned");
  }
  TTFFileInfo fromMemory;
  // A font loaded from bytes has no file to go back to, and the two-argument constructor needs
  // one. The helpers for damaged fonts below pass the bytes as a third argument for this reason.
  fromMemory.LoadFromBytes(testsupport::ReadBytes(test::RepoPath(kRegular)));
  try {
    TFontSubsetter s(&fromMemory, nullptr);
    FAIL() << "no exception";
  } catch (const ETTF& e) {
    EXPECT_STREQ(e.what(), "Can't find the actual TTF font file.");
  }
  TTFFileInfo info;
  info.LoadFromFile(test::RepoPath(kRegular));
  // Entries past the UTF-16 range are shaped glyphs: in the subset, not in
  // its cmap.
  TTextMappingList mapping;
  mapping.Add(0x10000 + 5, 5);
  mapping.Add('A', info.GetGlyphIndex('A'));
  TFontSubsetter s(&info, &mapping);
  const std::vector<uint8_t> bytes = s.SaveToBytes();
  TTFFileInfo subset;
  subset.LoadFromBytes(bytes);
  // Looked up after saving, since the subsetter assigns NewGlyphID.
  const TTextMapping* shaped = mapping.FindCharID(0x10000 + 5);
  ASSERT_NE(shaped, nullptr);
  EXPECT_NE(shaped->NewGlyphID, 0u);
  // Glyph 0, glyph 5 and the glyph of A are at least three; components of a composite glyph could
  // add more.
  EXPECT_GE(subset.NumGlyphs(), 3);
  EXPECT_NE(subset.GetGlyphIndex('A'), 0);
}

// A font with simple glyphs 1 and 2 and composite glyphs built from records.
Bytes GlyfFont(const std::vector<Bytes>& glyphs, bool shortLoca = false,
               std::vector<uint32_t> locaOverride = {}) {
  // A glyph's position in the list is its glyph id. Each glyph is padded to a multiple of 4, and
  // offs gets one closing entry for the end of the last one.
  Bytes glyf, loca;
  std::vector<uint32_t> offs;
  for (const auto& g : glyphs) {
    offs.push_back(static_cast<uint32_t>(glyf.size()));
    glyf.insert(glyf.end(), g.begin(), g.end());
    while (glyf.size() % 4) glyf.push_back(0);
  }
  offs.push_back(static_cast<uint32_t>(glyf.size()));
  // An override replaces the offsets but leaves glyf as it is, which is how the tests get a loca
  // table that disagrees with the glyph data.
  if (!locaOverride.empty()) offs = locaOverride;
  // The short format stores half the offset; the padding above keeps the computed offsets even, so
  // the halving loses nothing.
  for (uint32_t o : offs) shortLoca ? test::Put16(loca, o / 2) : test::Put32(loca, o);
  const auto n = static_cast<uint16_t>(glyphs.size());
  std::vector<std::pair<uint16_t, int16_t>> m(n, {500, 0});
  FontBuilder fb;
  // Codes 65 to 70 map to glyphs 1 to 6 whatever the number of glyphs, so a small font has codes
  // that point past its end.
  fb.AddTable("cmap", FontBuilder::Cmap4({{65, 70, -64, 0}, {0xFFFF, 0xFFFF, 1, 0}}));
  fb.AddTable("glyf", glyf);
  fb.AddTable("head", FontBuilder::Head(1000, shortLoca ? 0 : 1));
  fb.AddTable("hhea", FontBuilder::Hhea(n));
  fb.AddTable("hmtx", FontBuilder::Hmtx(m));
  fb.AddTable("loca", loca);
  fb.AddTable("maxp", FontBuilder::Maxp(n));
  return fb.Build();
}

// Comes to 19 bytes, which GlyfFont pads to 20; in a font of simple glyphs only, glyph n therefore
// starts at 20 * n.
Bytes SimpleGlyph() {
  Bytes b;
  for (uint16_t v : {1, 0, 0, 100, 100, 0, 0}) test::Put16(b, v);  // 1 contour, bbox, end point 0
  test::Put16(b, 0);                                               // no instructions
  b.push_back(0x37);                                               // on curve, short x/y positive
  b.push_back(10);
  b.push_back(10);
  return b;
}

Bytes Composite(const std::vector<uint16_t>& components, bool truncateLast = false) {
  Bytes b;
  for (uint16_t v : {0xFFFF, 0, 0, 100, 100}) test::Put16(b, v);
  // Each record is 6 bytes, and all but the last carry the 0x20 bit that announces another.
  for (size_t i = 0; i < components.size(); ++i) {
    const bool more = i + 1 < components.size();
    test::Put16(b, static_cast<uint16_t>(0x0002 | (more ? 0x20 : 0)));  // byte args, xy values
    test::Put16(b, components[i]);
    // Leaves out the argument bytes of the last record. Two components then give 10 + 6 + 4 = 20
    // bytes, already a multiple of 4, so no padding fills in for the missing part.
    if (truncateLast && !more) break;
    b.push_back(0);
    b.push_back(0);
  }
  return b;
}

// The font has to load, and the subsetter has to accept it: only SaveToBytes is inside the try
// block, so an exception from an earlier step fails the test. Characters are taken from A upwards.
void ExpectSubsetError(const Bytes& font, uint32_t charCount, const char* messagePart) {
  TTFFileInfo info;
  info.LoadFromBytes(font);
  TTextMappingList mapping;
  for (uint32_t c = 0; c < charCount; ++c)
    mapping.Add(65 + c, info.GetGlyphIndex(static_cast<uint16_t>(65 + c)));
  TFontSubsetter s(&info, &mapping, font);
  try {
    s.SaveToBytes();
    ADD_FAILURE() << "no exception";
  } catch (const lum::platform::Exception& e) {
    EXPECT_NE(std::string(e.what()).find(messagePart), std::string::npos) << e.what();
  }
}

TEST(FontSubsetter, HostileGlyphData) {
  const Bytes simple = SimpleGlyph();
  // Glyph 1 is A (cmap delta -64), glyph 2 is B, ...
  ExpectSubsetError(GlyfFont({simple, Composite({1})}), 1, "contains itself");
  // The loop closes only at the third step, 1 to 2 to 3 and back to 1, so comparing a component
  // with its direct parent would not find it.
  ExpectSubsetError(GlyfFont({simple, Composite({2}), Composite({3}), Composite({1})}), 1,
                    "contains itself");
  // Glyph 1 would run from 12 back to 8.
  ExpectSubsetError(GlyfFont({simple, simple, simple}, false, {0, 12, 8, 24}), 1,
                    "offset of glyph 2 is below");
  // Glyph 1 would end at 4000, while glyf holds two padded glyphs, 40 bytes.
  ExpectSubsetError(GlyfFont({simple, simple}, false, {0, 12, 4000}), 1, "beyond");
  // Four bytes announce a composite glyph but cannot hold the 10-byte header.
  ExpectSubsetError(GlyfFont({simple, Bytes{0xFF, 0xFF, 0, 0}}), 1, "shorter than a glyph header");
}

// A font without TrueType outlines names what it lacks; an OpenType font with
// PostScript outlines ('OTTO', a CFF table in place of glyf and loca) says
// that CFF outlines are not supported.
TEST(FontSubsetter, FontsWithoutTrueTypeOutlinesNameTheCause) {
  // Overwrites tags in the seven directory records that GlyfFont writes and leaves offsets and
  // lengths alone. The font is taken by value, so the original stays usable for the next case.
  auto renamed = [](Bytes font, std::initializer_list<std::pair<const char*, const char*>> tags) {
    for (size_t i = 12; i < 12 + 16 * 7; i += 16)
      for (const auto& [from, to] : tags)
        if (std::string(reinterpret_cast<char*>(&font[i]), 4) == from)
          std::copy(to, to + 4, font.begin() + static_cast<std::ptrdiff_t>(i));
    return font;
  };
  const Bytes font = GlyfFont({SimpleGlyph(), SimpleGlyph()});
  ExpectSubsetError(renamed(font, {{"loca", "xoca"}}), 1, "The font has no 'loca' table");
  ExpectSubsetError(renamed(font, {{"glyf", "xlyf"}}), 1, "The font has no 'glyf' table");
  for (const char* cff : {"CFF ", "CFF2"}) {
    // Both tables disappear here, so the message about CFF has to win over the ones about a
    // missing table.
    Bytes otf = renamed(font, {{"glyf", cff}, {"loca", "xoca"}});
    std::copy_n("OTTO", 4, otf.begin());
    ExpectSubsetError(otf, 1, "Fonts with CFF outlines are not supported");
  }
}

TEST(FontSubsetter, ToleratedGlyphData) {
  const Bytes simple = SimpleGlyph();
  struct Case {
    const char* what;
    Bytes font;
    uint32_t chars;
    // Counts glyph 0 as well as the glyphs reached from the characters.
    size_t expectGlyphs;
  };
  // In the first case A and B use glyphs 1 and 2, and component 999 adds nothing: three glyphs.
  // The truncated composite keeps component 2 but not 3, again three. Six characters on a
  // two-glyph font leave glyphs 0 and 1. In the nested case A alone pulls in 1 to 5, which makes
  // six with glyph 0.
  const std::vector<Case> cases = {
      // A component beyond loca becomes glyph 0; a truncated record ends the walk.
      {"component beyond loca", GlyfFont({simple, simple, Composite({1, 999})}), 2, 3},
      {"truncated component record", GlyfFont({simple, Composite({2, 3}, true), simple, simple}), 1,
       3},
      {"cmap glyph beyond loca", GlyfFont({simple, simple}), 6, 2},
      {"short loca offsets", GlyfFont({simple, Composite({2}), simple}, true), 1, 3},
      {"deep nesting",
       GlyfFont({simple, Composite({2}), Composite({3}), Composite({4}), Composite({5}), simple}),
       1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTFFileInfo info;
    info.LoadFromBytes(c.font);
    TTextMappingList mapping;
    for (uint32_t k = 0; k < c.chars; ++k)
      mapping.Add(65 + k, 1 + k);  // glyphs may be beyond the font
    TFontSubsetter s(&info, &mapping, c.font);
    Bytes out;
    ASSERT_NO_THROW(out = s.SaveToBytes());
    EXPECT_EQ(static_cast<size_t>(s.GlyphIDs().GetCount()), c.expectGlyphs);
    TTFFileInfo back;
    ASSERT_NO_THROW(back.LoadFromBytes(out));
    EXPECT_EQ(back.NumGlyphs(), c.expectGlyphs);
    // Characters whose glyph is missing must also get an id that exists in the subset.
    for (int i = 0; i < mapping.GetCount(); ++i) EXPECT_LT(mapping[i].NewGlyphID, c.expectGlyphs);
  }
}

// ---------------------------------------------------------------- fontTools

std::string PythonWithFontTools() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("LUM_PYTHON")) candidates.emplace_back(env);
  candidates.emplace_back("python3");
  candidates.emplace_back("/usr/bin/python3");
  // Importing the module is the test, since an interpreter may be present without fontTools. The
  // first candidate that succeeds is used, with LUM_PYTHON tried before the others.
  for (const auto& p : candidates)
    if (testsupport::RunProgram({p, "-c", "import fontTools.ttLib"}).status == 0) return p;
  return "";
}

TEST(FontSubsetter, FontToolsAcceptsSubsets) {
  const std::string python = PythonWithFontTools();
  ASSERT_FALSE(python.empty()) << "the outside checker python3 with fontTools is not installed";
  struct Case {
    const char* font;
    const char* text;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: without the
  // break, "\xbc" would swallow the "be" of "ber".
  const Case cases[] = {
      {"Regular", "Hello, World"},
      {"Regular",
       "\xc3\x84rger \xc3\xbc"
       "ber \xc3\x96l, caf\xc3\xa9, na\xc3\xafve, \xc3\x85, \xc4\x8d, \xc5\xa1"},
      {"Bold",
       " !\"#$%&'()*+,-./"
       "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
      {"Italic",
       "\xe2\x82\xac \xe4\xb8\x80 \xf0\x9f\x98\x80 "
       "\xd0\x96\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c"},  // unmapped ones too
      {"BoldItalic", "\xc7\xba\xc7\xbb\xe1\xb8\x88 fi"},
      {"Regular", ""},
  };
  testsupport::TempDir dir("fonttools");
  int k = 0;
  for (bool hinting : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.font) + (hinting ? "" : " without hinting") + ": " + c.text);
      const std::string source =
          test::RepoPath(std::string("fonts/LiberationSans-") + c.font + ".ttf");
      TTFFileInfo info;
      info.LoadFromFile(source);
      TTextMappingList mapping;
      AddText(info, mapping, c.text);
      TFontSubsetter s(&info, &mapping);
      s.SetKeepHinting(hinting);
      const Bytes bytes = s.SaveToBytes();
      const std::string sub = dir / ("s" + std::to_string(k) + ".ttf");
      // The increment sits on the second name, so the font and its text file share a number and no
      // run overwrites another's files.
      const std::string map = dir / ("s" + std::to_string(k++) + ".txt");
      testsupport::WriteBytes(sub, bytes);
      {
        // The inner block closes the stream, so the file is fully written before Python opens it.
        std::ofstream m(map);
        for (int i = 0; i < mapping.GetCount(); ++i)
          m << "char " << mapping[i].CharID << " " << mapping[i].NewGlyphID << "\n";
        for (const auto& g : s.GlyphIDs()) m << "glyph " << g->GID << " " << g->NewGID << "\n";
      }
      std::vector<std::string> argv = {python, test::DataPath("check_subset.py"), source, sub, map};
      if (!hinting) argv.push_back("nohinting");
      testsupport::RunOptions merged;
      merged.mergeErr = true;
      const testsupport::ProcessResult run = testsupport::RunProgram(argv, merged);
      const std::string& result = run.out;
      EXPECT_EQ(run.status, 0) << result;
      // Standard error is merged in, so even a warning next to the OK fails the test.
      EXPECT_EQ(result, "OK\n");
    }
  }
}

// Size against HarfBuzz's subsetter for the same characters, both without
// hinting and layout tables. Our subset has no name, OS/2 or post table, so
// it should not be larger than HarfBuzz's by more than a tenth.
TEST(FontSubsetter, SizeComparedWithHarfBuzz) {
  ASSERT_TRUE(testsupport::ProgramAvailable("hb-subset"))
      << "the outside tool hb-subset is not installed";
  const char* texts[] = {"Hello, World", "The quick brown fox jumps over the lazy dog 0123456789",
                         "\xc3\x84rger \xc3\xbc"
                         "ber \xc3\x96l, caf\xc3\xa9, na\xc3\xafve, \xc3\x85"};
  testsupport::TempDir dir("hb");
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string source = test::RepoPath(kRegular);
    TTFFileInfo info;
    info.LoadFromFile(source);
    TTextMappingList mapping;
    AddText(info, mapping, text);
    TFontSubsetter s(&info, &mapping);
    // Matches --no-hinting in the hb-subset call; otherwise the sizes would not be comparable.
    s.SetKeepHinting(false);
    const size_t ours = s.SaveToBytes().size();
    const std::string hb = dir / "hb.ttf";
    ASSERT_EQ(
        testsupport::RunProgram({"hb-subset", "--no-hinting", "--drop-tables+=GSUB,GPOS,GDEF",
                                 "--text=" + std::string(text), "--output-file=" + hb, source})
            .status,
        0);
    const size_t theirs = testsupport::ReadBytes(hb).size();
    // Also guards the division in the ratio printed below.
    ASSERT_GT(theirs, 0u);
    std::printf("  subset of \"%s\": %zu bytes, hb-subset %zu bytes, ratio %.2f\n", text, ours,
                theirs, static_cast<double>(ours) / static_cast<double>(theirs));
    // The one-tenth allowance in whole numbers: against 10000 bytes, up to 11000 pass.
    EXPECT_LE(ours * 10, theirs * 11);
  }
}

}  // namespace
}  // namespace lum::fonts
