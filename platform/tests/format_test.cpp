#include "platform/format.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

using namespace lum::platform;

TEST(Format, Directives) {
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

TEST(Format, BadDirectiveOrMissingArgumentRaises) {
  EXPECT_THROW(Format("%d"), EConvertError);
  EXPECT_THROW(Format("%d", "text"), EConvertError);
  EXPECT_THROW(Format("%q", 1), EConvertError);
  EXPECT_THROW(Format("50%"), EConvertError);
}

TEST(Format, ExceptionWithoutArgumentsKeepsPercent) {
  EConvertError e("50% done");
  EXPECT_STREQ(e.what(), "50% done");
  EConvertError f("%d of %s", 3, "x");
  EXPECT_STREQ(f.what(), "3 of x");
}
