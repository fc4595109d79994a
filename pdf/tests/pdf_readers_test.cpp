// Whole documents checked by real PDF readers: qpdf must find no error or
// warning, and poppler must report the expected pages, sizes, fonts, images
// and text. Each configuration of options writes the same drawing.
#include <gtest/gtest.h>

#include <regex>

#include "fonts/lumparsettf.h"
#include "pdf/tests/pdftesttools.h"

namespace lum::pdf {
namespace {

using testing::RunTool;
using testing::TempPath;

// A 4 x 3 picture: a colour gradient whose right column is half transparent.
platform::TRGBAImage Picture() {
  platform::TRGBAImage px(4, 3);
  // The factors keep each channel within a byte: red reaches 3 * 85 = 255 and green 2 * 127 = 254.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      px.SetPixel(x, y,
                  {static_cast<uint8_t>(x * 85), static_cast<uint8_t>(y * 127), 128,
                   static_cast<uint8_t>(x == 3 ? 128 : 255)});
  return px;
}

// Three pages: A4 portrait, Letter landscape and a custom size; standard and
// embedded fonts with text beyond ASCII, shapes, an image drawn twice and a
// link.
void DrawSample(TPDFDocument& doc) {
  testing::MakeDeterministic(doc);
  // The en dash and the u umlaut lie outside ASCII, so this title is stored as UTF-16 and pdfinfo
  // must decode it again.
  doc.Infos().Title = "Reader check \xE2\x80\x93 \xC3\xBC";
  doc.Infos().Author = "pdf tests";
  doc.Infos().CreationDate = 46000.25;
  doc.StartDocument();
  TPDFSection& section = doc.Sections().AddSection();
  // AddFont returns an index, which SetFont takes later. A name alone picks a standard font; a
  // file path with a name embeds a TrueType font.
  int helv = doc.AddFont("Helvetica");
  int times = doc.AddFont("Times-Roman");
  int sans = doc.AddFont(testing::SansFontPath(), "LiberationSans");
  TPDFImageItem& img = doc.Images().AddImageItem();
  img.SetImage(Picture());

  TPDFPage& p1 = doc.Pages().AddPage();
  p1.SetUnitOfMeasure(uomMillimeters);
  // Together with the translation this turns the y axis round: y becomes the paper height minus y,
  // so text at 30 lands 30 mm below the top edge. The other pages keep y running up from the
  // bottom.
  p1.Matrix().SetYScalation(-1);
  p1.Matrix().SetYTranslation(p1.GetPaperHeight());
  // False sets the fill colour (the rg operator), which is the one text is painted with.
  p1.SetColor(0, false);
  p1.SetFont(helv, 14);
  p1.WriteText(20, 30, "Standard font line \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC");
  p1.SetFont(sans, 12);
  // The literal is split after \x9F because a hex escape takes in all hex digits that follow, and
  // the next letter is an e. Omega is not in WinAnsi, so this line depends on the embedded font's
  // glyph codes.
  p1.WriteText(20, 45,
               "Embedded Gr\xC3\xBC\xC3\x9F"
               "e \xCE\xA9mega \xE2\x80\x93 \xE2\x82\xAC 42");
  p1.SetColor(0xCC0000, false);
  p1.WriteText(20, 60, "Underlined red", 0, true);
  p1.SetColor(0x0000CC, true);
  p1.DrawRect(20, 100, 50, 20, 1.5f, false, true);
  p1.SetColor(0x00CC00, false);
  p1.DrawEllipse(80, 100, 40, 20, 1, true, true);
  p1.SetPenStyle(ppsDashDot, 1);
  p1.DrawLine(20, 110, 190, 110, 0.5f);
  p1.DrawImage(20, 150, 40, 30, 0);
  p1.DrawImage(80, 150, 20, 15, 0, 30);
  // The parentheses in the address have to be escaped inside a PDF literal string;
  // LinkAnnotationTarget checks that they read back unchanged.
  p1.AddExternalLink(20, 60, 60, 6, "https://example.org/report?id=1&x=(2)");
  section.AddPage(p1);

  TPDFPage& p2 = doc.Pages().AddPage();
  p2.SetPaperType(ptLetter);
  p2.SetOrientation(ppoLandscape);
  p2.SetFont(times, 16);
  p2.SetColor(0x202020, false);
  p2.WriteText(30, 180, "Landscape letter page");
  p2.SetFont(sans, 10);
  p2.WriteText(30, 150, "Rotated text", 45);
  p2.DrawRect(100, 50, 30, 20, 1, true, true, 15);
  section.AddPage(p2);

  TPDFPage& p3 = doc.Pages().AddPage();
  p3.SetPaperType(ptCustom);
  // The height comes first: this is a page 300 wide and 400 high, as the pdfinfo check expects.
  p3.SetPaper({400, 300, {}});
  p3.SetFont(sans, 9);
  p3.WriteText(10, 10, "Custom paper");
  section.AddPage(p3);
}

struct Config {
  const char* name;
  TPDFOptions options;
  // Selects the font row expected from pdffonts, so it must agree with poSubsetFont in options.
  bool subset;
};

const Config kConfigs[] = {
    {"exporter settings", TPDFOptions{}, false},
    {"everything compressed",
     TPDFOptions{poCompressText, poCompressFonts, poCompressImages, poUseImageTransparency}, false},
    {"subset font", TPDFOptions{poSubsetFont, poCompressText, poUseImageTransparency}, true},
    {"metadata and outlines", TPDFOptions{poMetadataEntry, poOutLine, poCompressFonts}, false},
};

// Holds no state of its own; it only carries the Config parameter to the test.
class PdfReaders : public ::testing::TestWithParam<Config> {};

TEST_P(PdfReaders, OpenCleanlyWithPagesFontsAndText) {
  // Each tool is required just before its first use, so the checks above it have already run if a
  // later tool is absent.
  LUM_REQUIRE_TOOL("qpdf");
  const Config& cfg = GetParam();
  TPDFDocument doc;
  // The options must be set first, because DrawSample calls StartDocument.
  doc.SetOptions(cfg.options);
  DrawSample(doc);
  TempPath path;
  doc.SaveToFile(path.str());

  testing::ExpectQpdfClean(path.str());

  LUM_REQUIRE_TOOL("pdfinfo");
  // The page range makes pdfinfo print a numbered size line for each page, which the patterns
  // below rely on.
  auto info = RunTool("pdfinfo -f 1 -l 3 " + path.q());
  ASSERT_EQ(info.exitCode, 0) << info.output;
  // Poppler can report a syntax error or warning and still carry on, so the exit code alone does
  // not show that the file was read without complaint.
  EXPECT_EQ(info.output.find("Syntax"), std::string::npos) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages:\\s+3\n"))) << info.output;
  // A4 in points, rounded to whole numbers: 210 mm * 72 / 25.4 = 595.3 and 297 mm gives 841.9.
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +1 size: +595 x 842 pts")))
      << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +2 size: +792 x 612 pts")));
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +3 size: +300 x 400 pts")));
  EXPECT_NE(info.output.find("Title:           Reader check \xE2\x80\x93 \xC3\xBC"),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("Producer:        Vexil Toolkit 1.4"), std::string::npos);

  LUM_REQUIRE_TOOL("pdffonts");
  auto fonts = RunTool("pdffonts " + path.q());
  ASSERT_EQ(fonts.exitCode, 0) << fonts.output;
  EXPECT_EQ(fonts.output.find("Error"), std::string::npos) << fonts.output;
  // The last three columns tell whether the font is embedded, is a subset and has a Unicode map.
  // The leading line break ties the name to the start of a row.
  EXPECT_TRUE(
      std::regex_search(fonts.output, std::regex("\nHelvetica +Type 1 +WinAnsi +no +no +no ")))
      << fonts.output;
  EXPECT_TRUE(
      std::regex_search(fonts.output, std::regex("\nTimes-Roman +Type 1 +WinAnsi +no +no +no ")));
  // The subset tag is compared literally, so it must come out the same on every run. The last yes
  // stands for the Unicode map, without which pdftotext could not turn glyph ids back into text.
  const std::string sansRow =
      cfg.subset ? "\nKOVITC\\+LiberationSans +CID TrueType +Identity-H +yes +yes +yes "
                 : "\nLiberationSans +CID TrueType +Identity-H +yes +no +yes ";
  EXPECT_TRUE(std::regex_search(fonts.output, std::regex(sansRow))) << fonts.output;

  LUM_REQUIRE_TOOL("pdftotext");
  auto text = RunTool("pdftotext -enc UTF-8 " + path.q() + " -");
  ASSERT_EQ(text.exitCode, 0) << text.output;
  EXPECT_EQ(text.output.find("Error"), std::string::npos) << text.output;
  const char* expected[] = {
      "Standard font line \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC",
      "Embedded Gr\xC3\xBC\xC3\x9F"
      "e \xCE\xA9mega \xE2\x80\x93 \xE2\x82\xAC 42",
      "Underlined red",
      "Landscape letter page",

      "Custom paper",
  };
  // Each search starts at the previous hit, which checks the page order as well. After a miss the
  // position stays put, so the remaining lines are still tested.
  size_t at = 0;
  for (const char* line : expected) {
    size_t p = text.output.find(line, at);
    EXPECT_NE(p, std::string::npos) << "missing or out of order: " << line << "\n" << text.output;
    if (p != std::string::npos) at = p;
  }

  LUM_REQUIRE_TOOL("pdfimages");
  auto images = RunTool("pdfimages -list " + path.q());
  ASSERT_EQ(images.exitCode, 0) << images.output;
  // The one image object is drawn twice; with transparency its mask follows.
  bool mask = cfg.options.Contains(poUseImageTransparency);
  // The row must belong to page 1 and show a 4 x 3 RGB image with 3 components of 8 bits. Masks
  // are listed with the type smask, so they do not change the count of two.
  std::regex imageRow("\n +1 +\\d+ image +4 +3 +rgb +3 +8 ");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(images.output.begin(), images.output.end(), imageRow),
                    std::sregex_iterator()),
      2)
      << images.output;
  EXPECT_EQ(images.output.find("smask") != std::string::npos, mask) << images.output;
}

