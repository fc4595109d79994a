/*
 * Collects font files from folders into a list of entries and answers questions about them: which
 * entry carries a name or style, how wide a text runs, and which font can stand in for a missing
 * character. The scan adds entries without opening font files, apart from collection headers; the
 * first question put to an entry parses its file, and names, style flags and metrics then come
 * from that one parsed object. HarfBuzz gets its own font, made separately from the same file and
 * face. The list remembers lookup answers as raw pointers to its entries, so every change to the
 * list must drop them.
 */
#include "fonts/lumttf.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/strutils.h"

namespace lum::fonts {

namespace {

using lum::platform::PathDelim;

// Indexed by the enum's ordinal, so the order here must follow TTrueTypeFontStyle exactly.
const char* const kStyleNames[] = {"fsRegular",    "fsItalic",    "fsBold",     "fsCondensed",
                                   "fsExtraLight", "fsLight",     "fsSemibold", "fsMedium",
                                   "fsBlack",      "fsFixedWidth"};

bool IsFontFileName(const std::string& name) {
  const std::string ext = platform::LowerCase(lum::platform::ExtractFileExt(name));
  return ext == ".ttf" || ext == ".otf";
}

bool IsCollectionFileName(const std::string& name) {
  const std::string ext = platform::LowerCase(lum::platform::ExtractFileExt(name));
  return ext == ".ttc" || ext == ".otc";
}

// The number of faces a collection file declares (its 12-byte header); 0
// when the header cannot be read or is no collection header. A declared
// count beyond what a header could list is cut to a sane bound.
uint32_t CollectionFaceCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[12];
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return 0;
  if (h[0] != 't' || h[1] != 't' || h[2] != 'c' || h[3] != 'f') return 0;
  // The count is a big-endian number in bytes 8 to 11: 00 00 00 03 gives 3. The shifts read it the
  // same way on any machine.
  const uint32_t n =
      (uint32_t{h[8]} << 24) | (uint32_t{h[9]} << 16) | (uint32_t{h[10]} << 8) | h[11];
  return std::min<uint32_t>(n, 256);
}

}  // namespace

const char* FontStyleName(TTrueTypeFontStyle s) {
  // The range check keeps a value cast from some other integer from reading past the table; such a
  // value gets an empty name.
  const int k = static_cast<int>(s);
  return (k >= fsRegular && k <= fsFixedWidth) ? kStyleNames[k] : "";
}

// ---------------------------------------------------------------- entry

void TLumFontCacheItem::THBFontDeleter::operator()(hb_font_t* f) const {
  // Drops the entry's only reference. The font holds the face and the face holds the file's blob,
  // so those go with it.
  hb_font_destroy(f);
}

TLumFontCacheItem::TLumFontCacheItem(const std::string& fileName, uint32_t faceIndex)
    : FFileName(fileName), FFaceIndex(faceIndex) {
  if (FFileName.empty()) throw ETTF("The FileName property is empty, so we can't load font data.");
}

TLumFontCacheItem::~TLumFontCacheItem() = default;

