/*
 * Draws laid-out report pages into a PDF document held in FDocument. BeginPages builds the
 * document, RenderPage adds and finishes one page at a time, and EndPages saves when FAutoSave is
 * set. Each page walks its bands, and RenderElement sends a band's children to the drawing method
 * for their kind or to the base class, which calls back into RenderImage with a ready picture.
 * Positions are in millimetres with Y growing downwards, and boxes are passed by their lower-left
 * corner. Fonts and pictures live in the document's own lists, and the drawing calls refer to them
 * by index.
 */
#include "pdf/export/lumreportpdfexport.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "fonts/lumfontutil.h"
#include "fonts/lumttf.h"
#include "platform/checked.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/strutils.h"

namespace lum::pdf {

using namespace lum::report;

namespace {

// Run-time layout of a rendered element; a design element (no run-time
// layout) is drawn where its design layout puts it.
const TLumReportLayout& RT(const TLumReportElement* e) {
  return e->RTLayout() ? *e->RTLayout() : *e->Layout();
}

// Corner that is lower-left on paper: (band Left + Left, band Top + Top + Height).
TPDFCoord BasePoint(const TLumReportCustomBand* band, const TLumReportElement* e) {
  const TLumReportLayout& b = RT(band);
  const TLumReportLayout& l = RT(e);
  // Y grows downwards, so the lower edge is a sum: a band at Top 50 holding an element with Top 5
  // and Height 10 gives Y = 65. Drawing then extends from there towards smaller Y.
  return {b.Left() + l.Left(), b.Top() + l.Top() + l.Height()};
}

TPDFPenStyle PenStyleOf(TLumPenStyle pen) {
  switch (pen) {
    case psDash:
      return ppsDash;
    case psDot:
      return ppsDot;
    case psDashDot:
      return ppsDashDot;
    case psDashDotDot:
      return ppsDashDotDot;
    // Any pen style not listed above is drawn solid.
    default:
      return ppsSolid;
  }
}

// The named papers of the writer, matched with letter case.
bool NamedPaper(const std::string& name, TPDFPaperType& type) {
  // On a miss the function leaves type as it was, and SetupPage relies on that by presetting
  // ptCustom. Because the compare is exact, "a4" is a miss and the page takes its size from the
  // stored width and height.
  static const struct {
    const char* Name;
    TPDFPaperType Type;
  } kPapers[] = {{"A4", ptA4}, {"A5", ptA5}, {"Letter", ptLetter}, {"Legal", ptLegal},
                 {"DL", ptDL}, {"C5", ptC5}, {"B5", ptB5}};
  for (const auto& p : kPapers)
    if (name == p.Name) {
      type = p.Type;
      return true;
    }
  return false;
}

// Pictures that are not stretched are drawn at 96 pixels per inch.
float PixelsToMM(int pixels) {
  // One inch is 25.4 mm, so 96 pixels give 25.4 mm and 48 pixels give 12.7 mm.
  return static_cast<float>(pixels) * 25.4f / 96.0f;
}

// Used where something must be drawn even if no colour was chosen, such as frame lines and bars; 0
// is black.
TARGBColor ColorOrBlack(TLumReportColor c) {
  return c == ReportColorNone ? 0 : c;
}

// The exporter is identified by the address of this one object: RegisterPDFExporter searches the
// manager for that address. StaticClass must therefore keep returning a reference to it and not a
// copy.
const TLumExporterClass kPDFExporterClass{"TLumReportExportPDF",
                                          &TLumReportExporter::StaticClass(),
                                          "PDF",
                                          "PDF file",
                                          ".pdf",
                                          false,
                                          {},
                                          [](platform::TComponent* owner) -> TLumReportExporter* {
                                            return new TLumReportExportPDF(owner);
                                          }};

}  // namespace

// ---- construction -------------------------------------------------------------------

TLumReportExportPDF::TLumReportExportPDF(platform::TComponent* owner)
    : TLumReportExporter(owner), FFileName(platform::ApplicationName() + ".pdf") {}

TLumReportExportPDF::~TLumReportExportPDF() {
  // FCurrentPage points into the document, so it is cleared before the document that holds the
  // page goes.
  FCurrentPage = nullptr;
  FDocument.reset();
}

const TLumExporterClass& TLumReportExportPDF::StaticClass() {
  return kPDFExporterClass;
}

// Can be called repeatedly: the exporter is registered only when the manager does not list it yet.
void RegisterPDFExporter() {
  TLumReportExportManager& m = ReportExportManager();
  if (m.IndexOfExporter(&TLumReportExportPDF::StaticClass()) < 0)
    TLumReportExportPDF::StaticClass().RegisterExporter();
}

// ---- the export ---------------------------------------------------------------------

std::optional<platform::TDateTime> TLumReportExportPDF::FixedCreationDate() const {
  // A date set on the exporter wins over the environment. Without either the result is empty, and
  // SetupPDFDocument uses the current time.
  if (FCreationDate) return FCreationDate;
  const char* env = std::getenv("SOURCE_DATE_EPOCH");
  // A variable that is set but empty counts as not set, so it is no error.
  if (!env || !*env) return std::nullopt;
  int64_t seconds = 0;
  const char* end = env + std::strlen(env);
  // from_chars takes neither leading blanks nor a plus sign and stops at the first character that
  // is no digit. "1700000000" passes; "12x" leaves ptr before the x and is refused, as are "-5"
  // and a number too large for 64 bits.
  auto [ptr, ec] = std::from_chars(env, end, seconds);
  if (ec != std::errc() || ptr != end || seconds < 0)
    throw platform::Exception(
        "lumreport: SOURCE_DATE_EPOCH is not a whole number of seconds since 1970: <%s>",
        std::string(env));
  return platform::UnixToDateTime(seconds);
}

void TLumReportExportPDF::SetupPDFDocument() {
  // Starts from nothing on each export. If reading the date below throws, FDocument stays empty,
  // so a later SaveToFile writes no file.
  FCurrentPage = nullptr;
  FDocument.reset();
  // Read before anything is built: a bad SOURCE_DATE_EPOCH stops the export.
  std::optional<platform::TDateTime> fixed = FixedCreationDate();
  FDocument = std::make_unique<TPDFDocument>(nullptr);
  FDocument->SetPDFAPart(FPDFAPart);
  FDocument->SetShowOutline(FShowOutline);
  TPDFInfos& infos = FDocument->Infos();
  // The exporter can run without a report; title and author then keep their defaults.
  if (FReport) {
    infos.Title = FReport->Title();
    infos.Author = FReport->Author();
  }
  infos.ApplicationName = platform::ApplicationName();
  if (fixed) {
    // UTC clock and an ID from the stable inputs: the same report gives the
    // same bytes.
    FDocument->SetFixedClock(*fixed, 0);
    infos.CreationDate = *fixed;
    // The ID depends on the creation date, title and author alone, so neither the file name nor
    // the time of the run can change it.
    FDocument->SetFixedDocumentID(platform::MD5Hex(FDocument->DateToPDFDate(*fixed) + "\n" +
                                                   infos.Title + "\n" + infos.Author));
  } else {
    infos.CreationDate = platform::Now();
  }
  // Options and page layout are set before StartDocument, so that they are in place when the
  // document begins.
  FDocument->SetOptions(FOptions);
  FDocument->SetPageLayout(FPageLayout);
  FDocument->StartDocument();
  // RenderPage puts its pages into section 0, so this section has to exist before the first page.
  FDocument->Sections().AddSection();
}

// Sets paper, unit and orientation first and the matrix last, because the matrix needs the final
// paper height.
void TLumReportExportPDF::SetupPage(TPDFPage& page, const TLumReportCustomPage& rtPage) {
  const TLumReportPageSize* size = rtPage.PageSize();
  const bool landscape = rtPage.Orientation() == poLandscape;
  TPDFPaperType type = ptCustom;
  // A known name selects the writer's own paper and the report's width and height are not looked
  // at; any other name leaves type at ptCustom and takes the measured size.
  if (!NamedPaper(size->PaperName(), type)) {
    TPDFPaper paper;
    paper.H = platform::RoundTo<int32_t>(mmToPDF(size->Height()));
    paper.W = platform::RoundTo<int32_t>(mmToPDF(size->Width()));
    // The page size is given portrait; a landscape page turns it as the
    // writer turns its named papers, so the MediaBox matches the layout.
    if (landscape) std::swap(paper.H, paper.W);
    page.SetPaper(paper);
  }
  page.SetPaperType(type);
  page.SetUnitOfMeasure(uomMillimeters);
  if (landscape) page.SetOrientation(ppoLandscape);
  // The PDF origin is at the lower left with Y upwards. Scaling Y by -1 and shifting by the paper
  // height turns y into height - y, so layout Y = 0 lands on the top edge and grows downwards. The
  // height is read after paper and orientation are set; reading it earlier could shift a landscape
  // page by the wrong side.
  page.Matrix().SetYScalation(-1);
  page.Matrix().SetYTranslation(page.GetPaperHeight());
}

void TLumReportExportPDF::BeginPages() {
  SetupPDFDocument();
}

void TLumReportExportPDF::RenderPage(TLumReportCustomPage& rtPage) {
  // Lets a caller render a page without BeginPages; the document is then set up on the first page.
  if (!FDocument) SetupPDFDocument();
  TPDFPage& page = FDocument->Pages().AddPage();
  // Kept for the RenderImage overload that gets a rectangle and a picture but no page, as called
  // while the base class draws an unknown element.
  FCurrentPage = &page;
  SetupPage(page, rtPage);
  for (TLumReportCustomBand* band : rtPage.BandList().List()) {
    const TLumReportLayout& b = RT(band);
    // A band cut off at the page's bottom draws nothing below the cut, over
    // the whole width of the page.
    const bool clip = band->RTClipBottom >= 0;
    if (clip)
      page.BeginClipRect(0, band->RTClipBottom,
                         std::max(rtPage.PageSize()->Width(), rtPage.PageSize()->Height()),
                         band->RTClipBottom);
    // A group's outline entry goes to the top of its header.
    if (!band->RTOutlineText.empty())
      FDocument->AddBookmark(band->RTOutlineLevel, band->RTOutlineText,
                             static_cast<int>(FDocument->Pages().Count()) - 1, b.Top());
    // The band's own frame goes first so that its background lies under the children. The lower
    // edge is passed: Top 20 and Height 15 give 35.
    RenderFrame(page, band, band->Frame(), {b.Left(), b.Top() + b.Height()}, b.Width(), b.Height());
    for (int i = 0; i < band->ChildCount(); ++i) RenderElement(page, band, band->Child(i));
    // Closed after the last child, so the clip holds for the band's frame and all its elements but
    // not for the next band.
    if (clip) page.EndClip();
  }
  FDocument->Sections()[0].AddPage(page);
  // The page is complete: its content is encoded now and its drawing objects
  // go, so a long report holds only the encoded pages until the save.
  FDocument->FinishPage(page);
}

void TLumReportExportPDF::EndPages() {
  // Without FAutoSave the finished document stays in memory until SaveToFile is called.
  if (FAutoSave) SaveToFile();
}

void TLumReportExportPDF::SaveToFile() {
  // Without a document this returns quietly and writes nothing.
  if (FDocument) FDocument->SaveToFile(FFileName);
}

// ---- elements -----------------------------------------------------------------------

void TLumReportExportPDF::RenderElement(TPDFPage& page, TLumReportCustomBand* band,
                                        TLumReportElement* element) {
  // The first cast that succeeds decides, so the order matters if one element class ever derives
  // from another in this chain.
  if (auto* memo = ElementCast<TLumReportCustomMemo>(element)) {
    RenderMemo(page, band, memo);
  } else if (auto* shape = ElementCast<TLumReportCustomShape>(element)) {
    RenderShape(page, band, shape);
  } else if (auto* image = ElementCast<TLumReportCustomImage>(element)) {
    RenderImage(page, band, image);
  } else if (auto* checkbox = ElementCast<TLumReportCustomCheckbox>(element)) {
    RenderCheckbox(page, band, checkbox);
  } else if (auto* code = ElementCast<TLumReportCustomBarcode>(element)) {
    RenderBarcode(page, band, code);
  } else {
    // Element kinds without a method here get their frame from this class and their content as a
    // picture from the base. With band Top 50, element Top 5 and Height 10, the offset is 60, and
    // the base's added 5 gives 65, the same Y as BasePoint.
    const TLumReportLayout& b = RT(band);
    const TLumReportLayout& l = RT(element);
    RenderFrame(page, band, element->Frame(), BasePoint(band, element), l.Width(), l.Height());
    // The base adds the element's Top, which makes the rectangle's Top the
    // element's base point.
    TLumReportPoint offset{b.Top() + l.Height(), b.Left()};
    RenderUnknownElement(offset, element, 72);
  }
}

void TLumReportExportPDF::RenderFrame(TPDFPage& page, TLumReportCustomBand*,
                                      const TLumReportFrame* frame, TPDFCoord pos, float width,
                                      float height) {
  // Elements may have no frame. Otherwise pos is the lower-left corner of the box, and the box
  // reaches up to pos.Y - height.
  if (!frame) return;
  const float x = pos.X, y = pos.Y;
  page.SetPenStyle(PenStyleOf(frame->Pen()), 1);
  const TLumReportColor color = frame->Color();
  const TLumReportColor background = frame->BackgroundColor();
  const auto lineWidth = static_cast<float>(frame->Width());
  if (frame->Shape() == fsRectangle &&
      (color != ReportColorNone || background != ReportColorNone)) {
    // In SetColor, false selects the fill colour and true the line colour. One of the two may be
    // "none" here; the last two arguments of DrawRect then switch that part off.
    page.SetColor(background, false);
    page.SetColor(color, true);
    page.DrawRect(x, y, width, height, lineWidth, background != ReportColorNone,
                  color != ReportColorNone);
  }
  // Rounded, double and shadow frames have no drawing of their own; frame
  // lines belong to frames without a shape only.
  if (frame->Shape() != fsNone) return;
  const TLumReportFrameLines lines = frame->Lines();
  if (lines.Empty()) return;
  // Lines asked for without a colour are still drawn, in black, unlike the rectangle above, which
  // drops its border.
  page.SetColor(ColorOrBlack(color), true);
  page.SetColor(ColorOrBlack(color), false);
  // With y = 35 and height 15 the top line lies at Y = 20 and the bottom line at 35.
  if (lines.Contains(flTop)) page.DrawLine(x, y - height, x + width, y - height, lineWidth, true);
  if (lines.Contains(flBottom)) page.DrawLine(x, y, x + width, y, lineWidth, true);
  if (lines.Contains(flLeft)) page.DrawLine(x, y, x, y - height, lineWidth, true);
  if (lines.Contains(flRight)) page.DrawLine(x + width, y, x + width, y - height, lineWidth, true);
}

void TLumReportExportPDF::RenderMemo(TPDFPage& page, TLumReportCustomBand* band,
                                     TLumReportCustomMemo* memo) {
  const TLumReportLayout& b = RT(band);
  const TLumReportLayout& l = RT(memo);
  RenderFrame(page, band, memo->Frame(), BasePoint(band, memo), l.Width(), l.Height());
  const float ox = b.Left() + l.Left();
  const float oy = b.Top() + l.Top();
  // A memo without a font falls back to 10 points. The size comes from the memo and holds for all
  // its blocks, while the font name can differ from block to block.
  const int32_t pointSize = memo->Font() ? memo->Font()->Size() : 10;
  for (const auto& block : memo->TextBlockList().List()) {
    page.SetFont(FindFontIndex(*FDocument, block->FontName), pointSize);
    // The block's bottom edge is its baseline.
    const float x = ox + block->Pos.Left;
    // Block positions are relative to the memo's top-left corner, not to its base point: with oy =
    // 55, a block at Top 2 and Height 4 has its baseline at 61.
    const float y = oy + block->Pos.Top + block->Height;
    if (block->BGColor != ReportColorNone) {
      // One descender below the baseline and one above the cap height.
      page.SetColor(block->BGColor, false);
      // With the baseline at 61, Height 4 and Descender 1, the rectangle's lower edge is 62 and
      // its height 6, so it covers 56 to 62. It is painted before the text, which would otherwise
      // be hidden.
      page.DrawRect(x, y + block->Descender, block->Width, block->Height + 2 * block->Descender, 1,
                    true, false);
    }
    page.SetColor(block->FGColor, false);
    // Shaped text is written glyph by glyph with the font of each run, which replaces the one set
    // above.
    if (block->Glyphs) {
      RenderGlyphRuns(page, *block->Glyphs, x, y, pointSize);
      if (auto* link = dynamic_cast<const TLumHTTPTextBlock*>(block.get()))
        page.AddExternalLink(x, y, block->Width, block->Height, link->URL, false);
      // Skips WriteText, which would draw the same text a second time; the link was already added.
      continue;
    }
    page.WriteText(x, y, block->Text);
    if (auto* link = dynamic_cast<const TLumHTTPTextBlock*>(block.get()))
      page.AddExternalLink(x, y, block->Width, block->Height, link->URL, false);
  }
}

// A shaped run brings its own font, which may not be the one the block names, so it is entered
// under the font's PostScript name.
int32_t TLumReportExportPDF::ShapedFontIndex(TPDFDocument& document,
                                             fonts::TLumFontCacheItem& font) {
  return AddCachedFont(document, font, font.PostScriptName());
}

// Writes each run at the pen position and then moves the pen by the run's width. Glyphs are also
// grouped into clusters that carry their source text, so a ligature still knows its letters.
void TLumReportExportPDF::RenderGlyphRuns(TPDFPage& page, const fonts::TShapedLine& line, float x,
                                          float y, int32_t pointSize) {
  float pen = x;
  for (const fonts::TGlyphRun& run : line.Runs) {
    if (run.Glyphs.empty()) continue;
    TPDFGlyphRun out;
    out.Glyphs.reserve(run.Glyphs.size());
    // A cluster's text runs from its offset to the next larger offset of
    // the run (clusters are monotone in either direction).
    std::vector<uint32_t> starts;
    starts.reserve(run.Glyphs.size());
    for (const fonts::TShapedGlyph& g : run.Glyphs) starts.push_back(g.Cluster);
    // Sorted, unique offsets let endOf find the next start even when clusters run downwards, as in
    // right-to-left text. For "office" with an ffi ligature the starts are 0, 1, 4 and 5: cluster
    // 1 ends at 4 and gives "ffi", and cluster 5 ends at the text size 6.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    auto endOf = [&](uint32_t cluster) {
      auto it = std::upper_bound(starts.begin(), starts.end(), cluster);
      return it == starts.end() ? static_cast<uint32_t>(run.Text.size()) : *it;
    };
    for (size_t i = 0; i < run.Glyphs.size(); ++i) {
      const fonts::TShapedGlyph& g = run.Glyphs[i];
      out.Glyphs.push_back({g.Glyph, g.Advance, g.XOffset, g.YOffset});
      // Neighbouring glyphs with one offset share an entry, so offsets 0, 0, 2 give one entry of
      // two glyphs and one of a single glyph. The first glyph always adds an entry, so back() has
      // something to return.
      if (i > 0 && run.Glyphs[i - 1].Cluster == g.Cluster) {
        ++out.Clusters.back().Count;
        continue;
      }
      // Both ends are kept within the text: substr throws if its start is past the end, and an end
      // before the start would make the unsigned to - from wrap round.
      const uint32_t from = std::min<uint32_t>(g.Cluster, static_cast<uint32_t>(run.Text.size()));
      const uint32_t to = std::max(from, endOf(g.Cluster));
      out.Clusters.push_back({i, 1, run.Text.substr(from, to - from)});
    }
    page.SetFont(ShapedFontIndex(*FDocument, *run.Font), pointSize);
    page.WriteGlyphRun(pen, y, out);
    const fonts::TTFFileInfo* info = run.Font->FileInfo();
    // Without font information or with a units-per-em of 0, 1000 is used, which also avoids a
    // division by zero.
    const double upem = info && info->UnitsPerEm() ? info->UnitsPerEm() : 1000.0;
    // Font units become points and then millimetres: an advance of 2048 units at 2048 per em and
    // 12 points is 12 points, or 12 * 25.4 / 72 = about 4.23 mm.
    pen += static_cast<float>(static_cast<double>(run.AdvanceUnits()) * pointSize / upem * 25.4 /
                              72.0);
  }
}

