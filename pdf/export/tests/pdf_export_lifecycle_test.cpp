// The exporter as a component: registration, saving, reproducible bytes and
// what a failed export leaves behind.

#include <filesystem>

#include "pdf/export/tests/exporttree.h"
#include "platform/files.h"

namespace lum::pdf::testing {
namespace {

// One A4 page with a line of text in `font`.
void FillOnePage(TRenderedReport& r, const std::string& font = "Helvetica") {
  // A new A4 page is added on every call, so filling the same report twice leaves it with two
  // pages.
  auto* band = r.AddBand(r.AddA4(), 10, 20, 190, 30);
  auto* memo = r.Add<TLumReportMemo>(band, 5, 2, 60, 8);
  r.AddBlock(memo, "Hello", font);
}

// Registration is repeated on purpose: afterwards the lookups by name and by class must still
// agree on one index.
TEST(PDFExportRegistry, RegistersOnceUnderPDF) {
  RegisterPDFExporter();
  RegisterPDFExporter();
  TLumReportExportManager& m = ReportExportManager();
  const int i = m.IndexOfExporter("PDF");
  // Asserted because the next line uses i as an index; a missing exporter has to end the test
  // here.
  ASSERT_GE(i, 0);
  const TLumExporterClass* cls = m.Exporter(i);
  EXPECT_EQ(cls, &TLumReportExportPDF::StaticClass());
  EXPECT_EQ(m.IndexOfExporter(cls), i);
  EXPECT_STREQ(cls->Description, "PDF file");
  EXPECT_STREQ(cls->DefaultExtension, ".pdf");
  EXPECT_TRUE(cls->InheritsFrom(&TLumReportExporter::StaticClass()));

  // Created without an owner, so the unique_ptr alone is responsible for deleting it.
  std::unique_ptr<TLumReportExporter> e(cls->Create(nullptr));
  // The dynamic_cast guards the unchecked static_cast used for FileName() below.
  ASSERT_NE(dynamic_cast<TLumReportExportPDF*>(e.get()), nullptr);
  EXPECT_STREQ(e->ClassName(), "TLumReportExportPDF");
  // The default file is the program's name with ".pdf".
  EXPECT_EQ(static_cast<TLumReportExportPDF*>(e.get())->FileName(),
            platform::ApplicationName() + ".pdf");
}

TEST(PDFExportLifecycle, AutoSaveOffKeepsTheDocumentForALaterSave) {
  LUM_REQUIRE_TOOL("pdfinfo");
  TRenderedReport r;
  FillOnePage(r);
  r.report.SetTitle("Quarterly");
  r.report.SetAuthor("Ada");
  TLumReportExportPDF exporter;
  exporter.SetAutoSave(false);
  TempPath file;
  ExportTo(r, exporter, file);
  EXPECT_FALSE(std::filesystem::exists(file.str()));
  // Fatal when null, since the checks that follow dereference the document.
  ASSERT_NE(exporter.Document(), nullptr);
  EXPECT_EQ(exporter.CurrentPage(), &exporter.Document()->Pages()[0]);
  // Drawn pages are finished at once: only their encoded content is kept.
  EXPECT_TRUE(exporter.CurrentPage()->Finished());
  EXPECT_EQ(exporter.CurrentPage()->ObjectCount(), 0u);

  // No path is passed: the exporter still holds the target it was given for the export, and this
  // call is what first creates the file.
  exporter.SaveToFile();
  ExpectQpdfClean(file.str());
  ToolResult info = RunTool("pdfinfo " + file.q());
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Title: +Quarterly"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Author: +Ada"))) << info.output;

  // A second export builds a new document from the pages rendered then.
  FillOnePage(r);
  // Auto-save is still off, so this only rebuilds the document. The report now holds its first
  // page and the one just added, giving 2; appending to the previous document would give 3.
  r.report.RenderReport(&exporter);
  EXPECT_EQ(exporter.Document()->Pages().Count(), 2u);
  EXPECT_EQ(exporter.CurrentPage(), &exporter.Document()->Pages()[1]);
}

// ---- reproducible output --------------------------------------------------------------

TEST(PDFExportReproducible, SourceDateEpochGivesTheSameBytes) {
  LUM_REQUIRE_TOOL("pdfinfo");
  UseBundledFonts();
  // Set outside the loop so that both exports run under the same clock value.
  TEnvVar epoch("SOURCE_DATE_EPOCH", "1700000000");  // 2023-11-14 22:13:20 UTC
  std::string bytes[2];
  // Each pass builds its own report, exporter and file, so equal bytes cannot come from reused
  // state.
  for (std::string& b : bytes) {
    TRenderedReport r;
    FillOnePage(r, "LiberationSans");
    r.report.SetTitle("Same");
    TLumReportExportPDF exporter;
    TempPath file;
    ExportTo(r, exporter, file);
    ExpectQpdfClean(file.str());
    b = ReadFile(file.str());
    ToolResult info = RunTool("pdfinfo -isodates " + file.q());
    EXPECT_NE(info.output.find("2023-11-14T22:13:20"), std::string::npos) << info.output;
  }
  // Two empty strings would compare equal, so the comparison below means something only once there
  // is content.
  ASSERT_FALSE(bytes[0].empty());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole PDFs.
  EXPECT_TRUE(bytes[0] == bytes[1]);
}

