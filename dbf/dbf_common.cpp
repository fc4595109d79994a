/*
 * Checks doubles before they become day counts or 64-bit integers, and splits today's local date.
 */
#include "dbf/dbf_common.h"

#include <cmath>

namespace lum::dbf {

void DateTimeToDaysMSecs(double dt, int64_t& days, int64_t& msecs) {
  if (!std::isfinite(dt) || std::fabs(dt) > 1e9) {
    throw EDbfError("Date-time value out of range.");
  }
  // Without the qualifier this would call itself endlessly.
  platform::DateTimeToDaysMSecs(dt, days, msecs);
}

int64_t RoundToInt64(double v, const char* what) {
  // 2^63 as a double is exact; every double below it converts safely.
  if (!std::isfinite(v) || std::nearbyint(v) >= 9223372036854775808.0 ||
      std::nearbyint(v) < -9223372036854775808.0) {
    throw EDbfError("Value out of range for %s.", what);
  }
  // Under the default rounding mode, ties go to even: 2.5 gives 2, 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(v));
}

void TodayLocal(int& year, int& month, int& day) {
  platform::DecodeDate(platform::Date(), year, month, day);
}

}  // namespace lum::dbf
