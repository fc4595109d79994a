/*
 * Does fixed-point arithmetic on 64-bit counts of 1/10000. The operators widen to 128 bits, work
 * there and pass the result through Narrow, so an out-of-range result raises instead of wrapping.
 * Products and quotients are first rounded by DivRoundHalfEven. The From functions report values
 * they cannot hold as EConvertError.
 */
#include "platform/currency.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/textformat.h"

namespace lum::platform {

namespace {

using i128 = __int128;

[[noreturn]] void Overflow() {
  throw EIntOverflow("Currency overflow");
}

int64_t Narrow(i128 v) {
  if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
    Overflow();
  return static_cast<int64_t>(v);
}

// num / den rounded half to even; den != 0.
i128 DivRoundHalfEven(i128 num, i128 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  i128 q = num / den;
  i128 r = num % den;  // sign of num
  i128 twice = (r < 0 ? -r : r) * 2;
  // A tie moves only an odd quotient: 25 / 10 stays 2, 35 / 10 becomes 4. The step takes its sign
  // from num because q can be 0, as in -7 / 10, which gives -1.
  if (twice > den || (twice == den && (q % 2 != 0))) q += (num < 0 ? -1 : 1);
  return q;
}

}  // namespace

Currency Currency::FromDouble(double v) {
  // The shortest text that reads back as `v` is what a user wrote or saw
  // (0.00015, not 0.000149999...); rounding that text half to even keeps
  // 0.00015 -> 0.0002 and 0.00025 -> 0.0002 as people expect.
  Currency out;
  if (std::isfinite(v)) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    if (TryStrToCurr(std::string_view(buf, static_cast<size_t>(res.ptr - buf)), out,
                     DefaultFormatSettings()))
      return out;
  }
  throw EConvertError(Format("Value %s cannot be converted to currency", FloatToStr(v)));
}

Currency Currency::FromInt(int64_t v) {
  i128 r = static_cast<i128>(v) * Scale;
  if (r > std::numeric_limits<int64_t>::max() || r < std::numeric_limits<int64_t>::min())
    throw EConvertError(Format("Value %d cannot be converted to currency", v));
  return Currency{static_cast<int64_t>(r)};
}

Currency operator+(Currency a, Currency b) {
  return Currency{Narrow(static_cast<i128>(a.value) + b.value)};
}

Currency operator-(Currency a, Currency b) {
  return Currency{Narrow(static_cast<i128>(a.value) - b.value)};
}

Currency operator*(Currency a, Currency b) {
  i128 p = static_cast<i128>(a.value) * b.value;  // at most 126 bits
  // Both factors carry the scale, so one is divided out: 1.5 * 2 is 15000 * 20000 / 10000 = 30000.
  return Currency{Narrow(DivRoundHalfEven(p, Currency::Scale))};
}

Currency operator/(Currency a, Currency b) {
  if (b.value == 0) throw EZeroDivide("Floating point division by zero");
  // Scaling the dividend first keeps the four decimals: 1 / 3 is 10000 * 10000 / 30000 = 3333, or
  // 0.3333.
  i128 n = static_cast<i128>(a.value) * Currency::Scale;
  return Currency{Narrow(DivRoundHalfEven(n, b.value))};
}

Currency Currency::operator-() const {
  return Currency{Narrow(-static_cast<i128>(value))};
}

}  // namespace lum::platform
