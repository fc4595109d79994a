// Language drivers and code pages of DBF tables: the language-driver id of
// header byte 29 maps to a code page, a Windows locale id and a region
// suffix; dBase 7 tables name their language in header bytes 32..63 instead.
// Text conversion between a table's code page and UTF-8 (the system's code
// page) is the platform's (platform/encoding.h). A code page it cannot
// convert is reported by CodePageInstalled() as missing; the dataset then
// decides (see dbf_dbftable.h) instead of passing undecoded bytes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/encoding.h"

namespace lum::dbf {

// The system's code page: UTF-8. Texts leave the engine as UTF-8.
constexpr int kCodePageUtf8 = platform::CP_UTF8;
// The OEM code page of the simple translation route.
constexpr int kCodePageOem = 437;

enum class TRegionKind { Missing, None, Special, Suffix };

struct TLangDriverInfo {
  int codePage = 0;     // 0 when the id is not listed
  uint32_t locale = 0;  // Windows locale id
  TRegionKind regionKind = TRegionKind::Missing;
  const char* region = "";  // three-letter suffix (or "")
};

TLangDriverInfo LangDriverInfo(uint8_t id);
int LangId_To_CodePage(uint8_t id);
uint32_t LangId_To_Locale(uint8_t id);
// FoxPro language id of a code page, 0 when the table has none.
uint8_t FoxLangIdOfCodePage(int codePage);

uint8_t ConstructLangId(int codePage, uint32_t locale, bool foxPro);
std::string ConstructLangName(int codePage, uint32_t locale, bool foxPro);
uint8_t GetLangId_From_LangName(std::string_view name);
// Code page named by a dBase 7 language name ("DBWINUS0" -> 1252,
// "DB437DE0" -> 437, "FOXDEWIN" -> 1252); 0 when it names none.
int CodePageFromLangName(std::string_view name);

// Code page named by the first line of a .cpg file: "1252", "CP1252",
// "ANSI 1251", "windows-1250", "UTF-8", "ISO-8859-1" / "88591" (the ISO
// parts as 28591..28606), "LATIN1", "KOI8-R", ... 0 when it names none.
int CodePageFromName(std::string_view text);

// True when text of this code page can be converted (UTF-8 always can,
// UTF-16 never: table text must keep ASCII a byte per character).
bool CodePageInstalled(int codePage);
// Converts text of codePage to UTF-8. Bytes that do not decode become U+FFFD
// (never passed through raw). UTF-8 input is validated the same way.
std::string ToUtf8(int codePage, std::string_view text);
// ToUtf8 for text whose every byte sequence decodes: false (out unchanged)
// otherwise.
bool TryToUtf8(int codePage, std::string_view text, std::string& out);
// Converts UTF-8 text to codePage, at most maxBytes bytes of output, cut only
// at character boundaries. Characters the code page lacks become '?'.
std::string FromUtf8(int codePage, std::string_view text, size_t maxBytes = SIZE_MAX);

}  // namespace lum::dbf
