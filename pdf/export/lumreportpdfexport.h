// The report-to-PDF exporter: turns the rendered pages of a report run into
// one PDF file through the PDF writer (pdf/lumpdf.h). Every rendered page
// becomes a PDF page of the same paper; every band and element on it is drawn
// in report millimetres (origin top-left, y down) through a y-down page
// matrix: frames, memo text blocks with their fonts, colours and links,
// shapes, pictures and check boxes.
//
// Ownership: the exporter owns the document of its last export (replaced by
// the next export, released with the exporter); the current page belongs to
// that document. Pictures are copied into the document's image items.
//
// Fonts: a text block's font is a document font of that name, else one of the
// fourteen standard PDF fonts, else a font cache entry found by
// gTTFontCache().FindFont (PostScript, family or full name, as layout finds
// it), embedded under the name the block gives. Anything else raises
// lum::platform::Exception "lumreport: Could not find the font <%s> in the
// font cache."; since the file is written only after the whole document was
// drawn, no file is created then. SaveToFile writes beside the target and
// renames, so a failed save leaves no partial PDF.
//
// Reproducible output: a fixed creation date (SetCreationDate, or the
// environment variable SOURCE_DATE_EPOCH in UTC seconds since 1970) also fixes
// the clock and the document ID of the writer, so equal inputs give equal
// bytes. A SOURCE_DATE_EPOCH that is not a whole number of seconds raises
// lum::platform::Exception before anything is drawn.
//
// The class joins the exporter registry through RegisterPDFExporter(), which
// the front ends call (a static initialiser in a static library would be
// dropped by the linker).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fonts/lumshape.h"
#include "pdf/lumpdf.h"
#include "report/model/lumreport.h"

namespace lum::pdf {

class TLumReportExportPDF : public report::TLumReportExporter {
 public:
  explicit TLumReportExportPDF(platform::TComponent* owner = nullptr);
  ~TLumReportExportPDF() override;

  // Class reference: Name "PDF", Description "PDF file", DefaultExtension ".pdf".
  static const report::TLumExporterClass& StaticClass();
  const report::TLumExporterClass* ExporterClass() const override { return &StaticClass(); }

  // Published properties.
  TPDFOptions Options() const { return FOptions; }
  void SetOptions(TPDFOptions v) { FOptions = v; }
  TPDFPageLayout PageLayout() const { return FPageLayout; }
  void SetPageLayout(TPDFPageLayout v) { FPageLayout = v; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& fileName) override { FFileName = fileName; }
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool v) { FAutoSave = v; }
  // PDF/A-2b or -3b (2 or 3; 0: a plain PDF), and whether the outline of
  // groups shows when the file opens; both taken at the next export.
  int PDFAPart() const { return FPDFAPart; }
  void SetPDFAPart(int part) { FPDFAPart = part; }
  bool ShowOutline() const { return FShowOutline; }
  void SetShowOutline(bool v) { FShowOutline = v; }

  // A fixed creation date (UTC); std::nullopt goes back to SOURCE_DATE_EPOCH
  // when it is set, else to the current time. Takes effect at the next export.
  void SetCreationDate(std::optional<platform::TDateTime> utc) { FCreationDate = utc; }
  const std::optional<platform::TDateTime>& CreationDate() const { return FCreationDate; }

  // The document of the last export (null before the first one).
  TPDFDocument* Document() const { return FDocument.get(); }
  // The page drawn last (null before the first export); finished once
  // RenderPage returns.
  TPDFPage* CurrentPage() const { return FCurrentPage; }

  // Writes the current document to FileName; nothing without a document.
  // EFCreateError when the file cannot be written.
  void SaveToFile();

