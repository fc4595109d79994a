// TIndexFile: .ndx and .mdx index files (layouts in dbf_idxfile.h).
#include "dbf/dbf_idxfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_lang.h"
#include "platform/byteorder.h"
#include "platform/strutils.h"

namespace lum::dbf {

using platform::Format;
using platform::GetLE16;
using platform::GetLE32;
using platform::PutLE16;
using platform::PutLE32;

namespace {

// Reads and changes B-tree index files of a table in two layouts: .ndx with one key per file and
// .mdx with a table of tags. Open picks the layout by extension and loads the tag headers; after
// that each tree step goes through the page cache, and Flush writes back the pages marked dirty.
// The cursor is FPath, the stack of page and entry positions from the root to a leaf, and its
// helpers work on the tag in FSelected, so maintenance code selects its tag first. The changing
// calls save the position, take the header lock, edit the tags, flush and then restore the
// position. Keys are fixed-length byte strings, and their order is defined by Cmp alone.
constexpr int32_t kPage = 512;
constexpr int kMaxKeyLen = 100;
// With 32-byte tag entries, 47 tags and the skipped first slot end exactly at the header's end:
// 512 + 32 * 48 = 2048. With 48-byte entries the size checks stop earlier, at 31 tags.
constexpr int kMaxTags = 47;
constexpr int kMaxDepth = 32;
constexpr int32_t kMdxHeaderSize = 2048;
// Page numbers count 512-byte units in both layouts, so the 2048-byte .mdx header covers pages 0
// to 3 and the first usable page is 4.
constexpr int32_t kMdxFirstPage = kMdxHeaderSize / kPage;

int32_t RoundUp4(int32_t v) {
  // Adds 3 and clears the two low bits, so 14 becomes 16 and 16 stays 16.
  return (v + 3) & ~3;
}

// Registered collation names by language driver id.
struct TCollationEntry {
  uint8_t id;
  const char* name;
};
constexpr TCollationEntry kCollations[] = {
    {0x59, "DBWINES0"}, {0x57, "DBWINUS0"}, {0x58, "DBWINWE0"}, {0x0F, "DB437DE0"},
    {0x18, "DB437ES1"}, {0x0B, "DB437FI0"}, {0x0D, "DB437FR0"}, {0x86, "db437gr0"},
    {0x11, "DB437IT0"}, {0x09, "DB437NL0"}, {0x15, "DB437SV0"}, {0x19, "DB437UK0"},
    {0x1B, "DB437US0"}, {0x1D, "DB850CF0"}, {0x10, "DB850DE0"}, {0x14, "DB850ES0"},
    {0x0E, "DB850FR0"}, {0x12, "DB850IT1"}, {0x0A, "DB850NL0"}, {0x25, "DB850PT0"},
    {0x16, "DB850SV1"}, {0x1A, "DB850UK0"}, {0x37, "DB850US0"}, {0x1F, "DB852CZ0"},
    {0x22, "db852hdc"}, {0x23, "db852po0"}, {0x87, "db852sl0"}, {0x88, "DB857TR0"},
    {0x24, "DB860PT0"}, {0x1C, "DB863CF1"}, {0x08, "DB865DA0"}, {0x17, "DB865NO0"},
    {0x26, "db866ru0"}, {0x20, "DB867CZ0"}, {0x50, "db874th0"}, {0x13, "DB932JP0"},
    {0x56, "DB932JP1"}, {0x4D, "DB936CN0"}, {0x4E, "DB949KO0"}, {0x4F, "DB950TW0"},
    {0x85, "dbHebrew"}, {0x68, "FOXCZ895"}, {0x9B, "FOXCZWIN"}, {0x5E, "FOXDE437"},
    {0x61, "FOXDEWIN"}, {0x5F, "FOXNO437"}, {0x60, "FOXNO850"}, {0x62, "FOXNOWIN"},
};
constexpr uint8_t kDefaultCollation = 0x57;

// Weight table of the registered collations other than the raw-byte
// default: byte order (the weights are data this engine may refine per code
// page; equal tables keep files written here readable in byte order).
const uint8_t* IdentityWeights() {
  // Built once on first use; the static lifetime keeps the returned pointer valid, which matters
  // because FCollation holds on to it.
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return t;
  }();
  return table.data();
}

bool IsZeroMdxKey(const uint8_t* k) {
  return k[0] == 0x34 && k[1] == 0x01;
}

}  // namespace

const char* CollationName(uint8_t langId) {
  for (const auto& c : kCollations)
    if (c.id == langId) return c.name;
  // An empty name, never null, marks an unknown id; CheckLocale tests its first character.
  return "";
}

// ----------------------------------------------------------- numeric keys

namespace {
// Builds the 12-byte .mdx number: exponent byte, sign and length byte, then packed decimal digits,
// two per byte from byte 2. For 123.45 the caller passes exponent 3 and digits "12345", giving
// 0x37, 0x19, 0x12, 0x34, 0x50 and zeros. Trailing zeros must be stripped by the caller so that
// equal values give equal bytes.
std::string PackMdx(bool negative, int exponent, const std::string& digits) {
  std::string k(12, '\0');
  // Sixteen digits fill bytes 2 to 9; further digits are dropped, and the last two bytes stay
  // zero.
  size_t nd = std::min<size_t>(digits.size(), 16);
  // The offset makes negative exponents storable and lets Cmp order magnitudes by this byte.
  // Exponents outside the byte's range are clamped, so the byte cannot wrap round.
  k[0] = static_cast<char>(std::clamp(exponent + 0x34, 0, 255));
  // The number of digit bytes, rounded up, sits above the low three bits: 5 digits take 3 bytes,
  // and 3 * 8 + 1 is 25. The top bit is left free for the sign.
  uint8_t b1 = static_cast<uint8_t>(((nd + 1) / 2) * 8 + 1);
  if (negative) b1 |= 0x80;
  k[1] = static_cast<char>(b1);
  for (size_t i = 0; i < nd; ++i) {
    uint8_t d = static_cast<uint8_t>(digits[i] - '0');
    size_t byte = 2 + i / 2;
    if (i % 2 == 0) {
      k[byte] = static_cast<char>(static_cast<uint8_t>(k[byte]) | (d << 4));
    } else {
      k[byte] = static_cast<char>(static_cast<uint8_t>(k[byte]) | d);
    }
  }
  return k;
}
}  // namespace

// Takes the digits straight from the integer, without a detour through a double. For -1200 the
// exponent is 4, the digits are "12" and the key starts 0x38, 0x89, 0x12; MdxNumericKey gives the
// same bytes for -1200.0, so integer and float expressions meet in one order.
std::string MdxNumericKeyInt(int64_t v) {
  if (v == 0) return PackMdx(false, 0, "");
  bool neg = v < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value does
  // not fit the signed type.
  uint64_t u = neg ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
  std::string digits = std::to_string(u);
  // The exponent is the digit count before trailing zeros are stripped; taken afterwards, 1200 and
  // 12 would get the same key.
  int exponent = static_cast<int>(digits.size());
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return PackMdx(neg, exponent, digits);
}

// Gets the decimal digits by printing the value in scientific form. For 0.05 the text is
// 5.00000000000000e-02, so the digits are "5", the printed exponent is -2 and the packed one is
// -1. NaN gets the key of zero.
std::string MdxNumericKey(double v) {
  if (v == 0 || std::isnan(v)) return PackMdx(false, 0, "");
  // Infinity would print as letters without digits; the large finite value gives a key whose
  // exponent byte is clamped to 255 instead.
  if (std::isinf(v)) v = v > 0 ? 1e300 : -1e300;
  bool neg = v < 0;
  char buf[64];
  // Fifteen significant digits round away binary noise: 0.1 + 0.2 and 0.3 print alike and get the
  // same key.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));  // d.dddddddddddddde+XX
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int e = *p == 'e' ? std::atoi(p + 1) : 0;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // The packed exponent counts from a point before the first digit, the printed one from a point
  // after it, hence the added 1.
  return PackMdx(neg, e + 1, digits);
}

// ------------------------------------------------------------------ tags

struct TIndexFile::TTag {
  std::string name;
  // Page of this tag's own header: 0 in an .ndx file, at least 4 in an .mdx file. The header is
  // read and written directly, not through the page cache.
  int32_t headerPage = 0;
  int32_t root = 0;
  int32_t numPages = 0;
  uint8_t flags = 0;
  char keyType = 'C';
  int keyLen = 0;
  // Entry slots in a block, counting the one an inner page needs for its last pointer; a page
  // therefore takes one key less (see Capacity).
  int maxEntries = 0;
  // Bytes from one entry to the next: the FPrefix bytes of pointer and record number, the key, and
  // padding.
  int entrySize = 0;
  std::string expression;
  std::unique_ptr<TDbfIndexParser> parser;
};

