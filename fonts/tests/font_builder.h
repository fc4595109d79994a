// Builds small synthetic TrueType files in memory for tests: each table is
// given as bytes, and the builder writes the offset table and directory in
// the order the tables were added (so tests can also produce unusual orders).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lum::fonts::test {

using Bytes = std::vector<uint8_t>;

// Appends big-endian integers to byte vectors and uses them to assemble single font tables and a
// whole font file. The static table functions of FontBuilder don't check one another, so the
// caller must keep counts such as numberOfHMetrics and the number of Hmtx pairs in step. AddTable
// collects the results and Build lays them out. Put16 stores just the low 16 bits of its argument,
// which is why negative values go in through a cast to uint16_t.
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// One segment of a format 4 cmap. With rangeOffset 0 the glyph is (code + delta) modulo 65536, so
// {65, 67, -64, 0} maps 65 to glyph 1 and 67 to glyph 3.
struct Segment {
  uint16_t start, end;
  int16_t delta;
  uint16_t rangeOffset;  // raw idRangeOffset value
};

class FontBuilder {
 public:
  void AddTable(const std::string& tag, Bytes data) { FTables.emplace_back(tag, std::move(data)); }

  Bytes Build() const {
    Bytes out;
    const auto n = static_cast<uint32_t>(FTables.size());
    Put32(out, 0x00010000);
    Put16(out, n);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    // Bodies start after the 12-byte header and one 16-byte record per table: with 8 tables the
    // first sits at offset 140.
    uint32_t offset = 12 + 16 * n;
    for (const auto& [tag, data] : FTables) {
      for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(i < (int)tag.size() ? tag[i] : ' '));
      // The checksum is written as 0, not computed, so these fonts suit only readers that don't
      // verify it.
      Put32(out, 0);
      Put32(out, offset);
      Put32(out, static_cast<uint32_t>(data.size()));
      // The record holds the unpadded length, while the next offset is rounded up to a multiple of
      // 4: a 54-byte head table advances it by 56. The loop below must pad in the same way, or the
      // offsets would miss the bodies.
      offset += static_cast<uint32_t>((data.size() + 3) & ~size_t{3});
    }
    for (const auto& [tag, data] : FTables) {
      out.insert(out.end(), data.begin(), data.end());
      while (out.size() % 4) out.push_back(0);
    }
    return out;
  }

  static Bytes Head(uint16_t unitsPerEm, int16_t indexToLocFormat = 0) {
    Bytes b;
    Put32(b, 0x00010000);  // version
    Put32(b, 0x00018000);  // revision 1.5
    Put32(b, 0);           // checksum adjustment
    Put32(b, 0x5F0F3CF5);  // magic
    Put16(b, 0);           // flags
    Put16(b, unitsPerEm);
    for (int i = 0; i < 4; ++i) Put32(b, 0);  // created, modified
    Put16(b, 0xFF00);                         // xMin -256
    Put16(b, 0xFF00);                         // yMin
    Put16(b, 1000);                           // xMax
    Put16(b, 900);                            // yMax
    Put16(b, 0);                              // mac style
    Put16(b, 8);                              // lowest ppem
    Put16(b, 2);                              // direction hint
    Put16(b, static_cast<uint16_t>(indexToLocFormat));
    Put16(b, 0);
    return b;
  }

  // The 13 zero words place numberOfHMetrics at byte 34, the end of the 36-byte table. A reader
  // uses it to find where the pairs of hmtx end and the trailing side bearings begin.
  static Bytes Hhea(uint16_t numberOfHMetrics) {
    Bytes b;
    Put32(b, 0x00010000);
    Put16(b, 800);     // ascender
    Put16(b, 0xFF38);  // descender -200
    for (int i = 0; i < 13; ++i) Put16(b, 0);
    Put16(b, numberOfHMetrics);
    return b;
  }

  static Bytes Maxp(uint16_t numGlyphs) {
    Bytes b;
    Put32(b, 0x00010000);
    Put16(b, numGlyphs);
    for (int i = 0; i < 13; ++i) Put16(b, 0);
    return b;
  }

  static Bytes Hmtx(const std::vector<std::pair<uint16_t, int16_t>>& metrics,
                    const std::vector<int16_t>& trailingLsb = {}) {
    Bytes b;
    for (auto [aw, lsb] : metrics) {
      Put16(b, aw);
      Put16(b, static_cast<uint16_t>(lsb));
    }
    for (int16_t l : trailingLsb) Put16(b, static_cast<uint16_t>(l));
    return b;
  }

  // A cmap with one (3,1) subtable in format 4 (a final 0xFFFF segment is
  // the caller's business).
  static Bytes Cmap4(const std::vector<Segment>& segs, const std::vector<uint16_t>& glyphIds = {}) {
    Bytes sub;
    const auto s = static_cast<uint16_t>(segs.size());
    Put16(sub, 4);
    // The length counts 14 bytes of header, 2 of padding between end and start codes, four 2-byte
    // arrays of s entries and the glyph ids: two segments without ids give 32.
    Put16(sub, static_cast<uint16_t>(16 + 8 * s + 2 * glyphIds.size()));
    Put16(sub, 0);
    Put16(sub, 2 * s);
    Put16(sub, 0);
    Put16(sub, 0);
    Put16(sub, 0);
    for (auto& g : segs) Put16(sub, g.end);
    Put16(sub, 0);
    for (auto& g : segs) Put16(sub, g.start);
    for (auto& g : segs) Put16(sub, static_cast<uint16_t>(g.delta));
    // A non-zero rangeOffset counts bytes from its own position in this array, so the glyph ids
    // must follow directly: in segment i of s, the value 2 * (s - i) points at glyphIds[0].
    for (auto& g : segs) Put16(sub, g.rangeOffset);
    for (auto g : glyphIds) Put16(sub, g);
    return CmapWith(3, 1, sub);
  }

  static Bytes CmapWith(uint16_t platform, uint16_t encoding, const Bytes& subtable) {
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, platform);
    Put16(b, encoding);
    Put32(b, 12);
    b.insert(b.end(), subtable.begin(), subtable.end());
    return b;
  }

  struct Name {
    uint16_t platform, encoding, language, nameId;
    std::u16string text;  // written as UTF-16BE when encoding is 1, else low bytes
  };
  static Bytes NameTable(const std::vector<Name>& names) {
    Bytes strings;
    Bytes b;
    Put16(b, 0);
    Put16(b, static_cast<uint16_t>(names.size()));
    Put16(b, static_cast<uint16_t>(6 + 12 * names.size()));
    for (const auto& n : names) {
      // Offsets count from the start of the string storage and lengths are in bytes, so "Test
      // Family" takes 22 with encoding 1 and 11 otherwise.
      const auto off = static_cast<uint16_t>(strings.size());
      for (char16_t c : n.text) {
        if (n.encoding == 1)
          Put16(strings, c);
        else
          strings.push_back(static_cast<uint8_t>(c));
      }
      Put16(b, n.platform);
      Put16(b, n.encoding);
      Put16(b, n.language);
      Put16(b, n.nameId);
      Put16(b, static_cast<uint16_t>(strings.size() - off));
      Put16(b, off);
    }
    b.insert(b.end(), strings.begin(), strings.end());
    return b;
  }

  static Bytes OS2(uint16_t version, int16_t fsType, int16_t typoAscender, int16_t typoDescender,
                   int16_t capHeight, uint16_t fsSelection = 0) {
    Bytes b;
    Put16(b, version);
    Put16(b, 500);  // avg width
    Put16(b, 400);
    Put16(b, 5);
    Put16(b, static_cast<uint16_t>(fsType));
    for (int i = 0; i < 11; ++i) Put16(b, 0);
    for (int i = 0; i < 10; ++i) b.push_back(0);  // panose
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    for (char c : std::string("TEST")) b.push_back(static_cast<uint8_t>(c));
    Put16(b, fsSelection);
    Put16(b, 32);
    Put16(b, 126);
    Put16(b, static_cast<uint16_t>(typoAscender));
    Put16(b, static_cast<uint16_t>(typoDescender));
    Put16(b, 0);
    Put16(b, 900);
    Put16(b, 250);
    // The table grows with its version: 78 bytes for version 0, 86 for 1 and 96 from 2 on. Below
    // version 2 the capHeight argument has no effect.
    if (version >= 1) {
      Put32(b, 1);
      Put32(b, 0);
    }
    if (version >= 2) {
      Put16(b, 500);
      Put16(b, static_cast<uint16_t>(capHeight));
      Put16(b, 0);
      Put16(b, 32);
      Put16(b, 2);
    }
    return b;
  }

  // italicAngle is 16.16 fixed point, so -12 degrees is -12 * 65536. Format 3.0 carries no glyph
  // names, which ends the table at 32 bytes.
  static Bytes Post(int32_t italicAngle, uint32_t fixedPitch) {
    Bytes b;
    Put32(b, 0x00030000);
    Put32(b, static_cast<uint32_t>(italicAngle));
    Put16(b, 0xFF9C);
    Put16(b, 50);
    Put32(b, fixedPitch);
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    return b;
  }

 private:
  std::vector<std::pair<std::string, Bytes>> FTables;
};

