// Text in every script through the whole chain, checked by outside readers:
// the world sample (data/world.json over data/world.csv) and small designs
// made here. Fonts come from Debian's fonts-noto-core and fonts-noto-cjk.
//
// What the readers of Debian 12 give back: pdftotext prints right-to-left
// text in logical order between bidi embedding marks (U+202B ... U+202C) and
// may move spaces; mutool draw -F txt prints it in visual order. So text is
// compared per memo region with pdftotext, embedding marks and spaces
// removed, a lam-alef ligature's letters accepted in either order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/strutils.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace text_scripts_test {

namespace fs = std::filesystem;
using lum::testsupport::ReadFile;

const char* const kNotoCore = "/usr/share/fonts/truetype/noto";
const char* const kNotoCJK = "/usr/share/fonts/opentype/noto";

std::string Shell(const std::string& command, int* status = nullptr) {
  const lum::testsupport::ProcessResult r = lum::testsupport::RunShell(command);
  if (status) *status = r.status;
  return r.out;
}

std::string FontArgs() {
  return " --fonts " + std::string(LUM_SOURCE_DIR) + "/fonts --fonts " + kNotoCore + " --fonts " +
         kNotoCJK;
}

double Pt(double mm) {
  return mm * 72.0 / 25.4;
}

// The text pdftotext finds in a rectangle of page 1 (millimetres).
std::string TextIn(const std::string& pdf, double left, double top, double width, double height) {
  char cmd[512];
  std::snprintf(cmd, sizeof cmd, "pdftotext -r 72 -x %d -y %d -W %d -H %d '%s' - 2>&1",
                static_cast<int>(Pt(left)), static_cast<int>(Pt(top)),
                static_cast<int>(std::ceil(Pt(width))), static_cast<int>(std::ceil(Pt(height))),
                pdf.c_str());
  return Shell(cmd);
}

// Spaces, line ends, form feeds and bidi embedding marks removed.
std::string Bare(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\n' || c == '\f' || c == '\r') {
      ++i;
      continue;
    }
    // U+200E, U+200F, U+202A..U+202E
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      const unsigned char d = static_cast<unsigned char>(s[i + 2]);
      if (d == 0x8E || d == 0x8F || (d >= 0xAA && d <= 0xAE)) {
        i += 3;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Lam followed by alef (any form) swapped: a ligature's letters in either order.
std::string SwapLamAlef(const std::string& s) {
  static const std::regex pair("\xD9\x84(\xD8[\xA2\xA3\xA5\xA7])");
  return std::regex_replace(s, pair, "$1\xD9\x84");
}

void ExpectSameText(const std::string& got, const std::string& expected) {
  const std::string g = Bare(got), e = Bare(expected);
  EXPECT_TRUE(g == e || g == SwapLamAlef(e) || SwapLamAlef(g) == e)
      << "got <" << got << "> expected <" << expected << ">";
}

// The checks every PDF here must pass: qpdf, poppler, mupdf and Ghostscript
// read it without a complaint.
void CheckReaders(const std::string& pdf) {
  int status = 0;
  const std::string qpdf = Shell("qpdf --check '" + pdf + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << qpdf;
  const std::string poppler = Shell("pdftoppm -r 30 -png '" + pdf + "' page 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(poppler, "");
  const std::string mupdf = Shell("mutool draw -q -o page-%d.png '" + pdf + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  // Debian's mutool is built without colour management and says so.
  EXPECT_EQ(std::regex_replace(mupdf, std::regex("warning: ICC support is not available\n"), ""),
            "");
  const std::string gs =
      Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + pdf + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(gs.find("rror"), std::string::npos) << gs;
}

struct TMemo {
  TMemo(std::string name, std::string text, std::string font, double left, double top, double width,
        double height, std::string align = "taLeftJustified")
      : Name(std::move(name)),
        Text(std::move(text)),
        Font(std::move(font)),
        Left(left),
        Top(top),
        Width(width),
        Height(height),
        Align(std::move(align)) {}
  std::string Name, Text, Font;
  double Left, Top, Width, Height;
  std::string Align;
  std::string Options;
};

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A design of one page header band holding the memos.
std::string Design(const std::vector<TMemo>& memos, const std::string& fallback = "") {
  std::ostringstream d;
  d << R"({"Report": {"Name": "T", "TwoPass": false,)";
  if (!fallback.empty()) d << R"("FallbackFonts": )" << fallback << ",";
  d << R"("Pages": {"0": {"Name": "P", "PageSize.PaperName": "A4", "PageSize.Width": 210,
      "PageSize.Height": 297, "FontName": "LiberationSans", "FontSize": 10,
      "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
      "Children": {"0": {"PageHeaderBand": {"Name": "H",
      "Layout": {"Top": 0, "Left": 0, "Width": 190, "Height": 120}, "Children": {)";
  for (size_t i = 0; i < memos.size(); ++i) {
    const TMemo& m = memos[i];
    d << (i ? "," : "") << '"' << i << R"(": {"Memo": {"Name": )" << JsonString(m.Name)
      << R"(, "Layout": {"Top": )" << m.Top << R"(, "Left": )" << m.Left << R"(, "Width": )"
      << m.Width << R"(, "Height": )" << m.Height << R"(}, "Text": )" << JsonString(m.Text)
      << R"(, "UseParentFont": false, "FontName": )" << JsonString(m.Font)
      << R"(, "FontSize": 12, "Options": )" << JsonString(m.Options)
      << R"(, "StretchMode": "smDontStretch", "TextAlignment": {"Horizontal": ")" << m.Align
      << R"(", "Vertical": "tlTop", "LeftMargin": 1, "RightMargin": 1}}})";
  }
  d << "}}}}}}}}";
  return d.str();
}

struct TWord {
  double XMin, YMin, XMax, YMax;  // points
  std::string Text;
};

// The words pdftotext -bbox finds on page 1.
std::vector<TWord> Words(const std::string& pdf) {
  const std::string html = Shell("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
  static const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<TWord> words;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it)
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4]), (*it)[5]});
  return words;
}

class TextScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(std::string(kNotoCore) + "/NotoSans-Regular.ttf"))
        << "fonts-noto-core is needed (scripts/deps.sh installs it)";
    ASSERT_TRUE(fs::exists(std::string(kNotoCJK) + "/NotoSansCJK-Regular.ttc"))
        << "fonts-noto-cjk is needed";
  }

  std::string Render(const std::string& design, const std::string& extra = "",
                     std::string* err = nullptr) {
    std::ofstream("design.json") << design;
    const auto r = lum::testsupport::RunLumreport(
        "render --design design.json" + FontArgs() + " --subset --compress -o out.pdf " + extra,
        true);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (err) *err = r.err;
    return (fs::current_path() / "out.pdf").string();
  }

  lum::testsupport::ScratchDir FDir;
};

// The world sample: every script extracts as its logical text from its own
// memo, the CJK font is embedded as a CFF program, and the readers agree.
TEST_F(TextScripts, WorldSampleExtractsEveryScript) {
  const std::string src = LUM_SOURCE_DIR;
  const auto r = lum::testsupport::RunLumreport(
      "render --design " + src + "/data/world.json --data Customers=" + src + "/data/world.csv" +
          FontArgs() + " --subset --compress -o world.pdf",
      true);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string pdf = (fs::current_path() / "world.pdf").string();
  CheckReaders(pdf);
  const std::string fonts = Shell("pdffonts '" + pdf + "'");
  EXPECT_NE(fonts.find("NotoSansCJKsc-Regular"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("CID Type 0C"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("NotoSansArabic-Regular"), std::string::npos) << fonts;

  std::ifstream csv(src + "/data/world.csv");
  std::string line;
  std::getline(csv, line);  // header
  int row = 0;
  while (std::getline(csv, line)) {
    std::vector<std::string> f(1);
    bool quoted = false;
    for (char c : line) {
      if (c == '"')
        quoted = !quoted;
      else if (c == ',' && !quoted)
        f.emplace_back();
      else
        f.back() += c;
    }
    ASSERT_EQ(f.size(), 5u) << line;
    SCOPED_TRACE(f[0]);
    // Bands of 16 mm below a 16 mm page header, inside 10 mm margins.
    const double top = 10 + 16 + 16.0 * row;
    ExpectSameText(TextIn(pdf, 35, top + 0.5, 55, 6), f[1]);
    ExpectSameText(TextIn(pdf, 90, top + 0.5, 110, 5.5), f[2]);
    ++row;
  }
  EXPECT_EQ(row, 9);
}

// A right-to-left paragraph starts at the right edge, its words go right to
// left, numbers keep their order; taRightJustified puts it at the left edge.
// A CJK paragraph wraps inside its width.
TEST_F(TextScripts, RightToLeftAlignmentAndCJKWrapping) {
  std::string err;
  const std::string pdf = Render(
      Design(
          {{"He", "שלום עולם 123", "NotoSansHebrew-Regular", 0, 0, 100, 8},
           {"HeEnd", "שלום עולם", "NotoSansHebrew-Regular", 0, 10, 100, 8, "taRightJustified"},
           {"Zh", "北京市朝阳区建国路八十八号北京市朝阳区建国路八十八号北京市朝阳区建国路八十八号",
            "NotoSansCJKsc-Regular", 0, 30, 40, 60}}),
      "", &err);
  CheckReaders(pdf);
  const double memoLeft = Pt(10), memoRight = Pt(110), margin = Pt(1);
  std::vector<TWord> first, second;
  double zhMaxX = 0, zhMinX = 1e9;
  std::vector<double> zhLines;
  for (const TWord& w : Words(pdf)) {
    if (w.YMax < Pt(10 + 10))
      first.push_back(w);
    else if (w.YMax < Pt(10 + 20))
      second.push_back(w);
    else {
      zhMaxX = std::max(zhMaxX, w.XMax);
      zhMinX = std::min(zhMinX, w.XMin);
      if (zhLines.empty() || std::fabs(zhLines.back() - w.YMin) > 1) zhLines.push_back(w.YMin);
    }
  }
  // pdftotext -bbox gives right-to-left words in visual order: either way.
  auto at = [](const std::vector<TWord>& ws, const std::string& t) {
    std::u32string u;
    for (size_t i = 0; i < t.size();) u += static_cast<char32_t>(lum::platform::UTF8Next(t, i));
    std::string reversed;
    for (auto it = u.rbegin(); it != u.rend(); ++it) {
      reversed += lum::platform::UTF8Encode(*it);
    }
    for (const TWord& w : ws)
      if (Bare(w.Text) == t || Bare(w.Text) == reversed) return w;
    return TWord{-1, -1, -1, -1, ""};
  };
  const TWord shalom = at(first, "שלום"), olam = at(first, "עולם"), n = at(first, "123");
  ASSERT_GE(shalom.XMin, 0);
  ASSERT_GE(olam.XMin, 0);
  ASSERT_GE(n.XMin, 0);
  EXPECT_NEAR(shalom.XMax, memoRight - margin, 1.5);  // first word at the right edge
  EXPECT_LT(olam.XMax, shalom.XMin);                  // second word to its left
  EXPECT_LT(n.XMax, olam.XMin);                       // the number last, digits in order
  ASSERT_FALSE(second.empty());
  double secondLeft = 1e9;
  for (const TWord& w : second) secondLeft = std::min(secondLeft, w.XMin);
  EXPECT_NEAR(secondLeft, memoLeft + margin, 1.5);
  // The CJK paragraph: several lines, none past the memo's width.
  EXPECT_GE(zhLines.size(), 3u);
  EXPECT_LE(zhMaxX, Pt(10 + 40) + 0.5);
  EXPECT_GE(zhMinX, Pt(10) - 0.5);
  ExpectSameText(TextIn(pdf, 10, 40, 40, 60),
                 "北京市朝阳区建国路八十八号北京市朝阳区建国路八十八号北京市朝阳区建国路八十八号");
}

// A Latin memo in a font without Greek or Chinese draws those characters
// from the fallback fonts (the command line's come first); a character no
// font has is told once on the standard error.
TEST_F(TextScripts, FallbackFontsDrawWhatTheMemoFontLacks) {
  // A Latin-only font made here from the bundled one.
  fs::create_directories("latin");
  int status = 0;
  const std::string made = Shell(
      "/usr/bin/python3 -m fontTools.subset '" + std::string(LUM_SOURCE_DIR) +
          "/fonts/LiberationSans-Regular.ttf' --unicodes=U+0020-007E --output-file=latin/Latin.ttf "
          "--name-IDs='*' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << made;
  std::ofstream("design.json") << Design(
      {{"Mix", "Alpha \xCE\xB1 and \xE5\x8C\x97 end", "LiberationSans", 0, 0, 150, 8},
       {"None", "box \xF3\xB0\x80\x80 here", "LiberationSans", 0, 20, 150, 8}},
      R"(["NotoSansCJKsc-Regular"])");
  const auto r = lum::testsupport::RunLumreport(
      "render --design design.json --fonts latin --fonts " + std::string(kNotoCore) + " --fonts " +
          kNotoCJK + " --fallback-font NotoSans-Regular --subset -o out.pdf",
      true);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string fonts = Shell("pdffonts out.pdf");
  EXPECT_NE(fonts.find("+LiberationSans"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("+NotoSans-Regular"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("+NotoSansCJKsc-Regular"), std::string::npos) << fonts;
  ExpectSameText(TextIn("out.pdf", 10, 10, 150, 8), "Alpha \xCE\xB1 and \xE5\x8C\x97 end");
  // One warning naming the character, however often the text is measured.
  size_t count = 0;
  for (size_t at = r.err.find("U+F0000"); at != std::string::npos;
       at = r.err.find("U+F0000", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << r.err;
  EXPECT_EQ(Bare(TextIn("out.pdf", 10, 30, 150, 8)).substr(0, 3), "box");
}

// A CFF subset holds the outlines of the original font's glyphs (compared
// by fontTools, charstring by charstring, for the glyphs the page uses).
TEST_F(TextScripts, CFFSubsetKeepsTheOutlines) {
  const std::string pdf =
      Render(Design({{"Zh", "中文日本語", "NotoSansCJKjp-Regular", 0, 0, 100, 8}}));
  CheckReaders(pdf);
  int status = 0;
  const std::string script = std::string(LUM_SOURCE_DIR) + "/fonts/tests/data/check_cff_subset.py";
  const std::string out = Shell("/usr/bin/python3 '" + script + "' '" + pdf + "' '" + kNotoCJK +
                                    "/NotoSansCJK-Regular.ttc' 0 2>&1",
                                &status);
  EXPECT_EQ(status, 0) << out;
  // The five characters, .notdef, and what the subsetter keeps with them.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("glyphs compared: (\\d+)"))) << out;
  EXPECT_GE(std::stoi(m[1]), 6) << out;
}

}  // namespace text_scripts_test
