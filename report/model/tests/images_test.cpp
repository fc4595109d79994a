// The report image list: identifiers, decoding failures, the streamed RGB
// data exporters embed, and items through the design streamer. The PNG the
// writer produces is also checked by an outside reader (python3's zlib).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "report/model/lumreportimages.h"
#include "report/streaming/lumreportjsonstreamer.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace lum::report {
namespace {

using platform::TRGBAPixel;

// Fills row by row from the top left. A list shorter than the picture leaves the remaining pixels
// as the constructor made them, and values beyond w * h are ignored. An empty list therefore gives
// a picture for tests that care only about its size.
std::unique_ptr<TLumReportPicture> PictureOfPixels(int w, int h,
                                                   std::initializer_list<TRGBAPixel> pixels) {
  auto p = std::make_unique<TLumReportPicture>(w, h);
  auto it = pixels.begin();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w && it != pixels.end(); ++x) p->SetPixel(x, y, *it++);
  return p;
}

std::vector<uint8_t> PNGOf(const TLumReportPicture& p) {
  return platform::EncodePNG(p);
}

TEST(ImageList, IdentifiersAreNeverReused) {
  TLumReportImages list;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.AddImageItem()->ID(), i);
  list.Delete(1);
  // Two items are left at this point, yet the new one gets 3: identifiers come from a counter that
  // only moves forward, not from the count.
  EXPECT_EQ(list.AddImageItem()->ID(), 3);
  // Deleting at 0 three times empties the list, because the remaining items move down each time.
  // The counter survives even that, and the next identifier is 4.
  list.Delete(0);
  list.Delete(0);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.AddImageItem()->ID(), 4);
  struct Case {
    int id;
    int index;
  } cases[] = {{4, 0}, {0, -1}, {3, -1}, {-1, -1}, {-7, -1}, {99, -1}};
  // 0 and 3 belonged to deleted items and must now be as unknown as 99 or a negative number.
  // Lookups by identifier report a miss with -1 or null, while access by position below throws.
  for (const auto& c : cases) {
    EXPECT_EQ(list.GetIndexFromID(c.id), c.index) << c.id;
    EXPECT_EQ(list.GetImageItemFromID(c.id) != nullptr, c.index >= 0) << c.id;
    EXPECT_EQ(list.GetImageFromID(c.id), nullptr) << "items have no picture";
  }
  EXPECT_THROW(list.Item(1), platform::EListError);
  EXPECT_THROW(list.Item(-1), platform::EListError);
  EXPECT_THROW(list.Delete(5), platform::EListError);
}

TEST(ImageList, AddFromStreamKeepsOrStreamsThePicture) {
  TLumReportImages list;
  auto png = PNGOf(*PictureOfPixels(2, 1, {{255, 0, 0, 255}, {0, 0, 0, 0}}));
  int kept = list.AddFromStream(png);
  EXPECT_EQ(kept, 0);
  ASSERT_NE(list.Item(0)->Image(), nullptr);
  EXPECT_EQ(list.Item(0)->Image()->Width(), 2);

  // With false as the last argument the item keeps the RGB bytes but no picture, so width and
  // height must be stored separately to remain available.
  int streamed = list.AddFromStream(png, &ReadPNGImage, false);
  EXPECT_EQ(streamed, 1);
  TLumReportImageItem* item = list.Item(1);
  EXPECT_EQ(item->Image(), nullptr);
  EXPECT_EQ(item->Width(), 2);
  EXPECT_EQ(item->Height(), 1);
  // Three bytes per pixel and no alpha: the second pixel is fully transparent black and comes out
  // as white.
  EXPECT_EQ(item->GetStreamed(), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0xFF, 0xFF}));
}

TEST(ImageList, UndecodableDataFromCodePropagatesAndLeavesAnEmptyItem) {
  TLumReportImages list;
  // Empty input, a signature cut off in the middle, and the start of another image format.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0x89, 'P', 'N', 'G'},
      {'G', 'I', 'F', '8', '9', 'a'},
  };
  for (const auto& data : bad) {
    int before = list.Count();
    EXPECT_THROW(list.AddFromStream(data), platform::Exception);
    // The item is added before decoding starts, so the exception leaves it in the list without a
    // picture. A caller that catches the error has to remove it if it is not wanted.
    ASSERT_EQ(list.Count(), before + 1);
    EXPECT_EQ(list.Item(before)->Image(), nullptr);
  }
  // A truncated real PNG fails the same way.
  auto png = PNGOf(*PictureOfPixels(8, 8, {}));
  // Removes the closing IEND chunk, which takes 12 bytes, and 8 bytes of what precedes it, so the
  // image data is damaged too and not only the end marker.
  png.resize(png.size() - 20);
  EXPECT_THROW(list.AddFromStream(png), platform::Exception);
}