TIndexFile::TIndexFile(TDbfFile* dbfFile) : FDbfFile(dbfFile) {}

TIndexFile::~TIndexFile() {
  try {
    // Close flushes and so may raise; an exception leaving a destructor would end the program.
    Close();
  } catch (...) {
  }
}

TIndexFile::TTag& TIndexFile::Cur() const {
  if (FSelected < 0 || FSelected >= static_cast<int>(FTags.size()))
    throw EDbfError("No index tag selected in \"%s\".", FileName());
  return *FTags[static_cast<size_t>(FSelected)];
}

void TIndexFile::Damaged(const std::string& why) const {
  throw EDbfError("Index file \"%s\" is damaged: %s", FileName(), why);
}

void TIndexFile::Open() {
  if (Active()) return;
  std::string upper = platform::UpperCase(FileName());
  // The extension alone decides the layout, ignoring case; any other name is treated as .ndx.
  FMdx = upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".MDX") == 0;
  FBlockSize = FMdx ? 1024 : 512;
  FEntryStart = FMdx ? 8 : 4;
  // Bytes before the key in an entry. An .mdx entry has one number there, a child page or a record
  // depending on the page; an .ndx entry has a child page followed by a record number.
  FPrefix = FMdx ? 4 : 8;
  FForceClose = false;
  FNoEdit = false;
  SetVirtualLocks(false);
  OpenFile();
  SetPageOffsetByHeader(false);
  SetRecordSize(FBlockSize);
  SetPageSize(kPage);
  FTags.clear();
  FCache.clear();
  FDirty.clear();
  FSelected = -1;
  FPath.clear();
  FAtEof = false;
  try {
    // A file just created has no tags to read. For .mdx an empty header is written at once; an
    // .ndx file gets its header when CreateIndex adds the key.
    if (FileCreated()) {
      FMdx7 = FMdx && FDbfFile && FDbfFile->DbfVersion() == TXBaseVersion::BaseVII;
      FLangId = FDbfFile ? FDbfFile->FileLangId() : 0;
      FCollation = nullptr;
      if (FMdx) {
        FFileHeader.assign(kMdxHeaderSize, 0);
        FFileHeader[0] = FMdx7 ? 3 : 2;
        FFileHeader[26] = FMdx7 ? 48 : 32;
        FFileHeader[31] = FLangId;
        FNextFree = kMdxFirstPage;
        WriteFileHeader();
      } else {
        FNextFree = 1;
      }
      return;
    }
    ReadTags();
    if (FMdx) CheckLocale();
    if (!FTags.empty()) FSelected = 0;
  } catch (...) {
    // Closing and clearing here means a failed Open does not leave a half-loaded tag list behind.
    CloseFile();
    FTags.clear();
    throw;
  }
}

void TIndexFile::Close() {
  if (!Active()) return;
  Flush();
  CloseFile();
  FTags.clear();
  FCache.clear();
  FDirty.clear();
  FPath.clear();
  FSelected = -1;
}

// Settles which collation id applies and reports conflicts. The table's id is used when the index
// has none or agrees; when both are set and differ, the index's id wins, since its keys were
// sorted that way, and the mismatch is reported. When neither is set the default 0x57 applies
// without an error.
void TIndexFile::CheckLocale() {
  const uint8_t t = FDbfFile ? FDbfFile->FileLangId() : 0;
  const uint8_t f = FFileHeader[31];
  TLocaleError err = leNone;
  uint8_t id = 0;
  if (t != 0) {
    if (f != 0 && f != t) {
      err = leTableIndexMismatch;
      id = f;
    } else {
      id = t;
    }
  } else {
    id = f != 0 ? f : kDefaultCollation;
  }
  bool known = *CollationName(id) != '\0';
  if (err == leNone && !known) err = leUnknown;
  // This check comes last and overrides a mismatch or unknown id found above.
  if (err != leNone && id != kDefaultCollation && !CodePageInstalled(LangId_To_CodePage(id)))
    err = leNotAvailable;
  FLangId = id;
  // Null means plain byte comparison in Cmp and CmpPrefix; it is used for the default id and for
  // ids without a registered name.
  FCollation = (id == kDefaultCollation || !known) ? nullptr : IdentityWeights();
  if (err == leNone) return;
  // The answer when no handler is set or the handler leaves the value alone. It sets a flag here;
  // this function does not close the file itself.
  TLocaleSolution solution = lsNotOpen;
  if (OnLocaleError) OnLocaleError(err, solution);
  switch (solution) {
    case lsNotOpen:
      FForceClose = true;
      break;
    case lsNoEdit:
      FNoEdit = true;
      break;
    case lsBinary:
      FCollation = nullptr;
      break;
  }
}

void TIndexFile::ReadTags() {
  const int64_t size = Handle()->Size();
  if (!FMdx) {
    if (size < kPage) Damaged("the file is shorter than its header");
    auto t = std::make_unique<TTag>();
    t->headerPage = 0;
    std::string base = FileName();
    size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    t->name = base;
    ReadTagHeader(*t);
    FTags.push_back(std::move(t));
    // Rounds the size up to whole pages, so a partly filled last page is not handed out again:
    // 1025 bytes count as 3 pages.
    FNextFree = static_cast<int32_t>((size + kPage - 1) / kPage);
    FNextFree = std::max(FNextFree, FTags[0]->numPages);
    return;
  }
  // Cleared before the size test because CheckLocale reads byte 31 afterwards even for a file too
  // short to have a header.
  FFileHeader.assign(kMdxHeaderSize, 0);
  if (size < kMdxHeaderSize) {
    // Shorter than a full header (written by programs that had no tags to
    // store): a production index without tags.
    FNextFree = kMdxFirstPage;
    return;
  }
  if (ReadBlock(FFileHeader.data(), kMdxHeaderSize, 0) != kMdxHeaderSize)
    Damaged("the file header cannot be read");
  FMdx7 = FFileHeader[0] == 3;
  const int es = FFileHeader[26];
  const int count = GetLE16(FFileHeader.data() + 28);
  if (es != (FMdx7 ? 48 : 32)) Damaged(Format("tag entry size %d does not fit the layout", es));
  // The table has a skipped slot before the first tag, hence count + 1. This bound keeps the loop
  // below inside the 2048-byte buffer.
  if (count > kMaxTags || 512 + es * (count + 1) > kMdxHeaderSize)
    Damaged(Format("%d tags do not fit the tag table", count));
  FNextFree = static_cast<int32_t>((size + kPage - 1) / kPage);
  // The stored counter may raise the next free page but not lower it below the file's end. A value
  // with its top bit set counts as 0, and others are capped so that later additions stay within
  // int32_t.
  FNextFree = std::max<int32_t>(
      FNextFree,
      static_cast<int32_t>(GetLE32(FFileHeader.data() + 32)) > 0
          ? static_cast<int32_t>(std::min<uint32_t>(GetLE32(FFileHeader.data() + 32), 0x3FFFFFFF))
          : 0);
  FNextFree = std::max(FNextFree, kMdxFirstPage);
  for (int i = 0; i < count; ++i) {
    // Tag 0 sits in the second slot: byte 544 for 32-byte entries, byte 560 for 48-byte ones.
    const uint8_t* e = FFileHeader.data() + 512 + es * (i + 1);
    auto t = std::make_unique<TTag>();
    t->headerPage = static_cast<int32_t>(GetLE32(e));
    const char* nm = reinterpret_cast<const char*>(e + 4);
    size_t maxName = FMdx7 ? 32 : 11;
    // The name may fill its field without a terminator, so the length is bounded.
    t->name = std::string(nm, strnlen(nm, maxName));
    if (t->headerPage < kMdxFirstPage || static_cast<int64_t>(t->headerPage) * kPage >= size)
      Damaged(Format("tag %d has its header outside the file", i + 1));
    ReadTagHeader(*t);
    FTags.push_back(std::move(t));
  }
}

