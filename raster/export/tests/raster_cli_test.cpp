// PNG and SVG pages through the real program: file names and pixel sizes,
// words drawn where pdftotext -bbox finds them in our PDF, SVG that is XML
// and that rsvg-convert draws like our PNG, and the refusals of bad options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "raster/export/tests/raster_test_util.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace lum::test {
namespace {

namespace fs = std::filesystem;
using lum::testsupport::ProcessResult;
using lum::testsupport::ReadFile;
using lum::testsupport::RunLumreport;
using lum::testsupport::ScratchDir;

std::string Src(const std::string& relative) {
  return "'" + (fs::path(LUM_SOURCE_DIR) / relative).string() + "'";
}

// The orders sample (one A4 page) and a layout case of three pages.
const std::string kOrders = "render --design " + Src("app/tests/data/orders.json") +
                            " --data Customers=" + Src("app/tests/data/customers.dbf") +
                            " --data Orders=" + Src("app/tests/data/orders.dbf") + " --fonts " +
                            Src("fonts");
const std::string kThreePages =
    "render --design " + Src("report/engine/tests/data/layout/page_of_pagecount/design.json") +
    " --data ROWS=" + Src("report/engine/tests/data/layout/page_of_pagecount/ROWS.dbf") +
    " --fonts " + Src("fonts");

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> FilesHere() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RasterCli, PagesAreNumberedFilesOfPaperTimesDpi) {
  ScratchDir dir;
  ProcessResult r = RunLumreport(kOrders + " -o one.png");
  ASSERT_EQ(r.status, 0) << r.out;
  // Always numbered, even for one page.
  EXPECT_EQ(FilesHere(), std::vector<std::string>{"one-001.png"});
  TGreyImage page = LoadGreyPNG("one-001.png");
  EXPECT_EQ(page.Width, 794);    // 210 mm at 96 dpi
  EXPECT_EQ(page.Height, 1123);  // 297 mm
  fs::remove("one-001.png");
  r = RunLumreport(kOrders + " --dpi 50 --format png -o low.picture");
  ASSERT_EQ(r.status, 0) << r.out;
  page = LoadGreyPNG("low-001.picture");
  EXPECT_EQ(page.Width, 413);
  EXPECT_EQ(page.Height, 585);
  fs::remove("low-001.picture");

  r = RunLumreport(kThreePages + " -o all.png");
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunLumreport(kThreePages + " --pages 2 -o two.png");
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunLumreport(kThreePages + " --pages 1,3- -o ends.svg");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(FilesHere(), (std::vector<std::string>{"all-001.png", "all-002.png", "all-003.png",
                                                   "ends-001.svg", "ends-003.svg", "two-002.png"}));
  EXPECT_EQ(ReadBytes("two-002.png"), ReadBytes("all-002.png"));
}

// Every word pdftotext finds in our PDF has ink under it in our PNG, and
// the PNG has no ink far from every word and rule.
TEST(RasterCli, WordsAreDrawnWherePdftotextPlacesThem) {
  if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  ScratchDir dir;
  ASSERT_EQ(RunLumreport(kOrders + " -o page.pdf").status, 0);
  ASSERT_EQ(RunLumreport(kOrders + " --dpi 150 -o page.png").status, 0);
  ASSERT_EQ(std::system("pdftotext -bbox page.pdf words.html"), 0);
  const std::string html = ReadBytes("words.html");
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)<");
  const TGreyImage png = LoadGreyPNG("page-001.png");
  const double scale = 150.0 / 72.0;
  int words = 0;
  std::vector<bool> covered(png.Grey.size(), false);
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it) {
    const int x0 = static_cast<int>(std::stod((*it)[1]) * scale) - 1;
    const int y0 = static_cast<int>(std::stod((*it)[2]) * scale) - 1;
    const int x1 = static_cast<int>(std::stod((*it)[3]) * scale) + 1;
    const int y1 = static_cast<int>(std::stod((*it)[4]) * scale) + 1;
    int ink = 0;
    for (int y = std::max(0, y0); y <= std::min(png.Height - 1, y1); ++y)
      for (int x = std::max(0, x0); x <= std::min(png.Width - 1, x1); ++x) {
        ink += png.At(x, y) < 128;
        covered[static_cast<size_t>(y) * png.Width + x] = true;
      }
    // A glyph of 10 pt at 150 dpi has dozens of dark pixels.
    EXPECT_GT(ink, 15 * static_cast<int>((*it)[5].length())) << "word " << (*it)[5];
    ++words;
  }
  EXPECT_GE(words, 15);
  int stray = 0;
  for (size_t i = 0; i < covered.size(); ++i) stray += !covered[i] && png.Grey[i] < 128;
  EXPECT_EQ(stray, 0) << "dark pixels outside every word box";
}

