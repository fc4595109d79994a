// Text encodings: UTF-8 <-> UTF-16 (host code units or LE/BE bytes) and
// conversion between UTF-8 and Windows/DOS code pages through iconv: the one
// code-page layer of the system (the table engine only maps its language
// drivers to code page numbers).
// Code pages are given by their Windows numbers (437, 850, 852, 866, 874, 932,
// 936, 949, 950, 1250-1258, 10000, 10007, 10029, 20127 = ASCII, 20866,
// 28591-28606 = ISO 8859 parts, 65001 = UTF-8, 1200/1201 = UTF-16 LE/BE, any
// other DOS/Windows number iconv knows as CPnnn); CodePageName() tells the
// iconv name and CanConvertCodePage() whether this system can convert it.
// Conversions never work in place and size their output separately from the
// input. Undecodable input becomes U+FFFD; characters a code page cannot hold
// become `replacement` ('?'). An unsupported code page raises EConvertError
// "Code page %d is not supported".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/strutils.h"

namespace lum::platform {

constexpr int CP_UTF8 = 65001;
constexpr int CP_UTF16LE = 1200;
constexpr int CP_UTF16BE = 1201;
constexpr int CP_ASCII = 20127;

// The code page of this system's own strings (always UTF-8).
constexpr int SystemCodePage() {
  return CP_UTF8;
}

// Calls fn(char16_t) for every UTF-16 code unit of a UTF-8 text without building
// the converted text (for hot paths such as measuring and glyph lookup). Decodes
// exactly as UTF8Next does; characters past U+FFFF give a surrogate pair.
template <typename Fn>
void ForEachUTF16Unit(std::string_view utf8, Fn&& fn) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = UTF8Next(utf8, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      fn(static_cast<char16_t>(0xD800 + (cp >> 10)));
      fn(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      fn(static_cast<char16_t>(cp));
    }
  }
}

// UTF-16 in host code units; invalid UTF-8 / unpaired surrogates become U+FFFD.
std::u16string UTF8ToUTF16(std::string_view utf8);
std::string UTF16ToUTF8(std::u16string_view utf16);
// UTF-16 as bytes in the given byte order (a trailing odd byte becomes U+FFFD).
std::string UTF8ToUTF16Bytes(std::string_view utf8, bool bigEndian);
std::string UTF16BytesToUTF8(std::string_view bytes, bool bigEndian);

// iconv name of a code page ("CP1252", "MACINTOSH", "ISO-8859-15", ...), or
// "" for numbers that name none (0, negative, past 65535).
std::string CodePageName(int codePage);
// True when iconv converts the code page both ways.
bool CanConvertCodePage(int codePage);
// True for code pages whose every character is one byte.
bool IsSingleByteCodePage(int codePage);

std::string ConvertFromCodePage(std::string_view bytes, int codePage);
// The same conversion, but only for bytes that are valid text of the code
// page: false (and `utf8` unchanged) when any byte sequence does not decode.
bool TryConvertFromCodePage(std::string_view bytes, int codePage, std::string& utf8);
// At most maxBytes of output, cut only between characters.
std::string ConvertToCodePage(std::string_view utf8, int codePage, char replacement = '?',
                              size_t maxBytes = SIZE_MAX);

}  // namespace lum::platform
