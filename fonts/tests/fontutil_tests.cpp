// UTF-8 decoding of the fonts library (used to measure text and to register
// characters).
#include <gtest/gtest.h>

#include "fonts/lumfontutil.h"
#include "platform/encoding.h"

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

// The platform decoder (UTF8Next) and this one agree on well-formed text and
// on where a bad sequence ends when nothing inside it looks valid, but differ
// in how many U+FFFD a malformed sequence gives. Pinned here so that a change
// on either side is noticed: widths of malformed text depend on it.
TEST(FontUtil, MalformedInputAgainstPlatformDecoder) {
  struct Case {
    const char* what;
    std::string in;
    std::u16string fonts;
    std::u16string platform;
  };
  const Case cases[] = {
      {"well-formed mix", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"a\u00e9\u20ac\U0001F600",
       u"a\u00e9\u20ac\U0001F600"},
      {"stray continuation", "\x80x", u"\uFFFDx", u"\uFFFDx"},
      {"invalid lead bytes", "\xff\xfe", u"\uFFFD\uFFFD", u"\uFFFD\uFFFD"},
      {"cut two-byte at the end", "A\xc3", u"A\uFFFD", u"A\uFFFD"},
      {"cut three-byte before ascii", "\xe2\x82x", u"\uFFFDx", u"\uFFFD\uFFFDx"},
      {"cut four-byte at the end", "\xf0\x9f\x98", u"\uFFFD", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong two-byte", "\xc0\xaf", u"\uFFFD", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xe0\x80\xaf", u"\uFFFD", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.fonts) << c.what;
    EXPECT_EQ(platform::UTF8ToUTF16(c.in), c.platform) << c.what;
  }
}

}  // namespace
}  // namespace lum::fonts
