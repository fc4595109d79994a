/*
 * Cuts a TrueType font down to the glyphs a text uses and numbers them anew from 0. The
 * constructors take the font bytes and seed FGlyphIDs with glyph 0 and the mapped glyphs.
 * SaveToBytes drives the rest: it adds the glyphs that composites are built from, builds the
 * tables and joins them behind a directory with checksums. BuildGlyfTable assigns the new glyph
 * ids and fills the offsets, so the loca and cmap steps must come after it. At the end the new ids
 * are written back into the caller's mapping list.
 */
#include "fonts/lumttfsubsetter.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "fonts/lumttfreader.h"
#include "platform/byteorder.h"

namespace lum::fonts {

using lum::platform::GetBE16;
using lum::platform::GetBE32;
using lum::platform::PutBE16;
using lum::platform::PutBE32;

namespace {

using Buffer = std::vector<uint8_t>;

// Appends the low 16 bits, high byte first. Higher bits are dropped silently, so callers check
// ranges themselves and cast signed values to uint16_t.
void WriteUInt16(Buffer& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void WriteUInt32(Buffer& b, uint32_t v) {
  WriteUInt16(b, v >> 16);
  WriteUInt16(b, v & 0xFFFF);
}
// Reads exactly four characters, so short tags need their trailing space, as in "cvt ".
uint32_t ToUInt32(const char* tag) {
  return GetBE32(tag);
}

// Composite glyph flags.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;
constexpr uint16_t kHaveInstructions = 0x0100;

// Calls fn(offset of the component's glyph index) for every component record
// of a composite glyph record; a truncated record ends the walk.
template <typename Fn>
void WalkComponents(const Buffer& glyph, Fn fn) {
  size_t pos = 10;  // after the glyph header
  for (;;) {
    // A record starts with two bytes of flags and two of glyph index, so four bytes must be there
    // before the flags can tell its full size.
    if (pos + 4 > glyph.size()) return;
    const uint16_t flags = GetBE16(&glyph[pos]);
    // Flags and index, then two arguments as words or bytes, then an optional transform of 2, 4 or
    // 8 bytes. With word arguments and a single scale the record takes 4 + 4 + 2 = 10 bytes.
    size_t size = 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveTwoByTwo)
      size += 8;
    else if (flags & kHaveXYScale)
      size += 4;
    else if (flags & kHaveScale)
      size += 2;
    if (pos + size > glyph.size()) return;
    // The flags are already read and the step is known, so fn may overwrite the glyph index in
    // place, as BuildGlyfTable does.
    fn(pos + 2);
    pos += size;
    if (!(flags & kMoreComponents)) return;
  }
}

}  // namespace

// ---------------------------------------------------------------- TGIDList

TGIDItem& TGIDList::GetItems(int index) const {
  if (index < 0 || index >= GetCount())
    throw lum::platform::EListError("List index (%d) out of bounds", index);
  return *FList[static_cast<size_t>(index)];
}

bool TGIDList::Contains(int32_t gid) const {
  return std::any_of(FList.begin(), FList.end(), [&](const auto& i) { return i->GID == gid; });
}

// Looks up by old glyph id and returns -1 when the glyph is not kept; the subsetter's method of
// the same name turns that into glyph 0.
int32_t TGIDList::GetNewGlyphID(int32_t gid) const {
  for (const auto& i : FList)
    if (i->GID == gid) return i->NewGID;
  return -1;
}

void TGIDList::Sort() {
  std::stable_sort(FList.begin(), FList.end(),
                   [](const auto& a, const auto& b) { return a->GID < b->GID; });
}

void TGIDList::RemoveIf(const std::function<bool(const TGIDItem&)>& pred) {
  FList.erase(std::remove_if(FList.begin(), FList.end(), [&](const auto& i) { return pred(*i); }),
              FList.end());
}

// ---------------------------------------------------------------- subsetter

TFontSubsetter::TFontSubsetter(TTFFileInfo* fontInfo, TTextMappingList* mappingList)
    : FontInfo(fontInfo), MappingList(mappingList) {
  // Must run before FontInfo is used, because it is what rejects a null FontInfo.
  Init();
  if (FontInfo->FFileName.empty()) throw ETTF("Can't find the actual TTF font file.");
  FontFile = ReadWholeFile(FontInfo->FFileName);
}

// Uses bytes already in memory, so no file name is needed. They must belong to the font that
// fontInfo describes, since its table offsets are applied to them.
TFontSubsetter::TFontSubsetter(TTFFileInfo* fontInfo, TTextMappingList* mappingList,
                               std::vector<uint8_t> fontData)
    : FontInfo(fontInfo), MappingList(mappingList), FontFile(std::move(fontData)) {
  Init();
}

TFontSubsetter::~TFontSubsetter() = default;

void TFontSubsetter::Init() {
  if (!FontInfo) throw ETTFSubsetter("FontInfo was not assigned");
  // Glyph 0 is kept even with no mappings. It has the lowest id, so it stays first after sorting
  // and keeps the number 0, which the lookups use for missing glyphs.
  FGlyphIDs.Add(0);
  if (MappingList) {
    MappingList->Sort();
    // Each glyph is kept once, also when several characters share it, so the
    // numbering stays dense.
    for (int i = 0; i < MappingList->GetCount(); ++i) {
      const uint32_t g = MappingList->GetItem(i).GlyphID;
      if (g <= 0xFFFF && !FGlyphIDs.Contains(static_cast<int32_t>(g)))
        FGlyphIDs.Add(static_cast<int32_t>(g));
    }
  }
}

const std::vector<std::string>& TFontSubsetter::KeepTables() {
  static const std::vector<std::string> tags = {"head", "hhea", "maxp", "hmtx", "cmap",
                                                "fpgm", "prep", "cvt ", "loca", "glyf"};
  return tags;
}

// Largest power of two not above n, or 0 when n is not positive. For 13, r goes 1, 2, 4, 8 and
// stops because 8 exceeds 13 / 2 = 6; comparing with the half keeps the shift from overflowing.
uint32_t TFontSubsetter::Int32HighestOneBit(int32_t n) {
  if (n <= 0) return 0;
  uint32_t r = 1;
  while (r <= static_cast<uint32_t>(n) / 2) r <<= 1;
  return r;
}

// Logarithm rounded down: 13 shifts to 6, 3, 1, which gives 3.
int32_t TFontSubsetter::Int32Log2(int32_t n) {
  if (n <= 0) throw lum::platform::Exception("Illegal argument");
  int32_t r = 0;
  while (n > 1) {
    n >>= 1;
    ++r;
  }
  return r;
}

// Adds the data as big-endian 32-bit words, wrapping modulo 2^32. A short last word is filled with
// zeros, matching the padding SaveToBytes writes: bytes 00 00 00 01 02 give 1 + 0x02000000 =
// 0x02000001.
uint32_t TFontSubsetter::TableChecksum(const std::vector<uint8_t>& data) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) sum += GetBE32(&data[i]);
  if (i < data.size()) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, &data[i], data.size() - i);
    sum += GetBE32(last);
  }
  return sum;
}

