// The fonts of a PDF document: a standard font by name or a TrueType file
// with the glyphs the document's text used (and, when subsetting, the subset
// made from them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lum::fonts {
class TTFFileInfo;
class TTextMappingList;
}  // namespace lum::fonts

namespace lum::pdf {

// One font of the document: a standard font (by name) or a TrueType file.
class TPDFFont {
 public:
  TPDFFont();
  ~TPDFFont();
  TPDFFont(TPDFFont&&) noexcept;
  TPDFFont& operator=(TPDFFont&&) noexcept;
  bool IsStdFont() const { return FIsStdFont; }
  void SetIsStdFont(bool v) { FIsStdFont = v; }
  const std::string& Name() const { return FName; }
  void SetName(std::string v) { FName = std::move(v); }
  const std::string& FontFilename() const { return FFontFilename; }
  // Loads and prepares the font file when the path changes (the parser's
  // errors propagate, including a licence that forbids embedding).
  void SetFontFilename(const std::string& path);
  // The same from a font already parsed (the font cache's), which is shared
  // and not parsed again.
  void SetFontInfo(std::shared_ptr<fonts::TTFFileInfo> info);
  fonts::TTFFileInfo* TrueTypeFile() const { return FTrueTypeFile.get(); }
  fonts::TTextMappingList* TextMappingList() const { return FTextMappingList.get(); }
  // Registers every UTF-16 code unit of the text with its glyph id.
  void AddTextToMappingList(const std::u16string& text);
  // Four upper-case hex digits per code unit that has a mapping entry.
  std::string GetGlyphIndices(const std::u16string& text) const;
  void AppendGlyphIndices(const std::string& utf8, std::string& out) const;
  // The same glyph ids as two bytes each (high byte first), escaped for a
  // literal string: a backslash before ( ) and \, CR as \r.
  void AppendGlyphCodes(const std::string& utf8, std::string& out) const;
  // Registers a glyph of shaped text for the subset, the widths and the
  // ToUnicode map; true when the map gives `text` (UTF-16) for the glyph.
  // An empty text only registers the glyph.
  bool AddShapedGlyph(uint32_t glyph, const std::u16string& text);
  // The text the ToUnicode map gives a registered shaped glyph ("" for none).
  const std::u16string* ShapedGlyphText(uint32_t glyph) const;
  // Face of a collection, and whether the font has CFF outlines (embedded
  // as CIDFontType0 with a CIDFontType0C program).
  uint32_t FaceIndex() const { return FFaceIndex; }
  void SetFaceIndex(uint32_t v) { FFaceIndex = v; }
  bool IsCFF() const { return FIsCFF; }
  // Runs the subsetter over the mapping list; keeps the result.
  void GenerateSubsetFont();
  // The font program to embed whole: the file itself, or for a CFF font its
  // CFF table, for a face of a collection that face on its own.
  std::string WholeFontProgram() const;
  const std::optional<std::string>& SubsetFont() const { return FSubsetFont; }

 private:
  bool FIsStdFont = false;
  std::string FName;
  std::string FFontFilename;
  std::shared_ptr<fonts::TTFFileInfo> FTrueTypeFile;
  std::unique_ptr<fonts::TTextMappingList> FTextMappingList;
  std::optional<std::string> FSubsetFont;
  uint32_t FFaceIndex = 0;
  bool FIsCFF = false;
  // Shaped glyphs that do not come from one character through the cmap.
  std::unordered_map<uint32_t, std::u16string> FShapedText;
  // Glyph id per UTF-16 code unit, a mirror of the mapping list for the
  // content-stream hot path (0xFFFFFFFF = no entry).
  // Glyph of each UTF-16 unit in blocks of 256, made as text reaches them
  // (a document with little text does not clear a table for all 65,536).
  std::vector<std::vector<uint32_t>> FGlyphCache;
  uint32_t CachedGlyph(char16_t c) const;
};

class TPDFFontDefs {
 public:
  TPDFFont& AddFontDef();
  size_t Count() const { return FItems.size(); }
  TPDFFont& operator[](size_t i) const { return *FItems.at(i); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TPDFFont>> FItems;
};
}  // namespace lum::pdf
