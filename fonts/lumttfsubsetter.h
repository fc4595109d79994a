// TFontSubsetter: writes a smaller TrueType font holding only the glyphs a
// document uses - those of a mapping list's characters, glyph 0 and every
// component of a kept composite glyph - renumbered densely from 0, with new
// cmap (format 4), hmtx, loca, glyf, head, hhea and maxp tables, the hinting
// tables fpgm, prep and "cvt " copied, and correct checksums.
//
// After SaveToStream/SaveToBytes every entry of the mapping list holds in
// NewGlyphID its glyph's number in the subset (what a PDF CIDToGIDMap needs);
// the list is also sorted by CharID and has gained the entry (0, 0).
//
// Usage (the PDF writer):
//   TFontSubsetter s(&fontInfo, &mappingList);   // fontInfo loaded from a file
//   std::vector<uint8_t> subset = s.SaveToBytes();
//   ... mappingList[i].NewGlyphID ...
//
// The font data is hostile: glyph records and components are read with
// bounds checks; glyph ids at or beyond the loca table (from the cmap or from
// components) stand for glyph 0; decreasing loca offsets, records outside glyf
// and composite glyphs that contain themselves raise ETTF / ETTFSubsetter.
// Only TrueType outlines are subset: a font with CFF outlines (an OpenType
// 'OTTO' font) raises ETTFSubsetter saying so; one without loca or glyf
// raises ETTF naming the missing table.
// The font info and the mapping list are not owned and must outlive the
// subsetter.
//
// Subset file layout written: offset table (12 bytes), one 16-byte directory
// record per table sorted by tag (tag, checksum, offset, length), then the
// table bodies each padded to 4 bytes. head.checkSumAdjustment (head offset 8)
// makes the whole file sum to 0xB1B0AFBA as big-endian 32-bit words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fonts/lumfonttextmapping.h"
#include "fonts/lumparsettf.h"
#include "platform/streams.h"

namespace lum::fonts {

LUM_DECLARE_EXCEPTION(ETTFSubsetter, lum::platform::Exception);

class TGIDItem {
 public:
  TGIDItem() = default;
  explicit TGIDItem(int32_t gid) : GID(gid) {}
  int32_t GID = -1;                // id in the source font
  std::vector<uint8_t> GlyphData;  // the glyph's glyf record
  bool GlyphDataLoaded = false;
  bool IsCompoundGlyph = false;
  bool ComponentsScanned = false;  // components already collected
  int32_t NewGID = -1;             // id in the subset
};

class TGIDList {
 public:
  // Appends without checking for duplicates.
  void Add(int32_t gid) { FList.push_back(std::make_unique<TGIDItem>(gid)); }
  void Add(std::unique_ptr<TGIDItem> item) { FList.push_back(std::move(item)); }
  int GetCount() const { return static_cast<int>(FList.size()); }
  // Raises lum::platform::EListError for an index outside the list.
  TGIDItem& GetItems(int index) const;
  bool Contains(int32_t gid) const;
  // NewGID of the first item with that GID, or -1.
  int32_t GetNewGlyphID(int32_t gid) const;
  void Sort();
  void RemoveIf(const std::function<bool(const TGIDItem&)>& pred);

  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  std::vector<std::unique_ptr<TGIDItem>> FList;
};

class TFontSubsetter {
 public:
  // Reads the font's file (fontInfo->FFileName). Raises ETTFSubsetter
  // "FontInfo was not assigned" without font info and ETTF "Can't find the
  // actual TTF font file." when the font info has no file name.
  TFontSubsetter(TTFFileInfo* fontInfo, TTextMappingList* mappingList);
  // Uses font bytes already in memory (the same bytes fontInfo was parsed from).
  TFontSubsetter(TTFFileInfo* fontInfo, TTextMappingList* mappingList,
                 std::vector<uint8_t> fontData);
  virtual ~TFontSubsetter();
  TFontSubsetter(const TFontSubsetter&) = delete;
  TFontSubsetter& operator=(const TFontSubsetter&) = delete;

  // Builds the subset and writes it at the stream's position; call once.
  void SaveToStream(lum::platform::TStream& stream);
  void SaveToStream(std::ostream& stream);
  std::vector<uint8_t> SaveToBytes();

  // With false, the subset leaves out the hinting tables (fpgm, prep,
  // "cvt ") and the glyphs' instructions: smaller, and PDF viewers rarely
  // use TrueType hinting. Default true (the hinting is copied).
  void SetKeepHinting(bool keep) { FKeepHinting = keep; }
  bool KeepHinting() const { return FKeepHinting; }

  // The table tags a subset may hold, in the order they are built.
  static const std::vector<std::string>& KeepTables();
  const TGIDList& GlyphIDs() const { return FGlyphIDs; }

  // Helpers of the file header, public for tests.
  static uint32_t Int32HighestOneBit(int32_t n);
  static int32_t Int32Log2(int32_t n);  // raises "Illegal argument" for n <= 0
  static uint32_t TableChecksum(const std::vector<uint8_t>& data);
  // A glyph record without its instructions (unchanged when damaged).
  static std::vector<uint8_t> StripInstructions(const std::vector<uint8_t>& glyph);

 protected:
  void AddCompoundReferences();
  void LoadLocations();
  std::vector<uint8_t> GetRawGlyphData(int32_t glyphID);
  // Empty optional-style result: returns false when the font lacks the table.
  bool GetRawTable(const char* tag, std::vector<uint8_t>& out);
  std::vector<uint8_t> BuildHeadTable();
  std::vector<uint8_t> BuildHheaTable();
  std::vector<uint8_t> BuildMaxpTable();
  std::vector<uint8_t> BuildGlyfTable(std::vector<uint32_t>& offsets);
  std::vector<uint8_t> BuildLocaTable(const std::vector<uint32_t>& offsets);
  std::vector<uint8_t> BuildCmapTable();
  std::vector<uint8_t> BuildHmtxTable();
  // The subset id of a source glyph; 0 for a glyph the subset does not hold.
  uint16_t GetNewGlyphID(int32_t glyphID) const;
  void UpdateOrigGlyphIDList();

 private:
  void Init();
  void CheckComponentLoops();
  std::vector<int32_t> ComponentIDs(const TGIDItem& item) const;
  int32_t LocaGlyphCount() const;

  bool CompoundsAdded = false;
  bool FKeepHinting = true;
  TTFFileInfo* FontInfo;
  TTextMappingList* MappingList;
  std::vector<uint8_t> FontFile;  // the whole source font
  std::vector<uint32_t> Loca;     // glyph offsets relative to glyf
  TGIDList FGlyphIDs;
};

}  // namespace lum::fonts