// A missing table gives false and an empty out, while a table reaching past the end of the file
// raises.
bool TFontSubsetter::GetRawTable(const char* tag, std::vector<uint8_t>& out) {
  out.clear();
  TTableDirectoryEntry e;
  if (!FontInfo->GetTableDirEntry(tag, e)) return false;
  // Added in 64 bits, since two 32-bit values could wrap and pass the check.
  if (static_cast<uint64_t>(e.Offset) + e.Length > FontFile.size())
    throw ETTF("GetRawTable: Failed to read from file stream");
  out.assign(FontFile.begin() + e.Offset, FontFile.begin() + e.Offset + e.Length);
  return true;
}

// Fills Loca with byte offsets into glyf, one entry more than there are glyphs, so that glyph i
// spans Loca[i] to Loca[i + 1].
void TFontSubsetter::LoadLocations() {
  Loca.clear();
  TTableDirectoryEntry loca, glyf;
  const bool haveLoca = FontInfo->GetTableDirEntry("loca", loca);
  const bool haveGlyf = FontInfo->GetTableDirEntry("glyf", glyf);
  if (!haveLoca || !haveGlyf) {
    // Name what the font lacks: an OpenType font with PostScript outlines
    // keeps them in a CFF table, which this subsetter does not rewrite.
    TTableDirectoryEntry cff;
    for (const char* tag : {"CFF ", "CFF2"})
      if (FontInfo->GetTableDirEntry(tag, cff))
        throw ETTFSubsetter(
            "Fonts with CFF outlines are not supported: the font has PostScript outlines (a "
            "'%s' table) and no TrueType 'glyf' table to subset",
            tag[3] == ' ' ? "CFF" : "CFF2");
    throw ETTF("The font has no '%s' table: it holds no TrueType glyph outlines to subset",
               haveLoca ? "glyf" : "loca");
  }
  if (static_cast<uint64_t>(loca.Offset) + loca.Length > FontFile.size())
    throw ETTF("LoadLocations: Failed to read from file stream");
  if (static_cast<uint64_t>(glyf.Offset) + glyf.Length > FontFile.size())
    throw ETTF("LoadLocations: Failed to read from file stream");
  const uint8_t* p = FontFile.data() + loca.Offset;
  if (FontInfo->FHead.IndexToLocFormat != 0) {
    Loca.resize(loca.Length / 4);
    for (size_t i = 0; i < Loca.size(); ++i) Loca[i] = GetBE32(p + 4 * i);
  } else {
    // The short format stores half the offset in 16 bits, so a stored 50 means byte 100.
    Loca.resize(loca.Length / 2);
    for (size_t i = 0; i < Loca.size(); ++i) Loca[i] = 2u * GetBE16(p + 2 * i);
  }
  // Rising offsets within glyf are what let GetRawGlyphData subtract neighbours without wrapping
  // below zero.
  for (size_t i = 0; i < Loca.size(); ++i) {
    if (i > 0 && Loca[i] < Loca[i - 1])
      throw ETTF("The loca table is damaged: the offset of glyph %d is below that of glyph %d",
                 static_cast<int>(i), static_cast<int>(i - 1));
    if (Loca[i] > glyf.Length)
      throw ETTF("The loca table is damaged: glyph %d starts at %u, beyond the %u bytes of glyf",
                 static_cast<int>(i), Loca[i], glyf.Length);
  }
}

