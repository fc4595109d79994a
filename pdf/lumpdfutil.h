// Private helpers of the PDF writer over the platform's text services: the
// Windows-1252 bytes of standard-font text, PDF text strings as UTF-16BE hex,
// and zlib deflate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lum::pdf::detail {

bool IsASCII(std::string_view s);
// UTF-8 to Windows-1252; characters outside the code page become '?'.
std::string UTF8ToWinAnsi(std::string_view s);
// UTF-16BE with a byte-order mark, as upper-case hex digits.
std::string UTF8ToUTF16BEHex(std::string_view s);
// zlib format (with header), default level.
std::string Deflate(std::string_view data);

}  // namespace lum::pdf::detail
