#include "platform/base64.h"

#include <nettle/base64.h>

#include "platform/exceptions.h"

namespace lum::platform {

namespace {

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Checks the shape ourselves (nettle is more permissive about where '=' may
// stand) and decodes the cleaned text with nettle.
bool DecodeClean(const std::string& clean, std::string& out) {
  if (clean.size() % 4 != 0) return false;
  size_t pad = 0;
  while (pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  if (pad > 2) return false;
  for (size_t i = 0; i < clean.size() - pad; ++i)
    if (!InAlphabet(clean[i])) return false;
  std::string result(BASE64_DECODE_LENGTH(clean.size()), '\0');
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  size_t len = result.size();
  if (!base64_decode_update(&ctx, &len, reinterpret_cast<uint8_t*>(result.data()), clean.size(),
                            clean.data()))
    return false;
  if (!base64_decode_final(&ctx)) return false;
  result.resize(len);
  out = std::move(result);
  return true;
}

}  // namespace

std::string EncodeBase64(const void* data, size_t size) {
  std::string out(BASE64_ENCODE_RAW_LENGTH(size), '\0');
  if (size > 0) base64_encode_raw(out.data(), size, static_cast<const uint8_t*>(data));
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  return EncodeBase64(bytes.data(), bytes.size());
}

bool TryDecodeBase64(std::string_view text, std::string& out) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (IsSpace(c)) continue;
    if (!InAlphabet(c) && c != '=') return false;
    clean += c;
  }
  return DecodeClean(clean, out);
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  if (!TryDecodeBase64(text, out)) throw EConvertError("Invalid Base64 data");
  return out;
}

std::string DecodeBase64Lenient(std::string_view text) {
  std::string clean;
  clean.reserve(text.size() + 3);
  for (char c : text) {
    if (c == '=') break;  // padding ends the data
    if (InAlphabet(c)) clean += c;
  }
  // A single leftover character carries no whole byte.
  if (clean.size() % 4 == 1) clean.pop_back();
  while (clean.size() % 4 != 0) clean += '=';
  std::string out;
  if (!DecodeClean(clean, out)) {
    // The final group may hold non-zero spare bits, which nettle accepts; any
    // other failure cannot happen for cleaned text.
    return {};
  }
  return out;
}

std::string BytesToHex(std::string_view bytes, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace lum::platform