void TLumFontCacheItem::LoadFileInfo() {
  // The usual path takes no lock. The acquire here pairs with the release stores below, so a
  // thread that sees true also sees the names and flags written before it.
  if (FLoaded.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(FLoadLock);
  // Another thread may have parsed the file while this one waited for the lock.
  if (FFileInfo) return;
  try {
    ParseFileInfo();
  } catch (...) {
    // After a failed parse the partial object exists, so the entry counts as loaded and later
    // calls return quietly. When the file was not found there is no object, and the next call
    // tries again.
    if (FFileInfo) FLoaded.store(true, std::memory_order_release);
    throw;
  }
  FLoaded.store(true, std::memory_order_release);
}

void TLumFontCacheItem::ParseFileInfo() {
  if (!lum::platform::FileExists(FFileName))
    throw ETTF("The font file <%s> can't be found.", FFileName);
  // The object is stored before parsing: an entry whose file fails to parse
  // keeps the partial result, is not parsed again and keeps empty names.
  FFileInfo = std::make_shared<TTFFileInfo>();
  try {
    FFileInfo->LoadFromFile(FFileName, FFaceIndex);
  } catch (lum::platform::Exception& e) {
    // Which of the fonts in the folders is broken.
    if (e.Message().find(FFileName) == std::string::npos)
      e.SetMessage(FFileName + ": " + e.Message());
    // Rethrows the same exception object, so its type is kept along with the message changed
    // above.
    throw;
  }

  FPostScriptName = FFileInfo->PostScriptName;
  // The style words are searched for in what follows the family name, so that a family's own name
  // does not count as a style: "Blackwood-Bold" of family "Blackwood" leaves "-Bold" and is bold,
  // not black.
  std::string s = FPostScriptName;
  FFamilyName = FFileInfo->FamilyName;
  if (!FFamilyName.empty() && s.compare(0, FFamilyName.size(), FFamilyName) == 0)
    s.erase(0, FFamilyName.size());
  FHumanFriendlyName = FFileInfo->HumanFriendlyName;
  FStyleFlags = FFileInfo->FPostScript.isFixedPitch != 0 ? TTrueTypeFontStyles{fsFixedWidth}
                                                         : TTrueTypeFontStyles{fsRegular};
  // Italic comes from the slant angle or from the word "Oblique" below; the word "Italic" in a
  // name is not looked at.
  if (FFileInfo->FPostScript.ItalicAngle != 0) FStyleFlags.Include(fsItalic);
  // "ExtraLight" is removed before "Light" is tested, so an extra-light face
  // is not also light.
  static const struct {
    const char* word;
    TTrueTypeFontStyle flag;
  } kWords[] = {{"Bold", fsBold},   {"Condensed", fsCondensed}, {"ExtraLight", fsExtraLight},
                {"Light", fsLight}, {"Semibold", fsSemibold},   {"Medium", fsMedium},
                {"Black", fsBlack}, {"Oblique", fsItalic}};
  // The search respects letter case, so "Semibold" does not also count as "Bold". Several words
  // can each add a flag, and fsRegular or fsFixedWidth stays set beside them.
  for (const auto& w : kWords) {
    const auto p = s.find(w.word);
    if (p == std::string::npos) continue;
    FStyleFlags.Include(w.flag);
    s.erase(p, std::char_traits<char>::length(w.word));
  }
}

const std::string& TLumFontCacheItem::FamilyName() {
  LoadFileInfo();
  return FFamilyName;
}

const std::string& TLumFontCacheItem::PostScriptName() {
  LoadFileInfo();
  return FPostScriptName;
}

const std::string& TLumFontCacheItem::HumanFriendlyName() {
  LoadFileInfo();
  return FHumanFriendlyName;
}

TTrueTypeFontStyles TLumFontCacheItem::StyleFlags() {
  LoadFileInfo();
  return FStyleFlags;
}

bool TLumFontCacheItem::IsBold() {
  // Tests the one flag only: a face flagged just semibold or black answers false, and the style
  // lookups treat it as not bold.
  return StyleFlags().Contains(fsBold);
}
bool TLumFontCacheItem::IsItalic() {
  return StyleFlags().Contains(fsItalic);
}

std::shared_ptr<TTFFileInfo> TLumFontCacheItem::SharedFileInfo() {
  LoadFileInfo();
  // A partly filled object is withheld here, whereas FileInfo hands it out; callers of FileInfo
  // have to check Loaded() themselves.
  return FFileInfo && FFileInfo->Loaded() ? FFileInfo : nullptr;
}

TTFFileInfo* TLumFontCacheItem::FileInfo() {
  LoadFileInfo();
  return FFileInfo.get();
}

hb_font_t* TLumFontCacheItem::HBFont() {
  if (FHBFont) return FHBFont.get();
  // Raises the parser's own error, or the one for a missing file, before HarfBuzz is tried.
  LoadFileInfo();
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(FFileName.c_str());
  if (!blob) throw ETTF("%s: the font file cannot be read for shaping", FFileName);
  hb_face_t* face = hb_face_create(blob, FFaceIndex);
  // The face has taken its own reference to the blob, and the font later takes one to the face.
  // Releasing ours at once leaves the font as the sole owner of the chain.
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(face);
  hb_face_destroy(face);
  const int upem = static_cast<int>(hb_face_get_upem(hb_font_get_face(font)));
  // With the scale equal to the units per em, HarfBuzz reports advances and offsets in font units,
  // the same unit as AdvanceUnits.
  hb_font_set_scale(font, upem, upem);
  hb_ot_font_set_funcs(font);
  FHBFont.reset(font);
  return font;
}

bool TLumFontCacheItem::HasPrintableASCII() {
  if (FPrintableASCII < 0) {
    LoadFileInfo();
    bool all = FFileInfo && FFileInfo->Loaded();
    // Covers 0x20 to 0x7E and stops at the first character without a glyph. If loading raises, the
    // field stays at -1 and the next call works it out again.
    for (uint16_t c = 0x20; all && c < 0x7F; ++c) all = FFileInfo->GetGlyphIndex(c) != 0;
    FPrintableASCII = all ? 1 : 0;
  }
  return FPrintableASCII == 1;
}

bool TLumFontCacheItem::HasGlyph(uint32_t codePoint) {
  // GetGlyphIndex takes 16 bits, so larger code points must skip it: U+1F600 would be cut to
  // 0xF600 and answer for another character.
  if (codePoint < 0x10000) {
    LoadFileInfo();
    if (FFileInfo && FFileInfo->Loaded() &&
        FFileInfo->GetGlyphIndex(static_cast<uint16_t>(codePoint)) != 0)
      return true;
  }
  hb_codepoint_t g = 0;
  // Asked for code points above 0xFFFF and for those the first lookup did not find. Glyph 0 is the
  // missing-glyph shape, so it does not count as a mapping.
  return hb_font_get_nominal_glyph(HBFont(), codePoint, &g) && g != 0;
}

int64_t TLumFontCacheItem::AdvanceUnits(std::string_view text) {
  LoadFileInfo();
  if (text.empty() || !FFileInfo) return 0;
  // Summed in 64 bits: a long text cannot overflow.
  int64_t sum = 0;
  const TTFFileInfo& f = *FFileInfo;
  // ASCII bytes are whole code units: no decoding for the usual leading run.
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
    sum += f.GetAdvanceWidth(f.GetGlyphIndex(static_cast<unsigned char>(text[i])));
    ++i;
  }
  if (i == text.size()) return sum;
  // Only ASCII bytes were consumed so far, so the rest starts on a character boundary. A character
  // above U+FFFF arrives as two surrogate units, and each adds the advance looked up for it.
  platform::ForEachUTF16Unit(text.substr(i), [&](char16_t u) {
    sum += f.GetAdvanceWidth(f.GetGlyphIndex(static_cast<uint16_t>(u)));
  });
  return sum;
}

