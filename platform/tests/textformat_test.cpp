/*
 * Holds number, currency, date and boolean text to literal results in both directions, with the
 * default settings and with changed separators and field orders. Rows that must parse sit in
 * tables, while rejected texts run through loops that also compare the exception message.
 * Round-trip checks tie formatting and parsing together for dates and currency. The last test
 * leaves fixed tables behind: it writes generated numbers to a file, feeds them to a Python script
 * and compares the two roundings it prints with the results of the formatter.
 */
#include "platform/textformat.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "platform/exceptions.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using namespace lum::platform;

// The general form keeps 15 significant digits and changes to an exponent at both ends:
// 123456789012345 has 15 integer digits and stays plain, 1E15 has 16 and does not. On the small
// side 0.0001 is the last plain power of ten and 0.00001 becomes 1E-5. Negative zero prints
// without a sign.
TEST(TextFormat, FloatToStrGeneralForm) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},  // 15 significant digits hide the binary noise
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.25e-10, "-1.25E-10"},
      {2.0 / 3, "0.666666666666667"},
      {std::nan(""), "Nan"},
      {HUGE_VAL, "Inf"},
      {-HUGE_VAL, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.want) << c.want;
  EXPECT_EQ(FloatToStrPrec(3.14159, 3), "3.14");
}

