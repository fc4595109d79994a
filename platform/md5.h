// MD5 message digest (RFC 1321) over nettle: 16 raw bytes, or 32 lower-case
// hexadecimal digits. Never throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lum::platform {

using TMD5Digest = std::array<uint8_t, 16>;

TMD5Digest MD5(std::string_view bytes);
TMD5Digest MD5(const void* data, size_t size);
std::string MD5Hex(std::string_view bytes);

// Incremental form for data that arrives in pieces.
class TMD5 {
 public:
  TMD5();
  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  TMD5Digest Final();  // the object starts over afterwards

 private:
  alignas(8) unsigned char FState[128];  // nettle's md5_ctx, kept opaque here
};

}  // namespace lum::platform
