/*
 * Keeps a page's paper geometry, its bands and its links to a report and a data source in step.
 * Changes to paper, orientation, margins or columns lead to RecalcLayout, which derives the
 * printable area and then gives each listed band its width through ApplyBandWidth. Bands arrive
 * through AddChild or, while still being constructed, through BandCreated; both fill the same
 * TBandList, which ignores repeats. Report and data source are borrowed pointers registered for
 * free notification, and Notification clears them when their target is removed. Reading a design
 * restores the page's own settings first, then the layout, and the children last.
 */
#include "report/model/lumreportpage.h"

#include <algorithm>

#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportcast.h"
#include "report/model/lumreportio.h"

namespace lum::report {

using platform::TComponent;

// ---- TBandList -----------------------------------------------------------------

TLumReportCustomBand* TBandList::Items(int index) const {
  if (index < 0 || index >= Count())
    throw platform::EListError("List index (%d) out of bounds", index);
  return FItems[static_cast<size_t>(index)];
}

void TBandList::Add(TLumReportCustomBand* band) {
  // The insert fails for a band already in the set, which skips the vector as well. FItems holds
  // the order and FListed the membership, so both must always contain the same bands.
  if (!band || !FListed.insert(band).second) return;
  FItems.push_back(band);
}

// Both search from the end, where the bands placed last on a rendered page
// (the likeliest to be taken off again) are.
void TBandList::Remove(TLumReportCustomBand* band) {
  if (!band || FListed.erase(band) == 0) return;
  auto it = std::find(FItems.rbegin(), FItems.rend(), band);
  // The base() of a reverse iterator points one past its element, so the iterator is advanced
  // first. With three bands and a match on the last, next(it).base() is end - 1, the band itself.
  if (it != FItems.rend()) FItems.erase(std::next(it).base());
}

int TBandList::IndexOf(const TLumReportCustomBand* band) const {
  if (!FListed.count(band)) return -1;
  auto it = std::find(FItems.rbegin(), FItems.rend(), band);
  // Turns the reverse position into a forward index: of three bands, the last gives 3 - 1 = 2 and
  // the first 1 - 1 = 0.
  return it == FItems.rend() ? -1 : static_cast<int>(FItems.rend() - it) - 1;
}

// Searches from the front, unlike Remove and IndexOf, because the first match in page order is
// wanted.
TLumReportCustomBand* TBandList::Find(const TLumElementClass& cls, int* index) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i]->InheritsFrom(cls)) {
      if (index) *index = static_cast<int>(i);
      return FItems[i];
    }
  }
  if (index) *index = -1;
  return nullptr;
}

// ---- TLumReportCustomPage ------------------------------------------------------

LUM_ELEMENT_META(TLumReportCustomPage, TLumReportElementWithChildren, "TLumReportCustomPage")
LUM_ELEMENT_META(TLumReportPage, TLumReportCustomPage, "Page")

TLumReportCustomPage::TLumReportCustomPage(TComponent* owner)
    : TLumReportElementWithChildren(owner) {
  FMargins = std::make_unique<TLumReportMargins>(this);
  FPageSize = std::make_unique<TLumReportPageSize>(this);
  FFont = std::make_unique<TLumReportFont>();
  FFont->SetOnChanged([this](TLumReportFont*) { FontChanged(); });
  // An owner that is not a report leaves FReport null until SetReport is called.
  if (auto* r = DowncastByType<TLumCustomReport>(owner)) SetReport(r);
}

TLumReportCustomPage::~TLumReportCustomPage() {
  Destroying();
  if (FRendered) FReport = nullptr;  // the report owns rendered pages directly
  if (FReport) {
    TLumCustomReport* r = FReport;
    // Cleared before RemovePage, so that anything called back on this page during the removal
    // finds it already detached.
    FReport = nullptr;
    r->RemovePage(this);
    r->RemoveFreeNotification(this);
  }
  if (FData) {
    FData->RemoveFreeNotification(this);
    FData = nullptr;
  }
  FMargins.reset();
  FPageSize.reset();
  // Only empties the non-owning list; no band is deleted here.
  FBands.Clear();
  FFont.reset();
}

void TLumReportCustomPage::SetData(TLumReportComponent* data) {
  if (FData == data) return;
  // The notification registration moves along with the pointer, so that Notification hears of the
  // release of the source bound now. FDataName is not touched.
  if (FData) FData->RemoveFreeNotification(this);
  FData = data;
  if (FData) FData->FreeNotification(this);
}

std::string TLumReportCustomPage::DataSourceName() const {
  return FData ? FData->Name() : FDataName;
}

