/*
 * Draws laid-out report pages with cairo and writes each one to its own numbered PNG or SVG file.
 * For each page RenderPage makes a surface, scales it so that one unit is one millimetre, lets
 * DrawPage walk the bands and their elements, and passes the result to WritePage. The Draw methods
 * share the context FCairo, which is set only while DrawPage runs, and take page positions in
 * millimetres. Fonts are opened once through Face and kept until the exporter is destroyed.
 * BeginPages must come before the pages, as it restarts the numbering and the list of written
 * files.
 */
#include "raster/export/lumreportrasterexport.h"

#include <cairo-ft.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "fonts/lumfontutil.h"
#include "fonts/lumshape.h"
#include "fonts/lumttf.h"
#include "platform/files.h"
#include "platform/outputfile.h"
#include "platform/strutils.h"
#include "raster/export/lumrastertext.h"

namespace lum::raster {

using namespace lum::report;

namespace {

constexpr double kPointMM = 25.4 / 72.0;  // one point in millimetres

// Prefers RTLayout() and falls back to Layout() when there is none. Positions used in drawing go
// through here, so a band and its elements are measured the same way.
const TLumReportLayout& RT(const TLumReportElement* e) {
  return e->RTLayout() ? *e->RTLayout() : *e->Layout();
}

void SetColor(cairo_t* cr, uint32_t color) {
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
}

uint32_t ColorOrBlack(TLumReportColor c) {
  return c == ReportColorNone ? 0 : c;
}

// The dash patterns of the PDF writer's pen styles, in points.
void SetPen(cairo_t* cr, TLumPenStyle pen) {
  static const double kDash[] = {5, 5};
  static const double kDot[] = {0.8, 4};
  static const double kDashDot[] = {5, 3, 0.8, 3};
  static const double kDashDotDot[] = {5, 3, 0.8, 3, 0.8, 3};
  const double* pattern = nullptr;
  int n = 0;
  switch (pen) {
    case psDash:
      pattern = kDash, n = 2;
      break;
    case psDot:
      pattern = kDot, n = 2;
      break;
    case psDashDot:
      pattern = kDashDot, n = 4;
      break;
    case psDashDotDot:
      pattern = kDashDotDot, n = 6;
      break;
    default:
      break;
  }
  double mm[6];
  // cairo measures dashes in user units, here millimetres: 5 points become about 1.76. For a pen
  // without a pattern n stays 0, which makes cairo draw solid lines again.
  for (int i = 0; i < n; ++i) mm[i] = pattern[i] * kPointMM;
  cairo_set_dash(cr, mm, n, 0);
}

// Write callback for both the SVG stream and the PNG encoder; closure is the std::string that
// collects the bytes and must outlive the surface that writes to it.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

TLumReportExporter* CreatePNG(platform::TComponent* owner) {
  return new TLumReportExportRaster(owner, TRasterFormat::PNG);
}
TLumReportExporter* CreateSVG(platform::TComponent* owner) {
  return new TLumReportExportRaster(owner, TRasterFormat::SVG);
}

// The address of this record serves as the identity of the format: ExporterClass returns it and
// RegisterRasterExporters looks it up, so there must be just one instance.
const TLumExporterClass kPNGClass{"TLumReportExportRaster",
                                  &TLumReportExporter::StaticClass(),
                                  "PNG",
                                  "PNG pictures, one per page",
                                  ".png",
                                  true,
                                  {},
                                  CreatePNG};
const TLumExporterClass kSVGClass{"TLumReportExportRaster",
                                  &TLumReportExporter::StaticClass(),
                                  "SVG",
                                  "SVG drawings, one per page",
                                  ".svg",
                                  true,
                                  {},
                                  CreateSVG};

// Owns a cairo object for the length of a scope.
struct SurfaceHolder {
  cairo_surface_t* s;
  ~SurfaceHolder() { cairo_surface_destroy(s); }
};
struct CairoHolder {
  cairo_t* c;
  ~CairoHolder() { cairo_destroy(c); }
};

}  // namespace

// A font file opened by FreeType and handed to cairo; the FreeType face lives
// as long as cairo keeps the font face.
struct TLumReportExportRaster::TFace {
  fonts::TLumFontCacheItem* Item = nullptr;
  cairo_font_face_t* Face = nullptr;
  ~TFace() {
    if (Face) cairo_font_face_destroy(Face);
  }
};

TLumReportExportRaster::TLumReportExportRaster(platform::TComponent* owner, TRasterFormat format)
    : TLumReportExporter(owner),
      FFormat(format),
      FFileName(platform::ApplicationName() + (format == TRasterFormat::PNG ? ".png" : ".svg")) {}

TLumReportExportRaster::~TLumReportExportRaster() {
  // The order matters. FNamedFaces holds plain pointers to the faces that FFaces owns, and
  // dropping those lets cairo close their FreeType faces, which has to happen while the FreeType
  // library is still alive.
  FNamedFaces.clear();
  FFaces.clear();
  if (FFreeType) FT_Done_FreeType(static_cast<FT_Library>(FFreeType));
}

const TLumExporterClass& TLumReportExportRaster::PNGClass() {
  return kPNGClass;
}
const TLumExporterClass& TLumReportExportRaster::SVGClass() {
  return kSVGClass;
}
const TLumExporterClass* TLumReportExportRaster::ExporterClass() const {
  return FFormat == TRasterFormat::PNG ? &kPNGClass : &kSVGClass;
}

void RegisterRasterExporters() {
  TLumReportExportManager& m = ReportExportManager();
  for (const TLumExporterClass* c : {&kPNGClass, &kSVGClass})
    if (m.IndexOfExporter(c) < 0) c->RegisterExporter();
}

void TLumReportExportRaster::SetDPI(int dpi) {
  if (dpi < kMinDPI || dpi > kMaxDPI)
    throw platform::Exception("lumreport: a resolution of %d dpi is outside %d..%d", dpi, kMinDPI,
                              kMaxDPI);
  FDPI = dpi;
}

std::string TLumReportExportRaster::PageFileName(const std::string& fileName, int page) {
  const std::string ext = platform::ExtractFileExt(fileName);
  const std::string base = fileName.substr(0, fileName.size() - ext.size());
  char number[32];
  // "report.png" and page 7 give "report-007.png". Padding to three digits keeps names in page
  // order up to page 999; page 1000 simply takes four digits.
  std::snprintf(number, sizeof number, "-%03d", page);
  return base + number + ext;
}

int64_t TLumReportExportRaster::PixelsFor(double mm, int dpi) {
  // A width of 210 mm at 96 dpi is 793.7 and becomes 794 pixels.
  const double px = std::round(mm * dpi / 25.4);
  // Written as a negated test so that a NaN also ends up as 1 pixel. The cap after it keeps the
  // cast within int64_t.
  if (!(px >= 1)) return 1;
  if (px > 1e12) return int64_t{1000000000000};
  return static_cast<int64_t>(px);
}

// ---- the export ---------------------------------------------------------------------

void TLumReportExportRaster::BeginPages() {
  FPageNumber = 0;
  FWritten.clear();
}

void TLumReportExportRaster::EndPages() {}

void TLumReportExportRaster::RemoveWrittenFiles() {
  for (const std::string& f : FWritten) std::remove(f.c_str());
  FWritten.clear();
}

void TLumReportExportRaster::RenderPage(TLumReportCustomPage& rtPage) {
  // Counted before the filter is asked, so a page keeps its report number when others are left
  // out: if only page 3 passes, its file ends in -003. A skipped page still reports through
  // OnPage.
  const int number = ++FPageNumber;
  if (PageFilter && !PageFilter(number)) {
    if (OnPage) OnPage(number);
    return;
  }
  const TLumReportPageSize* size = rtPage.PageSize();
  double wmm = size->Width(), hmm = size->Height();
  if (rtPage.Orientation() == poLandscape) std::swap(wmm, hmm);
  // Declared before the surface holder so that it is destroyed after it: cairo can still write
  // into this string while the SVG surface is being closed, for instance when an exception leaves
  // the method.
  std::string svg;
  cairo_surface_t* surface = nullptr;
  if (FFormat == TRasterFormat::PNG) {
    const int64_t w = PixelsFor(wmm, FDPI), h = PixelsFor(hmm, FDPI);
    // Tested before cairo is asked for memory. The sides are tested first, so the product is
    // computed only for sides within kMaxPageSide and cannot overflow.
    if (w > kMaxPageSide || h > kMaxPageSide || w * h > kMaxPagePixels)
      throw ERasterPageTooLarge(
          "lumreport: page %d would be %s x %s pixels at %d dpi, above the limit of "
          "20000 x 20000 pixels (%d on a side); choose a lower --dpi",
          number, std::to_string(w), std::to_string(h), FDPI, kMaxPageSide);
    surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
  } else {
    surface =
        cairo_svg_surface_create_for_stream(AppendToString, &svg, wmm / kPointMM, hmm / kPointMM);
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PT);
  }
  SurfaceHolder holdSurface{surface};
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw platform::Exception("lumreport: cannot make the picture of page %d: %s", number,
                              std::string(cairo_status_to_string(cairo_surface_status(surface))));
  CairoHolder holdCairo{cairo_create(surface)};
  cairo_t* cr = holdCairo.c;
  if (FFormat == TRasterFormat::PNG) {
    // Painted before the scale is set and without a path, so the whole bitmap turns white,
    // including any fraction of a pixel gained by rounding the page size.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Millimetres; a page rounded to whole pixels keeps the scale of its dpi.
    cairo_scale(cr, FDPI / 25.4, FDPI / 25.4);
  } else {
    cairo_scale(cr, 1 / kPointMM, 1 / kPointMM);
    cairo_rectangle(cr, 0, 0, wmm, hmm);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  }
  DrawPage(cr, rtPage);
  cairo_surface_flush(surface);
  // Finishing writes the end of the SVG document into svg, so it must come before WritePage. The
  // PNG surface stays open because WritePage still reads its pixels.
  if (FFormat == TRasterFormat::SVG) cairo_surface_finish(surface);
  // A cairo context keeps its first error and ignores later drawing, so one check here covers the
  // whole page.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw platform::Exception("lumreport: cannot draw page %d: %s", number,
                              std::string(cairo_status_to_string(cairo_status(cr))));
  WritePage(surface, number, svg);
  if (OnPage) OnPage(number);
}

