// Currency: a 64-bit integer scaled by 10,000 (four decimals) with exact
// arithmetic. Conversions from double round half to even; results outside the
// 64-bit range raise EConvertError (conversions) or EIntOverflow (arithmetic).
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace lum::platform {

struct Currency {
  int64_t value = 0;  // units of 1/10000

  static constexpr int64_t Scale = 10000;
  static constexpr Currency FromRaw(int64_t raw) { return Currency{raw}; }
  static Currency FromDouble(double v);  // raises EConvertError when out of range or not finite
  static Currency FromInt(int64_t v);    // raises EConvertError when out of range
  double ToDouble() const { return static_cast<double>(value) / Scale; }

  friend Currency operator+(Currency a, Currency b);  // EIntOverflow on overflow
  friend Currency operator-(Currency a, Currency b);
  friend Currency operator*(Currency a, Currency b);  // 128-bit intermediate, half-even
  friend Currency operator/(Currency a, Currency b);  // EZeroDivide on zero divisor
  Currency operator-() const;
  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr auto operator<=>(Currency a, Currency b) = default;
};

}  // namespace lum::platform
