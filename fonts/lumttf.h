// The process-wide font cache: which TrueType/OpenType files exist under the
// search path, what they are called, and text measurement with them.
//
// gTTFontCache() returns the single cache (created on first call, destroyed at
// process end). BuildFontCache only records file names; an entry parses its
// file (TTFFileInfo) the first time anything is asked of it and keeps the
// result. The cache owns its entries; references to entries stay valid for the
// life of the cache. Errors are raised as ETTF.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/lumparsettf.h"
#include "platform/enumset.h"

struct hb_font_t;

namespace lum::fonts {

enum TTrueTypeFontStyle {
  fsRegular,
  fsItalic,
  fsBold,
  fsCondensed,
  fsExtraLight,
  fsLight,
  fsSemibold,
  fsMedium,
  fsBlack,
  fsFixedWidth
};

// A set of TTrueTypeFontStyle: bit n stands for the member of ordinal n.
using TTrueTypeFontStyles = platform::TSet<TTrueTypeFontStyle>;

// The member's name ("fsBold", ...).
const char* FontStyleName(TTrueTypeFontStyle s);

class TLumFontCacheList;

class TLumFontCacheItem {
 public:
  // Raises ETTF "The FileName property is empty, ..." for an empty name.
  // `faceIndex` picks the face of a collection (.ttc/.otc).
  explicit TLumFontCacheItem(const std::string& fileName, uint32_t faceIndex = 0);
  virtual ~TLumFontCacheItem();
  TLumFontCacheItem(const TLumFontCacheItem&) = delete;
  TLumFontCacheItem& operator=(const TLumFontCacheItem&) = delete;

  // Each of these loads the file first (once).
  const std::string& FamilyName();
  const std::string& PostScriptName();
  const std::string& HumanFriendlyName();
  TTrueTypeFontStyles StyleFlags();
  bool IsBold();
  bool IsItalic();
  // The parsed font. When parsing failed, the first call raised the parser's
  // error and later calls return the partly filled object (Loaded() false).
  TTFFileInfo* FileInfo();
  // The same parsed font, shared: the PDF writer embeds from it, so a font
  // is parsed once from measuring to the page. Null when parsing failed.
  std::shared_ptr<TTFFileInfo> SharedFileInfo();

  const std::string& FileName() const { return FFileName; }
  uint32_t FaceIndex() const { return FFaceIndex; }
  TLumFontCacheList* Owner() const { return FOwner; }
  // The HarfBuzz font of this face at a scale of one font unit (made on first
  // use from the file, owned by the entry). Raises ETTF when HarfBuzz cannot
  // read the file.
  hb_font_t* HBFont();
  // Whether the face maps the code point to a glyph (any cmap format).
  bool HasGlyph(uint32_t codePoint);
  // Whether the face maps every printable ASCII character (worked out once).
  bool HasPrintableASCII();

  // Width of a line of UTF-8 text in pixels at the owner's DPI; with a point
  // size of exactly 0 the sum of advance widths in font units. Equals
  // UnitsToPixels(AdvanceUnits(text), pointSize).
  float TextWidth(const std::string& text, float pointSize);
  // Sum of the advance widths (font units) of the glyphs of a UTF-8 text, one
  // per UTF-16 code unit, without kerning. Additive: the units of a text are
  // the sum of the units of its pieces cut between code points (the decoder
  // gives a prefix the prefix of the whole decoding), so a caller can measure
  // every prefix of a long text from running sums.
  int64_t AdvanceUnits(std::string_view text);
  // Font units to pixels at the owner's DPI, as TextWidth scales them:
  // monotone in `units`.
  float UnitsToPixels(int64_t units, float pointSize);
  // Cap height in pixels at the cache's DPI; descender receives the depth
  // below the baseline in the same unit.
  float TextHeight(const std::string& text, float pointSize, float& descender);

 private:
  friend class TLumFontCacheList;
  // Parses the file once; runs on several threads may ask at the same time.
  void LoadFileInfo();
  void ParseFileInfo();