float TLumFontCacheItem::UnitsToPixels(int64_t units, float pointSize) {
  LoadFileInfo();
  if (!FFileInfo) return 0;
  if (pointSize == 0) return static_cast<float>(units);
  const uint16_t upem = FFileInfo->UnitsPerEm();
  if (upem == 0) return 0;  // a file that failed to parse
  // An entry that was never added to a list has no owner and takes the DPI of the process-wide
  // cache.
  const int32_t dpi = FOwner ? FOwner->DPI() : gTTFontCache().DPI();
  // A point is 1/72 inch. At 12 points, 96 DPI and 2048 units per em, 1024 units give 1024 * 12 *
  // 96 / (72 * 2048) = 8 pixels.
  return static_cast<float>(static_cast<double>(units) * pointSize * dpi / (72.0 * upem));
}

float TLumFontCacheItem::TextWidth(const std::string& text, float pointSize) {
  LoadFileInfo();
  if (text.empty() || !FFileInfo) return 0;
  return UnitsToPixels(AdvanceUnits(text), pointSize);
}

// The height depends on the font and the size alone; the text plays no part.
float TLumFontCacheItem::TextHeight(const std::string& /*text*/, float pointSize,
                                    float& descender) {
  LoadFileInfo();
  // Set first, so the caller gets a defined value on the early return too.
  descender = 0;
  if (!FFileInfo || FFileInfo->UnitsPerEm() == 0) return 0;
  const double scale =
      static_cast<double>(pointSize) * gTTFontCache().DPI() / (72.0 * FFileInfo->UnitsPerEm());
  // Fonts usually store the descender as a negative number, while callers get a depth: -512 at 12
  // points, 96 DPI and 2048 units per em becomes 4 pixels.
  descender = static_cast<float>(std::abs(static_cast<int>(FFileInfo->Descender())) * scale);
  return static_cast<float>(FFileInfo->CapHeight() * scale);
}