void TLumReportExportRaster::WritePage(cairo_surface_t* surface, int number,
                                       const std::string& svgBytes) {
  std::string bytes;
  if (FFormat == TRasterFormat::PNG) {
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface, AppendToString, &bytes);
    if (st != CAIRO_STATUS_SUCCESS)
      throw platform::Exception("lumreport: cannot encode page %d as PNG: %s", number,
                                std::string(cairo_status_to_string(st)));
  } else {
    bytes = svgBytes;
  }
  const std::string name = PageFileName(FFileName, number);
  platform::TOutputFile out(name);
  out.WriteString(bytes);
  out.Commit();
  // Noted only after Commit has returned, so RemoveWrittenFiles deals only with files this export
  // has completed.
  FWritten.push_back(name);
}

void TLumReportExportRaster::DrawPage(cairo_t* cr, TLumReportCustomPage& rtPage) {
  // FCairo is valid for this call only. Reset clears it on every way out, exceptions included, and
  // RenderImage relies on the null to ignore calls made outside a page.
  FCairo = cr;
  struct Reset {
    cairo_t*& c;
    ~Reset() { c = nullptr; }
  } reset{FCairo};
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  for (TLumReportCustomBand* band : rtPage.BandList().List()) {
    const TLumReportLayout& b = RT(band);
    cairo_save(cr);
    // A band cut off at the page's bottom draws nothing below the cut.
    if (band->RTClipBottom >= 0) {
      // The longer side is wide enough for either orientation, so the clip cuts only at the
      // bottom. The save and restore around each band keep it from reaching the next one.
      const double side = std::max(rtPage.PageSize()->Width(), rtPage.PageSize()->Height());
      cairo_rectangle(cr, 0, 0, side, band->RTClipBottom);
      cairo_clip(cr);
    }
    DrawFrame(band->Frame(), b.Left(), b.Top(), b.Width(), b.Height());
    for (int i = 0; i < band->ChildCount(); ++i) DrawElement(band, band->Child(i));
    cairo_restore(cr);
  }
}

