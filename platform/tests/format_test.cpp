/*
 * Checks Format by comparing finished strings with the expected text, first for integers and
 * strings, then for floating-point values, and checks which format strings raise EConvertError.
 * The table rows call Format while the array is being built, so an exception in one row ends that
 * test before its loop compares anything.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/exceptions.h"

using namespace lum::platform;

TEST(Format, Directives) {
  // A width counts the sign, so "%05d" turns -42 into "-0042". A precision on hexadecimal sets the
  // least number of digits: 10 becomes "000a". The index in "%1:s" counts arguments from zero.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%d items", 3), "3 items"},
      {Format("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Format("%6.3f%6.3f", 10.0, 2.5), "10.000 2.500"},
      {Format("%s cannot be used as a parent for %s", "Memo1", std::string("Memo2")),
       "Memo1 cannot be used as a parent for Memo2"},
      {Format("<%s>", 12), "<12>"},
      {Format("%x %X %.4x", 255, 255, 10), "ff FF 000a"},
      {Format("100%%"), "100%"},
      {Format("%1:s %0:s", "a", "b"), "b a"},
      {Format("%-4s|%4s|%.2s", "ab", "ab", "abcd"), "ab  |  ab|ab"},
      {Format("%d", INT64_MIN), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The four cases are an absent argument, one of the wrong type, an unknown letter and a % that
// ends the text.
TEST(Format, BadDirectiveOrMissingArgumentRaises) {
  EXPECT_THROW(Format("%d"), EConvertError);
  EXPECT_THROW(Format("%d", "text"), EConvertError);
  EXPECT_THROW(Format("%q", 1), EConvertError);
  EXPECT_THROW(Format("50%"), EConvertError);
}

TEST(Format, ExceptionWithoutArgumentsKeepsPercent) {
  // A message given alone is taken literally; with arguments it is expanded as a format string.
  EConvertError e("50% done");
  EXPECT_STREQ(e.what(), "50% done");
  EConvertError f("%d of %s", 3, "x");
  EXPECT_STREQ(f.what(), "3 of x");
}

TEST(Format, FloatDirectives) {
  // In "%.3e" the precision counts the digit before the point too, giving "-1.23E-004". A value
  // that rounds to zero loses its minus sign.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%.4f %.4f cm", 0.5, -2.0), "0.5000 -2.0000 cm"},
      {Format("%.2f", 2.675), "2.68"},  // rounded on the decimal text, half away from zero
      {Format("%.2f", -0.001), "0.00"},
      {Format("%f", 1.0), "1.00"},
      {Format("%.0f", 2.5), "3"},
      {Format("%8.3f|%-8.1f|", 3.14159, 2.0), "   3.142|2.0     |"},
      {Format("%e", 100.0), "1.00000000000000E+002"},
      {Format("%.3e", -0.00012345), "-1.23E-004"},
      {Format("%n", 1234567.891), "1,234,567.89"},
      {Format("%.0n", 1234.5), "1,235"},
      {Format("%m", -5.0), "($5.00)"},
      {Format("%g", 0.1 + 0.2), "0.3"},
      {Format("%.3g", 3.14159), "3.14"},
      {Format("%s", 2.5), "2.5"},
      {Format("%f", 3), "3.00"},  // integers are accepted by float directives
      {Format("%.2f", std::numeric_limits<double>::infinity()), "Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
