// UTF-8 helpers of the fonts library (character registration, the font
// command). Decoding is the platform's (UTF8Next, platform/strutils.h), the
// one decoder of the system, so measured widths, registered characters and
// PDF text agree on malformed input (one U+FFFD per maximal subpart).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum::fonts {

// UTF-8 to UTF-16 code units. Malformed sequences become U+FFFD; characters
// outside the Basic Multilingual Plane become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view s);

// UTF-8 to code points (malformed sequences become U+FFFD).
std::vector<uint32_t> Utf8ToCodePoints(std::string_view s);

// The Liberation font whose widths are those of a standard PDF font
// (Helvetica, Times, Courier and their faces), or "" (Symbol, ZapfDingbats).
std::string MetricCompatibleFont(std::string_view standardName);

}  // namespace lum::fonts