TEST(TextFormat, FloatToStrFForms) {
  struct Case {
    double v;
    TFloatFormat f;
    // p is the number of significant digits. d is the number of decimals, except with ffExponent,
    // where it is the least number of exponent digits: 2 gives E+03 and 0 gives E-4. The last row
    // has more integer digits than p, so the fixed form gives way to the general one.
    int p, d;
    const char* want;
  } cases[] = {
      {1234.567, ffFixed, 15, 2, "1234.57"},
      {-0.001, ffFixed, 15, 2, "0.00"},
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-1234.5, ffNumber, 15, 0, "-1,235"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"},
      {-0.00012, ffExponent, 3, 0, "-1.20E-4"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
      {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
      {1e20, ffFixed, 15, 2, "1E20"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrF(c.v, c.f, c.p, c.d), c.want) << c.want;
}

TEST(TextFormat, FormatFloatPatterns) {
  struct Case {
    const char* pattern;
    // The double nearest to 1.005 lies slightly below it, so arithmetic rounding would give 1.00.
    // The formatter rounds the shortest decimal text instead and gets 1.01; the rows with 2.675
    // check the same for both signs.
    double v;
    const char* want;
  } cases[] = {
      {"0.00", 1.005, "1.01"},  // rounding half away from zero on the decimal text
      {"0.00", 2.675, "2.68"},
      {"0.00", -2.675, "-2.68"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", 0, "0.00"},
      {"#,##0", -999.5, "-1,000"},
      {"#.##", 1, "1"},
      {"#.##", 0.5, ".5"},
      {"0.###", 1.2, "1.2"},
      {"000", 7, "007"},
      {"#", 0, ""},
      {"0.0", 1234.56, "1234.6"},
      {"00.00", 123.456, "123.46"},  // extra integer digits appear at the first placeholder
      {".00", 12.5, "12.50"},
      {"$#,##0.00", -5, "-$5.00"},
      {"0.00\" kg\"", 3, "3.00 kg"},
      {"'#'0", 4, "#4"},
      {"0.00;(0.00)", -3.5, "(3.50)"},
      {"0.00;(0.00)", 3.5, "3.50"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0.0;-0.0;\"zero\"", 0.01, "zero"},  // rounds to zero: the zero section
      {"0.0", -0.01, "0.0"},                // no "-0.0"
      {"0.0;;nil", -1, "-1.0"},             // empty negative section: first one with a sign
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.00E-00", 12345, "1.23E04"},
      {"00.0E+0", 12345, "12.3E+3"},
      {"0.00E+00", 9.999, "1.00E+01"},
      {"0.00E+00", 0, "0.00E+00"},
      {"", 1.5, "1.5"},
      {"#,##0", 1e25, "1E25"},  // past 18 integer digits: the general form
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.pattern, c.v), c.want) << c.pattern << " " << c.v;
  // The pattern keeps '.' and ',' as its own marks whatever the settings say. The separators from
  // the settings appear in the result alone.
  TFormatSettings de;
  de.DecimalSeparator = ',';
  de.ThousandSeparator = '.';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, de), "1.234,50");
  EXPECT_EQ(FloatToStr(2.5, de), "2,5");
  // A value that isn't finite skips the pattern and prints as in FloatToStr.
  EXPECT_EQ(FormatFloat("0.00", std::nan("")), "Nan");
}

TEST(TextFormat, StrToFloat) {
  struct Case {
    const char* text;
    double want;
  } ok[] = {
      {"1.5", 1.5},  {"  -2.25  ", -2.25}, {"+3", 3},
      {"1e3", 1000}, {"1.5E-2", 0.015},    {".5", 0.5},
      {"5.", 5},     {"\t7\t", 7},         {"1e-400", 0},
  };
  // Blanks and tabs on both sides are ignored, and a mantissa may lack digits on one side of the
  // point. An exponent too small for a double gives 0 rather than an error, whereas 1e999 below is
  // rejected.
  for (const auto& c : ok) EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.want) << c.text;
  // Group separators, hexadecimal text and the words nan and inf are not numbers here, even though
  // the C library would read some of them.
  for (const char* bad : {"", " ", "abc", "1,5", "1.5.2", "1e", "--1", "1 2", "1e999", "0x10",
                          "nan", "inf", "1,000"}) {
    // The try block is used instead of EXPECT_THROW because the message is compared too.
    // ADD_FAILURE marks a text that was accepted and lets the loop go on to the next one.
    try {
      StrToFloat(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      // The message quotes the text as passed in, with its blanks.
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid floating point value");
    }
  }
  TFormatSettings de;
  de.DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(StrToFloat("1,5", de), 1.5);
  // With a comma as the decimal separator the point stops being accepted; there is no second
  // choice.
  EXPECT_THROW(StrToFloat("1.5", de), EConvertError);
}

// Hexadecimal text is a bit pattern, so sixteen F digits give -1, while decimal text has to fit
// the signed range. Leading blanks are skipped but a trailing one is an error, unlike in
// StrToFloat, which trims both ends.
TEST(TextFormat, Integers) {
  struct Case {
    const char* text;
    int64_t want;
  } ok[] = {
      {"0", 0},
      {"-12", -12},
      {"+7", 7},
      {"  42", 42},
      {"$FF", 255},
      {"0x10", 16},
      {"-$10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"$FFFFFFFFFFFFFFFF", -1},
  };
  for (const auto& c : ok) EXPECT_EQ(StrToInt64(c.text), c.want) << c.text;
  for (const char* bad :
       {"", "12 ", "1.0", "abc", "9223372036854775808", "$", "0x", "$1FFFFFFFFFFFFFFFF", "- 1"}) {
    try {
      StrToInt64(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  // Eight hexadecimal digits fill the 32 bits and may set the sign bit. The nine digits of
  // $100000000 below no longer fit and throw.
  EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
  EXPECT_THROW(StrToInt("2147483648"), EConvertError);
  EXPECT_THROW(StrToInt("$100000000"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", 5), 5);
  // The fallback also stands in for numbers that are well formed but out of range.
  EXPECT_EQ(StrToIntDef("2147483648", -7), -7);
  EXPECT_EQ(StrToIntDef("12", -7), 12);
  // The comma is not the decimal separator of the default settings, so this text counts as invalid
  // and the fallback is returned.
  EXPECT_EQ(StrToFloatDef("1,5", 9.5), 9.5);
  EXPECT_EQ(StrToFloatDef(" 1.5", 9.5), 1.5);
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum, so longer values are not cut.
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
}

TEST(TextFormat, CurrencyText) {
  struct Case {
    // raw counts units of 1/10000, so 125000 stands for 12.5. The two INT64 limits show that the
    // conversion doesn't pass through a double, which couldn't hold 19 digits.
    int64_t raw;
    const char* str;
  } cases[] = {
      {0, "0"},
      {125000, "12.5"},
      {-30000, "-3"},
      {1, "0.0001"},
      {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw)), c.str);
    EXPECT_EQ(StrToCurr(c.str).value, c.raw) << c.str;
  }
  // Digits past the fourth decimal are rounded with ties going to the even unit: 0.00005 is half a
  // unit and gives 0, 0.00015 is one and a half and gives 2, and -0.00025 gives -2. One more
  // digit, as in 0.000151, ends the tie.
  struct Parse {
    const char* text;
    int64_t raw;
  } parse[] = {
      {"0.00005", 0},   {"0.00015", 2},        {"0.000151", 2},  {"-0.00025", -2},
      {"1e2", 1000000}, {"1.23456789", 12346}, {"  3  ", 30000}, {"0.00000000000000000001", 0},
  };
  for (const auto& c : parse) EXPECT_EQ(StrToCurr(c.text).value, c.raw) << c.text;
  // The first text is one unit above the largest value. The last has an exponent too large for a
  // 32-bit integer and must be refused without overflowing on the way.
  for (const char* bad : {"922337203685477.5808", "1e15", "x", "1e99999999999"})
    EXPECT_THROW(StrToCurr(bad), EConvertError) << bad;
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(12345678)), "1,234.57");
  EXPECT_EQ(FormatCurr("0.0000", Currency::FromRaw(INT64_MAX)), "922337203685477.5807");
  // This function takes a double, unlike CurrToStr and FormatCurr.
  EXPECT_EQ(CurrToStrF(-1234.5, 2), "($1,234.50)");
  // Doubles follow the same rule of ties to even: 1.5 units and 2.5 units both give 2, and 12345.5
  // gives 12346.
  EXPECT_EQ(Currency::FromDouble(0.00015).value, 2);
  EXPECT_EQ(Currency::FromDouble(0.00025).value, 2);
  EXPECT_EQ(Currency::FromDouble(1.23455).value, 12346);
}

TEST(TextFormat, FormatDateTimeTokens) {
  const double dt = EncodeDateTime(2024, 1, 7, 14, 5, 9, 45);  // a Sunday afternoon
  struct Case {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2024-01-07 14:05:09"},
      {"d/m/yy", "7-1-24"},  // '/' is the date separator
      {"ddd dddd", "Sun Sunday"},
      {"mmm mmmm", "Jan January"},
      {"hh:mm", "14:05"},  // m after h means minutes
      {"h:n:s.zzz", "14:5:9.045"},
      {"z", "45"},
      {"h:nn am/pm", "2:05 pm"},
      {"h:nn AM/PM", "2:05 PM"},
      {"h a/p", "2 p"},
      {"hh ampm", "02 PM"},
      {"ddddd", "2024-01-07"},
      {"dddddd", "Sunday, January 7, 2024"},
      {"c", "2024-01-07 14:05:09"},
      {"cccc", "2024-01-07 14:05:09"},
      {"t", "14:05"},
      {"tt", "14:05:09"},
      {"\"D:\"yyyymmddhhnnss", "D:20240107140509"},
      {"'day' d", "day 7"},
      {"yyyy", "2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, dt), c.want) << c.pattern;
  // The c token leaves out the time when hour, minute and second are zero. Five milliseconds don't
  // bring it back, one second does.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 1, 7)), "2024-01-07");
  EXPECT_EQ(FormatDateTime("c", EncodeDateTime(2024, 1, 7, 0, 0, 0, 5)), "2024-01-07");
  EXPECT_EQ(FormatDateTime("c", EncodeDateTime(2024, 1, 7, 0, 0, 1, 0)), "2024-01-07 00:00:01");
  // On the twelve-hour clock the hour 0 is written as 12.
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(5, 3, 1)), "0005-03-01");
  EXPECT_EQ(DateToStr(EncodeDate(1999, 12, 31)), "1999-12-31");
  EXPECT_EQ(TimeToStr(EncodeTime(8, 0, 1, 0)), "08:00:01");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(1999, 12, 31, 8, 0, 1, 0)), "1999-12-31 08:00:01");
  // A day number this far out has no calendar date, which surfaces as a conversion error.
  EXPECT_THROW(FormatDateTime("yyyy", 1e12), EConvertError);
}

TEST(TextFormat, ParseDatesAndTimes) {
  struct Case {
    const char* text;
    double want;
  } dates[] = {
      {"2024-01-07", EncodeDate(2024, 1, 7)},
      {" 2024-1-7 ", EncodeDate(2024, 1, 7)},
      {"1899-12-30", 0},
  };
  for (const auto& c : dates) EXPECT_DOUBLE_EQ(StrToDate(c.text), c.want) << c.text;
  // The calendar is checked as well as the syntax, so 30 February fails. Slashes and dots fail
  // because the default date separator is a hyphen.
  for (const char* bad : {"", "2024-02-30", "2024/01/07", "2024-01-07x", "07.01.2024", "abc"}) {
    try {
      StrToDate(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid date");
    }
  }
  // The order of the fields comes from ShortDateFormat and the separator from its own setting.
  // Both have to be changed together, and then 07.01.2024 and 1/7/2024 name the same day.
  TFormatSettings dmy;
  dmy.ShortDateFormat = "dd.mm.yyyy";
  dmy.DateSeparator = '.';
  EXPECT_DOUBLE_EQ(StrToDate("07.01.2024", dmy), EncodeDate(2024, 1, 7));
  TFormatSettings mdy;
  mdy.ShortDateFormat = "m/d/yyyy";
  mdy.DateSeparator = '/';
  EXPECT_DOUBLE_EQ(StrToDate("1/7/2024", mdy), EncodeDate(2024, 1, 7));

  struct TCase {
    const char* text;
    // Times are fractions of a day, so noon is 0.5 and midnight 0. A fraction such as .5 behind
    // the seconds means 500 milliseconds.
    double want;
  } times[] = {
      {"14:05", EncodeTime(14, 5, 0, 0)},
      {"14:05:09", EncodeTime(14, 5, 9, 0)},
      {"14:05:09.5", EncodeTime(14, 5, 9, 500)},
      {"2:05 PM", EncodeTime(14, 5, 0, 0)},
      {"12:00 am", 0},
      {"12:00 pm", 0.5},
      {"3 pm", EncodeTime(15, 0, 0, 0)},
  };
  for (const auto& c : times) EXPECT_DOUBLE_EQ(StrToTime(c.text), c.want) << c.text;
  // A lone hour is refused unless an am or pm marker comes with it, and the marker limits the hour
  // to 1 through 12.
  for (const char* bad : {"", "25:00", "10", "13:00 pm", "10:60", "10:00:00x"}) {
    try {
      StrToTime(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid time");
    }
  }
  EXPECT_DOUBLE_EQ(StrToDateTime("2024-01-07 14:05:09"), EncodeDateTime(2024, 1, 7, 14, 5, 9, 0));
  // A T may stand between date and time in place of the blank.
  EXPECT_DOUBLE_EQ(StrToDateTime("2024-01-07T14:05"), EncodeDateTime(2024, 1, 7, 14, 5, 0, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("2024-01-07"), EncodeDate(2024, 1, 7));
  EXPECT_DOUBLE_EQ(StrToDateTime("14:05"), EncodeTime(14, 5, 0, 0));
  // Before day 0 the time of day is subtracted: 29 December 1899 is day -1 and six hours are 0.25,
  // which gives -1.25.
  EXPECT_DOUBLE_EQ(StrToDateTime("1899-12-29 06:00"), -1.25);
  try {
    StrToDateTime("2024-01-07 99:00");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    // When the date is fine but the time is not, the message still covers the whole text and not
    // the part that failed.
    EXPECT_EQ(e.Message(), "'2024-01-07 99:00' is not a valid date and time");
  }
}

TEST(TextFormat, RoundTripDateTimeText) {
  // The third value lies one second before midnight, where careless rounding would move the date
  // by a day. The pattern drops fractions of a second, so a difference of up to one second is
  // allowed.
  for (double dt : {0.0, 45000.5, 36526.999988425925, 2958465.0, -693593.0}) {
    std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss", dt);
    EXPECT_NEAR(StrToDateTime(text), dt, 1.0 / 86400) << text;
  }
}

TEST(TextFormat, Booleans) {
  EXPECT_EQ(BoolToStr(true), "True");
  EXPECT_EQ(BoolToStr(false, false), "0");
  // The numeric form of true is -1. In the other direction any number except zero reads as true,
  // as the row with 2.5 shows.
  EXPECT_EQ(BoolToStr(true, false), "-1");
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"true", true}, {"FALSE", false}, {"-1", true}, {"0", false}, {"2.5", true}};
  for (const auto& c : cases) EXPECT_EQ(StrToBool(c.text), c.want) << c.text;
  try {
    StrToBool("yes");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'yes' is not a valid boolean value");
  }
}

// Python's decimal module as an independent reference for decimal-text
// rounding over many random magnitudes, including exact ties such as 0.125.
TEST(TextFormat, FormatFloatAgreesWithDecimalReference) {
  // The fixed seed repeats the same values in each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937_64 rng(2024);
  std::vector<double> values = {0.125, -0.125, 2.675, 1.005, 0.0005, 999.9995, -1234.5675};
  for (int i = 0; i < 400; ++i) {
    int places = static_cast<int>(rng() % 7);
    // Scales run from 10^-4 to 10^11, and the value drawn from them is then rounded to four
    // decimals.
    double scale = std::pow(10.0, static_cast<int>(rng() % 16) - 4);
    double v = std::round(std::uniform_real_distribution<double>(-1, 1)(rng) * scale * 1e4) / 1e4;
    // Adding 0.0005 to a value with few decimals puts it halfway between two results of three
    // decimals. For example 1.23 becomes 1.2305, which is where half away from zero and other
    // rules part.
    values.push_back(std::round(v * std::pow(10.0, places)) / std::pow(10.0, places) + 0.0005);
    values.push_back(v);
  }
  const lum::testsupport::TempDir dir("decimal");
  const std::filesystem::path input = dir.path() / "in.txt";
  {
    // The inner block closes the stream, so the numbers have reached the file before ReadFile
    // opens it.
    std::ofstream f(input);
    char buf[64];
    for (double v : values) {
      // Seventeen significant digits are enough for the script to recover the same double.
      std::snprintf(buf, sizeof buf, "%.17g\n", v);
      f << buf;
    }
  }
  lum::testsupport::RunOptions options;
  options.mergeErr = true;
  options.input = lum::testsupport::ReadFile(input);
  const lum::testsupport::ProcessResult r = lum::testsupport::RunProgram(
      {"python3", std::string(LUM_TEST_DATA) + "/decimal_reference.py"}, options);
  const std::string& out = r.out;
  // Exit status 127 is the usual sign of a command that wasn't found. It is checked first to keep
  // a Python that isn't installed apart from a script that fails.
  ASSERT_NE(r.status, 127) << "the outside checker python3 is not installed: " << out;
  ASSERT_EQ(r.status, 0) << out;
  std::istringstream lines(out);
  for (double v : values) {
    std::string grouped, plain;
    // The script has to print two words per value in input order. Stopping at the first short read
    // keeps the remaining values from being compared with the wrong words.
    ASSERT_TRUE(lines >> grouped >> plain);
    EXPECT_EQ(FormatFloat("#,##0.000", v), grouped) << v;
    EXPECT_EQ(FloatToStrF(v, ffFixed, 15, 2), plain) << v;
  }
}