// Loads one tag's header and checks what the tree code later relies on: a known key type, a key
// that fits its entry, entries that fit the block, and a root inside the file. The buffer starts
// as zeros, so a short read ends in a refusal over the key type or key length and not in stray
// values.
void TIndexFile::ReadTagHeader(TTag& t) {
  uint8_t h[kPage] = {};
  ReadBlock(h, kPage, static_cast<int64_t>(t.headerPage) * kPage);
  t.root = static_cast<int32_t>(GetLE32(h));
  t.numPages = static_cast<int32_t>(std::min<uint32_t>(GetLE32(h + 4), 0x3FFFFFFF));
  t.flags = h[8];
  t.keyType = static_cast<char>(h[9]);
  if (!FMdx && h[9] == 0) {
    // dBase III style .ndx: bytes 8..11 reserved, the key type is the word
    // at 16 (0 character, 1 numeric).
    t.flags = 0;
    const int word = GetLE16(h + 16);
    t.keyType = word == 0 ? 'C' : word == 1 ? 'N' : '?';
  }
  t.keyLen = GetLE16(h + 12);
  t.maxEntries = GetLE16(h + 14);
  t.entrySize = GetLE16(h + 18);
  const char* ex = reinterpret_cast<const char*>(h + 24);
  t.expression = std::string(ex, strnlen(ex, 220));
  // The two numeric letters share one key form, so the rest of the code needs to know just 'N'.
  if (t.keyType == 'F') t.keyType = 'N';
  if (t.keyType != 'C' && t.keyType != 'N' && t.keyType != 'D')
    Damaged(Format("unknown key type %d in tag \"%s\"", static_cast<int>(h[9]), t.name));
  if (t.keyLen == 0) Damaged(Format("tag \"%s\" has a key length of 0", t.name));
  // Entry size and entries per page are taken as stored when they hold the
  // key and fit the block (other writers allow keys over 100 bytes); else
  // they are recomputed from a key length of at most 100. A longer key whose
  // entries do not fit cannot be read: the tag is refused.
  const int room = FBlockSize - FEntryStart;
  // Both words come from the file (up to 65535 each): their product is
  // taken in 64 bits.
  const bool fits = t.entrySize >= t.keyLen + FPrefix && t.maxEntries >= 2 &&
                    int64_t{t.maxEntries} * t.entrySize <= room;
  if (!fits) {
    if (t.keyLen > kMaxKeyLen) {
      Damaged(Format("tag \"%s\" has a key length of %d that its entries do not hold", t.name,
                     t.keyLen));
    }
    t.entrySize = RoundUp4(t.keyLen + FPrefix);
    // For a key of 10 bytes: .mdx has entries of 16 bytes and 1016 / 16 = 63 slots, .ndx has 20
    // bytes and 508 / 20 = 25 slots.
    t.maxEntries = room / t.entrySize;
  }
  const int numericLen = FMdx ? 12 : 8;
  if (t.keyType != 'C' && t.keyLen != numericLen)
    Damaged(Format("numeric tag \"%s\" has key length %d", t.name, t.keyLen));
  const int64_t size = Handle()->Size();
  const int32_t first = FMdx ? kMdxFirstPage : 1;
  // A stored root above the int32_t range turns negative in the cast and is caught by the first
  // test.
  if (t.root < first || static_cast<int64_t>(t.root) * kPage >= size)
    Damaged(Format("the root page %d of \"%s\" lies outside the file", t.root, t.name));
  // Each tag owns a parser bound to the table, so keys for several tags can be built from one
  // record buffer.
  t.parser = std::make_unique<TDbfIndexParser>(FDbfFile);
  t.parser->ParseExpression(t.expression);
}

// Writes the whole header page from zeros and directly to the file. It must run after a change of
// root or page count, since readers find the tree through these two fields.
void TIndexFile::WriteTagHeader(const TTag& t) {
  uint8_t h[kPage] = {};
  PutLE32(h, static_cast<uint32_t>(t.root));
  PutLE32(h + 4, static_cast<uint32_t>(t.numPages));
  h[8] = t.flags;
  h[9] = static_cast<uint8_t>(t.keyType);
  PutLE16(h + 12, static_cast<uint16_t>(t.keyLen));
  PutLE16(h + 14, static_cast<uint16_t>(t.maxEntries));
  PutLE16(h + 18, static_cast<uint16_t>(t.entrySize));
  // One byte less than ReadTagHeader accepts, so the text stays zero-terminated.
  std::memcpy(h + 24, t.expression.data(), std::min<size_t>(t.expression.size(), 219));
  WriteBlock(h, kPage, static_cast<int64_t>(t.headerPage) * kPage);
}

void TIndexFile::WriteFileHeader() {
  if (!FMdx) return;
  const int es = FMdx7 ? 48 : 32;
  PutLE16(FFileHeader.data() + 28, static_cast<uint16_t>(FTags.size()));
  PutLE32(FFileHeader.data() + 32, static_cast<uint32_t>(FNextFree));
  // The tag table is rebuilt from FTags each time, so a removed tag disappears and later ones move
  // up.
  std::memset(FFileHeader.data() + 512, 0, kMdxHeaderSize - 512);
  for (size_t i = 0; i < FTags.size(); ++i) {
    uint8_t* e = FFileHeader.data() + 512 + es * static_cast<int>(i + 1);
    const TTag& t = *FTags[i];
    PutLE32(e, static_cast<uint32_t>(t.headerPage));
    std::memcpy(e + 4, t.name.data(), std::min<size_t>(t.name.size(), FMdx7 ? 31 : 10));
    const int fmt = FMdx7 ? 37 : 15;
    // The distinct flag is not repeated here; the full flags are kept in the tag's own header.
    e[fmt] = static_cast<uint8_t>(0x10 | (t.flags & (kIndexDescending | kIndexUnique)));
    // Links the entries by one-based numbers, with 0 for none: with three tags the next links are
    // 2, 3, 0 and the previous links, two bytes on, are 0, 1, 2.
    e[fmt + 1] = static_cast<uint8_t>(i + 1 < FTags.size() ? i + 2 : 0);
    e[fmt + 2] = 0;
    e[fmt + 3] = static_cast<uint8_t>(i);
    e[fmt + 5] = static_cast<uint8_t>(t.keyType);
  }
  WriteBlock(FFileHeader.data(), kMdxHeaderSize, 0);
}

// ----------------------------------------------------------------- names

std::vector<std::string> TIndexFile::GetIndexNames() const {
  std::vector<std::string> names;
  for (auto& t : FTags) names.push_back(t->name);
  return names;
}

int TIndexFile::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < FTags.size(); ++i)
    if (platform::SameText(FTags[i]->name, name)) return static_cast<int>(i);
  return -1;
}

// Selects a tag by name, ignoring case. An unknown name returns false and leaves the selection
// alone; choosing the tag already selected keeps cursor and range.
bool TIndexFile::SetIndexName(const std::string& name) {
  int i = IndexOf(name);
  if (i < 0 && !FMdx && FTags.size() == 1) i = 0;  // a .ndx file has one key
  if (i < 0) return false;
  if (i != FSelected) {
    FSelected = i;
    FPath.clear();
    FAtEof = false;
    // The range bounds are keys of the tag just left and mean nothing in another tag.
    CancelRange();
  }
  return true;
}

std::string TIndexFile::IndexName() const {
  return FSelected >= 0 ? Cur().name : std::string();
}
std::string TIndexFile::GetExpression() const {
  return Cur().expression;
}
std::string TIndexFile::GetExpression(int tag) const {
  return FTags.at(static_cast<size_t>(tag))->expression;
}
uint8_t TIndexFile::GetFlags(int tag) const {
  return FTags.at(static_cast<size_t>(tag))->flags;
}
int TIndexFile::GetKeyLen() const {
  return Cur().keyLen;
}
char TIndexFile::GetKeyType() const {
  return Cur().keyType;
}

// ------------------------------------------------------------------ keys

std::string TIndexFile::PrepareKey(const TExprValue& v) const {
  const TTag& t = Cur();
  if (t.keyType == 'C') {
    std::string k = v.type == etString ? v.s : std::string();
    k.resize(static_cast<size_t>(t.keyLen), ' ');
    return k;
  }
  double d = 0;
  bool isInt = false;
  int64_t iv = 0;
  switch (v.type) {
    case etInteger:
    case etLargeInt:
      isInt = true;
      iv = v.i;
      d = static_cast<double>(v.i);
      break;
    case etFloat:
    case etDateTime:
      d = v.f;
      break;
    default:
      break;
  }
  // Integers keep their own path because the double route rounds to 15 digits.
  if (FMdx) return isInt ? MdxNumericKeyInt(iv) : MdxNumericKey(d);
  std::string k(8, '\0');
  platform::PutLEDouble(reinterpret_cast<uint8_t*>(k.data()), d);
  return k;
}