// ---- elements -----------------------------------------------------------------------

void TLumReportExportRaster::DrawElement(TLumReportCustomBand* band, TLumReportElement* element) {
  const TLumReportLayout& b = RT(band);
  const TLumReportLayout& l = RT(element);
  const double x = b.Left() + l.Left(), top = b.Top() + l.Top();
  if (auto* memo = ElementCast<TLumReportCustomMemo>(element)) {
    DrawMemo(band, memo);
  } else if (auto* shape = ElementCast<TLumReportCustomShape>(element)) {
    DrawShape(band, shape);
  } else if (auto* image = ElementCast<TLumReportCustomImage>(element)) {
    DrawFrame(image->Frame(), x, top, l.Width(), l.Height());
    const TLumReportPicture* picture = image->GetImage();
    if (!picture || picture->Empty()) return;
    double w = l.Width(), h = l.Height();
    // An unstretched picture keeps its own size: 96 x 48 pixels measure 25.4 x 12.7 mm. It is not
    // clipped to the element, so a taller one rises above the top edge.
    if (!image->Stretched()) {
      // At 96 pixels per inch, standing on the element's bottom edge.
      w = picture->Width() * 25.4 / 96.0;
      h = picture->Height() * 25.4 / 96.0;
    }
    DrawPicture(*picture, x, top + l.Height() - h, w, h);
  } else if (auto* checkbox = ElementCast<TLumReportCustomCheckbox>(element)) {
    const TLumReportPicture* picture = checkbox->GetRTImage();
    if (picture && !picture->Empty()) DrawPicture(*picture, x, top, l.Width(), l.Height());
  } else if (auto* code = ElementCast<TLumReportCustomBarcode>(element)) {
    DrawBarcode(band, code);
  } else {
    DrawFrame(element->Frame(), x, top, l.Width(), l.Height());
    TLumReportPoint offset{b.Top() + l.Height(), b.Left()};
    RenderUnknownElement(offset, element, 72);
  }
}

