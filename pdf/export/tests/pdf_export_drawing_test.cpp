// What the exporter draws for rendered pages, checked through outside
// readers (qpdf, poppler) and through the content operators of each page.

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "pdf/export/tests/exporttree.h"

namespace lum::pdf::testing {
namespace {

// ---- paper ---------------------------------------------------------------------------

TEST(PDFExportPaper, MediaBoxFollowsPaperAndOrientation) {
  LUM_REQUIRE_TOOL("pdfinfo");
  struct Case {
    const char* paper;
    float width, height;
    TLumReportPaperOrientation orientation;
    const char* size;  // as pdfinfo prints it
  } cases[] = {
      {"A4", 210, 297, poPortrait, "595 x 842"},
      {"A4", 210, 297, poLandscape, "842 x 595"},
      // Names are matched with letter case: "a4" is a custom paper of the same size.
      {"a4", 210, 297, poPortrait, "595 x 842"},
      {"Letter", 215.9f, 279.4f, poPortrait, "612 x 792"},
      {"Custom", 100, 200, poPortrait, "283 x 567"},
      // A custom paper turns for landscape as the named ones do.
      {"Custom", 100, 200, poLandscape, "567 x 283"},
  };
  TRenderedReport r;
  for (const Case& c : cases) r.AddPage(c.paper, c.width, c.height, c.orientation);
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());

  ToolResult info = RunTool("pdfinfo -f 1 -l 99 " + file.q());
  ASSERT_EQ(info.exitCode, 0) << info.output;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::regex line("Page +" + std::to_string(i + 1) + " size: +([0-9.]+ x [0-9.]+) pts");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info.output, m, line)) << info.output;
    EXPECT_EQ(m[1].str(), cases[i].size) << "page " << i + 1 << " (" << cases[i].paper << ")";
  }
  // The named paper keeps its type; the lower-case name becomes a custom one.
  EXPECT_EQ(exporter.Document()->Pages()[0].PaperType(), ptA4);
  EXPECT_EQ(exporter.Document()->Pages()[2].PaperType(), ptCustom);
}

// ---- text ----------------------------------------------------------------------------

// A memo at band position (5, 2) in a band at page position (10, 20) with one
// block at (0, 0) of height 4.5: its baseline is 26.5 mm from the top.
TEST(PDFExportText, TextIsWrittenAtTheBlockBaseline) {
  LUM_REQUIRE_TOOL("qpdf");
  LUM_REQUIRE_TOOL("pdftotext");
  TRenderedReport r;
  auto* band = r.AddBand(r.AddA4(), 10, 20, 190, 30);
  auto* memo = r.Add<TLumReportMemo>(band, 5, 2, 60, 8);
  memo->Font()->SetSize(12);
  r.AddBlock(memo, "Baseline", "Helvetica");
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());

  const std::string qdf = QdfText(file);
  EXPECT_NE(qdf.find("42.52 766.88 TD"), std::string::npos) << qdf;
  EXPECT_NE(qdf.find("/F0 12 Tf"), std::string::npos);

  ToolResult t = RunTool("pdftotext -bbox " + file.q() + " -");
  std::smatch m;
  std::regex word(
      "xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Baseline<");
  ASSERT_TRUE(std::regex_search(t.output, m, word)) << t.output;
  EXPECT_NEAR(std::stod(m[1]), 42.52, 0.1);
  // pdftotext measures from the top: the baseline lies 842 - 766.88 down,
  // inside the word's box.
  EXPECT_LT(std::stod(m[2]), 75.12);
  EXPECT_GT(std::stod(m[3]), 75.12 - 0.5);
}