// ---------------------------------------------------------------- list

TLumFontCacheList::TLumFontCacheList() = default;
TLumFontCacheList::~TLumFontCacheList() = default;

int TLumFontCacheList::Add(std::unique_ptr<TLumFontCacheItem> item) {
  if (!item) throw lum::platform::EListError("A font cache entry cannot be empty");
  item->FOwner = this;
  FList.push_back(std::move(item));
  // A new entry can turn a remembered "not found" into a match. Chains and fallback answers must
  // be cleared together: chain numbers restart at 0, and an old answer would otherwise be read
  // under a new chain's number.
  FFindFontAnswers.clear();
  FFallbackChains.clear();
  FFallbackAnswers.clear();
  return static_cast<int>(FList.size()) - 1;
}

TLumFontCacheItem* TLumFontCacheList::GetItem(int index) const {
  if (index < 0 || index >= GetCount())
    throw lum::platform::EListError("List index (%d) out of bounds", index);
  return FList[static_cast<size_t>(index)].get();
}

void TLumFontCacheList::SetItem(int index, std::unique_ptr<TLumFontCacheItem> item) {
  if (index < 0 || index >= GetCount())
    throw lum::platform::EListError("List index (%d) out of bounds", index);
  if (!item) throw lum::platform::EListError("A font cache entry cannot be empty");
  item->FOwner = this;
  // Destroys the entry that was here, so pointers to it end with this line. The remembered answers
  // may hold such pointers and are cleared next.
  FList[static_cast<size_t>(index)] = std::move(item);
  FFindFontAnswers.clear();
  FFallbackChains.clear();
  FFallbackAnswers.clear();
}

void TLumFontCacheList::BuildFontCache() {
  if (FSearchPath.empty()) throw ETTF("No search path was defined");
  // Rewrites the stored search path itself, so SearchPath() shows the converted separators
  // afterwards.
  for (auto& p : FSearchPath) p = lum::platform::SetDirSeparators(p);
  for (const std::string& path : FSearchPath) {
    // Blank and missing folders are passed over without an error; only a wholly empty search path
    // raises.
    if (path.empty() || !lum::platform::DirectoryExists(path)) continue;
    SearchForFonts(lum::platform::IncludeTrailingPathDelimiter(path));
  }
}

// The path must end in a delimiter, since file names are appended to it directly; both callers see
// to that.
void TLumFontCacheList::SearchForFonts(const std::string& path) {
  std::vector<lum::platform::TDirEntry> entries;
  try {
    entries = lum::platform::ListDirectory(path);
  } catch (const lum::platform::EOSError&) {
    return;  // an unreadable folder holds nothing we can use
  }
  // Entries are added in the order of the listing, which decides the winner when several faces
  // match a lookup.
  for (const auto& e : entries) {
    if (e.name.empty() || e.name == "." || e.name == "..") continue;
    if (e.isDirectory) {
      // A link to a folder is not followed: a link to an ancestor would make
      // the scan endless.
      if (!e.isSymlink) SearchForFonts(path + e.name + PathDelim);
      continue;
    }
    // A dangling link is no font file (every lookup would fail on it).
    if (IsCollectionFileName(e.name) && lum::platform::FileExists(path + e.name)) {
      // An unreadable or foreign header gives 0 faces, so the collection adds no entry.
      const uint32_t faces = CollectionFaceCount(path + e.name);
      for (uint32_t k = 0; k < faces; ++k) {
        try {
          Add(std::make_unique<TLumFontCacheItem>(path + e.name, k));
        } catch (...) {
          if (!BuildFontCacheIgnoresErrors) throw;
        }
      }
      continue;
    }
    if (!IsFontFileName(e.name) || !lum::platform::FileExists(path + e.name)) continue;
    try {
      Add(std::make_unique<TLumFontCacheItem>(path + e.name));
    } catch (...) {
      if (!BuildFontCacheIgnoresErrors) throw;
    }
  }
}

TLumFontCacheItem* TLumFontCacheList::Find(const std::string& postScriptName) {
  // Asking for the name loads each entry up to the match, so the first lookup may parse many
  // files, and a file that fails to load raises from here.
  for (auto& item : FList)
    if (platform::SameText(item->PostScriptName(), postScriptName)) return item.get();
  return nullptr;
}

