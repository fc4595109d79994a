// Fonts: the document's font list, TrueType preparation and glyph mapping,
// and the objects created for every font when the document is saved.
//
// Objects for TrueType font n (n = the Type0 font's object number):
//   whole font   n Type0, n+1 CIDFontType2, n+2 CIDSystemInfo,
//                n+3 FontDescriptor, n+4 FontFile2, n+5 ToUnicode
//   subset       ... n+4 FontFile2, n+5 CIDSet, n+6 CIDToGIDMap, n+7 ToUnicode
//   not embedded n .. n+3 only
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fonts/lumfonttextmapping.h"
#include "fonts/lumparsettf.h"
#include "fonts/lumttfsubsetter.h"
#include "pdf/lumpdf.h"
#include "pdf/lumpdffontobjects.h"
#include "pdf/lumpdfutil.h"
#include "platform/encoding.h"
#include "platform/format.h"
#include "platform/outputfile.h"

namespace lum::pdf {

namespace {

// Marks "no entry" apart from glyph 0, which is a real glyph id; the cache blocks are filled with
// it.
constexpr uint32_t kNoGlyph = 0xFFFFFFFF;
const char kHexUpper[] = "0123456789ABCDEF";

// Writes exactly four digits, zero padded, so 0x1A3 gives "01A3". Bits above the low 16 are
// dropped, so callers must pass a two-byte value.
void AppendHex4(std::string& out, uint32_t v) {
  const char hex[4] = {kHexUpper[(v >> 12) & 15], kHexUpper[(v >> 8) & 15],
                       kHexUpper[(v >> 4) & 15], kHexUpper[v & 15]};
  out.append(hex, 4);
}

// The dot stays in the result ("Body.TTF" gives ".ttf"), and a path without an extension gives an
// empty string. Only A to Z are folded, so the result does not depend on the locale.
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string ReadWholeFile(const std::string& path) {
  return platform::ReadRegularFile(path, platform::FontSizeLimit(), "font file",
                                   platform::kFontLimitSetting);
}

// The index is signed, so a negative number is refused here before the cast would turn it into a
// huge one.
TPDFFont& FontOf(TPDFDocument* doc, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= doc->Fonts().Count())
    throw EPDF("Invalid font index: %d", index);
  return doc->Fonts()[static_cast<size_t>(index)];
}

// The list exists once SetFontInfo has run, so a font added by name alone ends in the exception
// and not in a null dereference.
fonts::TTextMappingList& MappingOf(TPDFDocument* doc, int32_t index) {
  TPDFFont& f = FontOf(doc, index);
  if (!f.TextMappingList()) throw EPDF("Font %d is not a TrueType font.", index);
  return *f.TextMappingList();
}

}  // namespace

// ---- TPDFFont --------------------------------------------------------------------

TPDFFont::TPDFFont() = default;
// Defined here and not in the header, because the header only forward declares the mapping list
// and unique_ptr needs the full type to delete it.
TPDFFont::~TPDFFont() = default;
TPDFFont::TPDFFont(TPDFFont&&) noexcept = default;
TPDFFont& TPDFFont::operator=(TPDFFont&&) noexcept = default;

void TPDFFont::SetFontFilename(const std::string& path) {
  // Nothing to do when the same file and face are loaded already. A changed face index alone
  // forces a reload, since the loaded file still reports the old face.
  if (path == FFontFilename && FTrueTypeFile && FTrueTypeFile->FaceIndex() == FFaceIndex) return;
  auto ttf = std::make_shared<fonts::TTFFileInfo>();
  // Loads into a separate object, so an exception from the parser leaves the font as it was.
  ttf->LoadFromFile(path, FFaceIndex);
  SetFontInfo(std::move(ttf));
}

// Takes over a parsed font. Everything that can refuse the font comes before the first member is
// assigned, so a rejected one leaves the previous file, mapping list and caches in place.
void TPDFFont::SetFontInfo(std::shared_ptr<fonts::TTFFileInfo> ttf) {
  if (!ttf) throw EPDF("Font \"%s\" was not loaded.", FName);
  const std::string& path = ttf->FileName();
  // Fonts with PostScript (CFF) outlines are embedded as CIDFontType0 with
  // their CFF program; TrueType ones need glyf and loca.
  fonts::TTableDirectoryEntry e;
  const bool cff = ttf->HasCFFOutlines();
  if (cff && !ttf->GetTableDirEntry("CFF ", e))
    throw EPDF("Font \"%s\" has CFF2 outlines, which PDF cannot embed.", path);
  if (!cff && (!ttf->GetTableDirEntry("glyf", e) || !ttf->GetTableDirEntry("loca", e)))
    throw EPDF("Font \"%s\" has neither TrueType (glyf) nor CFF outlines; it cannot be embedded.",
               path);
  ttf->PrepareFontDefinition("cp1252", true);
  FIsCFF = cff;
  FFaceIndex = ttf->FaceIndex();
  FFontFilename = path;
  FTextMappingList = std::make_unique<fonts::TTextMappingList>();
  FTrueTypeFile = std::move(ttf);
  // These hold glyph ids, shaped texts and a subset of the previous file, which mean nothing in
  // the new one. Text registered before this call has to be registered again.
  FGlyphCache.clear();
  FShapedText.clear();
  FSubsetFont.reset();
}

