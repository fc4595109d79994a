// UTF-8 decoding as the fonts library sees it (measuring, registering
// characters): the platform's decoder, so widths agree with what the PDF
// writer draws for the same bytes.
#include <gtest/gtest.h>

#include "fonts/lumfontutil.h"
#include "fonts/lumttf.h"
#include "fonts/tests/test_common.h"
#include "platform/encoding.h"
#include "platform/strutils.h"

namespace lum::fonts {
namespace {

struct Case {
  const char* what;
  std::string in;
  std::u16string out;
};

// One U+FFFD per maximal subpart of a malformed sequence.
const Case kCases[] = {
    {"ascii", "Az", u"Az"},
    {"two bytes", "\xc3\xa9", u"\u00e9"},
    {"three bytes", "\xe2\x82\xac", u"\u20ac"},
    {"outside the BMP becomes a surrogate pair", "\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
    {"cut sequence at the end", "A\xc3", {u'A', 0xFFFD}},
    {"cut three-byte before ascii", "\xe2\x82x", u"\uFFFDx"},
    {"cut four-byte at the end", "\xf0\x9f\x98", u"\uFFFD"},
    {"stray continuation", "\x80x", u"\uFFFDx"},
    {"overlong two-byte", "\xc0\xaf", u"\uFFFD\uFFFD"},
    {"overlong three-byte", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"invalid lead bytes", "\xff\xfe", u"\uFFFD\uFFFD"},
    {"five-byte lead", "\xf8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"empty", "", u""},
};

TEST(FontUtil, DecodesLikeThePlatform) {
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.what;
    EXPECT_EQ(platform::UTF8ToUTF16(c.in), c.out) << c.what;
    // Code points agree with the code units outside the surrogate case.
    const auto cps = Utf8ToCodePoints(c.in);
    if (c.out.size() == cps.size()) {
      for (size_t i = 0; i < cps.size(); ++i) EXPECT_EQ(cps[i], c.out[i]) << c.what;
    }
  }
  EXPECT_EQ(Utf8ToCodePoints("\xf0\x9f\x98\x80"), std::vector<uint32_t>{0x1F600});
}

// Malformed text measures as the characters it decodes to, and the units of a
// text are the sum of the units of its pieces cut between code points.
TEST(FontUtil, MeasuresMalformedTextAsItsDecoding) {
  TLumFontCacheList cache;
  cache.SearchPath().push_back(test::RepoPath("fonts"));
  cache.BuildFontCache();
  TLumFontCacheItem* f = cache.Find("LiberationSans");
  ASSERT_NE(f, nullptr);
  for (const auto& c : kCases) {
    const std::string decoded = platform::UTF16ToUTF8(c.out);
    EXPECT_EQ(f->TextWidth(c.in, 0), f->TextWidth(decoded, 0)) << c.what;
    EXPECT_EQ(f->TextWidth(c.in, 12), f->UnitsToPixels(f->AdvanceUnits(c.in), 12)) << c.what;
    int64_t pieces = 0;
    size_t pos = 0;
    while (pos < c.in.size()) {
      const size_t start = pos;
      platform::UTF8Next(c.in, pos);
      pieces += f->AdvanceUnits(std::string_view(c.in).substr(start, pos - start));
    }
    EXPECT_EQ(pieces, f->AdvanceUnits(c.in)) << c.what;
  }
}

}  // namespace
}  // namespace lum::fonts