std::string TLumReportExportPDF::MetricCompatibleFont(const std::string& standardName) {
  return fonts::MetricCompatibleFont(standardName);
}

// Looks in the document's fonts first, then among the standard PDF fonts, then in the font cache.
// A font that cannot be found throws, which stops the export rather than drawing text with other
// widths.
int32_t TLumReportExportPDF::FindFontIndex(TPDFDocument& document, const std::string& name) {
  TPDFFontDefs& fonts = document.Fonts();
  for (size_t i = 0; i < fonts.Count(); ++i)
    if (fonts[i].Name() == name) return static_cast<int32_t>(i);
  if (TPDFDocument::IsStandardPDFFont(name)) {
    // Outside PDF/A a standard font is referred to by name alone and needs no font file.
    if (FPDFAPart == 0) return document.AddFont(name);
    // An archival file embeds every font: a standard font is replaced by an
    // embedded one with the same metrics, so the layout stays as measured.
    // A TrueType font of that very name comes first (layout measured with it).
    const std::string replacement = MetricCompatibleFont(name);
    fonts::TLumFontCacheItem* item = fonts::gTTFontCache().FindFont(name);
    if (!item && !replacement.empty()) item = fonts::gTTFontCache().FindFont(replacement);
    if (!item)
      throw platform::Exception(
          "lumreport: PDF/A embeds every font, and the font folders hold no font with the "
          "metrics of <%s>%s",
          name, replacement.empty() ? std::string() : " (" + replacement + ")");
    // Entered under the name asked for, not the replacement's, because the search at the top
    // compares with that name when the next block needs it.
    return AddCachedFont(document, *item, name);
  }
  // The same look-up as layout's, so a block measured with a font is drawn
  // with it; it tries the PostScript name first.
  fonts::TLumFontCacheItem* item = fonts::gTTFontCache().FindFont(name);
  if (!item)
    throw platform::Exception("lumreport: Could not find the font <%s> in the font cache.", name);
  return AddCachedFont(document, *item, name);
}