TEST(PDFExportReproducible, AFixedCreationDateWinsOverTheEnvironment) {
  TEnvVar epoch("SOURCE_DATE_EPOCH", "1700000000");
  std::string bytes[2];
  for (std::string& b : bytes) {
    TRenderedReport r;
    FillOnePage(r);
    TLumReportExportPDF exporter;
    // 86400 seconds is exactly one day after the Unix epoch, hence midnight on 2 January and the
    // 19700102000000 expected below. The environment value lies in 2023, so the two sources cannot
    // be confused.
    exporter.SetCreationDate(platform::UnixToDateTime(86400));  // 1970-01-02
    // No file name is set in this test; the document is kept in memory and written straight into
    // the string.
    exporter.SetAutoSave(false);
    r.report.RenderReport(&exporter);
    exporter.Document()->SaveToStream(b);
  }
  EXPECT_TRUE(bytes[0] == bytes[1]);
  EXPECT_NE(bytes[0].find("/CreationDate (D:19700102000000Z)"), std::string::npos);
}

TEST(PDFExportReproducible, AMalformedSourceDateEpochStopsTheExport) {
  // Trailing letters, a negative number and a fraction: each begins like a number, so a parser
  // that stopped at the first bad character would accept some of them.
  for (const char* bad : {"12abc", "-5", "1.5"}) {
    TEnvVar epoch("SOURCE_DATE_EPOCH", bad);
    TRenderedReport r;
    FillOnePage(r);
    TLumReportExportPDF exporter;
    TempPath file;
    EXPECT_THROW(ExportTo(r, exporter, file), platform::Exception) << bad;
    EXPECT_FALSE(std::filesystem::exists(file.str())) << bad;
  }
}

// ---- failures ---------------------------------------------------------------------

TEST(PDFExportFailures, AnUnknownFontStopsTheExportBeforeAnyFileIsWritten) {
  UseBundledFonts();
  TRenderedReport r;
  FillOnePage(r, "No Such Font");
  TLumReportExportPDF exporter;
  TempPath file;
  // A try block rather than EXPECT_THROW, because the message is checked too: it must name the
  // font that was asked for.
  try {
    ExportTo(r, exporter, file);
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "lumreport: Could not find the font <No Such Font> in the font cache.");
  }
  EXPECT_FALSE(std::filesystem::exists(file.str()));
}

TEST(PDFExportFailures, AnUnwritableTargetRaisesAndLeavesNothing) {
  TRenderedReport r;
  FillOnePage(r);
  TLumReportExportPDF exporter;
  TempPath dir("");
  // The parent folder does not exist, so the temporary file that saving creates beside the target
  // cannot be opened.
  const std::string target = dir.str() + "/missing/report.pdf";
  exporter.SetFileName(target);
  EXPECT_THROW(r.report.RenderReport(&exporter), platform::EStreamError);
  // Checks the outer folder, not just the report: a failed save must not create directories on the
  // way.
  EXPECT_FALSE(std::filesystem::exists(dir.str()));
}

TEST(PDFExportFonts, FindFontIndexAddsEachNameOnce) {
  UseBundledFonts();
  TLumReportExportPDF exporter;
  TPDFDocument doc;
  // Must come before the fonts are added: starting a document resets it, which clears its font
  // list and would make earlier indexes invalid.
  doc.StartDocument();
  const int32_t helvetica = exporter.FindFontIndex(doc, "Helvetica");
  // The upper-case spelling still finds the bundled face, and the font keeps the name as it was
  // requested.
  const int32_t sans = exporter.FindFontIndex(doc, "LIBERATIONSANS");
  EXPECT_EQ(exporter.FindFontIndex(doc, "Helvetica"), helvetica);
  EXPECT_EQ(exporter.FindFontIndex(doc, "LIBERATIONSANS"), sans);
  EXPECT_NE(helvetica, sans);
  EXPECT_TRUE(doc.Fonts()[static_cast<size_t>(helvetica)].IsStdFont());
  EXPECT_EQ(doc.Fonts()[static_cast<size_t>(sans)].Name(), "LIBERATIONSANS");
  // A PostScript name picks its own face, not its family's regular one.
  const int32_t bold = exporter.FindFontIndex(doc, "LiberationSans-Bold");
  EXPECT_NE(doc.Fonts()[static_cast<size_t>(bold)].FontFilename().find("LiberationSans-Bold.ttf"),
            std::string::npos);
  // Five lookups used three distinct names, so the two repeats added nothing.
  EXPECT_EQ(doc.Fonts().Count(), 3u);
}

TEST(PDFExportFonts, PdfAEmbedsAMetricTwinOfAStandardFontOrNamesIt) {
  UseBundledFonts();
  TLumReportExportPDF exporter;
  // PDF/A requires embedded fonts, so a standard font can no longer be referred to by name alone.
  // The part is set before the lookup because the font is chosen there.
  exporter.SetPDFAPart(2);
  TPDFDocument doc;
  doc.StartDocument();
  const int32_t helvetica = exporter.FindFontIndex(doc, "Helvetica-Bold");
  const TPDFFont& font = doc.Fonts()[static_cast<size_t>(helvetica)];
  EXPECT_FALSE(font.IsStdFont());
  EXPECT_NE(font.FontFilename().find("LiberationSans-Bold.ttf"), std::string::npos);
  // The bundled folder has no serif face, and the symbol fonts have no twin.
  for (const char* name : {"Times-Roman", "ZapfDingbats"}) {
    SCOPED_TRACE(name);
    try {
      exporter.FindFontIndex(doc, name);
      // Non-fatal, unlike FAIL(), so the loop still tries the second name.
      ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("<") + name + ">"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace lum::pdf::testing