TEST(PDFExportText, BackgroundColourAndLinkOfABlock) {
  LUM_REQUIRE_TOOL("qpdf");
  TRenderedReport r;
  auto* band = r.AddBand(r.AddA4(), 10, 20, 190, 30);
  auto* memo = r.Add<TLumReportMemo>(band, 5, 2, 60, 8);
  TLumTextBlock* b =
      r.AddBlock(memo, "Site", "Helvetica", 0, 0, 20, 4.5f, "https://example.org/lum?a=1");
  b->BGColor = RGBToReportColor(255, 255, 0);
  b->FGColor = RGBToReportColor(0, 0, 255);
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());

  // Background from one descender below the baseline (27.5 mm) to one above
  // the block, filled, not stroked; then the text in its own colour.
  const std::string content = ContentOf(exporter, 0);
  EXPECT_NE(content.find("1 1 0 rg\r\n42.52 764.05 56.69 18.43 re\r\nf\r\n"), std::string::npos)
      << content;
  EXPECT_NE(content.find("0 0 1 rg\r\nBT"), std::string::npos) << content;

  const std::string qdf = QdfText(file);
  EXPECT_NE(qdf.find("/URI (https://example.org/lum?a=1)"), std::string::npos) << qdf;
  EXPECT_EQ(CountOf(qdf, "/Subtype /Link"), 1);
}

// ---- fonts ---------------------------------------------------------------------------

TEST(PDFExportFonts, StandardFontsAreNotEmbeddedCacheFontsAre) {
  LUM_REQUIRE_TOOL("pdffonts");
  UseBundledFonts();
  TRenderedReport r;
  auto* band = r.AddBand(r.AddA4(), 10, 20, 190, 60);
  auto* memo = r.Add<TLumReportMemo>(band, 0, 0, 190, 60);
  r.AddBlock(memo, "standard", "Helvetica");
  // The PostScript name in another letter case, and the family name that
  // layout accepts too: each embedded under the name the block gives.
  r.AddBlock(memo, "postscript", "liberationsans", 0, 10);
  r.AddBlock(memo, "family", "Liberation Sans", 0, 20);
  r.AddBlock(memo, "again", "liberationsans", 0, 30);
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());

  ASSERT_EQ(exporter.Document()->Fonts().Count(), 3u);
  ToolResult f = RunTool("pdffonts " + file.q());
  ASSERT_EQ(f.exitCode, 0) << f.output;
  std::map<std::string, std::string> rows;  // name -> rest of the line
  std::istringstream lines(f.output);
  for (std::string line; std::getline(lines, line);) {
    for (const char* name : {"Helvetica", "liberationsans", "Liberation Sans"})
      if (line.rfind(name, 0) == 0 &&
          (line.size() == std::strlen(name) || line[std::strlen(name)] == ' '))
        rows[name] = line.substr(std::strlen(name));
  }
  ASSERT_EQ(rows.size(), 3u) << f.output;
  EXPECT_NE(rows["Helvetica"].find("Type 1"), std::string::npos) << f.output;
  EXPECT_NE(rows["Helvetica"].find(" no "), std::string::npos) << f.output;
  for (const char* name : {"liberationsans", "Liberation Sans"}) {
    EXPECT_NE(rows[name].find("CID TrueType"), std::string::npos) << f.output;
    EXPECT_NE(rows[name].find(" yes "), std::string::npos) << name << "\n" << f.output;
  }
}

// ---- frames --------------------------------------------------------------------------