int32_t TLumReportExportPDF::AddCachedFont(TPDFDocument& document, fonts::TLumFontCacheItem& item,
                                           const std::string& name) {
  // The font as the cache parsed it for measuring: not parsed again.
  if (std::shared_ptr<fonts::TTFFileInfo> info = item.SharedFileInfo())
    return document.AddFont(std::move(info), name);
  // Used when the cache holds no parsed data for the font. The face index is needed as one file
  // can hold several faces.
  return document.AddFont(item.FileName(), item.FaceIndex(), name);
}

// ---- shapes -------------------------------------------------------------------------

void TLumReportExportPDF::RenderShape(TPDFPage& page, TLumReportCustomBand* band,
                                      TLumReportCustomShape* shape) {
  page.SetColor(0, true);
  page.SetColor(0, false);
  const TLumReportLayout& l = RT(shape);
  const TPDFCoord pos = BasePoint(band, shape);
  // The frame goes first, so the shape lies on top of its background.
  RenderFrame(page, band, shape->Frame(), pos, l.Width(), l.Height());
  // A shape in the frame's background colour would not show.
  if (shape->Color() != ReportColorNone && shape->Color() != shape->Frame()->BackgroundColor())
    RenderShape(page, pos, shape);
}

void TLumReportExportPDF::RenderShape(TPDFPage& page, TPDFCoord pos, TLumReportCustomShape* shape) {
  const TLumReportLayout& l = RT(shape);
  const float w = l.Width(), h = l.Height();
  // Set again because drawing the frame may have changed both colours.
  page.SetColor(shape->Color(), true);
  page.SetColor(shape->Color(), false);
  switch (shape->ShapeType()) {
    case stEllipse:
      RenderShapeEllipse(page, pos, w, h);
      break;
    case stCircle:
      RenderShapeCircle(page, pos, w, h);
      break;
    case stLine:
      RenderShapeLine(page, pos, w, h, shape->Orientation());
      break;
    case stSquare:
      RenderShapeRect(page, pos, w, h);
      break;
    case stTriangle:
      RenderShapeTriangle(page, pos, w, h, shape->Orientation());
      break;
    case stRoundedRect:
      RenderShapeRoundedRect(page, pos, w, h);
      break;
  }
}