void TLumReportCustomPage::SetFont(const TLumReportFont* font) {
  if (!font || font == FFont.get()) return;
  // Assigns into the existing object instead of replacing it, so pointers handed out by Font()
  // stay valid. Margins and page size are handled the same way.
  FFont->Assign(font);
}

void TLumReportCustomPage::SetMargins(const TLumReportMargins* margins) {
  if (!margins || margins == FMargins.get()) return;
  FMargins->Assign(margins);
}

void TLumReportCustomPage::SetPageSize(const TLumReportPageSize* size) {
  if (!size || size == FPageSize.get()) return;
  FPageSize->Assign(size);
}

void TLumReportCustomPage::SetOrientation(TLumReportPaperOrientation v) {
  if (FOrientation == v) return;
  FOrientation = v;
  RecalcLayout();
}

void TLumReportCustomPage::SetReport(TLumCustomReport* report) {
  if (FReport == report) return;
  // MarkRendered has to come before SetReport. A page attached earlier is already listed with the
  // report, and the destructor skips RemovePage once the page is marked.
  if (FRendered) {
    // A rendered page knows its report but is not one of its design pages.
    FReport = report;
    return;
  }
  if (FReport) {
    FReport->RemovePage(this);
    FReport->RemoveFreeNotification(this);
  }
  // Stored before AddPage, so that a nested SetReport with the same report returns at the first
  // check.
  FReport = report;
  if (FReport) {
    FReport->AddPage(this);
    FReport->FreeNotification(this);
  }
}

void TLumReportCustomPage::SetColumnCount(uint8_t v) {
  // At least one column is kept, as the count is the divisor in ColumnWidth.
  if (v == 0) v = 1;
  if (FColumnCount == v) return;
  FColumnCount = v;
  RecalcLayout();
}

void TLumReportCustomPage::SetColumnGap(TLumReportUnits v) {
  if (v < 0) v = 0;
  if (FColumnGap == v) return;
  FColumnGap = v;
  RecalcLayout();
}

void TLumReportCustomPage::MarginsChanged() {
  RecalcLayout();
}

void TLumReportCustomPage::PageSizeChanged() {
  RecalcLayout();
  // Raised after RecalcLayout, so the handler sees the layout for the new paper size.
  if (FOnPageSizeChange) FOnPageSizeChange(this);
}

void TLumReportCustomPage::CalcPrintPosition() {}

int TLumReportCustomPage::GetPageIndex() const {
  return FReport ? FReport->IndexOfPage(this) : -1;
}

void TLumReportCustomPage::SetPageIndex(int index) {
  if (!FReport) return;
  int cur = FReport->IndexOfPage(this);
  // A negative position means the report does not list this page, so there is nothing to move.
  if (cur < 0 || cur == index) return;
  FReport->MovePage(cur, index);
}

void TLumReportCustomPage::FontChanged() {
  NotifyFontChange();
  Changed();
}

TLumReportComponent* TLumReportCustomPage::FindMainDataLoop() const {
  for (TLumReportCustomBand* b : FBands.List()) {
    auto* db = dynamic_cast<TLumReportCustomDataBand*>(b);
    // The first data band without a master ends the search even when its Data() is null; later
    // bands are not tried.
    if (db && !db->MasterBand()) return db->Data();
  }
  return nullptr;
}

TLumReportUnits TLumReportCustomPage::ColumnWidth() const {
  TLumReportUnits w = Layout()->Width();
  if (FColumnCount <= 1) return w;
  TLumReportUnits gap = FColumnGap > 0 ? FColumnGap : 0;
  // The gaps lie only between columns, one fewer than the columns. A width of 190 with 3 columns
  // and a gap of 5 gives (190 - 10) / 3 = 60.
  return (w - gap * static_cast<TLumReportUnits>(FColumnCount - 1)) /
         static_cast<TLumReportUnits>(FColumnCount);
}

void TLumReportCustomPage::ApplyBandWidth(TLumReportCustomBand* band) {
  if (!band) return;
  // A band that has a main band is judged by the main band's class, so a whole chain shares one
  // width.
  TLumReportCustomBand* main = band->MainBand() ? band->MainBand() : band;
  bool pageWide = main->InheritsFrom(TLumReportCustomTitleBand::StaticClass()) ||
                  main->InheritsFrom(TLumReportCustomSummaryBand::StaticClass()) ||
                  main->InheritsFrom(TLumReportCustomPageHeaderBand::StaticClass()) ||
                  main->InheritsFrom(TLumReportCustomPageFooterBand::StaticClass());
  if (pageWide) {
    band->Layout()->SetWidth(Layout()->Width());
    // FIsColumnType must match the width just given, so the two are set together in both branches.
    band->FIsColumnType = false;
  } else {
    band->Layout()->SetWidth(ColumnWidth());
    band->FIsColumnType = true;
  }
}

