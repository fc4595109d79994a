// A subset font used the way a PDF writer uses it: content streams keep the
// full font's glyph ids and a CIDToGIDMap built from NewGlyphID translates
// them. A small hand-written PDF is checked with qpdf and poppler: the file is
// valid, its text extracts, and it renders exactly like the same page with
// the whole font embedded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fonts/lumfontutil.h"
#include "fonts/lumttfsubsetter.h"
#include "fonts/tests/test_common.h"

namespace lum::fonts {
namespace {

using Bytes = std::vector<uint8_t>;

bool HaveTool(const std::string& name) {
  return testsupport::ProgramAvailable(name);
}

// Standard output and standard error of a command line (run without a
// shell) together; `rc` is its exit status.
std::string RunCapture(const std::string& cmd, int& rc) {
  testsupport::RunOptions merged;
  merged.mergeErr = true;
  const testsupport::ProcessResult r = testsupport::RunCommand(cmd, merged);
  rc = r.status;
  return r.out;
}

// Gives exactly four uppercase hex digits, the two-byte code form that the content string and the
// ToUnicode map both use: glyph 36 becomes "0024". The mask drops higher bits, which also keeps
// the result within the buffer.
std::string Hex4(uint32_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// Writes a one-page PDF showing `text` in a Type0/CIDFontType2 font; with
// `subset` the font program is the subset and a CIDToGIDMap is added.
Bytes MakePdf(TTFFileInfo& info, const std::string& text, bool subset) {
  TTextMappingList mapping;
  const std::u16string units = Utf8ToUtf16(text);
  for (char16_t u : units) mapping.Add(u, info.GetGlyphIndex(static_cast<uint16_t>(u)));
  std::string content = "BT /F0 28 Tf 10 30 Td <";
  // Reads the source glyph ids in text order; the sort further down reorders the list without
  // touching this string.
  for (char16_t u : units) content += Hex4(mapping.FindCharID(u)->GlyphID);
  content += "> Tj ET";

  Bytes program;
  if (subset) {
    // Running the subsetter also changes the mapping: it fills in NewGlyphID, which the
    // CIDToGIDMap below reads, and adds an entry for character 0. It therefore has to come before
    // the loops.
    TFontSubsetter s(&info, &mapping);
    program = s.SaveToBytes();
  } else {
    program = testsupport::ReadBytes(info.FFileName);
  }
  mapping.Sort();
  std::string widths, tounicode, cidToGid;
  const std::string name = std::string(subset ? "KOVITA+" : "") + info.PostScriptName;
  for (int i = 0; i < mapping.GetCount(); ++i) {
    const auto& m = mapping[i];
    // The entry for character 0 stands for glyph 0 and has no text to extract.
    if (m.CharID == 0) continue;
    // /W is keyed by CID, and here the CID is the source glyph id, so the advance is looked up in
    // the source font, not in the subset.
    widths +=
        " " + std::to_string(m.GlyphID) + " [" +
        std::to_string(info.ToNatural(info.GetAdvanceWidth(static_cast<uint16_t>(m.GlyphID)))) +
        "]";
    tounicode += "<" + Hex4(m.GlyphID) + "> <" + Hex4(m.CharID) + ">\n";
  }
  if (subset) {
    // Two bytes, high byte first, for each CID from 0 to the highest one: with a highest glyph id
    // of 36 the map has 74 bytes and CID 36 sits at offsets 72 and 73. CIDs that the text does not
    // use stay at glyph 0.
    cidToGid.assign(2 * mapping.GetMaxGlyphID() + 2, '\0');
    for (int i = 0; i < mapping.GetCount(); ++i) {
      cidToGid[2 * mapping[i].GlyphID] = static_cast<char>(mapping[i].NewGlyphID >> 8);
      cidToGid[2 * mapping[i].GlyphID + 1] = static_cast<char>(mapping[i].NewGlyphID & 0xFF);
    }
  }
  // The number before beginbfchar has to equal the lines in tounicode, so the subset's count
  // leaves out the skipped entry for character 0.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n"
      "<0000> <FFFF>\nendcodespacerange\n" +
      std::to_string(mapping.GetCount() - (subset ? 1 : 0)) + " beginbfchar\n" + tounicode +
      "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

  // An object's number is its position in this list plus one, and references such as "8 0 R" are
  // written by hand; inserting or reordering an object means renumbering them.
  std::vector<std::string> objs;
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objs.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 80] /Resources << /Font << /F0 5 0 R >> >> "
      "/Contents 4 0 R >>");
  objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                 "\nendstream");
  objs.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                 " /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 9 0 R >>");
  // Without /CIDToGIDMap the translation defaults to identity, which suits the whole font, since
  // its glyph ids are the CIDs.
  objs.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                 " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                 "/FontDescriptor 7 0 R "
                 "/W [" +
                 widths + "]" + (subset ? " /CIDToGIDMap 10 0 R" : "") + " >>");
  objs.push_back("<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                 (subset ? "4" : "32") + " /FontBBox [" + info.BBox() +
                 "] /ItalicAngle 0 /Ascent " + std::to_string(info.Ascender()) + " /Descent " +
                 std::to_string(info.Descender()) + " /CapHeight " +
                 std::to_string(info.CapHeight()) + " /StemV " + std::to_string(info.StemV()) +
                 " /FontFile2 8 0 R >>");
  // Both lengths are the same because the font program is stored uncompressed. Building the string
  // from a range keeps its zero bytes.
  objs.push_back("<< /Length " + std::to_string(program.size()) + " /Length1 " +
                 std::to_string(program.size()) + " >>\nstream\n" +
                 std::string(program.begin(), program.end()) + "\nendstream");
  objs.push_back("<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
                 "\nendstream");
  objs.push_back("<< /Length " + std::to_string(cidToGid.size()) + " >>\nstream\n" + cidToGid +
                 "\nendstream");

  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Taken before the object is appended, so it is the byte position of the "N 0 obj" line, as
    // the xref table needs.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // One more than the number of objects, because entry 0 is the head of the free list: ten objects
  // give "0 11".
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // An xref entry is exactly 20 bytes, so the space before the newline has to stay: 10 + 1 + 5 +
    // 1 + 1 and a two-byte line end.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return Bytes(pdf.begin(), pdf.end());
}