void TLumReportExportPDF::RenderShapeEllipse(TPDFPage& page, TPDFCoord pos, float w, float h) {
  // Shapes are outlines: line width 1, no fill, stroke on. The same holds for the circle and the
  // square.
  page.DrawEllipse(pos.X, pos.Y, w, h, 1, false, true);
}

void TLumReportExportPDF::RenderShapeCircle(TPDFPage& page, TPDFCoord pos, float w, float h) {
  // The diameter is the shorter side, and the circle is centred in the box. For 20 by 30 it is 20,
  // with X unchanged and the lower edge moved up by 5.
  const float d = std::min(w, h);
  page.DrawEllipse(pos.X + (w - d) / 2, pos.Y - (h - d) / 2, d, d, 1, false, true);
}

void TLumReportExportPDF::RenderShapeRect(TPDFPage& page, TPDFCoord pos, float w, float h) {
  // Draws a square from the shorter side, centred like the circle: a box of 30 by 20 gives a side
  // of 20, moved right by 5.
  const float d = std::min(w, h);
  page.DrawRect(pos.X + (w - d) / 2, pos.Y - (h - d) / 2, d, d, 1, false, true);
}

void TLumReportExportPDF::RenderShapeLine(TPDFPage& page, TPDFCoord pos, float w, float h,
                                          TLumReportOrientation orientation) {
  const float x = pos.X, y = pos.Y;
  // A line has no head, so opposite directions share a case. As y - h is the top, north-east runs
  // between the lower-left and upper-right corners and south-east between the upper-left and
  // lower-right ones.
  switch (orientation) {
    case orNorth:
    case orSouth:
      page.DrawLine(x + w / 2, y - h, x + w / 2, y, 1, true);
      break;
    case orNorthEast:
    case orSouthWest:
      page.DrawLine(x + w, y - h, x, y, 1, true);
      break;
    case orEast:
    case orWest:
      page.DrawLine(x, y - h / 2, x + w, y - h / 2, 1, true);
      break;
    case orSouthEast:
    case orNorthWest:
      page.DrawLine(x, y - h, x + w, y, 1, true);
      break;
  }
}

