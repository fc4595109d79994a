// TTFFileInfo: reads a TrueType or OpenType font file and answers what the
// rest of the system asks of a font: names, metrics in font units, the glyph
// of a UTF-16 code unit, a glyph's advance width, embedding permission and the
// figures of a PDF font descriptor.
//
// The file is hostile input: the whole file is read into memory, and every
// offset, length and count is checked against it before use. A truncated or
// damaged file raises ETTF with a clear message; nothing is read outside the
// file. Once loaded, the object keeps no file open and no file bytes.
//
// All numbers in the file are big-endian. Layouts read (offset: size meaning):
//   offset table (12): 0:4 sfntVersion, 4:2 numTables, 6:2 searchRange,
//                      8:2 entrySelector, 10:2 rangeShift
//   directory entry (16): 0:4 tag, 4:4 checksum, 8:4 offset, 12:4 length
//   head (54), hhea (36), maxp (32, 6 for CFF fonts), post (32): fixed records,
//     fields in the order of the structs below
//   OS/2 (78 / 86 / 96 by version): fields in the order of TOS2Data
//   hmtx: NumberOfHMetrics x (2 advance, 2 lsb), then lsb-only entries
//   cmap: 0:2 version, 2:2 count, then count x (2 platform, 2 encoding,
//         4 offset); format 4 subtable: 0:2 format, 2:2 length, 4:2 language,
//         6:2 segCountX2, 8..13 search fields, then endCode[seg], 2 reserved,
//         startCode[seg], idDelta[seg], idRangeOffset[seg], glyphIdArray[]
//   name: 0:2 format, 2:2 count, 4:2 storage offset, then count x 12-byte
//         records (platform, encoding, language, name id, length, offset)
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "fonts/lumttfencodings.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace lum::fonts {

// Font file errors (parse failures, damaged files, embedding refused).
LUM_DECLARE_EXCEPTION(ETTF, lum::platform::Exception);

// A 16.16 version number. Minor holds the fraction scaled to 10000 (1.5 reads
// Major 1, Minor 5000); Version keeps the 32-bit value as stored in the file.
struct TFixedVersionRec {
  uint16_t Minor = 0;
  uint16_t Major = 0;
  uint32_t Version = 0;
};

struct TTableDirectory {
  TFixedVersionRec FontVersion;
  uint16_t NumTables = 0;
  uint16_t SearchRange = 0;
  uint16_t EntrySelector = 0;
  uint16_t RangeShift = 0;
};

