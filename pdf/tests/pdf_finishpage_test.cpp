// Pages finished early (TPDFDocument::FinishPage): the file keeps the bytes of
// a document whose pages are formatted at save time, a finished page refuses
// further drawing, and a subset font drawn over pages finished one after the
// other still reads back and renders with the right glyphs.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "pdf/tests/pdftesttools.h"
#include "platform/streams.h"

namespace lum::pdf {
namespace {

using testing::RunTool;
using testing::TempPath;
using testing::ToolResult;

platform::TRGBAImage SmallPicture() {
  platform::TRGBAImage px(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      px.SetPixel(x, y, {static_cast<uint8_t>(x * 120), 40, static_cast<uint8_t>(y * 200), 200});
  return px;
}

// Three pages in two sections; every page brings characters the earlier ones
// did not use, so the font's glyph list grows after a page was finished.
void DrawGrowingSample(TPDFDocument& doc, TPDFOptions options, bool finish) {
  testing::MakeDeterministic(doc);
  doc.SetOptions(options);
  doc.Infos().Title = "Finished pages";
  doc.StartDocument();
  const int helv = doc.AddFont("Helvetica");
  const int sans = doc.AddFont(testing::SansFontPath(), "LiberationSans");
  doc.Images().AddImageItem().SetImage(SmallPicture());
  TPDFSection& first = doc.Sections().AddSection();
  TPDFSection& second = doc.Sections().AddSection();
  auto done = [&](TPDFSection& section, TPDFPage& page) {
    section.AddPage(page);
    if (finish) doc.FinishPage(page);
  };

  TPDFPage& p1 = doc.Pages().AddPage();
  p1.SetColor(0x102030, false);
  p1.SetFont(sans, 12);
  p1.WriteText(20, 30, "abc 123");
  p1.SetFont(helv, 10);
  p1.WriteText(20, 45, "Standard \xC3\xA4", 0, true);
  p1.SetColor(0x0000CC, true);
  p1.DrawRect(20, 60, 50, 20, 1.5f, true, true);
  p1.DrawImage(20, 100, 30, 20, 0, 30);
  p1.AddExternalLink(20, 30, 40, 6, "https://example.org/a");
  done(first, p1);

  TPDFPage& p2 = doc.Pages().AddPage();
  p2.SetOrientation(ppoLandscape);
  p2.SetFont(sans, 14);
  p2.SetColor(0x0000CC, false);
  p2.WriteText(30, 40, "Zebra Quartz \xE2\x82\xAC", 20, false, true);
  p2.SetPenStyle(ppsDash, 2);
  p2.DrawEllipse(60, 60, 40, 20, 2, false, true);
  done(first, p2);

  TPDFPage& p3 = doc.Pages().AddPage();
  p3.SetFont(sans, 9);
  p3.WriteText(10, 10,
               "xyz Gr\xC3\xBC\xC3\x9F"
               "e abc");
  p3.DrawLine(10, 20, 100, 20, 0.5f);
  done(second, p3);
}

TEST(PdfFinishPage, SameBytesAsPagesFormattedAtSave) {
  struct Case {
    const char* name;
    TPDFOptions options;
  };
  const Case cases[] = {
      {"defaults", TPDFOptions{poCompressFonts, poCompressImages}},
      {"compressed text", TPDFOptions{poCompressText, poCompressFonts}},
      {"subset", TPDFOptions{poSubsetFont}},
      {"subset compressed", TPDFOptions{poSubsetFont, poCompressText, poCompressFonts}},
      {"outlines, metadata, transparency",
       TPDFOptions{poOutLine, poMetadataEntry, poCompressText, poUseImageTransparency}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument atSave, early;
    DrawGrowingSample(atSave, c.options, false);
    DrawGrowingSample(early, c.options, true);
    for (size_t i = 0; i < early.Pages().Count(); ++i) {
      EXPECT_TRUE(early.Pages()[static_cast<int>(i)].Finished());
      EXPECT_EQ(early.Pages()[static_cast<int>(i)].ObjectCount(), 0u);
    }
    const std::string expected = testing::SaveToString(atSave);
    EXPECT_EQ(testing::SaveToString(early), expected);
    // A second save writes the stored pages again.
    EXPECT_EQ(testing::SaveToString(early), expected);
  }
}

TEST(PdfFinishPage, SavingToAFileWritesTheSameBytesInPieces) {
  // Uncompressed pages of text, so that the file is several times the size
  // of the save buffer.
  TPDFDocument doc;
  testing::MakeDeterministic(doc);
  doc.SetOptions({});
  doc.StartDocument();
  const int helv = doc.AddFont("Helvetica");
  TPDFSection& section = doc.Sections().AddSection();
  for (int p = 0; p < 100; ++p) {
    TPDFPage& page = doc.Pages().AddPage();
    page.SetFont(helv, 8);
    for (int line = 0; line < 200; ++line)
      page.WriteText(10, 10 + line, "Page " + std::to_string(p) + " line " + std::to_string(line));
    section.AddPage(page);
    doc.FinishPage(page);
  }
  const std::string expected = testing::SaveToString(doc);
  ASSERT_GT(expected.size(), 3u * 256 * 1024);
  TempPath path;
  doc.SaveToFile(path.str());
  EXPECT_EQ(testing::ReadFile(path.str()), expected);
  testing::ExpectQpdfClean(path.str());
  // Into a platform stream holding older, longer content.
  platform::TMemoryStream stream;
  stream.WriteString(std::string(expected.size() + 5000, 'x'));
  doc.SaveToStream(stream);
  ASSERT_EQ(stream.Size(), static_cast<int64_t>(expected.size()));
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadAll(), expected);
}

TEST(PdfFinishPage, AFinishedPageTakesNoMoreDrawing) {
  TPDFDocument doc;
  testing::MakeDeterministic(doc);
  doc.StartDocument();
  const int helv = doc.AddFont("Helvetica");
  doc.Images().AddImageItem().SetImage(SmallPicture());
  TPDFPage& page = doc.Pages().AddPage();
  page.SetFont(helv, 10);
  page.DrawImage(10, 10, 20, 20, 0);
  doc.Sections().AddSection().AddPage(page);
  doc.FinishPage(page);
  doc.FinishPage(page);  // nothing more to do

  EXPECT_TRUE(page.Finished());
  EXPECT_EQ(page.ObjectCount(), 0u);
  EXPECT_THROW(page.Object(0), EPDF);
  // What the page tree needs of the content is kept.
  EXPECT_TRUE(page.HasImages());
  EXPECT_THROW(page.WriteText(10, 10, "late"), EPDF);
  EXPECT_THROW(page.SetFont(helv, 10), EPDF);
  EXPECT_THROW(page.DrawLine(0, 0, 10, 10, 1), EPDF);
  EXPECT_THROW(page.DrawImage(10, 10, 20, 20, 0), EPDF);
  EXPECT_THROW(page.SetColor(0xFF0000), EPDF);
  // Links are not content: they may still be added.
  page.AddExternalLink(10, 10, 20, 5, "https://example.org/late");

  TPDFDocument other;
  other.StartDocument();
  EXPECT_THROW(other.FinishPage(page), EPDF);

  const std::string pdf = testing::SaveToString(doc);
  EXPECT_NE(pdf.find("/XObject <<\r\n/I0 "), std::string::npos);
  EXPECT_NE(pdf.find("(https://example.org/late)"), std::string::npos);
}

// The embedded font program and its CIDToGIDMap, extracted by qpdf, checked
// with fontTools: every table loads, and every glyph id the map sends a CID to
// has the outline and advance of that CID's glyph in the whole font.
constexpr const char* kCheckSubsetScript = R"PY(
import sys
from fontTools.ttLib import TTFont
src, sub, cmap = TTFont(sys.argv[1]), TTFont(sys.argv[2]), open(sys.argv[3], "rb").read()
for tag in sub.keys():
    if tag != "GlyphOrder":
        sub[tag]
sg, bg = src["glyf"], sub["glyf"]
so, bo = src.getGlyphOrder(), sub.getGlyphOrder()
used = 0
for cid in range(len(cmap) // 2):
    gid = cmap[2 * cid] * 256 + cmap[2 * cid + 1]
    if gid == 0:
        continue
    used += 1
    a, b = so[cid], bo[gid]
    if sg[a].getCoordinates(sg)[0] != bg[b].getCoordinates(bg)[0]:
        sys.exit("outline of CID %d differs" % cid)
    if src["hmtx"][a][0] != sub["hmtx"][b][0]:
        sys.exit("advance of CID %d differs" % cid)
print("OK", used, len(bo))
)PY";

TEST(PdfFinishPage, SubsetFontOverFinishedPagesReadsBack) {
  LUM_REQUIRE_TOOL("qpdf");
  LUM_REQUIRE_TOOL("pdftotext");
  LUM_REQUIRE_TOOL("pdffonts");
  LUM_REQUIRE_TOOL("pdftoppm");
  LUM_REQUIRE_TOOL("mutool");
  LUM_REQUIRE_TOOL("gs");
  LUM_REQUIRE_TOOL("/usr/bin/python3");
  TempPath subset, whole;
  {
    TPDFDocument doc;
    DrawGrowingSample(doc, TPDFOptions{poSubsetFont, poCompressText, poCompressFonts}, true);
    doc.SaveToFile(subset.str());
    TPDFDocument full;
    DrawGrowingSample(full, TPDFOptions{poCompressText, poCompressFonts}, true);
    full.SaveToFile(whole.str());
  }
  testing::ExpectQpdfClean(subset.str());

  // In drawing order (-raw), the rotated line included.
  ToolResult text = RunTool("pdftotext -raw -enc UTF-8 " + subset.q() + " -");
  ASSERT_EQ(text.exitCode, 0) << text.output;
  const char* lines[] = {"abc 123", "Standard \xC3\xA4", "Zebra Quartz \xE2\x82\xAC",
                         "xyz Gr\xC3\xBC\xC3\x9F"
                         "e abc"};
  size_t at = 0;
  for (const char* line : lines) {
    size_t p = text.output.find(line, at);
    EXPECT_NE(p, std::string::npos) << "missing or out of order: " << line << "\n" << text.output;
    if (p != std::string::npos) at = p;
  }
  ToolResult fonts = RunTool("pdffonts " + subset.q());
  EXPECT_TRUE(std::regex_search(
      fonts.output,
      std::regex("\nKOVITB\\+LiberationSans +CID TrueType +Identity-H +yes +yes +yes ")))
      << fonts.output;

  // mutool answers 0 even for a damaged file and complains among its "page"
  // progress lines; the note on missing colour management concerns its build.
  ToolResult mu = RunTool("mutool draw -F stext -o /dev/null " + subset.q());
  EXPECT_EQ(mu.exitCode, 0);
  std::istringstream muLines(mu.output);
  for (std::string line; std::getline(muLines, line);)
    if (line.find("ICC support") == std::string::npos && line.rfind("page ", 0) != 0)
      ADD_FAILURE() << "mutool: " << line;
  ToolResult gs = RunTool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + subset.q());
  EXPECT_EQ(gs.exitCode, 0) << gs.output;
  EXPECT_EQ(gs.output, "");

  // The subset draws what the whole font draws: the same pixels.
  TempPath subsetPng(".subset"), wholePng(".whole");
  ASSERT_EQ(RunTool("pdftoppm -r 60 -gray " + subset.q() + " " + subsetPng.q()).exitCode, 0);
  ASSERT_EQ(RunTool("pdftoppm -r 60 -gray " + whole.q() + " " + wholePng.q()).exitCode, 0);
  for (int page = 1; page <= 3; ++page) {
    const std::string suffix = "-" + std::to_string(page) + ".pgm";
    TempPath a(".subset" + suffix), b(".whole" + suffix);  // removes the pictures
    const std::string pa = subsetPng.str() + suffix, pb = wholePng.str() + suffix;
    std::filesystem::rename(pa, a.str());
    std::filesystem::rename(pb, b.str());
    const std::string pixels = testing::ReadFile(a.str());
    EXPECT_GT(pixels.size(), 1000u);
    EXPECT_TRUE(pixels == testing::ReadFile(b.str())) << "page " << page;
  }

  // The font program and the CIDToGIDMap, by object number.
  const std::string pdf = testing::ReadFile(subset.str());
  std::smatch file, map;
  ASSERT_TRUE(std::regex_search(pdf, file, std::regex("/FontFile2 (\\d+) 0 R")));
  ASSERT_TRUE(std::regex_search(pdf, map, std::regex("/CIDToGIDMap (\\d+) 0 R")));
  TempPath ttf(".ttf"), bin(".bin"), script(".py");
  for (auto [object, target] : {std::pair{file[1].str(), &ttf}, std::pair{map[1].str(), &bin}}) {
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"qpdf", "--show-object=" + object, "--filtered-stream-data", subset.str()});
    ASSERT_EQ(r.status, 0) << r.err;
    testing::WriteFile(target->str(), r.out);
  }
  testing::WriteFile(script.str(), kCheckSubsetScript);
  ToolResult check = RunTool("/usr/bin/python3 " + script.q() + " '" + testing::SansFontPath() +
                             "' " + ttf.q() + " " + bin.q());
  EXPECT_EQ(check.exitCode, 0) << check.output;
  // Every character drawn in the font (space included) has its glyph.
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(check.output, counts, std::regex("OK (\\d+) (\\d+)")))
      << check.output;
  EXPECT_EQ(std::stoi(counts[1].str()), 20);
}

}  // namespace
}  // namespace lum::pdf
