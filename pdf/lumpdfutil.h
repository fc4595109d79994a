// Private helpers of the PDF writer: UTF-8 decoding, the Windows-1252 code
// page of standard-font text, zlib deflate and the MD5 digest of the trailer
// ID. Kept here until the shared text services cover them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lum::pdf::detail {

// UTF-8 to UTF-16 code units; malformed bytes become U+FFFD.
std::u16string UTF8ToUTF16(std::string_view s);
// Appends the code units of one UTF-8 text to out (no allocation per call).
void AppendUTF16(std::string_view s, std::u16string& out);
bool IsASCII(std::string_view s);
// UTF-8 to Windows-1252; characters outside the code page become '?'.
std::string UTF8ToWinAnsi(std::string_view s);
// UTF-16BE with a byte-order mark, as upper-case hex digits.
std::string UTF8ToUTF16BEHex(std::string_view s);
// zlib format (with header), default level.
std::string Deflate(std::string_view data);
// 32 lower-case hex digits.
std::string MD5Hex(std::string_view data);

}  // namespace lum::pdf::detail
