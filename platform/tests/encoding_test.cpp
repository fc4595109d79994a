#include "platform/encoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "platform/exceptions.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using namespace lum::platform;

TEST(Encoding, UTF16BothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8ToUTF16(c.utf8), c.utf16);
    EXPECT_EQ(UTF16ToUTF8(c.utf16), c.utf8);
  }
  EXPECT_EQ(UTF8ToUTF16("\xFFx"), u"\uFFFDx");
  EXPECT_EQ(UTF16ToUTF8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(UTF16ToUTF8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  EXPECT_EQ(UTF8ToUTF16Bytes("A\xE2\x82\xAC", false), std::string("A\0\xAC\x20", 4));
  EXPECT_EQ(UTF8ToUTF16Bytes("A\xE2\x82\xAC", true), std::string("\0A\x20\xAC", 4));
  EXPECT_EQ(UTF16BytesToUTF8(std::string("\0A\x20\xAC", 4), true), "A\xE2\x82\xAC");
  EXPECT_EQ(UTF16BytesToUTF8(std::string("A\0B", 3), false), "A\xEF\xBF\xBD");
  EXPECT_EQ(ConvertFromCodePage(std::string("A\0", 2), CP_UTF16LE), "A");
}

TEST(Encoding, KnownCodePageCharacters) {
  struct Case {
    int cp;
    std::string bytes, utf8;
  } cases[] = {
      {437, "\x81\xE1", "\xC3\xBC\xC3\x9F"},              // ü ß
      {850, "\xD5", "\xC4\xB1"},                          // dotless i
      {852, "\xA5", "\xC4\x85"},                          // ą
      {866, "\x80\xAF", "\xD0\x90\xD0\xBF"},              // А п
      {874, "\xA1", "\xE0\xB8\x81"},                      // ก
      {1250, "\x8A", "\xC5\xA0"},                         // Š
      {1251, "\xC0", "\xD0\x90"},                         // А
      {1252, "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},         // € é
      {1253, "\xC1", "\xCE\x91"},                         // Α
      {10000, "\x80", "\xC3\x84"},                        // Ä (Mac Roman)
      {932, "\x82\xA0\xB1", "\xE3\x81\x82\xEF\xBD\xB1"},  // あ and half-width ｱ
      {936, "\xC4\xE3", "\xE4\xBD\xA0"},                  // 你
      {949, "\xC7\xD1", "\xED\x95\x9C"},                  // 한
      {950, "\xA4\xA4", "\xE4\xB8\xAD"},                  // 中
      {65001, "\xC3\xA4", "\xC3\xA4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    ASSERT_TRUE(CanConvertCodePage(c.cp));
    EXPECT_EQ(ConvertFromCodePage(c.bytes, c.cp), c.utf8);
    EXPECT_EQ(ConvertToCodePage(c.utf8, c.cp), c.bytes);
  }
  EXPECT_TRUE(IsSingleByteCodePage(1252));
  EXPECT_FALSE(IsSingleByteCodePage(932));
}

TEST(Encoding, InvalidAndUnmappableText) {
  struct From {
    int cp;
    std::string bytes, utf8;
  } from[] = {
      {932, "a\x82", "a\xEF\xBF\xBD"},  // truncated double-byte character
      {932, "\x82\xA0\x82", "\xE3\x81\x82\xEF\xBF\xBD"},
      {1252, "\x81", "\xEF\xBF\xBD"},  // unassigned byte
      {65001, "a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : from) {
    EXPECT_EQ(ConvertFromCodePage(c.bytes, c.cp), c.utf8) << c.cp;
    std::string kept = "kept";
    EXPECT_FALSE(TryConvertFromCodePage(c.bytes, c.cp, kept)) << c.cp;
    EXPECT_EQ(kept, "kept");
  }
  // Valid text, control characters and a replacement character written as
  // such included.
  struct Valid {
    int cp;
    std::string bytes, utf8;
  } valid[] = {{1252, std::string("a\0\x01\xFF", 4), std::string("a\0\x01\xC3\xBF", 5)},
               {932, "\x82\xA0", "\xE3\x81\x82"},
               {65001, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
               {437, "", ""}};
  for (const auto& c : valid) {
    std::string out;
    EXPECT_TRUE(TryConvertFromCodePage(c.bytes, c.cp, out)) << c.cp;
    EXPECT_EQ(out, c.utf8) << c.cp;
  }
  struct To {
    int cp;
    std::string utf8, bytes;
  } to[] = {
      {437, "\xE2\x82\xAC!", "?!"},  // no euro sign in 437
      {1252, "\xE3\x81\x82x", "?x"},
      {932, "\xE2\x82\xAC\xE3\x81\x82", "?\x82\xA0"},
      {1252,
       "a\xFF"
       "b",
       "a?b"},  // invalid UTF-8 input
      {936, "\xF0\x9F\x98\x80", "?"},
  };
  for (const auto& c : to) EXPECT_EQ(ConvertToCodePage(c.utf8, c.cp), c.bytes) << c.cp;
  EXPECT_EQ(ConvertToCodePage("\xE2\x82\xAC", 437, '_'), "_");
  // Long input forces the output buffer to grow.
  std::string many(5000, '\xE9');
  std::string utf8 = ConvertFromCodePage(many, 1252);
  EXPECT_EQ(utf8.size(), 10000u);
  EXPECT_EQ(ConvertToCodePage(utf8, 1252), many);
  std::string kana;
  for (int i = 0; i < 3000; ++i) kana += "\x82\xA0";
  EXPECT_EQ(ConvertToCodePage(ConvertFromCodePage(kana, 932), 932), kana);
}

// Code pages reached by number only (no entry of their own in the name
// table), checked against Python's codecs; EBCDIC shows that ASCII text is
// converted too where it does not stand for itself.
TEST(Encoding, CodePagesByNumber) {
  struct Case {
    int cp;
    std::string utf8, bytes;
  } cases[] = {
      {28606, "\xC8\x98", "\xAA"},      // ISO-8859-16
      {28604, "\xE1\xB8\x82", "\xA1"},  // ISO-8859-14
      {28601, "\xE0\xB8\x81", "\xA1"},  // ISO-8859-11
      {37, "A1", "\xC1\xF1"},           // EBCDIC
      {CP_ASCII, "A\xC3\xA9", "A?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    ASSERT_TRUE(CanConvertCodePage(c.cp)) << CodePageName(c.cp);
    EXPECT_EQ(ConvertToCodePage(c.utf8, c.cp), c.bytes);
    if (c.cp != CP_ASCII) {
      EXPECT_EQ(ConvertFromCodePage(c.bytes, c.cp), c.utf8);
    }
  }
  EXPECT_EQ(ConvertFromCodePage("A\xE9", CP_ASCII), "A\xEF\xBF\xBD");
  for (int cp : {0, -1, 65536}) EXPECT_EQ(CodePageName(cp), "") << cp;
}

// Vietnamese and Hebrew letters take marks from the following byte: the
// converter holds each letter back until it sees what follows, which must
// not lose the last letter of a text or the one before an undecodable byte.
// Expected values from Python's cp1258/cp1255 codecs, the decoded text put
// in NFC (unicodedata.normalize) as iconv composes, the text to encode put
// in NFD first.
TEST(Encoding, ComposingCodePagesKeepEveryLetter) {
  EXPECT_EQ(ConvertFromCodePage("Vi\xEA\xF2t", 1258), "Vi\xE1\xBB\x87t");
  EXPECT_EQ(ConvertFromCodePage("Vi\xEA\xF2t\x81", 1258), "Vi\xE1\xBB\x87t\xEF\xBF\xBD");
  EXPECT_EQ(ConvertToCodePage("Vi\xE1\xBB\x87t", 1258), "Vi\xEA\xF2t");
  EXPECT_EQ(ConvertFromCodePage("\xF9\xEC\xE5\xED", 1255), "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
  EXPECT_EQ(ConvertToCodePage("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 1255), "\xF9\xEC\xE5\xED");
  EXPECT_EQ(ConvertToCodePage("\xEF\xAC\xB1", 1255), "\xE1\xCC");  // U+FB31: bet, dagesh
}

// A byte limit on the output cuts only between characters, in every kind of
// code page (fixed-width table fields are filled this way).
TEST(Encoding, ByteLimitCutsBetweenCharacters) {
  struct Case {
    int cp;
    std::string utf8;
    size_t maxBytes;
    std::string bytes;
  } cases[] = {
      {1252,
       "\xC3\xA9\xE2\x82\xAC"
       "x",
       2, "\xE9\x80"},
      {1252, "abc", 2, "ab"},
      {1252, "abc", 0, ""},
      {CP_UTF8, "\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
      {932, "\xE3\x81\x82\xE3\x81\x84", 3, "\x82\xA0"},
      {932,
       "a\xE2\x82\xAC"
       "b",
       2, "a?"},                                                    // a replacement takes its byte
      {CP_UTF16LE, "a\xF0\x9F\x98\x80", 4, std::string("a\0", 2)},  // no half surrogate pair
      {CP_UTF16BE, "a\xF0\x9F\x98\x80", 5, std::string("\0a", 2)},
      {CP_UTF16LE, "a\xF0\x9F\x98\x80", 6, std::string("a\0=\xD8\0\xDE", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertToCodePage(c.utf8, c.cp, '?', c.maxBytes), c.bytes)
        << c.cp << " " << c.maxBytes;
  }
}

TEST(Encoding, UnsupportedCodePages) {
  for (int cp : {0, 620, 895, 12345, -1}) {
    EXPECT_FALSE(CanConvertCodePage(cp)) << cp;
    try {
      ConvertFromCodePage("x", cp);
      ADD_FAILURE() << cp;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Code page " + std::to_string(cp) + " is not supported");
    }
    EXPECT_THROW(ConvertToCodePage("x", cp), EConvertError);
  }
}

// The iconv command-line tool as an outside reference for every byte of the
// single-byte DOS and Windows code pages.
TEST(Encoding, SingleByteTablesAgreeWithIconvTool) {
  const lum::testsupport::TempDir dir("codepage");
  const std::filesystem::path path = dir.path() / "check.bin";
  std::string all;
  for (int b = 0x20; b < 256; ++b) all += static_cast<char>(b);
  for (int cp : {437, 850, 852, 866, 1250, 1251, 1252, 1253, 1254, 1257}) {
    SCOPED_TRACE(cp);
    // Only the bytes the tool maps (it stops at unassigned ones): test those.
    std::string bytes;
    for (char c : all) {
      if (ConvertFromCodePage(std::string(1, c), cp) != "\xEF\xBF\xBD") bytes += c;
    }
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    const lum::testsupport::ProcessResult r = lum::testsupport::RunProgram(
        {"iconv", "-f", std::string(CodePageName(cp)), "-t", "UTF-8", path.string()});
    const std::string& out = r.out;
    ASSERT_NE(r.status, 127) << "the outside tool iconv is not installed";
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ConvertFromCodePage(bytes, cp), out);
    EXPECT_EQ(ConvertToCodePage(out, cp), bytes);
  }
}
