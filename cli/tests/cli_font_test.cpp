// The "lumreport font" subcommands, run as a user runs them, with the
// lumreport program of this build tree (a missing program fails the test).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fonts/lumparsettf.h"
#include "fonts/lumttf.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace lum::fonts {
namespace {

using testsupport::LumreportProgram;
using RunResult = testsupport::ProcessResult;

// Paths start at the source directory set by the build, so the font files are found without
// relying on the working directory.
std::string RepoPath(const std::string& rel) {
  return std::string(LUM_SOURCE_DIR) + "/" + rel;
}

// lumreport with the arguments of `args`, standard error joined to the output.
RunResult Lumreport(const std::string& args) {
  // All arguments travel in one string, which is why the tests put single quotes around paths and
  // texts that must stay one argument.
  return testsupport::RunLumreport(args);
}

// The ASSERT in SetUp is fatal, so without the program the test body is not run and the failure
// names the missing path.
class FontCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(LumreportProgram()))
        << "the lumreport program is not built: " << LumreportProgram();
  }
};

TEST_F(FontCommand, InfoAsJson) {
  const std::string font = RepoPath("fonts/LiberationSans-BoldItalic.ttf");
  // A, A dieresis, Euro, a character outside the BMP.
  const RunResult r =
      Lumreport("font info '" + font + "' --json --text 'A\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80'");
  ASSERT_EQ(r.status, 0) << r.out;
  // Standard error is joined to the output, so a stray warning would make this parse throw and
  // fail the test.
  const auto j = nlohmann::json::parse(r.out);
  // Reference values read with fontTools (bundled_fonts_expected.txt).
  EXPECT_EQ(j["postScriptName"], "LiberationSans-BoldItalic");
  EXPECT_EQ(j["familyName"], "Liberation Sans");
  EXPECT_EQ(j["humanFriendlyName"], "Liberation Sans Bold Italic");
  // JSON arrays compare element by element, so the order of the flags is part of the expectation.
  EXPECT_EQ(j["styleFlags"], (nlohmann::json{"fsRegular", "fsItalic", "fsBold"}));
  EXPECT_EQ(j["unitsPerEm"], 2048);
  EXPECT_EQ(j["ascender"], 1491);
  EXPECT_EQ(j["descender"], -431);
  EXPECT_EQ(j["capHeight"], 1409);
  EXPECT_EQ(j["numGlyphs"], 2622);
  const auto& g = j["glyphs"];
  // The text is ten UTF-8 bytes (1 + 2 + 3 + 4) but four code points, and there is one entry for
  // each code point. The check is fatal because the loop below indexes four entries.
  ASSERT_EQ(g.size(), 4u);
  // Each row holds code point, glyph index and advance in font units. The last character has no
  // glyph in this font, so it gets glyph 0 with that glyph's advance of 1536. The text width
  // counts that advance twice, giving 7169 units in all, or about 46.673 pixels.
  const int expect[4][3] = {
      {65, 36, 1479}, {196, 134, 1479}, {8364, 2088, 1139}, {0x1F600, 0, 1536}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g[i]["codepoint"], expect[i][0]);
    EXPECT_EQ(g[i]["glyph"], expect[i][1]);
    EXPECT_EQ(g[i]["advance"], expect[i][2]);
  }
  // 1479 + 1479 + 1139 + two unmapped surrogates of 1536, at 10 points and 96 DPI.
  EXPECT_NEAR(j["textWidth"].get<double>(),
              (1479 + 1479 + 1139 + 2 * 1536) * 10.0 * 96 / (72 * 2048), 1e-3);
}