// PrepareKey reads the type and length of the selected tag, so the selection is switched to this
// tag for the call and then put back.
std::string TIndexFile::KeyOfRecord(TTag& t, const uint8_t* record) {
  const TExprValue& v = t.parser->ExtractFromBuffer(record);
  int saved = FSelected;
  FSelected = static_cast<int>(
      std::find_if(FTags.begin(), FTags.end(), [&](auto& p) { return p.get() == &t; }) -
      FTags.begin());
  std::string k = PrepareKey(v);
  FSelected = saved;
  return k;
}

std::string TIndexFile::ExtractKeyFromBuffer(const uint8_t* record) {
  return KeyOfRecord(Cur(), record);
}

// The one full key comparison, with a result of -1, 0 or 1. Both arguments must hold keyLen bytes.
// Descending tags flip the result at the end, so the search and insert code can treat each tree as
// ascending.
int TIndexFile::Cmp(const TTag& t, const uint8_t* a, const uint8_t* b) const {
  int c = 0;
  if (t.keyType == 'C') {
    if (FCollation) {
      for (int i = 0; i < t.keyLen && c == 0; ++i)
        c = static_cast<int>(FCollation[a[i]]) - static_cast<int>(FCollation[b[i]]);
    } else {
      c = std::memcmp(a, b, static_cast<size_t>(t.keyLen));
    }
  } else if (!FMdx) {
    double x = platform::GetLEDouble(a), y = platform::GetLEDouble(b);
    c = x < y ? -1 : x > y ? 1 : 0;
  } else {
    // The sign decides first. With equal signs the exponent byte compares magnitudes, and with
    // equal exponents the packed digits do: 12 has 0x36 and 5 has 0x35, so 12 is larger without a
    // look at the digits.
    bool na = (a[1] & 0x80) != 0, nb = (b[1] & 0x80) != 0;
    if (na != nb) {
      c = na ? -1 : 1;
    } else {
      if (a[0] == b[0]) {
        c = std::memcmp(a + 2, b + 2, 10);
      } else if (IsZeroMdxKey(a)) {
        c = -1;
      } else if (IsZeroMdxKey(b)) {
        c = 1;
      } else {
        c = a[0] < b[0] ? -1 : 1;
      }
      // Among negative numbers the larger magnitude is the smaller value: -7 comes before -5.
      if (na) c = -c;
    }
  }
  c = c < 0 ? -1 : c > 0 ? 1 : 0;
  return (t.flags & kIndexDescending) ? -c : c;
}

int TIndexFile::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  return Cmp(Cur(), a, b);
}

// Compares only as many bytes as the probe has, so the probe "AB" equals both "AB" and "ABZ", and
// an empty one equals each character key. Numeric probes must have the full key length, as they go
// to Cmp.
int TIndexFile::CmpPrefix(const TTag& t, const uint8_t* key, const std::string& probe) const {
  if (t.keyType != 'C' || static_cast<int>(probe.size()) >= t.keyLen)
    return Cmp(t, key, reinterpret_cast<const uint8_t*>(probe.data()));
  int c = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(probe.data());
  for (size_t i = 0; i < probe.size() && c == 0; ++i)
    c = FCollation ? static_cast<int>(FCollation[key[i]]) - static_cast<int>(FCollation[p[i]])
                   : static_cast<int>(key[i]) - static_cast<int>(p[i]);
  c = c < 0 ? -1 : c > 0 ? 1 : 0;
  return (t.flags & kIndexDescending) ? -c : c;
}

// ----------------------------------------------------------------- pages

std::vector<uint8_t>& TIndexFile::Page(int32_t no) {
  auto it = FCache.find(no);
  if (it != FCache.end()) return it->second;
  const int32_t first = FMdx ? kMdxFirstPage : 1;
  if (no < first || no >= FNextFree) Damaged(Format("page %d lies outside the file", no));
  std::vector<uint8_t> data(static_cast<size_t>(FBlockSize), 0);
  ReadBlock(data.data(), FBlockSize, static_cast<int64_t>(no) * kPage);
  return FCache.emplace(no, std::move(data)).first->second;
}

// The count comes from the file and bounds all entry access, so it is refused above maxEntries
// before anything computes an address from it. It is held in 64 bits because the .ndx count is an
// unsigned 32-bit word.
int TIndexFile::NumEntries(const TTag& t, const std::vector<uint8_t>& p) const {
  int64_t n = FMdx ? GetLE16(p.data()) : GetLE32(p.data());
  if (n > t.maxEntries) Damaged(Format("a page holds %d entries, at most %d fit", n, t.maxEntries));
  return static_cast<int>(n);
}

const uint8_t* TIndexFile::EntryAt(const TTag& t, const std::vector<uint8_t>& p, int i) const {
  return p.data() + FEntryStart + static_cast<size_t>(i) * static_cast<size_t>(t.entrySize);
}

// Neither layout stores a page kind. An .ndx page is inner when its first entry has a child
// pointer; an .mdx page is inner when the slot after its last key holds one. Code that writes an
// .mdx leaf must therefore keep that slot zero.
bool TIndexFile::IsInner(const TTag& t, const std::vector<uint8_t>& p) const {
  int n = NumEntries(t, p);
  if (!FMdx) return GetLE32(EntryAt(t, p, 0)) != 0;
  return n < t.maxEntries && GetLE32(EntryAt(t, p, n)) != 0;
}

int32_t TIndexFile::LowerOf(const TTag& t, const std::vector<uint8_t>& p, int i) const {
  return static_cast<int32_t>(GetLE32(EntryAt(t, p, i)));
}

int32_t TIndexFile::RecOf(const TTag& t, const std::vector<uint8_t>& p, int i) const {
  return static_cast<int32_t>(GetLE32(EntryAt(t, p, i) + (FMdx ? 0 : 4)));
}

const uint8_t* TIndexFile::KeyOf(const TTag& t, const std::vector<uint8_t>& p, int i) const {
  return EntryAt(t, p, i) + FPrefix;
}

int TIndexFile::Capacity(const TTag& t) const {
  // One slot stays free for an inner page's last pointer, and in an .mdx leaf for the zero that
  // marks it as a leaf.
  return t.maxEntries - 1;
}

// Unpacks a page into a vector that is easy to split or erase from. An inner page with 3 keys
// gives 4 entries, the last with a child but an empty key; a leaf gives one entry per key.
TIndexFile::TNode TIndexFile::Decode(const TTag& t, int32_t no) {
  const std::vector<uint8_t>& p = Page(no);
  TNode n;
  int cnt = NumEntries(t, p);
  n.inner = IsInner(t, p);
  if (n.inner && cnt + 1 > t.maxEntries) Damaged("an inner page has no room for its last pointer");
  int total = n.inner ? cnt + 1 : cnt;
  for (int i = 0; i < total; ++i) {
    TEnt e;
    const uint8_t* q = EntryAt(t, p, i);
    if (FMdx) {
      (n.inner ? e.lower : e.rec) = static_cast<int32_t>(GetLE32(q));
    } else {
      e.lower = static_cast<int32_t>(GetLE32(q));
      e.rec = static_cast<int32_t>(GetLE32(q + 4));
    }
    if (!n.inner || i < cnt)
      e.key.assign(reinterpret_cast<const char*>(q + FPrefix), static_cast<size_t>(t.keyLen));
    n.e.push_back(std::move(e));
  }
  return n;
}

void TIndexFile::Encode(const TTag& t, int32_t no, const TNode& n) {
  std::vector<uint8_t> p(static_cast<size_t>(FBlockSize), 0);
  // The last entry of an inner node has no key and is not counted, which mirrors Decode.
  int cnt = n.inner ? static_cast<int>(n.e.size()) - 1 : static_cast<int>(n.e.size());
  if (FMdx) {
    PutLE16(p.data(), static_cast<uint16_t>(cnt));
  } else {
    PutLE32(p.data(), static_cast<uint32_t>(cnt));
  }
  // The page was filled with zeros above, so the slot after a leaf's last key reads as no pointer
  // and IsInner still sees a leaf.
  for (size_t i = 0; i < n.e.size(); ++i) {
    uint8_t* q = p.data() + FEntryStart + i * static_cast<size_t>(t.entrySize);
    const TEnt& e = n.e[i];
    if (FMdx) {
      PutLE32(q, static_cast<uint32_t>(n.inner ? e.lower : e.rec));
    } else {
      PutLE32(q, static_cast<uint32_t>(n.inner ? e.lower : 0));
      PutLE32(q + 4, static_cast<uint32_t>(n.inner ? 0 : e.rec));
    }
    std::memcpy(q + FPrefix, e.key.data(), std::min<size_t>(e.key.size(), t.keyLen));
  }
  FCache[no] = std::move(p);
  MarkDirty(no);
}