TEST(ImageItem, LoadPNGSwallowsDecodingErrors) {
  TLumReportImages list;
  TLumReportImageItem* item = list.AddImageItem();
  // The item starts with a picture, so the check below shows that a failed load drops the old one.
  item->SetImage(PictureOfPixels(1, 1, {{1, 1, 1, 255}}));
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 0};
  // No exception leaves this call, unlike AddFromStream on the list; a caller notices the failure
  // only by the null picture. The item stays usable, as the next load proves.
  item->LoadPNGFromStream(junk);
  EXPECT_EQ(item->Image(), nullptr);
  auto png = PNGOf(*PictureOfPixels(3, 3, {}));
  item->LoadPNGFromStream(png);
  ASSERT_NE(item->Image(), nullptr);
  EXPECT_EQ(item->Image()->Width(), 3);
}

TEST(ImageItem, StreamedDataBlendsOverWhite) {
  struct Case {
    const char* what;
    TRGBAPixel pixel;
    std::vector<uint8_t> rgb;
  } cases[] = {
      {"opaque red", {255, 0, 0, 255}, {0xFF, 0x00, 0x00}},
      {"transparent", {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF}},
      {"transparent colour", {10, 200, 30, 0}, {0xFF, 0xFF, 0xFF}},
      {"half black", {0, 0, 0, 128}, {0x7F, 0x7F, 0x7F}},
      {"quarter blue", {0, 0, 255, 64}, {0xBF, 0xBF, 0xFF}},
      {"opaque grey", {0x12, 0x34, 0x56, 255}, {0x12, 0x34, 0x56}},
  };
  // Each channel is colour * alpha + 255 * (255 - alpha), divided by 255. Black at alpha 128 gives
  // 127 or 0x7F; blue at alpha 64 gives 191 or 0xBF for red and green, while blue stays 0xFF. At
  // alpha 0 the stored colour has no influence.
  for (const auto& c : cases) {
    TLumReportImages list;
    TLumReportImageItem* item = list.AddImageItem();
    item->SetImage(PictureOfPixels(1, 1, {c.pixel}));
    EXPECT_EQ(item->GetStreamed(), c.rgb) << c.what;
  }
  // Rows from the top, pixels from the left, no padding.
  TLumReportImages list;
  TLumReportImageItem* item = list.AddImageItem();
  item->SetImage(
      PictureOfPixels(2, 2, {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}));
  EXPECT_EQ(item->GetStreamed(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(item->Width(), 2);
  std::vector<uint8_t> out = {0xAA};
  // The bytes are appended and not written over: the one already there plus 2 * 2 * 3 = 12 makes
  // 13. The return value counts only the new ones.
  EXPECT_EQ(item->WriteImageStream(out), 12u);
  EXPECT_EQ(out.size(), 13u);
  // A new picture clears the cached data.
  item->SetImage(PictureOfPixels(1, 1, {{0, 0, 0, 255}}));
  EXPECT_EQ(item->GetStreamed(), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(item->Width(), 1);
}

TEST(ImageItem, NotOwnedPictureIsLeftAlone) {
  TLumReportPicture pic(1, 1);
  {
    TLumReportImages list;
    TLumReportImageItem* item = list.AddImageItem();
    // Must come before the address of a local object is handed over. An owning item would delete
    // pic when the list is destroyed at the end of the inner block.
    item->SetOwnsImage(false);
    item->SetImage(&pic);
  }
  EXPECT_EQ(pic.Width(), 1);  // still alive (checked under ASan)
}

// ---- items through the design streamer -----------------------------------------

TEST(ImageItemStreaming, WritesPNGAsHexAndReadsItBack) {
  TLumReportImages list;
  TLumReportImageItem* item = list.AddImageItem();
  item->SetImage(PictureOfPixels(3, 2,
                                 {{255, 0, 0, 255},
                                  {0, 255, 0, 255},
                                  {0, 0, 255, 255},
                                  {255, 255, 255, 0},
                                  {0, 0, 0, 128},
                                  {18, 52, 86, 255}}));
  TLumReportJSONStreamer w;
  item->WriteElement(&w);
  // The picture is the only member an item writes.
  ASSERT_EQ(w.ChildCount(), 1);
  std::string hex = w.ReadString("ImageData", "");
  EXPECT_EQ(hex.substr(0, 16), "89504E470D0A1A0A");  // PNG signature, upper-case hex

  TLumReportJSONStreamer r;
  r.LoadFromString(w.SaveToString());
  TLumReportImageItem* back = list.AddImageItem();
  back->ReadElement(&r);
  ASSERT_NE(back->Image(), nullptr);
  // These bytes are already blended over white, so transparent white and opaque white look the
  // same in them. Hence alpha is compared pixel by pixel below.
  EXPECT_EQ(back->GetStreamed(), item->GetStreamed());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(back->Image()->Pixel(x, y).a, item->Image()->Pixel(x, y).a);
      EXPECT_EQ(back->Image()->Pixel(x, y).r, item->Image()->Pixel(x, y).r);
    }
}

TEST(ImageItemStreaming, EmptyItemsAndBadData) {
  TLumReportImages list;
  TLumReportJSONStreamer w;
  list.AddImageItem()->WriteElement(&w);
  // An item without a picture leaves ImageData out altogether instead of writing an empty string.
  EXPECT_EQ(w.SaveToString(-1), "{}");

  struct Case {
    const char* doc;
    bool keepsPicture;  // no data: the item keeps what it had
  } cases[] = {{R"({})", true},
               {R"({"ImageData":""})", true},
               {R"({"ImageData":12})", true},
               {R"({"ImageData":"0011223344"})", false},
               {R"({"ImageData":"89504E470D0A1A0AZZ"})", false}};
  // A member that is missing, empty or no string counts as no data. The fourth text is valid hex
  // but no PNG, and the fifth has a PNG signature followed by characters that are not hex. Both
  // clear the picture, and no exception may escape from ReadElement.
  for (const auto& c : cases) {
    TLumReportJSONStreamer r;
    r.LoadFromString(c.doc);
    TLumReportImageItem* item = list.AddImageItem();
    item->SetImage(std::make_unique<TLumReportPicture>(1, 1));
    item->ReadElement(&r);
    EXPECT_EQ(item->Image() != nullptr, c.keepsPicture) << c.doc;
  }
}

// An independent reader checks the written PNG: chunk CRCs, a truecolour
// colour type (not indexed) and the pixel rows after zlib inflation.
TEST(ImageItemStreaming, WrittenPNGPassesAnOutsideReader) {
  // Checked first and with ASSERT, so a machine without python3 reports that instead of a puzzling
  // failure further down.
  ASSERT_EQ(testsupport::RunProgram({"python3", "-c", "import zlib"}).status, 0)
      << "the outside checker python3 is not installed";
  TLumReportImages list;
  TLumReportImageItem* item = list.AddImageItem();
  // The alpha values 7 and 0 sit on distinct colours, so an encoder that blended or dropped the
  // colour of nearly invisible pixels would be caught.
  item->SetImage(
      PictureOfPixels(2, 2, {{1, 2, 3, 255}, {4, 5, 6, 7}, {8, 9, 10, 255}, {11, 12, 13, 0}}));
  TLumReportJSONStreamer w;
  item->WriteElement(&w);
  auto png = TLumReportJSONStreamer::HexToMemoryStream(w.ReadString("ImageData", ""));
  const testsupport::TempDir dir("images");
  const std::string base = dir / "image";
  testsupport::WriteBytes(base + ".png", png);
  // The script steps through the chunks, each 12 + n bytes for length, type, body and checksum,
  // and joins the IDAT bodies before inflating. Every row starts with a filter byte, so with four
  // bytes per pixel a row here takes 1 + 2 * 4 = 9 bytes. Filters 1 to 4 are undone from the left,
  // upper and upper left neighbours; filter 0 needs nothing.
  testsupport::WriteFile(base + ".py", R"PY(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, idat, ihdr = 8, b'', None
while pos < len(d):
    n, t = struct.unpack('>I4s', d[pos:pos+8]); body = d[pos+8:pos+8+n]
    crc, = struct.unpack('>I', d[pos+8+n:pos+12+n])
    assert zlib.crc32(t + body) & 0xffffffff == crc, 'crc of %r' % t
    if t == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if t == b'IDAT': idat += body
    pos += 12 + n
w, h, depth, ctype, _, _, interlace = ihdr
assert ctype in (2, 6) and depth == 8, 'colour type %d depth %d' % (ctype, depth)
bpp = 4 if ctype == 6 else 3
raw = zlib.decompress(idat); stride = w * bpp; prev = bytearray(stride); out = []
for y in range(h):
    f = raw[y*(stride+1)]; line = bytearray(raw[y*(stride+1)+1:(y+1)*(stride+1)])
    for i in range(stride):
        a = line[i-bpp] if i >= bpp else 0; b = prev[i]; c = prev[i-bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p-a), abs(p-b), abs(p-c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out.append(line); prev = line
print(w, h, ctype, ' '.join(bytes(l).hex() for l in out))
)PY");
  testsupport::RunOptions merged;
  // Puts the script's error output into r.out, so a failed assert in it shows up in the message of
  // the status check.
  merged.mergeErr = true;
  const testsupport::ProcessResult r =
      testsupport::RunProgram({"python3", base + ".py", base + ".png"}, merged);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string line = r.out.substr(0, r.out.find('\n'));
  // Width, height, colour type 6 for RGBA, then one hex string per row. The script would accept
  // type 2 as well, but this line does not, because alpha has to survive: 07 ends the first row,
  // and 0b0c0d keeps its colour under alpha 00.
  EXPECT_EQ(line, "2 2 6 010203ff04050607 08090aff0b0c0d00");
}

}  // namespace
}  // namespace lum::report
