#include "platform/datetime.h"

#include <cmath>
#include <ctime>

#include "platform/checked.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/textformat.h"

namespace lum::platform {

namespace {

// Encode/Decode cover 0001-01-01 .. 9999-12-31, as days since 1899-12-30.
constexpr int64_t kMinDays = -DateDelta + 1;
constexpr int64_t kMaxDays = 2958465;
constexpr auto kMSecsPerDay = static_cast<int64_t>(MSecsPerDay);

// 1970-01-01 as days since 1899-12-30.
constexpr int64_t kUnixEpochDays = 25569;

[[noreturn]] void InvalidValue(TDateTime dt) {
  throw EConvertError(Format("Invalid date-time value %s", FloatToStr(dt)));
}

// DateTimeToDaysMSecs within the range of Encode/Decode. On the last day a
// time that rounds up to midnight stays at 23:59:59.999 instead of leaving
// the range.
void Split(TDateTime dt, int64_t& days, int64_t& msOfDay) {
  if (!std::isfinite(dt) || dt < -693594.0 || dt >= 2958466.0) InvalidValue(dt);
  DateTimeToDaysMSecs(dt, days, msOfDay);
  if (days > kMaxDays) {
    days = kMaxDays;
    msOfDay = kMSecsPerDay - 1;
  }
  if (days < kMinDays) InvalidValue(dt);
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
  out = static_cast<double>(DateToDays(year, month, day));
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
  EncodeTime(hour, min, sec, msec);  // raises on an impossible time
  return DaysMSecsToDateTime(static_cast<int64_t>(d),
                             ((hour * 60LL + min) * 60 + sec) * 1000 + msec);
}

// Days from and to civil dates (H. Hinnant's algorithms over 400-year eras),
// counted from 1970-01-01 inside and shifted to 1899-12-30.
int64_t DateToDays(int year, int month, int day) {
  int64_t y = static_cast<int64_t>(year) - (month <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + kUnixEpochDays;
}

void DaysToDate(int64_t days, int& year, int& month, int& day) {
  if (days > 100000000000 || days < -100000000000)
    throw EConvertError("Day count %d is beyond the calendar", days);
  const int64_t z = days - kUnixEpochDays + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  year = static_cast<int>(yoe + era * 400 + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

void DateTimeToDaysMSecs(TDateTime dt, int64_t& days, int64_t& msOfDay) {
  if (!std::isfinite(dt) || std::fabs(dt) > 1e12) InvalidValue(dt);
  double whole = std::trunc(dt);
  days = static_cast<int64_t>(whole);
  msOfDay = RoundHalfUpTo<int64_t>(std::fabs(dt - whole) * MSecsPerDay);
  if (msOfDay >= kMSecsPerDay) {
    // The time of day runs forward for negative values too, so a carry
    // always moves to the following calendar day.
    msOfDay -= kMSecsPerDay;
    days += 1;
  }
}

TDateTime DaysMSecsToDateTime(int64_t days, int64_t msOfDay) {
  double d = static_cast<double>(days);
  double t = static_cast<double>(msOfDay) / MSecsPerDay;
  // Before 1899-12-30 the time of day is stored with the day's sign.
  return days < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t days, ms;
  Split(dt, days, ms);
  DaysToDate(days, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int64_t days, ms;
  Split(dt, days, ms);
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
  int64_t days, ms;
  Split(dt, days, ms);
  // 0001-01-01 (days + DateDelta = 1) was a Monday, which gives 2.
  return static_cast<int>((days + DateDelta) % 7) + 1;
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
  return DaysMSecsToDateTime(days + kUnixEpochDays, rest * 1000);
}

int64_t DateTimeToUnix(TDateTime dt) {
  if (!std::isfinite(dt) || std::fabs(dt) > 1e12) detail::ThrowRange(dt, "Unix time");
  int64_t days, ms;
  DateTimeToDaysMSecs(dt, days, ms);
  return (days - kUnixEpochDays) * 86400 + ms / 1000;
}

}  // namespace lum::platform