TEST_F(FontCommand, InfoAsText) {
  const RunResult r =
      Lumreport("font info '" + RepoPath("fonts/LiberationSans-Regular.ttf") + "' --text AV");
  ASSERT_EQ(r.status, 0) << r.out;
  // Each part is searched for on its own, so the order of the lines is not checked, but the
  // padding inside a part is. V lies 21 code points after A, and its glyph 57 lies 21 after 36.
  for (const char* part : {"PostScript name: LiberationSans\n", "Units per em:    2048\n",
                           "U+0041  glyph    36", "U+0056  glyph    57"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
}

TEST_F(FontCommand, Errors) {
  struct Case {
    std::string args;
    int status;
    const char* part;
  };
  // Status 1 stands for a well-formed command whose file cannot be used, status 2 for a malformed
  // command line. In the second case main prints the usage after the message, so a part such as
  // "FILE" may be found in either text.
  const std::vector<Case> cases = {
      {"font info '" + RepoPath("fonts/CMakeLists.txt") + "'", 1, "Not a TrueType"},
      {"font info '" + RepoPath("fonts/missing.ttf") + "'", 1, "can't be found"},
      {"font info", 2, "FILE"},
      {"font subset '" + RepoPath("fonts/LiberationSans-Regular.ttf") + "' --text abc", 2, "-o"},
      {"font list", 2, "DIR"},
      {"font frobnicate", 2, "unknown font subcommand"},
  };
  for (const auto& c : cases) {
    const RunResult r = Lumreport(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.part), std::string::npos) << c.args << "\n" << r.out;
  }
}

TEST_F(FontCommand, ListAndSubset) {
  const RunResult list = Lumreport("font list '" + RepoPath("fonts") + "'");
  ASSERT_EQ(list.status, 0) << list.out;
  // The tabs on both sides matter: without them "LiberationSans" would also be found inside
  // "LiberationSans-Bold", and a missing regular font would go unnoticed.
  for (const char* ps : {"\tLiberationSans\t", "\tLiberationSans-Bold\t",
                         "\tLiberationSans-Italic\t", "\tLiberationSans-BoldItalic\t"})
    EXPECT_NE(list.out.find(ps), std::string::npos) << ps;
  // Four line ends mean one line per font and nothing more: no heading, no warning from the joined
  // standard error, and no line for other files in the directory.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4);

  testsupport::TempDir dir("cli");
  const std::string out = dir / "sub.ttf";
  const RunResult r = Lumreport("font subset '" + RepoPath("fonts/LiberationSans-Regular.ttf") +
                                "' --text 'Hallo \xc3\x84' -o '" + out + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  // The subset is read back with the font parser, so it has to be a loadable font as well as an
  // existing file.
  TTFFileInfo sub;
  sub.LoadFromFile(out);
  // H and U+00C4 (the bytes C3 84) are in the text and must keep a glyph, H with its advance of
  // 1479. Z is not in the text, so it must map to glyph 0, the missing glyph.
  EXPECT_EQ(sub.GetAdvanceWidth(sub.GetGlyphIndex('H')), 1479);
  EXPECT_NE(sub.GetGlyphIndex(0xC4), 0);
  EXPECT_EQ(sub.GetGlyphIndex('Z'), 0);
}

// An OpenType font with PostScript (CFF) outlines, written by fontTools: its
// names and metrics are shown, and subsetting it fails saying that CFF
// outlines are not supported (and writes nothing).
TEST_F(FontCommand, CffFontInfoWorksAndSubsetNamesTheCause) {
  testsupport::TempDir dir("cff");
  const std::string font = dir / "cff.otf", script = dir / "make_cff.py";
  // The stream is a temporary that is destroyed at the end of this statement, so the script is
  // flushed and closed before python3 reads it.
  std::ofstream(script) << "import sys\n"
                           "from fontTools.fontBuilder import FontBuilder\n"
                           "from fontTools.pens.t2CharStringPen import T2CharStringPen\n"
                           "def box():\n"
                           "    pen = T2CharStringPen(600, None)\n"
                           "    pen.moveTo((50, 0)); pen.lineTo((50, 700)); pen.lineTo((550, 0))\n"
                           "    pen.closePath()\n"
                           "    return pen.getCharString()\n"
                           "fb = FontBuilder(1000, isTTF=False)\n"
                           "fb.setupGlyphOrder(['.notdef', 'A'])\n"
                           "fb.setupCharacterMap({65: 'A'})\n"
                           "fb.setupCFF('LumCffTest', {'FullName': 'Lum Cff Test'},\n"
                           "            {'.notdef': box(), 'A': box()}, {})\n"
                           "fb.setupHorizontalMetrics({'.notdef': (600, 50), 'A': (600, 50)})\n"
                           "fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
                           "fb.setupNameTable({'familyName': 'Lum Cff Test', 'styleName': "
                           "'Regular', 'psName': 'LumCffTest'})\n"
                           "fb.setupOS2()\n"
                           "fb.setupPost()\n"
                           "fb.save(sys.argv[1])\n";
  // Fatal, because everything below needs the font that the script writes.
  ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", script, font}).status, 0)
      << "the outside tool python3 with fontTools is not installed or failed";
  // at() throws on an empty file, so that case fails the test too.
  ASSERT_EQ(testsupport::ReadBytes(font).at(0), 'O');  // "OTTO"
  const RunResult info = Lumreport("font info '" + font + "' --text A");
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("LumCffTest"), std::string::npos) << info.out;
  const std::string out = dir / "sub.ttf";
  const RunResult sub = Lumreport("font subset '" + font + "' --text A -o '" + out + "'");
  // Reading the names works for this font while subsetting is refused with status 1, so the
  // refusal belongs to the subset step and not to loading the font.
  EXPECT_EQ(sub.status, 1);
  EXPECT_NE(sub.out.find("Fonts with CFF outlines are not supported"), std::string::npos)
      << sub.out;
  // The message has to give the unsupported outlines as the cause and must not speak of "Glyph
  // Location".
  EXPECT_EQ(sub.out.find("Glyph Location"), std::string::npos) << sub.out;
  // A refused subset must not leave a file, not even an empty one, at the -o path.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace lum::fonts
