// Checked conversions from double to integers, and wrapping integer
// arithmetic. Every double-to-integer conversion of the system goes through
// these: NaN, infinities and values outside the target range raise
// EConvertError instead of undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/exceptions.h"

namespace lum::platform {

namespace detail {
[[noreturn]] void ThrowRange(double v, const char* target);
}

// Truncates toward zero into T; raises EConvertError when not representable.
template <typename T>
T TruncTo(double v) {
  static_assert(std::is_integral_v<T>);
  if (std::isnan(v) || std::isinf(v)) detail::ThrowRange(v, "integer");
  double t = std::trunc(v);
  // Bounds as doubles: min is exact (a power of two); max+1 is a power of two.
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hiExcl =
      std::is_signed_v<T> ? -static_cast<double>(std::numeric_limits<T>::min())
                          : 2.0 * (static_cast<double>(std::numeric_limits<T>::max() / 2 + 1));
  if (t < lo || t >= hiExcl) detail::ThrowRange(v, "integer");
  return static_cast<T>(t);
}

// Rounds half to even (banker's rounding, as the system's Round does).
template <typename T>
T RoundTo(double v) {
  if (std::isnan(v) || std::isinf(v)) detail::ThrowRange(v, "integer");
  return TruncTo<T>(std::nearbyint(v));  // default FP rounding mode: to nearest, ties even
}

// Rounds half away from zero.
template <typename T>
T RoundHalfUpTo(double v) {
  if (std::isnan(v) || std::isinf(v)) detail::ThrowRange(v, "integer");
  return TruncTo<T>(std::round(v));
}

template <typename T>
T FloorTo(double v) {
  if (std::isnan(v) || std::isinf(v)) detail::ThrowRange(v, "integer");
  return TruncTo<T>(std::floor(v));
}

template <typename T>
T CeilTo(double v) {
  if (std::isnan(v) || std::isinf(v)) detail::ThrowRange(v, "integer");
  return TruncTo<T>(std::ceil(v));
}

inline int64_t Trunc64(double v) {
  return TruncTo<int64_t>(v);
}
inline int64_t Round64(double v) {
  return RoundTo<int64_t>(v);
}
inline int32_t Trunc32(double v) {
  return TruncTo<int32_t>(v);
}
inline int32_t Round32(double v) {
  return RoundTo<int32_t>(v);
}

// Two's-complement wrapping arithmetic on 64-bit values, done on unsigned
// values so that overflow is defined.
inline int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t WrapNeg(int64_t a) {
  return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
}

// Integer division and remainder: division by zero raises EDivByZero
// ("Division by zero"); INT64_MIN / -1 wraps to INT64_MIN and INT64_MIN mod -1 is 0.
int64_t CheckedDiv(int64_t a, int64_t b);
int64_t CheckedMod(int64_t a, int64_t b);

}  // namespace lum::platform
