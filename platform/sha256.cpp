/*
 * Computes SHA-256 digests by running nettle's context inside the byte buffer FState: the
 * constructor creates it there, Update feeds it and FinalHex reads it out.
 */
#include "platform/sha256.h"

#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <new>

#include "platform/base64.h"

namespace lum::platform {

// Stops the build if nettle's context outgrows FState, which would otherwise be overrun.
static_assert(sizeof(sha256_ctx) <= 128, "TSHA256 state buffer too small for nettle's sha256_ctx");

namespace {
sha256_ctx* Sha256Ctx(unsigned char* state) {
  return std::launder(reinterpret_cast<sha256_ctx*>(state));
}
}  // namespace

TSHA256::TSHA256() {
  sha256_init(new (FState) sha256_ctx);
}

void TSHA256::Update(const void* data, size_t size) {
  sha256_update(Sha256Ctx(FState), size, static_cast<const uint8_t*>(data));
}

std::string TSHA256::FinalHex() {
  std::array<uint8_t, SHA256_DIGEST_SIZE> d;
  // Because of that reset, the same object can hash another message straight away.
  sha256_digest(Sha256Ctx(FState), d.size(), d.data());  // also resets the context
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

std::string SHA256Hex(std::string_view bytes) {
  TSHA256 h;
  h.Update(bytes);
  return h.FinalHex();
}

}  // namespace lum::platform
