// Character-to-glyph mapping list: the PDF writer records every UTF-16 code
// unit it draws in a TrueType font together with the font's glyph id; the
// subsetter sorts the list, adds the entry for code 0 and fills NewGlyphID
// with the glyph's number in the subset font. The list owns its entries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lum::fonts {

class TTextMapping {
 public:
  TTextMapping() = default;
  TTextMapping(uint32_t charID, uint32_t glyphID) : CharID(charID), GlyphID(glyphID) {}
  virtual ~TTextMapping() = default;

  uint32_t CharID = 0;      // a UTF-16 code unit
  uint32_t GlyphID = 0;     // glyph id in the full font
  uint32_t NewGlyphID = 0;  // glyph id in the subset font (set by the subsetter)
  bool IsCompoundGlyph = false;
};

class TTextMappingList {
 public:
  TTextMappingList() = default;
  virtual ~TTextMappingList() = default;
  TTextMappingList(const TTextMappingList&) = delete;
  TTextMappingList& operator=(const TTextMappingList&) = delete;

  // Takes the mapping over and returns its index, or -1 (mapping destroyed)
  // when an entry with the same CharID is already present.
  int Add(std::unique_ptr<TTextMapping> mapping);
  int Add(uint32_t charID, uint32_t glyphID);

  int GetCount() const { return static_cast<int>(FList.size()); }
  int Count() const { return GetCount(); }
  // Raises lum::platform::EListError for an index outside the list.
  virtual TTextMapping& GetItem(int index) const;
  virtual void SetItem(int index, std::unique_ptr<TTextMapping> mapping);
  TTextMapping& operator[](int index) const { return GetItem(index); }

  // The entry for a code unit, or null.
  TTextMapping* FindCharID(uint32_t charID) const;
  // Largest GlyphID of all entries; 0 for an empty list.
  uint32_t GetMaxGlyphID() const;
  // Orders the entries by CharID, ascending.
  void Sort();

 private:
  std::vector<std::unique_ptr<TTextMapping>> FList;
};

}  // namespace lum::fonts