TEST(SubsetInPdf, ValidExtractableAndRendersLikeTheWholeFont) {
  for (const char* tool : {"qpdf", "pdftotext", "pdftoppm"})
    ASSERT_TRUE(HaveTool(tool)) << "the outside tool " << tool << " is not installed";
  const std::string texts[] = {"H\xc3\xa4llo W\xc3\xb6rld",
                               "\xc3\x85ngstr\xc3\xb6m \xe2\x82\xac 42"};
  const char* styles[] = {"Regular", "BoldItalic"};
  testsupport::TempDir dir("pdf");
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(texts[k]);
    TTFFileInfo info;
    info.LoadFromFile(test::RepoPath(std::string("fonts/LiberationSans-") + styles[k] + ".ttf"));
    const std::string sub = dir / "sub.pdf", full = dir / "full.pdf";
    const Bytes subsetPdf = MakePdf(info, texts[k], true);
    const Bytes fullPdf = MakePdf(info, texts[k], false);
    testsupport::WriteBytes(sub, subsetPdf);
    testsupport::WriteBytes(full, fullPdf);
    // The subset PDF has to be under a tenth of the other: against 400000 bytes, 39999 passes and
    // 40000 does not.
    EXPECT_LT(subsetPdf.size() * 10, fullPdf.size());

    int rc = 0;
    const std::string check = RunCapture("qpdf --check '" + sub + "'", rc);
    EXPECT_EQ(rc, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;

    // The codes on the page are glyph ids, so getting the characters back exercises the ToUnicode
    // map. The final "-" sends the text to standard output.
    const std::string text = RunCapture("pdftotext -q '" + sub + "' -", rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(text.find(texts[k]), std::string::npos) << text;

    const std::string fonts = RunCapture("pdffonts '" + sub + "'", rc);
    EXPECT_NE(fonts.find("KOVITA+"), std::string::npos) << fonts;

    // pdftoppm takes the last argument as a prefix and adds the page number, hence sub-1.pgm
    // below; -gray selects the PGM format.
    RunCapture("pdftoppm -r 96 -gray '" + sub + "' '" + (dir / "sub") + "'", rc);
    ASSERT_EQ(rc, 0);
    RunCapture("pdftoppm -r 96 -gray '" + full + "' '" + (dir / "full") + "'", rc);
    ASSERT_EQ(rc, 0);
    const Bytes a = testsupport::ReadBytes(dir / "sub-1.pgm");
    const Bytes b = testsupport::ReadBytes(dir / "full-1.pgm");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the subset renders differently from the whole font";
    // Not a blank page: the text drew something.
    EXPECT_GT(std::count_if(a.begin(), a.end(), [](uint8_t v) { return v < 128; }), 200);
  }
}

}  // namespace
}  // namespace lum::fonts
