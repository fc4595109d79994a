/*
 * Parses a TrueType or OpenType file held in memory into header records, glyph widths and a
 * character-to-glyph table. The loaders for files and streams gather the bytes and hand them to
 * LoadFromBytes, which picks the face, reads the table directory, parses the known tables and then
 * checks the result as a whole. PrepareFontDefinition builds on that data to fill the 256 widths
 * of a single-byte encoding, so it must follow a successful load; MakeDifferences in turn needs
 * the name tables it sets.
 */
#include "fonts/lumparsettf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fonts/lumttfreader.h"
#include "platform/byteorder.h"
#include "platform/checked.h"
#include "platform/encoding.h"
#include "platform/strutils.h"

namespace lum::fonts {

using lum::platform::GetBE16;
using lum::platform::GetBE32;

namespace {

// Indexed by the numeric value of TTTFTableType, so the order must follow that enum. Tags are four
// characters long, hence the blank in "cvt "; the empty first entry belongs to ttUnknown.
constexpr const char* kTableNames[] = {"",     "head", "hhea", "maxp", "hmtx", "cmap", "name",
                                       "OS/2", "post", "glyf", "loca", "cvt ", "prep", "fpgm"};

// Converts the fraction of a 16.16 version to ten-thousandths (0x8000 -> 5000).
TFixedVersionRec ReadFixedVersion(TTFReader& r) {
  TFixedVersionRec v;
  v.Version = r.U32();
  v.Major = static_cast<uint16_t>(v.Version >> 16);
  // 0x00025000 gives Major 2 and Minor 3125. The largest fraction, 0xFFFF, comes to just under
  // 10000, so the result fits 16 bits.
  v.Minor = lum::platform::RoundTo<uint16_t>((v.Version & 0xFFFF) / 65536.0 * 10000.0);
  return v;
}

TTTFTableType FindTableType(const std::array<char, 4>& tag) {
  const std::string_view t(tag.data(), 4);
  // Stops at ttHead, which leaves the empty name of ttUnknown out of the comparison.
  for (int k = ttfpgm; k >= ttHead; --k)
    if (platform::SameText(t, kTableNames[k])) return static_cast<TTTFTableType>(k);
  return ttUnknown;
}

}  // namespace

const char* TTFTableName(TTTFTableType t) {
  const int k = static_cast<int>(t);
  // A value cast from outside the enum gets an empty name instead of reading past the array.
  return (k >= ttUnknown && k <= ttfpgm) ? kTableNames[k] : "";
}

void TTFFileInfo::LoadFromFile(const std::string& fileName, uint32_t faceIndex) {
  FFileName = fileName;
  // LoadFromBytes chooses the face by this field, so it has to be set before the call.
  FFaceIndex = faceIndex;
  std::vector<uint8_t> data = ReadWholeFile(fileName);
  LoadFromBytes(data);
}

void TTFFileInfo::LoadFromStream(lum::platform::TStream& stream) {
  const std::string data = stream.ReadAll();
  LoadFromBytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

void TTFFileInfo::LoadFromStream(std::istream& stream) {
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
  if (stream.bad()) throw ETTF("Failed to read the font data from the stream");
  LoadFromBytes(data);
}

void TTFFileInfo::LoadFromBytes(std::span<const uint8_t> data) {
  // Cleared first and set again on the last line, so a load that throws leaves the object marked
  // as not loaded.
  FLoaded = false;
  // Offsets and lengths in the format are 32-bit, and the size is stored in 32 bits just below.
  if (data.size() > 0xFFFFFFFFu) throw ETTF("The font data is larger than 4 GB");
  FOriginalSize = static_cast<uint32_t>(data.size());

  TTFReader r(data, "font file");
  // Twelve bytes cover the offset table and also the face count of a collection at byte 8, so both
  // can be read directly afterwards.
  if (data.size() < 12)
    throw ETTF("Font data is truncated: %u bytes cannot hold the offset table", FOriginalSize);
  const uint32_t sfnt = GetBE32(data.data());
  FFaceCount = 1;
  if (sfnt == 0x74746366) {  // "ttcf": a collection; its faces share the file's tables
    if (data.size() < 12) throw ETTF("Font collection header is truncated");
    FFaceCount = GetBE32(data.data() + 8);
    if (FFaceIndex >= FFaceCount)
      throw ETTF("Font collection has %u faces; face index %u is past the end", FFaceCount,
                 FFaceIndex);
    // The list of face offsets starts at byte 12 with four bytes per face: face 2 has its offset
    // at byte 20 and needs 24 bytes of file. The sum is done in 64 bits so that a huge index
    // cannot wrap round and pass.
    if (12 + 4 * static_cast<uint64_t>(FFaceIndex) + 4 > data.size())
      throw ETTF("Font collection header is truncated");
    const uint32_t at = GetBE32(data.data() + 12 + 4 * static_cast<size_t>(FFaceIndex));
    if (static_cast<uint64_t>(at) + 12 > data.size())
      throw ETTF("Font collection face %u lies outside the file", FFaceIndex);
    // Only the directory is found through the face offset. The table offsets in it still count
    // from the start of the file, which is why tables are later cut from the whole data.
    r.Seek(at);
    const uint32_t faceSfnt = GetBE32(data.data() + at);
    if (faceSfnt != 0x00010000 && faceSfnt != 0x4F54544F && faceSfnt != 0x74727565)
      throw ETTF("Not a TrueType or OpenType font (unknown format tag 0x%x)", faceSfnt);
  } else if (sfnt != 0x00010000 && sfnt != 0x4F54544F /* OTTO */ && sfnt != 0x74727565 /* true */) {
    throw ETTF("Not a TrueType or OpenType font (unknown format tag 0x%x)", sfnt);
  } else if (FFaceIndex != 0) {
    throw ETTF("The font file holds one face; face index %u is past the end", FFaceIndex);
  }
  // The reader stands at the start of the directory, at 0 or at the face's offset, and the four
  // tag bytes checked above are read again as the version.
  FTableDir.FontVersion = ReadFixedVersion(r);
  FTableDir.NumTables = r.U16();
  FTableDir.SearchRange = r.U16();
  FTableDir.EntrySelector = r.U16();
  FTableDir.RangeShift = r.U16();

  // A directory record is 16 bytes: tag, checksum, offset and length, so 20 tables need 320 bytes.
  // The subtraction below cannot go negative, because the 12 header bytes were checked before they
  // were read.
  const size_t dirBytes = 16u * FTableDir.NumTables;
  if (dirBytes > data.size() - r.Pos())
    throw ETTF("Font data is truncated: the directory of %d tables runs past the end of the file",
               FTableDir.NumTables);
  FTables.assign(FTableDir.NumTables, TTableDirectoryEntry{});
  for (auto& e : FTables) {
    std::span<const uint8_t> raw = r.Bytes(4);
    std::copy(raw.begin(), raw.end(), e.Tag.begin());
    e.CheckSum = r.U32();
    e.Offset = r.U32();
    e.Length = r.U32();
  }

  // Every known table is checked to lie inside the file before it is parsed.
  // hmtx needs NumberOfHMetrics from hhea, so it is parsed after all the
  // others, whatever the directory order.
  std::vector<std::span<const uint8_t>> hmtxTables;
  for (const auto& e : FTables) {
    const TTTFTableType kind = FindTableType(e.Tag);
    // Skipped ahead of the range check, so a bad offset in a table this code does not know is no
    // error.
    if (kind == ttUnknown) continue;
    // Added in 64 bits: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and pass.
    if (static_cast<uint64_t>(e.Offset) + e.Length > data.size())
      throw ETTF(
          "Font data is truncated: table \"%s\" (offset %u, length %u) lies outside the "
          "%u bytes of the file",
          std::string(e.Tag.data(), 4), e.Offset, e.Length, FOriginalSize);
    std::span<const uint8_t> table = data.subspan(e.Offset, e.Length);
    switch (kind) {
      case ttHead:
        ParseHead(table);
        break;
      case tthhea:
        ParseHhea(table);
        break;
      case ttmaxp:
        ParseMaxp(table);
        break;
      case tthmtx:
        hmtxTables.push_back(table);
        break;
      case ttcmap:
        ParseCmap(table);
        break;
      case ttname:
        ParseName(table);
        break;
      case ttOS2:
        ParseOS2(table);
        break;
      case ttpost:
        ParsePost(table);
        break;
      default:
        break;  // glyf, loca, cvt, prep, fpgm: read by the subsetter
    }
  }
  for (auto table : hmtxTables) ParseHmtx(table);

  // Looks in the directory rather than at FHead, which may still hold the values of an earlier
  // load.
  bool hasHead = false;
  for (const auto& e : FTables)
    if (FindTableType(e.Tag) == ttHead) hasHead = true;
  if (!hasHead) throw ETTF("The font has no head table");
  // Widths are divided by units per em; the format allows 16 to 16384.
  if (FHead.UnitsPerEm < 16 || FHead.UnitsPerEm > 16384)
    throw ETTF("The font's units per em (%d) is outside the range 16 to 16384", FHead.UnitsPerEm);
  // A cmap entry naming a glyph the font does not have stands for no glyph.
  if (FMaxP.NumGlyphs > 0)
    for (auto& g : Chars)
      if (g >= FMaxP.NumGlyphs) g = 0;
  FLoaded = true;
}

void TTFFileInfo::ParseHead(std::span<const uint8_t> table) {
  // 54 bytes is the sum of the fields read below. A shorter table reads as zeros at its end, and a
  // UnitsPerEm lost that way is caught by the range check in LoadFromBytes.
  auto buf = TTFReader::ZeroPadded(table, 54);
  TTFReader r(buf, "head table");
  FHead.FileVersion = ReadFixedVersion(r);
  FHead.FontRevision = ReadFixedVersion(r);
  FHead.CheckSumAdjustment = r.U32();
  FHead.MagicNumber = r.U32();
  FHead.Flags = r.U16();
  FHead.UnitsPerEm = r.U16();
  FHead.Created = r.S64();
  FHead.Modified = r.S64();
  for (auto& v : FHead.BBox) v = r.S16();
  FHead.MacStyle = r.U16();
  FHead.LowestRecPPEM = r.U16();
  FHead.FontDirectionHint = r.S16();
  FHead.IndexToLocFormat = r.S16();
  FHead.GlyphDataFormat = r.S16();
}

void TTFFileInfo::ParseHhea(std::span<const uint8_t> table) {
  // NumberOfHMetrics is the last of the 36 bytes, so a cut table yields 0 metrics and an empty
  // width list.
  auto buf = TTFReader::ZeroPadded(table, 36);
  TTFReader r(buf, "hhea table");
  FHHead.TableVersion = ReadFixedVersion(r);
  FHHead.Ascender = r.S16();
  FHHead.Descender = r.S16();
  FHHead.LineGap = r.S16();
  FHHead.AdvanceWidthMax = r.U16();
  FHHead.MinLeftSideBearing = r.S16();
  FHHead.MinRightSideBearing = r.S16();
  FHHead.XMaxExtent = r.S16();
  FHHead.CaretSlopeRise = r.S16();
  FHHead.CaretSlopeRun = r.S16();
  FHHead.CaretOffset = r.S16();
  for (auto& v : FHHead.Reserved) v = r.S16();
  FHHead.MetricDataFormat = r.S16();
  FHHead.NumberOfHMetrics = r.U16();
}

void TTFFileInfo::ParseMaxp(std::span<const uint8_t> table) {
  // Fonts with CFF outlines have the 6-byte version 0.5 table; the fields
  // after NumGlyphs then read as 0.
  auto buf = TTFReader::ZeroPadded(table, 32);
  TTFReader r(buf, "maxp table");
  FMaxP.VersionNumber = ReadFixedVersion(r);
  // Listed in file order, since the loop below fills them one after the other; moving an entry
  // shifts values into the wrong fields. The version and these 14 fields make up the 32 bytes.
  uint16_t* fields[] = {&FMaxP.NumGlyphs,
                        &FMaxP.MaxPoints,
                        &FMaxP.MaxContours,
                        &FMaxP.MaxCompositePoints,
                        &FMaxP.MaxCompositeContours,
                        &FMaxP.MaxZones,
                        &FMaxP.MaxTwilightPoints,
                        &FMaxP.MaxStorage,
                        &FMaxP.MaxFunctionDefs,
                        &FMaxP.MaxInstructionDefs,
                        &FMaxP.MaxStackElements,
                        &FMaxP.MaxSizeOfInstructions,
                        &FMaxP.MaxComponentElements,
                        &FMaxP.MaxComponentDepth};
  for (uint16_t* f : fields) *f = r.U16();
}

void TTFFileInfo::ParseHmtx(std::span<const uint8_t> table) {
  const size_t n = FHHead.NumberOfHMetrics;
  // A metric is four bytes, an advance width and a left side bearing, so 100 metrics need 400
  // bytes. This table is not zero-padded: made-up zero widths would spoil the layout without
  // notice. Bearings that follow the full metrics are not read.
  if (4 * n > table.size())
    throw ETTF("The hmtx table (%u bytes) is too short for %d metrics",
               static_cast<uint32_t>(table.size()), FHHead.NumberOfHMetrics);
  TTFReader r(table, "hmtx table");
  FWidths.assign(n, TLongHorMetric{});
  for (auto& m : FWidths) {
    m.AdvanceWidth = r.U16();
    m.LSB = r.S16();
  }
}

void TTFFileInfo::ParseCmap(std::span<const uint8_t> table) {
  TTFReader r(table, "cmap table");
  FCmapH.Version = r.U16();
  FCmapH.SubtableCount = r.U16();
  // Checks the room for the 8-byte records before the list is allocated and read.
  r.Need(8u * FCmapH.SubtableCount);
  FSubtables.assign(FCmapH.SubtableCount, TCmapSubtableEntry{});
  for (auto& s : FSubtables) {
    s.PlatformID = r.U16();
    s.EncodingID = r.U16();
    s.Offset = r.U32();
  }
  const TCmapSubtableEntry* uni = nullptr;
  // Looks for the Windows Unicode map (platform 3, encoding 1) from the back, so the last such
  // entry wins.
  for (auto it = FSubtables.rbegin(); it != FSubtables.rend(); ++it)
    if (it->PlatformID == 3 && it->EncodingID == 1) {
      uni = &*it;
      break;
    }
  Chars.clear();
  FUnicodeMapSegments.clear();
  // Without that map the font still loads, with Chars left empty.
  if (!uni) return;

  // Subtable offsets count from the start of the cmap table, not of the file.
  r.Seek(uni->Offset);
  FUnicodeMap = TCmapFmt4{};
  FUnicodeMap.Format = r.U16();
  if (FUnicodeMap.Format != 4)
    throw ETTF("Unexpected unicode subtable format, expected 4, got %s", FUnicodeMap.Format);
  FUnicodeMap.Length = r.U16();
  // 16 bytes is a format 4 subtable without segments: seven 16-bit header fields and the pad.
  // Testing this first also keeps Length - 4 from going negative; the 4 are the format and length
  // already read.
  if (FUnicodeMap.Length < 16 ||
      static_cast<size_t>(FUnicodeMap.Length - 4) > table.size() - r.Pos())
    throw ETTF("The format 4 cmap subtable (length %d) does not fit in the cmap table",
               FUnicodeMap.Length);
  // A reader of its own, limited to the declared length, keeps the glyph array from running on
  // into the next subtable.
  TTFReader b(table.subspan(r.Pos(), FUnicodeMap.Length - 4u), "format 4 cmap subtable");
  FUnicodeMap.LanguageID = b.U16();
  FUnicodeMap.SegmentCount2 = b.U16();
  FUnicodeMap.SearchRange = b.U16();
  FUnicodeMap.EntrySelector = b.U16();
  FUnicodeMap.RangeShift = b.U16();
  const size_t segCount = FUnicodeMap.SegmentCount2 / 2u;
  // SegmentCount2 holds twice the number of segments. Four arrays of 16-bit values take 8 bytes a
  // segment, so 3 segments need 40 bytes.
  if (16 + 8 * segCount > FUnicodeMap.Length)
    throw ETTF("The format 4 cmap subtable (length %d) is too short for %d segments",
               FUnicodeMap.Length, static_cast<int>(segCount));
  FUnicodeMapSegments.assign(segCount, TUnicodeMapSegment{});
  for (auto& s : FUnicodeMapSegments) s.EndCode = b.U16();
  b.U16();  // reserved pad
  for (auto& s : FUnicodeMapSegments) s.StartCode = b.U16();
  for (auto& s : FUnicodeMapSegments) s.IdDelta = b.S16();
  for (auto& s : FUnicodeMapSegments) s.IdRangeOffset = b.U16();
  // What is left after the segment arrays is the glyph array: a length of 50 with 3 segments
  // leaves 10 bytes, or 5 glyph ids.
  const size_t glyphCount = b.Remaining() / 2;
  std::vector<uint16_t> glyphIds(glyphCount);
  for (auto& g : glyphIds) g = b.U16();

  uint32_t highest = 0;
  // Takes the maximum over the segments instead of the last one, since a damaged table may not be
  // sorted. In 32 bits, 0xFFFF + 1 gives 65536 entries and does not wrap to 0.
  for (const auto& s : FUnicodeMapSegments) highest = std::max<uint32_t>(highest, s.EndCode);
  if (segCount == 0) return;
  Chars.assign(highest + 1, 0);

  // A code belongs to the first segment whose end code reaches it, so each
  // code is visited once even when damaged segments overlap.
  int64_t covered = -1;
  for (size_t i = 0; i < segCount; ++i) {
    const auto& s = FUnicodeMapSegments[i];
    if (s.EndCode < s.StartCode) continue;
    // With codes up to 99 covered, a segment from 90 to 110 starts at 100, which leaves the
    // earlier segment's glyphs in place.
    const int64_t first = std::max<int64_t>(s.StartCode, covered + 1);
    for (int64_t c = first; c <= s.EndCode; ++c) {
      // 0xFFFF is the end marker of the format, not a character; its entry stays 0.
      if (c == 0xFFFF) continue;
      uint32_t g;
      if (s.IdRangeOffset == 0) {
        // The sum is taken modulo 65536, as the format defines it: code 65 with delta -29 gives
        // glyph 36, and code 10 with delta -20 gives 65526.
        g = static_cast<uint32_t>(c + s.IdDelta) & 0xFFFF;
      } else {
        // In the file, IdRangeOffset counts bytes from its own slot to the glyph id, and the glyph
        // array follows the last slot. Halving it and adding i - segCount makes it an index into
        // glyphIds. With 3 segments, segment 1 and offset 4 this is 2 + 1 - 3 = 0, so the
        // segment's first code reads glyphIds[0] and its third glyphIds[2].
        const int64_t idx = s.IdRangeOffset / 2 + static_cast<int64_t>(i) -
                            static_cast<int64_t>(segCount) + (c - s.StartCode);
        g = (idx >= 0 && idx < static_cast<int64_t>(glyphCount))
                ? glyphIds[static_cast<size_t>(idx)]
                : 0;
        // A 0 in the array means no glyph, so the delta must not turn it into a real one.
        if (g > 0) g = (g + static_cast<uint32_t>(static_cast<int32_t>(s.IdDelta))) & 0xFFFF;
      }
      Chars[static_cast<size_t>(c)] = static_cast<uint16_t>(g);
    }
    // The maximum keeps the mark from moving back when a later segment ends earlier.
    covered = std::max<int64_t>(covered, s.EndCode);
  }
}

void TTFFileInfo::ParseName(std::span<const uint8_t> table) {
  TTFReader r(table, "name table");
  r.U16();  // format
  const uint16_t count = r.U16();
  const uint16_t storage = r.U16();
  // A name record is six 16-bit fields, 12 bytes.
  r.Need(12u * count);
  FNameEntries.assign(count, TNameEntry{});
  for (auto& e : FNameEntries) {
    e.Info.PlatformID = r.U16();
    e.Info.EncodingID = r.U16();
    e.Info.LanguageID = r.U16();
    e.Info.NameID = r.U16();
    e.Info.StringLength = r.U16();
    e.Info.StringOffset = r.U16();
  }
  // The strings get a second pass because they are addressed by position in the table, while the
  // records have to be read in sequence.
  for (auto& e : FNameEntries) {
    // Both offsets are relative to the table: storage 200 and string offset 30 put the text at
    // byte 230.
    const size_t start = static_cast<size_t>(storage) + e.Info.StringOffset;
    if (start > table.size() || e.Info.StringLength > table.size() - start)
      throw ETTF("A string of the name table (offset %d, length %d) lies outside the table",
                 static_cast<int>(start), e.Info.StringLength);
    std::span<const uint8_t> raw = table.subspan(start, e.Info.StringLength);
    // Encoding 1 is decoded as big-endian UTF-16 and other encodings keep their raw bytes. A
    // trailing odd byte is dropped, so 5 bytes give 2 units.
    if (e.Info.EncodingID == 1) {
      std::u16string u;
      for (size_t k = 0; k + 1 < raw.size(); k += 2) u += static_cast<char16_t>(GetBE16(&raw[k]));
      e.Value = platform::UTF16ToUTF8(u);
    } else {
      e.Value.assign(raw.begin(), raw.end());
    }
  }
  // Among suitable records the first non-empty string wins. The PostScript name (id 6) is accepted
  // in any language, while the family and full names must be US English (0x409).
  for (const auto& e : FNameEntries) {
    if (e.Info.EncodingID != 1) continue;
    if (e.Info.NameID == 6 && PostScriptName.empty()) PostScriptName = e.Value;
    if (e.Info.LanguageID == 0x409) {
      if (e.Info.NameID == 1 && FamilyName.empty()) FamilyName = e.Value;
      if (e.Info.NameID == 4 && HumanFriendlyName.empty()) HumanFriendlyName = e.Value;
    }
  }
}

void TTFFileInfo::ParseOS2(std::span<const uint8_t> table) {
  // Short (old) tables leave the missing fields 0.
  auto buf = TTFReader::ZeroPadded(table, 96);
  TTFReader r(buf, "OS/2 table");
  TOS2Data& o = FOS2Data;
  // The fields read under a version test below would otherwise keep values from an earlier table.
  o = TOS2Data{};
  o.Version = r.U16();
  o.xAvgCharWidth = r.S16();
  o.usWeightClass = r.U16();
  o.usWidthClass = r.U16();
  // In file order, like the field list of ParseMaxp.
  int16_t* s16[] = {&o.fsType,
                    &o.ySubscriptXSize,
                    &o.ySubscriptYSize,
                    &o.ySubscriptXOffset,
                    &o.ySubscriptYOffset,
                    &o.ySuperscriptXSize,
                    &o.ySuperscriptYSize,
                    &o.ySuperscriptXOffset,
                    &o.ySuperscriptYOffset,
                    &o.yStrikeoutSize,
                    &o.yStrikeoutPosition,
                    &o.sFamilyClass};
  for (int16_t* f : s16) *f = r.S16();
  auto panose = r.Bytes(10);
  std::copy(panose.begin(), panose.end(), o.Panose.begin());
  o.ulUnicodeRange1 = r.U32();
  o.ulUnicodeRange2 = r.U32();
  o.ulUnicodeRange3 = r.U32();
  o.ulUnicodeRange4 = r.U32();
  auto vend = r.Bytes(4);
  std::copy(vend.begin(), vend.end(), o.achVendID.begin());
  o.fsSelection = r.U16();
  o.usFirstCharIndex = r.U16();
  o.usLastCharIndex = r.U16();
  o.sTypoAscender = r.S16();
  o.sTypoDescender = r.S16();
  o.sTypoLineGap = r.S16();
  o.usWinAscent = r.U16();
  o.usWinDescent = r.U16();
  // The version decides, not the table length: bytes after the first 78 of a version 0 table are
  // not taken for code page ranges.
  if (o.Version >= 1) {
    o.ulCodePageRange1 = r.U32();
    o.ulCodePageRange2 = r.U32();
  }
  if (o.Version >= 2) {
    o.sxHeight = r.S16();
    o.sCapHeight = r.S16();
    o.usDefaultChar = r.U16();
    o.usBreakChar = r.U16();
    o.usMaxContext = r.U16();
  }
}

void TTFFileInfo::ParsePost(std::span<const uint8_t> table) {
  // The fixed header is 32 bytes; glyph names that may follow it are not read.
  auto buf = TTFReader::ZeroPadded(table, 32);
  TTFReader r(buf, "post table");
  FPostScript.Format = ReadFixedVersion(r);
  FPostScript.ItalicAngle = r.S32();
  FPostScript.UnderlinePosition = r.S16();
  FPostScript.UnderlineThickness = r.S16();
  FPostScript.isFixedPitch = r.U32();
  FPostScript.minMemType42 = r.U32();
  FPostScript.maxMemType42 = r.U32();
  FPostScript.minMemType1 = r.U32();
  FPostScript.maxMemType1 = r.U32();
}

bool TTFFileInfo::GetTableDirEntry(const char* tag, TTableDirectoryEntry& entry) const {
  // Emptied first, so a caller that ignores a false result sees zeros and not an old entry.
  entry = TTableDirectoryEntry{};
  // The tag must have its full four characters, with "CFF " including the blank. The first
  // directory entry with exactly these bytes is returned.
  if (!tag || std::strlen(tag) != 4) return false;
  for (const auto& e : FTables)
    if (std::memcmp(e.Tag.data(), tag, 4) == 0) {
      entry = e;
      return true;
    }
  return false;
}

bool TTFFileInfo::HasCFFOutlines() const {
  TTableDirectoryEntry e;
  // A glyf table decides against CFF even when both are present.
  return !GetTableDirEntry("glyf", e) &&
         (GetTableDirEntry("CFF ", e) || GetTableDirEntry("CFF2", e));
}

int16_t TTFFileInfo::CapHeight() const {
  // Versions below 2 have no cap height field, so the ascender stands in for it.
  return FOS2Data.Version >= 2 ? FOS2Data.sCapHeight : Ascender();
}

bool TTFFileInfo::Embeddable() const {
  const auto t = static_cast<uint16_t>(FOS2Data.fsType);
  // The value 2 blocks embedding only when it stands alone, so 6 passes, while bit 512 blocks in
  // any combination.
  return !(t == 2 || (t & 512) != 0);
}

int32_t TTFFileInfo::ToNatural(int32_t value) const {
  // Before a load the units per em may be 0, and this avoids the division.
  if (FHead.UnitsPerEm == 0) return 0;
  // Scales to 1000 units per em: 1024 in a font of 2048 gives 500. The double factor keeps large
  // values from overflowing an integer product.
  return lum::platform::RoundTo<int32_t>(value * 1000.0 / FHead.UnitsPerEm);
}

std::string TTFFileInfo::BBox() const {
  return lum::platform::Format("%d %d %d %d", ToNatural(FHead.BBox[0]), ToNatural(FHead.BBox[1]),
                               ToNatural(FHead.BBox[2]), ToNatural(FHead.BBox[3]));
}

int32_t TTFFileInfo::GetMissingWidth() {
  // Zero means not yet determined, so the width of the space is looked up once and kept; a space
  // of width 0 is looked up again on each call. The space is character 32, taken through CharCodes
  // when an encoding is set.
  if (FMissingWidth == 0) {
    const int32_t u = CharCodes ? (*CharCodes)[32] : 32;
    if (u >= 0 && u <= 0xFFFF)
      FMissingWidth = GetAdvanceWidth(GetGlyphIndex(static_cast<uint16_t>(u)));
  }
  return FMissingWidth;
}

void TTFFileInfo::PrepareFontDefinition(const std::string& encoding, bool embed) {
  // Tested before anything is changed, so a refusal leaves the previous encoding in place.
  if (embed && !Embeddable()) throw ETTF("Font licence does not allow embedding");
  const TTTFEncoding enc = GetEncoding(encoding);
  GetEncodingTables(enc, CharNames, CharCodes);
  // Base and current names start out as the same table, so MakeDifferences returns nothing until
  // one of the two pointers is changed.
  CharBase = CharNames;
  // Clears the cached width first, or GetMissingWidth would return that of the previous encoding.
  // CharCodes must already be set, because the space is looked up through it.
  FMissingWidth = 0;
  FMissingWidth = GetMissingWidth();
  for (int i = 0; i < 256; ++i) {
    // Without a code table, or for a code beyond the end of Chars, the width stays 0 and the
    // missing width is used.
    const int32_t u = CharCodes ? (*CharCodes)[i] : -1;
    int32_t w = 0;
    if (u >= 0 && static_cast<size_t>(u) < Chars.size())
      w = GetAdvanceWidth(Chars[static_cast<size_t>(u)]);
    if (w != 0 && CharNames && std::strcmp((*CharNames)[i], ".notdef") != 0)
      CharWidth[i] = ToNatural(w);
    else
      CharWidth[i] = FMissingWidth;
  }
}

// Writes the entries of a PDF Differences array: a code number opens a run, and names for the
// codes directly after it follow without a number. Changes at 128, 129 and 140 give "128 /a /b 140
// /c " with a trailing blank.
std::string TTFFileInfo::MakeDifferences() const {
  std::string result;
  if (!CharNames || !CharBase) return result;
  int last = 0;
  for (int code = 32; code <= 255; ++code) {
    const char* name = (*CharNames)[code];
    if (std::strcmp(name, (*CharBase)[code]) == 0) continue;
    // Starting with last at 0 makes the first difference found write its number, as the loop
    // begins at 32.
    if (last != code - 1) result += std::to_string(code) + " ";
    result += "/";
    result += name;
    result += " ";
    last = code;
  }
  return result;
}

}  // namespace lum::fonts