// One less than the number of offsets, capped at 65536 because glyph ids have 16 bits; 0 when loca
// is too short to delimit a glyph.
int32_t TFontSubsetter::LocaGlyphCount() const {
  return Loca.size() >= 2 ? static_cast<int32_t>(std::min<size_t>(Loca.size() - 1, 0x10000)) : 0;
}

std::vector<uint8_t> TFontSubsetter::GetRawGlyphData(int32_t glyphID) {
  if (Loca.size() < 2) throw ETTF("Glyph Location data has not been loaded yet.");
  if (glyphID < 0 || glyphID >= LocaGlyphCount())
    throw ETTFSubsetter("Glyph %d is not in the loca table", glyphID);
  const uint32_t start = Loca[static_cast<size_t>(glyphID)];
  const uint32_t len = Loca[static_cast<size_t>(glyphID) + 1] - start;
  // Equal neighbouring offsets mark a glyph without an outline, such as a space; that is valid and
  // gives an empty record.
  if (len == 0) return {};
  TTableDirectoryEntry glyf;
  FontInfo->GetTableDirEntry("glyf", glyf);
  const uint64_t at = static_cast<uint64_t>(glyf.Offset) + start;
  if (at + len > FontFile.size()) throw ETTF("GetRawGlyphData: Failed to read from file stream");
  return std::vector<uint8_t>(FontFile.begin() + static_cast<ptrdiff_t>(at),
                              FontFile.begin() + static_cast<ptrdiff_t>(at + len));
}

// Returns ids as they stand in GlyphData, repeats included. They are old ids only until
// BuildGlyfTable rewrites the records in place. IsCompoundGlyph must be set first, or the result
// is empty.
std::vector<int32_t> TFontSubsetter::ComponentIDs(const TGIDItem& item) const {
  std::vector<int32_t> ids;
  if (!item.IsCompoundGlyph) return ids;
  WalkComponents(item.GlyphData, [&](size_t at) { ids.push_back(GetBE16(&item.GlyphData[at])); });
  return ids;
}

// Extends FGlyphIDs until each component of a kept composite is kept too. If A uses B and B uses
// C, the first pass adds B, the second adds C and the third finds nothing new and ends the loop.
// Runs once per object.
void TFontSubsetter::AddCompoundReferences() {
  if (CompoundsAdded) return;
  CompoundsAdded = true;
  LoadLocations();
  // Glyphs the font does not have (beyond loca) stand for glyph 0, already kept.
  if (Loca.size() >= 2) {
    const int32_t count = LocaGlyphCount();
    // Dropping these first keeps GetRawGlyphData from raising on them; their characters later
    // resolve to glyph 0, which is exempt from removal.
    FGlyphIDs.RemoveIf([count](const TGIDItem& i) { return i.GID != 0 && i.GID >= count; });
  }
  const int32_t count = LocaGlyphCount();
  bool found = true;
  while (found) {
    // New component ids of one pass, ordered as decimal texts.
    std::set<std::string> pass;
    for (int k = 0; k < FGlyphIDs.GetCount(); ++k) {
      TGIDItem& item = FGlyphIDs.GetItems(k);
      if (!item.GlyphDataLoaded) {
        item.GlyphData = GetRawGlyphData(item.GID);
        item.GlyphDataLoaded = true;
      }
      // Each item's components are collected once: rescanning would cost a
      // pass per nesting level over every glyph.
      if (item.ComponentsScanned) continue;
      item.ComponentsScanned = true;
      if (item.GlyphData.empty()) continue;
      // The contour count read next and the component walk from byte 10 both rely on a full
      // header.
      if (item.GlyphData.size() < 10)
        throw ETTFSubsetter(
            "Glyph %d is damaged: its record of %d bytes is shorter than a glyph header", item.GID,
            static_cast<int>(item.GlyphData.size()));
      if (static_cast<int16_t>(GetBE16(item.GlyphData.data())) != -1) continue;
      item.IsCompoundGlyph = true;
      // Ids are gathered in the set and appended after the loop, so the list does not grow while
      // it is walked, and a component shared by two composites is added once.
      for (int32_t c : ComponentIDs(item))
        if (c < count && !FGlyphIDs.Contains(c)) pass.insert(std::to_string(c));
    }
    found = !pass.empty();
    // Text order puts 10 before 9. Since position in the list becomes the new glyph id, this order
    // shows in the output.
    for (const auto& s : pass) FGlyphIDs.Add(std::stoi(s));
  }
  CheckComponentLoops();
}

