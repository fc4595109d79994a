// Text helpers used by the fonts and PDF libraries: ASCII case folding of
// names, UTF-16 to UTF-8, and the allocation-free UTF-16 walk.
#include <gtest/gtest.h>

#include "platform/encoding.h"
#include "platform/strutils.h"

namespace lum::platform {
namespace {

TEST(TextHelpers, SameTextIgnoresAsciiCaseOnly) {
  EXPECT_TRUE(SameText("Liberation Sans", "LIBERATION sans"));
  EXPECT_FALSE(SameText("Liberation", "Liberation "));
  EXPECT_FALSE(SameText("\xc3\xa9", "\xc3\x89"));  // é and É differ
  EXPECT_EQ(LowerCase("A.TTF"), "a.ttf");
}

TEST(TextHelpers, UTF16ToUTF8) {
  EXPECT_EQ(UTF16ToUTF8(u"Caf\u00e9 \u20ac"), "Caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(UTF16ToUTF8(std::u16string{0xD83D, 0xDE00}), "\xf0\x9f\x98\x80");
  EXPECT_EQ(UTF16ToUTF8(std::u16string{0xD83D, u'A'}),
            "\xef\xbf\xbd"
            "A");
  EXPECT_EQ(UTF16ToUTF8(std::u16string{0xDE00}), "\xef\xbf\xbd");
}

TEST(TextHelpers, ForEachUTF16UnitMatchesConversion) {
  const std::string inputs[] = {
      "",
      "Az",
      "\xc3\xa9\xe2\x82\xac",
      "\xf0\x9f\x98\x80x",
      "\xe2\x82x\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff",
  };
  for (const auto& in : inputs) {
    std::u16string walked;
    ForEachUTF16Unit(in, [&](char16_t u) { walked += u; });
    EXPECT_EQ(walked, UTF8ToUTF16(in)) << in;
  }
  std::u16string pair;
  ForEachUTF16Unit("\xf0\x9f\x98\x80", [&](char16_t u) { pair += u; });
  EXPECT_EQ(pair, (std::u16string{0xD83D, 0xDE00}));
}

}  // namespace
}  // namespace lum::platform
