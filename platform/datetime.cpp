#include "platform/datetime.h"

#include <cmath>
#include <ctime>

#include "platform/checked.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/textformat.h"

namespace lum::platform {

namespace {

constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Day numbers are counted from 0001-01-01 = 1 (so 1899-12-30 is DateDelta).
// The representable range is 0001-01-01 .. 9999-12-31.
constexpr int64_t kMinDayNumber = 1;
constexpr int64_t kMaxDayNumber = 3652059;

int64_t DayNumber(int year, int month, int day) {
  int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month] + day;
}

// Splits a date-time into a day number and milliseconds of the day, rounding
// to the millisecond first so that 23:59:59.9996 carries into the next day.
// Negative values count days back but keep a positive time of day.
void Split(TDateTime dt, int64_t& dayNumber, int64_t& msOfDay) {
  if (!std::isfinite(dt) || dt < -693594.0 || dt >= 2958466.0)
    throw EConvertError(Format("Invalid date-time value %s", FloatToStr(dt)));
  double whole = std::trunc(dt);
  int64_t days = static_cast<int64_t>(whole);
  int64_t ms = RoundHalfUpTo<int64_t>(std::fabs(dt - whole) * MSecsPerDay);
  if (ms >= static_cast<int64_t>(MSecsPerDay)) {
    // The time of day runs forward for negative values too, so a carry always
    // moves to the following calendar day; on the last representable day the
    // time stays at 23:59:59.999 instead.
    if (days + DateDelta < kMaxDayNumber) {
      ms -= static_cast<int64_t>(MSecsPerDay);
      days += 1;
    } else {
      ms = static_cast<int64_t>(MSecsPerDay) - 1;
    }
  }
  dayNumber = days + DateDelta;
  msOfDay = ms;
  if (dayNumber < kMinDayNumber || dayNumber > kMaxDayNumber)
    throw EConvertError(Format("Invalid date-time value %s", FloatToStr(dt)));
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int min, int sec, int msec) {
  return hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60 && msec >= 0 &&
         msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  out = static_cast<double>(DayNumber(year, month, day) - DateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (!IsValidTime(hour, min, sec, msec)) return false;
  out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r))
    throw EConvertError("Invalid argument to time encode");
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime d = EncodeDate(year, month, day);
  TDateTime t = EncodeTime(hour, min, sec, msec);
  // Before 1899-12-30 the time of day is stored with the day's sign.
  return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t dayNumber, ms;
  Split(dt, dayNumber, ms);
  // Civil date from the day count (0001-01-01 = 1), 400/100/4/1-year cycles.
  int64_t n = dayNumber - 1;
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  const int* before = kDaysBeforeMonth[IsLeapYear(year)];
  month = 12;
  while (month > 1 && n < before[month]) --month;
  day = static_cast<int>(n - before[month] + 1);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int64_t dayNumber, ms;
  Split(dt, dayNumber, ms);
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dt) {
  int64_t dayNumber, ms;
  Split(dt, dayNumber, ms);
  // 0001-01-01 was a Monday; day number 1 gives 2 (Monday).
  return static_cast<int>(dayNumber % 7) + 1;
}

TDateTime DateOf(TDateTime dt) {
  return std::trunc(dt);
}
TDateTime TimeOf(TDateTime dt) {
  return std::fabs(dt - std::trunc(dt));
}

namespace {
void LocalNow(std::tm& tm, long& msec) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  msec = ts.tv_nsec / 1000000;
}
}  // namespace

TDateTime Now() {
  std::tm tm{};
  long msec = 0;
  LocalNow(tm, msec);
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(msec));
}

TDateTime Date() {
  return std::trunc(Now());
}
TDateTime Time() {
  return TimeOf(Now());
}

int LocalUTCOffsetMinutes() {
  std::tm tm{};
  long msec = 0;
  LocalNow(tm, msec);
  return static_cast<int>(tm.tm_gmtoff / 60);
}

TDateTime UnixToDateTime(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  double d = static_cast<double>(days) + 25569.0;
  double t = static_cast<double>(rest) / 86400.0;
  return d < 0 ? d - t : d + t;
}

int64_t DateTimeToUnix(TDateTime dt) {
  if (!std::isfinite(dt) || std::fabs(dt) > 1e12) detail::ThrowRange(dt, "Unix time");
  // Whole days and the time of day separately, so negative values keep the
  // classic "positive fraction" meaning.
  double days = std::trunc(dt);
  double frac = std::fabs(dt - days);
  int64_t ms = RoundHalfUpTo<int64_t>(frac * MSecsPerDay);
  int64_t d = TruncTo<int64_t>(days) - 25569;
  return d * 86400 + ms / 1000;
}

}  // namespace lum::platform