// Returns whether the ToUnicode map will give exactly this text for the glyph. On false the glyph
// may still be registered, but a reader copying the text would get something else, or nothing.
bool TPDFFont::AddShapedGlyph(uint32_t glyph, const std::u16string& text) {
  if (!FTrueTypeFile || !FTextMappingList) return false;
  // One character whose cmap glyph it is: the same entry as plain text.
  if (text.size() == 1 && FTrueTypeFile->GetGlyphIndex(text[0]) == glyph) {
    AddTextToMappingList(text);
    // AddTextToMappingList keeps an entry that was listed earlier, so the listed glyph is compared
    // and not assumed to be this one.
    if (const fonts::TTextMapping* m = FTextMappingList->FindCharID(text[0]))
      return m->GlyphID == glyph;
    return false;
  }
  auto it = FShapedText.find(glyph);
  if (it == FShapedText.end()) {
    // For a ligature glyph 500 with the text "fi" the list key is 0x10000 + 500 = 66036, beyond
    // any UTF-16 unit, so it cannot collide with a character's entry. The text itself is kept in
    // the shaped map.
    FShapedText.emplace(glyph, text);
    // Entries past the UTF-16 range stand for shaped glyphs: they put the
    // glyph into the subset and the widths, and no character into the cmap.
    FTextMappingList->Add(0x10000 + glyph, glyph);
    return !text.empty();
  }
  // The glyph was first registered without text; the first real text fills the gap. The mapping
  // list already has its entry.
  if (it->second.empty() && !text.empty()) {
    it->second = text;
    return true;
  }
  // A glyph has one text in the map and the first one given stays. The same glyph with another
  // text returns false.
  return !text.empty() && it->second == text;
}

// Null means the glyph was not registered as shaped; a glyph registered without text gives a
// pointer to an empty string. The pointer is valid until SetFontInfo clears the map, and a later
// AddShapedGlyph may fill in the text behind it.
const std::u16string* TPDFFont::ShapedGlyphText(uint32_t glyph) const {
  auto it = FShapedText.find(glyph);
  return it == FShapedText.end() ? nullptr : &it->second;
}

namespace {

// Owns one HarfBuzz face for a scope, so the face is released on the exception paths too. Copying
// is disabled because two owners would destroy the same face twice.
struct THBFace {
  hb_face_t* Face = nullptr;
  THBFace(const std::string& path, uint32_t index) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob) throw EPDF("Font File \"%s\" cannot be read.", path);
    Face = hb_face_create(blob, index);
    // The face holds its own reference to the blob, so ours can go at once.
    hb_blob_destroy(blob);
  }
  ~THBFace() { hb_face_destroy(Face); }
  THBFace(const THBFace&) = delete;
  THBFace& operator=(const THBFace&) = delete;
};

// Consumes the caller's reference to the blob: the bytes are copied out first, then the blob is
// released. A missing table arrives as an empty blob and gives an empty string, which the callers
// test for.
std::string BlobBytes(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string bytes = data ? std::string(data, length) : std::string();
  hb_blob_destroy(blob);
  return bytes;
}

// The face cut down to `glyphs` (all of them when empty) by HarfBuzz's
// subsetter, glyph ids kept (so the content's glyph ids stay valid and a CFF
// subset's charset maps each CID to the glyph of the same number).
std::string HBSubset(const std::string& path, uint32_t faceIndex,
                     const std::vector<uint32_t>& glyphs, bool cffTableOnly, uint32_t numGlyphs) {
  THBFace face(path, faceIndex);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) throw EPDF("Font \"%s\": out of memory while subsetting", path);
  hb_set_t* set = hb_subset_input_glyph_set(input);
  // Glyph 0 is the .notdef glyph, which a font program must hold even when the text does not use
  // it.
  hb_set_add(set, 0);
  if (glyphs.empty())
    hb_set_add_range(set, 0, numGlyphs ? numGlyphs - 1 : 0);
  else
    for (uint32_t g : glyphs) hb_set_add(set, g);
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NAME_LEGACY |
                                       HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  hb_face_t* subset = hb_subset_or_fail(face.Face, input);
  // Released before the result is tested, so the exception below does not leak it.
  hb_subset_input_destroy(input);
  if (!subset) throw EPDF("Font \"%s\" could not be subset (damaged font tables).", path);
  std::string bytes = cffTableOnly
                          ? BlobBytes(hb_face_reference_table(subset, HB_TAG('C', 'F', 'F', ' ')))
                          : BlobBytes(hb_face_reference_blob(subset));
  // The bytes are a copy by now, so the subset face can go before the emptiness check that may
  // throw.
  hb_face_destroy(subset);
  if (bytes.empty()) throw EPDF("Font \"%s\": the subset holds no font program.", path);
  return bytes;
}

}  // namespace