int32_t TIndexFile::GetNewPageNo(TTag& t) {
  // Never inside the header and never below the end of the file, whatever
  // the stored counters say.
  int64_t end = (Handle()->Size() + kPage - 1) / kPage;
  int32_t p =
      std::max<int32_t>(FNextFree, static_cast<int32_t>(std::min<int64_t>(end, 0x3FFFFFFF)));
  p = std::max(p, FMdx ? kMdxFirstPage : 1);
  const int32_t step = FBlockSize / kPage;
  // An .mdx block covers two pages and must start on an even number: from 7 the block goes to page
  // 8 and the next free page becomes 10.
  if (FMdx && p % step) p += step - p % step;
  FNextFree = p + step;
  t.numPages = std::max(t.numPages, FNextFree);
  // The cached zero block is marked dirty so that Flush extends the file to cover it, and so that
  // Page does not try to read it from disk.
  FCache[p] = std::vector<uint8_t>(static_cast<size_t>(FBlockSize), 0);
  MarkDirty(p);
  return p;
}

void TIndexFile::Flush() {
  if (!Active()) return;
  for (auto& [no, dirty] : FDirty) {
    if (!dirty) continue;
    auto it = FCache.find(no);
    if (it != FCache.end())
      WriteBlock(it->second.data(), FBlockSize, static_cast<int64_t>(no) * kPage);
  }
  // Cleared after the loop, so the marks survive if a write raises. The cached pages themselves
  // remain for further reads.
  FDirty.clear();
}

// ---------------------------------------------------------------- cursor

void TIndexFile::Push(int32_t page, int idx) {
  if (static_cast<int>(FPath.size()) >= kMaxDepth) Damaged("the page tree is too deep");
  for (auto& e : FPath)
    if (e.first == page) Damaged(Format("the page tree loops back to page %d", page));
  FPath.emplace_back(page, idx);
}

// Moves the cursor to the nearest entry at or after its current place, descending to the first
// entry of a child and climbing when a page is used up. With 3 keys in a leaf and index 3, the
// leaf is popped, the parent steps on by one and the next child is entered at 0. False leaves the
// path empty.
bool TIndexFile::SettleForward() {
  const TTag& t = Cur();
  while (!FPath.empty()) {
    auto [pg, idx] = FPath.back();
    const std::vector<uint8_t>& p = Page(pg);
    int n = NumEntries(t, p);
    bool inner = IsInner(t, p);
    // An inner page has one more child than keys, so index n is valid there, while a leaf ends at
    // n - 1. An empty leaf gets limit -1 and is passed over.
    int limit = inner ? n : n - 1;
    if (idx <= limit) {
      if (!inner) return true;
      Push(LowerOf(t, p, idx), 0);
      continue;
    }
    FPath.pop_back();
    if (!FPath.empty()) FPath.back().second++;
  }
  return false;
}

bool TIndexFile::SettleBackward() {
  const TTag& t = Cur();
  while (!FPath.empty()) {
    auto& back = FPath.back();
    const std::vector<uint8_t>& p = Page(back.first);
    int n = NumEntries(t, p);
    bool inner = IsInner(t, p);
    int limit = inner ? n : n - 1;
    // Callers push INT32_MAX to mean the last entry, and it is brought down to the real one here,
    // where the count is known.
    if (back.second > limit) back.second = limit;
    if (back.second >= 0) {
      if (!inner) return true;
      Push(LowerOf(t, p, back.second), INT32_MAX);
      continue;
    }
    FPath.pop_back();
    if (!FPath.empty()) FPath.back().second--;
  }
  return false;
}

// Finds the first entry not below the key by binary search on each level. A separator equals the
// largest key its left child had when it was split, so an equal separator must lead into that
// child or the first of several duplicates would be missed. SettleForward uses Cur(), so t must be
// the selected tag.
bool TIndexFile::LowerBound(TTag& t, const std::string& key) {
  FPath.clear();
  int32_t page = t.root;
  while (true) {
    const std::vector<uint8_t>& p = Page(page);
    int n = NumEntries(t, p);
    bool inner = IsInner(t, p);
    int i = 0, hi = n;
    while (i < hi) {
      int mid = (i + hi) / 2;
      if (CmpPrefix(t, KeyOf(t, p, mid), key) < 0) {
        i = mid + 1;
      } else {
        hi = mid;
      }
    }
    Push(page, i);
    if (!inner) break;
    page = LowerOf(t, p, i);
  }
  // The position may be one past a leaf's end when the key is above its entries; this moves on to
  // the next leaf.
  return SettleForward();
}

// Both bounds are set and reset together, so testing the low one is enough. They may be prefixes:
// a high bound of "AB" still lets "ABZ" in.
bool TIndexFile::InRange(const TTag& t) const {
  if (FPath.empty()) return false;
  if (!FRangeLow) return true;
  const std::vector<uint8_t>& p = FCache.at(FPath.back().first);
  const uint8_t* k = KeyOf(t, p, FPath.back().second);
  return CmpPrefix(t, k, *FRangeLow) >= 0 && CmpPrefix(t, k, *FRangeHigh) <= 0;
}

// Places the cursor before the first entry; Next then reads it. An empty path means the cursor is
// on no entry, and FAtEof tells whether that is before the start or after the end.
void TIndexFile::First() {
  ResyncRoot();
  FPath.clear();
  FAtEof = false;
}

void TIndexFile::Last() {
  ResyncRoot();
  FPath.clear();
  FAtEof = true;
}

bool TIndexFile::Next() {
  TTag& t = Cur();
  bool ok;
  if (FPath.empty()) {
    if (FAtEof) return false;
    if (FRangeLow) {
      ok = LowerBound(t, *FRangeLow);
    } else {
      Push(t.root, 0);
      ok = SettleForward();
    }
  } else {
    FPath.back().second++;
    ok = SettleForward();
  }
  if (ok && !InRange(t)) {
    // Leaving the range counts as reaching the end: the path is emptied and FAtEof set, so another
    // Next returns false and Prev starts again from the high bound.
    FPath.clear();
    ok = false;
  }
  if (!ok) FAtEof = true;
  return ok;
}

bool TIndexFile::Prev() {
  TTag& t = Cur();
  bool ok;
  if (FPath.empty()) {
    if (!FAtEof) return false;
    if (FRangeHigh) {
      // The last key not above the high bound: past the bound, then back.
      std::string probe = *FRangeHigh;
      ok = LowerBound(t, probe);
      while (ok &&
             CmpPrefix(t, KeyOf(t, Page(FPath.back().first), FPath.back().second), probe) <= 0) {
        FPath.back().second++;
        ok = SettleForward();
      }
      if (!ok) {
        // The high bound lies at or above the last key, so the backward walk starts from the end
        // of the tree.
        FPath.clear();
        Push(t.root, INT32_MAX);
      } else {
        // The cursor stands on the first entry above the bound; stepping back one gives the last
        // entry within it.
        FPath.back().second--;
      }
      ok = SettleBackward();
    } else {
      Push(t.root, INT32_MAX);
      ok = SettleBackward();
    }
  } else {
    FPath.back().second--;
    ok = SettleBackward();
  }
  if (ok && !InRange(t)) {
    FPath.clear();
    ok = false;
  }
  // Running off the front leaves the cursor before the first entry, so Next can start there.
  if (!ok) FAtEof = false;
  return ok;
}

int32_t TIndexFile::GetPhysicalRecNo() const {
  // 0 stands for no current entry; valid record numbers start at 1.
  if (FPath.empty()) return 0;
  const TTag& t = Cur();
  return RecOf(t, FCache.at(FPath.back().first), FPath.back().second);
}

namespace {
// Makes a tag the selected one for the cursor helpers while a maintenance
// step walks it, and puts the selection back.
struct TSelectTag {
  int& sel;
  int saved;
  TSelectTag(int& s, int index) : sel(s), saved(s) { sel = index; }
  ~TSelectTag() { sel = saved; }
};
}  // namespace

int TIndexFile::TagIndex(const TTag& t) const {
  for (size_t i = 0; i < FTags.size(); ++i)
    if (FTags[i].get() == &t) return static_cast<int>(i);
  return FSelected;
}