INSTANTIATE_TEST_SUITE_P(Configurations, PdfReaders, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& i) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so "subset font" becomes subset_font.
                           std::string n = i.param.name;
                           // The cast in this loop matters because isalnum is undefined for
                           // negative char values.
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(PdfReadersDetail, LinkAnnotationTarget) {
  LUM_REQUIRE_TOOL("qpdf");
  TPDFDocument doc;
  DrawSample(doc);
  TempPath path;
  doc.SaveToFile(path.str());
  // This JSON form puts u: before a text string and shows it decoded, so the parentheses appear
  // here without their backslashes.
  auto json = RunTool("qpdf --json=2 --json-key=qpdf " + path.q());
  ASSERT_EQ(json.exitCode, 0) << json.output;
  EXPECT_NE(json.output.find("\"/URI\": \"u:https://example.org/report?id=1&x=(2)\""),
            std::string::npos)
      << json.output.substr(0, 3000);
}

// Text is caller data: malformed UTF-8, characters beyond the Basic
// Multilingual Plane, characters a font lacks and characters outside the
// standard fonts' code page still give a valid file.
TEST(PdfReadersDetail, AwkwardText) {
  LUM_REQUIRE_TOOL("qpdf");
  // FF and FE never occur in UTF-8, E2 82 is a euro sign without its last byte, and F0 9F 98 80 is
  // U+1F600, which takes two UTF-16 units.
  const char* texts[] = {
      "bad \xFF\xFE bytes",           "cut \xE2\x82",     "astral \xF0\x9F\x98\x80 face",
      "CJK \xE4\xB8\xAD\xE6\x96\x87", "nul \x01\x1F ctl", "(((unbalanced"};
  for (TPDFOptions options : {TPDFOptions{}, TPDFOptions{poSubsetFont, poCompressText}}) {
    TPDFDocument doc;
    testing::MakeDeterministic(doc);
    doc.SetOptions(options);
    doc.StartDocument();
    int helv = doc.AddFont("Helvetica");
    int sans = doc.AddFont(testing::SansFontPath(), "LiberationSans");
    TPDFPage& p = doc.Pages().AddPage();
    float y = 20;
    // Each text is drawn on one line in both fonts, so the one-byte codes of Helvetica and the
    // glyph codes of the embedded font meet the same input.
    for (const char* t : texts) {
      p.SetFont(helv, 10);
      p.WriteText(10, y, t, 0, true, true);
      p.SetFont(sans, 10);
      p.WriteText(110, y, t, 0, true, true);
      y += 12;
    }
    doc.Sections().AddSection().AddPage(p);
    TempPath path;
    doc.SaveToFile(path.str());
    testing::ExpectQpdfClean(path.str());
    LUM_REQUIRE_TOOL("pdftotext");
    auto r = RunTool("pdftotext -enc UTF-8 " + path.q() + " -");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
    // This text is plain ASCII, so it must survive unchanged; the others only have to leave the
    // file valid.
    EXPECT_NE(r.output.find("(((unbalanced"), std::string::npos) << r.output;
  }
}

