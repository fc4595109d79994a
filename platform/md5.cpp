/*
 * Wraps nettle's MD5 context, which lives inside the TMD5 object's own byte array; the one-shot
 * functions run a temporary TMD5 through Update and Final.
 */
#include "platform/md5.h"

#include <nettle/md5.h>

#include <new>

#include "platform/base64.h"

namespace lum::platform {

static_assert(sizeof(md5_ctx) <= 128, "TMD5 state buffer too small for nettle's md5_ctx");

namespace {
md5_ctx* Ctx(unsigned char* state) {
  // The array was declared as bytes, so launder is needed to reach the md5_ctx object the
  // constructor placed there.
  return std::launder(reinterpret_cast<md5_ctx*>(state));
}
}  // namespace

TMD5::TMD5() {
  md5_init(new (FState) md5_ctx);
}

void TMD5::Update(const void* data, size_t size) {
  md5_update(Ctx(FState), size, static_cast<const uint8_t*>(data));
}

TMD5Digest TMD5::Final() {
  TMD5Digest d;
  md5_digest(Ctx(FState), d.size(), d.data());  // also resets the context
  return d;
}

TMD5Digest MD5(const void* data, size_t size) {
  TMD5 m;
  m.Update(data, size);
  return m.Final();
}

TMD5Digest MD5(std::string_view bytes) {
  return MD5(bytes.data(), bytes.size());
}

std::string MD5Hex(std::string_view bytes) {
  TMD5Digest d = MD5(bytes);
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace lum::platform
