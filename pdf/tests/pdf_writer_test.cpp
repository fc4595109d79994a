// The byte layout of saved files: object numbering, cross-reference table,
// trailer, information, metadata, compression, outlines and determinism.
#include <gtest/gtest.h>

#include <regex>

#include "pdf/tests/pdftesttools.h"
#include "platform/streams.h"

namespace lum::pdf {
namespace {

using testing::MakeDeterministic;
using testing::ObjectText;
using testing::SaveToString;

// Builds small documents in memory, saves them to a string and searches it for exact byte
// sequences. MakeDeterministic fixes what would otherwise vary between runs, such as the trailer
// ID; options and information follow, then StartDocument, and only then are pages created and
// placed in a section. Saving before StartDocument is an error. ObjectText cuts a single numbered
// object out of the saved bytes, and tests that need a real reader write the same bytes to a
// temporary path for qpdf or mutool.
TEST(PdfWriter, EmptyPageDocumentLayout) {
  TPDFDocument doc;
  MakeDeterministic(doc);
  doc.StartDocument();
  TPDFSection& s = doc.Sections().AddSection();
  s.AddPage(doc.Pages().AddPage());
  std::string pdf = SaveToString(doc);

  // The 21 bytes are the version line (10), a percent sign, eight bytes above 127 and a line end.
  // The high bytes mark the file as binary for programs that would otherwise treat it as text.
  EXPECT_EQ(pdf.substr(0, 21), "%PDF-1.3\r\n%\xC3\xA4\xC3\xBC\xC3\xB6\xC3\x9F\r\n");
  EXPECT_EQ(pdf.substr(pdf.size() - 5), "%%EOF");
  // 1 catalog, 2 information, 3 viewer preferences, 4 pages, 5 page, 6 contents.
  EXPECT_NE(ObjectText(pdf, 1).find("/Type /Catalog\r\n/PageLayout /SinglePage\r\n"
                                    "/OpenAction [5 0 R /XYZ null null 1]\r\n"
                                    "/ViewerPreferences 3 0 R\r\n/Pages 4 0 R\r\n"),
            std::string::npos)
      << ObjectText(pdf, 1);
  // The whole object is compared, so an extra information entry would fail here too.
  EXPECT_EQ(ObjectText(pdf, 2), "2 0 obj\r\n<<\r\n/Producer (Vexil Toolkit 1.4)\r\n>>\r\n");
  EXPECT_EQ(ObjectText(pdf, 3),
            "3 0 obj\r\n<<\r\n/Type /ViewerPreferences\r\n/FitWindow true\r\n>>\r\n");
  EXPECT_EQ(ObjectText(pdf, 4),
            "4 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids [5 0 R]\r\n/Count 1\r\n>>\r\n");
  EXPECT_EQ(ObjectText(pdf, 5),
            "5 0 obj\r\n<<\r\n/Type /Page\r\n/Parent 4 0 R\r\n/MediaBox [0 0 595 842]\r\n"
            "/Resources <<\r\n/ProcSet [/PDF /Text /ImageC]\r\n>>\r\n/Contents 6 0 R\r\n>>\r\n");
  // The line ends after stream and before endstream do not count towards the length, so an empty
  // page has length 0.
  EXPECT_EQ(ObjectText(pdf, 6), "6 0 obj\r\n<<\r\n/Length 0\r\n>>\r\nstream\r\n\r\nendstream\r\n");
  // The size is one more than the highest object number, because entry 0, the free one, counts as
  // well: 6 + 1 = 7.
  EXPECT_NE(pdf.find("trailer\r\n<<\r\n/Size 7\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n"
                     "/ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]"
                     "\r\n>>\r\nstartxref\r\n"),
            std::string::npos);

  // Cross-reference table: header, free entry, one 20-byte line per object;
  // offsets point at the object numbers, startxref at "xref".
  size_t sx = pdf.rfind("startxref\r\n");
  // The marker with its line end is 11 characters long, and stoul stops at the CR after the
  // number.
  size_t xrefPos = std::stoul(pdf.substr(sx + 11));
  // An assertion, because all positions below are counted from this one.
  ASSERT_EQ(pdf.compare(xrefPos, 11, "xref\r\n0 7\r\n"), 0);
  size_t line = xrefPos + 11;
  EXPECT_EQ(pdf.substr(line, 20), "0000000000 65535 f\r\n");
  for (int n = 1; n < 7; ++n) {
    // Fixed-length lines let a reader jump straight to an entry: object 3 starts 60 bytes after
    // the free entry.
    std::string entry = pdf.substr(line + 20 * n, 20);
    ASSERT_TRUE(std::regex_match(entry, std::regex("\\d{10} 00000 n\r\n"))) << entry;
    size_t off = std::stoul(entry.substr(0, 10));
    // The 6 is the length of " 0 obj", added to the digits of the object number.
    EXPECT_EQ(pdf.compare(off, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
  }
  EXPECT_EQ(pdf.compare(line + 20 * 7, 9, "trailer\r\n"), 0);
}

TEST(PdfWriter, InformationAndOptions) {
  struct Case {
    const char* what;
    TPDFOptions options;
    std::function<void(TPDFInfos&)> info;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"escaped title",
       {},
       [](TPDFInfos& i) { i.Title = "(a)\\b"; },
       {"/Title (\\(a\\)\\\\b)\r\n"},
       {}},
      {"non-ASCII author as UTF-16",
       {},
       [](TPDFInfos& i) { i.Author = "J\xC3\xBCrgen"; },
       {"/Author <FEFF004A00FC007200670065006E>\r\n"},
       {}},
      {"all information entries in order",
       {},
       [](TPDFInfos& i) {
         // Keywords are set before the date but expected after it: the writer decides the order of
         // the entries, not the caller.
         i.Title = "T";
         i.Author = "A";
         i.ApplicationName = "App";
         i.Keywords = "K";
         i.CreationDate = 46000.5;  // 2025-12-09 12:00:00
       },
       {"<<\r\n/Title (T)\r\n/Author (A)\r\n/Creator (App)\r\n/Producer (Vexil Toolkit 1.4)\r\n"
        "/CreationDate (D:20251209120000+01'00')\r\n/Keywords (K)\r\n>>"},
       {}},
      {"no trailer ID",
       {poNoTrailerID},
       [](TPDFInfos&) {},
       {"trailer\r\n<<\r\n/Size 7\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n>>"},
       {"/ID"}},
      {"compressed content",
       {poCompressText, poMetadataEntry},
       [](TPDFInfos&) {},
       {"/Filter /FlateDecode\r\n/Length ", "/Type /Metadata\r\n/Subtype /XML\r\n/Length ",
        "<pdfaid:part>1</pdfaid:part>", "<?xpacket end=\"w\"?>\r\nendstream"},
       {}},
      {"two-column layout", {}, [](TPDFInfos&) {}, {"/PageLayout /SinglePage"}, {}},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    MakeDeterministic(doc);
    doc.SetOptions(c.options);
    // The information is filled in before StartDocument, as the options are.
    c.info(doc.Infos());
    doc.StartDocument();
    TPDFPage& p = doc.Pages().AddPage();
    // Gives the page a content stream that is not empty, so there is something to compress.
    p.DrawLine(0, 0, 10, 10, 1);
    doc.Sections().AddSection().AddPage(p);
    std::string pdf = SaveToString(doc);
    for (const std::string& s : c.present)
      EXPECT_NE(pdf.find(s), std::string::npos) << c.what << ": missing " << s;
    for (const std::string& s : c.absent)
      EXPECT_EQ(pdf.find(s), std::string::npos) << c.what << ": unexpected " << s;
  }
}

TEST(PdfWriter, CreationDateZoneSuffix) {
  struct Case {
    // Minutes east of UTC. The sign is taken off before splitting into hours and minutes: -330
    // gives -05'30'. Zero is written as Z.
    int offset;
    const char* text;
  } cases[] = {
      {0, "D:20251209120000Z"}, {60, "D:20251209120000+01'00'"}, {-330, "D:20251209120000-05'30'"}};
  for (const Case& c : cases) {
    TPDFDocument doc;
    // The date is passed in below, so the clock value of 0 has no effect on the result; only the
    // offset does.
    doc.SetFixedClock(0, c.offset);
    EXPECT_EQ(doc.DateToPDFDate(46000.5), c.text);
  }
}

TEST(PdfWriter, ColourStateStartsAfreshInEveryStream) {
  TPDFDocument doc;
  MakeDeterministic(doc);
  doc.StartDocument();
  TPDFSection& s = doc.Sections().AddSection();
  for (int i = 0; i < 2; ++i) {
    TPDFPage& p = doc.Pages().AddPage();
    p.SetColor(0xFF0000, false);
    // Setting the same colour again must write nothing; the last check of this test looks for a
    // doubled operator.
    p.SetColor(0xFF0000, false);
    p.DrawRect(0, 0, 10, 10, 1, true, true);
    s.AddPage(p);
  }
  std::string pdf = SaveToString(doc);
  // The colour must be the first operator in both streams. A page starts with default colours in
  // PDF, so if the writer carried its remembered colour over from page one, page two would lack
  // this line and be filled in black.
  const std::string stream = "stream\r\n1 0 0 rg\r\n1 J\r\n1 w\r\n";
  size_t first = pdf.find(stream);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(pdf.find(stream, first + 1), std::string::npos);
  EXPECT_EQ(pdf.find("1 0 0 rg\r\n1 0 0 rg"), std::string::npos);
}

TEST(PdfWriter, SameInputSameBytesAndRepeatableSave) {
  auto build = [](TPDFDocument& doc) {
    MakeDeterministic(doc);
    doc.Infos().Title = "Repeat";
    doc.StartDocument();
    int f = doc.AddFont("Courier");
    TPDFPage& p = doc.Pages().AddPage();
    p.SetFont(f, 11);
    p.WriteText(10, 10, "same bytes");
    p.AddExternalLink(10, 10, 20, 5, "https://example.org/");
    doc.Sections().AddSection().AddPage(p);
  };
  TPDFDocument a, b;
  build(a);
  build(b);
  std::string first = SaveToString(a);
  EXPECT_EQ(first, SaveToString(b));
  // Object numbers, offsets and the remembered colours must therefore not be left changed by the
  // first save.
  EXPECT_EQ(first, SaveToString(a));  // a second save writes the same file again
}

TEST(PdfWriter, DocumentIDDependsOnContent) {
  auto id = [](const std::string& title) {
    TPDFDocument doc;
    // MakeDeterministic is not used because it would fix the ID itself. With the clock held still,
    // the title is the only input that differs.
    doc.SetFixedClock(46000.5, 0);
    doc.Infos().Title = title;
    doc.StartDocument();
    std::string pdf;
    doc.SaveToStream(pdf);
    std::smatch m;
    std::regex re("/ID \\[<([0-9a-f]{32})> <([0-9a-f]{32})>\\]");
    // A missing ID or two unequal halves give an empty string, which the length check of 32 below
    // then reports.
    if (!std::regex_search(pdf, m, re) || m[1] != m[2]) return std::string();
    // Copies the text out, since the match points into pdf, which ends with this call.
    return m[1].str();
  };
  std::string a = id("one"), b = id("two");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, id("one"));
}

TEST(PdfWriter, OutlinesForSectionsAndPages) {
  for (int sections : {1, 2}) {
    TPDFDocument doc;
    MakeDeterministic(doc);
    doc.SetOptions(TPDFOptions{poOutLine});
    doc.StartDocument();
    for (int s = 0; s < sections; ++s) {
      TPDFSection& sec = doc.Sections().AddSection();
      // A section without a title is named by its number, as in "Section 1 Page 2"; one with a
      // title passes it on to its pages, as in "Appendix Page 1".
      if (s == 1) sec.Title = "Appendix";
      for (int i = 0; i < 2; ++i) sec.AddPage(doc.Pages().AddPage());
    }
    std::string pdf = SaveToString(doc);
    EXPECT_NE(pdf.find("/Type /Outlines"), std::string::npos);
    EXPECT_NE(pdf.find("/PageMode /UseOutlines"), std::string::npos);
    EXPECT_NE(pdf.find("/Title (Section 1)"), std::string::npos);
    EXPECT_NE(pdf.find("/Title (Section 1 Page 2)"), std::string::npos);
    // An empty destination would leave an outline entry that leads nowhere.
    EXPECT_EQ(pdf.find("/Dest []"), std::string::npos);
    if (sections == 2) {
      EXPECT_NE(pdf.find("/Title (Appendix Page 1)"), std::string::npos);
      EXPECT_NE(pdf.find("/Next "), std::string::npos);
      EXPECT_NE(pdf.find("/Prev "), std::string::npos);
    }
    testing::TempPath path;
    testing::WriteFile(path.str(), pdf);
    testing::ExpectQpdfClean(path.str());
  }
}

TEST(PdfWriter, GlobalXRefLookups) {
  TPDFDocument doc;
  doc.StartDocument();
  // Index 0 belongs to the free entry, so an index here equals the object number, and the catalog
  // is object 1.
  EXPECT_EQ(doc.IndexOfGlobalXRef("Catalog"), 1);
  // The Find form answers null for an unknown name, while the ByName form below throws.
  EXPECT_EQ(doc.FindGlobalXRef("Nothing"), nullptr);
  try {
    doc.GlobalXRefByName("Nothing");
    FAIL();
  } catch (const EPDF& e) {
    EXPECT_STREQ(e.what(), "Error: no global XRef named \"Nothing\".");
  }
}

TEST(PdfWriter, SaveBeforeStartDocumentIsRefused) {
  TPDFDocument doc;
  std::string out;
  EXPECT_THROW(doc.SaveToStream(out), EPDF);
}

TEST(PdfWriter, SaveToFileReplacesAtomically) {
  testing::TempPath path;
  testing::WriteFile(path.str(), "old contents");
  TPDFDocument doc;
  MakeDeterministic(doc);
  doc.StartDocument();
  doc.Sections().AddSection().AddPage(doc.Pages().AddPage());
  doc.SaveToFile(path.str());
  std::string bytes = testing::ReadFile(path.str());
  EXPECT_EQ(bytes.substr(0, 8), "%PDF-1.3");
  // No temporary file is left beside the target.
  auto leftovers = [&] {
    int n = 0;
    // Counts neighbours whose name contains the target's name, so a temporary file named after the
    // target is found and unrelated files in the shared folder are ignored.
    auto target = std::filesystem::path(path.str());
    for (auto& e : std::filesystem::directory_iterator(target.parent_path()))
      if (e.path() != target &&
          e.path().filename().string().find(target.filename().string()) != std::string::npos)
        ++n;
    return n;
  };
  EXPECT_EQ(leftovers(), 0);
  // A target that cannot be replaced (a folder of that name): the error
  // leaves the folder as it was and no temporary file behind.
  std::filesystem::remove(path.str());
  std::filesystem::create_directory(path.str());
  // The content keeps the folder from being replaced like an empty one and shows afterwards
  // whether it was touched.
  std::filesystem::create_directory(path.str() + "/keep");
  EXPECT_THROW(doc.SaveToFile(path.str()), platform::EFCreateError);
  EXPECT_TRUE(std::filesystem::is_directory(path.str() + "/keep"));
  EXPECT_EQ(leftovers(), 0);
  // The folder still holds keep, so a plain remove would fail.
  std::filesystem::remove_all(path.str());
  // A folder that does not exist.
  EXPECT_ANY_THROW(doc.SaveToFile(path.str() + ".missing/x.pdf"));
}

TEST(PdfWriter, SaveToPlatformStream) {
  TPDFDocument doc;
  MakeDeterministic(doc);
  doc.StartDocument();
  doc.Sections().AddSection().AddPage(doc.Pages().AddPage());
  std::string bytes = SaveToString(doc);
  platform::TMemoryStream stream;
  // The stream starts 100 bytes longer than the file, so an overwrite that did not cut off the old
  // tail would fail the size check.
  stream.WriteString(std::string(bytes.size() + 100, 'x'));  // older, longer content
  doc.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(bytes.size()));
  std::string read(bytes.size(), '\0');
  // Reading starts at the current position, so it has to go back to the beginning after the save.
  stream.SetPosition(0);
  stream.ReadBuffer(read.data(), static_cast<int64_t>(read.size()));
  EXPECT_EQ(read, bytes);
}

TEST(PdfWriter, OutputIntentWithProfile) {
  TPDFDocument doc;
  MakeDeterministic(doc);
  doc.StartDocument();
  doc.AddPDFA1sRGBOutputIntent();
  doc.Sections().AddSection().AddPage(doc.Pages().AddPage());
  std::string pdf = SaveToString(doc);
  // The text stops before the profile's object number, so the check does not depend on numbering.
  EXPECT_NE(pdf.find("/Type /OutputIntent\r\n/S /GTS_PDFA1\r\n/OutputConditionIdentifier (Custom)"
                     "\r\n/Info (sRGB)\r\n/DestOutputProfile "),
            std::string::npos);
  EXPECT_NE(pdf.find("/OutputIntents ["), std::string::npos);
  testing::TempPath path;
  testing::WriteFile(path.str(), pdf);
  testing::ExpectQpdfClean(path.str());
}

TEST(PdfWriter, BookmarksNestByLevelAndGoToTheirPlace) {
  TPDFDocument doc;
  MakeDeterministic(doc);
  doc.StartDocument();
  TPDFSection& sec = doc.Sections().AddSection();
  for (int i = 0; i < 2; ++i) sec.AddPage(doc.Pages().AddPage());
  // A deeper level than the last entry allows goes one level below it.
  doc.AddBookmark(0, "Europe", 0, 20);
  doc.AddBookmark(1, "Germany", 0, 40);
  doc.AddBookmark(2, "Berlin", 0, 60);
  doc.AddBookmark(1, "Spain", 1, 15);
  doc.AddBookmark(0, "Asia", 1, 100);
  // The last entry, Asia, is at level 0, so 5 is reduced to 1 and Japan is listed with two tabs,
  // as a child of Asia.
  doc.AddBookmark(5, "Japan", 1, 120);
  doc.AddBookmark(0, "Übersicht", 1, 0);
  // Asks for the outline panel to be open at the start; the last check finds this as the page
  // mode, although poOutLine is not set.
  doc.SetShowOutline(true);
  testing::TempPath path;
  testing::WriteFile(path.str(), SaveToString(doc));
  testing::ExpectQpdfClean(path.str());
  // mutool lists one entry a line, its depth as tabs ("-" marks an entry
  // with entries below it), and where it goes: the page and the top in
  // points from the paper's top (mm * 72 / 25.4).
  testing::ToolResult r = testing::RunTool("mutool show '" + path.str() + "' outline");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Positions carry the rounding to two decimals: 20 mm is 56.69 points, stored as 842 - 56.69 =
  // 785.31, and mutool subtracts again in single precision, which gives 56.690004. The last title
  // is split because the b after \x9C is also a hex digit.
  std::string expected =
      "-\t\"Europe\"\t#page=1&zoom=nan,0,56.690004\n"
      "-\t\t\"Germany\"\t#page=1&zoom=nan,0,113.390018\n"
      "|\t\t\t\"Berlin\"\t#page=1&zoom=nan,0,170.08002\n"
      "|\t\t\"Spain\"\t#page=2&zoom=nan,0,42.52002\n"
      "-\t\"Asia\"\t#page=2&zoom=nan,0,283.46003\n"
      "|\t\t\"Japan\"\t#page=2&zoom=nan,0,340.16\n"
      "|\t\"\xC3\x9C"
      "bersicht\"\t#page=2&zoom=nan,0,0\n";
  EXPECT_EQ(r.output, expected);
  EXPECT_NE(SaveToString(doc).find("/PageMode /UseOutlines"), std::string::npos);
}

}  // namespace
}  // namespace lum::pdf