  // A fresh document; every page drawn into it and finished right away
  // (TPDFDocument::FinishPage: only its encoded content stays); saved at the
  // end when AutoSave is set. The document keeps no reference to the
  // report's pages.
  void BeginPages() override;
  void RenderPage(report::TLumReportCustomPage& rtPage) override;
  void EndPages() override;
  // The embedded font with the metrics of a standard PDF font ("" for the
  // symbol fonts, which have none).
  static std::string MetricCompatibleFont(const std::string& standardName);
  // The font number of `name` in `document`, adding the font when needed
  // (see the header comment for the search order).
  int32_t FindFontIndex(TPDFDocument& document, const std::string& name);
  // The document's font for a font of the cache that shaped a run (added
  // under its PostScript name on first use).
  int32_t ShapedFontIndex(TPDFDocument& document, fonts::TLumFontCacheItem& font);
  // Adds a font of the cache to the document under a name.
  int32_t AddCachedFont(TPDFDocument& document, fonts::TLumFontCacheItem& font,
                        const std::string& name);
  // Draws the shaped runs of a text block from (x, y) on its baseline.
  void RenderGlyphRuns(TPDFPage& page, const fonts::TShapedLine& line, float x, float y,
                       int32_t pointSize);

  // Virtual operations added by this class (in slot order).
  virtual void RenderElement(TPDFPage& page, report::TLumReportCustomBand* band,
                             report::TLumReportElement* element);
  virtual void SetupPDFDocument();
  // `pos` is the base point: the corner that is lower-left on paper.
  virtual void RenderFrame(TPDFPage& page, report::TLumReportCustomBand* band,
                           const report::TLumReportFrame* frame, TPDFCoord pos, float width,
                           float height);
  virtual void RenderMemo(TPDFPage& page, report::TLumReportCustomBand* band,
                          report::TLumReportCustomMemo* memo);
  virtual void RenderShape(TPDFPage& page, report::TLumReportCustomBand* band,
                           report::TLumReportCustomShape* shape);
  virtual void RenderImage(TPDFPage& page, report::TLumReportCustomBand* band,
                           report::TLumReportCustomImage* image);
  virtual void RenderCheckbox(TPDFPage& page, report::TLumReportCustomBand* band,
                              report::TLumReportCustomCheckbox* checkbox);
  virtual void RenderBarcode(TPDFPage& page, report::TLumReportCustomBand* band,
                             report::TLumReportCustomBarcode* code);
  virtual void RenderShape(TPDFPage& page, TPDFCoord pos, report::TLumReportCustomShape* shape);

  // Base exporter hook: a picture of an element drawn by a registered image
  // renderer, placed at (rect.Left, rect.Top) on the current page while
  // RenderPage draws it (EPDF on a page already finished).
  void RenderImage(const report::TLumReportRect& rect, const platform::TRGBAImage& image) override;

  // Shape painters: stroked with line width 1, never filled; (x, y) of `pos`
  // is the lower-left corner of the w x h box.
  void RenderShapeEllipse(TPDFPage& page, TPDFCoord pos, float w, float h);
  void RenderShapeCircle(TPDFPage& page, TPDFCoord pos, float w, float h);
  void RenderShapeLine(TPDFPage& page, TPDFCoord pos, float w, float h,
                       report::TLumReportOrientation orientation);
  void RenderShapeRect(TPDFPage& page, TPDFCoord pos, float w, float h);
  void RenderShapeTriangle(TPDFPage& page, TPDFCoord pos, float w, float h,
                           report::TLumReportOrientation orientation);
  void RenderShapeRoundedRect(TPDFPage& page, TPDFCoord pos, float w, float h);

 protected:
 private:
  // The creation date to use: the setter's, else SOURCE_DATE_EPOCH's.
  std::optional<platform::TDateTime> FixedCreationDate() const;
  void SetupPage(TPDFPage& page, const report::TLumReportCustomPage& rtPage);
  // Image number of an equal picture, searched from the first image or (for
  // `fromLast`) from the last; a new image item when there is none.
  int32_t ImageIndex(const platform::TRGBAImage& picture, bool fromLast);

  TPDFPage* FCurrentPage = nullptr;
  TPDFOptions FOptions;
  TPDFPageLayout FPageLayout = lSingle;
  std::string FFileName;
  std::unique_ptr<TPDFDocument> FDocument;
  bool FAutoSave = true;
  int FPDFAPart = 0;
  bool FShowOutline = false;
  std::optional<platform::TDateTime> FCreationDate;
};

// Registers TLumReportExportPDF with ReportExportManager(); a second call
// does nothing.
void RegisterPDFExporter();

}  // namespace lum::pdf