// A rectangle frame is filled and then outlined, each part only if it has a colour; single side
// lines are drawn only for the shape fsNone. A null frame draws nothing.
void TLumReportExportRaster::DrawFrame(const TLumReportFrame* frame, double x, double y, double w,
                                       double h) {
  if (!frame) return;
  cairo_t* cr = FCairo;
  // Pen and line width are set before the shape is looked at, because DrawShape counts on the dash
  // pattern even when the frame itself draws nothing.
  SetPen(cr, frame->Pen());
  const TLumReportColor color = frame->Color();
  const TLumReportColor background = frame->BackgroundColor();
  const double lineWidth = frame->Width() * kPointMM;
  cairo_set_line_width(cr, lineWidth);
  if (frame->Shape() == fsRectangle &&
      (color != ReportColorNone || background != ReportColorNone)) {
    cairo_rectangle(cr, x, y, w, h);
    if (background != ReportColorNone) {
      SetColor(cr, background);
      // The path is kept for the outline, which comes second so that the fill does not cover the
      // inner half of the line.
      cairo_fill_preserve(cr);
    }
    if (color != ReportColorNone) {
      SetColor(cr, color);
      cairo_stroke_preserve(cr);
    }
    // Drops the preserved path, which the next stroke or fill would otherwise draw again.
    cairo_new_path(cr);
  }
  if (frame->Shape() != fsNone) return;
  const TLumReportFrameLines lines = frame->Lines();
  if (lines.Empty()) return;
  // Side lines without a colour come out black, unlike a rectangle, which then gets no outline.
  SetColor(cr, ColorOrBlack(color));
  auto line = [&](double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
  };
  if (lines.Contains(flTop)) line(x, y, x + w, y);
  if (lines.Contains(flBottom)) line(x, y + h, x + w, y + h);
  if (lines.Contains(flLeft)) line(x, y + h, x, y);
  if (lines.Contains(flRight)) line(x + w, y + h, x + w, y);
}

