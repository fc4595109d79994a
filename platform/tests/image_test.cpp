/*
 * Checks decoding of PNG data to 8-bit RGBA pixels, the raster class and its limits, and encoding.
 * Decoding is compared with stored pixel files, then tried on damaged, cut and altered input,
 * where EImageError is the one exception accepted. Encoding is checked twice on the same stream:
 * LoadPNG must give back an equal image, and a Python script must read the same pixels from the
 * saved file.
 */
#include "platform/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/base64.h"
#include "platform/streams.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using namespace lum::platform;

namespace {
using lum::testsupport::ReadBytes;
std::string Fixture(const std::string& name) {
  return std::string(LUM_TEST_DATA) + "/png/" + name;
}
}  // namespace

// Fixtures written by an independent encoder (tests/data/png/make_png_fixtures.py),
// each with its expected 8-bit RGBA pixels.
TEST(Image, DecodesEveryColourTypeToRGBA8) {
  for (const char* name :
       {"rgba8", "rgb8_sub", "grey1", "grey2", "grey4", "grey8", "grey16", "greyalpha8", "rgba16",
        "palette4_trns", "rgb8_colorkey", "rgba8_interlaced", "grey2_interlaced"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> png = ReadBytes(Fixture(std::string(name) + ".png"));
    std::vector<uint8_t> want = ReadBytes(Fixture(std::string(name) + ".rgba"));
    // An empty fixture stops the test here, so that it is not mistaken for a decoding fault.
    ASSERT_FALSE(png.empty());
    TRGBAImage img = LoadPNG(png);
    EXPECT_EQ(img.Width(), 5);
    EXPECT_EQ(img.Height(), 3);
    // The 5 by 3 image has 5 * 3 * 4 = 60 bytes, and the comparison covers the length as well as
    // the values.
    EXPECT_EQ(img.Bytes(), want);
  }
}

TEST(Image, HostileDataRaisesImageErrorWithLibpngText) {
  struct Case {
    const char* file;
    const char* fragment;  // part of the message
  } cases[] = {
      {"bad_truncated.png", "truncated"},
      {"bad_crc.png", "CRC"},
      {"bad_huge.png", "too large"},
      {"bad_depth.png", "Invalid PNG image:"},
  };
  // Matching a fragment leaves the rest of the message free to change, including wording that
  // comes from libpng.
  for (const auto& c : cases) {
    try {
      LoadPNG(ReadBytes(Fixture(c.file)));
      ADD_FAILURE() << c.file;
    } catch (const EImageError& e) {
      EXPECT_NE(e.Message().find(c.fragment), std::string::npos) << c.file << ": " << e.Message();
    }
  }
  // Nine bytes are more than the eight of a PNG signature, so this input is wrong by content and
  // not just too short.
  const std::vector<uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0};
  EXPECT_THROW(LoadPNG(notPng), EImageError);
  EXPECT_THROW(LoadPNG(std::vector<uint8_t>{}), EImageError);
  // Every prefix of a valid file fails cleanly (ASan watches the error path).
  std::vector<uint8_t> good = ReadBytes(Fixture("rgba8_interlaced.png"));
  // The loop stops one byte short of the full file, which would decode. The longest prefix lacks
  // just the last byte of the closing chunk and must still be refused.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_THROW(LoadPNG(std::span<const uint8_t>(good.data(), n)), EImageError) << n;
}

TEST(Image, FlippedBytesNeverCrash) {
  // Every single-byte corruption either still decodes (ancillary damage) or
  // raises EImageError; ASan and UBSan watch the error paths.
  for (const char* name : {"palette4_trns.png", "grey2_interlaced.png"}) {
    std::vector<uint8_t> good = ReadBytes(Fixture(name));
    for (size_t i = 0; i < good.size(); ++i) {
      // The masks flip the lowest bit, the highest bit and the whole byte; none is zero, so the
      // byte is changed each time.
      for (uint8_t mask : {0x01, 0x80, 0xFF}) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= mask;
        try {
          TRGBAImage img = LoadPNG(bad);
          // The cast comes first so that the product is computed in size_t. A damaged header may
          // change the dimensions, but the buffer must still match them.
          EXPECT_EQ(img.Bytes().size(), static_cast<size_t>(img.Width()) * img.Height() * 4);
        } catch (const EImageError&) {
        }
      }
    }
  }
}

TEST(Image, RasterAccessAndLimits) {
  TRGBAImage img(2, 1);
  EXPECT_EQ(img.Pixel(1, 0), (TRGBAPixel{0, 0, 0, 0}));
  img.SetPixel(0, 0, {255, 0, 0, 255});
  // Pixels are stored along the row as R, G, B, A, and a new image starts as transparent black.
  EXPECT_EQ(img.Bytes(), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
  EXPECT_THROW(img.Pixel(2, 0), ERangeError);
  EXPECT_THROW(img.SetPixel(0, -1, {}), ERangeError);
  EXPECT_THROW(TRGBAImage(-1, 5), EImageError);
  // These dimensions would need 100000 * 100000 * 4 = 40,000,000,000 bytes, a product that no
  // longer fits in 32 bits.
  EXPECT_THROW(TRGBAImage(100000, 100000), EImageError);
  EXPECT_THROW(EncodePNG(TRGBAImage()), EImageError);
}

TEST(Image, SaveThenLoadAndOutsideDecoderAgree) {
  // The fixed seed gives the same pixels on each run. Alpha is random too, so colour under
  // transparent pixels must survive the round trip.
  std::mt19937 rng(7);
  TRGBAImage img(13, 7);
  for (size_t i = 0; i < img.Bytes().size(); ++i) img.Data()[i] = static_cast<uint8_t>(rng());
  TMemoryStream s;
  SavePNG(img, s);
  // Writing moved the position past the PNG data, so it goes back to the start before loading.
  s.SetPosition(0);
  EXPECT_EQ(LoadPNG(s), img);

  const lum::testsupport::TempDir dir("image");
  const std::filesystem::path path = dir.path() / "check.png";
  s.SaveToFile(path.string());
  lum::testsupport::RunOptions merged;
  // With error output merged into out, the script's complaints appear in the failure messages; any
  // stray warning would also break the exact comparison below.
  merged.mergeErr = true;
  const lum::testsupport::ProcessResult r = lum::testsupport::RunProgram(
      {"python3", std::string(LUM_TEST_DATA) + "/png/decode_png_rgba8.py", path.string()}, merged);
  const std::string& out = r.out;
  ASSERT_NE(r.status, 127) << "the outside checker python3 is not installed: " << out;
  ASSERT_EQ(r.status, 0) << out;
  std::string hex =
      BytesToHex(std::string_view(reinterpret_cast<const char*>(img.Data()), img.Bytes().size()));
  // The script prints width, height and the pixels in hexadecimal: 13 * 7 * 4 = 364 bytes, thus
  // 728 digits.
  EXPECT_EQ(out, "13 7 " + hex + "\n");
}