// For paper of 210 x 297 with margins of 10 on each side, portrait gives a layout of 190 x 277 and
// landscape 277 x 190.
void TLumReportCustomPage::RecalcLayout() {
  TLumReportUnits pw = FPageSize->Width();
  TLumReportUnits ph = FPageSize->Height();
  // Without any paper size the layout and the band widths stay as they are. One non-zero side is
  // enough to go on.
  if (pw == 0 && ph == 0) return;
  // Only the local copies are swapped; FPageSize keeps the unrotated size, which is also what the
  // design stores.
  if (FOrientation == poLandscape) std::swap(pw, ph);
  BeginUpdate();
  Layout()->SetLeft(FMargins->Left());
  Layout()->SetWidth(pw - FMargins->Left() - FMargins->Right());
  Layout()->SetTop(FMargins->Top());
  Layout()->SetHeight(ph - FMargins->Top() - FMargins->Bottom());
  EndUpdate();
  // Comes last, because ApplyBandWidth and ColumnWidth read the layout width set above.
  for (TLumReportCustomBand* b : FBands.List()) ApplyBandWidth(b);
}

void TLumReportCustomPage::BandCreated(TLumReportCustomBand* band) {
  if (FBands.IndexOf(band) >= 0) return;
  FBands.Add(band);
  ApplyBandWidth(band);
}

void TLumReportCustomPage::AddChild(TLumReportElement* child) {
  TLumReportElementWithChildren::AddChild(child);
  // A band still being constructed is not yet recognisable as a band; its
  // constructor calls BandCreated instead.
  if (auto* band = ElementCast<TLumReportCustomBand>(child)) {
    // Has no effect on the list when BandCreated has already added the band.
    FBands.Add(band);
    ApplyBandWidth(band);
    // A band that takes data is bound to the page's source; when the page has none, the band keeps
    // its own.
    if (auto* wd = ElementCast<TLumReportCustomBandWithData>(band))
      if (FData) wd->SetData(FData);
  }
}

void TLumReportCustomPage::RemoveChild(TLumReportElement* child) {
  // Compare addresses only: the child may be half destroyed already. The
  // latest bands are at the end.
  const auto& bands = FBands.List();
  for (auto it = bands.rbegin(); it != bands.rend(); ++it) {
    if (static_cast<TLumReportElement*>(*it) == child) {
      // Remove erases from the vector being walked, which invalidates the iterator, so the loop
      // must end right after it.
      FBands.Remove(*it);
      break;
    }
  }
  TLumReportElementWithChildren::RemoveChild(child);
}

void TLumReportCustomPage::SaveDataToNames() {
  TLumReportElementWithChildren::SaveDataToNames();
  // With no source bound, the earlier name stays, so a name that has not been resolved yet is not
  // lost.
  if (FData) FDataName = FData->Name();
}

void TLumReportCustomPage::RestoreDataFromNames() {
  TLumReportElementWithChildren::RestoreDataFromNames();
  TLumReportComponent* d = nullptr;
  if (!FDataName.empty() && FReport && FReport->ReportData())
    d = FReport->ReportData()->FindReportData(FDataName);
  // Unbinds the page when the name is empty or not found. FDataName survives, so a later call can
  // try again.
  SetData(d);
}

void TLumReportCustomPage::Assign(const platform::TPersistent* source) {
  if (auto* s = DowncastByType<TLumReportCustomPage>(source)) {
    SetPageSize(s->PageSize());
    SetOrientation(s->Orientation());
    // Does more than copy a pointer: unless this page is rendered, it joins the source's report,
    // or leaves its own when the source has none.
    SetReport(s->Report());
    SetFont(s->Font());
    SetColumnCount(s->ColumnCount());
  }
  TLumReportElementWithChildren::Assign(source);
}

void TLumReportCustomPage::Notification(TComponent* component, platform::TOperation operation) {
  TLumReportElementWithChildren::Notification(component, operation);
  if (operation != platform::opRemove) return;
  // Cleared directly, not through SetData, since the source is going away. FDataName remains for
  // binding by name later.
  if (component == FData) FData = nullptr;
  // Keeps the destructor from calling RemovePage on a report that is gone.
  if (component == FReport) FReport = nullptr;
}