// Each frame on an element at page position (15, 22), 30 x 10 mm, drawn on a
// page of its own (an image element without a picture draws just its frame).
TEST(PDFExportFrames, FrameShapesAndLines) {
  const TLumReportColor none = ReportColorNone, red = RGBToReportColor(255, 0, 0),
                        blue = RGBToReportColor(0, 0, 255);
  const TLumReportFrameLines all{flTop, flBottom, flLeft, flRight};
  struct Case {
    const char* name;
    TLumReportFrameShape shape;
    TLumReportFrameLines lines;
    TLumReportColor color, background;
    TLumPenStyle pen;
    int rects, lineCount;
    const char* expected;  // a part of the page content, or ""
  } cases[] = {
      {"rectangle without colours", fsRectangle, all, none, none, psSolid, 0, 0, ""},
      {"stroked rectangle",
       fsRectangle,
       {},
       red,
       none,
       psSolid,
       1,
       0,
       "1 0 0 RG\r\n1 J\r\n1 w\r\n42.52 751.29 85.04 28.35 re\r\nS\r\n"},
      {"filled rectangle",
       fsRectangle,
       {},
       none,
       blue,
       psSolid,
       1,
       0,
       "42.52 751.29 85.04 28.35 re\r\nf\r\n"},
      {"filled and stroked rectangle with lines", fsRectangle, all, red, blue, psSolid, 1, 0,
       "re\r\nb\r\n"},
      {"top line in black for no colour",
       fsNone,
       {flTop},
       none,
       none,
       psSolid,
       0,
       1,
       "0 0 0 RG\r\n0 0 0 rg\r\n1 J\r\n1 w\r\n42.52 779.64 m\r\n127.56 779.64 l\r\nS\r\n"},
      {"four dashed lines", fsNone, all, red, none, psDash, 0, 4, "[5 5] 0 d"},
      {"shadow frame draws nothing", fsShadow, all, red, blue, psSolid, 0, 0, ""},
      {"rounded frame draws nothing", fsRoundedRect, {}, red, blue, psSolid, 0, 0, ""},
  };
  TRenderedReport r;
  for (const Case& c : cases) {
    auto* band = r.AddBand(r.AddA4(), 10, 20, 190, 30);
    auto* e = r.Add<TLumReportImage>(band, 5, 2, 30, 10);
    e->Frame()->SetShape(c.shape);
    e->Frame()->SetLines(c.lines);
    e->Frame()->SetColor(c.color);
    e->Frame()->SetBackgroundColor(c.background);
    e->Frame()->SetPen(c.pen);
  }
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string content = ContentOf(exporter, static_cast<int>(i));
    EXPECT_EQ(CountOf(content, " re\r\n"), cases[i].rects) << content;
    EXPECT_EQ(CountOf(content, " l\r\n"), cases[i].lineCount) << content;
    EXPECT_NE(content.find(cases[i].expected), std::string::npos) << content;
  }
}

// ---- bands cut off at the page's bottom ----------------------------------------------

// A band filled red from 10 to 310 mm, cut off at 200 mm, and below it an
// uncut red band from 250 to 270 mm. Rendered by poppler at 36 dpi: red above
// the cut, white between the cut and the second band, and red again there
// (the colour in force before the cut is not taken for granted after it).
TEST(PDFExportClip, NothingOfACutOffBandShowsBelowTheCut) {
  LUM_REQUIRE_TOOL("pdftoppm");
  const TLumReportColor red = RGBToReportColor(255, 0, 0);
  TRenderedReport r;
  TLumReportCustomPage* page = r.AddA4();
  auto* cut = r.AddBand(page, 10, 10, 190, 300);
  cut->RTClipBottom = 200;
  auto* below = r.AddBand(page, 10, 250, 190, 20);
  for (TLumReportCustomBand* band : {cut, below}) {
    band->Frame()->SetShape(fsRectangle);
    band->Frame()->SetBackgroundColor(red);
  }
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());
  const std::string content = ContentOf(exporter, 0);
  EXPECT_EQ(CountOf(content, " re W n\r\n"), 1) << content;

  TempPath image(".ppm");
  const std::string stem = image.str().substr(0, image.str().size() - 4);
  ToolResult t = RunTool("pdftoppm -r 36 -singlefile " + file.q() + " '" + stem + "'");
  ASSERT_EQ(t.exitCode, 0) << t.output;
  const std::string ppm = ReadFile(image.str());
  std::istringstream header(ppm);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  ASSERT_EQ(magic, "P6");
  const size_t pixels = ppm.size() - static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  auto rgbAt = [&](float mmDown) {
    const auto row = static_cast<size_t>(mmDown * 36 / 25.4f);
    const size_t at =
        pixels + (row * static_cast<size_t>(width) + static_cast<size_t>(width / 2)) * 3;
    return std::string(ppm, at, 3);
  };
  const std::string redPixel("\xff\x00\x00", 3), whitePixel("\xff\xff\xff", 3);
  EXPECT_EQ(rgbAt(100), redPixel);
  EXPECT_EQ(rgbAt(195), redPixel);
  EXPECT_EQ(rgbAt(205), whitePixel);
  EXPECT_EQ(rgbAt(245), whitePixel);
  EXPECT_EQ(rgbAt(260), redPixel);
  EXPECT_EQ(rgbAt(280), whitePixel);
}

// ---- shapes --------------------------------------------------------------------------

