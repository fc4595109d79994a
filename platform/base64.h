// Base64 (RFC 4648, standard alphabet, '=' padding, no line breaks) over
// nettle. Bytes travel in std::string (any byte values).
// DecodeBase64 skips whitespace and raises EConvertError "Invalid Base64
// data" for any other character outside the alphabet, bad padding or a
// truncated final group. DecodeBase64Lenient skips every character outside
// the alphabet and tolerates missing padding (for text of unknown hygiene).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum::platform {

std::string EncodeBase64(std::string_view bytes);
std::string EncodeBase64(const void* data, size_t size);
std::string DecodeBase64(std::string_view text);
bool TryDecodeBase64(std::string_view text, std::string& out);
std::string DecodeBase64Lenient(std::string_view text);

// Two hexadecimal digits per byte.
std::string BytesToHex(std::string_view bytes, bool upperCase = false);

}  // namespace lum::platform
