#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/exceptions.h"

using namespace lum::platform;

TEST(DateTime, EncodeKnownDays) {
  struct Case {
    int y, m, d;
    double want;
  } cases[] = {
      {1899, 12, 30, 0},    {1899, 12, 31, 1},   {1900, 1, 1, 2},    {1899, 12, 29, -1},
      {2000, 1, 1, 36526},  {1970, 1, 1, 25569}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
      {2024, 2, 29, 45351}, {1900, 3, 1, 61},  // 1900 is not a leap year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.want, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.want;
  }
}

TEST(DateTime, DecodeRoundTripsEveryDayOfSomeCenturies) {
  // Walks day by day; any drift in the cycle arithmetic shows up at once.
  int y = 1600, m = 1, d = 1;
  for (double dt = EncodeDate(1600, 1, 1); dt <= EncodeDate(2401, 1, 1); dt += 1) {
    int yy, mm, dd;
    DecodeDate(dt, yy, mm, dd);
    ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d) << dt;
    if (++d > DaysInMonth(y, m)) {
      d = 1;
      if (++m > 12) m = 1, ++y;
    }
  }
}

TEST(DateTime, InvalidEncodeRaisesClassicMessages) {
  struct Case {
    int y, m, d;
  } bad[] = {{2023, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31}};
  for (const auto& c : bad) {
    try {
      EncodeDate(c.y, c.m, c.d);
      ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTime, TimeOfDayAndNegativeDates) {
  int h, n, s, z;
  DecodeTime(EncodeTime(13, 45, 30, 250), h, n, s, z);
  EXPECT_EQ((std::array{h, n, s, z}), (std::array{13, 45, 30, 250}));
  // Before 1899-12-30 the fraction still counts forward from midnight.
  double dt = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
  EXPECT_DOUBLE_EQ(dt, -1.25);
  int y, m, d;
  DecodeDateTime(dt, y, m, d, h, n, s, z);
  EXPECT_EQ((std::array{y, m, d, h, n}), (std::array{1899, 12, 29, 6, 0}));
  // Almost midnight rounds into the next day rather than showing 24:00,
  // also before 1899-12-30 (where the next day is the one nearer to zero).
  struct Carry {
    double dt;
    std::array<int, 7> want;
  } carries[] = {
      {EncodeDate(2024, 1, 7) + 0.9999999999, {2024, 1, 8, 0, 0, 0, 0}},
      {-1.9999999999, {1899, 12, 30, 0, 0, 0, 0}},
      {-0.9999999999, {1899, 12, 31, 0, 0, 0, 0}},
      {EncodeDate(9999, 12, 31) + 0.99999999, {9999, 12, 31, 23, 59, 59, 999}},
  };
  for (const auto& c : carries) {
    DecodeDateTime(c.dt, y, m, d, h, n, s, z);
    EXPECT_EQ((std::array{y, m, d, h, n, s, z}), c.want) << c.dt;
  }
}

// The day-count calendar the table engine stores dates with, at the values
// where the engine once had its own copy that disagreed: fractions that round
// to a whole day before 1899-12-30 (the carry goes forward in time, to the
// following calendar day), days before 0001-01-01 and the Julian day numbers
// of FoxPro date-times. Expected values computed once with Python's datetime:
//   t = datetime(1899, 12, 30) + timedelta(days=trunc(dt), milliseconds=ms)
// with ms = floor(abs(dt - trunc(dt)) * 86400000 + 0.5); days outside Python's
// years 1..9999 shifted by whole 400-year eras (146097 days) and the year
// shifted back by 400 per era. Julian day numbers: the same with
// days = jdn - 2415019.
TEST(DateTime, DayCountsAgreeWithPythonDatetime) {
  struct Case {
    double dt;
    std::array<int, 7> want;  // y, m, d, h, n, s, ms
  } cases[] = {
      {-1.999999999, {1899, 12, 30, 0, 0, 0, 0}},    {-0.9999999999, {1899, 12, 31, 0, 0, 0, 0}},
      {-36522.9999999999, {1800, 1, 2, 0, 0, 0, 0}}, {-693593.9999999999, {1, 1, 2, 0, 0, 0, 0}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},           {-0.5, {1899, 12, 30, 12, 0, 0, 0}},
      {-693594.0, {0, 12, 31, 0, 0, 0, 0}},          {-730000.75, {-99, 4, 29, 18, 0, 0, 0}},
      {45351.9999999999, {2024, 3, 1, 0, 0, 0, 0}},  {2958465.999999999, {10000, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    int64_t days, ms;
    DateTimeToDaysMSecs(c.dt, days, ms);
    int y, m, d;
    DaysToDate(days, y, m, d);
    auto s = static_cast<int>(ms / 1000);
    EXPECT_EQ((std::array{y, m, d, s / 3600, s / 60 % 60, s % 60, static_cast<int>(ms % 1000)}),
              c.want)
        << c.dt;
    EXPECT_EQ(DateToDays(y, m, d), days) << c.dt;
  }
  struct Julian {
    int64_t jdn;
    std::array<int, 3> want;
  } julian[] = {
      {0, {-4713, 11, 24}},      {1721425, {0, 12, 31}},    {1721426, {1, 1, 1}},
      {2299161, {1582, 10, 15}}, {2415018, {1899, 12, 29}}, {2415019, {1899, 12, 30}},
      {2440588, {1970, 1, 1}},   {2451545, {2000, 1, 1}},   {5373484, {9999, 12, 31}},
      {5373485, {10000, 1, 1}},
  };
  for (const auto& j : julian) {
    int y, m, d;
    DaysToDate(j.jdn - JulianDayDelta, y, m, d);
    EXPECT_EQ((std::array{y, m, d}), j.want) << j.jdn;
    EXPECT_EQ(DateToDays(y, m, d) + JulianDayDelta, j.jdn);
  }
  // Stored day counts and times read back exactly, before 1899-12-30 too.
  EXPECT_EQ(DaysMSecsToDateTime(-1, 21600000), -1.25);
  EXPECT_EQ(DaysMSecsToDateTime(-JulianDayDelta, 86399999),
            -JulianDayDelta - 86399999 / MSecsPerDay);
  // The calendar's own range: Encode/Decode keep to the years 1..9999.
  int y, m, d;
  EXPECT_THROW(DecodeDate(-693594.0, y, m, d), EConvertError);
  EXPECT_THROW(DaysToDate(int64_t{1} << 40, y, m, d), EConvertError);
  int64_t days, ms;
  EXPECT_THROW(DateTimeToDaysMSecs(std::nan(""), days, ms), EConvertError);
}

TEST(DateTime, DayOfWeekAndUnix) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 7)), 1);  // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2001, 9, 9, 1, 46, 40, 0)), 1000000000);
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(UnixToDateTime(-86400 * 25570LL + 43200), -1.5);
}

TEST(DateTime, OutOfRangeValuesRaiseInsteadOfGarbage) {
  int y, m, d;
  for (double bad : {1e300, -1e9, 2958466.0, std::nan(""), HUGE_VAL}) {
    EXPECT_THROW(DecodeDate(bad, y, m, d), EConvertError) << bad;
  }
  EXPECT_THROW(DateTimeToUnix(std::nan("")), EConvertError);
}

TEST(DateTime, NowIsPlausible) {
  double now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_EQ(Date(), std::trunc(Date()));
  int off = LocalUTCOffsetMinutes();
  EXPECT_LE(std::abs(off), 14 * 60);
}