void TFontSubsetter::CheckComponentLoops() {
  // Depth-first search over the kept composite glyphs, without recursion:
  // a glyph met again while it is still open closes a loop.
  const int n = FGlyphIDs.GetCount();
  // Maps an old glyph id to its position in FGlyphIDs, with -1 for glyphs not kept, so the search
  // needs no list scan per component.
  std::vector<int> index(static_cast<size_t>(LocaGlyphCount()) + 1, -1);
  for (int k = 0; k < n; ++k) {
    const int32_t g = FGlyphIDs.GetItems(k).GID;
    if (g >= 0 && static_cast<size_t>(g) < index.size() && index[static_cast<size_t>(g)] < 0)
      index[static_cast<size_t>(g)] = k;
  }
  std::vector<std::vector<int32_t>> children(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k)
    children[static_cast<size_t>(k)] = ComponentIDs(FGlyphIDs.GetItems(k));
  // kOpen glyphs lie on the current path and kDone ones are fully searched. Meeting a kDone glyph
  // again is no loop: two accents may share one component.
  enum : uint8_t { kNew, kOpen, kDone };
  std::vector<uint8_t> state(static_cast<size_t>(n), kNew);
  std::vector<std::pair<int, size_t>> stack;
  for (int root = 0; root < n; ++root) {
    if (state[static_cast<size_t>(root)] != kNew) continue;
    stack.push_back({root, 0});
    state[static_cast<size_t>(root)] = kOpen;
    while (!stack.empty()) {
      auto& [k, next] = stack.back();
      const auto& kids = children[static_cast<size_t>(k)];
      if (next == kids.size()) {
        state[static_cast<size_t>(k)] = kDone;
        stack.pop_back();
        continue;
      }
      // Advances before any push, because push_back may move the stack's storage and leave k and
      // next dangling; neither is used after it.
      const int32_t c = kids[next++];
      if (c < 0 || static_cast<size_t>(c) >= index.size() || index[static_cast<size_t>(c)] < 0)
        continue;
      const int ck = index[static_cast<size_t>(c)];
      if (state[static_cast<size_t>(ck)] == kOpen)
        throw ETTFSubsetter("Composite glyph %d contains itself through its components", c);
      if (state[static_cast<size_t>(ck)] == kNew) {
        state[static_cast<size_t>(ck)] = kOpen;
        stack.push_back({ck, 0});
      }
    }
  }
}

// Gives 0 for a glyph that is not kept. The numbers are assigned in BuildGlyfTable, so call this
// only after that has begun its second loop.
uint16_t TFontSubsetter::GetNewGlyphID(int32_t glyphID) const {
  const int32_t r = FGlyphIDs.GetNewGlyphID(glyphID);
  return r < 0 ? 0 : static_cast<uint16_t>(r);
}

