/*
 * Translates between language driver ids, code pages, locales and driver names, and converts text
 * between a code page and UTF-8. Id lookups scan two constant tables: one describes each id, the
 * other gives the FoxPro id of a code page. Building a driver name first picks an id and then
 * reads that id's region, while the parsers take such names apart by fixed character positions.
 * Text conversion replaces an unusable code page before handing over to the platform layer. No
 * state is kept between calls, so the functions can be called in any order.
 */
#include "dbf/dbf_lang.h"

#include <cctype>
#include <cstring>

#include "platform/encoding.h"
#include "platform/format.h"
#include "platform/strutils.h"

namespace lum::dbf {

namespace {

// The markers are negative so that they differ from the 0 that rows with a region string or
// nullptr keep.
constexpr int kNone = -1;
constexpr int kSpecial = -2;

// Two constructors share the fourth column: a string or nullptr sets region, an int sets marker
// and leaves region null. Code that reads region must therefore cope with null.
struct TLangRow {
  int id;
  int codePage;
  uint32_t locale;
  const char* region;  // nullptr = no suffix
  int marker = 0;

  constexpr TLangRow(int i, int cp, uint32_t lc, const char* r)
      : id(i), codePage(cp), locale(lc), region(r) {}
  constexpr TLangRow(int i, int cp, uint32_t lc, int m)
      : id(i), codePage(cp), locale(lc), region(nullptr), marker(m) {}
};

// Row order matters. The searches by code page, locale or region keep the last match, so 932 with
// 0x411 matches 0x13 and 0x56 and yields 0x56. Ids must stay unique because FindRow stops at the
// first hit.
constexpr TLangRow kLangRows[] = {
    {0x00, 0, 0x10000, kNone},   {0x01, 437, 0x409, "US0"},    {0x02, 850, 0x809, "UK0"},
    {0x03, 1252, 0x809, "UK0"},  {0x04, 10000, 0x809, "UK0"},  {0x08, 865, 0x406, "DA0"},
    {0x09, 437, 0x413, "NL0"},   {0x0A, 850, 0x413, "NL0"},    {0x0B, 437, 0x40B, "FI0"},
    {0x0C, 850, 0x40B, "FI0"},   {0x0D, 437, 0x40C, "FR0"},    {0x0E, 850, 0x40C, "FR0"},
    {0x0F, 437, 0x407, "DE0"},   {0x10, 850, 0x407, "DE0"},    {0x11, 437, 0x410, "IT0"},
    {0x12, 850, 0x410, "IT1"},   {0x13, 932, 0x411, "JP0"},    {0x14, 850, 0x40A, "ES0"},
    {0x15, 437, 0x41D, "SV0"},   {0x16, 850, 0x41D, "SV1"},    {0x17, 865, 0x414, "NO0"},
    {0x18, 437, 0x40A, "ES1"},   {0x19, 437, 0x809, "UK0"},    {0x1A, 850, 0x809, "UK0"},
    {0x1B, 437, 0x409, "US0"},   {0x1C, 863, 0xC0C, "CF1"},    {0x1D, 850, 0xC0C, "CF1"},
    {0x1F, 852, 0x405, "CZ0"},   {0x20, 867, 0, "CZ0"},        {0x22, 852, 0x40E, "HDC"},
    {0x23, 852, 0x415, "PO0"},   {0x24, 860, 0x416, "PT0"},    {0x25, 850, 0x416, "PT0"},
    {0x26, 866, 0x419, "RU0"},   {0x37, 850, 0x409, "US0"},    {0x4D, 936, 0x804, "CN0"},
    {0x4E, 949, 0x412, "KO0"},   {0x4F, 950, 0x404, "TW0"},    {0x50, 874, 0x41E, "TH0"},
    {0x56, 932, 0x411, "JP1"},   {0x57, 1252, 0, "US0"},       {0x58, 1252, 0x809, "WE0"},
    {0x59, 1252, 0x40A, "ES0"},  {0x5E, 437, 0x407, "DE"},     {0x5F, 437, 0x414, "NO"},
    {0x60, 850, 0x414, "NO"},    {0x61, 1252, 0x407, "DE"},    {0x62, 1252, 0x414, "NO"},
    {0x64, 852, 0x405, "CZ0"},   {0x65, 866, 0x419, "RU0"},    {0x66, 865, 0x414, "NO"},
    {0x67, 861, 0x40F, "IC0"},   {0x68, 895, 0x405, "CZ0"},    {0x69, 620, 0x415, "PO1"},
    {0x6A, 737, 0x408, "GR0"},   {0x6B, 857, 0x41F, "TR0"},    {0x78, 950, 0xC04, "CH0"},
    {0x79, 949, 0x412, "KO0"},   {0x7A, 936, 0x21004, "CS0"},  {0x7B, 932, 0x411, "JP0"},
    {0x7C, 874, 0x41E, "TH0"},   {0x7D, 1255, 0x40D, "REW"},   {0x7E, 1256, 0x401, "AR0"},
    {0x85, 862, 0x40D, "REW"},   {0x86, 437, 0x408, "GR0"},    {0x87, 852, 0x41B, "SL0"},
    {0x88, 857, 0x41F, "TR0"},   {0x8E, 868, 0x402, kSpecial}, {0x96, 10007, 0x419, "RU0"},
    {0x97, 10029, 0x405, "CZ0"}, {0x98, 10006, 0x408, "GR0"},  {0x9B, 1250, 0x405, nullptr},
    {0x9C, 850, 0x405, nullptr}, {0xC8, 1250, 0x405, "CZ0"},   {0xC9, 1251, 0x419, "RU0"},
    {0xCA, 1254, 0x41F, "TR0"},  {0xCB, 1253, 0x408, "GR0"},
};

struct TFoxRow {
  int codePage;
  uint8_t id;
};

// A separate table is needed because one code page occurs under several ids in kLangRows, so the
// reverse direction would be ambiguous there. Each code page appears once here.
constexpr TFoxRow kFoxRows[] = {
    {437, 0x01},   {620, 0x69},   {737, 0x6A},  {850, 0x02},  {852, 0x64},   {857, 0x6B},
    {861, 0x67},   {865, 0x66},   {866, 0x64},  {874, 0x7C},  {895, 0x68},   {932, 0x7B},
    {936, 0x7A},   {949, 0x79},   {950, 0x78},  {1250, 0xC8}, {1251, 0xC9},  {1252, 0x03},
    {1253, 0xCB},  {1254, 0xCA},  {1255, 0x7D}, {1256, 0x7E}, {10000, 0x04}, {10006, 0x98},
    {10007, 0x96}, {10029, 0x97},
};

const TLangRow* FindRow(int id) {
  for (const auto& r : kLangRows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Limits which ids a search may return; FindRow still finds the others. Ids 1 to 4 and those from
// 94 (0x5E) up are left out, so 437 with 0x409 gives 0x1B and not 0x01.
bool InSearchRange(int id) {
  return id == 0 || (id >= 5 && id <= 93);
}

}  // namespace

TLangDriverInfo LangDriverInfo(uint8_t id) {
  TLangDriverInfo info;
  const TLangRow* r = FindRow(id);
  // An unknown id yields the defaults of TLangDriverInfo, which the two LangId_To functions then
  // pass on.
  if (!r) return info;
  info.codePage = r->codePage;
  info.locale = r->locale;
  // A row with neither marker nor region, such as 0x9B, passes through all three branches and
  // keeps the default regionKind.
  if (r->marker == kNone) {
    info.regionKind = TRegionKind::None;
  } else if (r->marker == kSpecial) {
    info.regionKind = TRegionKind::Special;
  } else if (r->region) {
    info.regionKind = TRegionKind::Suffix;
    info.region = r->region;
  }
  return info;
}

int LangId_To_CodePage(uint8_t id) {
  return LangDriverInfo(id).codePage;
}
uint32_t LangId_To_Locale(uint8_t id) {
  return LangDriverInfo(id).locale;
}

// Answers 0 for a code page without a row. No row uses id 0, so callers can take it as "not
// found".
uint8_t FoxLangIdOfCodePage(int codePage) {
  for (const auto& f : kFoxRows) {
    if (f.codePage == codePage) return f.id;
  }
  return 0;
}

// For FoxPro the locale is ignored and only the code page counts. Otherwise an exact match of code
// page and locale is preferred, then the locale alone, and 0x03 is the last resort.
uint8_t ConstructLangId(int codePage, uint32_t locale, bool foxPro) {
  if (foxPro) {
    uint8_t id = FoxLangIdOfCodePage(codePage);
    return id != 0 ? id : 0x03;
  }
  // Only the low 16 bits are compared, so a table locale above 0xFFFF, like the 0x10000 of id 0,
  // cannot match.
  uint32_t lc = locale & 0xFFFF;
  int best = -1;
  for (const auto& r : kLangRows) {
    if (InSearchRange(r.id) && r.codePage == codePage && r.locale == lc) best = r.id;
  }
  // The id found here may belong to another code page: 1252 with 0x409 has no exact row, so the
  // locale alone selects 0x37, whose row says 850.
  if (best < 0) {
    for (const auto& r : kLangRows) {
      if (InSearchRange(r.id) && r.locale == lc) best = r.id;
    }
  }
  return best < 0 ? 0x03 : static_cast<uint8_t>(best);
}

std::string ConstructLangName(int codePage, uint32_t locale, bool foxPro) {
  uint8_t id = ConstructLangId(codePage, locale, foxPro);
  TLangDriverInfo info = LangDriverInfo(id);
  if (info.regionKind == TRegionKind::None) return "";
  if (info.regionKind == TRegionKind::Special) return "BGDB868";
  // The text comes from the requested code page, not from the row of the id. 1252 with 0x409
  // selects id 0x37 (850, "US0") and still gives "DBWINUS0".
  std::string cpText = codePage == 1252 ? "WIN" : std::to_string(codePage);
  if (foxPro) return "FOX" + std::string(info.region) + cpText;
  return "DB" + cpText + std::string(info.region);
}

// Answers 0 for empty text or any non-digit, which callers treat as no code page. They pass at
// most three characters, so the sum cannot overflow.
static int CodePageText(std::string_view t) {
  if (t == "WIN") return 1252;
  if (t == "REW") return 1255;
  int v = 0;
  if (t.empty()) return 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// A plain substr throws when pos lies beyond the end; this gives an empty view instead, so short
// names need no length checks in the parsers.
static std::string_view Sub(std::string_view s, size_t pos, size_t n) {
  if (pos >= s.size()) return {};
  return s.substr(pos, n);
}

// "DBWINUS0" splits into "WIN" and "US0" and gives 0x57. FOX names hold the region before the code
// page, and only the code page decides their id. No match answers 0, unlike ConstructLangId, which
// falls back to 0x03.
uint8_t GetLangId_From_LangName(std::string_view name) {
  bool fox = name.substr(0, 3) == "FOX";
  std::string_view cpText = fox ? Sub(name, 5, 3) : Sub(name, 2, 3);
  std::string_view region = fox ? Sub(name, 3, 2) : Sub(name, 5, 3);
  int cp = CodePageText(cpText);
  if (fox) return FoxLangIdOfCodePage(cp);
  int best = -1;
  for (const auto& r : kLangRows) {
    if (!InSearchRange(r.id)) continue;
    // A code page that could not be read (0) drops this condition, leaving the region to decide
    // alone.
    if (cp != 0 && r.codePage != cp) continue;
    if (r.region && region == r.region) best = r.id;
  }
  return best < 0 ? 0 : static_cast<uint8_t>(best);
}

int CodePageFromLangName(std::string_view name) {
  if (name.substr(0, 2) == "DB") {
    if (Sub(name, 2, 3) == "WIN") return 1252;
    if (Sub(name, 2, 6) == "HEBREW") return 1255;
    std::string_view digits = Sub(name, 2, 3);
    int cp = 0;
    bool numeric = digits.size() == 3;
    for (char c : digits) {
      if (c < '0' || c > '9') numeric = false;
    }
    if (numeric) {
      for (char c : digits) cp = cp * 10 + (c - '0');
      // Code pages of four digits push into the region's place: "DB1251" reads 125 and then
      // appends the 1, while "DB852CZ0" stops at 852 because a letter follows.
      if (name.size() > 5 && name[5] >= '0' && name[5] <= '9') cp = cp * 10 + (name[5] - '0');
    }
    return cp;
  }
  if (name.substr(0, 3) == "FOX") {
    std::string_view t = Sub(name, 5, 3);
    if (t == "WIN") return 1252;
    return CodePageText(t);
  }
  return 0;
}

int CodePageFromName(std::string_view text) {
  // The first line, without spaces around it, upper case.
  std::string name;
  for (char c : text) {
    if (c == '\r' || c == '\n') break;
    name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  size_t lead = name.find_first_not_of(" \t");
  name = lead == std::string::npos ? std::string() : name.substr(lead);
  // Prefixes that only say where the number comes from.
  for (const char* prefix : {"ANSI ", "OEM ", "WINDOWS-", "WINDOWS", "MS-", "CP-", "CP", "IBM"}) {
    size_t n = std::strlen(prefix);
    // The digit test keeps names such as "CP" followed by letters whole. It also makes "WINDOWS"
    // fail on "WINDOWS-1252", where only the form with the hyphen fits.
    if (name.size() > n && name.compare(0, n, prefix) == 0 &&
        std::isdigit(static_cast<unsigned char>(name[n]))) {
      name = name.substr(n);
      break;
    }
  }
  auto number = [](std::string_view t) {
    int v = 0;
    // Five digits at most keep v within 99999, so a long digit string gives 0 and cannot overflow.
    if (t.empty() || t.size() > 5) return 0;
    for (char c : t) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  if (name == "UTF-8" || name == "UTF8" || name == "65001") return kCodePageUtf8;
  if (name == "LATIN1" || name == "LATIN-1") return 28591;
  if (name == "KOI8-R") return 20866;
  if (name == "KOI8-U") return 21866;
  if (name == "BIG5") return 950;
  if (name == "GBK" || name == "GB2312") return 936;
  if (name == "SHIFT_JIS" || name == "SJIS") return 932;
  if (name == "EUC-KR") return 949;
  // ISO-8859-n, ISO8859-n, 8859-n, 8859_n and ESRI's 8859n ("88591").
  std::string iso = name;
  if (iso.compare(0, 4, "ISO-") == 0 || iso.compare(0, 4, "ISO_") == 0) iso = iso.substr(4);
  if (iso.compare(0, 3, "ISO") == 0) iso = iso.substr(3);
  // Anything starting with 8859 is settled here. "ISO-8859-15" leaves "15" and gives 28605,
  // "88591" leaves "1" and gives 28591, and a missing part or one above 16 gives 0.
  if (iso.compare(0, 4, "8859") == 0) {
    std::string part = iso.substr(4);
    if (!part.empty() && (part[0] == '-' || part[0] == '_')) part = part.substr(1);
    int n = number(part);
    return n >= 1 && n <= 16 ? 28590 + n : 0;
  }
  int cp = number(name);
  // The ISO range is accepted without asking the platform; other numbers count only if the
  // platform has a name for them. Empty input arrives here as 0 and stays 0.
  if (cp >= 28591 && cp <= 28606) return cp;
  return cp > 0 && !platform::CodePageName(cp).empty() ? cp : 0;
}

bool CodePageInstalled(int codePage) {
  // Table text is a byte per ASCII character (blank padding, key
  // expressions), which UTF-16 is not.
  if (codePage == platform::CP_UTF16LE || codePage == platform::CP_UTF16BE) return false;
  return codePage == kCodePageUtf8 || platform::CanConvertCodePage(codePage);
}

// A code page this system cannot convert is read and written as ASCII: the
// other bytes show as U+FFFD, the other characters are stored as '?'.
static int Usable(int codePage) {
  return CodePageInstalled(codePage) ? codePage : platform::CP_ASCII;
}

// This and the two functions below all go through Usable, so reading and writing with the same
// code page number agree on the replacement.
std::string ToUtf8(int codePage, std::string_view text) {
  return platform::ConvertFromCodePage(text, Usable(codePage));
}

bool TryToUtf8(int codePage, std::string_view text, std::string& out) {
  return platform::TryConvertFromCodePage(text, Usable(codePage), out);
}

std::string FromUtf8(int codePage, std::string_view text, size_t maxBytes) {
  return platform::ConvertToCodePage(text, Usable(codePage), '?', maxBytes);
}

}  // namespace lum::dbf
