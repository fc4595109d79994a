// Test helpers: rendered report trees built by hand (as the layout engine
// leaves them), exporting them to a temporary file and reading the result
// back through outside tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "fonts/lumttf.h"
#include "pdf/export/lumreportpdfexport.h"
#include "pdf/tests/pdftesttools.h"
#include "report/model/lumreport.h"

namespace lum::pdf::testing {

using namespace lum::report;

// A report whose rendered pages are filled by the test.
struct TRenderedReport {
  TLumCustomReport report{nullptr};

  TLumReportCustomPage* AddPage(const std::string& paper, float width, float height,
                                TLumReportPaperOrientation orientation = poPortrait) {
    auto page = std::make_unique<TLumReportPage>(nullptr);
    page->MarkRendered();
    page->SetReport(&report);
    page->PageSize()->SetPaperName(paper);
    page->PageSize()->SetWidth(width);
    page->PageSize()->SetHeight(height);
    page->SetOrientation(orientation);
    return report.AddRTObject(std::move(page));
  }
  TLumReportCustomPage* AddA4() { return AddPage("A4", 210, 297); }

  // A data band at a page position (millimetres).
  static TLumReportCustomBand* AddBand(TLumReportCustomPage* page, float left, float top,
                                       float width, float height) {
    auto* band = new TLumReportDataBand(page);
    band->InitRTLayout();
    band->RTLayout()->SetPos({top, left, width, height});
    return band;
  }

  // An element of class T at a band position (millimetres).
  template <typename T>
  static T* Add(TLumReportCustomBand* band, float left, float top, float width, float height) {
    auto* e = new T(band);
    e->InitRTLayout();
    e->RTLayout()->SetPos({top, left, width, height});
    return e;
  }

  // A text block of a memo; with a URL, a link block.
  static TLumTextBlock* AddBlock(TLumReportCustomMemo* memo, const std::string& text,
                                 const std::string& font, float left = 0, float top = 0,
                                 float width = 20, float height = 4.5f,
                                 const std::string& url = "") {
    std::unique_ptr<TLumTextBlock> block;
    if (url.empty()) {
      block = std::make_unique<TLumTextBlock>();
    } else {
      auto link = std::make_unique<TLumHTTPTextBlock>();
      link->URL = url;
      block = std::move(link);
    }
    block->Pos = {top, left};
    block->Width = width;
    block->Height = height;
    block->Descender = 1;
    block->Text = text;
    block->FontName = font;
    return memo->TextBlockList().Add(std::move(block));
  }
};

// The bundled fonts in the process's font cache (added once).
inline void UseBundledFonts() {
  static bool done = false;
  if (done) return;
  fonts::gTTFontCache().SearchPath().push_back(std::string(LUM_SOURCE_DIR) + "/fonts");
  fonts::gTTFontCache().BuildFontCache();
  done = true;
}

// Sets an environment variable for one scope, restoring the old state.
class TEnvVar {
 public:
  TEnvVar(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TEnvVar() {
    if (FOld)
      setenv(FName.c_str(), FOld->c_str(), 1);
    else
      unsetenv(FName.c_str());
  }

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// Exports the report's rendered pages to `file` through the report.
inline void ExportTo(TRenderedReport& r, TLumReportExportPDF& exporter, const TempPath& file) {
  exporter.SetFileName(file.str());
  r.report.RenderReport(&exporter);
}

// What page `index` of the exporter's document draws.
inline std::string ContentOf(TLumReportExportPDF& exporter, int index) {
  TPDFPage& page = exporter.Document()->Pages()[index];
  if (!page.Finished()) return PageContent(*exporter.Document(), page);
  // The exporter finishes every page it draws: its content is stored encoded.
  EXPECT_FALSE(page.FinishedDeflated()) << "page " << index << " content is compressed";
  return page.FinishedContent();
}

// The file rewritten by qpdf --qdf: streams uncompressed, one object a line group.
inline std::string QdfText(const TempPath& file) {
  TempPath qdf(".qdf.pdf");
  ToolResult r = RunTool("qpdf --qdf --object-streams=disable " + file.q() + " " + qdf.q());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return ReadFile(qdf.str());
}

inline int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size()))
    ++n;
  return n;
}

}  // namespace lum::pdf::testing