// Returns the record without its hinting program. A record that ends too early to be parsed comes
// back unchanged, so nothing is cut on a wrong guess of its layout.
std::vector<uint8_t> TFontSubsetter::StripInstructions(const std::vector<uint8_t>& glyph) {
  if (glyph.size() < 10) return glyph;
  const auto contours = static_cast<int16_t>(GetBE16(glyph.data()));
  if (contours >= 0) {
    // header, endPtsOfContours[contours], instructionLength, instructions, ...
    const size_t at = 10 + 2 * static_cast<size_t>(contours);
    if (at + 2 > glyph.size()) return glyph;
    const size_t len = GetBE16(&glyph[at]);
    if (at + 2 + len > glyph.size()) return glyph;
    // The outline after the instructions: flags (with repeats), then the x
    // and y coordinates, whose sizes the flags give. Padding after it goes.
    size_t pos = at + 2 + len;
    // The last entry of endPtsOfContours is the index of the last point, so an entry of 11 means
    // 12 points. With no contours there is no entry to read.
    const size_t points = contours == 0 ? 0 : size_t{GetBE16(&glyph[at - 2])} + 1;
    size_t xBytes = 0, yBytes = 0;
    for (size_t p = 0; p < points;) {
      if (pos >= glyph.size()) return glyph;
      const uint8_t flag = glyph[pos++];
      size_t repeat = 1;
      if (flag & 0x08) {
        if (pos >= glyph.size()) return glyph;
        repeat += glyph[pos++];
      }
      // Keeps a repeat count from running past the last point, which would inflate the coordinate
      // sizes.
      repeat = std::min(repeat, points - p);
      // A short coordinate takes one byte, an unchanged one none and any other two. Flag 0x0A
      // repeated 3 times covers 4 points and adds 4 bytes of x and 8 of y.
      xBytes += repeat * ((flag & 0x02) ? 1 : (flag & 0x10) ? 0 : 2);
      yBytes += repeat * ((flag & 0x04) ? 1 : (flag & 0x20) ? 0 : 2);
      p += repeat;
    }
    const size_t outlineEnd = pos + xBytes + yBytes;
    if (outlineEnd > glyph.size()) return glyph;
    // Rebuilds the record as header and contour ends, an instruction length of 0, then flags and
    // coordinates.
    Buffer r(glyph.begin(), glyph.begin() + static_cast<ptrdiff_t>(at));
    WriteUInt16(r, 0);
    r.insert(r.end(), glyph.begin() + static_cast<ptrdiff_t>(at + 2 + len),
             glyph.begin() + static_cast<ptrdiff_t>(outlineEnd));
    return r;
  }
  // Composite: the instructions follow the last component, announced by
  // its flags.
  size_t lastFlags = 0, end = 0;
  WalkComponents(glyph, [&](size_t at) { lastFlags = at - 2; });
  // The first component's flags lie at byte 10, so 0 can only mean that no complete component was
  // found.
  if (lastFlags == 0) return glyph;
  const uint16_t flags = GetBE16(&glyph[lastFlags]);
  if (!(flags & kHaveInstructions)) return glyph;
  // Finds the end of the last component by the same size rules as WalkComponents; the instructions
  // start there, and the copy stops there.
  end = lastFlags + 4 + ((flags & kArgsAreWords) ? 4 : 2);
  if (flags & kHaveTwoByTwo)
    end += 8;
  else if (flags & kHaveXYScale)
    end += 4;
  else if (flags & kHaveScale)
    end += 2;
  if (flags & kMoreComponents) return glyph;  // the record was cut short
  Buffer r(glyph.begin(), glyph.begin() + static_cast<ptrdiff_t>(end));
  // The flag must go with the instructions, or a reader would look for them beyond the end of the
  // record.
  PutBE16(&r[lastFlags], static_cast<uint16_t>(flags & ~kHaveInstructions));
  return r;
}

std::vector<uint8_t> TFontSubsetter::BuildHeadTable() {
  const THead& h = FontInfo->FHead;
  Buffer b;
  // The versions are written as stored in the source file.
  WriteUInt32(b, h.FileVersion.Version);
  WriteUInt32(b, h.FontRevision.Version);
  WriteUInt32(b, 0);  // checkSumAdjustment, patched when the file is written
  WriteUInt32(b, h.MagicNumber);
  WriteUInt16(b, h.Flags);
  WriteUInt16(b, h.UnitsPerEm);
  // The 64-bit times are written as two 32-bit halves, the high one first.
  WriteUInt32(b, static_cast<uint32_t>(static_cast<uint64_t>(h.Created) >> 32));
  WriteUInt32(b, static_cast<uint32_t>(h.Created));
  WriteUInt32(b, static_cast<uint32_t>(static_cast<uint64_t>(h.Modified) >> 32));
  WriteUInt32(b, static_cast<uint32_t>(h.Modified));
  for (int16_t v : h.BBox) WriteUInt16(b, static_cast<uint16_t>(v));
  WriteUInt16(b, h.MacStyle);
  WriteUInt16(b, h.LowestRecPPEM);
  WriteUInt16(b, static_cast<uint16_t>(h.FontDirectionHint));
  // Fixed whatever the source used, because BuildLocaTable writes 32-bit offsets.
  WriteUInt16(b, 1);  // long loca offsets
  WriteUInt16(b, static_cast<uint16_t>(h.GlyphDataFormat));
  return b;
}

std::vector<uint8_t> TFontSubsetter::BuildHheaTable() {
  const THHead& h = FontInfo->FHHead;
  Buffer b;
  WriteUInt32(b, h.TableVersion.Version);
  for (int16_t v : {h.Ascender, h.Descender, h.LineGap}) WriteUInt16(b, static_cast<uint16_t>(v));
  WriteUInt16(b, h.AdvanceWidthMax);
  for (int16_t v : {h.MinLeftSideBearing, h.MinRightSideBearing, h.XMaxExtent, h.CaretSlopeRise,
                    h.CaretSlopeRun, h.CaretOffset})
    WriteUInt16(b, static_cast<uint16_t>(v));
  for (int i = 0; i < 4; ++i) WriteUInt16(b, 0);
  WriteUInt16(b, static_cast<uint16_t>(h.MetricDataFormat));
  // Each glyph counts as having a full metric, since BuildHmtxTable writes an advance and a side
  // bearing for every one.
  WriteUInt16(b, static_cast<uint16_t>(FGlyphIDs.GetCount()));
  return b;
}

