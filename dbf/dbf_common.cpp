#include "dbf/dbf_common.h"

#include <cmath>
#include <ctime>

namespace lum::dbf {

static bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool IsValidDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  int dim = kDays[month - 1] + ((month == 2 && IsLeap(year)) ? 1 : 0);
  return day <= dim;
}

// Proleptic Gregorian day numbers (days from civil, H. Hinnant's algorithm),
// shifted so that 1899-12-30 is day 0.
static int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

static constexpr int64_t kUnixToDelphi = 25569;  // 1970-01-01 as days since 1899-12-30

int64_t DateToDays(int year, int month, int day) {
  return DaysFromCivil(year, month, day) + kUnixToDelphi;
}

void DaysToDate(int64_t days, int& year, int& month, int& day) {
  int64_t z = days - kUnixToDelphi + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  year = static_cast<int>(y + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

void DateTimeToDaysMSecs(double dt, int64_t& days, int64_t& msecs) {
  if (!std::isfinite(dt) || std::fabs(dt) > 1e9) {
    throw EDbfError("Date-time value out of range.");
  }
  double whole = std::trunc(dt);
  days = static_cast<int64_t>(whole);
  msecs = static_cast<int64_t>(std::llround(std::fabs(dt - whole) * kMSecsPerDay));
  if (msecs >= static_cast<int64_t>(kMSecsPerDay)) {
    msecs -= static_cast<int64_t>(kMSecsPerDay);
    days += dt < 0 ? -1 : 1;
  }
}

double DaysMSecsToDateTime(int64_t days, int64_t msecs) {
  double frac = static_cast<double>(msecs) / kMSecsPerDay;
  return days < 0 ? static_cast<double>(days) - frac : static_cast<double>(days) + frac;
}

int64_t RoundToInt64(double v, const char* what) {
  // 2^63 as a double is exact; every double below it converts safely.
  if (!std::isfinite(v) || std::nearbyint(v) >= 9223372036854775808.0 ||
      std::nearbyint(v) < -9223372036854775808.0) {
    throw EDbfError("Value out of range for %s.", what);
  }
  return static_cast<int64_t>(std::nearbyint(v));
}

void TodayLocal(int& year, int& month, int& day) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
}

}  // namespace lum::dbf
