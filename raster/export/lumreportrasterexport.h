// The report-to-picture exporter: draws the rendered pages of a report run
// with cairo, one PNG or SVG file per page. It draws what the PDF exporter
// draws, at the same places: frames, memo text blocks (the same glyphs at the
// same positions, from the same font files through cairo's FreeType faces),
// shapes, pictures, check boxes and barcodes; a band cut off at the page's
// bottom draws nothing below the cut. Links and outline entries have no
// picture.
//
// Coordinates are report millimetres (origin top-left, y down); a PNG page is
// Width x Height millimetres at DPI pixels per inch, rounded to whole pixels
// (the page's paper turned for landscape); an SVG page has the paper's size
// in points.
//
// Files: with FileName "NAME.png" page n goes to "NAME-00n.png" (the page
// number with three digits at least, always numbered), likewise for SVG.
// Each page file is complete when it appears (written beside and linked into
// place) and is put in place as soon as the page is drawn; WrittenFiles()
// lists them, so a front end can take them away again after a later failure.
// A page filter limits which page numbers are written (every page without one).
//
// Limits: a PNG page above kMaxPagePixels pixels (or with a side above
// kMaxPageSide) is refused with ERasterPageTooLarge before any memory is
// taken for it. A font that the font cache does not find raises
// lum::platform::Exception "lumreport: Could not find the font <%s> in the
// font cache.", as the PDF exporter does.
//
// PNG and SVG join the exporter registry through RegisterRasterExporters(),
// which the front ends call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "report/model/lumreport.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace lum::fonts {
class TLumFontCacheItem;
struct TShapedLine;
}  // namespace lum::fonts

namespace lum::raster {

struct TPositionedGlyph;

LUM_DECLARE_EXCEPTION(ERasterPageTooLarge, platform::Exception);

enum class TRasterFormat { PNG, SVG };

class TLumReportExportRaster : public report::TLumReportExporter {
 public:
  static constexpr int kMinDPI = 1;
  static constexpr int kMaxDPI = 4800;
  static constexpr int64_t kMaxPagePixels = int64_t{20000} * 20000;
  static constexpr int kMaxPageSide = 32767;  // cairo's own limit

  explicit TLumReportExportRaster(platform::TComponent* owner = nullptr,
                                  TRasterFormat format = TRasterFormat::PNG);
  ~TLumReportExportRaster() override;

  // Class references: Name "PNG" (".png") and "SVG" (".svg"), both multi-file.
  static const report::TLumExporterClass& PNGClass();
  static const report::TLumExporterClass& SVGClass();
  const report::TLumExporterClass* ExporterClass() const override;

  TRasterFormat Format() const { return FFormat; }
  void SetFormat(TRasterFormat format) { FFormat = format; }
  // Pixels per inch of a PNG page (kMinDPI..kMaxDPI; EArgumentError outside).
  int DPI() const { return FDPI; }
  void SetDPI(int dpi);
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& fileName) override { FFileName = fileName; }
  // Which page numbers (1-based) are written; all when not set.
  std::function<bool(int)> PageFilter;
  // Told after every page the exporter was given, written or not, with its
  // page number.
  std::function<void(int)> OnPage;

  // "NAME-007.png" for NAME.png and page 7.
  static std::string PageFileName(const std::string& fileName, int page);
  // Pixel size of a page of `widthMM` x `heightMM` at `dpi`.
  static int64_t PixelsFor(double mm, int dpi);

  void BeginPages() override;
  void RenderPage(report::TLumReportCustomPage& page) override;
  void EndPages() override;
  void RenderImage(const report::TLumReportRect& rect, const platform::TRGBAImage& image) override;

  // Pages given so far in this export, and the files written.
  int PageCount() const { return FPageNumber; }
  const std::vector<std::string>& WrittenFiles() const { return FWritten; }
  // Deletes the files of WrittenFiles() (used after a failed run).
  void RemoveWrittenFiles();

  // Draws one rendered page onto `cr`, whose user space is millimetres from
  // the page's top-left corner (the caller clears the page).
  void DrawPage(cairo_t* cr, report::TLumReportCustomPage& page);

 private:
  struct TFace;
  void DrawElement(report::TLumReportCustomBand* band, report::TLumReportElement* element);
  void DrawFrame(const report::TLumReportFrame* frame, double x, double y, double w, double h);
  void DrawMemo(report::TLumReportCustomBand* band, report::TLumReportCustomMemo* memo);
  void DrawShape(report::TLumReportCustomBand* band, report::TLumReportCustomShape* shape);
  void DrawPicture(const platform::TRGBAImage& picture, double x, double y, double w, double h);
  void DrawBarcode(report::TLumReportCustomBand* band, report::TLumReportCustomBarcode* code);
  // Draws `text` with its baseline starting at (x, y) mm, turned by `degrees`
  // counter-clockwise on paper.
  void DrawText(const std::string& fontName, double pointSize, uint32_t color, double x, double y,
                const std::string& text, double degrees = 0);
  // Draws a shaped line (TLumTextBlock::Glyphs) from (x, y) mm on its
  // baseline, each run in its own font.
  void DrawShapedText(const fonts::TShapedLine& line, double pointSize, uint32_t color, double x,
                      double y);
  void ShowGlyphs(TFace& face, double pointSize, uint32_t color, double x, double y,
                  const std::vector<TPositionedGlyph>& glyphs, double degrees);
  // The face of a font name (as layout looks it up) or of a font cache entry.
  TFace& Face(const std::string& fontName);
  TFace& Face(fonts::TLumFontCacheItem& item);
  void WritePage(cairo_surface_t* surface, int pageNumber, const std::string& svgBytes);

  TRasterFormat FFormat;
  int FDPI = 96;
  std::string FFileName;
  int FPageNumber = 0;
  std::vector<std::string> FWritten;
  cairo_t* FCairo = nullptr;  // while a page is drawn
  void* FFreeType = nullptr;  // FT_Library
  std::map<const fonts::TLumFontCacheItem*, std::unique_ptr<TFace>> FFaces;
  std::map<std::string, TFace*> FNamedFaces;
};

// Registers the PNG and SVG exporters with ReportExportManager(); a second
// call does nothing.
void RegisterRasterExporters();

}  // namespace lum::raster