// Only the glyph count is new. The limits are copied from the source font; they may be larger than
// the subset needs.
std::vector<uint8_t> TFontSubsetter::BuildMaxpTable() {
  const TMaxP& m = FontInfo->FMaxP;
  Buffer b;
  WriteUInt32(b, m.VersionNumber.Version);
  WriteUInt16(b, static_cast<uint16_t>(FGlyphIDs.GetCount()));
  for (uint16_t v :
       {m.MaxPoints, m.MaxContours, m.MaxCompositePoints, m.MaxCompositeContours, m.MaxZones,
        m.MaxTwilightPoints, m.MaxStorage, m.MaxFunctionDefs, m.MaxInstructionDefs,
        m.MaxStackElements, m.MaxSizeOfInstructions, m.MaxComponentElements, m.MaxComponentDepth})
    WriteUInt16(b, v);
  return b;
}

// Joins the glyph records in list order and fills offsets with one start per glyph plus the end of
// the table, as loca needs. It changes GlyphData in place.
std::vector<uint8_t> TFontSubsetter::BuildGlyfTable(std::vector<uint32_t>& offsets) {
  LoadLocations();
  for (int k = 0; k < FGlyphIDs.GetCount(); ++k) {
    TGIDItem& item = FGlyphIDs.GetItems(k);
    // All numbers are set before any record is rewritten, because a composite may refer to a glyph
    // further down the list.
    item.NewGID = k;
    if (!item.GlyphDataLoaded) {
      item.GlyphData = GetRawGlyphData(item.GID);
      item.GlyphDataLoaded = true;
    }
  }
  const int32_t count = LocaGlyphCount();
  Buffer glyf;
  offsets.assign(static_cast<size_t>(FGlyphIDs.GetCount()) + 1, 0);
  for (int k = 0; k < FGlyphIDs.GetCount(); ++k) {
    TGIDItem& item = FGlyphIDs.GetItems(k);
    if (!FKeepHinting) item.GlyphData = StripInstructions(item.GlyphData);
    if (item.IsCompoundGlyph && !item.GlyphData.empty()) {
      WalkComponents(item.GlyphData, [&](size_t at) {
        const int32_t old = GetBE16(&item.GlyphData[at]);
        // Components the font does not have point to glyph 0.
        PutBE16(&item.GlyphData[at], old < count ? GetNewGlyphID(old) : 0);
      });
    }
    // Each record is padded to four bytes, so 13 bytes take 16 and the next glyph starts at a
    // multiple of 4. An empty glyph shares its offset with the next one.
    offsets[static_cast<size_t>(k)] = static_cast<uint32_t>(glyf.size());
    glyf.insert(glyf.end(), item.GlyphData.begin(), item.GlyphData.end());
    while (glyf.size() % 4) glyf.push_back(0);
  }
  offsets.back() = static_cast<uint32_t>(glyf.size());
  return glyf;
}

std::vector<uint8_t> TFontSubsetter::BuildLocaTable(const std::vector<uint32_t>& offsets) {
  Buffer b;
  for (uint32_t o : offsets) WriteUInt32(b, o);
  return b;
}