void TLumReportExportPDF::RenderShapeTriangle(TPDFPage& page, TPDFCoord pos, float w, float h,
                                              TLumReportOrientation orientation) {
  const float x = pos.X;
  const float top = pos.Y - h, middle = pos.Y - h / 2, bottom = pos.Y;
  const float centre = x + w / 2, right = x + w;
  TPDFCoord p1, p2, p3;
  // The four main directions put the tip in the middle of the side they name; the diagonal ones
  // put a corner of the triangle in that corner of the box or lean towards it. For north with x =
  // 10, bottom 65, w = 30 and h = 20 the points are (25, 45), (10, 65) and (40, 65).
  switch (orientation) {
    case orNorth:
      p1 = {centre, top}, p2 = {x, bottom}, p3 = {right, bottom};
      break;
    case orNorthEast:
      p1 = {right, top}, p2 = {x, middle}, p3 = {centre, bottom};
      break;
    case orEast:
      p1 = {x, top}, p2 = {right, middle}, p3 = {x, bottom};
      break;
    case orSouthEast:
      p1 = {centre, top}, p2 = {x, middle}, p3 = {right, bottom};
      break;
    case orSouth:
      p1 = {x, top}, p2 = {right, top}, p3 = {centre, bottom};
      break;
    case orSouthWest:
      p1 = {centre, top}, p2 = {right, middle}, p3 = {x, bottom};
      break;
    case orWest:
      p1 = {right, top}, p2 = {x, middle}, p3 = {right, bottom};
      break;
    case orNorthWest:
      p1 = {x, top}, p2 = {right, middle}, p3 = {centre, bottom};
      break;
  }
  // Three separate strokes close the outline, so the order of the points does not matter and
  // nothing is filled.
  page.DrawLine(p1, p2, 1, true);
  page.DrawLine(p2, p3, 1, true);
  page.DrawLine(p3, p1, 1, true);
}