// Both flags must match exactly: asking with bold false passes over a bold face instead of
// settling for it.
TLumFontCacheItem* TLumFontCacheList::Find(const std::string& familyName, bool bold, bool italic) {
  for (auto& item : FList)
    if (platform::SameText(item->FamilyName(), familyName) && item->IsItalic() == italic &&
        item->IsBold() == bold)
      return item.get();
  return nullptr;
}

TLumFontCacheItem* TLumFontCacheList::FindHumanFriendly(const std::string& name) {
  for (auto& item : FList)
    if (platform::SameText(item->HumanFriendlyName(), name)) return item.get();
  return nullptr;
}

TLumFontCacheItemArray TLumFontCacheList::FindFamily(const std::string& familyName) {
  TLumFontCacheItemArray result;
  for (auto& item : FList)
    if (platform::SameText(item->FamilyName(), familyName)) result.push_back(item.get());
  return result;
}

TLumFontCacheItem* TLumFontCacheList::FindFont(const std::string& name) {
  // The answer depends only on the list and the names of its entries, which
  // do not change once loaded: look it up once per name.
  if (auto it = FFindFontAnswers.find(name); it != FFindFontAnswers.end()) return it->second;
  TLumFontCacheItem* r = Find(name);
  if (!r) r = Find(name, false, false);
  if (!r) r = FindHumanFriendly(name);
  if (!r) {
    // Reached when the family has no face that is neither bold nor italic, for example one with a
    // bold face alone.
    auto family = FindFamily(name);
    r = family.empty() ? nullptr : family.front();
  }
  // A null answer is kept too, so an unknown name costs one full search until the list changes.
  FFindFontAnswers.emplace(name, r);
  return r;
}

std::string TLumFontCacheList::FindPostScriptFontName(const std::string& fontName, bool bold,
                                                      bool italic) {
  std::string result = fontName;
  // Goes through the family, so a styled name can be turned into another style: the name of a bold
  // face asked for with bold false gives the regular face's name, if there is one.
  if (auto* item = FindFont(fontName))
    if (auto* styled = Find(item->FamilyName(), bold, italic)) result = styled->PostScriptName();
  return result;
}

TLumFontCacheItem* TLumFontCacheList::FallbackFont(TLumFontCacheItem& primary,
                                                   const std::vector<TLumFontCacheItem*>& fallback,
                                                   uint32_t codePoint) {
  std::vector<TLumFontCacheItem*> chain;
  chain.reserve(fallback.size() + 1);
  chain.push_back(&primary);
  chain.insert(chain.end(), fallback.begin(), fallback.end());
  // The size is read before the insertion, so a new chain gets the next free number, starting at
  // 0. For a known chain nothing is inserted and its earlier number comes back.
  const uint32_t id =
      FFallbackChains.emplace(std::move(chain), static_cast<uint32_t>(FFallbackChains.size()))
          .first->second;
  // The chain number fills the upper 32 bits and the code point the lower: chain 2 with U+0E01
  // gives 0x0000000200000E01.
  const uint64_t key = (uint64_t{id} << 32) | codePoint;
  if (auto it = FFallbackAnswers.find(key); it != FFallbackAnswers.end()) return it->second;
  auto has = [&](TLumFontCacheItem* f) {
    // Null entries in the caller's list are allowed. The primary font is skipped because the
    // caller already knows it lacks the character.
    if (!f || f == &primary) return false;
    try {
      return f->HasGlyph(codePoint);
    } catch (const lum::platform::Exception&) {
      return false;  // a damaged font draws nothing
    }
  };
  TLumFontCacheItem* answer = nullptr;
  for (TLumFontCacheItem* f : fallback)
    if (has(f)) {
      answer = f;
      break;
    }
  if (!answer)
    for (auto& item : FList)
      if (has(item.get())) {
        answer = item.get();
        break;
      }
  // Null is remembered as well, so a character that no font has does not cause a search of the
  // whole list each time it occurs.
  FFallbackAnswers.emplace(key, answer);
  return answer;
}

TLumFontCacheList& gTTFontCache() {
  // A local static is built on the first call, and the language ensures this happens once even if
  // several threads arrive together.
  static TLumFontCacheList cache;
  return cache;
}

}  // namespace lum::fonts
