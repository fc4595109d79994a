// UTF-8 decoding private to the fonts library (text measurement, character
// registration, the font command). Case-insensitive comparison and UTF-16 to
// UTF-8 come from platform/strutils.h and platform/encoding.h.
//
// Kept apart from the platform's UTF8Next because malformed input is decoded
// differently: here one U+FFFD stands for a lead byte together with the
// continuation bytes that follow it (an overlong form, an encoded surrogate or
// a value past U+10FFFF is one U+FFFD), while UTF8Next gives one U+FFFD per
// byte. Measured widths of malformed text depend on this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum::fonts {

// Decodes the code point at i and advances i past it (i < s.size()). A
// malformed sequence gives U+FFFD and advances past the lead byte and the
// continuation bytes that follow it, up to the length the lead byte announces.
inline uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const size_t n = s.size();
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  uint32_t cp;
  size_t len;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F, len = 2, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F, len = 3, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07, len = 4, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  size_t k = 1;
  for (; k < len && i + k < n; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i += k;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Calls fn(char16_t) for every UTF-16 code unit of a UTF-8 text, without
// building the converted text (same decoding rules as Utf8ToUtf16).
template <typename Fn>
void ForEachUtf16Unit(std::string_view s, Fn fn) {
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = NextCodePoint(s, i);
    if (cp < 0x10000) {
      fn(static_cast<char16_t>(cp));
    } else {
      cp -= 0x10000;
      fn(static_cast<char16_t>(0xD800 + (cp >> 10)));
      fn(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
}

// UTF-8 to UTF-16 code units. Malformed sequences become U+FFFD; characters
// outside the Basic Multilingual Plane become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view s);

// UTF-8 to code points (malformed sequences become U+FFFD).
std::vector<uint32_t> Utf8ToCodePoints(std::string_view s);

}  // namespace lum::fonts