// Finds the entry with this key and record number, walking through duplicates, which may run over
// several leaves. On success FPath points at the entry, and DeleteKey relies on that. On failure
// the path has moved, so callers that need the old position must save it.
bool TIndexFile::FindEntry(TTag& t, const std::string& key, int32_t recNo) {
  TSelectTag select(FSelected, TagIndex(t));
  bool ok = LowerBound(t, key);
  while (ok) {
    const std::vector<uint8_t>& p = Page(FPath.back().first);
    int i = FPath.back().second;
    if (Cmp(t, KeyOf(t, p, i), reinterpret_cast<const uint8_t*>(key.data())) != 0) return false;
    if (RecOf(t, p, i) == recNo) return true;
    FPath.back().second++;
    ok = SettleForward();
  }
  return false;
}

// Moves to the entry of a given record by reading the record from the table and computing its key.
// If the record cannot be read or has no entry in this tag, the result is false and the old path
// is kept.
bool TIndexFile::SetPhysicalRecNo(int32_t recNo) {
  if (!FDbfFile || recNo <= 0) return false;
  std::vector<uint8_t> rec(static_cast<size_t>(FDbfFile->RecordSize()));
  if (FDbfFile->ReadRecord(recNo, rec.data()) != FDbfFile->RecordSize()) return false;
  TTag& t = Cur();
  auto saved = FPath;
  if (FindEntry(t, KeyOfRecord(t, rec.data()), recNo)) {
    FAtEof = false;
    return true;
  }
  FPath = saved;
  return false;
}

// Type 1 accepts a key that begins with the given bytes; for other types the caller must pass a
// key of full length. A match outside the active range counts as not found, and the cursor then
// goes back to where it was.
bool TIndexFile::SearchKey(const std::string& key, int searchType) {
  TTag& t = Cur();
  auto saved = FPath;
  bool savedEof = FAtEof;
  bool ok = LowerBound(t, key);
  if (ok) {
    const uint8_t* k = KeyOf(t, Page(FPath.back().first), FPath.back().second);
    int c = searchType == 1 ? CmpPrefix(t, k, key)
                            : Cmp(t, k, reinterpret_cast<const uint8_t*>(key.data()));
    ok = c == 0 && InRange(t);
  }
  if (!ok) {
    FPath = saved;
    FAtEof = savedEof;
  }
  return ok;
}

void TIndexFile::SetRange(const std::string& low, const std::string& high) {
  FRangeLow = low;
  FRangeHigh = high;
  // The old position may lie outside the new range, so the cursor restarts before its first entry.
  First();
}

void TIndexFile::CancelRange() {
  FRangeLow.reset();
  FRangeHigh.reset();
}

// Counts by walking the entries within the active range, so the cost grows with their number.
int32_t TIndexFile::GetSequentialRecordCount() {
  auto saved = FPath;
  bool savedEof = FAtEof;
  First();
  int32_t n = 0;
  while (Next()) ++n;
  FPath = saved;
  FAtEof = savedEof;
  return n;
}

int32_t TIndexFile::GetSequentialRecNo() {
  // Before the first entry the number is 0, and past the end it is one more than the count, as if
  // the cursor stood on an extra entry.
  if (FPath.empty()) return FAtEof ? GetSequentialRecordCount() + 1 : 0;
  auto target = FPath;
  First();
  int32_t n = 0;
  while (Next()) {
    ++n;
    // Page and index of the leaf level identify an entry, so the upper levels need no comparison.
    if (FPath.back() == target.back()) break;
  }
  FPath = target;
  FAtEof = false;
  return n;
}

// Steps forward from the start. 0 stays before the first entry, and a number above the count ends
// past the last one.
void TIndexFile::SetSequentialRecNo(int32_t n) {
  First();
  for (int32_t i = 0; i < n; ++i)
    if (!Next()) return;
}

std::vector<std::pair<std::string, int32_t>> TIndexFile::Dump() {
  std::vector<std::pair<std::string, int32_t>> out;
  auto saved = FPath;
  bool savedEof = FAtEof;
  auto low = FRangeLow, high = FRangeHigh;
  // The listing covers the whole tag, so the range is lifted for the walk and set again
  // afterwards.
  CancelRange();
  First();
  TTag& t = Cur();
  while (Next()) {
    const std::vector<uint8_t>& p = Page(FPath.back().first);
    int i = FPath.back().second;
    out.emplace_back(
        std::string(reinterpret_cast<const char*>(KeyOf(t, p, i)), static_cast<size_t>(t.keyLen)),
        RecOf(t, p, i));
  }
  FRangeLow = low;
  FRangeHigh = high;
  FPath = saved;
  FAtEof = savedEof;
  return out;
}

// ----------------------------------------------------------- maintenance

// Shared files: page 0 (the header) is locked while the tree changes and
// everything cached is read again under the lock.
struct TIndexFile::THeaderLock {
  TIndexFile& f;
  bool locked;
  explicit THeaderLock(TIndexFile& file) : f(file), locked(file.LockPage(0, true)) {
    f.ResyncRoot();
  }
  ~THeaderLock() {
    if (locked) f.UnlockPage(0);
  }
};

// In a shared file another program may have moved roots or added pages, so the cached state is
// dropped and the roots are read again. Files that need no locks return at once and keep their
// cache.
void TIndexFile::ResyncRoot() {
  if (!Active() || !NeedLocks()) return;
  // Changed pages must reach the file before the cache is cleared, or their changes would be lost.
  Flush();
  FCache.clear();
  FDirty.clear();
  const int64_t size = Handle()->Size();
  FNextFree = static_cast<int32_t>(std::min<int64_t>((size + kPage - 1) / kPage, 0x3FFFFFFF));
  if (FMdx) {
    ReadBlock(FFileHeader.data(), kMdxHeaderSize, 0);
    FNextFree = std::max(FNextFree, kMdxFirstPage);
  }
  for (auto& t : FTags) {
    uint8_t h[8] = {};
    ReadBlock(h, 8, static_cast<int64_t>(t->headerPage) * kPage);
    t->root = static_cast<int32_t>(GetLE32(h));
    t->numPages = static_cast<int32_t>(std::min<uint32_t>(GetLE32(h + 4), 0x3FFFFFFF));
    const int32_t first = FMdx ? kMdxFirstPage : 1;
    if (t->root < first || t->root >= FNextFree)
      Damaged(Format("the root page %d of \"%s\" lies outside the file", t->root, t->name));
  }
  // The path refers to pages as they were before the reread, so it cannot be used further.
  FPath.clear();
}

// Remembers the current entry by key and record number, since page positions change when the tree
// does. It must run before THeaderLock is created, because that may clear FPath.
void TIndexFile::SavePosition() {
  FSavedValid = !FPath.empty();
  FSavedEof = FAtEof;
  if (FSavedValid) {
    const TTag& t = Cur();
    const std::vector<uint8_t>& p = FCache.at(FPath.back().first);
    FSavedKey.assign(reinterpret_cast<const char*>(KeyOf(t, p, FPath.back().second)),
                     static_cast<size_t>(t.keyLen));
    FSavedRec = RecOf(t, p, FPath.back().second);
  }
}

void TIndexFile::RestorePosition() {
  FPath.clear();
  FAtEof = FSavedEof;
  if (!FSavedValid || FSelected < 0) return;
  TTag& t = Cur();
  if (!FindEntry(t, FSavedKey, FSavedRec)) {
    // The entry went away: stay near its key.
    if (!LowerBound(t, FSavedKey)) FAtEof = true;
  }
}

