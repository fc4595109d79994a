// SHA-256 message digest (FIPS 180-4) over nettle, for content hashes that
// outside tools (sha256sum) can check: lower-case hexadecimal text of 64
// digits. Never throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lum::platform {

// Incremental form for data that arrives in pieces.
class TSHA256 {
 public:
  TSHA256();
  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest as 64 lower-case hexadecimal digits; the object starts over.
  std::string FinalHex();

 private:
  alignas(8) unsigned char FState[128];  // nettle's sha256_ctx, kept opaque here
};

std::string SHA256Hex(std::string_view bytes);

}  // namespace lum::platform