// How a rounded rectangle should look is not settled; it draws nothing.
void TLumReportExportPDF::RenderShapeRoundedRect(TPDFPage&, TPDFCoord, float, float) {}

// ---- pictures -----------------------------------------------------------------------

int32_t TLumReportExportPDF::ImageIndex(const platform::TRGBAImage& picture, bool fromLast) {
  // Equal pictures share one entry, so a logo repeated on each page is stored once. Both search
  // directions compare the picture itself, not its address.
  TPDFImages& images = FDocument->Images();
  if (fromLast) {
    // The test comes before the decrement takes effect in the body, so three images are visited as
    // 2, 1, 0 and an empty list ends at once without the unsigned index wrapping.
    for (size_t i = images.Count(); i-- > 0;)
      if (images[i].Equals(picture)) return static_cast<int32_t>(i);
  } else {
    int i = images.IndexOfImage(picture);
    if (i >= 0) return i;
  }
  // The item keeps its own copy of the pixels.
  images.AddImageItem().SetImage(picture);
  // The new item was added at the end, so its index is the count less one.
  return static_cast<int32_t>(images.Count() - 1);
}

void TLumReportExportPDF::RenderImage(TPDFPage& page, TLumReportCustomBand* band,
                                      TLumReportCustomImage* image) {
  const TLumReportLayout& l = RT(image);
  const TPDFCoord pos = BasePoint(band, image);
  RenderFrame(page, band, image->Frame(), pos, l.Width(), l.Height());
  const TLumReportPicture* picture = image->GetImage();
  // An empty picture has nothing to draw and would make an invalid image.
  if (!picture || picture->Empty()) return;
  const int32_t index = ImageIndex(*picture, false);
  float w = l.Width(), h = l.Height();
  // An unstretched picture ignores the element's size and keeps its lower-left corner on the base
  // point: 192 by 96 pixels become 50.8 by 25.4 mm.
  if (!image->Stretched()) {
    w = PixelsToMM(picture->Width());
    h = PixelsToMM(picture->Height());
  }
  page.DrawImage(pos.X, pos.Y, w, h, index);
}

