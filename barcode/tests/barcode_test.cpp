// Encoding through zint and the placement of bars in a box. Whether the
// printed codes scan is checked by real decoders over whole runs
// (app/tests/barcode_scan_test.cpp); these tests pin what a scanner cannot
// see: the choice of the retail variants, the refusals and the geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "barcode/lumbarcode.h"

namespace lum::barcode {
namespace {

TEST(BarcodeEncode, EverySymbologyEncodesAndKnowsItsName) {
  const struct {
    TSymbology S;
    const char* Data;
    bool Linear;
  } cases[] = {
      {TSymbology::Code128, "CUST-0001", true},   {TSymbology::EAN13, "400638133393", true},
      {TSymbology::EAN8, "9638507", true},        {TSymbology::UPCA, "03600029145", true},
      {TSymbology::Code39, "ABC-123", true},      {TSymbology::Interleaved2of5, "123456", true},
      {TSymbology::QRCode, "Grüße", false},       {TSymbology::DataMatrix, "hello", false},
      {TSymbology::PDF417, "PDF417 text", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SymbologyName(c.S));
    TSymbol s = Encode(c.S, c.Data);
    EXPECT_EQ(s.Linear, c.Linear);
    EXPECT_GT(s.Columns, 10);
    EXPECT_EQ(s.Modules.size(), static_cast<size_t>(s.Rows * s.Columns));
    // Every symbol starts with a dark module on its first row (guard,
    // start pattern or finder).
    EXPECT_TRUE(s.Dark(0, 0));
    TSymbology back{};
    ASSERT_TRUE(SymbologyFromName(SymbologyName(c.S), back));
    EXPECT_EQ(back, c.S);
  }
  TSymbology none{};
  EXPECT_FALSE(SymbologyFromName("code128", none));
}

TEST(BarcodeEncode, RetailCodesTakeTheirCheckDigitOrComputeIt) {
  EXPECT_EQ(Encode(TSymbology::EAN13, "400638133393").Text, "4006381333931");
  EXPECT_EQ(Encode(TSymbology::EAN13, "4006381333931").Text, "4006381333931");
  EXPECT_EQ(Encode(TSymbology::EAN8, "9638507").Text, "96385074");
  EXPECT_EQ(Encode(TSymbology::EAN8, "96385074").Columns, 67);
  EXPECT_EQ(Encode(TSymbology::UPCA, "03600029145").Text, "036000291452");
  EXPECT_EQ(Encode(TSymbology::UPCA, "036000291452").Columns, 95);
  // Code 128's check character is always computed: the same text, the
  // same symbol.
  EXPECT_EQ(Encode(TSymbology::Code128, "AB12").Modules,
            Encode(TSymbology::Code128, "AB12").Modules);
}

TEST(BarcodeEncode, RefusalsSayWhy) {
  const struct {
    TSymbology S;
    std::string Data;
    const char* Part;
  } cases[] = {
      {TSymbology::EAN13, "4006381333932", "heck"},     // wrong check digit
      {TSymbology::EAN13, "40063813339", "12 digits"},  // too short
      {TSymbology::EAN13, "40063813339A", "nvalid"},    // a letter
      {TSymbology::EAN8, "96385075", "heck"},
      {TSymbology::UPCA, "036000291453", "heck"},
      {TSymbology::Code128, "", "empty"},
      {TSymbology::Interleaved2of5, "12AB", "nvalid"},
      {TSymbology::QRCode, std::string(8000, '7'), ""},  // beyond version 40
      {TSymbology::DataMatrix, std::string(3200, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(SymbologyName(c.S)) + " " + c.Data.substr(0, 20));
    try {
      Encode(c.S, c.Data);
      ADD_FAILURE() << "encoded";
    } catch (const EBarcode& e) {
      EXPECT_NE(e.Message().find(c.Part), std::string::npos) << e.Message();
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

// The rectangles' bounding box.
TBarcodeRect Bounds(const TBarcodeDrawing& d) {
  float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
  for (const auto& r : d.Bars) {
    x1 = std::min(x1, r.X), y1 = std::min(y1, r.Y);
    x2 = std::max(x2, r.X + r.Width), y2 = std::max(y2, r.Y + r.Height);
  }
  return {x1, y1, x2 - x1, y2 - y1};
}

TEST(BarcodeLayout, FitsCentresAndTurns) {
  const TSymbol qr = Encode(TSymbology::QRCode, "hello");  // 21 modules, 29 with quiet zone
  TLayoutOptions o;
  o.BoxWidth = 58, o.BoxHeight = 29;
  TBarcodeRect b = Bounds(LayOut(qr, o));
  EXPECT_NEAR(b.Width, 21, 1e-3);
  EXPECT_NEAR(b.Height, 21, 1e-3);
  EXPECT_NEAR(b.X, (58 - 21) / 2.0, 1e-3);
  EXPECT_NEAR(b.Y, 4, 1e-3);

  // A linear code spans the box's width less its quiet zones, full height.
  const TSymbol code = Encode(TSymbology::Code128, "AB12");
  o.BoxWidth = static_cast<float>(code.Columns + 20), o.BoxHeight = 10;
  b = Bounds(LayOut(code, o));
  EXPECT_NEAR(b.X, 10, 1e-3);
  EXPECT_NEAR(b.Width, code.Columns, 1e-3);
  EXPECT_NEAR(b.Height, 10, 1e-3);

  // Turned a quarter, the bars run across a box of swapped sides; the first
  // bar of an unturned code is at the left, at 90 degrees at the bottom and
  // at 270 at the top.
  std::swap(o.BoxWidth, o.BoxHeight);
  for (int rot : {90, 270}) {
    o.Rotation = rot;
    const TBarcodeDrawing d = LayOut(code, o);
    b = Bounds(d);
    EXPECT_NEAR(b.Width, 10, 1e-3);
    EXPECT_NEAR(b.Height, code.Columns, 1e-3);
    const TBarcodeRect& first = d.Bars.front();
    if (rot == 90)
      EXPECT_NEAR(first.Y + first.Height, o.BoxHeight - 10, 1e-3);
    else
      EXPECT_NEAR(first.Y, 10, 1e-3);
  }
  o.Rotation = 180;
  std::swap(o.BoxWidth, o.BoxHeight);
  const TBarcodeDrawing d = LayOut(code, o);
  EXPECT_NEAR(d.Bars.front().X + d.Bars.front().Width, o.BoxWidth - 10, 1e-3);
}

TEST(BarcodeLayout, AGivenModuleWidthMustFitAndTextTakesItsLine) {
  const TSymbol code = Encode(TSymbology::Code128, "AB12");  // 79 + 20 modules
  ASSERT_EQ(code.Columns, 79);
  TLayoutOptions o;
  o.BoxWidth = 40, o.BoxHeight = 10;
  o.ModuleWidth = 0.4f;
  EXPECT_NO_THROW(LayOut(code, o));
  o.ModuleWidth = 0.45f;
  try {
    LayOut(code, o);
    ADD_FAILURE() << "fits";
  } catch (const EBarcode& e) {
    EXPECT_NE(e.Message().find("does not fit"), std::string::npos) << e.Message();
  }
  o.QuietZone = false;  // 79 modules of 0.45 mm fit 40 mm
  EXPECT_NO_THROW(LayOut(code, o));

  o.ModuleWidth = 0;
  o.ShowText = true;
  o.FontSize = 8;
  o.MeasureText = [](const std::string& t) { return static_cast<float>(t.size()); };
  const TBarcodeDrawing d = LayOut(code, o);
  ASSERT_TRUE(d.HasText);
  EXPECT_EQ(d.Text.Text, "AB12");
  EXPECT_NEAR(d.Text.X, 18, 1e-3);  // centred: (40 - 4) / 2
  EXPECT_GT(d.Text.Y, Bounds(d).Y + Bounds(d).Height);
  EXPECT_LT(d.Text.Y, 10);
  // No room for bars under the text line.
  o.BoxHeight = 3;
  EXPECT_THROW(LayOut(code, o), EBarcode);
}

}  // namespace
}  // namespace lum::barcode