void TLumReportCustomPage::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                  TLumReportElement* base) {
  WriteEnum(streamer, "Orientation", FOrientation);
  streamer->WriteString("PageSize.PaperName", FPageSize->PaperName());
  streamer->WriteFloat("PageSize.Width", FPageSize->Width());
  streamer->WriteFloat("PageSize.Height", FPageSize->Height());
  streamer->WriteString("FontName", FFont->Name());
  streamer->WriteInteger("FontSize", FFont->Size());
  WriteColor(streamer, "FontColor", FFont->Color());
  std::string data = DataSourceName();
  if (!data.empty()) streamer->WriteString("Data", data);
  // Column settings only when they differ from a single column, so that a
  // page of one column is written as it always was.
  if (FColumnCount != 1) streamer->WriteInteger("ColumnCount", FColumnCount);
  if (FColumnGap != 0) streamer->WriteFloat("ColumnGap", FColumnGap);
  if (FColumnLayout != clVertical) WriteEnum(streamer, "ColumnLayout", FColumnLayout);
  streamer->PushElement("Margins");
  // A null base or one that is not a page gives null here, and the margins are then written
  // without a base to compare with.
  auto* basePage = dynamic_cast<TLumReportCustomPage*>(base);
  FMargins->WriteElement(streamer, basePage ? basePage->Margins() : nullptr);
  streamer->PopElement();
}

void TLumReportCustomPage::WriteElement(TLumReportStreamer* streamer, TLumReportElement* base) {
  TLumReportElementWithChildren::WriteElement(streamer, base);
}

void TLumReportCustomPage::ReadElement(TLumReportStreamer* streamer) {
  // A missing word means portrait, while an unknown word keeps the current orientation.
  SetOrientation(ReadEnum(streamer, "Orientation", poPortrait, FOrientation));
  FPageSize->SetPaperName(streamer->ReadString("PageSize.PaperName", "A4"));
  // Width and height are read after the paper name, so the stored sizes prevail over anything the
  // name may have set. Missing ones fall back to 210 x 297.
  FPageSize->SetWidth(ReadUnits(streamer, "PageSize.Width", 210.0f));
  FPageSize->SetHeight(ReadUnits(streamer, "PageSize.Height", 297.0f));
  FFont->SetName(streamer->ReadString("FontName", FFont->Name()));
  FFont->SetSize(streamer->ReadInteger("FontSize", FFont->Size()));
  FFont->SetColor(ReadColor(streamer, "FontColor", FFont->Color()));
  // A page without a data source is written without "Data", so only the
  // page's own member counts: the general depth-first lookup would take the
  // first band's "Data" instead and bind the page to that band's source when
  // a saved design is read back.
  std::string dataName = HasOwnMember(streamer, "Data") ? streamer->ReadString("Data", "") : "";
  if (!dataName.empty()) {
    // The name is kept even when no source is found, or when the page has no report yet, so that
    // it can be bound later.
    FDataName = dataName;
    TLumReportComponent* d = nullptr;
    if (FReport && FReport->ReportData()) d = FReport->ReportData()->FindReportData(dataName);
    SetData(d);
  }
  // A count outside 0..255 is no count: it is ignored like a value of the
  // wrong kind.
  if (HasOwnMember(streamer, "ColumnCount")) {
    int32_t n = streamer->ReadInteger("ColumnCount", FColumnCount);
    // Without the range check the cast would wrap, turning 300 into 44. A stored 0 passes and
    // becomes 1 in SetColumnCount.
    if (n >= 0 && n <= 255) SetColumnCount(static_cast<uint8_t>(n));
  }
  if (HasOwnMember(streamer, "ColumnGap"))
    SetColumnGap(ReadUnits(streamer, "ColumnGap", FColumnGap));
  if (HasOwnMember(streamer, "ColumnLayout"))
    SetColumnLayout(ReadEnum(streamer, "ColumnLayout", FColumnLayout));
  if (TLumStreamerElement* m = streamer->FindElement("Margins")) {
    streamer->PushElement(m);
    FMargins->ReadElement(streamer);
    streamer->PopElement();
  }
  // Calls TLumReportElement directly, past the immediate base class; the children are read by the
  // separate ReadChildren call at the end.
  TLumReportElement::ReadElement(streamer);
  // The printable area follows from paper, orientation and margins, whatever
  // layout the document stored.
  RecalcLayout();
  // Has to follow RecalcLayout, because AddChild and BandCreated size a new band from the layout
  // width and column settings in force at that moment.
  ReadChildren(streamer);
}

}  // namespace lum::report