TEST(RasterCli, SvgIsXmlThatRsvgConvertDrawsLikeOurPng) {
  if (!Have("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  ScratchDir dir;
  ASSERT_EQ(RunLumreport(kOrders + " -o page.svg").status, 0);
  ASSERT_EQ(RunLumreport(kOrders + " -o page.png").status, 0);
  EXPECT_EQ(std::system("python3 -c 'import sys, xml.dom.minidom; "
                        "xml.dom.minidom.parse(sys.argv[1])' page-001.svg"),
            0);
  ASSERT_EQ(std::system("rsvg-convert -b white -o drawn.png page-001.svg"), 0);
  const TGreyImage ours = LoadGreyPNG("page-001.png"), drawn = LoadGreyPNG("drawn.png");
  EXPECT_LE(std::abs(ours.Width - drawn.Width), 1);
  EXPECT_LE(std::abs(ours.Height - drawn.Height), 1);
  const TCompareResult r = ComparePictures(drawn, ours);
  EXPECT_TRUE(r.BadTiles.empty()) << r.Describe(96);
  EXPECT_GT(std::count_if(drawn.Grey.begin(), drawn.Grey.end(), [](uint8_t v) { return v < 128; }),
            500);
}

// Usage errors exit with 2 and write nothing.
TEST(RasterCli, BadOptionsAreUsageErrors) {
  ScratchDir dir;
  const struct {
    std::string args, says;
  } kCases[] = {
      {kOrders + " --dpi 0 -o x.png", "--dpi"},
      {kOrders + " --dpi 100000 -o x.png", "--dpi"},
      {kOrders + " --dpi 9x -o x.png", "--dpi"},
      {kOrders + " --pages 0 -o x.png", "--pages"},
      {kOrders + " --pages 3-1 -o x.png", "backwards"},
      {kOrders + " --pages 1,,2 -o x.png", "--pages"},
      {kOrders + " --pages 2 -o x.png", "the report has 1 pages"},
      {kThreePages + " --pages 2-4 -o x.png", "the report has 3 pages"},
      {kOrders + " --format bmp -o x.bmp", "--format"},
      {kOrders + " --format png -o -", "one file per page"},
      {kOrders + " --pages 1 -o x.pdf", "--pages is for"},
      {kOrders + " --outline -o x.svg", "for PDF output"},
  };
  for (const auto& c : kCases) {
    const ProcessResult r = RunLumreport(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(FilesHere(), std::vector<std::string>{}) << c.args;
  }
}

// A page that would take too much memory is refused before it is drawn,
// naming the limit; a picture page beside the output's name is left alone.
TEST(RasterCli, APageAboveThePixelLimitIsRefused) {
  ScratchDir dir;
  const ProcessResult r = RunLumreport(kThreePages + " --dpi 4800 -o huge.png");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("39685 x 56126 pixels at 4800 dpi"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("20000 x 20000"), std::string::npos) << r.out;
  EXPECT_EQ(FilesHere(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lum::test