// Each shape in a 20 x 10 mm box whose top-left corner is at page position
// (10, 20), on a page of its own.
TEST(PDFExportShapes, ShapeTypesAndOrientations) {
  const TLumReportColor none = ReportColorNone, red = RGBToReportColor(255, 0, 0);
  struct Case {
    const char* name;
    TLumReportShapeType type;
    TLumReportOrientation orientation;
    TLumReportColor color, frameBackground;
    int rects, lineCount, curves;
    const char* expected;
  } cases[] = {
      // First point: 10 mm right of the box's left edge, at its top.
      {"south-west triangle", stTriangle, orSouthWest, red, none, 0, 3, 0,
       "1 0 0 RG\r\n1 0 0 rg\r\n1 J\r\n1 w\r\n56.69 785.31 m\r\n85.04 771.13 l\r\nS\r\n"},
      {"north triangle", stTriangle, orNorth, red, none, 0, 3, 0,
       "56.69 785.31 m\r\n28.35 756.96 l\r\n"},
      {"west triangle", stTriangle, orWest, red, none, 0, 3, 0,
       "85.04 785.31 m\r\n28.35 771.13 l\r\n"},
      {"north line", stLine, orNorth, red, none, 0, 1, 0, "56.69 785.31 m\r\n56.69 756.96 l\r\n"},
      {"east line", stLine, orEast, red, none, 0, 1, 0, "28.35 771.13 m\r\n85.04 771.13 l\r\n"},
      {"north-east line", stLine, orNorthEast, red, none, 0, 1, 0,
       "85.04 785.31 m\r\n28.35 756.96 l\r\n"},
      // Centred in the box: a 10 mm circle 5 mm from the left edge.
      {"circle", stCircle, orNorth, red, none, 0, 0, 4, "42.52 771.13 m\r\n"},
      {"square", stSquare, orNorth, red, none, 1, 0, 0, "42.52 756.96 28.35 28.35 re\r\nS\r\n"},
      {"ellipse", stEllipse, orNorth, red, none, 0, 0, 4, "28.35 771.13 m\r\n"},
      {"rounded rectangle draws nothing", stRoundedRect, orNorth, red, none, 0, 0, 0, ""},
      {"no colour", stTriangle, orNorth, none, none, 0, 0, 0, ""},
      // Only the frame's filled rectangle.
      {"colour of the frame background", stTriangle, orNorth, red, red, 1, 0, 0, "re\r\nf\r\n"},
  };
  TRenderedReport r;
  for (const Case& c : cases) {
    auto* band = r.AddBand(r.AddA4(), 10, 20, 190, 30);
    auto* s = r.Add<TLumReportShape>(band, 0, 0, 20, 10);
    s->SetShapeType(c.type);
    s->SetOrientation(c.orientation);
    s->SetColor(c.color);
    if (c.frameBackground != none) {
      s->Frame()->SetShape(fsRectangle);
      s->Frame()->SetBackgroundColor(c.frameBackground);
    }
  }
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string content = ContentOf(exporter, static_cast<int>(i));
    EXPECT_EQ(CountOf(content, " re\r\n"), cases[i].rects) << content;
    EXPECT_EQ(CountOf(content, " l\r\n"), cases[i].lineCount) << content;
    EXPECT_EQ(CountOf(content, " c\r\n"), cases[i].curves) << content;
    EXPECT_NE(content.find(cases[i].expected), std::string::npos) << content;
  }
}

// ---- pictures ------------------------------------------------------------------------

std::unique_ptr<TLumReportPicture> Picture(int w, int h, platform::TRGBAPixel p) {
  auto pic = std::make_unique<TLumReportPicture>(w, h);
  pic->Fill(p);
  return pic;
}

// pdfimages -list: one row per image drawn; the object number per row.
std::vector<std::string> ImageObjects(const TempPath& file) {
  ToolResult t = RunTool("pdfimages -list " + file.q());
  EXPECT_EQ(t.exitCode, 0) << t.output;
  std::vector<std::string> objects;
  std::istringstream lines(t.output);
  std::string line;
  std::getline(lines, line);  // header
  std::getline(lines, line);  // rule
  while (std::getline(lines, line)) {
    std::istringstream cols(line);
    std::vector<std::string> c;
    for (std::string w; cols >> w;) c.push_back(w);
    if (c.size() >= 11) objects.push_back(c[10]);
  }
  return objects;
}