// Chooses among three sources: the CFF table alone, one face cut out of a collection, or the file
// unchanged. CreateFontFileEntry and WriteFontFileData repeat the same condition, so a change here
// has to be made there as well.
std::string TPDFFont::WholeFontProgram() const {
  if (!FTrueTypeFile) throw EPDF("Font \"%s\" is not a TrueType font.", FName);
  if (FIsCFF) {
    THBFace face(FFontFilename, FFaceIndex);
    std::string bytes = BlobBytes(hb_face_reference_table(face.Face, HB_TAG('C', 'F', 'F', ' ')));
    if (bytes.empty()) throw EPDF("Font \"%s\" has an empty CFF table.", FFontFilename);
    return bytes;
  }
  // A collection holds several fonts in one file, which a PDF font program may not. The empty
  // glyph list asks HBSubset for the whole glyph range, so this extracts the face without dropping
  // glyphs.
  if (FTrueTypeFile->FaceCount() > 1 || FFaceIndex > 0)
    return HBSubset(FFontFilename, FFaceIndex, {}, false, FTrueTypeFile->NumGlyphs());
  return ReadWholeFile(FFontFilename);
}

// Must run for a text before its glyph codes are written, since the append methods skip units that
// have no entry. Does nothing for a font without a loaded file. Surrogates are looked up one unit
// at a time, as this method does not join pairs.
void TPDFFont::AddTextToMappingList(const std::u16string& text) {
  if (!FTrueTypeFile || !FTextMappingList) return;
  if (FGlyphCache.empty()) FGlyphCache.resize(256);
  for (char16_t c : text) {
    // The high byte picks the block and the low byte the slot: U+20AC is block 0x20, slot 0xAC.
    std::vector<uint32_t>& block = FGlyphCache[c >> 8];
    if (block.empty()) block.assign(256, kNoGlyph);
    // Seen before, so the mapping list has it too; repeated characters cost one table lookup.
    if (block[c & 0xFF] != kNoGlyph) continue;
    uint32_t g = FTrueTypeFile->GetGlyphIndex(c);
    if (FTextMappingList->Add(c, g) < 0) {
      // Already listed (added by someone else): keep the listed glyph.
      if (fonts::TTextMapping* m = FTextMappingList->FindCharID(c)) g = m->GlyphID;
    }
    block[c & 0xFF] = g;
  }
}

// The high byte of a 16-bit unit is at most 255, so it fits the 256 blocks that
// AddTextToMappingList makes. An unmade table or block counts as "no entry".
uint32_t TPDFFont::CachedGlyph(char16_t c) const {
  if (FGlyphCache.empty()) return kNoGlyph;
  const std::vector<uint32_t>& block = FGlyphCache[c >> 8];
  return block.empty() ? kNoGlyph : block[c & 0xFF];
}

std::string TPDFFont::GetGlyphIndices(const std::u16string& text) const {
  std::string out;
  for (char16_t c : text) {
    uint32_t g = CachedGlyph(c);
    // The cache only knows units that came through AddTextToMappingList; entries put into the list
    // directly are found here.
    if (g == kNoGlyph && FTextMappingList) {
      if (fonts::TTextMapping* m = FTextMappingList->FindCharID(c)) g = m->GlyphID;
    }
    // A unit without an entry is left out silently, so the result can be shorter than four digits
    // per unit.
    if (g != kNoGlyph) AppendHex4(out, g);
  }
  return out;
}

// Works like GetGlyphIndices, but decodes the UTF-8 as it goes and appends to the caller's string,
// so no temporary strings are built.
void TPDFFont::AppendGlyphIndices(const std::string& utf8, std::string& out) const {
  platform::ForEachUTF16Unit(utf8, [&](char16_t c) {
    uint32_t g = CachedGlyph(c);
    if (g == kNoGlyph && FTextMappingList) {
      if (fonts::TTextMapping* m = FTextMappingList->FindCharID(c)) g = m->GlyphID;
    }
    if (g != kNoGlyph) AppendHex4(out, g);
  });
}

void TPDFFont::AppendGlyphCodes(const std::string& utf8, std::string& out) const {
  // Escaping is done per byte, after the glyph id is split: glyph 0x0128 has the low byte 0x28,
  // which is "(", and is written as 01, backslash, 28. An unescaped one would end or unbalance the
  // string.
  auto put = [&out](uint32_t b) {
    switch (b) {
      case '(':
      case ')':
      case '\\':
        out += '\\';
        out += static_cast<char>(b);
        break;
      // Readers turn a bare CR inside a literal string into a line feed, which would change 0x0D
      // to 0x0A and so select another glyph.
      case '\r':
        out += "\\r";
        break;
      default:
        out += static_cast<char>(b);
    }
  };
  platform::ForEachUTF16Unit(utf8, [&](char16_t c) {
    uint32_t g = CachedGlyph(c);
    if (g == kNoGlyph && FTextMappingList) {
      if (fonts::TTextMapping* m = FTextMappingList->FindCharID(c)) g = m->GlyphID;
    }
    if (g == kNoGlyph) return;
    put((g >> 8) & 0xFF);
    put(g & 0xFF);
  });
}