void TLumReportExportRaster::DrawMemo(TLumReportCustomBand* band, TLumReportCustomMemo* memo) {
  const TLumReportLayout& b = RT(band);
  const TLumReportLayout& l = RT(memo);
  const double ox = b.Left() + l.Left(), oy = b.Top() + l.Top();
  DrawFrame(memo->Frame(), ox, oy, l.Width(), l.Height());
  const int32_t pointSize = memo->Font() ? memo->Font()->Size() : 10;
  for (const auto& block : memo->TextBlockList().List()) {
    // The block's bottom edge is its baseline.
    const double x = ox + block->Pos.Left;
    const double y = oy + block->Pos.Top + block->Height;
    if (block->BGColor != ReportColorNone) {
      // One descender below the baseline and one above the cap height.
      SetColor(FCairo, block->BGColor);
      // With Height 4 and Descender 1 the box runs from y - 5 to y + 1, which is 6 high.
      cairo_rectangle(FCairo, x, y - block->Height - block->Descender, block->Width,
                      block->Height + 2 * block->Descender);
      cairo_fill(FCairo);
    }
    if (block->Glyphs)
      DrawShapedText(*block->Glyphs, pointSize, block->FGColor, x, y);
    else
      DrawText(block->FontName, pointSize, block->FGColor, x, y, block->Text);
  }
}

TLumReportExportRaster::TFace& TLumReportExportRaster::Face(const std::string& fontName) {
  auto found = FNamedFaces.find(fontName);
  if (found != FNamedFaces.end()) return *found->second;
  // The look-up of layout and of the PDF exporter; a standard PDF font that
  // the folders do not hold is drawn with its metric twin.
  fonts::TLumFontCacheItem* item = fonts::gTTFontCache().FindFont(fontName);
  if (!item) {
    const std::string twin = fonts::MetricCompatibleFont(fontName);
    if (!twin.empty()) item = fonts::gTTFontCache().FindFont(twin);
  }
  if (!item)
    throw platform::Exception("lumreport: Could not find the font <%s> in the font cache.",
                              fontName);
  // The right side is evaluated first, so if opening the face raises, no null entry is left in the
  // map for the next look-up. A twin is stored under the name that was asked for, which spares the
  // second search.
  return *(FNamedFaces[fontName] = &Face(*item));
}

TLumReportExportRaster::TFace& TLumReportExportRaster::Face(fonts::TLumFontCacheItem& item) {
  // Keyed by cache item, so different names that lead to the same item share one open face.
  auto found = FFaces.find(&item);
  if (found != FFaces.end()) return *found->second;
  if (!FFreeType) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
      throw platform::Exception("lumreport: FreeType could not be started");
    FFreeType = library;
  }
  // A face of a collection (.ttc/.otc) is opened by its index in the file.
  FT_Face ftFace = nullptr;
  if (FT_New_Face(static_cast<FT_Library>(FFreeType), item.FileName().c_str(),
                  static_cast<FT_Long>(item.FaceIndex()), &ftFace) != 0)
    throw platform::Exception("lumreport: FreeType cannot read face %u of the font file <%s>",
                              item.FaceIndex(), item.FileName());
  auto face = std::make_unique<TFace>();
  face->Item = &item;
  // Hinting is off so that outlines keep their true shape at each resolution and fit the unhinted
  // advances used for placing them.
  face->Face = cairo_ft_font_face_create_for_ft_face(ftFace, FT_LOAD_NO_HINTING);
  // cairo may keep the face after we let it go: the FreeType face goes with it.
  static cairo_user_data_key_t key;
  // cairo runs this callback when it frees the font face. The key is static because its address
  // identifies the entry. If the entry cannot be made, cairo has not taken ftFace over, so the
  // branch below closes it.
  if (cairo_font_face_set_user_data(face->Face, &key, ftFace, [](void* f) {
        FT_Done_Face(static_cast<FT_Face>(f));
      }) != CAIRO_STATUS_SUCCESS) {
    FT_Done_Face(ftFace);
    throw platform::Exception("lumreport: cairo cannot take the font file <%s>", item.FileName());
  }
  return *(FFaces[&item] = std::move(face));
}

void TLumReportExportRaster::DrawText(const std::string& fontName, double pointSize, uint32_t color,
                                      double x, double y, const std::string& text, double degrees) {
  // Leaves before the font is looked up, so an empty text does not fail over a missing font.
  if (text.empty()) return;
  TFace& face = Face(fontName);
  ShowGlyphs(face, pointSize, color, x, y, TextBlockGlyphs(*face.Item, text, pointSize), degrees);
}

void TLumReportExportRaster::DrawShapedText(const fonts::TShapedLine& line, double pointSize,
                                            uint32_t color, double x, double y) {
  // The runs share one origin, because ShapedLineGlyphs already measures their glyphs from the
  // start of the line.
  for (const TPositionedRun& run : ShapedLineGlyphs(line, pointSize))
    ShowGlyphs(Face(*run.Font), pointSize, color, x, y, run.Glyphs, 0);
}