struct TTableDirectoryEntry {
  std::array<char, 4> Tag{};  // the four bytes of the file
  uint32_t CheckSum = 0;
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

struct THead {
  TFixedVersionRec FileVersion;
  TFixedVersionRec FontRevision;
  uint32_t CheckSumAdjustment = 0;
  uint32_t MagicNumber = 0;
  uint16_t Flags = 0;
  uint16_t UnitsPerEm = 0;
  int64_t Created = 0;
  int64_t Modified = 0;
  std::array<int16_t, 4> BBox{};  // xMin, yMin, xMax, yMax
  uint16_t MacStyle = 0;
  uint16_t LowestRecPPEM = 0;
  int16_t FontDirectionHint = 0;
  int16_t IndexToLocFormat = 0;
  int16_t GlyphDataFormat = 0;
};

struct THHead {
  TFixedVersionRec TableVersion;
  int16_t Ascender = 0;
  int16_t Descender = 0;
  int16_t LineGap = 0;
  uint16_t AdvanceWidthMax = 0;
  int16_t MinLeftSideBearing = 0;
  int16_t MinRightSideBearing = 0;
  int16_t XMaxExtent = 0;
  int16_t CaretSlopeRise = 0;
  int16_t CaretSlopeRun = 0;
  int16_t CaretOffset = 0;
  std::array<int16_t, 4> Reserved{};
  int16_t MetricDataFormat = 0;
  uint16_t NumberOfHMetrics = 0;
};

struct TMaxP {
  TFixedVersionRec VersionNumber;
  uint16_t NumGlyphs = 0;
  uint16_t MaxPoints = 0;
  uint16_t MaxContours = 0;
  uint16_t MaxCompositePoints = 0;
  uint16_t MaxCompositeContours = 0;
  uint16_t MaxZones = 0;
  uint16_t MaxTwilightPoints = 0;
  uint16_t MaxStorage = 0;
  uint16_t MaxFunctionDefs = 0;
  uint16_t MaxInstructionDefs = 0;
  uint16_t MaxStackElements = 0;
  uint16_t MaxSizeOfInstructions = 0;
  uint16_t MaxComponentElements = 0;
  uint16_t MaxComponentDepth = 0;
};

struct TLongHorMetric {
  uint16_t AdvanceWidth = 0;
  int16_t LSB = 0;
};

struct TCmapHeader {
  uint16_t Version = 0;
  uint16_t SubtableCount = 0;
};

struct TCmapSubtableEntry {
  uint16_t PlatformID = 0;
  uint16_t EncodingID = 0;
  uint32_t Offset = 0;
};

struct TCmapFmt4 {
  uint16_t Format = 0;
  uint16_t Length = 0;
  uint16_t LanguageID = 0;
  uint16_t SegmentCount2 = 0;
  uint16_t SearchRange = 0;
  uint16_t EntrySelector = 0;
  uint16_t RangeShift = 0;
};

struct TUnicodeMapSegment {
  uint16_t StartCode = 0;
  uint16_t EndCode = 0;
  int16_t IdDelta = 0;
  uint16_t IdRangeOffset = 0;
};

struct TNameRecord {
  uint16_t PlatformID = 0;
  uint16_t EncodingID = 0;
  uint16_t LanguageID = 0;
  uint16_t NameID = 0;
  uint16_t StringLength = 0;
  uint16_t StringOffset = 0;
};

struct TNameEntry {
  TNameRecord Info;
  std::string Value;  // UTF-8
};

struct TOS2Data {
  uint16_t Version = 0;
  int16_t xAvgCharWidth = 0;
  uint16_t usWeightClass = 0;
  uint16_t usWidthClass = 0;
  int16_t fsType = 0;
  int16_t ySubscriptXSize = 0;
  int16_t ySubscriptYSize = 0;
  int16_t ySubscriptXOffset = 0;
  int16_t ySubscriptYOffset = 0;
  int16_t ySuperscriptXSize = 0;
  int16_t ySuperscriptYSize = 0;
  int16_t ySuperscriptXOffset = 0;
  int16_t ySuperscriptYOffset = 0;
  int16_t yStrikeoutSize = 0;
  int16_t yStrikeoutPosition = 0;
  int16_t sFamilyClass = 0;
  std::array<uint8_t, 10> Panose{};
  uint32_t ulUnicodeRange1 = 0;
  uint32_t ulUnicodeRange2 = 0;
  uint32_t ulUnicodeRange3 = 0;
  uint32_t ulUnicodeRange4 = 0;
  std::array<char, 4> achVendID{};
  uint16_t fsSelection = 0;
  uint16_t usFirstCharIndex = 0;
  uint16_t usLastCharIndex = 0;
  int16_t sTypoAscender = 0;
  int16_t sTypoDescender = 0;
  int16_t sTypoLineGap = 0;
  uint16_t usWinAscent = 0;
  uint16_t usWinDescent = 0;
  uint32_t ulCodePageRange1 = 0;
  uint32_t ulCodePageRange2 = 0;
  int16_t sxHeight = 0;
  int16_t sCapHeight = 0;
  uint16_t usDefaultChar = 0;
  uint16_t usBreakChar = 0;
  uint16_t usMaxContext = 0;
};

struct TPostScript {
  TFixedVersionRec Format;
  int32_t ItalicAngle = 0;  // 16.16 fixed
  int16_t UnderlinePosition = 0;
  int16_t UnderlineThickness = 0;
  uint32_t isFixedPitch = 0;
  uint32_t minMemType42 = 0;
  uint32_t maxMemType42 = 0;
  uint32_t minMemType1 = 0;
  uint32_t maxMemType1 = 0;
};

enum TTTFTableType {
  ttUnknown,
  ttHead,
  tthhea,
  ttmaxp,
  tthmtx,
  ttcmap,
  ttname,
  ttOS2,
  ttpost,
  ttglyf,
  ttloca,
  ttcvt,
  ttprep,
  ttfpgm
};

// The tag of a table kind ("head", ..., "cvt ", "prep", "fpgm"); "" for ttUnknown.
const char* TTFTableName(TTTFTableType t);

class TTFFileInfo {
 public:
  TTFFileInfo() = default;
  virtual ~TTFFileInfo() = default;
  TTFFileInfo(const TTFFileInfo&) = delete;
  TTFFileInfo& operator=(const TTFFileInfo&) = delete;

  // Stores the name and parses the file. Raises ETTF when the file cannot be
  // read or parsed (the object is then left partly filled).
  // A collection (.ttc/.otc) loads its face `faceIndex`; an index past the
  // last face (or above 0 for a single font) raises ETTF.
  void LoadFromFile(const std::string& fileName, uint32_t faceIndex = 0);
  // Parses the font held from the stream's position to its end.
  virtual void LoadFromStream(lum::platform::TStream& stream);
  void LoadFromStream(std::istream& stream);
  // Parses a font held in memory; the bytes are not kept.
  void LoadFromBytes(std::span<const uint8_t> data);