void TLumReportExportPDF::RenderCheckbox(TPDFPage& page, TLumReportCustomBand* band,
                                         TLumReportCustomCheckbox* checkbox) {
  // The tick box is a picture prepared for this run and is fitted to the element's size. No frame
  // is drawn here, and without a picture nothing appears.
  const TLumReportPicture* picture = checkbox->GetRTImage();
  if (!picture || picture->Empty()) return;
  const TLumReportLayout& l = RT(checkbox);
  const TPDFCoord pos = BasePoint(band, checkbox);
  page.DrawImage(pos.X, pos.Y, l.Width(), l.Height(), ImageIndex(*picture, false));
}

// ---- barcodes -----------------------------------------------------------------------

void TLumReportExportPDF::RenderBarcode(TPDFPage& page, TLumReportCustomBand* band,
                                        TLumReportCustomBarcode* code) {
  const TLumReportLayout& l = RT(code);
  const TPDFCoord pos = BasePoint(band, code);
  RenderFrame(page, band, code->Frame(), pos, l.Width(), l.Height());
  // Without a prepared drawing only the frame is shown.
  if (!code->RTDrawing) return;
  const barcode::TBarcodeDrawing& d = *code->RTDrawing;
  // Bars are filled paths, no picture: sharp at any zoom and on any printer.
  const float top = pos.Y - l.Height();
  // The text below is written with this same colour, as it is not set again.
  page.SetColor(ColorOrBlack(code->Color()), false);
  // Bars are measured from the element's top-left corner, but DrawRect takes the lower edge, so
  // the height is added: top 55, Y 2 and Height 15 give 72. They are filled without a stroke, as
  // an outline would widen the bars and narrow the gaps.
  for (const barcode::TBarcodeRect& r : d.Bars)
    page.DrawRect(pos.X + r.X, top + r.Y + r.Height, r.Width, r.Height, 0, true, false);
  if (d.HasText) {
    page.SetFont(FindFontIndex(*FDocument, code->TextFontName()), code->TextFontSize());
    page.WriteText(pos.X + d.Text.X, top + d.Text.Y, d.Text.Text, d.Text.Degrees);
  }
}

void TLumReportExportPDF::RenderImage(const TLumReportRect& rect,
                                      const platform::TRGBAImage& image) {
  // Called back while the base class draws an unknown element, so it needs the page that
  // RenderPage noted. Here rect.Top is already the lower edge, because RenderElement put the
  // height into the offset. The image list is searched from its end, where a picture added just
  // before is found first.
  if (!FCurrentPage || !FDocument || image.Empty()) return;
  FCurrentPage->DrawImage(rect.Left, rect.Top, rect.Width, rect.Height, ImageIndex(image, true));
}

}  // namespace lum::pdf