void TLumReportExportRaster::ShowGlyphs(TFace& face, double pointSize, uint32_t color, double x,
                                        double y, const std::vector<TPositionedGlyph>& positioned,
                                        double degrees) {
  if (positioned.empty()) return;
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(positioned.size());
  for (const TPositionedGlyph& g : positioned)
    glyphs.push_back({g.Glyph, g.X * kPointMM, g.Y * kPointMM});
  cairo_t* cr = FCairo;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // The translation comes first, so the text turns about the start of its baseline. With y
  // pointing down, positive cairo angles turn clockwise; the minus makes positive degrees
  // counterclockwise, so 90 runs upwards.
  if (degrees != 0) cairo_rotate(cr, -degrees * std::numbers::pi / 180.0);
  cairo_set_font_face(cr, face.Face);
  cairo_set_font_size(cr, pointSize * kPointMM);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  SetColor(cr, color);
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo_restore(cr);
}

void TLumReportExportRaster::DrawShape(TLumReportCustomBand* band, TLumReportCustomShape* shape) {
  const TLumReportLayout& b = RT(band);
  const TLumReportLayout& l = RT(shape);
  const double x = b.Left() + l.Left(), top = b.Top() + l.Top();
  const double w = l.Width(), h = l.Height();
  DrawFrame(shape->Frame(), x, top, w, h);
  // A shape in the frame's background colour would not show.
  if (shape->Color() == ReportColorNone || shape->Color() == shape->Frame()->BackgroundColor())
    return;
  cairo_t* cr = FCairo;
  SetColor(cr, shape->Color());
  cairo_set_line_width(cr, kPointMM);
  // The pen style of the frame stays, as in the PDF.
  const double bottom = top + h, middle = top + h / 2, centre = x + w / 2, right = x + w;
  // Circle and square use the shorter side and are centred: 30 x 20 gives d = 20, starting 5 from
  // the left.
  const double d = std::min(w, h);
  auto ellipse = [&](double ex, double ey, double ew, double eh) {
    // A scale by zero would put the context into an error state and fail the page.
    if (ew <= 0 || eh <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, ex + ew / 2, ey + eh / 2);
    cairo_scale(cr, ew / 2, eh / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    // The restore happens before the stroke so that the line width is not stretched with the
    // ellipse; the path itself survives it.
    cairo_restore(cr);
  };
  auto poly = [&](std::initializer_list<std::pair<double, double>> points, bool close) {
    bool first = true;
    for (const auto& [px, py] : points) {
      if (first)
        cairo_move_to(cr, px, py);
      else
        cairo_line_to(cr, px, py);
      first = false;
    }
    if (close) cairo_close_path(cr);
  };
  switch (shape->ShapeType()) {
    case stEllipse:
      ellipse(x, top, w, h);
      break;
    case stCircle:
      ellipse(x + (w - d) / 2, top + (h - d) / 2, d, d);
      break;
    case stSquare:
      cairo_rectangle(cr, x + (w - d) / 2, top + (h - d) / 2, d, d);
      break;
    case stLine:
      switch (shape->Orientation()) {
        case orNorth:
        case orSouth:
          poly({{centre, top}, {centre, bottom}}, false);
          break;
        case orNorthEast:
        case orSouthWest:
          poly({{right, top}, {x, bottom}}, false);
          break;
        case orEast:
        case orWest:
          poly({{x, middle}, {right, middle}}, false);
          break;
        case orSouthEast:
        case orNorthWest:
          poly({{x, top}, {right, bottom}}, false);
          break;
      }
      break;
    case stTriangle:
      // The orientation names where the tip points. For the slanted ones the tip sits in a corner
      // and the base joins the middles of the two opposite sides: orNorthEast has its tip at the
      // top right and its base from the left middle to the bottom centre.
      switch (shape->Orientation()) {
        case orNorth:
          poly({{centre, top}, {x, bottom}, {right, bottom}}, true);
          break;
        case orNorthEast:
          poly({{right, top}, {x, middle}, {centre, bottom}}, true);
          break;
        case orEast:
          poly({{x, top}, {right, middle}, {x, bottom}}, true);
          break;
        case orSouthEast:
          poly({{centre, top}, {x, middle}, {right, bottom}}, true);
          break;
        case orSouth:
          poly({{x, top}, {right, top}, {centre, bottom}}, true);
          break;
        case orSouthWest:
          poly({{centre, top}, {right, middle}, {x, bottom}}, true);
          break;
        case orWest:
          poly({{right, top}, {x, middle}, {right, bottom}}, true);
          break;
        case orNorthWest:
          poly({{x, top}, {right, middle}, {centre, bottom}}, true);
          break;
      }
      break;
    case stRoundedRect:
      // How a rounded rectangle should look is not settled; the PDF draws
      // nothing either.
      break;
  }
  // Shapes are outlined, not filled. For a rounded rectangle the path is empty and nothing
  // appears.
  cairo_stroke(cr);
}

void TLumReportExportRaster::DrawPicture(const platform::TRGBAImage& picture, double x, double y,
                                         double w, double h) {
  if (picture.Empty() || w <= 0 || h <= 0) return;
  // Composed over white, as the PDF stores pictures.
  SurfaceHolder image{
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.Width(), picture.Height())};
  if (cairo_surface_status(image.s) != CAIRO_STATUS_SUCCESS)
    throw platform::Exception("lumreport: cannot hold a picture of %d x %d pixels", picture.Width(),
                              picture.Height());
  cairo_surface_flush(image.s);
  unsigned char* data = cairo_image_surface_get_data(image.s);
  const int stride = cairo_image_surface_get_stride(image.s);
  const uint8_t* src = picture.Data();
  for (int row = 0; row < picture.Height(); ++row) {
    // Rows are addressed by stride, which can exceed four bytes per pixel times the width. RGB24
    // pixels are 32-bit words in native byte order, so whole words are written.
    auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    for (int col = 0; col < picture.Width(); ++col, src += 4) {
      const unsigned a = src[3];
      // Adding 127 rounds to nearest. Black at alpha 128 becomes (0 + 255 * 127 + 127) / 255 =
      // 127, alpha 0 gives 255 and alpha 255 returns c.
      auto over = [a](unsigned c) { return (c * a + 255 * (255 - a) + 127) / 255; };
      dst[col] = (over(src[0]) << 16) | (over(src[1]) << 8) | over(src[2]);
    }
  }
  // The pixels were written directly into the buffer; without this call cairo could go on using
  // stale contents.
  cairo_surface_mark_dirty(image.s);
  cairo_t* cr = FCairo;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / picture.Width(), h / picture.Height());
  cairo_set_source_surface(cr, image.s, 0, 0);
  // Padding repeats the border pixels when the picture is resampled; otherwise its edges would
  // blend with transparency and fade.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, picture.Width(), picture.Height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void TLumReportExportRaster::DrawBarcode(TLumReportCustomBand* band,
                                         TLumReportCustomBarcode* code) {
  const TLumReportLayout& b = RT(band);
  const TLumReportLayout& l = RT(code);
  const double x = b.Left() + l.Left(), top = b.Top() + l.Top();
  DrawFrame(code->Frame(), x, top, l.Width(), l.Height());
  if (!code->RTDrawing) return;
  const barcode::TBarcodeDrawing& d = *code->RTDrawing;
  cairo_t* cr = FCairo;
  // Bars and text are placed relative to the element's corner, in millimetres. The bars form one
  // path that a single fill paints.
  SetColor(cr, ColorOrBlack(code->Color()));
  for (const barcode::TBarcodeRect& r : d.Bars)
    cairo_rectangle(cr, x + r.X, top + r.Y, r.Width, r.Height);
  cairo_fill(cr);
  if (d.HasText)
    DrawText(code->TextFontName(), code->TextFontSize(), ColorOrBlack(code->Color()), x + d.Text.X,
             top + d.Text.Y, d.Text.Text, d.Text.Degrees);
}

void TLumReportExportRaster::RenderImage(const TLumReportRect& rect,
                                         const platform::TRGBAImage& image) {
  // With Top 50 and Height 20 the picture covers 30 to 50 mm from the top of the page.
  if (!FCairo || image.Empty()) return;
  // (Left, Top) is the picture's lower-left corner on paper.
  DrawPicture(image, rect.Left, rect.Top - rect.Height, rect.Width, rect.Height);
}

}  // namespace lum::raster