  // Checks embedding permission (when embed) and prepares CharWidth, CharNames
  // and CharCodes for an 8-bit code page such as "cp1252".
  void PrepareFontDefinition(const std::string& encoding, bool embed);

  // Glyph of a UTF-16 code unit; 0 when the font has none.
  uint16_t GetGlyphIndex(uint16_t codeUnit) const {
    return codeUnit < Chars.size() ? Chars[codeUnit] : 0;
  }
  // Advance width in font units. Glyphs past the long metrics take the last
  // long metric's advance; a font without metrics answers 0.
  uint16_t GetAdvanceWidth(uint16_t glyph) const {
    if (FWidths.empty()) return 0;
    return glyph < FWidths.size() ? FWidths[glyph].AdvanceWidth : FWidths.back().AdvanceWidth;
  }
  // Copies the directory entry of the first table whose tag equals `tag`
  // exactly; false (entry zeroed) when there is none.
  bool GetTableDirEntry(const char* tag, TTableDirectoryEntry& entry) const;

  int16_t Ascender() const { return FOS2Data.sTypoAscender; }
  int16_t Descender() const { return FOS2Data.sTypoDescender; }
  int16_t CapHeight() const;
  bool Bold() const { return (FOS2Data.fsSelection & 32) != 0; }
  int StemV() const { return Bold() ? 120 : 70; }
  float ItalicAngle() const { return static_cast<float>(FPostScript.ItalicAngle / 65536.0); }
  bool Embeddable() const;
  // Font units to the 1000-unit glyph space, rounded; 0 without units per em.
  int32_t ToNatural(int32_t value) const;
  // The head bounding box in glyph space: "xMin yMin xMax yMax".
  std::string BBox() const;
  // Advance width (font units) used for unmapped 8-bit codes: that of the
  // space character unless set by PrepareFontDefinition.
  int32_t GetMissingWidth();
  // Body of a PDF /Differences array between CharNames and CharBase.
  virtual std::string MakeDifferences() const;

  // True once LoadFrom... finished without error.
  bool Loaded() const { return FLoaded; }
  uint16_t UnitsPerEm() const { return FHead.UnitsPerEm; }
  uint16_t NumGlyphs() const { return FMaxP.NumGlyphs; }
  uint32_t OriginalSize() const { return FOriginalSize; }
  const std::string& FileName() const { return FFileName; }
  // The face of a collection this object describes, and the number of faces
  // of the file (1 for a single font).
  uint32_t FaceIndex() const { return FFaceIndex; }
  void SetFaceIndex(uint32_t index) { FFaceIndex = index; }
  uint32_t FaceCount() const { return FFaceCount; }
  // True for a font with PostScript (CFF) outlines.
  bool HasCFFOutlines() const;

  // Parsed data, public for the PDF writer and the subsetter.
  std::string FFileName;
  TTableDirectory FTableDir;
  std::vector<TTableDirectoryEntry> FTables;
  TMaxP FMaxP;
  TCmapHeader FCmapH;
  std::vector<TCmapSubtableEntry> FSubtables;
  TCmapFmt4 FUnicodeMap;
  std::vector<TUnicodeMapSegment> FUnicodeMapSegments;
  THead FHead;
  THHead FHHead;
  TOS2Data FOS2Data;
  TPostScript FPostScript;
  std::vector<TLongHorMetric> FWidths;  // NumberOfHMetrics long metrics
  uint32_t FOriginalSize = 0;
  int32_t FMissingWidth = 0;
  std::vector<TNameEntry> FNameEntries;
  std::vector<uint16_t> Chars;  // glyph per code unit 0..highest end code
  std::array<int32_t, 256> CharWidth{};
  const TTTFEncodingNames* CharNames = nullptr;
  const TTTFEncodingValues* CharCodes = nullptr;
  const TTTFEncodingNames* CharBase = nullptr;
  std::string PostScriptName;
  std::string FamilyName;
  std::string HumanFriendlyName;

 protected:
  // Each parse step receives the bytes of its table (already checked to lie
  // inside the file).
  virtual void ParseHead(std::span<const uint8_t> table);
  virtual void ParseHhea(std::span<const uint8_t> table);
  virtual void ParseMaxp(std::span<const uint8_t> table);
  virtual void ParseHmtx(std::span<const uint8_t> table);
  virtual void ParseCmap(std::span<const uint8_t> table);
  virtual void ParseName(std::span<const uint8_t> table);
  virtual void ParseOS2(std::span<const uint8_t> table);
  virtual void ParsePost(std::span<const uint8_t> table);

 private:
  bool FLoaded = false;
  uint32_t FFaceIndex = 0;
  uint32_t FFaceCount = 1;
};

}  // namespace lum::fonts