// Has to run after all text is registered and before the font's objects are made:
// CreateFontFileEntry needs the size of the result, and TCIDToGIDMap writes the new glyph ids
// filled in here.
void TPDFFont::GenerateSubsetFont() {
  if (!FTrueTypeFile || !FTextMappingList) throw EPDF("Font \"%s\" is not a TrueType font.", FName);
  // The subsetter sorts the mapping list, adds the entry for code 0 and
  // fills in every entry's glyph id in the subset.
  if (FIsCFF) {
    std::vector<uint32_t> glyphs;
    for (int i = 0; i < FTextMappingList->Count(); ++i)
      glyphs.push_back((*FTextMappingList)[i].GlyphID);
    // Matches what the TrueType subsetter does: after the sort, code 0 stands first, and
    // TPDFToUnicode skips the first entry of a subset font. Without it a real character would lose
    // its mapping.
    if (!FTextMappingList->FindCharID(0)) FTextMappingList->Add(0, 0);
    // HBSubset keeps the glyph ids, so the id in the subset equals the original one.
    for (int i = 0; i < FTextMappingList->Count(); ++i)
      (*FTextMappingList)[i].NewGlyphID = (*FTextMappingList)[i].GlyphID;
    FTextMappingList->Sort();
    FSubsetFont = HBSubset(FFontFilename, FFaceIndex, glyphs, true, FTrueTypeFile->NumGlyphs());
    return;
  }
  // The subsetter is given both objects by plain pointer; the font goes on owning them.
  fonts::TFontSubsetter subsetter(FTrueTypeFile.get(), FTextMappingList.get());
  std::vector<uint8_t> bytes = subsetter.SaveToBytes();
  FSubsetFont = std::string(bytes.begin(), bytes.end());
}

// ---- Document: adding fonts ----------------------------------------------------------