TEST(PDFExportPictures, EqualPicturesAreStoredOnce) {
  LUM_REQUIRE_TOOL("pdfimages");
  TRenderedReport r;
  auto* band = r.AddBand(r.AddA4(), 10, 20, 190, 60);
  const platform::TRGBAPixel teal{0, 128, 128, 255};
  // Not stretched: 96 x 48 pixels at 96 per inch are 1 x 0.5 inch.
  auto* a = r.Add<TLumReportImage>(band, 0, 0, 20, 10);
  a->SetImage(Picture(96, 48, teal));
  auto* b = r.Add<TLumReportImage>(band, 30, 0, 20, 10);
  b->SetImage(Picture(96, 48, teal));
  b->SetStretched(true);
  auto* c = r.Add<TLumReportImage>(band, 60, 0, 20, 10);
  c->SetImage(Picture(96, 48, {255, 0, 0, 255}));
  // A check box draws its run-time picture at its own size, without frame.
  auto* box = r.Add<TLumReportCheckbox>(band, 90, 0, 3, 3);
  box->SetTestResult(true);
  box->Frame()->SetShape(fsRectangle);
  box->Frame()->SetColor(0);
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());

  std::vector<std::string> objects = ImageObjects(file);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0], objects[1]);
  EXPECT_EQ(std::set<std::string>(objects.begin(), objects.end()).size(), 3u);
  EXPECT_EQ(exporter.Document()->Images().Count(), 3u);

  const std::string content = ContentOf(exporter, 0);
  EXPECT_NE(content.find("q\r\n72 0 0 36 28.35 756.96 cm\r\n/I0 Do"), std::string::npos) << content;
  EXPECT_NE(content.find("q\r\n56.69 0 0 28.35 113.39 756.96 cm\r\n/I0 Do"), std::string::npos)
      << content;
  EXPECT_NE(content.find("q\r\n8.50 0 0 8.50 283.46 776.80 cm\r\n/I2 Do"), std::string::npos)
      << content;
  EXPECT_EQ(CountOf(content, " re\r\n"), 0) << content;
}

// An element class the exporter does not know, drawn by a registered image
// renderer into a picture that the exporter places at the element's base point.
class TTestBadge : public TLumReportElement {
  LUM_ELEMENT_CLASS(TTestBadge)
 public:
  using TLumReportElement::TLumReportElement;
};
LUM_ELEMENT_META(TTestBadge, TLumReportElement, "PDFExportTestBadge")

TEST(PDFExportPictures, UnknownElementsComeThroughTheirImageRenderer) {
  LUM_REQUIRE_TOOL("pdfimages");
  if (gElementFactory().IndexOfElementClass(&TTestBadge::StaticClass()) < 0)
    TTestBadge::StaticClass().RegisterElement()->ImageRenderCallback =
        [](TLumReportElement*, platform::TRGBAImage* image) {
          image->Fill({0, 0, 255, 255});
        };
  TRenderedReport r;
  auto* band = r.AddBand(r.AddA4(), 10, 20, 190, 30);
  auto* badge = r.Add<TTestBadge>(band, 5, 2, 30, 10);
  badge->Frame()->SetShape(fsRectangle);
  badge->Frame()->SetColor(0);
  TLumReportExportPDF exporter;
  TempPath file;
  ExportTo(r, exporter, file);
  ExpectQpdfClean(file.str());

  const std::string content = ContentOf(exporter, 0);
  EXPECT_NE(content.find("42.52 751.29 85.04 28.35 re\r\nS\r\n"), std::string::npos) << content;
  EXPECT_NE(content.find("q\r\n85.04 0 0 28.35 42.52 751.29 cm\r\n/I0 Do"), std::string::npos)
      << content;
  // 30 x 10 mm at 72 dots per inch.
  ToolResult t = RunTool("pdfimages -list " + file.q());
  EXPECT_TRUE(std::regex_search(t.output, std::regex("image +85 +28 "))) << t.output;
}

}  // namespace
}  // namespace lum::pdf::testing