// Writes one format 4 subtable that maps 16-bit characters to the new glyph ids. Needs MappingList
// sorted by character and the ids from BuildGlyfTable.
std::vector<uint8_t> TFontSubsetter::BuildCmapTable() {
  struct Seg {
    uint32_t start, end;
    int32_t delta;
  };
  std::vector<Seg> segs;
  // Entries past the UTF-16 range stand for shaped glyphs (no character
  // maps to them); the list is sorted by character, so they come last.
  int n = MappingList ? MappingList->GetCount() : 0;
  while (n > 0 && MappingList->GetItem(n - 1).CharID > 0xFFFF) --n;
  std::vector<uint32_t> c(static_cast<size_t>(n));
  std::vector<int32_t> g(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const TTextMapping& m = MappingList->GetItem(i);
    if (m.CharID > 0xFFFF) throw lum::platform::Exception("non-BMP Unicode character");
    c[static_cast<size_t>(i)] = m.CharID;
    g[static_cast<size_t>(i)] =
        m.GlyphID <= 0xFFFF ? GetNewGlyphID(static_cast<int32_t>(m.GlyphID)) : 0;
  }
  // Runs of consecutive characters whose new glyph ids are consecutive too
  // become one segment each; a run starting at glyph 0 skips its first code,
  // except the last run.
  auto endRun = [&](int a, int b, bool last) {
    const auto A = static_cast<size_t>(a), B = static_cast<size_t>(b);
    // A reader adds delta to the character modulo 65536. Characters 0x20 to 0x22 on glyphs 3 to 5
    // give 3 - 32 = -29, stored as 0xFFE3, and 0x20 + 0xFFE3 wraps to 3.
    const int32_t delta = g[A] - static_cast<int32_t>(c[A]);
    if (last || g[A] != 0)
      segs.push_back({c[A], c[B], delta});
    else if (b > a)
      segs.push_back({c[A] + 1, c[B], delta});
  };
  int runStart = 0;
  for (int i = 1; i < n; ++i) {
    const auto I = static_cast<size_t>(i), R = static_cast<size_t>(runStart);
    // Both the character and the glyph must advance by one, since a segment has a single delta for
    // all its characters.
    const bool continues = c[I] == c[I - 1] + 1 &&
                           g[I] - g[R] == static_cast<int32_t>(c[I]) - static_cast<int32_t>(c[R]);
    if (!continues) {
      endRun(runStart, i - 1, false);
      runStart = i;
    }
  }
  if (n > 0) endRun(runStart, n - 1, true);
  // Format 4 must end with a segment that reaches 0xFFFF; with delta 1 that code wraps to glyph 0.
  if (segs.empty() || segs.back().end != 0xFFFF) segs.push_back({0xFFFF, 0xFFFF, 1});

  const auto s = static_cast<int32_t>(segs.size());
  // 14 bytes of header, 2 of padding and four 16-bit arrays of s entries. The length field has 16
  // bits, so 8189 segments are the most that fit.
  const size_t length = 16 + 8 * static_cast<size_t>(s);
  if (length > 0xFFFF)
    throw ETTFSubsetter("The characters need %d cmap segments, more than a format 4 subtable holds",
                        s);
  // The search fields come from the largest power of two within s. Five segments give a range of 2
  // * 4 = 8, a selector of 2 and a shift of 10 - 8 = 2.
  const uint32_t searchRange = 2 * Int32HighestOneBit(s);
  Buffer b;
  WriteUInt16(b, 0);   // version
  WriteUInt16(b, 1);   // one subtable
  WriteUInt16(b, 3);   // Windows
  WriteUInt16(b, 1);   // Unicode BMP
  WriteUInt32(b, 12);  // subtable offset
  WriteUInt16(b, 4);
  WriteUInt16(b, static_cast<uint32_t>(length));
  WriteUInt16(b, 0);  // language
  WriteUInt16(b, static_cast<uint32_t>(2 * s));
  WriteUInt16(b, searchRange);
  WriteUInt16(b, static_cast<uint32_t>(Int32Log2(static_cast<int32_t>(searchRange / 2))));
  WriteUInt16(b, static_cast<uint32_t>(2 * s) - searchRange);
  for (const auto& sg : segs) WriteUInt16(b, sg.end);
  WriteUInt16(b, 0);
  for (const auto& sg : segs) WriteUInt16(b, sg.start);
  for (const auto& sg : segs) WriteUInt16(b, static_cast<uint32_t>(sg.delta) & 0xFFFF);
  // A range offset of 0 tells readers to use the delta alone, so no glyph id array follows.
  for (size_t i = 0; i < segs.size(); ++i) WriteUInt16(b, 0);
  return b;
}

std::vector<uint8_t> TFontSubsetter::BuildHmtxTable() {
  // Glyphs past the source's long metrics take the last advance and their
  // side bearing from the trailing side-bearing array (0 when it is short).
  Buffer raw;
  // The result may be ignored: without the table raw stays empty and the length check below leaves
  // the side bearing at 0.
  GetRawTable("hmtx", raw);
  const size_t numLong = FontInfo->FWidths.size();
  Buffer b;
  for (const auto& item : FGlyphIDs) {
    const auto gid = static_cast<uint16_t>(item->GID);
    int16_t lsb = 0;
    if (gid < numLong) {
      lsb = FontInfo->FWidths[gid].LSB;
    } else {
      // Long metrics take 4 bytes and the trailing bearings 2. With 3 long metrics, glyph 5 reads
      // at 4 * 3 + 2 * 2 = 16.
      const size_t at = 4 * numLong + 2 * (gid - numLong);
      if (at + 2 <= raw.size()) lsb = static_cast<int16_t>(GetBE16(&raw[at]));
    }
    WriteUInt16(b, FontInfo->GetAdvanceWidth(gid));
    WriteUInt16(b, static_cast<uint16_t>(lsb));
  }
  return b;
}

