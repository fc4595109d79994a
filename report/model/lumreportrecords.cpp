/*
 * Holds the styling values of report elements and pages, tells the owner when they change, and
 * reads and writes layout, frame, alignment and margins through a streamer. Apart from the font's,
 * the setters ignore a value equal to the stored one. Assign and ReadElement fill several fields
 * directly and notify once at the end, except the layout's Assign, which stays silent. Layout,
 * frame and alignment report to an element, margins and page size to a page, and a font to an
 * installed callback. Page size also looks up paper names in the shared registry, whose entries
 * must stay sorted by the comparison the look-up uses.
 */
#include "report/model/lumreportrecords.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "report/model/lumreportcast.h"
#include "report/model/lumreportelement.h"
#include "report/model/lumreporterrors.h"
#include "report/model/lumreportio.h"
#include "report/model/lumreportpage.h"

namespace lum::report {

// Copied into a font record when it is constructed, so a later change affects only fonts created
// afterwards.
std::string ReportDefaultFont = "ArialMT";

namespace {

// Stores v in field and reports whether it changed. Exact comparison, so a
// NaN is never equal and always counts as a change.
template <typename T>
bool Store(T& field, const T& v) {
  // For units, 0 and -0 compare equal, so going from one to the other keeps the stored value and
  // reports nothing.
  if (field == v) return false;
  field = v;
  return true;
}

}  // namespace

// ---- layout ----------------------------------------------------------------

void TLumReportCustomLayout::SetTop(TLumReportUnits v) {
  // Changed is virtual here: the base class only stores the numbers, and the subclass decides whom
  // to tell.
  if (Store(FPos.Top, v)) Changed();
}
void TLumReportCustomLayout::SetLeft(TLumReportUnits v) {
  if (Store(FPos.Left, v)) Changed();
}
void TLumReportCustomLayout::SetWidth(TLumReportUnits v) {
  if (Store(FPos.Width, v)) Changed();
}
void TLumReportCustomLayout::SetHeight(TLumReportUnits v) {
  if (Store(FPos.Height, v)) Changed();
}

// Stores the sides one by one and joins the results, so moving and resizing together costs the
// owner one update instead of up to four.
void TLumReportCustomLayout::SetPos(const TLumReportRect& r) {
  bool c = Store(FPos.Top, r.Top);
  // Store must stand left of the ||. With c first, a changed Top would short-circuit the line and
  // the new Left would never be stored.
  c = Store(FPos.Left, r.Left) || c;
  c = Store(FPos.Width, r.Width) || c;
  c = Store(FPos.Height, r.Height) || c;
  if (c) Changed();
}

// Copies the rectangle but not FReportElement, so a layout filled from another element's layout
// still reports to its own element.
void TLumReportCustomLayout::Assign(const platform::TPersistent* source) {
  // Layouts copy silently: whoever assigns decides about notices.
  if (auto* s = DowncastByType<TLumReportCustomLayout>(source)) {
    FPos = s->FPos;
    return;
  }
  platform::TPersistent::Assign(source);
}

// Compares the four edges rather than the stored sizes, so two layouts are equal when they cover
// the same box, whichever elements own them. A null other counts as unequal.
bool TLumReportCustomLayout::Equals(const TLumReportCustomLayout* other) const {
  if (other == this) return true;
  if (!other) return false;
  return Top() == other->Top() && Left() == other->Left() && Right() == other->Right() &&
         Bottom() == other->Bottom();
}

// A layout without an element keeps its values and tells no one. Otherwise the pointer is used as
// it stands, so the element must still exist whenever a setter runs.
void TLumReportLayout::Changed() {
  if (FReportElement) FReportElement->Changed();
}

// ---- frame -----------------------------------------------------------------

void TLumReportFrame::Changed() {
  if (FReportElement) FReportElement->Changed();
}

void TLumReportFrame::SetLines(TLumReportFrameLines v) {
  if (Store(FLines, v)) Changed();
}
void TLumReportFrame::SetShape(TLumReportFrameShape v) {
  if (Store(FShape, v)) Changed();
}
void TLumReportFrame::SetColor(TLumReportColor v) {
  if (Store(FColor, v)) Changed();
}
void TLumReportFrame::SetBackgroundColor(TLumReportColor v) {
  if (Store(FBackgroundColor, v)) Changed();
}
void TLumReportFrame::SetPen(TLumPenStyle v) {
  if (Store(FPen, v)) Changed();
}
// The order matters: an equal value leaves at once, a negative one raises before anything is
// stored, and only then is the field written. After a refused -1 the old width stands and no
// notice was sent; 0 is accepted.
void TLumReportFrame::SetWidth(int32_t v) {
  if (v == FWidth) return;
  if (v < 0) ReportError("Invalid line width: %d", v);
  FWidth = v;
  Changed();
}

// Writes the fields directly instead of calling the six setters, so the element is told once, with
// the whole new look in place. The notice goes out even when both frames were already equal.
void TLumReportFrame::Assign(const platform::TPersistent* source) {
  if (auto* s = DowncastByType<TLumReportFrame>(source)) {
    FColor = s->FColor;
    FLines = s->FLines;
    FShape = s->FShape;
    FPen = s->FPen;
    FWidth = s->FWidth;
    FBackgroundColor = s->FBackgroundColor;
    Changed();
    return;
  }
  platform::TPersistent::Assign(source);
}

// The owning element takes no part in the comparison, so frames of two different elements can be
// equal.
bool TLumReportFrame::Equals(const TLumReportFrame* other) const {
  if (other == this) return true;
  if (!other) return false;
  return FColor == other->FColor && FPen == other->FPen && FWidth == other->FWidth &&
         FShape == other->FShape && FLines == other->FLines &&
         FBackgroundColor == other->FBackgroundColor;
}

// ---- text alignment --------------------------------------------------------

void TLumReportTextAlignment::Changed() {
  if (FReportElement) FReportElement->Changed();
}

void TLumReportTextAlignment::SetHorizontal(TLumReportHorzTextAlignment v) {
  if (Store(FHorizontal, v)) Changed();
}
void TLumReportTextAlignment::SetVertical(TLumReportVertTextAlignment v) {
  if (Store(FVertical, v)) Changed();
}
void TLumReportTextAlignment::SetTopMargin(TLumReportUnits v) {
  if (Store(FTopMargin, v)) Changed();
}
void TLumReportTextAlignment::SetBottomMargin(TLumReportUnits v) {
  if (Store(FBottomMargin, v)) Changed();
}
void TLumReportTextAlignment::SetLeftMargin(TLumReportUnits v) {
  if (Store(FLeftMargin, v)) Changed();
}
void TLumReportTextAlignment::SetRightMargin(TLumReportUnits v) {
  if (Store(FRightMargin, v)) Changed();
}

// As with the frame, a single notice follows the last field, and it is sent even if nothing
// differed.
void TLumReportTextAlignment::Assign(const platform::TPersistent* source) {
  if (auto* s = DowncastByType<TLumReportTextAlignment>(source)) {
    FHorizontal = s->FHorizontal;
    FVertical = s->FVertical;
    FTopMargin = s->FTopMargin;
    FBottomMargin = s->FBottomMargin;
    FLeftMargin = s->FLeftMargin;
    FRightMargin = s->FRightMargin;
    Changed();
    return;
  }
  platform::TPersistent::Assign(source);
}

// ---- font ------------------------------------------------------------------

TLumReportFont::TLumReportFont() : FName(ReportDefaultFont) {}

// The callback runs inside the setter, after the new value is stored, and receives the font so
// that one handler can serve several. Because the font's setters notify without comparing, a
// handler that calls a setter of the same font starts another notice each time and needs its own
// guard.
void TLumReportFont::Changed() {
  if (FOnChanged) FOnChanged(this);
}

void TLumReportFont::SetName(const std::string& v) {
  FName = v;
  Changed();
}
void TLumReportFont::SetSize(int32_t v) {
  FSize = v;
  Changed();
}
void TLumReportFont::SetColor(TLumReportColor v) {
  FColor = v;
  Changed();
}

void TLumReportFont::Assign(const platform::TPersistent* source) {
  if (auto* s = DowncastByType<TLumReportFont>(source)) {
    FName = s->FName;
    FSize = s->FSize;
    FColor = s->FColor;
    Changed();
    return;
  }
  platform::TPersistent::Assign(source);
}

// ---- margins ---------------------------------------------------------------

void TLumReportMargins::Changed() {
  if (FPage) FPage->MarginsChanged();
}

void TLumReportMargins::SetTop(TLumReportUnits v) {
  if (Store(FTop, v)) Changed();
}
void TLumReportMargins::SetBottom(TLumReportUnits v) {
  if (Store(FBottom, v)) Changed();
}
void TLumReportMargins::SetLeft(TLumReportUnits v) {
  if (Store(FLeft, v)) Changed();
}
void TLumReportMargins::SetRight(TLumReportUnits v) {
  if (Store(FRight, v)) Changed();
}

// The page hears of the new margins once, when all four sides are in place, and so never works
// with a mix of old and new sides.
void TLumReportMargins::Assign(const platform::TPersistent* source) {
  if (auto* s = DowncastByType<TLumReportMargins>(source)) {
    FTop = s->FTop;
    FBottom = s->FBottom;
    FLeft = s->FLeft;
    FRight = s->FRight;
    Changed();
    return;
  }
  platform::TPersistent::Assign(source);
}

bool TLumReportMargins::Equals(const TLumReportMargins* other) const {
  if (other == this) return true;
  if (!other) return false;
  return FTop == other->FTop && FBottom == other->FBottom && FLeft == other->FLeft &&
         FRight == other->FRight;
}

// ---- page size -------------------------------------------------------------

void TLumReportPageSize::Changed() {
  if (FPage) FPage->PageSizeChanged();
}

// Resolves a paper name to a size. An empty or unregistered name is stored but leaves width and
// height alone, and the page is not told of it.
void TLumReportPageSize::SetPaperName(const std::string& v) {
  // An unchanged name returns before the look-up, so setting the same name again does not bring
  // back the registered size after SetWidth or SetHeight altered it.
  if (FPaperName == v) return;
  FPaperName = v;
  if (FPaperName.empty()) return;
  const TLumReportPaperManager& pm = PaperManager();
  int i = pm.IndexOfPaper(FPaperName);
  if (i < 0) return;
  // Both fields are written before the one notice. Calling SetWidth and SetHeight instead would
  // show the page the new width beside the old height.
  FWidth = pm.GetPaperWidth(i);
  FHeight = pm.GetPaperHeight(i);
  Changed();
}

void TLumReportPageSize::SetWidth(TLumReportUnits v) {
  if (Store(FWidth, v)) Changed();
}
void TLumReportPageSize::SetHeight(TLumReportUnits v) {
  if (Store(FHeight, v)) Changed();
}

// Takes name and size as the source holds them, without asking the registry, so a size set by hand
// under a paper name survives the copy.
void TLumReportPageSize::Assign(const platform::TPersistent* source) {
  if (auto* s = DowncastByType<TLumReportPageSize>(source)) {
    FPaperName = s->FPaperName;
    FWidth = s->FWidth;
    FHeight = s->FHeight;
    Changed();
    return;
  }
  platform::TPersistent::Assign(source);
}

// ---- design document -------------------------------------------------------

void TLumReportCustomLayout::WriteElement(TLumReportStreamer* streamer,
                                          const TLumReportCustomLayout* base) const {
  // With a base, each value is handed over together with the base's value so the streamer can
  // compare them; without one, the plain numbers are written. Both branches must use the member
  // names that ReadElement asks for.
  if (base) {
    streamer->WriteFloatDiff("Top", FPos.Top, base->FPos.Top);
    streamer->WriteFloatDiff("Left", FPos.Left, base->FPos.Left);
    streamer->WriteFloatDiff("Width", FPos.Width, base->FPos.Width);
    streamer->WriteFloatDiff("Height", FPos.Height, base->FPos.Height);
  } else {
    streamer->WriteFloat("Top", FPos.Top);
    streamer->WriteFloat("Left", FPos.Left);
    streamer->WriteFloat("Width", FPos.Width);
    streamer->WriteFloat("Height", FPos.Height);
  }
}

// Passes the present value along with each read and stores the result directly, so the owner gets
// one notice after the whole rectangle has been read.
void TLumReportCustomLayout::ReadElement(TLumReportStreamer* streamer) {
  FPos.Top = ReadUnits(streamer, "Top", FPos.Top);
  FPos.Left = ReadUnits(streamer, "Left", FPos.Left);
  FPos.Width = ReadUnits(streamer, "Width", FPos.Width);
  FPos.Height = ReadUnits(streamer, "Height", FPos.Height);
  Changed();
}

void TLumReportFrame::WriteElement(TLumReportStreamer* streamer,
                                   const TLumReportFrame* base) const {
  // Pen and Shape are compared by name, as they appear in the document, while the set of lines
  // travels as one integer made of its bits.
  if (base) {
    streamer->WriteQWordDiff("Color", FColor, base->FColor);
    streamer->WriteStringDiff("Pen", std::string(EnumName(FPen)),
                              std::string(EnumName(base->FPen)));
    streamer->WriteIntegerDiff("Width", FWidth, base->FWidth);
    streamer->WriteStringDiff("Shape", std::string(EnumName(FShape)),
                              std::string(EnumName(base->FShape)));
    streamer->WriteIntegerDiff("Lines", static_cast<int32_t>(FLines.Bits()),
                               static_cast<int32_t>(base->FLines.Bits()));
    streamer->WriteQWordDiff("BackgroundColor", FBackgroundColor, base->FBackgroundColor);
  } else {
    WriteColor(streamer, "Color", FColor);
    WriteEnum(streamer, "Pen", FPen);
    streamer->WriteInteger("Width", FWidth);
    WriteEnum(streamer, "Shape", FShape);
    streamer->WriteInteger("Lines", static_cast<int32_t>(FLines.Bits()));
    WriteColor(streamer, "BackgroundColor", FBackgroundColor);
  }
}

// Reads everything into locals first. The width check then comes before any field is touched, so a
// document with a negative width raises and leaves the frame as it was.
void TLumReportFrame::ReadElement(TLumReportStreamer* streamer) {
  TLumReportColor color = ReadColor(streamer, "Color", FColor);
  TLumPenStyle pen = ReadEnum(streamer, "Pen", psSolid, FPen);
  int32_t width = streamer->ReadInteger("Width", FWidth);
  TLumReportFrameShape shape = ReadEnum(streamer, "Shape", fsNone, FShape);
  int32_t lines = streamer->ReadInteger("Lines", static_cast<int32_t>(FLines.Bits()));
  TLumReportColor background = ReadColor(streamer, "BackgroundColor", FBackgroundColor);
  if (width < 0) ReportError("Invalid line width: %d", width);
  FColor = color;
  FPen = pen;
  FWidth = width;
  FShape = shape;
  // Only the four line bits exist; other bits of the number are dropped.
  FLines = TLumReportFrameLines::FromBits(static_cast<uint32_t>(lines));
  FBackgroundColor = background;
  Changed();
}

void TLumReportTextAlignment::WriteElement(TLumReportStreamer* streamer,
                                           const TLumReportTextAlignment* base) const {
  if (base) {
    streamer->WriteStringDiff("Horizontal", std::string(EnumName(FHorizontal)),
                              std::string(EnumName(base->FHorizontal)));
    streamer->WriteStringDiff("Vertical", std::string(EnumName(FVertical)),
                              std::string(EnumName(base->FVertical)));
    streamer->WriteFloatDiff("LeftMargin", FLeftMargin, base->FLeftMargin);
    streamer->WriteFloatDiff("RightMargin", FRightMargin, base->FRightMargin);
    streamer->WriteFloatDiff("TopMargin", FTopMargin, base->FTopMargin);
    streamer->WriteFloatDiff("BottomMargin", FBottomMargin, base->FBottomMargin);
  } else {
    WriteEnum(streamer, "Horizontal", FHorizontal);
    WriteEnum(streamer, "Vertical", FVertical);
    streamer->WriteFloat("LeftMargin", FLeftMargin);
    streamer->WriteFloat("RightMargin", FRightMargin);
    streamer->WriteFloat("TopMargin", FTopMargin);
    streamer->WriteFloat("BottomMargin", FBottomMargin);
  }
}

void TLumReportTextAlignment::ReadElement(TLumReportStreamer* streamer) {
  // The enum reads take two values: the one a new record starts with and the one held now.
  FHorizontal = ReadEnum(streamer, "Horizontal", taLeftJustified, FHorizontal);
  FVertical = ReadEnum(streamer, "Vertical", tlTop, FVertical);
  FLeftMargin = ReadUnits(streamer, "LeftMargin", FLeftMargin);
  FRightMargin = ReadUnits(streamer, "RightMargin", FRightMargin);
  FTopMargin = ReadUnits(streamer, "TopMargin", FTopMargin);
  FBottomMargin = ReadUnits(streamer, "BottomMargin", FBottomMargin);
  Changed();
}

void TLumReportMargins::WriteElement(TLumReportStreamer* streamer,
                                     const TLumReportMargins* base) const {
  if (base) {
    streamer->WriteFloatDiff("Top", FTop, base->FTop);
    streamer->WriteFloatDiff("Left", FLeft, base->FLeft);
    streamer->WriteFloatDiff("Bottom", FBottom, base->FBottom);
    streamer->WriteFloatDiff("Right", FRight, base->FRight);
  } else {
    streamer->WriteFloat("Top", FTop);
    streamer->WriteFloat("Left", FLeft);
    streamer->WriteFloat("Bottom", FBottom);
    streamer->WriteFloat("Right", FRight);
  }
}

// Bypasses the setters so that the page gets one MarginsChanged for all four sides instead of one
// per side that differs.
void TLumReportMargins::ReadElement(TLumReportStreamer* streamer) {
  FTop = ReadUnits(streamer, "Top", FTop);
  FLeft = ReadUnits(streamer, "Left", FLeft);
  FBottom = ReadUnits(streamer, "Bottom", FBottom);
  FRight = ReadUnits(streamer, "Right", FRight);
  Changed();
}

// ---- paper registry --------------------------------------------------------

namespace {
// Orders names byte by byte with a to z folded to capitals, so a4 equals A4. Other bytes, accented
// letters included, are compared as they are. When one name is the beginning of the other the
// shorter comes first: A4 sorts before A4 Plus.
int CompareTextAscii(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Plain char may be signed, which would sort bytes above 127 before the letters; the unsigned
    // copies keep them after.
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
}  // namespace

// Binary search, which relies on FPapers being sorted by this same comparison. lower_bound gives
// the first entry not less than the name, so the second comparison is needed to tell a match from
// the place where the name would go.
int TLumReportPaperManager::IndexOfPaper(const std::string& name) const {
  auto it = std::lower_bound(
      FPapers.begin(), FPapers.end(), name,
      [](const auto& entry, const std::string& n) { return CompareTextAscii(entry.first, n) < 0; });
  if (it == FPapers.end() || CompareTextAscii(it->first, name) != 0) return -1;
  return static_cast<int>(it - FPapers.begin());
}

// The reference points into an allocation of its own, so it outlives insertions that move the
// vector's entries, but not Clear.
const TLumReportPaperSize& TLumReportPaperManager::At(int index) const {
  if (index < 0 || index >= static_cast<int>(FPapers.size()))
    throw platform::EListError("List index (%d) out of bounds", index);
  return *FPapers[static_cast<size_t>(index)].second;
}

TLumReportUnits TLumReportPaperManager::GetPaperWidth(int index) const {
  return At(index).Width;
}
TLumReportUnits TLumReportPaperManager::GetPaperHeight(int index) const {
  return At(index).Height;
}

void TLumReportPaperManager::RegisterPaper(const std::string& name, TLumReportUnits width,
                                           TLumReportUnits height) {
  // A name that differs only in case counts as the same paper. Its size is overwritten in place
  // and the first spelling stays: registering a4 after A4 leaves one entry, A4, with the new size.
  int i = IndexOfPaper(name);
  if (i >= 0) {
    *FPapers[static_cast<size_t>(i)].second = TLumReportPaperSize{width, height};
    return;
  }
  auto it = std::lower_bound(
      FPapers.begin(), FPapers.end(), name,
      [](const auto& entry, const std::string& n) { return CompareTextAscii(entry.first, n) < 0; });
  // Inserting at the lower bound keeps the list sorted. Later entries move up by one, so an index
  // obtained before a registration may name another paper afterwards.
  FPapers.insert(it,
                 {name, std::make_unique<TLumReportPaperSize>(TLumReportPaperSize{width, height})});
}

// C++ initialises a function-local static once, even when several threads make the first call
// together. The registry takes no lock for what happens afterwards.
TLumReportPaperManager& PaperManager() {
  static TLumReportPaperManager manager;
  return manager;
}

}  // namespace lum::report
