/*
 * Checks the ASCII case, trimming, search and replace helpers and the UTF-8 coder against literal
 * results. Most tests run a table of a local struct through one loop and stream the inputs into
 * the failure message, so a failing row can be told from its neighbours. The UTF-8 tests go
 * further: they decode, compare, encode again and demand that the decoder, the length count and
 * the validity check agree on the same bytes. The last test ties the case-blind hash, equality and
 * ordering objects to real standard containers.
 */
#include "platform/strutils.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>
#include <vector>

using namespace lum::platform;

TEST(StrUtils, CaseAndComparison) {
  EXPECT_EQ(UpperCase("abc\xC3\xA4z1"), "ABC\xC3\xA4Z1");  // non-ASCII bytes unchanged
  EXPECT_EQ(LowerCase("ABC_Z"), "abc_z");
  struct Case {
    const char *a, *b;
    int text, str;  // signs of CompareText and CompareStr
  } cases[] = {
      {"abc", "ABC", 0, 1}, {"abc", "abd", -1, -1}, {"ab", "abc", -1, -1}, {"b", "A", 1, 1},
      {"", "", 0, 0},       {"_", "a", 1, -1},  // folds to upper case: '_' sorts after letters
                                                // {"\xC3", "a", 1, 1},
  };
  // The comparisons are held to the sign of their result, so they may return other magnitudes than
  // 1.
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(CompareText(c.a, c.b)), c.text) << c.a << " " << c.b;
    EXPECT_EQ(sign(CompareStr(c.a, c.b)), c.str) << c.a << " " << c.b;
    // SameText has to agree with CompareText returning zero, otherwise lookups and sorting would
    // disagree about equal names.
    EXPECT_EQ(SameText(c.a, c.b), c.text == 0);
  }
  EXPECT_TRUE(StartsText("dAtA", "DataBand1"));
  // Here the prefix is longer than the text, which has to give false without reading past the end.
  EXPECT_FALSE(StartsText("DataBand12", "DataBand1"));
  EXPECT_TRUE(EndsText(".DBF", "test.dbf"));
}

TEST(StrUtils, TrimAndIdentifiers) {
  // The control byte \x01 is stripped like a blank, while the blank between x and y stays.
  EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  EXPECT_EQ(Trim("   "), "");
  struct Case {
    const char* s;
    bool valid;
  } idents[] = {{"Memo1", true}, {"_x", true},   {"a_b_9", true}, {"", false},
                {"1a", false},   {"a b", false}, {"a-b", false},  {"\xC3\xA4", false}};
  for (const auto& c : idents) EXPECT_EQ(IsValidIdent(c.s), c.valid) << c.s;
}

