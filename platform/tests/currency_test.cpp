/*
 * Checks a fixed-point money type that holds ten-thousandths in a 64-bit integer, so 1.0 is stored
 * as 10000. Conversions from double and int64 are tested for rounding and range, then the
 * operators for exact results and for the exceptions they raise. Most operands are built from raw
 * values, which keeps floating point out of the expected numbers.
 */
#include "platform/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/exceptions.h"

using namespace lum::platform;

namespace {
Currency C(int64_t raw) {
  return Currency::FromRaw(raw);
}
}  // namespace

TEST(Currency, FromDoubleRoundsHalfToEven) {
  // Ties go to the even neighbour: 0.00015 scales to 1.5 and gives 2, and 0.00025 scales to 2.5
  // and also gives 2.
  struct Case {
    double v;
    int64_t raw;
  } cases[] = {
      {1.0, 10000},   {0.00005, 0},       {0.00015, 2}, {0.00025, 2},
      {-0.00015, -2}, {12.34565, 123456}, {1.5, 15000}, {-922337203685477.0, -9223372036854770000},
  };
  for (const auto& c : cases) EXPECT_EQ(Currency::FromDouble(c.v).value, c.raw) << c.v;
  // 1e15 scales to 1e19, beyond the 64-bit limit of about 9.22e18.
  for (double bad : {1e15, -1e15, std::nan(""), HUGE_VAL})
    EXPECT_THROW(Currency::FromDouble(bad), EConvertError) << bad;
  EXPECT_EQ(Currency::FromInt(-3).value, -30000);
  EXPECT_THROW(Currency::FromInt(std::numeric_limits<int64_t>::max() / 1000), EConvertError);
}

TEST(Currency, ArithmeticIsExact) {
  // A product is divided by 10000 and a dividend multiplied by it: 20000 * 10000 / 30000 is
  // 6666.67, stored as 6667.
  struct Case {
    Currency got;
    int64_t want;
  } cases[] = {
      {C(1) + C(2), 3},
      {C(10000) - C(30000), -20000},
      {C(15000) * C(15000), 22500},  // 1.5 * 1.5 = 2.25
      {C(1) * C(5000), 0},           // 0.00005 -> 0 (even)
      {C(3) * C(5000), 2},           // 0.00015 -> 0.0002
      {C(-3) * C(5000), -2},
      {C(10000) / C(30000), 3333},  // 1/3
      {C(20000) / C(30000), 6667},
      {C(1) / C(20000), 0},  // 0.00005 -> 0
      {C(3) / C(20000), 2},  // 0.00015 -> 0.0002
      {C(-10000) / C(30000), -3333},
      // Large values that would overflow a 64-bit intermediate.
      {C(900000000000000000) * C(10000), 900000000000000000},
      {C(900000000000000000) / C(10000), 900000000000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.value, c.want);
}

TEST(Currency, OverflowAndZeroDivideRaise) {
  const Currency max = C(std::numeric_limits<int64_t>::max());
  const Currency min = C(std::numeric_limits<int64_t>::min());
  EXPECT_THROW(max + C(1), EIntOverflow);
  EXPECT_THROW(min - C(1), EIntOverflow);
  // The lowest 64-bit value has no positive counterpart.
  EXPECT_THROW(-min, EIntOverflow);
  EXPECT_THROW(max * C(20000), EIntOverflow);
  // Dividing by 0.5 doubles the value.
  EXPECT_THROW(max / C(5000), EIntOverflow);
  EXPECT_THROW(C(1) / C(0), EZeroDivide);
  EXPECT_TRUE(C(1) < C(2));
}