// Reports the result to the caller through MappingList: each entry gets its new glyph id, or 0 if
// its glyph was not kept, and whether the glyph is composite.
void TFontSubsetter::UpdateOrigGlyphIDList() {
  if (!MappingList) return;
  for (int i = 0; i < MappingList->GetCount(); ++i) {
    TTextMapping& m = MappingList->GetItem(i);
    m.NewGlyphID = m.GlyphID <= 0xFFFF ? GetNewGlyphID(static_cast<int32_t>(m.GlyphID)) : 0;
    for (const auto& item : FGlyphIDs)
      if (static_cast<uint32_t>(item->GID) == m.GlyphID) {
        m.IsCompoundGlyph = item->IsCompoundGlyph;
        break;
      }
  }
}

std::vector<uint8_t> TFontSubsetter::SaveToBytes() {
  // Sorted before components are added, so mapped glyphs are numbered by old id and the components
  // follow them.
  FGlyphIDs.Sort();
  AddCompoundReferences();
  // The glyph count is written as 16 bits in maxp and hhea.
  if (FGlyphIDs.GetCount() > 0xFFFF)
    throw ETTFSubsetter("A subset cannot hold %d glyphs", FGlyphIDs.GetCount());
  if (MappingList) {
    // Maps character 0 to glyph 0; sorting again restores the order that BuildCmapTable relies on.
    MappingList->Add(0, 0);
    MappingList->Sort();
  }
  struct Table {
    const char* tag;
    Buffer data;
  };
  std::vector<Table> tables;
  tables.push_back({"head", BuildHeadTable()});
  tables.push_back({"hhea", BuildHheaTable()});
  tables.push_back({"maxp", BuildMaxpTable()});
  for (const char* tag : {"fpgm", "prep", "cvt "}) {
    Buffer raw;
    if (FKeepHinting && GetRawTable(tag, raw)) tables.push_back({tag, std::move(raw)});
  }
  std::vector<uint32_t> offsets;
  // Must come before the loca and cmap steps: it fills offsets and assigns the new glyph ids that
  // they write.
  tables.push_back({"glyf", BuildGlyfTable(offsets)});
  tables.push_back({"loca", BuildLocaTable(offsets)});
  tables.push_back({"cmap", BuildCmapTable()});
  tables.push_back({"hmtx", BuildHmtxTable()});
  // The directory has to be in tag order, as readers may search it by halving.
  std::sort(tables.begin(), tables.end(),
            [](const Table& a, const Table& b) { return std::memcmp(a.tag, b.tag, 4) < 0; });

  const auto n = static_cast<int32_t>(tables.size());
  Buffer out;
  // With 7 tables the search range is 16 * 4 = 64, the selector 2 and the shift 112 - 64 = 48.
  const uint32_t searchRange = 16 * Int32HighestOneBit(n);
  WriteUInt32(out, 0x00010000);
  WriteUInt16(out, static_cast<uint32_t>(n));
  WriteUInt16(out, searchRange);
  WriteUInt16(out, static_cast<uint32_t>(Int32Log2(static_cast<int32_t>(Int32HighestOneBit(n)))));
  WriteUInt16(out, static_cast<uint32_t>(16 * n) - searchRange);
  uint32_t sum = TableChecksum(out);

  // Data starts after the 12-byte header and one 16-byte entry per table, so at byte 124 for 7
  // tables.
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(n);
  Buffer* head = nullptr;
  for (auto& t : tables) {
    const uint32_t cs = TableChecksum(t.data);
    const size_t at = out.size();
    WriteUInt32(out, ToUInt32(t.tag));
    WriteUInt32(out, cs);
    WriteUInt32(out, offset);
    WriteUInt32(out, static_cast<uint32_t>(t.data.size()));
    // Builds the checksum of the whole file from its parts. This works because the header, the
    // entries and the padded tables are all multiples of four bytes.
    sum += TableChecksum(Buffer(out.begin() + static_cast<ptrdiff_t>(at), out.end())) + cs;
    // The entry holds the true length, while the next offset is rounded up to four to match the
    // padding written below.
    offset += static_cast<uint32_t>((t.data.size() + 3) & ~size_t{3});
    if (std::memcmp(t.tag, "head", 4) == 0) head = &t.data;
  }
  // Byte 8 of head was 0 while the sums were taken, as the format requires, so its directory
  // checksum is left alone. The patch must come before the tables are copied to out.
  if (head) PutBE32(head->data() + 8, 0xB1B0AFBAu - sum);
  for (const auto& t : tables) {
    out.insert(out.end(), t.data.begin(), t.data.end());
    while (out.size() % 4) out.push_back(0);
  }
  UpdateOrigGlyphIDList();
  return out;
}

// The font is built completely in memory first, so an error while subsetting leaves the stream
// untouched.
void TFontSubsetter::SaveToStream(lum::platform::TStream& stream) {
  const Buffer bytes = SaveToBytes();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TFontSubsetter::SaveToStream(std::ostream& stream) {
  const Buffer bytes = SaveToBytes();
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace lum::fonts
