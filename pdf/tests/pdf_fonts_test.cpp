// Fonts: standard fonts by name, embedded TrueType fonts and the objects
// written for them (widths, descriptor, ToUnicode, CIDSet, CIDToGIDMap),
// text objects and their decoration.
#include <gtest/gtest.h>

#include <regex>

#include "fonts/lumfonttextmapping.h"
#include "fonts/lumparsettf.h"
#include "fonts/lumttf.h"
#include "pdf/lumpdffontobjects.h"
#include "pdf/tests/pdftesttools.h"

namespace lum::pdf {
namespace {

using testing::MakeDeterministic;
using testing::ObjectText;
using testing::SansFontPath;
using testing::SaveToString;

// Number of the first object whose text contains `needle`, or -1.
int FindObject(const std::string& pdf, const std::string& needle) {
  // Object numbers start at 1, and the walk ends at the first number that has no text, so a hit
  // relies on the objects being numbered without gaps. Numbers from 1000 on are not looked at.
  // Callers that go on to use n + k assert n > 0 first, because -1 would make those offsets point
  // at unrelated objects.
  for (int n = 1; n < 1000; ++n) {
    std::string t = ObjectText(pdf, n);
    if (t.empty()) return -1;
    if (t.find(needle) != std::string::npos) return n;
  }
  return -1;
}

// A started document with one page in one section, ready for drawing. `page` points at the page
// that `doc` handed out, so it must not be used after the struct is gone.
struct OnePageDoc {
  TPDFDocument doc;
  TPDFPage* page = nullptr;
  explicit OnePageDoc(TPDFOptions options = {}) {
    MakeDeterministic(doc);
    doc.SetOptions(options);
    // Lets a test name a font file without a path, as "LiberationSans-Regular.ttf" below;
    // SansFontPath() is the other way to the font.
    doc.SetFontDirectory(std::string(LUM_SOURCE_DIR) + "/fonts");
    doc.StartDocument();
    page = &doc.Pages().AddPage();
    doc.Sections().AddSection().AddPage(*page);
  }
};

// The match is exact: a different case, a family name without its style ("Times") or a trailing
// blank makes the name non-standard. A name that fails here is handled as a font that needs a
// file, see LowerCaseStandardNameFailsAtSave.
TEST(PdfFonts, StandardFontNames) {
  const char* standard[] = {
      "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
      "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
      "Symbol",      "ZapfDingbats"};
  for (const char* n : standard) EXPECT_TRUE(TPDFDocument::IsStandardPDFFont(n)) << n;
  for (const char* n : {"helvetica", "Arial", "", "Times", "Courier "})
    EXPECT_FALSE(TPDFDocument::IsStandardPDFFont(n)) << n;
}

// The tables do not share one unit. Courier, Helvetica and Times count 2048 to the em, so the
// 667/1000 of a Helvetica "A" is 1366, while Symbol and ZapfDingbats count 1000, so 722 stands as
// it is. The array is indexed by character code, and codes without a printable character have
// entries too, such as 1536 for Helvetica 5 and 0 for ZapfDingbats 10.
TEST(PdfFonts, StandardFontMetrics) {
  struct Case {
    const char* font;
    int code;
    int32_t width;
  } cases[] = {
      {"Courier", 'A', 1229},
      {"Courier-BoldOblique", 200, 1229},
      {"Helvetica", ' ', 569},
      {"Helvetica-Bold", ' ', 569},
      {"Times-Roman", ' ', 512},
      {"Times-BoldItalic", ' ', 512},
      {"Helvetica", 'A', 1366},
      {"Helvetica-Oblique", 'A', 1366},
      {"Times-BoldItalic", 'A', 1366},
      {"Helvetica-Bold", 'A', 1479},
      {"Helvetica-BoldOblique", 'A', 1479},
      {"Times-Roman", 'A', 1479},
      {"Times-Bold", 'A', 1479},
      {"Times-Italic", 'A', 1251},
      {"Helvetica", 'a', 1139},
      {"Helvetica-BoldOblique", 'a', 1139},
      {"Times-Roman", 'a', 909},
      {"Times-Bold", 'a', 1024},
      {"Times-Italic", 'a', 1024},
      {"Helvetica", 5, 1536},
      {"Helvetica", 127, 1536},
      {"Times-Roman", 159, 1593},
      {"Symbol", 0, 250},
      {"Symbol", ' ', 250},
      {"Symbol", 65, 722},
      {"Symbol", 97, 631},
      {"Symbol", 160, 750},
      {"ZapfDingbats", 10, 0},
      {"ZapfDingbats", ' ', 278},
      {"ZapfDingbats", 65, 692},
      {"ZapfDingbats", 97, 789},
      {"ZapfDingbats", 161, 732},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TPDFDocument::GetStdFontCharWidthsArray(c.font)[c.code], c.width)
        << c.font << " " << c.code;
  struct Height {
    const char* font;
    int32_t h;
  } heights[] = {{"Courier", 613},        {"Helvetica", 1409},
                 {"Helvetica-Bold", 688}, {"Helvetica-Oblique", 688},
                 {"Times-Roman", 1341},   {"Times-Italic", 655},
                 {"Symbol", 300},         {"ZapfDingbats", 300}};
  for (const Height& h : heights) EXPECT_EQ(TPDFDocument::GetStdFontHeight(h.font), h.h);
  // An unknown name throws instead of giving a default width. UnknownStandardNameInDecoration
  // meets the same message by way of an underlined text.
  try {
    TPDFDocument::GetStdFontCharWidthsArray("Arial");
    FAIL();
  } catch (const EPDF& e) {
    EXPECT_STREQ(e.what(), "Unknown standard PDF font name <Arial>.");
  }
}

TEST(PdfFonts, HelveticaOnlyDocument) {
  OnePageDoc d;
  // A second page on which nothing is drawn; the font must still turn up in its resources.
  TPDFPage& second = d.doc.Pages().AddPage();
  d.doc.Sections()[0].AddPage(second);
  int f = d.doc.AddFont("Helvetica");
  EXPECT_EQ(f, 0);
  // Adding a name again gives back the first index, so the document keeps one font and one entry
  // in FontFiles().
  EXPECT_EQ(d.doc.AddFont("Helvetica"), 0);
  d.page->SetFont(f, 12);
  d.page->WriteText(10, 10, "Hello");
  std::string pdf = SaveToString(d.doc);
  int n = FindObject(pdf, "/Type /Font");
  ASSERT_GT(n, 0);
  EXPECT_EQ(ObjectText(pdf, n), std::to_string(n) +
                                    " 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type1\r\n"
                                    "/Encoding /WinAnsiEncoding\r\n/FirstChar 32\r\n"
                                    "/LastChar 255\r\n/BaseFont /Helvetica\r\n/Name /F0\r\n>>\r\n");
  // Exactly one font object, listed in the resources of both pages.
  std::string ref = "/Font <<\r\n/F0 " + std::to_string(n) + " 0 R\r\n>>";
  // The first hit is one page's resources; searching on from a + 1 proves that the same reference
  // is written a second time for the other page.
  size_t a = pdf.find(ref);
  ASSERT_NE(a, std::string::npos);
  EXPECT_NE(pdf.find(ref, a + 1), std::string::npos);
  EXPECT_EQ(FindObject(pdf.substr(pdf.find(ObjectText(pdf, n)) + 10), "/Type /Font"), -1);
  EXPECT_EQ(d.doc.FontFiles().size(), 1u);
}

TEST(PdfFonts, LowerCaseStandardNameFailsAtSave) {
  OnePageDoc d;
  // AddFont accepts the unknown name, and the error comes when the save looks for a font file. No
  // file name was given, so the message shows the folder and its slash with nothing behind them. A
  // folder that does not exist keeps that outcome independent of the machine.
  d.doc.SetFontDirectory("fonts-folder-that-is-not-there");
  int f = d.doc.AddFont("helvetica");
  d.page->SetFont(f, 10);
  d.page->WriteText(1, 1, "x");
  std::string out;
  try {
    d.doc.SaveToStream(out);
    FAIL() << "no exception";
  } catch (const EPDF& e) {
    EXPECT_STREQ(e.what(), "Font File \"fonts-folder-that-is-not-there/\" does not exist.");
  }
}

TEST(PdfFonts, TrueTypeFontAddedOnceAndMappingKeepsFirstGlyph) {
  OnePageDoc d;
  int f = d.doc.AddFont("LiberationSans-Regular.ttf", "LiberationSans");
  // Fonts are found again by name before the file matters: this file name is not opened, otherwise
  // the call would throw as in MissingOrUnsuitableFontFiles.
  EXPECT_EQ(d.doc.AddFont("does-not-matter.ttf", "LiberationSans"), f);
  EXPECT_EQ(d.doc.Fonts().Count(), 1u);
  EXPECT_FALSE(d.doc.Fonts()[0].IsStdFont());
  d.page->SetFont(f, 10);
  d.page->WriteText(10, 10, "AB");
  d.page->WriteText(10, 20, "BA");
  fonts::TTextMappingList& list = *d.doc.Fonts()[0].TextMappingList();
  // "AB" and "BA" share their two characters, and a character drawn again adds no second entry.
  EXPECT_EQ(list.Count(), 2);
  fonts::TTFFileInfo& ttf = *d.doc.Fonts()[0].TrueTypeFile();
  // Two bytes per glyph id, high byte first, in a literal string (neither
  // id needs an escape).
  auto code = [&](char c) {
    const uint32_t g = ttf.GetGlyphIndex(static_cast<uint32_t>(c));
    return std::string{static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
  };
  std::string content = testing::PageContent(d.doc, *d.page);
  EXPECT_NE(content.find("(" + code('A') + code('B') + ") Tj"), std::string::npos) << content;
  EXPECT_NE(content.find("(" + code('B') + code('A') + ") Tj"), std::string::npos) << content;
}

TEST(PdfFonts, MissingOrUnsuitableFontFiles) {
  OnePageDoc d;
  EXPECT_ANY_THROW(d.doc.AddFont("no-such-font.ttf", "Nope"));
  EXPECT_EQ(d.doc.Fonts().Count(), 0u);  // nothing half-made is left behind
}

TEST(PdfFonts, FontWithoutOutlinesIsRefused) {
  // The bundled font with its glyf table renamed: neither TrueType nor CFF
  // outlines.
  std::string bytes = testing::ReadFile(SansFontPath());
  // An sfnt file starts with a 12-byte header, whose bytes 4 and 5 hold the table count with the
  // high byte first, followed by 16 bytes per table. With 18 tables the directory ends at 12 + 16
  // * 18 = 300. The casts to uint8_t keep a byte above 0x7F from turning negative.
  size_t dirEnd = 12 + 16 * static_cast<size_t>((static_cast<uint8_t>(bytes[4]) << 8) |
                                                static_cast<uint8_t>(bytes[5]));
  // The search stays inside the directory, so that the same four letters in some table's data
  // cannot be hit instead.
  size_t tag = bytes.substr(0, dirEnd).find("glyf");
  ASSERT_NE(tag, std::string::npos);
  // The new tag has the same length, which leaves the table offsets in the directory valid; the
  // font fails for its missing outlines and not for a broken layout.
  bytes.replace(tag, 4, "xxxx");
  testing::TempPath path(".otf");
  testing::WriteFile(path.str(), bytes);
  OnePageDoc d;
  try {
    d.doc.AddFont(path.str(), "NoGlyf");
    FAIL() << "no exception";
  } catch (const EPDF& e) {
    EXPECT_NE(std::string(e.what()).find("has neither TrueType (glyf) nor CFF outlines"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(d.doc.Fonts().Count(), 0u);
}

// The objects of one embedded font, in the exporter's configuration.
TEST(PdfFonts, WholeFontEmbeddedObjects) {
  OnePageDoc d;
  int f = d.doc.AddFont(SansFontPath(), "LiberationSans");
  d.page->SetFont(f, 10);
  // The repeated A must yield one entry, and the space, drawn after the first A, must come before
  // it in the widths and in the ToUnicode map.
  d.page->WriteText(10, 10, "A A");
  std::string pdf = SaveToString(d.doc);
  int n = FindObject(pdf, "/Subtype /Type0");
  ASSERT_GT(n, 0);
  // The order in which one whole font is written, from n to n + 5: the Type0 font, its descendant
  // CID font, the system info, the descriptor, the font program and the ToUnicode map. The offsets
  // used below depend on it.
  const char* kinds[] = {"/Subtype /Type0",   "/Subtype /CIDFontType2",
                         "/Registry (Adobe)", "/Type /FontDescriptor",
                         "/Length1 ",         "/CIDInit /ProcSet"};
  for (int k = 0; k < 6; ++k)
    EXPECT_NE(ObjectText(pdf, n + k).find(kinds[k]), std::string::npos) << k;
  EXPECT_EQ(ObjectText(pdf, n + 6), "");  // nothing follows (no images)

  EXPECT_NE(ObjectText(pdf, n).find("/BaseFont /LiberationSans\r\n/Encoding /Identity-H\r\n"
                                    "/Name /F0\r\n/DescendantFonts [" +
                                    std::to_string(n + 1) + " 0 R]\r\n/ToUnicode " +
                                    std::to_string(n + 5) + " 0 R\r\n"),
            std::string::npos)
      << ObjectText(pdf, n);
  // The text is written as glyph ids, and the map says so in the open.
  EXPECT_NE(ObjectText(pdf, n + 1).find("/CIDToGIDMap /Identity"), std::string::npos)
      << ObjectText(pdf, n + 1);
  // Widths: space is glyph 3 (278), A glyph 36 (667); sorted by character.
  EXPECT_NE(ObjectText(pdf, n + 1).find("/W [ 3 [278] 36 [667]]"), std::string::npos)
      << ObjectText(pdf, n + 1);
  // Descriptor metrics in the 1000-unit glyph space.
  fonts::TTFFileInfo& ttf = *d.doc.Fonts()[0].TrueTypeFile();
  std::string desc = ObjectText(pdf, n + 3);
  // A blank is not allowed inside a PDF name and is written as #20. Flag 32 marks a nonsymbolic
  // font; the subset in SubsetFontObjects gets 4, symbolic.
  EXPECT_NE(desc.find("/FontFamily /Liberation#20Sans\r\n/Flags 32\r\n"), std::string::npos)
      << desc;
  EXPECT_NE(desc.find("/Ascent " + std::to_string(ttf.ToNatural(ttf.Ascender())) + "\r\n"),
            std::string::npos);
  EXPECT_NE(desc.find("/Descent " + std::to_string(ttf.ToNatural(ttf.Descender())) + "\r\n"),
            std::string::npos);
  EXPECT_NE(desc.find("/FontBBox [" + ttf.BBox() + "]"), std::string::npos);
  // The checks above call ToNatural themselves and would pass even if it did not scale; this bound
  // shows that it does.
  EXPECT_LT(ttf.ToNatural(ttf.Ascender()), 1000);

  // The font program: whole file, uncompressed, Length1 = Length = file size.
  std::string file = ObjectText(pdf, n + 4);
  EXPECT_EQ(file.find("/Filter"), std::string::npos);
  std::smatch m;
  // Length1 is the size of the font program before compression and Length the size of the stream
  // as stored, so they agree just because no filter is applied.
  ASSERT_TRUE(std::regex_search(file, m, std::regex("/Length1 (\\d+)\r\n/Length (\\d+)\r\n")));
  std::string fontBytes = testing::ReadFile(SansFontPath());
  EXPECT_EQ(m[1].str(), std::to_string(fontBytes.size()));
  EXPECT_EQ(m[2].str(), std::to_string(fontBytes.size()));
  EXPECT_NE(file.find(fontBytes), std::string::npos);

  std::string cmap = ObjectText(pdf, n + 5);
  EXPECT_NE(cmap.find("/Ordering (Identity)\r\n"), std::string::npos);
  EXPECT_NE(cmap.find("/CMapName /LiberationSans def\r\n"), std::string::npos);
  // Glyph id first, then the character: glyph 3 is U+0020 and glyph 36, 0x24, is U+0041.
  EXPECT_NE(cmap.find("2 beginbfchar\r\n<0003> <0020>\r\n<0024> <0041>\r\nendbfchar\r\n"),
            std::string::npos)
      << cmap;
}

TEST(PdfFonts, SubsetFontObjects) {
  OnePageDoc d(TPDFOptions{poSubsetFont});
  int f = d.doc.AddFont(SansFontPath(), "LiberationSans");
  d.page->SetFont(f, 10);
  d.page->WriteText(10, 10, "AB");
  std::string pdf = SaveToString(d.doc);
  int n = FindObject(pdf, "/Subtype /Type0");
  ASSERT_GT(n, 0);
  EXPECT_NE(ObjectText(pdf, n).find("/BaseFont /KOVITA+LiberationSans"), std::string::npos);
  std::string desc = ObjectText(pdf, n + 3);
  EXPECT_NE(desc.find("/FontName /KOVITA+LiberationSans\r\n/Flags 4\r\n"), std::string::npos)
      << desc;
  EXPECT_EQ(desc.find("/FontFamily"), std::string::npos);
  // A subset brings two more objects, the CIDSet at n + 5 and the CIDToGIDMap at n + 6, which
  // moves the ToUnicode map from n + 5 to n + 7.
  EXPECT_NE(desc.find("/CIDSet " + std::to_string(n + 5) + " 0 R"), std::string::npos);
  EXPECT_NE(ObjectText(pdf, n + 1).find("/CIDToGIDMap " + std::to_string(n + 6) + " 0 R"),
            std::string::npos);
  std::string cmap = ObjectText(pdf, n + 7);
  EXPECT_NE(cmap.find("/Ordering (UCS)"), std::string::npos);
  EXPECT_NE(cmap.find("/CMapName /Adobe-Identity-UCS def"), std::string::npos);
  // The codes remain the glyph ids of the whole font, 0x24 and 0x25, although the subset numbers
  // its glyphs anew; the CIDToGIDMap bridges the two. The ranges are one code wide.
  EXPECT_NE(cmap.find("2 beginbfrange\r\n<0024> <0024> <0041>\r\n<0025> <0025> <0042>\r\n"),
            std::string::npos)
      << cmap;
  // The embedded program is the subset: much smaller than the file.
  std::smatch m;
  std::string file = ObjectText(pdf, n + 4);
  ASSERT_TRUE(std::regex_search(file, m, std::regex("/Length1 (\\d+)\r\n/Length (\\d+)\r\n")));
  EXPECT_EQ(m[1].str(), m[2].str());
  EXPECT_LT(std::stoul(m[1].str()), testing::ReadFile(SansFontPath()).size() / 4);
  // The CIDToGIDMap puts each glyph's new number at twice its old one.
  fonts::TTextMappingList& list = *d.doc.Fonts()[0].TextMappingList();
  // Read after the save, which builds the subset. Two drawn glyphs and glyph 0 leave just the
  // numbers 0 to 2.
  for (int i = 0; i < list.Count(); ++i) EXPECT_LT(list[i].NewGlyphID, 3u);
}

TEST(PdfFonts, SubsetTagsStaySixLetters) {
  struct Probe : TPDFDocument {
    std::string Prefix(int i) { return GetFontNamePrefix(i); }
  } doc;
  // A subset tag must be six capital letters and a plus sign. Indexes 0 to 25 put one letter after
  // KOVIT; from 26 on two letters are needed, so the stem shrinks to KOVI and the length stays: 26
  // gives AA, 27 gives AB.
  EXPECT_EQ(doc.Prefix(0), "KOVITA+");
  EXPECT_EQ(doc.Prefix(1), "KOVITB+");
  EXPECT_EQ(doc.Prefix(25), "KOVITZ+");
  EXPECT_EQ(doc.Prefix(26), "KOVIAA+");
  EXPECT_EQ(doc.Prefix(27), "KOVIAB+");
}

TEST(PdfFonts, NotEmbeddedFontHasFourObjects) {
  OnePageDoc d(TPDFOptions{poNoEmbeddedFonts, poSubsetFont});
  // The two options exclude each other, and SetOptions drops the subset: a font that is not
  // embedded has no program to cut down.
  EXPECT_FALSE(d.doc.Options().Contains(poSubsetFont));
  int f = d.doc.AddFont(SansFontPath(), "LiberationSans");
  d.page->SetFont(f, 10);
  d.page->WriteText(10, 10, "A");
  std::string pdf = SaveToString(d.doc);
  int n = FindObject(pdf, "/Subtype /Type0");
  ASSERT_GT(n, 0);
  EXPECT_EQ(ObjectText(pdf, n).find("/ToUnicode"), std::string::npos);
  EXPECT_EQ(ObjectText(pdf, n + 3).find("/FontFile2"), std::string::npos);
  // The four objects are n to n + 3, ending with the descriptor; neither a font program nor a
  // ToUnicode map follows.
  EXPECT_EQ(ObjectText(pdf, n + 4), "");
}

TEST(PdfFonts, CompressedFontProgram) {
  OnePageDoc d(TPDFOptions{poCompressFonts});
  int f = d.doc.AddFont(SansFontPath(), "LiberationSans");
  d.page->SetFont(f, 10);
  d.page->WriteText(10, 10, "A");
  std::string pdf = SaveToString(d.doc);
  int n = FindObject(pdf, "/Length1 ");
  std::string file = ObjectText(pdf, n);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      file, m, std::regex("/Filter /FlateDecode\r\n/Length1 (\\d+)\r\n/Length (\\d+)\r\n")));
  // Length1 still gives the unpacked size, while Length counts the deflated bytes.
  EXPECT_LT(std::stoul(m[2].str()), std::stoul(m[1].str()));
}

TEST(PdfFonts, ToUnicodeBlocksHoldAtMostHundredEntries) {
  OnePageDoc d;
  int f = d.doc.AddFont(SansFontPath(), "LiberationSans");
  d.page->SetFont(f, 8);
  std::string text;
  // 150 different characters: 0x21 to 0x7E are 94 ASCII ones, and the remaining 56 steps, shifted
  // by 0x40, give U+00BF to U+00F6.
  for (int c = 0x21; c < 0x21 + 150; ++c) {
    char32_t cp = c < 0x7F ? c : c + 0x40;  // skip the C1 controls
    if (cp < 0x80) {
      text += static_cast<char>(cp);
    } else {
      // Two-byte UTF-8, enough for code points below 0x800: U+00BF becomes C2 BF.
      text += static_cast<char>(0xC0 | (cp >> 6));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  d.page->WriteText(5, 5, text);
  std::string pdf = SaveToString(d.doc);
  std::string cmap = ObjectText(pdf, FindObject(pdf, "/CIDInit"));
  // A CMap block may hold no more than 100 entries, so 150 are split into 100 and 50.
  EXPECT_NE(cmap.find("100 beginbfchar"), std::string::npos);
  EXPECT_NE(cmap.find("50 beginbfchar"), std::string::npos);
  std::regex entry("<[0-9A-F]{4}> <[0-9A-F]{4}>\r\n");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(cmap.begin(), cmap.end(), entry), std::sregex_iterator()),
      150 + 1);  // the entries and the code space range
}

TEST(PdfFonts, CIDSetAndCIDToGIDMapBodies) {
  OnePageDoc d;
  int f = d.doc.AddFont(SansFontPath(), "LiberationSans");
  fonts::TTextMappingList& list = *d.doc.Fonts()[static_cast<size_t>(f)].TextMappingList();
  list.Add(0x41, 9);
  list.Add(0x20, 0);
  // Index 0 is still the "A" added first. This has to happen before the writes, since they leave
  // the list sorted and index 0 is then the space.
  list[0].NewGlyphID = 2;
  std::string set, map;
  TPDFCIDSet(&d.doc, f).Write(set);
  TCIDToGIDMap(&d.doc, f).Write(map);
  // One bit per glyph id, highest bit first: glyph 0 sets 0x80 in byte 0, and glyph 9 sets bit 1
  // of byte 1, 0x80 >> 1 = 0x40.
  EXPECT_EQ(set, std::string("\x80\x40", 2));
  // Two bytes per old glyph id, high byte first, up to the highest id used: ids 0 to 9 take 20
  // bytes, and glyph 9 sits in bytes 18 and 19.
  std::string expected(20, '\0');
  expected[19] = 2;  // glyph 9 -> new glyph 2
  EXPECT_EQ(map, expected);
  // Sorted by character now: space first.
  EXPECT_EQ(list[0].CharID, 0x20u);
}

TEST(PdfFonts, DecorationLines) {
  // `present` and `absent` are pieces that the page content must and must not contain. A TrueType
  // font gets its lines just when the font cache knows its name; otherwise the text is drawn
  // undecorated, without an error.
  struct Case {
    const char* what;
    bool trueType;
    bool inCache;
    bool underline, strike;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"standard underline",
       false,
       false,
       true,
       false,
       {"q 1 0 0 1 28.35 813.65 cm\r\n", "0 0 0 RG\r\n0 -1.5 m ", " -1.5 l S\r\nQ\r\n"},
       {}},
      {"standard strike-through",
       false,
       false,
       false,
       true,
       {"q 1 0 0 1 28.35 813.65 cm\r\n", " l S\r\nQ\r\n"},
       {"-1.5"}},
      {"TrueType not in the font cache", true, false, true, true, {"ET\r\n"}, {"cm\r\n", "Q\r\n"}},
      {"TrueType in the font cache", true, true, true, false, {"0 -1.5 m ", "Q\r\n"}, {}},
  };
  for (const Case& c : cases) {
    // With the origin at the top, 10 mm are 28.35 points, and y becomes 842 - 28.35 = 813.65. The
    // lines are then drawn relative to that point, which is why the underline starts at 0 -1.5.
    OnePageDoc d(TPDFOptions{poPageOriginAtTop});
    int f;
    if (c.trueType) {
      std::string name = c.inCache ? "LiberationSans" : "NameTheCacheDoesNotKnow";
      // The cache is global and outlives the document, so the font is added just when it is not
      // there yet. The uncached case uses a name of its own and so does not depend on what other
      // tests have put in.
      if (c.inCache && !fonts::gTTFontCache().Find(name))
        fonts::gTTFontCache().Add(std::make_unique<fonts::TLumFontCacheItem>(SansFontPath()));
      f = d.doc.AddFont(SansFontPath(), name);
    } else {
      f = d.doc.AddFont("Helvetica");
    }
    d.page->SetFont(f, 12);
    d.page->WriteText(10, 10, "Struck", 0, c.underline, c.strike);
    std::string content = testing::PageContent(d.doc, *d.page);
    for (const std::string& s : c.present)
      EXPECT_NE(content.find(s), std::string::npos) << c.what << ": missing " << s << "\n"
                                                    << content;
    for (const std::string& s : c.absent)
      EXPECT_EQ(content.find(s), std::string::npos) << c.what << ": unexpected " << s;
  }
}

TEST(PdfFonts, StandardTextDecorationWidth) {
  // "Hi" in Helvetica 12pt: (1479 + 455) * 12 / 1540 pixels at 96 DPI.
  OnePageDoc d;
  int f = d.doc.AddFont("Helvetica");
  d.page->SetFont(f, 12);
  d.page->WriteText(0, 0, "Hi", 0, true);
  std::string content = testing::PageContent(d.doc, *d.page);
  // 1934 * 12 / 1540 is about 15.07 pixels, which at 96 DPI makes about 11.30 points for the
  // length of the line. The casts to float matter because the expected text is compared digit by
  // digit.
  double px = (1479 + 455) * 12.0 / 1540;
  std::string w = FloatStr(mmToPDF(static_cast<float>(px * 25.4 / 96)));
  EXPECT_NE(content.find("0 -1.5 m " + w + " -1.5 l S"), std::string::npos) << content;
  // The text height comes from the 1409 of GetStdFontHeight: about 10.98 pixels. The line is a
  // twelfth of that thick, about 0.69 points.
  double hpx = 12.0 * 1409 / 1540;
  std::string lw = FloatStr(mmToPDF(static_cast<float>(hpx * 25.4 / 96 / 12)));
  EXPECT_NE(content.find(lw + " w 0 0 0 RG"), std::string::npos) << content;
}

TEST(PdfFonts, UnknownStandardNameInDecoration) {
  OnePageDoc d;
  int f = d.doc.AddFont("NotAStandardFont");
  d.page->SetFont(f, 12);
  // The underline is what asks for the standard character widths. AddFont, SetFont and WriteText
  // accept the name, and the error appears when the page content is formatted, before a font file
  // is looked for.
  d.page->WriteText(0, 0, "x", 0, true);
  try {
    testing::PageContent(d.doc, *d.page);
    FAIL();
  } catch (const EPDF& e) {
    EXPECT_STREQ(e.what(), "Unknown standard PDF font name <NotAStandardFont>.");
  }
}

}  // namespace
}  // namespace lum::pdf