// Glyph ids go into literal strings as two raw bytes: those that are "(", ")",
// "\\", CR, LF or NUL must still read back as the same text, with the glyphs
// where they were drawn. The characters are chosen by their glyph ids in the
// bundled font.
TEST(PdfReadersDetail, GlyphCodesThatNeedEscapes) {
  LUM_REQUIRE_TOOL("pdftotext");
  TPDFDocument doc;
  testing::MakeDeterministic(doc);
  doc.SetOptions(TPDFOptions{poSubsetFont, poCompressText});
  doc.StartDocument();
  int sans = doc.AddFont(testing::SansFontPath(), "LiberationSans");
  fonts::TTFFileInfo& ttf = *doc.Fonts()[static_cast<size_t>(sans)].TrueTypeFile();
  std::string text;
  // A glyph id such as 0x28 is written as the bytes 00 28, so the NUL case is covered by the high
  // byte of each of these glyphs. The inner loop stops at the first character that maps to the
  // wanted id.
  for (uint32_t wanted : {0x28u, 0x29u, 0x5Cu, 0x0Du, 0x0Au})
    for (uint32_t c = 0x21; c < 0x7F; ++c)
      if (ttf.GetGlyphIndex(c) == wanted) {
        text += static_cast<char>(c);
        break;
      }
  // Each id adds at most one character, so a length of five proves that all five were found.
  ASSERT_EQ(text.size(), 5u) << "the bundled font's glyph order changed";
  TPDFPage& p = doc.Pages().AddPage();
  p.SetFont(sans, 12);
  p.WriteText(10, 20, "<" + text + ">");
  p.WriteText(10, 40, text + text);
  doc.Sections().AddSection().AddPage(p);
  TempPath path;
  doc.SaveToFile(path.str());
  testing::ExpectQpdfClean(path.str());
  // With y running up, the line at 20 lies below the one at 40. The raw mode keeps the drawing
  // order, so the text written first also comes first here.
  auto r = RunTool("pdftotext -raw -enc UTF-8 " + path.q() + " -");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("<" + text + ">\n" + text + text), std::string::npos) << r.output;
}

