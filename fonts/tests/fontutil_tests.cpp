// Text helpers of the fonts library: UTF-8 decoding (used to measure text
// and to register characters) and name comparison.
#include <gtest/gtest.h>

#include "fonts/lumfontutil.h"

namespace lum::fonts {
namespace {

TEST(FontUtil, Utf8ToUtf16) {
  struct Case {
    const char* what;
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"ascii", "Az", u"Az"},
      {"two bytes", "\xc3\xa9", u"\u00e9"},
      {"three bytes", "\xe2\x82\xac", u"\u20ac"},
      {"outside the BMP becomes a surrogate pair", "\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
      {"cut sequence at the end", "A\xc3", {u'A', 0xFFFD}},
      {"cut sequence before ascii",
       "\xe2\x82"
       "A",
       {0xFFFD, u'A'}},
      {"overlong form", "\xe0\x80\x80", {0xFFFD}},
      {"encoded surrogate", "\xed\xa0\x80", {0xFFFD}},
      {"above U+10FFFF", "\xf4\x90\x80\x80", {0xFFFD}},
      {"invalid lead bytes", "\xff\x80", {0xFFFD, 0xFFFD}},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.what;
    std::u16string streamed;
    ForEachUtf16Unit(c.in, [&](char16_t u) { streamed += u; });
    EXPECT_EQ(streamed, c.out) << c.what;
    // Code points agree with the code units outside the surrogate case.
    const auto cps = Utf8ToCodePoints(c.in);
    if (c.out.size() == cps.size()) {
      for (size_t i = 0; i < cps.size(); ++i) EXPECT_EQ(cps[i], c.out[i]) << c.what;
    }
  }
  EXPECT_EQ(Utf8ToCodePoints("\xf0\x9f\x98\x80"), std::vector<uint32_t>{0x1F600});
}

TEST(FontUtil, Utf16ToUtf8) {
  EXPECT_EQ(Utf16ToUtf8(u"Caf\u00e9 \u20ac"), "Caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, 0xDE00}), "\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'A'}),
            "\xef\xbf\xbd"
            "A");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDE00}), "\xef\xbf\xbd");
}

TEST(FontUtil, SameTextIgnoresAsciiCaseOnly) {
  EXPECT_TRUE(SameTextAscii("Liberation Sans", "LIBERATION sans"));
  EXPECT_FALSE(SameTextAscii("Liberation", "Liberation "));
  EXPECT_FALSE(SameTextAscii("\xc3\xa9", "\xc3\x89"));  // é and É differ
  EXPECT_EQ(LowerAscii("A.TTF"), "a.ttf");
}

}  // namespace
}  // namespace lum::fonts
