/*
 * Pins the Base64 and MD5 routines to known vectors, to the strict and lenient decoding rules, and
 * to the output of outside tools. The strict decoder comes in two forms, one that raises and one
 * that returns false, and both must refuse the same malformed texts. For the tool comparison,
 * seeded random bytes go to a file in a temporary directory, Shell runs base64 and md5sum on it,
 * and the results are compared with the in-process ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/base64.h"
#include "platform/exceptions.h"
#include "platform/md5.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using namespace lum::platform;

namespace {
// Runs a command line (without a shell) and returns its standard output (""
// when it fails).
std::string Shell(const std::string& cmd) {
  const lum::testsupport::ProcessResult r = lum::testsupport::RunCommand(cmd);
  return r.status == 0 ? r.out : std::string();
}
}  // namespace

TEST(Base64, RFC4648Vectors) {
  struct Case {
    const char *plain, *encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.plain), c.encoded);
    EXPECT_EQ(DecodeBase64(c.encoded), c.plain);
  }
  // The length is given because a plain C string would stop at the zero byte. The 24 bits split
  // into 63, 63, 56 and 0, which are '/', '/', '4' and 'A'.
  EXPECT_EQ(EncodeBase64(std::string("\xFF\xFE\x00", 3)), "//4A");
  EXPECT_EQ(DecodeBase64(" Zm9v\r\nYmFy\t"), "foobar");  // whitespace is skipped
}

TEST(Base64, InvalidInputRaises) {
  for (const char* bad : {"Zg=", "Zg", "Z", "Zm9v!", "Zg===", "=Zg=", "Zm=v", "Z===", "Zm9vY*=="}) {
    try {
      DecodeBase64(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid Base64 data");
    }
    std::string out;
    EXPECT_FALSE(TryDecodeBase64(bad, out)) << bad;
  }
  // The lenient form skips strangers and tolerates missing padding.
  EXPECT_EQ(DecodeBase64Lenient("Zm9v*Ym\nFy"), "foobar");
  EXPECT_EQ(DecodeBase64Lenient("Zg"), "f");
  // A single leftover character carries six bits, too few for a byte, so the 'Y' is dropped; the
  // two characters of "Zg" above are enough for one.
  EXPECT_EQ(DecodeBase64Lenient("Zm9vY"), "foo");
  EXPECT_EQ(DecodeBase64Lenient("!!"), "");
}

TEST(Base64, AgreesWithCoreutilsOnRandomData) {
  ASSERT_TRUE(lum::testsupport::ProgramAvailable("base64"))
      << "the outside tool base64 is not installed";
  std::mt19937 rng(42);
  const lum::testsupport::TempDir dir("b64");
  const std::filesystem::path path = dir.path() / "check.bin";
  for (size_t size : {1u, 2u, 3u, 57u, 1000u, 4099u}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    // -w0 turns off line wrapping; otherwise the longer outputs would contain line breaks that
    // EncodeBase64 does not produce.
    std::string tool = Shell("base64 -w0 '" + path.string() + "'");
    EXPECT_EQ(EncodeBase64(data), tool) << size;
    EXPECT_EQ(DecodeBase64(tool), data);
    std::string md5 = Shell("md5sum '" + path.string() + "'");
    // Unlike base64, md5sum is optional here: an empty result skips the comparison.
    if (!md5.empty()) {
      // md5sum prints the 32 hex digits first and the file name after them.
      EXPECT_EQ(MD5Hex(data), md5.substr(0, 32)) << size;
    }
  }
}

TEST(MD5, RFC1321Suite) {
  struct Case {
    const char *text, *hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(MD5Hex(c.text), c.hex) << c.text;
  // Pieces give the same digest as the whole.
  TMD5 m;
  m.Update("message ");
  m.Update("digest");
  TMD5Digest d = m.Final();
  EXPECT_EQ(BytesToHex(std::string_view(reinterpret_cast<const char*>(d.data()), 16)),
            "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(BytesToHex("\x01\xAB", true), "01AB");
}