// Inserts into the subtree under a page and tells the caller whether the page was split. The
// recursion passes a split up one level at a time, and InsertKey handles one at the root.
TIndexFile::TSplit TIndexFile::InsertInto(TTag& t, int32_t page, const std::string& key,
                                          int32_t recNo, int depth) {
  if (depth > kMaxDepth) Damaged("the page tree is too deep");
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  std::vector<uint8_t>& p = Page(page);
  const int cnt = NumEntries(t, p);
  TNode n;
  if (!IsInner(t, p)) {
    // Position: after every entry with a smaller key, or an equal key of a
    // lower record number.
    int lo = 0, hi = cnt;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      int c = Cmp(t, KeyOf(t, p, mid), k);
      if (c < 0 || (c == 0 && RecOf(t, p, mid) < recNo)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (cnt < Capacity(t)) {
      // Room on the page: shift the entries in place.
      const size_t es = static_cast<size_t>(t.entrySize);
      uint8_t* base = p.data() + FEntryStart;
      std::memmove(base + (static_cast<size_t>(lo) + 1) * es, base + static_cast<size_t>(lo) * es,
                   static_cast<size_t>(cnt - lo) * es);
      uint8_t* e = base + static_cast<size_t>(lo) * es;
      std::memset(e, 0, es);
      PutLE32(e + (FMdx ? 0 : 4), static_cast<uint32_t>(recNo));
      std::memcpy(e + FPrefix, key.data(), std::min<size_t>(key.size(), t.keyLen));
      if (FMdx) {
        PutLE16(p.data(), static_cast<uint16_t>(cnt + 1));
        // A leaf keeps the pointer slot after its last key zero.
        if (cnt + 1 < t.maxEntries) std::memset(base + (static_cast<size_t>(cnt) + 1) * es, 0, 4);
      } else {
        PutLE32(p.data(), static_cast<uint32_t>(cnt + 1));
      }
      MarkDirty(page);
      return {};
    }
    n = Decode(t, page);
    TEnt e;
    e.rec = recNo;
    e.key = key;
    n.e.insert(n.e.begin() + lo, std::move(e));
  } else {
    int lo = 0, hi = cnt;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (Cmp(t, KeyOf(t, p, mid), k) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const int32_t child = LowerOf(t, p, lo);
    if (child == page) Damaged(Format("the page tree loops back to page %d", page));
    TSplit s = InsertInto(t, child, key, recNo, depth + 1);
    if (!s.split) return {};
    // The page is decoded after the recursion, which may have added pages to the cache.
    n = Decode(t, page);
    TEnt e;
    e.lower = s.leftPage;
    e.key = s.upKey;
    // The new left half goes in front of the existing child pointer. That pointer and its
    // separator stay right, because the upper half of the keys remained on the old page.
    n.e.insert(n.e.begin() + lo, std::move(e));
  }
  const int keys = n.inner ? static_cast<int>(n.e.size()) - 1 : static_cast<int>(n.e.size());
  if (keys <= Capacity(t)) {
    Encode(t, page, n);
    return {};
  }
  // Split: the left half moves to a new page, the right half stays, and
  // the left half's largest key moves up.
  TNode left, right;
  left.inner = right.inner = n.inner;
  TSplit s;
  s.split = true;
  if (!n.inner) {
    // With 63 slots the capacity is 62, so the 63rd entry splits the leaf into 31 on the left and
    // 32 on the right.
    size_t m = n.e.size() / 2;
    left.e.assign(n.e.begin(), n.e.begin() + static_cast<std::ptrdiff_t>(m));
    right.e.assign(n.e.begin() + static_cast<std::ptrdiff_t>(m), n.e.end());
    s.upKey = left.e.back().key;
  } else {
    // An inner split moves its middle key up instead of copying it: 63 keys leave 31 on the left,
    // one for the parent and 31 on the right.
    size_t m = static_cast<size_t>(keys) / 2;
    left.e.assign(n.e.begin(), n.e.begin() + static_cast<std::ptrdiff_t>(m) + 1);
    s.upKey = left.e.back().key;
    // The left node's last entry keeps its child but loses its key, as inner nodes require; the
    // key has just been copied to upKey.
    left.e.back().key.clear();
    right.e.assign(n.e.begin() + static_cast<std::ptrdiff_t>(m) + 1, n.e.end());
  }
  s.leftPage = GetNewPageNo(t);
  Encode(t, s.leftPage, left);
  Encode(t, page, right);
  return s;
}

bool TIndexFile::KeyExists(TTag& t, const std::string& key) {
  TSelectTag select(FSelected, TagIndex(t));
  if (!LowerBound(t, key)) return false;
  return Cmp(t, KeyOf(t, Page(FPath.back().first), FPath.back().second),
             reinterpret_cast<const uint8_t*>(key.data())) == 0;
}

bool TIndexFile::InsertKey(TTag& t, const std::string& key, int32_t recNo) {
  TSplit s = InsertInto(t, t.root, key, recNo, 0);
  if (s.split) {
    // A full root gets a new level above it.
    TNode root;
    root.inner = true;
    TEnt a;
    a.lower = s.leftPage;
    a.key = s.upKey;
    TEnt b;
    // The old root page kept the right half of the split, so it becomes the second and last child,
    // without a key.
    b.lower = t.root;
    root.e.push_back(std::move(a));
    root.e.push_back(std::move(b));
    int32_t newRoot = GetNewPageNo(t);
    Encode(t, newRoot, root);
    t.root = newRoot;
  }
  // The root and page count may have changed, and this is where they reach the file; the tree
  // pages wait for Flush.
  WriteTagHeader(t);
  return true;
}

bool TIndexFile::DeleteKey(TTag& t, const std::string& key, int32_t recNo) {
  if (!FindEntry(t, key, recNo)) return false;
  auto path = FPath;
  // Remove the entry; an emptied page is unlinked from its parent, up the
  // path (its page is left unused).
  size_t level = path.size() - 1;
  TNode n = Decode(t, path[level].first);
  n.e.erase(n.e.begin() + path[level].second);
  while (n.e.empty() && level > 0) {
    --level;
    TNode parent = Decode(t, path[level].first);
    size_t idx = static_cast<size_t>(path[level].second);
    bool wasLast = idx + 1 == parent.e.size();
    parent.e.erase(parent.e.begin() + static_cast<std::ptrdiff_t>(idx));
    // When the last child goes, the one before it takes its place and must give up its key. Other
    // separators can stay, as they still bound the keys on their left.
    if (wasLast && !parent.e.empty()) parent.e.back().key.clear();
    n = std::move(parent);
  }
  if (n.e.empty()) n.inner = false;  // the root became an empty leaf
  Encode(t, path[level].first, n);
  // The path described the tree before the removal; callers bring the position back with
  // RestorePosition.
  FPath.clear();
  return true;
}

bool TIndexFile::InsertIntoTag(TTag& t, int32_t recNo, const uint8_t* record) {
  return InsertKeyIntoTag(t, recNo, KeyOfRecord(t, record), record[0] == '*');
}

// Applies the tag's rule for duplicates. A distinct tag leaves out deleted records and refuses an
// existing key, storing the details for InsertError. A unique tag keeps the first record for a key
// and passes over later ones without an error. Other tags take duplicates.
bool TIndexFile::InsertKeyIntoTag(TTag& t, int32_t recNo, const std::string& key, bool deleted) {
  if (t.flags & kIndexDistinct) {
    if (deleted) return true;
    if (KeyExists(t, key)) {
      FErrTag = t.name;
      FErrKey = key;
      FErrRec = recNo;
      return false;
    }
  } else if (t.flags & kIndexUnique) {
    if (KeyExists(t, key)) return true;
  }
  return InsertKey(t, key, recNo);
}

// Adds a record to each tag, or just to the selected one in umCurrent mode. False means that a
// distinct tag refused the key; the caller can then raise the matching error through InsertError.
bool TIndexFile::Insert(int32_t recNo, const uint8_t* record) {
  if (FNoEdit) throw EDbfError("Index \"%s\" is read-only.", FileName());
  if (FTags.empty()) return true;
  SavePosition();
  THeaderLock lock(*this);
  // Keys inserted so far, taken out again when a later tag refuses the key
  // or its expression raises: a failed insert leaves every tag as it was.
  std::vector<std::pair<TTag*, std::string>> done;
  auto undo = [&] {
    // A unique tag may have skipped this record, and then DeleteKey finds no such entry and
    // changes nothing.
    for (auto& [t, key] : done) DeleteKey(*t, key, recNo);
  };
  bool ok = true;
  try {
    for (size_t i = 0; i < FTags.size(); ++i) {
      if (FUpdateMode == umCurrent && static_cast<int>(i) != FSelected) continue;
      TTag& t = *FTags[i];
      std::string key = KeyOfRecord(t, record);
      if (!InsertKeyIntoTag(t, recNo, key, record[0] == '*')) {
        ok = false;
        break;
      }
      done.emplace_back(&t, std::move(key));
    }
    if (!ok) undo();
  } catch (...) {
    // A second failure while undoing is swallowed so that the first exception is the one the
    // caller sees.
    try {
      undo();
      WriteFileHeader();
      Flush();
      RestorePosition();
    } catch (...) {
    }
    throw;
  }
  WriteFileHeader();
  Flush();
  RestorePosition();
  return ok;
}

void TIndexFile::Delete(int32_t recNo, const uint8_t* record) {
  if (FTags.empty()) return;
  SavePosition();
  THeaderLock lock(*this);
  for (size_t i = 0; i < FTags.size(); ++i) {
    if (FUpdateMode == umCurrent && static_cast<int>(i) != FSelected) continue;
    TTag& t = *FTags[i];
    if (DeleteKey(t, KeyOfRecord(t, record), recNo)) WriteTagHeader(t);
  }
  Flush();
  RestorePosition();
}

// Moves a record from its old key to its new one in each tag concerned. Tags whose key and
// membership stay the same are left untouched, so editing an unrelated field changes no pages.
bool TIndexFile::Update(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  if (FNoEdit) throw EDbfError("Index \"%s\" is read-only.", FileName());
  if (FTags.empty()) return true;
  SavePosition();
  THeaderLock lock(*this);
  struct Change {
    TTag* t;
    std::string oldKey, newKey;
    bool oldIn, newIn;
  };
  std::vector<Change> done;
  auto undo = [&] {
    for (auto& c : done) {
      if (c.newIn) DeleteKey(*c.t, c.newKey, recNo);
      if (c.oldIn) InsertKey(*c.t, c.oldKey, recNo);
    }
  };
  bool ok = true;
  try {
    for (size_t i = 0; i < FTags.size() && ok; ++i) {
      if (FUpdateMode == umCurrent && static_cast<int>(i) != FSelected) continue;
      TTag& t = *FTags[i];
      std::string oldKey = KeyOfRecord(t, oldRecord);
      std::string newKey = KeyOfRecord(t, newRecord);
      bool distinct = (t.flags & kIndexDistinct) != 0;
      // A distinct tag holds no deleted records, so a change of the delete mark alone can add or
      // remove an entry even when the key is the same.
      bool oldIn = !(distinct && oldRecord[0] == '*');
      bool newIn = !(distinct && newRecord[0] == '*');
      if (oldKey == newKey && oldIn == newIn) continue;
      bool removed = oldIn && DeleteKey(t, oldKey, recNo);
      if (newIn && !InsertKeyIntoTag(t, recNo, newKey, newRecord[0] == '*')) {
        // The refusing tag is not yet in the undo list, so its old key is put back here; the tags
        // before it are handled by undo.
        if (removed) InsertKey(t, oldKey, recNo);
        ok = false;
        break;
      }
      WriteTagHeader(t);
      // Stores whether the old key was really removed, not just expected to be there, so that undo
      // does not add an entry that never existed.
      done.push_back({&t, oldKey, newKey, removed, newIn});
    }
    if (!ok) undo();
  } catch (...) {
    try {
      undo();
      WriteFileHeader();
      Flush();
      RestorePosition();
    } catch (...) {
    }
    throw;
  }
  WriteFileHeader();
  Flush();
  RestorePosition();
  return ok;
}

// Only distinct tags drop a record when it is marked deleted; the others keep its entry.
void TIndexFile::RecordDeleted(int32_t recNo, const uint8_t* record) {
  if (FTags.empty()) return;
  SavePosition();
  THeaderLock lock(*this);
  for (auto& tp : FTags) {
    TTag& t = *tp;
    if (!(t.flags & kIndexDistinct)) continue;
    if (DeleteKey(t, KeyOfRecord(t, record), recNo)) WriteTagHeader(t);
  }
  Flush();
  RestorePosition();
}

// Puts a recalled record back into the distinct tags. The buffer must already have its delete mark
// cleared, because a record starting with '*' is skipped. A refusal gives false, but the remaining
// tags are still processed.
bool TIndexFile::RecordRecalled(int32_t recNo, const uint8_t* record) {
  SavePosition();
  THeaderLock lock(*this);
  bool ok = true;
  for (auto& tp : FTags) {
    TTag& t = *tp;
    if (!(t.flags & kIndexDistinct)) continue;
    if (!InsertIntoTag(t, recNo, record)) ok = false;
  }
  Flush();
  RestorePosition();
  return ok;
}

// Raises the error for the last key a distinct tag refused, without the blanks that pad it.
void TIndexFile::InsertError() const {
  std::string shown = FErrKey;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  throw EDbfError(STRING_KEY_VIOLATION, FErrTag, FErrRec, shown);
}

// -------------------------------------------------------------- creating

void TIndexFile::CreateIndex(const std::string& expression, const std::string& name,
                             uint8_t flags) {
  CheckExclusiveAccess();
  auto t = std::make_unique<TTag>();
  t->parser = std::make_unique<TDbfIndexParser>(FDbfFile);
  // Checked before any tag or page is touched, so a bad expression leaves the index as it was.
  t->parser->ValidateExpression(expression);
  t->expression = expression;
  if (FMdx) {
    // Cut one short of the name field, which leaves room for a terminating zero.
    t->name = platform::UpperCase(name.substr(0, FMdx7 ? 31 : 10));
  } else {
    // A single-key file is known by its file name.
    t->name = FileName();
    size_t slash = t->name.find_last_of("/\\");
    if (slash != std::string::npos) t->name = t->name.substr(slash + 1);
  }
  t->flags = flags & (kIndexDescending | kIndexDistinct | kIndexUnique);
  TExpressionType rt = t->parser->GetResultType();
  if (rt == etString) {
    t->keyType = 'C';
    // An empty result still needs one byte, as ReadTagHeader refuses a key length of 0.
    t->keyLen = std::max(1, t->parser->GetResultLen());
  } else {
    t->keyType = rt == etDateTime ? 'D' : 'N';
    t->keyLen = FMdx ? 12 : 8;
  }
  t->entrySize = RoundUp4(t->keyLen + FPrefix);
  t->maxEntries = (FBlockSize - FEntryStart) / t->entrySize;
  if (FMdx) {
    // A tag of the same name is replaced. It goes before the count is checked, so replacing works
    // even when the table is full.
    if (IndexOf(t->name) >= 0) DeleteIndex(t->name);
    const int es = FMdx7 ? 48 : 32;
    if (static_cast<int>(FTags.size()) >= kMaxTags ||
        512 + es * (static_cast<int>(FTags.size()) + 2) > kMdxHeaderSize)
      throw EDbfError(STRING_TOO_MANY_INDEXES);
    t->headerPage = GetNewPageNo(*t);
    // The header page is written by WriteTagHeader, not from the page cache.
    FCache.erase(t->headerPage);
    FDirty.erase(t->headerPage);
  } else {
    // An .ndx file holds a single key, so creating one discards the old tree from memory and
    // starts over with the header on page 0.
    FTags.clear();
    FCache.clear();
    FDirty.clear();
    t->headerPage = 0;
    FNextFree = std::max<int32_t>(FNextFree, 1);
  }
  t->root = GetNewPageNo(*t);
  Encode(*t, t->root, TNode{});
  // The tag joins the list before it is filled, because KeyOfRecord and TagIndex look it up there.
  FTags.push_back(std::move(t));
  FSelected = static_cast<int>(FTags.size()) - 1;
  TTag& tag = *FTags.back();
  // Every record of the table enters the new tag.
  if (FDbfFile && FDbfFile->RecordSize() > 0) {
    std::vector<uint8_t> rec(static_cast<size_t>(FDbfFile->RecordSize()));
    const int32_t count = FDbfFile->GetRecordCount();
    for (int32_t r = 1; r <= count; ++r) {
      if (FDbfFile->ReadRecord(r, rec.data()) != FDbfFile->RecordSize()) break;
      if (!InsertIntoTag(tag, r, rec.data())) {
        // A distinct tag over duplicates: drop the half-built tag.
        std::string err = FErrKey;
        // Taking the tag out before the header is written keeps it from being listed in an .mdx
        // file; InsertError then raises the violation.
        FTags.pop_back();
        FSelected = FTags.empty() ? -1 : 0;
        FErrKey = err;
        WriteFileHeader();
        Flush();
        InsertError();
      }
    }
  }
  // Needed even after the inserts: with an empty table no insert has written the header yet.
  WriteTagHeader(tag);
  WriteFileHeader();
  Flush();
  FPath.clear();
  FAtEof = false;
}

// Removes the tag from the list and rewrites the tag table. The pages of its tree are not
// reclaimed, and the first remaining tag becomes the selected one.
void TIndexFile::DeleteIndex(const std::string& name) {
  int i = IndexOf(name);
  if (i < 0) throw EDbfError(STRING_INDEX_NOT_EXIST, name);
  CheckExclusiveAccess();
  FTags.erase(FTags.begin() + i);
  FSelected = FTags.empty() ? -1 : 0;
  FPath.clear();
  WriteFileHeader();
  Flush();
}

}  // namespace lum::dbf