// Readers compute text boxes from the descriptor's ascent and descent, which
// are in the 1000-unit glyph space: a 12-point word is about 12 points tall.
TEST(PdfReadersDetail, EmbeddedTextBoxHeight) {
  LUM_REQUIRE_TOOL("pdftotext");
  TPDFDocument doc;
  testing::MakeDeterministic(doc);
  doc.StartDocument();
  int sans = doc.AddFont(testing::SansFontPath(), "LiberationSans");
  TPDFPage& p = doc.Pages().AddPage();
  // In this unit coordinates reach the file as points, so x = 100 is expected back as 100.
  p.SetUnitOfMeasure(uomPixels);
  p.SetFont(sans, 12);
  p.WriteText(100, 700, "Height");
  doc.Sections().AddSection().AddPage(p);
  TempPath path;
  doc.SaveToFile(path.str());
  auto r = RunTool("pdftotext -bbox " + path.q() + " -");
  // The match keeps iterators into r.output, so r has to stay alive and unchanged while m is read.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.output, m,
      std::regex(
          "xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">Height")))
      << r.output;
  double xMin = std::stod(m[1]), yMin = std::stod(m[2]), yMax = std::stod(m[4]);
  EXPECT_NEAR(xMin, 100, 0.5);
  EXPECT_GT(yMax - yMin, 9);
  // Descriptor values left in font units, 2048 to the em in many TrueType fonts, would make the
  // box about twice as tall and break this limit.
  EXPECT_LT(yMax - yMin, 16);
  // The baseline sits at 842 - 700 = 142 points from the top.
  EXPECT_GT(yMax, 141);
  // With the check above, this makes the box straddle the baseline instead of lying wholly on one
  // side.
  EXPECT_LT(yMin, 142);
}

}  // namespace
}  // namespace lum::pdf