  std::string FFamilyName;
  std::string FFileName;
  uint32_t FFaceIndex = 0;
  int8_t FPrintableASCII = -1;  // -1: not worked out yet
  struct THBFontDeleter {
    void operator()(hb_font_t* f) const;
  };
  std::unique_ptr<hb_font_t, THBFontDeleter> FHBFont;
  TTrueTypeFontStyles FStyleFlags{fsRegular};
  std::shared_ptr<TTFFileInfo> FFileInfo;
  TLumFontCacheList* FOwner = nullptr;
  std::string FPostScriptName;
  std::string FHumanFriendlyName;
  std::mutex FLoadLock;
  // Set once FFileInfo is there (parsed, or partly after a failure).
  std::atomic<bool> FLoaded{false};
};

using TLumFontCacheItemArray = std::vector<TLumFontCacheItem*>;

class TLumFontCacheList {
 public:
  TLumFontCacheList();
  virtual ~TLumFontCacheList();
  TLumFontCacheList(const TLumFontCacheList&) = delete;
  TLumFontCacheList& operator=(const TLumFontCacheList&) = delete;

  // Scans every folder of the search path recursively for .ttf/.otf files
  // (any letter case) and appends an entry for each, and for .ttc/.otc
  // collections one entry per face. Directory links are not
  // followed. Raises ETTF "No search path was defined" when the path is empty.
  void BuildFontCache();
  // Takes the entry over; returns its index.
  int Add(std::unique_ptr<TLumFontCacheItem> item);

  virtual int GetCount() const { return static_cast<int>(FList.size()); }
  int Count() const { return GetCount(); }
  // Raises lum::platform::EListError for an index outside the list.
  virtual TLumFontCacheItem* GetItem(int index) const;
  virtual void SetItem(int index, std::unique_ptr<TLumFontCacheItem> item);

  // Lookups visit entries in list order and return the first match (or null);
  // names are compared ignoring ASCII letter case.
  TLumFontCacheItem* Find(const std::string& postScriptName);
  TLumFontCacheItem* Find(const std::string& familyName, bool bold, bool italic);
  TLumFontCacheItem* FindHumanFriendly(const std::string& name);
  TLumFontCacheItemArray FindFamily(const std::string& familyName);
  // PostScript name, then regular face of a family, then full name, then any
  // face of a family.
  TLumFontCacheItem* FindFont(const std::string& name);
  // PostScript name of fontName's family member with the requested style;
  // fontName itself when there is none.
  std::string FindPostScriptFontName(const std::string& fontName, bool bold, bool italic);

  // The font that draws a code point `primary` lacks: the first of
  // `fallback` that has a glyph for it, then the first entry of the list
  // that has one (entries that fail to load are passed over); null when no
  // font has it. Answers are kept until the list changes.
  TLumFontCacheItem* FallbackFont(TLumFontCacheItem& primary,
                                  const std::vector<TLumFontCacheItem*>& fallback,
                                  uint32_t codePoint);

  std::vector<std::string>& SearchPath() { return FSearchPath; }
  const std::vector<std::string>& SearchPath() const { return FSearchPath; }
  int32_t DPI() const { return FDPI; }
  void SetDPI(int32_t dpi) { FDPI = dpi; }
  bool BuildFontCacheIgnoresErrors = false;

 protected:
  void SearchForFonts(const std::string& path);

 private:
  std::vector<std::unique_ptr<TLumFontCacheItem>> FList;
  // FindFont's answers by the name asked for: a report measures and draws
  // every text block through FindFont. Emptied whenever the list changes.
  std::unordered_map<std::string, TLumFontCacheItem*> FFindFontAnswers;
  // FallbackFont's answers: chain number (primary font and fallback list)
  // and code point.
  std::map<std::vector<TLumFontCacheItem*>, uint32_t> FFallbackChains;
  std::unordered_map<uint64_t, TLumFontCacheItem*> FFallbackAnswers;
  std::vector<std::string> FSearchPath;
  int32_t FDPI = 96;
};

// The single cache of the process.
TLumFontCacheList& gTTFontCache();

}  // namespace lum::fonts