TEST(StrUtils, ReplaceQuoteAndPositions) {
  struct Case {
    const char *s, *from, *to;
    // Without rfReplaceAll the first match alone is replaced, and without rfIgnoreCase the letter
    // case has to match. An empty search text leaves the input as it is.
    unsigned flags;
    const char* want;
  } cases[] = {
      {"aAa", "a", "b", rfReplaceAll | rfIgnoreCase, "bbb"},
      {"aAa", "a", "b", rfIgnoreCase, "bAa"},
      {"aAa", "A", "b", rfReplaceAll, "aba"},
      {"aaa", "aa", "a", rfReplaceAll, "aa"},  // no rescanning of replaced text
      {"abc", "", "x", rfReplaceAll, "abc"},
      {"abc", "c", "", 0, "ab"},
      {"a[X]b[x]", "[x]", "1", rfReplaceAll | rfIgnoreCase, "a1b1"},
      {"xAbAB", "ab", "-", rfReplaceAll | rfIgnoreCase, "x--"},
      {"abab", "AB", "x", rfIgnoreCase, "xab"},
      {"abc", "bcd", "x", rfReplaceAll | rfIgnoreCase, "abc"},
      {"abc", "bcd", "x", rfReplaceAll, "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.want) << c.s << c.from;
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  // Reading stops at the closing quote and drops what follows. Text that doesn't start with a
  // quote comes back whole.
  EXPECT_EQ(DequotedStr("'it''s' rest"), "it's");
  EXPECT_EQ(DequotedStr("plain"), "plain");

  // Positions count from 1, which leaves 0 free to mean not found; an empty search text also gives
  // 0.
  EXPECT_EQ(Pos("c", "abcdef"), 3u);
  EXPECT_EQ(Pos("x", "abc"), 0u);
  EXPECT_EQ(Pos("", "abc"), 0u);
  // The search starts at position 2, yet the result still counts from the beginning of the text.
  EXPECT_EQ(Pos("a", "aba", 2), 3u);
  EXPECT_EQ(Pos("a", "aba", 9), 0u);
  struct CopyCase {
    // Copy moves an index below 1 up to 1, but Delete then removes nothing: index 0 with count 2
    // copies "ab" and deletes no character. The INT64 limits make sure that index plus count is
    // not computed in a way that overflows.
    int64_t index, count;
    const char* copy;
    const char* del;
  } copies[] = {
      {2, 3, "bcd", "aef"},         {0, 2, "ab", "abcdef"},       {-5, 2, "ab", "abcdef"},
      {6, 5, "f", "abcde"},         {7, 1, "", "abcdef"},         {3, -1, "", "abcdef"},
      {1, INT64_MAX, "abcdef", ""}, {INT64_MAX, 1, "", "abcdef"}, {INT64_MIN, 1, "a", "abcdef"},
  };
  for (const auto& c : copies) {
    EXPECT_EQ(Copy("abcdef", c.index, c.count), c.copy) << c.index << "," << c.count;
    EXPECT_EQ(Delete("abcdef", c.index, c.count), c.del) << c.index << "," << c.count;
  }
  // The width of 3 includes the minus sign, so a single zero is added.
  EXPECT_EQ(IntToStrPadded(-5, 3), "-05");
  EXPECT_EQ(StringOfChar('x', -1), "");
}

// Malformed input gives one U+FFFD per maximal subpart (Unicode / WHATWG).
TEST(StrUtils, UTF8DecodeReplacesInvalidInput) {
  struct Case {
    // A std::string with an explicit length is needed for the last row, whose first byte is NUL
    // and would end a C string.
    std::string bytes;
    std::u32string want;
  } cases[] = {
      {"a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E4\u20AC\U0001F600"},
      {"\xEF\xBF\xBD", U"\uFFFD"},                        // a genuine U+FFFD is valid
      {"\x80x", U"\uFFFDx"},                              // stray continuation byte
      {"\x80\xBF\x80", U"\uFFFD\uFFFD\uFFFD"},            // each stray byte alone
      {"\xC3", U"\uFFFD"},                                // cut by the end
      {"\xE2\x82x", U"\uFFFDx"},                          // cut three-byte: one
      {"\xF0\x9F\x98", U"\uFFFD"},                        // cut four-byte: one
      {"\xF0\x9F\x98x\xF0\x9F", U"\uFFFDx\uFFFD"},        // two cut sequences
      {"\xE2\xE2\x82\xAC", U"\uFFFD\u20AC"},              // cut by a new lead
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong '/' (C0 never starts)
      {"\xC1\xBF", U"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xF0\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong four-byte form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xED\x9F\xBF", U"\uD7FF"},                        // just below the surrogates
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},                // the last code point
      {"\xF5\x80", U"\uFFFD\uFFFD"},                      // F5..FF never start
      {"\xFE\xFF", U"\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // five-byte form
      {std::string("\0z", 2), std::u32string(U"\0z", 2)},
  };
  for (const auto& c : cases) {
    std::u32string got;
    size_t pos = 0;
    std::vector<size_t> ends;
    // The loop ends because UTF8Next moves pos forward on malformed bytes too.
    while (pos < c.bytes.size()) {
      got += UTF8Next(c.bytes, pos);
      // Keeps the byte offset behind each decoded code point, the cut positions for the prefix
      // check below.
      ends.push_back(pos);
    }
    EXPECT_EQ(got, c.want);
    // A prefix cut at a boundary decodes to the prefix of the decoding
    // (measuring a text piece by piece relies on it).
    for (size_t k = 0; k < ends.size(); ++k) {
      std::u32string part;
      const std::string_view prefix = std::string_view(c.bytes).substr(0, ends[k]);
      size_t p = 0;
      while (p < prefix.size()) part += UTF8Next(prefix, p);
      EXPECT_EQ(part, got.substr(0, k + 1));
    }
    EXPECT_EQ(UTF8Length(c.bytes), c.want.size());
    // Encoding the expected code points gives the input bytes back just when nothing was replaced,
    // since a replacement is written as EF BF BD. A genuine U+FFFD survives this and so counts as
    // valid.
    std::string back;
    for (char32_t cp : c.want) UTF8Append(back, cp);
    EXPECT_EQ(IsValidUTF8(c.bytes), back == c.bytes);
  }
  // Surrogates and values past U+10FFFF have no UTF-8 form and are written as U+FFFD.
  EXPECT_EQ(UTF8Encode(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(UTF8Encode(0x110000), "\xEF\xBF\xBD");
  // The third character starts after one byte for a and two for the umlaut, hence offset 3. The
  // literal is split because b would otherwise be read as another digit of the \xA4 escape.
  EXPECT_EQ(UTF8ByteOffset("a\xC3\xA4"
                           "b",
                           3),
            3u);
  size_t end = 1;
  // At the end of the text the decoder returns 0 instead of reading on.
  EXPECT_EQ(UTF8Next("a", end), 0u);
}

TEST(StrUtils, UTF8EncodeDecodeRoundTripsAllScalarValues) {
  // Steps through each value below 0x3000, which covers the one-byte and two-byte forms and the
  // start of the three-byte ones, then samples the rest in steps of 97 to keep the run short.
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
    // Surrogates would come back as U+FFFD and can't round-trip.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s = UTF8Encode(cp);
    size_t pos = 0;
    ASSERT_EQ(UTF8Next(s, pos), cp);
    ASSERT_EQ(pos, s.size());
  }
}

TEST(StrUtils, CaseInsensitiveMaps) {
  // An unordered map finds a key in another case just when the hash folds case the same way as the
  // equality does; the hash check below states that rule directly.
  std::unordered_map<std::string, int, TextHash, TextEqual> u{{"DataBand1", 1}};
  EXPECT_EQ(u.count("databand1"), 1u);
  EXPECT_EQ(TextHash{}("ABC"), TextHash{}("abc"));
  std::map<std::string, int, TextLess> m{{"b", 2}, {"A", 1}};
  EXPECT_EQ(m.begin()->first, "A");
  EXPECT_EQ(m.count("B"), 1u);
}
