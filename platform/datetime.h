// Date-time values: double days since 1899-12-30, the fraction being the time
// of day (negative values count back, the fraction still positive in
// magnitude as the classic convention has it). Encode/Decode raise
// EConvertError on impossible dates and times.
// This is the system's one calendar: the table engine's date fields (day
// numbers, Julian days, time stamps) go through the day-count functions
// below, which work past the years 1..9999 that Encode/Decode accept.
#pragma once

#include <cstdint>

namespace lum::platform {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
// Days between 0001-01-01 and 1899-12-30.
constexpr int DateDelta = 693594;
// Julian day number of 1899-12-30.
constexpr int64_t JulianDayDelta = 2415019;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int min, int sec, int msec);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
// "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
// Proleptic Gregorian calendar over whole days since 1899-12-30, for any day
// count (years before 1 and after 9999 included, no range check on the year).
// DateToDays expects a valid month and day (IsValidDate or the like).
// DaysToDate raises EConvertError beyond +-1e11 days, where the year no longer
// fits an int.
int64_t DateToDays(int year, int month, int day);
void DaysToDate(int64_t days, int& year, int& month, int& day);

// A date-time as whole days since 1899-12-30 and milliseconds of the day,
// rounded half up to the millisecond. The time of day runs forward from
// midnight also before 1899-12-30, so a fraction that rounds to a whole day
// carries into the following calendar day: -1.9999999999 (1899-12-29,
// 23:59:59.99999) gives day 0 at 0 ms. No calendar range; raises
// EConvertError when dt is not finite or beyond +-1e12 days.
void DateTimeToDaysMSecs(TDateTime dt, int64_t& days, int64_t& msOfDay);
// The inverse: the time of day is subtracted for negative days.
TDateTime DaysMSecsToDateTime(int64_t days, int64_t msOfDay);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);

// Whole-day part and time-of-day part.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// Local wall-clock time now, today at 00:00, and the local offset from UTC in minutes.
TDateTime Now();
TDateTime Date();
TDateTime Time();
int LocalUTCOffsetMinutes();

// Unix seconds <-> date-time (UTC, no zone applied).
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime dt);

}  // namespace lum::platform