// A complete minimal font: names, metrics of `numGlyphs` glyphs (advance
// 100 * (glyph + 1)), and the given cmap.
inline FontBuilder MinimalFont(const Bytes& cmap, uint16_t numGlyphs = 10,
                               uint16_t unitsPerEm = 1000) {
  // The builder is returned unbuilt, so a test can add tables before calling Build. Hhea, Hmtx and
  // Maxp share numGlyphs, so every glyph has a full metric pair; there is no loca or glyf table,
  // hence no outlines.
  FontBuilder fb;
  std::vector<std::pair<uint16_t, int16_t>> m;
  for (uint16_t g = 0; g < numGlyphs; ++g) m.emplace_back(static_cast<uint16_t>(100 * (g + 1)), 10);
  fb.AddTable("OS/2", FontBuilder::OS2(3, 0, 750, -250, 700));
  fb.AddTable("cmap", cmap);
  fb.AddTable("head", FontBuilder::Head(unitsPerEm));
  fb.AddTable("hhea", FontBuilder::Hhea(numGlyphs));
  fb.AddTable("hmtx", FontBuilder::Hmtx(m));
  fb.AddTable("maxp", FontBuilder::Maxp(numGlyphs));
  fb.AddTable("name", FontBuilder::NameTable({{3, 1, 0x409, 1, u"Test Family"},
                                              {3, 1, 0x409, 4, u"Test Family Bold"},
                                              {3, 1, 0x409, 6, u"TestFamily-Bold"}}));
  fb.AddTable("post", FontBuilder::Post(0, 0));
  return fb;
}

}  // namespace lum::fonts::test
