// Small text helpers private to the fonts library: ASCII case-insensitive
// comparison and UTF-8 / UTF-16 conversion. Kept here so the fonts library
// depends only on the platform core.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum::fonts {

// Equal ignoring ASCII letter case (other bytes compared exactly).
bool SameTextAscii(std::string_view a, std::string_view b);

// Lower-cases ASCII letters only.
std::string LowerAscii(std::string_view s);

// UTF-8 to UTF-16 code units. Malformed sequences become U+FFFD; characters
// outside the Basic Multilingual Plane become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view s);

// UTF-8 to code points (malformed sequences become U+FFFD).
std::vector<uint32_t> Utf8ToCodePoints(std::string_view s);

// UTF-16 code units (host order) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace lum::fonts
