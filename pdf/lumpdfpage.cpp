// Pages: paper sizes, the unit/matrix mapping of drawing calls, and the
// content objects each drawing call appends.
#include <cmath>
#include <numbers>

#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"
#include "platform/encoding.h"
#include "platform/format.h"

namespace lum::pdf {

namespace {

// Whole points, held for portrait only; CalcPaperSize derives landscape by swapping. The rows of
// the table below must stay in the order of the paper type enumeration, because the type is used
// directly as the index.
struct PaperEntry {
  int32_t H, W;
  float T, L, R, B;
};

// Portrait sizes in points and printable margins, indexed by paper type.
constexpr PaperEntry kPapers[] = {
    {0, 0, 0, 0, 0, 0},             // ptCustom: set by the caller
    {842, 595, 10, 11, 586, 822},   // ptA4
    {595, 420, 10, 11, 407, 588},   // ptA5
    {792, 612, 13, 13, 599, 780},   // ptLetter
    {1008, 612, 13, 13, 599, 996},  // ptLegal
    {756, 522, 14, 13, 508, 744},   // ptExecutive
    {684, 297, 13, 13, 284, 672},   // ptComm10
    {540, 279, 13, 13, 266, 528},   // ptMonarch
    {624, 312, 14, 13, 297, 611},   // ptDL
    {649, 459, 13, 13, 446, 637},   // ptC5
    {709, 499, 14, 13, 485, 696},   // ptB5
};

// The "0.####" number form: at most four decimals, no trailing zeros.
std::string FormatMatrixValue(double v) {
  // Rounding comes first, then trimming: 0.5 goes from "0.5000" to "0.5", and 1 from "1.0000" to
  // "1". A tiny negative value such as -0.00001 ends as "-0", which is turned into "0".
  std::string s = platform::Format("%.4f", v);
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

// ---- Annotations -----------------------------------------------------------

TPDFAnnot& TPDFAnnotList::GetAnnot(int index) const {
  // The list is created by the first Add, so a null FList means no annotations and makes every
  // index invalid.
  if (!FList || index < 0 || static_cast<size_t>(index) >= FList->size())
    throw EPDF("Invalid annot index: %d", index);
  return *(*FList)[static_cast<size_t>(index)];
}

void TPDFAnnotList::Add(std::unique_ptr<TPDFAnnot> annot) {
  if (!FList) FList = std::make_unique<std::vector<std::unique_ptr<TPDFAnnot>>>();
  FList->push_back(std::move(annot));
}

// ---- Page --------------------------------------------------------------------

TPDFPage::TPDFPage(TPDFDocument* document) : TPDFDocumentObject(document) {
  if (document) {
    FPaperType = document->DefaultPaperType();
    FOrientation = document->DefaultOrientation();
    FUnitOfMeasure = document->UnitOfMeasure();
  }
  // The paper size has to be known before AdjustMatrix, which may take the page height from it.
  // Without a document the members keep their initial values.
  CalcPaperSize();
  FMatrix._00 = 1;
  FMatrix._20 = 0;
  // The qualified calls run this class's own versions; an override in a derived class could not be
  // reached while the base is being constructed.
  TPDFPage::AdjustMatrix();
  FAnnots = TPDFPage::CreateAnnotList();
}

TPDFPage::~TPDFPage() = default;

std::unique_ptr<TPDFAnnotList> TPDFPage::CreateAnnotList() {
  return std::make_unique<TPDFAnnotList>(FDocument);
}

// With the origin at the top, y is mirrored to height - y; otherwise it stays as it is. The height
// is in the page's unit because drawing calls apply the matrix before converting to points.
// Whatever changes the height or the unit must therefore call this again, as the three setters
// below do.
void TPDFPage::AdjustMatrix() {
  if (FDocument && FDocument->Options().Contains(poPageOriginAtTop)) {
    FMatrix._11 = -1;
    FMatrix._21 = GetPaperHeight();
  } else {
    FMatrix._11 = 1;
    FMatrix._21 = 0;
  }
}

void TPDFPage::CalcPaperSize() {
  // A custom page keeps the size it was given; its table row is never used.
  if (FPaperType == ptCustom) return;
  const PaperEntry& e = kPapers[FPaperType];
  if (FOrientation == ppoPortrait) {
    FPaper.H = e.H;
    FPaper.W = e.W;
    FPaper.Printable = {e.T, e.L, e.R, e.B};
  } else {
    // Landscape exchanges the two sides, and the printable values change places in the same way:
    // A4 gets H 595, W 842 and the printable values 11, 10, 822, 586.
    FPaper.H = e.W;
    FPaper.W = e.H;
    FPaper.Printable = {e.L, e.T, e.B, e.R};
  }
}

void TPDFPage::SetPaperType(TPDFPaperType v) {
  if (v == FPaperType) return;
  FPaperType = v;
  CalcPaperSize();
  AdjustMatrix();
}

void TPDFPage::SetOrientation(TPDFPaperOrientation v) {
  if (v == FOrientation) return;
  FOrientation = v;
  CalcPaperSize();
  AdjustMatrix();
}

// The paper size in points does not depend on the unit, but the height stored in the matrix does.
void TPDFPage::SetUnitOfMeasure(TPDFUnitOfMeasure v) {
  if (v == FUnitOfMeasure) return;
  FUnitOfMeasure = v;
  CalcPaperSize();
  AdjustMatrix();
}

// FPaper.H is in points; the result is in the page's current unit, with pixels equal to points.
float TPDFPage::GetPaperHeight() const {
  auto h = static_cast<float>(FPaper.H);
  switch (FUnitOfMeasure) {
    case uomMillimeters:
      return PDFTomm(h);
    case uomCentimeters:
      return PDFtoCM(h);
    case uomInches:
      return PDFtoInches(h);
    case uomPixels:
      return h;
  }
  return h;
}

// Inverse direction of GetPaperHeight. Used alone for widths and heights, which must be scaled but
// not mirrored or shifted by the matrix.
float TPDFPage::UnitToPoints(float v) const {
  switch (FUnitOfMeasure) {
    case uomMillimeters:
      return mmToPDF(v);
    case uomCentimeters:
      return cmToPDF(v);
    case uomInches:
      return InchesToPDF(v);
    case uomPixels:
      return v;
  }
  return v;
}

TPDFCoord TPDFPage::DoUnitConversion(TPDFCoord p) const {
  return {UnitToPoints(p.X), UnitToPoints(p.Y)};
}

bool TPDFPage::HasImages() const {
  // A finished page answers from the saved flag and does not look at its objects.
  if (FFinished) return FFinishedHasImages;
  if (!FObjects) return false;
  for (auto& o : *FObjects)
    if (o->IsImage()) return true;
  return false;
}

TPDFObject* TPDFPage::Object(size_t i) const {
  if (!FObjects || i >= FObjects->size())
    throw EPDF("Invalid page object index: %d", static_cast<int64_t>(i));
  return (*FObjects)[i].get();
}

void TPDFPage::CheckNotFinished() const {
  if (FFinished) throw EPDF("Error: the page is finished; nothing more can be drawn on it.");
}

TPDFObject* TPDFPage::AddObject(std::unique_ptr<TPDFObject> obj) {
  CheckNotFinished();
  if (!FObjects) FObjects = std::make_unique<std::vector<std::unique_ptr<TPDFObject>>>();
  // Restoring an older graphics state makes the remembered font, colours and pen unreliable, so
  // they are forgotten and the next setter writes its operator again. The question must be asked
  // before obj is moved away.
  if (obj->RestoresState()) FStateSet = TStateSet{};
  FObjects->push_back(std::move(obj));
  return FObjects->back().get();
}

void TPDFPage::SetFont(int32_t fontIndex, int32_t pointSize) {
  if (fontIndex < 0 || static_cast<size_t>(fontIndex) >= FDocument->Fonts().Count())
    throw EPDF("Invalid font index: %d", fontIndex);
  // A font and size already in force add nothing to the page. The new state is noted only after
  // AddObject, so a finished page, which throws there, leaves it unchanged.
  if (FLastFont && FStateSet.FontIndex == fontIndex && FStateSet.FontSize == pointSize) return;
  FLastFont = static_cast<TPDFEmbeddedFont*>(AddObject(
      std::make_unique<TPDFEmbeddedFont>(FDocument, this, fontIndex, std::to_string(pointSize))));
  FStateSet.FontIndex = fontIndex;
  FStateSet.FontSize = pointSize;
}

void TPDFPage::SetColor(TARGBColor color, bool stroke) {
  // The fill colour is also the colour of later text. It is noted before the early return, so it
  // is kept even when no operator needs to be written.
  if (!stroke) FLastFontColor = color;
  if (FStateSet.Color[stroke] && FStateSet.ColorValue[stroke] == color) return;
  AddObject(FDocument->CreateColor(color, stroke));
  FStateSet.Color[stroke] = true;
  FStateSet.ColorValue[stroke] = color;
}

void TPDFPage::SetPenStyle(TPDFPenStyle style, float lineWidth) {
  // Style and width are set together, so a change of either one appends a new line style. The
  // width is compared exactly.
  if (FStateSet.Pen && FStateSet.PenStyle == style && FStateSet.PenWidth == lineWidth) return;
  AddObject(FDocument->CreateLineStyle(style, lineWidth));
  FStateSet.Pen = true;
  FStateSet.PenStyle = style;
  FStateSet.PenWidth = lineWidth;
}

void TPDFPage::WriteText(float x, float y, const std::string& text, float degrees, bool underline,
                         bool strikeThrough) {
  // AddObject would refuse a finished page too, but only after the text had been entered in the
  // font's mapping list; checking here keeps the font untouched.
  CheckNotFinished();
  if (!FLastFont) throw EPDF("No Font was set - please use SetFont() first.");
  // The order matters: the matrix works in page units, and only its result is converted to points.
  TPDFCoord p = DoUnitConversion(FMatrix.Transform(x, y));
  if (FDocument->Fonts()[static_cast<size_t>(FLastFont->FontIndex())].IsStdFont())
    CreateStdFontText(p.X, p.Y, text, degrees, underline, strikeThrough);
  else
    CreateTTFFontText(p.X, p.Y, text, degrees, underline, strikeThrough);
}

void TPDFPage::CreateStdFontText(float x, float y, const std::string& text, float degrees,
                                 bool underline, bool strikeThrough) {
  auto t = std::make_unique<TPDFText>(FDocument, x, y, text, FLastFont, degrees, underline,
                                      strikeThrough);
  t->SetColor(FLastFontColor);
  AddObject(std::move(t));
}

void TPDFPage::CreateTTFFontText(float x, float y, const std::string& text, float degrees,
                                 bool underline, bool strikeThrough) {
  // Embedded fonts are written as glyph ids, so the font is told which characters the page uses.
  // Standard fonts skip this step.
  AddTextToLookupLists(text);
  auto t = std::make_unique<TPDFUTF8Text>(FDocument, x, y, text, FLastFont, degrees, underline,
                                          strikeThrough);
  t->SetColor(FLastFontColor);
  AddObject(std::move(t));
}

void TPDFPage::AddTextToLookupLists(const std::string& text) {
  if (!FLastFont) throw EPDF("No Font was set - please use SetFont() first.");
  TPDFFont& font = FDocument->Fonts()[static_cast<size_t>(FLastFont->FontIndex())];
  if (font.IsStdFont()) return;
  // The mapping list is fed UTF-16, while the page's text is UTF-8.
  font.AddTextToMappingList(platform::UTF8ToUTF16(text));
}

// Saves the graphics state, then moves the origin to the anchor and turns the axes
// counterclockwise for positive degrees. The caller draws at 0, 0 and must append a
// TPDFPopGraphicsStack afterwards, or the rotation would apply to everything that follows.
void TPDFPage::AddRotation(TPDFCoord anchor, float degrees) {
  const double r = -degrees * std::numbers::pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  AddObject(std::make_unique<TPDFPushGraphicsStack>(FDocument));
  // For 90 degrees r is -pi/2, so c is 0 and s is -1, and the line starts with "0 1 -1 0" followed
  // by the anchor in points.
  std::string cm = FormatMatrixValue(c) + " " + FormatMatrixValue(-s) + " " + FormatMatrixValue(s) +
                   " " + FormatMatrixValue(c) + " " +
                   platform::Format("%.4f %.4f cm", anchor.X, anchor.Y) + "\r\n";
  AddObject(std::make_unique<TPDFFreeFormString>(FDocument, std::move(cm)));
}

// The end points are converted to points, but lineWidth is passed on as given.
void TPDFPage::DrawLine(float x1, float y1, float x2, float y2, float lineWidth, bool stroke) {
  TPDFCoord p1 = DoUnitConversion(FMatrix.Transform(x1, y1));
  TPDFCoord p2 = DoUnitConversion(FMatrix.Transform(x2, y2));
  AddObject(std::make_unique<TPDFLineSegment>(FDocument, lineWidth, p1, p2, stroke));
}

void TPDFPage::DrawLine(TPDFCoord p1, TPDFCoord p2, float lineWidth, bool stroke) {
  DrawLine(p1.X, p1.Y, p2.X, p2.Y, lineWidth, stroke);
}

// The clip stays in force for what is drawn next, so each call needs a matching EndClip.
void TPDFPage::BeginClipRect(float x, float y, float w, float h) {
  const TPDFCoord p = DoUnitConversion(FMatrix.Transform(x, y));
  AddObject(std::make_unique<TPDFBeginClipRect>(FDocument, p,
                                                TPDFCoord{UnitToPoints(w), UnitToPoints(h)}));
}

void TPDFPage::EndClip() {
  AddObject(std::make_unique<TPDFEndClip>(FDocument));
}

void TPDFPage::DrawRect(float x, float y, float w, float h, float lineWidth, bool fill, bool stroke,
                        float degrees) {
  TPDFCoord p = DoUnitConversion(FMatrix.Transform(x, y));
  // The size bypasses the matrix, so it stays positive when the page origin is at the top. Only
  // the anchor point is mirrored.
  float pw = UnitToPoints(w), ph = UnitToPoints(h);
  if (degrees != 0) {
    AddRotation(p, degrees);
    // The anchor is already part of the rotation matrix; passing p again would shift the rectangle
    // twice.
    AddObject(std::make_unique<TPDFRectangle>(FDocument, 0, 0, pw, ph, lineWidth, fill, stroke));
    AddObject(std::make_unique<TPDFPopGraphicsStack>(FDocument));
  } else {
    AddObject(
        std::make_unique<TPDFRectangle>(FDocument, p.X, p.Y, pw, ph, lineWidth, fill, stroke));
  }
}

void TPDFPage::DrawRect(TPDFCoord p, float w, float h, float lineWidth, bool fill, bool stroke,
                        float degrees) {
  // The point is still in page units and goes through the matrix in the other overload, so it must
  // not be converted beforehand.
  DrawRect(p.X, p.Y, w, h, lineWidth, fill, stroke, degrees);
}

void TPDFPage::DrawEllipse(float x, float y, float w, float h, float lineWidth, bool fill,
                           bool stroke, float degrees) {
  TPDFCoord p = DoUnitConversion(FMatrix.Transform(x, y));
  float pw = UnitToPoints(w), ph = UnitToPoints(h);
  // Same pattern as DrawRect: the rotation turns the ellipse about the converted point x, y, which
  // becomes its local origin.
  if (degrees != 0) {
    AddRotation(p, degrees);
    AddObject(std::make_unique<TPDFEllipse>(FDocument, 0, 0, pw, ph, lineWidth, fill, stroke));
    AddObject(std::make_unique<TPDFPopGraphicsStack>(FDocument));
  } else {
    AddObject(std::make_unique<TPDFEllipse>(FDocument, p.X, p.Y, pw, ph, lineWidth, fill, stroke));
  }
}

void TPDFPage::DrawEllipse(TPDFCoord p, float w, float h, float lineWidth, bool fill, bool stroke,
                           float degrees) {
  DrawEllipse(p.X, p.Y, w, h, lineWidth, fill, stroke, degrees);
}

void TPDFPage::DrawImage(float x, float y, float w, float h, int32_t imageNumber, float degrees) {
  // Checked before any object is added, so a bad index leaves no saved graphics state without its
  // restore.
  if (imageNumber < 0 || static_cast<size_t>(imageNumber) >= FDocument->Images().Count())
    throw EPDF("Invalid image index: %d", imageNumber);
  TPDFCoord p = DoUnitConversion(FMatrix.Transform(x, y));
  float pw = UnitToPoints(w), ph = UnitToPoints(h);
  if (degrees != 0) {
    AddRotation(p, degrees);
    AddObject(std::make_unique<TPDFImage>(FDocument, imageNumber, 0, 0, pw, ph));
    AddObject(std::make_unique<TPDFPopGraphicsStack>(FDocument));
  } else {
    AddObject(std::make_unique<TPDFImage>(FDocument, imageNumber, p.X, p.Y, pw, ph));
  }
}

void TPDFPage::DrawImage(TPDFCoord p, float w, float h, int32_t imageNumber, float degrees) {
  DrawImage(p.X, p.Y, w, h, imageNumber, degrees);
}

void TPDFPage::AddExternalLink(float x, float y, float w, float h, const std::string& uri,
                               bool border) {
  TPDFCoord p = DoUnitConversion(FMatrix.Transform(x, y));
  // The link area is stored in points in the annotation list, apart from the page's content
  // objects, and therefore does not pass through AddObject.
  FAnnots->Add(std::make_unique<TPDFAnnot>(FDocument, p.X, p.Y, UnitToPoints(w), UnitToPoints(h),
                                           uri, border));
}

// ---- Page list and sections --------------------------------------------------

TPDFPage& TPDFPages::AddPage() {
  if (!FList) FList = std::make_unique<std::vector<std::unique_ptr<TPDFPage>>>();
  // PageClass, when set, lets a program supply its own page type. The returned reference stays
  // valid as the list grows, because the vector moves pointers and not pages.
  FList->push_back(PageClass ? PageClass(FDocument) : std::make_unique<TPDFPage>(FDocument));
  return *FList->back();
}

TPDFPage& TPDFPages::GetP(int index) const {
  if (!FList || index < 0 || static_cast<size_t>(index) >= FList->size())
    throw EPDF("Invalid page index: %d", index);
  return *(*FList)[static_cast<size_t>(index)];
}

// Compares addresses, not contents; -1 means the page is not in this list.
int TPDFPages::IndexOf(const TPDFPage* page) const {
  if (!FList) return -1;
  for (size_t i = 0; i < FList->size(); ++i)
    if ((*FList)[i].get() == page) return static_cast<int>(i);
  return -1;
}

// A section only refers to its pages, so a page must live as long as the section uses it. The same
// page added twice is listed twice.
void TPDFSection::AddPage(TPDFPage& page) {
  if (!FPages) FPages = std::make_unique<std::vector<TPDFPage*>>();
  FPages->push_back(&page);
}

TPDFPage& TPDFSection::GetP(int index) const {
  if (!FPages || index < 0 || static_cast<size_t>(index) >= FPages->size())
    throw EPDF("Error: Invalid section page index.");
  return *(*FPages)[static_cast<size_t>(index)];
}

TPDFSection& TPDFSectionList::AddSection() {
  // Sections are held by pointer, so references handed out earlier survive further additions.
  FItems.push_back(std::make_unique<TPDFSection>());
  return *FItems.back();
}

}  // namespace lum::pdf
