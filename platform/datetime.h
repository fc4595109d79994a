// Date-time values: double days since 1899-12-30, the fraction being the time
// of day (negative values count back, the fraction still positive in
// magnitude as the classic convention has it). Encode/Decode raise
// EConvertError on impossible dates and times.
#pragma once

#include <cstdint>

namespace lum::platform {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
// Days between 0001-01-01 and 1899-12-30.
constexpr int DateDelta = 693594;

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