bool TPDFDocument::IsStandardPDFFont(const std::string& name) {
  static const char* const kNames[] = {
      "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
      "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
      "Symbol",      "ZapfDingbats"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// The name is the key of the font list: a name that is already there returns its index, whatever
// kind of font it is.
int32_t TPDFDocument::AddFont(const std::string& name) {
  for (size_t i = 0; i < FFonts.Count(); ++i)
    if (FFonts[i].Name() == name) return static_cast<int32_t>(i);
  TPDFFont& f = FFonts.AddFontDef();
  f.SetName(name);
  f.SetIsStdFont(true);
  return static_cast<int32_t>(FFonts.Count() - 1);
}

int32_t TPDFDocument::AddFont(const std::string& fontFile, const std::string& name) {
  return AddFont(fontFile, 0, name);
}

// Adds a font that was parsed elsewhere. When the name is taken, the existing index is returned
// and the given info is not looked at.
int32_t TPDFDocument::AddFont(std::shared_ptr<fonts::TTFFileInfo> info, const std::string& name) {
  for (size_t i = 0; i < FFonts.Count(); ++i)
    if (FFonts[i].Name() == name) return static_cast<int32_t>(i);
  // Prepared outside the list, so a null or unusable info throws while the list is still
  // unchanged.
  auto probe = std::make_unique<TPDFFont>();
  probe->SetName(name);
  probe->SetFontInfo(std::move(info));
  TPDFFont& f = FFonts.AddFontDef();
  f = std::move(*probe);
  f.SetName(name);
  f.SetIsStdFont(false);
  return static_cast<int32_t>(FFonts.Count() - 1);
}

int32_t TPDFDocument::AddFont(const std::string& fontFile, uint32_t faceIndex,
                              const std::string& name) {
  for (size_t i = 0; i < FFonts.Count(); ++i)
    if (FFonts[i].Name() == name) return static_cast<int32_t>(i);
  std::string path = fontFile;
  // A bare file name is looked up in the font directory: "fonts" and "a.ttf" give "fonts/a.ttf". A
  // path with any slash or backslash is used as given.
  if (fontFile.find_first_of("/\\") == std::string::npos) {
    path = FFontDirectory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += fontFile;
  }
  // Prepared before it joins the list, so a font that fails to load leaves
  // no half-made entry behind.
  auto probe = std::make_unique<TPDFFont>();
  // Must come before SetFontFilename, which passes the stored face index to the loader.
  probe->SetFaceIndex(faceIndex);
  probe->SetFontFilename(path);
  // The list holds its fonts by pointer, so adding one does not move the others and references to
  // them stay valid.
  TPDFFont& f = FFonts.AddFontDef();
  f = std::move(*probe);
  f.SetName(name);
  f.SetIsStdFont(false);
  return static_cast<int32_t>(FFonts.Count() - 1);
}

// ---- Document: font objects ----------------------------------------------------------

bool TPDFDocument::LoadFont(TPDFFont& font) {
  // Loads nothing: it checks that the font's file is still there and tells by the extension
  // whether it takes the TrueType path (true) or the Type 1 path (false). A missing file throws.
  std::string path = font.FontFilename();
  if (path.find_first_of("/\\") == std::string::npos) {
    std::string p = FFontDirectory;
    if (!p.empty() && p.back() != '/') p += '/';
    path = p + path;
  }
  // With an error code a file system error makes the check false and ends in the exception below,
  // not in one from the standard library.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw EPDF("Font File \"%s\" does not exist.", path);
  std::string ext = LowerExtension(path);
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

std::string TPDFDocument::GetFontNamePrefix(int fontIndex) const {
  // Six upper-case letters as subset tags must be; beyond the 26th font the
  // last two letters count on in base 26 (KOVIAA, KOVIAB, ... for 26, 27).
  if (fontIndex < 26) return std::string("KOVIT") + static_cast<char>('A' + fontIndex) + "+";
  // For index 53 this is 27, which gives the letters B and B and the tag KOVIBB.
  int v = fontIndex - 26;
  std::string tag = "KOVI";
  tag += static_cast<char>('A' + (v / 26) % 26);
  tag += static_cast<char>('A' + v % 26);
  return tag + "+";
}

// The Type0 font, its descendant and the descriptor all take their name from here. The tag depends
// on the index alone, so the three agree.
std::string TPDFDocument::FontBaseName(int fontIndex) const {
  const TPDFFont& f = FFonts[static_cast<size_t>(fontIndex)];
  if (FOptions.Contains(poSubsetFont)) return GetFontNamePrefix(fontIndex) + f.Name();
  return f.Name();
}

// Enters the font in the resources of every page object that has a font dictionary, whether the
// page uses it or not. The page objects must exist by now; one made later would miss the font.
void TPDFDocument::AddFontNameToPages(const std::string& name, int objectNumber) {
  // The index is the object number, and number 0 is reserved in PDF, so the search starts at 1.
  for (size_t i = 1; i < FGlobalXRefs.size(); ++i) {
    TPDFDictionary& d = FGlobalXRefs[i]->Dict();
    if (d.ElementCount() == 0) continue;
    // Only the first element is examined, so a page dictionary must have its type entry in first
    // place to be found.
    auto* n = dynamic_cast<TPDFName*>(d.Element(0)->Value());
    if (!n || n->Name() != "Page") continue;
    auto* res = dynamic_cast<TPDFDictionary*>(d.FindValue("Resources"));
    if (!res) continue;
    if (auto* fonts = dynamic_cast<TPDFDictionary*>(res->FindValue("Font")))
      fonts->AddReference(name, objectNumber);
  }
}

// Adds one entry to the font file list per font, in the order of the fonts, because
// WriteFontFileData looks the file up by font number.
void TPDFDocument::CreateFontEntries() {
  for (size_t i = 0; i < FFonts.Count(); ++i) {
    TPDFFont& f = FFonts[i];
    int idx = static_cast<int>(i);
    if (IsStandardPDFFont(f.Name())) {
      CreateStdFont(f.Name(), idx);
    } else if (LoadFont(f)) {
      // Subset first: CreateTTFFont goes on to record the size of the subset.
      if (FOptions.Contains(poSubsetFont)) f.GenerateSubsetFont();
      CreateTTFFont(idx);
    } else {
      CreateTp1Font(idx);
      // Keeps FontFiles indexed by font number.
      FFontFiles.emplace_back();
    }
  }
}

void TPDFDocument::CreateStdFont(const std::string& name, int fontIndex) {
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  TPDFDictionary& d = x.Dict();
  d.AddName("Type", "Font");
  d.AddName("Subtype", "Type1");
  d.AddName("Encoding", "WinAnsiEncoding");
  d.AddInteger("FirstChar", 32);
  d.AddInteger("LastChar", 255);
  d.AddName("BaseFont", name);
  // The resource name is made from the font's index in the list, not from its object number, which
  // is not known until the save.
  std::string res = "F" + std::to_string(fontIndex);
  d.AddName("Name", res);
  AddFontNameToPages(res, n);
  // A standard font has no file; the empty entry keeps the list in step with the font numbers.
  FFontFiles.emplace_back();
}

// Creates the Type0 font and, through the calls below, the objects under it. An embedded CFF
// subset has no CIDToGIDMap object, so its ToUnicode is n+6 and not n+7.
void TPDFDocument::CreateTTFFont(int fontIndex) {
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  TPDFDictionary& d = x.Dict();
  d.AddName("Type", "Font");
  d.AddName("Subtype", "Type0");
  d.AddName("BaseFont", FontBaseName(fontIndex));
  d.AddName("Encoding", "Identity-H");
  std::string res = "F" + std::to_string(fontIndex);
  d.AddName("Name", res);
  AddFontNameToPages(res, n);
  auto desc = CreateArray();
  // Refers to an object that does not exist yet. It holds because CreateTTFDescendantFont makes
  // the descendant font before anything else.
  desc->AddItem(CreateReference(n + 1));
  d.AddElement("DescendantFonts", std::move(desc));
  CreateTTFDescendantFont(fontIndex);
  if (!FOptions.Contains(poNoEmbeddedFonts)) {
    // The length of the object list is the number the next object will get: with objects 0 to 25
    // present it is 26. Nothing may create an object between this reference and the call it
    // announces.
    GlobalXRef(static_cast<size_t>(n))
        .Dict()
        .AddReference("ToUnicode", static_cast<int>(FGlobalXRefs.size()));
    CreateToUnicode(fontIndex);
  }
  FFontFiles.push_back(FFonts[static_cast<size_t>(fontIndex)].TrueTypeFile()->FileName());
}

void TPDFDocument::CreateTTFDescendantFont(int fontIndex) {
  CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  auto dict = [&]() -> TPDFDictionary& { return GlobalXRef(static_cast<size_t>(n)).Dict(); };
  dict().AddName("Type", "Font");
  const bool cff = FFonts[static_cast<size_t>(fontIndex)].IsCFF();
  dict().AddName("Subtype", cff ? "CIDFontType0" : "CIDFontType2");
  dict().AddName("BaseFont", FontBaseName(fontIndex));
  // Again a reference to the next object, so each of these two references must stay directly
  // before its call.
  dict().AddReference("CIDSystemInfo", static_cast<int>(FGlobalXRefs.size()));
  CreateTTFCIDSystemInfo();
  dict().AddReference("FontDescriptor", static_cast<int>(FGlobalXRefs.size()));
  CreateFontDescriptor(fontIndex);
  auto w = CreateArray();
  // Stores just the font number; the widths are formatted when the array is written, from the
  // mapping list as it is then.
  w->AddItem(std::make_unique<TPDFTrueTypeCharWidths>(this, fontIndex));
  dict().AddElement("W", std::move(w));
  if (cff) {
    // A CFF program is subset with its glyph ids kept: CID = glyph id.
  } else if (FOptions.Contains(poSubsetFont)) {
    // The content keeps the glyph ids of the full font while the TrueType subset numbers its
    // glyphs anew, so readers need this map to find the outlines.
    int m = CreateCIDToGIDMap(fontIndex);
    dict().AddReference("CIDToGIDMap", m);
  } else {
    // The text is written as glyph ids: the map is the identity. Readers
    // assume it when the entry is missing, but archival profiles want it.
    dict().AddName("CIDToGIDMap", "Identity");
  }
}

// Names the Adobe-Identity collection, which goes with the Identity-H encoding of the Type0 font:
// codes are used directly as CIDs.
void TPDFDocument::CreateTTFCIDSystemInfo() {
  TPDFXRef& x = CreateGlobalXRef();
  x.Dict().AddString("Registry", "Adobe");
  x.Dict().AddString("Ordering", "Identity");
  x.Dict().AddInteger("Supplement", 0);
}

void TPDFDocument::CreateFontDescriptor(int fontIndex) {
  TPDFFont& f = FFonts[static_cast<size_t>(fontIndex)];
  fonts::TTFFileInfo& ttf = *f.TrueTypeFile();
  const bool subset = FOptions.Contains(poSubsetFont);
  CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  auto dict = [&]() -> TPDFDictionary& { return GlobalXRef(static_cast<size_t>(n)).Dict(); };
  dict().AddName("Type", "FontDescriptor");
  dict().AddName("FontName", FontBaseName(fontIndex));
  if (!subset) dict().AddName("FontFamily", ttf.FamilyName);
  // In the PDF flags 4 means symbolic and 32 nonsymbolic; a subset is declared symbolic.
  dict().AddInteger("Flags", subset ? 4 : 32);
  // Readers take these in the 1000-unit glyph space, like FontBBox and W.
  dict().AddInteger("Ascent", ttf.ToNatural(ttf.Ascender()));
  dict().AddInteger("Descent", ttf.ToNatural(ttf.Descender()));
  dict().AddInteger("CapHeight", ttf.ToNatural(ttf.CapHeight()));
  auto bbox = CreateArray();
  bbox->AddIntArray(ttf.BBox());
  dict().AddElement("FontBBox", std::move(bbox));
  // The entry is written as an integer and the fraction is cut towards zero, so -12.5 becomes -12.
  dict().AddInteger("ItalicAngle", static_cast<int64_t>(std::trunc(ttf.ItalicAngle())));
  dict().AddInteger("StemV", ttf.ToNatural(ttf.StemV()));
  dict().AddInteger("MissingWidth", ttf.ToNatural(ttf.GetMissingWidth()));
  if (!FOptions.Contains(poNoEmbeddedFonts)) {
    // A CFF program belongs under FontFile3, a TrueType one under FontFile2. CreateFontFileEntry
    // adds the subtype that FontFile3 requires.
    dict().AddReference(f.IsCFF() ? "FontFile3" : "FontFile2",
                        static_cast<int>(FGlobalXRefs.size()));
    CreateFontFileEntry(fontIndex);
    if (subset) {
      dict().AddReference("CIDSet", static_cast<int>(FGlobalXRefs.size()));
      CreateCIDSet(fontIndex);
    }
  }
}

// Makes the dictionary part of the font file object. The bytes, their length and the end of the
// dictionary come from WriteFontFileData, so the options for compression and subsetting must be
// the same in both.
void TPDFDocument::CreateFontFileEntry(int fontIndex) {
  TPDFFont& f = FFonts[static_cast<size_t>(fontIndex)];
  TPDFXRef& x = CreateGlobalXRef();
  if (FOptions.Contains(poCompressFonts)) x.Dict().AddName("Filter", "FlateDecode");
  if (f.IsCFF()) x.Dict().AddName("Subtype", "CIDFontType0C");
  // The size of the program before compression and encryption, unlike the length that
  // WriteFontFileData writes.
  int64_t size = 0;
  if (FOptions.Contains(poSubsetFont))
    size = f.SubsetFont() ? static_cast<int64_t>(f.SubsetFont()->size()) : 0;
  else if (f.IsCFF() || f.FaceIndex() > 0 || f.TrueTypeFile()->FaceCount() > 1)
    size = static_cast<int64_t>(f.WholeFontProgram().size());
  else
    size = f.TrueTypeFile()->OriginalSize();
  x.Dict().AddInteger("Length1 " + std::to_string(fontIndex), size);
}

void TPDFDocument::WriteFontFileData(int32_t fontNumber, std::string& out) {
  TPDFFont& f = FontOf(this, fontNumber);
  std::string data;
  if (FOptions.Contains(poSubsetFont)) {
    if (!f.SubsetFont())
      throw platform::Exception("WriteEmbeddedSubsetFont: SubsetFont stream was not initialised.");
    data = *f.SubsetFont();
  } else {
    // An empty entry belongs to a font that has no file to embed.
    if (static_cast<size_t>(fontNumber) >= FFontFiles.size() ||
        FFontFiles[static_cast<size_t>(fontNumber)].empty())
      throw EPDF("Font File \"%s\" does not exist.", f.FontFilename());
    data = f.IsCFF() || f.FaceIndex() > 0 || f.TrueTypeFile()->FaceCount() > 1
               ? f.WholeFontProgram()
               : ReadWholeFile(FFontFiles[static_cast<size_t>(fontNumber)]);
  }
  // Compression comes before encryption: readers decrypt first and then apply the filter, and
  // encrypted bytes would hardly shrink.
  if (FOptions.Contains(poCompressFonts)) data = detail::Deflate(data);
  data = StreamBytes(data);
  out += "/Length ";
  // Counts the bytes as they are stored, after both steps.
  out += std::to_string(data.size());
  out += "\r\n>>\r\nstream\r\n";
  out += data;
  out += "\r\nendstream";
}

// The stream gets an object that knows the font number; the CMap text is built when the stream is
// written, after the mapping list is complete.
void TPDFDocument::CreateToUnicode(int fontIndex) {
  TPDFXRef& x = CreateGlobalXRef();
  auto s = CreateStream(true);
  s->AddItem(std::make_unique<TPDFToUnicode>(this, fontIndex));
  x.SetStream(std::move(s));
}

void TPDFDocument::CreateCIDSet(int fontIndex) {
  TPDFXRef& x = CreateGlobalXRef();
  auto s = CreateStream(true);
  s->AddItem(std::make_unique<TPDFCIDSet>(this, fontIndex));
  x.SetStream(std::move(s));
}

// Returns the object number, so the caller makes the map first and refers to it afterwards.
int TPDFDocument::CreateCIDToGIDMap(int fontIndex) {
  TPDFXRef& x = CreateGlobalXRef();
  auto s = CreateStream(true);
  s->AddItem(std::make_unique<TCIDToGIDMap>(this, fontIndex));
  x.SetStream(std::move(s));
  return static_cast<int>(FGlobalXRefs.size()) - 1;
}

// ---- Font stream bodies ----------------------------------------------------------------

void TPDFTrueTypeCharWidths::Write(std::string& out) {
  TPDFFont& f = FontOf(FDocument, FFontNum);
  fonts::TTextMappingList& list = MappingOf(FDocument, FFontNum);
  fonts::TTFFileInfo& ttf = *f.TrueTypeFile();
  list.Sort();
  // The horizontal metrics may hold fewer records than the font has glyphs; the glyphs after the
  // last record share its width. With 3 records glyph 10 uses record 2.
  const int nh = ttf.FHHead.NumberOfHMetrics;
  for (int i = 0; i < list.Count(); ++i) {
    uint32_t g = list[i].GlyphID;
    uint32_t wg = nh > 0 ? std::min<uint32_t>(g, static_cast<uint32_t>(nh - 1)) : 0;
    // Each glyph is its own one-element array, such as " 36 [667]". The number is the glyph id of
    // the full font, as in the content, also when the font is subset.
    out += platform::Format(" %d [%d]", g,
                            ttf.ToNatural(ttf.GetAdvanceWidth(static_cast<uint16_t>(wg))));
  }
}

void TPDFToUnicode::Write(std::string& out) {
  TPDFFont& f = FontOf(FDocument, FFontNum);
  fonts::TTextMappingList& list = MappingOf(FDocument, FFontNum);
  const bool subset = FDocument->Options().Contains(poSubsetFont);
  list.Sort();
  auto line = [&](const std::string& s) {
    out += s;
    out += "\r\n";
  };
  line("/CIDInit /ProcSet findresource begin");
  line("12 dict begin");
  line("begincmap");
  line("/CIDSystemInfo");
  line("<</Registry (Adobe)");
  line(subset ? "/Ordering (UCS)" : "/Ordering (Identity)");
  line("/Supplement 0");
  line(">> def");
  if (subset) {
    line("/CMapName /Adobe-Identity-UCS def");
  } else {
    // The name is a PDF name: escape what a name cannot hold.
    std::string n;
    TPDFName(nullptr, f.TrueTypeFile()->PostScriptName).Write(n);
    line("/CMapName " + n + " def");
  }
  line("/CMapType 2 def");
  line("1 begincodespacerange");
  // Codes are two bytes long, as AppendGlyphCodes writes them.
  line("<0000> <FFFF>");
  line("endcodespacerange");
  // With a subset the first entry is the code-0 entry the subsetter added.
  const int first = subset ? 1 : 0;
  // Entries past the UTF-16 range are shaped glyphs: they map to the text
  // registered for them, unless the glyph maps from a character already or
  // stands for no text of its own.
  std::vector<const fonts::TTextMapping*> entries;
  // Runs parallel to the entries; null means that the entry's character code is the text.
  std::vector<const std::u16string*> texts;
  std::vector<bool> plainGlyph;
  // First pass: notes which glyphs a plain character maps to, so the second pass can leave out
  // shaped entries that would list the same glyph twice.
  for (int i = first; i < list.Count(); ++i) {
    const fonts::TTextMapping& m = list[i];
    if (m.CharID <= 0xFFFF) {
      if (m.GlyphID >= plainGlyph.size()) plainGlyph.resize(m.GlyphID + 1);
      plainGlyph[m.GlyphID] = true;
    }
  }
  for (int i = first; i < list.Count(); ++i) {
    const fonts::TTextMapping& m = list[i];
    const std::u16string* text = nullptr;
    if (m.CharID > 0xFFFF) {
      text = f.ShapedGlyphText(m.GlyphID);
      if (!text || text->empty()) continue;
      if (m.GlyphID < plainGlyph.size() && plainGlyph[m.GlyphID]) continue;
    }
    entries.push_back(&m);
    texts.push_back(text);
  }
  // Counted after the filtering, because each block states its number of entries up front: 250
  // entries give blocks of 100, 100 and 50.
  const int total = static_cast<int>(entries.size());
  constexpr int kBlock = 100;  // CMap limit per bfchar/bfrange block
  for (int start = 0; start < total; start += kBlock) {
    int count = std::min(kBlock, total - start);
    line(std::to_string(count) + (subset ? " beginbfrange" : " beginbfchar"));
    for (int k = start; k < start + count; ++k) {
      const fonts::TTextMapping& m = *entries[static_cast<size_t>(k)];
      const std::u16string* text = texts[static_cast<size_t>(k)];
      std::string l = "<";
      AppendHex4(l, m.GlyphID);
      // A range needs a first and a last code, here the same glyph twice: "<0024> <0024> <0041>",
      // where the whole font writes "<0024> <0041>".
      if (subset) {
        l += "> <";
        AppendHex4(l, m.GlyphID);
      }
      l += "> <";
      // A shaped glyph can stand for several units, written one after the other: "fi" gives
      // 00660069.
      if (text)
        for (char16_t u : *text) AppendHex4(l, u);
      else
        AppendHex4(l, m.CharID);
      l += ">";
      line(l);
    }
    line(subset ? "endbfrange" : "endbfchar");
  }
  line("endcmap");
  line("CMapName currentdict /CMap defineresource pop");
  // Two dictionaries were opened by the first two lines of the CMap, so two are closed.
  line("end");
  line("end");
}

void TPDFCIDSet::Write(std::string& out) {
  fonts::TTextMappingList& list = MappingOf(FDocument, FFontNum);
  list.Sort();
  uint32_t gmax = list.GetMaxGlyphID();
  // One byte covers eight glyph ids: with 36 as the highest id, 36 / 8 + 1 = 5 bytes, so the
  // highest id fits too.
  std::string body(gmax / 8 + 1, '\0');
  for (int i = 0; i < list.Count(); ++i) {
    uint32_t g = list[i].GlyphID;
    // Glyph 36 is in byte 4, with the bit 0x80 >> 4 = 0x08. Setting it with "or" keeps the
    // neighbours and makes a glyph listed twice harmless.
    body[g / 8] = static_cast<char>(static_cast<uint8_t>(body[g / 8]) | (0x80u >> (g % 8)));
  }
  out += body;
}

// Needs the new glyph ids that GenerateSubsetFont filled in.
void TCIDToGIDMap::Write(std::string& out) {
  fonts::TTextMappingList& list = MappingOf(FDocument, FFontNum);
  list.Sort();
  uint32_t gmax = list.GetMaxGlyphID();
  // Two bytes for each id from 0 to the highest: 74 bytes for 36. Ids the text did not use stay
  // zero and so lead to glyph 0.
  std::string body(2 * static_cast<size_t>(gmax) + 2, '\0');
  for (int i = 0; i < list.Count(); ++i) {
    uint32_t g = list[i].GlyphID;
    uint32_t ng = list[i].NewGlyphID;
    // High byte first: glyph 36 with the new id 5 puts 0 into byte 72 and 5 into byte 73.
    body[2 * g] = static_cast<char>((ng >> 8) & 0xFF);
    body[2 * g + 1] = static_cast<char>(ng & 0xFF);
  }
  out += body;
}

}  // namespace lum::pdf
