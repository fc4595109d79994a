// Little- and big-endian reads and writes of integers and floats on byte
// buffers. The one place that knows byte order: binary parsers never cast to
// packed structs. Callers check bounds before reading (these helpers do not).
#pragma once

#include <cstdint>
#include <cstring>

namespace lum::platform {

// Builds the value from single bytes by shifting, so p needs no alignment and the host's own byte
// order plays no part: bytes 34 12 give 0x1234.
inline uint16_t GetLE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t GetLE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  // Each byte is widened to unsigned first; as a promoted int, a top byte of 0x80 or more shifted
  // by 24 would run into the sign bit.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t GetLE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  // The half at the lower address is the low one. The high half must be widened before the shift,
  // because shifting a 32-bit value by 32 is undefined.
  return static_cast<uint64_t>(GetLE32(b)) | (static_cast<uint64_t>(GetLE32(b + 4)) << 32);
}
inline uint16_t GetBE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t GetBE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}
inline uint64_t GetBE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  // The first four bytes are the high half here, the reverse of GetLE64.
  return (static_cast<uint64_t>(GetBE32(b)) << 32) | static_cast<uint64_t>(GetBE32(b + 4));
}
// The signed reads keep the bits of the unsigned ones and read them as two's complement: bytes FE
// FF give -2.
inline int16_t GetLE16s(const void* p) {
  return static_cast<int16_t>(GetLE16(p));
}
inline int32_t GetLE32s(const void* p) {
  return static_cast<int32_t>(GetLE32(p));
}
inline int64_t GetLE64s(const void* p) {
  return static_cast<int64_t>(GetLE64(p));
}
inline int16_t GetBE16s(const void* p) {
  return static_cast<int16_t>(GetBE16(p));
}
inline int32_t GetBE32s(const void* p) {
  return static_cast<int32_t>(GetBE32(p));
}
inline int64_t GetBE64s(const void* p) {
  return static_cast<int64_t>(GetBE64(p));
}

inline void PutLE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  // The cast keeps the low eight bits of each shift, so 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  // The shifts run 24, 16, 8, 0, so 0x12345678 is stored as 12 34 56 78.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutBE64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// The integer read settles the byte order, then memcpy carries the bits over unchanged; a pointer
// cast would break the aliasing rules.
inline double GetLEDouble(const void* p) {
  uint64_t u = GetLE64(p);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}
inline void PutLEDouble(void* p, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  PutLE64(p, u);
}
inline double GetBEDouble(const void* p) {
  uint64_t u = GetBE64(p);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}
inline void PutBEDouble(void* p, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  PutBE64(p, u);
}
inline float GetLEFloat(const void* p) {
  uint32_t u = GetLE32(p);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
inline void PutLEFloat(void* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  PutLE32(p, u);
}

}  // namespace lum::platform
