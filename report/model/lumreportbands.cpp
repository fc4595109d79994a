/*
 * Builds and links the bands of a report page: what every band shares, the layer that binds a band
 * to a data source, and the data, child and group bands that refer to one another. Links between
 * bands are plain pointers without ownership; setters store them, Watch asks to be told of the
 * target's release and Notification then clears them. A design stores links by name, so reading
 * either sets a link at once or queues the name in the report, and FixupReference sets it later.
 * Setters keep both ends of two-way links in step and refuse loops, while Assign and the reading
 * code often write fields directly to avoid the setters' side effects.
 */
#include "report/model/lumreportbands.h"

#include "report/model/lumreportruntime.h"

#include <algorithm>
#include <unordered_set>

#include "report/model/lumreport.h"
#include "report/model/lumreportcast.h"
#include "report/model/lumreportio.h"

namespace lum::report {

using platform::TComponent;

// Shared by the "Custom" classes below; the classes derived from them each carry a type name of
// their own, such as "DataBand".
static constexpr const char* kBandTypeName = "LumCustomReportBand";

LUM_ELEMENT_META(TLumReportCustomBand, TLumReportElementWithChildren, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomBandWithData, TLumReportCustomBand, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomPageHeaderBand, TLumReportCustomBand, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomPageFooterBand, TLumReportCustomBand, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomTitleBand, TLumReportCustomBand, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomSummaryBand, TLumReportCustomBand, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomChildBand, TLumReportCustomBand, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomDataBand, TLumReportCustomBandWithData, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomDataHeaderBand, TLumReportCustomBandWithData, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomDataFooterBand, TLumReportCustomBandWithData, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomColumnHeaderBand, TLumReportCustomBandWithData, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomColumnFooterBand, TLumReportCustomBandWithData, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomGroupHeaderBand, TLumReportCustomBandWithData, kBandTypeName)
LUM_ELEMENT_META(TLumReportCustomGroupFooterBand, TLumReportCustomBandWithData, kBandTypeName)

LUM_ELEMENT_META(TLumReportPageHeaderBand, TLumReportCustomPageHeaderBand, "PageHeaderBand")
LUM_ELEMENT_META(TLumReportTitleBand, TLumReportCustomTitleBand, "ReportTitleBand")
LUM_ELEMENT_META(TLumReportColumnHeaderBand, TLumReportCustomColumnHeaderBand, "ColumnHeaderBand")
LUM_ELEMENT_META(TLumReportDataHeaderBand, TLumReportCustomDataHeaderBand, "DataHeaderBand")
LUM_ELEMENT_META(TLumReportGroupHeaderBand, TLumReportCustomGroupHeaderBand, "GroupHeaderBand")
LUM_ELEMENT_META(TLumReportDataBand, TLumReportCustomDataBand, "DataBand")
LUM_ELEMENT_META(TLumReportGroupFooterBand, TLumReportCustomGroupFooterBand, "GroupFooterBand")
LUM_ELEMENT_META(TLumReportDataFooterBand, TLumReportCustomDataFooterBand, "DataFooterBand")
LUM_ELEMENT_META(TLumReportColumnFooterBand, TLumReportCustomColumnFooterBand, "ColumnFooterBand")
LUM_ELEMENT_META(TLumReportSummaryBand, TLumReportCustomSummaryBand, "ReportSummaryBand")
LUM_ELEMENT_META(TLumReportPageFooterBand, TLumReportCustomPageFooterBand, "PageFooterBand")
LUM_ELEMENT_META(TLumReportChildBand, TLumReportCustomChildBand, "ChildBand")

namespace {
// Ignores case, so a queued name such as "childband" still reaches the ChildBand branch of
// FixupReference.
bool SameName(const std::string& a, const char* b) {
  return platform::SameText(a, b);
}
}  // namespace

// ---- TLumReportCustomBand --------------------------------------------------------

TLumReportCustomBand::TLumReportCustomBand(TComponent* owner)
    : TLumReportElementWithChildren(owner) {
  // A band outside any chain is its own main band. SetMainBand, Assign and Notification keep to
  // this, so FMainBand is not null.
  FMainBand = this;
  FFont = std::make_unique<TLumReportFont>();
  // Every change the font reports lands in FontChanged, which clears FUseParentFont. Code that
  // copies the page's font into this one therefore has to put the flag back afterwards.
  FFont->SetOnChanged([this](TLumReportFont*) { FontChanged(); });
  // Created with a page as owner: the page could not yet see a band when the
  // element constructor attached it.
  if (TLumReportCustomPage* p = Page()) {
    p->BandCreated(this);
    // Done whatever FUseParentFont holds, so a band created on a page starts with the page's font.
    CopyParentFont();
  }
}

TLumReportCustomBand::~TLumReportCustomBand() {
  // The derived destructors here call this first as well, because their own members are already
  // gone by the time this destructor runs.
  Destroying();
  FFont.reset();
}

// Asks the component to announce its release, which Notification answers by clearing the matching
// pointer. Null and the band itself are ignored, so setters can pass on whatever they have just
// stored without a check.
void TLumReportCustomBand::Watch(TComponent* c) {
  if (!c || c == this) return;
  // A rendered copy lives within its run and only refers to the design's
  // bands and data: subscribing would write to the design's objects, which
  // runs on other threads share.
  if (TLumReportCustomPage* p = Page(); p && p->Rendered()) return;
  c->FreeNotification(this);
}

// The run keeps this state, not the band: without a runtime the answer is false.
bool TLumReportCustomBand::IsOverflowed() const {
  TLumReportRuntime* rt = GetRuntime();
  return rt && rt->BandOverflowed(*this);
}

void TLumReportCustomBand::FontChanged() {
  // Any change of the band's own font means it no longer follows the page.
  FUseParentFont = false;
  Changed();
}

// Does nothing for a band without a page, which keeps the font it has.
void TLumReportCustomBand::CopyParentFont() {
  TLumReportCustomPage* p = Page();
  if (!p || !FFont) return;
  // Assigning can call FontChanged, which would mark the font as the band's own. Restoring the
  // flag keeps a following band following, and leaves the flag false where it was false.
  bool save = FUseParentFont;
  FFont->Assign(p->Font());
  FUseParentFont = save;
}

TLumReportFont* TLumReportCustomBand::GetParentFont() const {
  TLumReportCustomPage* p = Page();
  return p ? p->Font() : nullptr;
}

void TLumReportCustomBand::SetParent(TLumReportElement* newParent) {
  // Tested before anything changes, so a refused parent leaves the band where it was. Null is
  // accepted and detaches the band.
  if (newParent && !ElementCast<TLumReportCustomPage>(newParent))
    ReportError("%s (%s) is not a TLumReportCustomPage.", newParent->ClassName(),
                newParent->Name());
  TLumReportElementWithChildren::SetParent(newParent);
  // Has to follow the base call, so that the font comes from the new page and not from the one the
  // band has left.
  if (FUseParentFont) CopyParentFont();
}

void TLumReportCustomBand::SetFont(const TLumReportFont* font) {
  // Null or the band's own font changes nothing, not even whether the band follows the page.
  if (!font || font == FFont.get()) return;
  // Cleared explicitly, so that the band stops following the page even if the assigned font is
  // equal and no change is reported.
  FUseParentFont = false;
  FFont->Assign(font);
  FUseParentFont = false;
  Changed();
}

void TLumReportCustomBand::SetUseParentFont(bool v) {
  if (FUseParentFont == v) return;
  // Set before the copy, because CopyParentFont puts back the value it finds. Turning the flag off
  // copies nothing: the page's font last taken stays as the band's own.
  FUseParentFont = v;
  if (v) CopyParentFont();
  Changed();
}

void TLumReportCustomBand::ParentFontChanged() {
  // A band with its own font stops here, so neither its font nor anything told through
  // NotifyFontChange is affected by the page.
  if (!FUseParentFont) return;
  CopyParentFont();
  NotifyFontChange();
}

void TLumReportCustomBand::SetVisibleOnPage(TLumReportVisibleOnPage v) {
  if (FVisibleOnPage == v) return;
  FVisibleOnPage = v;
  Changed();
}

// The group header has its own version, which also empties its overflow set when this is turned
// off.
void TLumReportCustomBand::SetKeepTogetherWithChildren(bool v) {
  FKeepTogetherWithChildren = v;
}
// The group footer's version goes further and may change where its group header starts. Code that
// must not cause this writes the field directly, as ReadElement does.
void TLumReportCustomBand::SetBandPosition(TLumReportBandPosition v) {
  FBandPosition = v;
}

// Keeps three things in step: the link down, the child's link up, and the main band of the whole
// chain below.
void TLumReportCustomBand::SetChildBand(TLumReportCustomChildBand* band) {
  if (band == FChildBand) return;
  // Refuse a chain that leads back to this band (including the band itself).
  std::unordered_set<const TLumReportCustomBand*> seen;
  // Runs before any link is touched, so an error leaves the chain as it was. With A over B over C,
  // giving C the child A walks A, B, C, meets this band and raises. The set also ends the walk if
  // it enters a loop that does not contain this band.
  for (const TLumReportCustomBand* b = band; b; b = b->FChildBand) {
    if (b == this || !seen.insert(b).second)
      ReportError("ChildBand circular reference detected and not allowed.");
  }
  if (FChildBand) {
    TLumReportCustomChildBand* old = FChildBand;
    FChildBand = nullptr;
    // The old child may meanwhile have been linked under another band; then its parent and main
    // band belong to that link and must stay.
    if (old->FParentBand == this) {
      old->FParentBand = nullptr;
      // The released child becomes the main band of itself and of every band still hanging below
      // it.
      old->SetMainBand(old);
    }
  }
  FChildBand = band;
  if (band) {
    Watch(band);
    band->FParentBand = this;
    // The two watch each other, so whichever is released first, the other drops its pointer.
    band->Watch(this);
    // Hands down the head of the chain, not this band. If C1 already belongs to D, a C2 linked
    // under C1 gets D; if D is linked above C1 later, this call walks down and reaches C2 too.
    band->SetMainBand(FMainBand);
  }
}

void TLumReportCustomBand::SetMainBand(TLumReportCustomBand* band) {
  // The whole chain below shares one main band; each band gets the width
  // that main band calls for.
  std::unordered_set<const TLumReportCustomBand*> seen;
  for (TLumReportCustomBand* b = this; b && seen.insert(b).second; b = b->FChildBand) {
    // Null makes each band in the chain its own main band, while passing a band makes it the main
    // band of all of them.
    b->FMainBand = band ? band : b;
    if (b->FMainBand != b) b->Watch(b->FMainBand);
    if (TLumReportCustomPage* p = b->Page()) p->ApplyBandWidth(b);
  }
}

// The lowest bottom edge among the children: one at top 2 with height 5 and one at top 4 with
// height 10 give 14. Space above and between children counts, and a band without children gives 0.
TLumReportUnits TLumReportCustomBand::CalcDesiredHeight() {
  TLumReportUnits h = 0;
  for (int i = 0; i < ChildCount(); ++i) {
    // A rendered copy's children are measured by their run-time layouts.
    TLumReportLayout* l = Child(i)->RTLayout() ? Child(i)->RTLayout() : Child(i)->Layout();
    h = std::max(h, l->Top() + l->Height());
  }
  return h;
}

void TLumReportCustomBand::BeforePrint() {
  TLumReportElement::BeforePrint();
  // Tested after the base call, so a change of visibility made there counts. The children of a
  // hidden band are not prepared.
  if (Visible())
    for (int i = 0; i < ChildCount(); ++i) Child(i)->BeforePrint();
}

void TLumReportCustomBand::Validate(std::vector<std::string>& errors) {
  // Bands check themselves only, not the elements they hold.
  TLumReportElement::Validate(errors);
  if (!Page()) errors.push_back(platform::Format("No page for band \"%s\".", Name()));
}

// Sets a link whose name was queued during reading. A known property name ends the search even
// when the element is null or of the wrong class; the link then stays as it is.
void TLumReportCustomBand::FixupReference(const std::string& propName, const std::string& refName,
                                          TLumReportElement* element) {
  if (SameName(propName, "ChildBand")) {
    if (auto* c = dynamic_cast<TLumReportCustomChildBand*>(element)) SetChildBand(c);
    return;
  }
  TLumReportElementWithChildren::FixupReference(propName, refName, element);
}

void TLumReportCustomBand::Assign(const platform::TPersistent* source) {
  TLumReportElementWithChildren::Assign(source);
  auto* s = DowncastByType<TLumReportCustomBand>(source);
  // A source that is not a band has given all it can through the base call.
  if (!s) return;
  FIsColumnType = s->FIsColumnType;
  if (TLumReportCustomPage* p = Page(); p && p->Rendered()) {
    // A rendered copy refers to the design chain without relinking it: the
    // design bands keep their own parent and main bands.
    FMainBand = s->FMainBand;
    FChildBand = s->FChildBand;
  } else {
    // A source that heads its own chain makes this band head its own as well; otherwise both share
    // one main band. This must come before SetChildBand, which passes FMainBand on to the child
    // chain.
    FMainBand = s->FMainBand == s ? this : s->FMainBand;
    SetChildBand(s->FChildBand);
  }
  SetStretchMode(s->StretchMode());
  SetVisibleOnPage(s->FVisibleOnPage);
  SetBandPosition(s->FBandPosition);
  // The font goes before the flag, because assigning it can clear FUseParentFont. When the next
  // line turns the flag on, the font is taken again from the page this band is on, which may
  // differ from the source's page.
  FFont->Assign(s->FFont.get());
  SetUseParentFont(s->FUseParentFont);
  FOutlineText = s->FOutlineText;
}

void TLumReportCustomBand::Notification(TComponent* component, platform::TOperation operation) {
  TLumReportElementWithChildren::Notification(component, operation);
  if (operation != platform::opRemove) return;
  // One component can fill several roles, as the parent of a first child is usually its main band
  // too, so all three links are tested. The main band falls back to the band itself instead of
  // null.
  if (component == static_cast<TComponent*>(FChildBand)) FChildBand = nullptr;
  if (component == static_cast<TComponent*>(FParentBand)) FParentBand = nullptr;
  if (component == static_cast<TComponent*>(FMainBand)) FMainBand = this;
}

void TLumReportCustomBand::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                  TLumReportElement* base) {
  TLumReportElementWithChildren::DoWriteLocalProperties(streamer, base);
  streamer->WriteBoolean("UseParentFont", FUseParentFont);
  WriteEnum(streamer, "BandPosition", FBandPosition);
  // A following band writes no font members; ReadElement then copies the page's font instead of
  // looking for them.
  if (!FUseParentFont) {
    streamer->WriteString("FontName", FFont->Name());
    streamer->WriteInteger("FontSize", FFont->Size());
    WriteColor(streamer, "FontColor", FFont->Color());
  }
}

void TLumReportCustomBand::WriteBandLinks(TLumReportStreamer* streamer) {
  if (FChildBand) streamer->WriteString("ChildBand", FChildBand->Name());
  // Written by the base class because the base ReadElement reads it. DataSourceName falls back to
  // the stored name, so a design saved while its source is missing keeps the reference.
  if (auto* wd = dynamic_cast<const TLumReportCustomBandWithData*>(this)) {
    std::string data = wd->DataSourceName();
    if (!data.empty()) streamer->WriteString("Data", data);
  }
  WriteEnum(streamer, "VisibleOnPage", FVisibleOnPage);
  streamer->WriteBoolean("KeepTogetherWithChildren", FKeepTogetherWithChildren);
  if (!FOutlineText.empty() && TakesOutlineText())
    streamer->WriteString("OutlineText", FOutlineText);
}

void TLumReportCustomBand::WriteElement(TLumReportStreamer* streamer, TLumReportElement* base) {
  TLumReportElement::WriteElement(streamer, base);
  // The children come between the element's own members and the band links, so a lookup by name
  // can meet a member of a child before one of the band's links.
  WriteChildren(streamer, base);
  WriteBandLinks(streamer);
}

// Resolves a name at once if the report already holds a fitting element, and otherwise queues it
// for FixupReference. A data band read after its header gets the link here, but one read before it
// has to wait. An empty name leaves the link alone.
void TLumReportCustomBand::ReadReference(TLumReportStreamer* streamer, const std::string& member,
                                         const TLumElementClass& cls,
                                         const std::function<void(TLumReportElement*)>& set) {
  std::string name = streamer->ReadString(member, "");
  if (name.empty()) return;
  TLumCustomReport* r = GetReport();
  TLumReportElement* e = r ? r->FindRecursive(name) : nullptr;
  // Callers static_cast the element they are given, so this class test must hold before `set` is
  // called. An element of another class is queued like a missing one, and FixupReference checks
  // the type again.
  if (e && e->InheritsFrom(cls)) {
    set(e);
    return;
  }
  if (r) r->AddReference(this, member, name);
}

// The end of the chain for derived versions; the members common to all bands are read in
// ReadElement.
void TLumReportCustomBand::ReadLocalProperties(TLumReportStreamer*) {}

void TLumReportCustomBand::ReadElement(TLumReportStreamer* streamer) {
  std::string child = streamer->ReadString("ChildBand", "");
  // Queued without trying to find the band first, unlike ReadReference, so SetChildBand runs only
  // from FixupReference.
  if (!child.empty())
    if (TLumCustomReport* r = GetReport()) r->AddReference(this, "ChildBand", child);
  FVisibleOnPage = ReadEnum(streamer, "VisibleOnPage", vpAll, FVisibleOnPage);
  FKeepTogetherWithChildren =
      streamer->ReadBoolean("KeepTogetherWithChildren", FKeepTogetherWithChildren);
  // Stored without the setter: for a group footer the setter could change the group header's
  // StartOnNewSection in the middle of reading.
  FBandPosition = ReadEnum(streamer, "BandPosition", bpNormal, FBandPosition);
  // Without a member of its own the band's text becomes empty, so neither an earlier text nor one
  // belonging to an element inside it is kept.
  FOutlineText = TakesOutlineText() && HasOwnMember(streamer, "OutlineText")
                     ? streamer->ReadString("OutlineText", "")
                     : std::string();
  // Read before the font, since it decides whether the font comes from the page or from the band's
  // own members. In the second case the font's setters may call FontChanged, which only clears a
  // flag that is already false.
  FUseParentFont = streamer->ReadBoolean("UseParentFont", FUseParentFont);
  if (FUseParentFont) {
    CopyParentFont();
  } else {
    FFont->SetName(streamer->ReadString("FontName", FFont->Name()));
    FFont->SetSize(streamer->ReadInteger("FontSize", FFont->Size()));
    FFont->SetColor(ReadColor(streamer, "FontColor", FFont->Color()));
  }
  // Only the band's own member: a band without a data source is written
  // without "Data", and the depth-first lookup would otherwise take the
  // "Data" text of a barcode on it as the name of a data source.
  std::string data = HasOwnMember(streamer, "Data") ? streamer->ReadString("Data", "") : "";
  if (!data.empty()) SetDataFromName(data);
  TLumReportElement::ReadElement(streamer);
  ReadChildren(streamer);
  // Comes after the data source is set, because a data band linking its header or footer here
  // passes its source on to them.
  ReadLocalProperties(streamer);
}

// ---- TLumReportCustomBandWithData ------------------------------------------------

TLumReportCustomBandWithData::TLumReportCustomBandWithData(TComponent* owner)
    : TLumReportCustomBand(owner) {
  // Sets the pointer only. FDataName stays empty, so BindingDataName goes on asking the page for
  // the name.
  if (TLumReportCustomPage* p = Page())
    if (p->Data()) SetData(p->Data());
}

TLumReportCustomBandWithData::~TLumReportCustomBandWithData() {
  Destroying();
}

// Leaves FDataName alone, so a source taken over from a page or header does not pass for one the
// band names itself. Null unbinds the band.
void TLumReportCustomBandWithData::SetData(TLumReportComponent* data) {
  if (FData == data) return;
  FData = data;
  Watch(data);
}

void TLumReportCustomBandWithData::BindDataByName(const std::string& name) {
  TLumReportComponent* d = nullptr;
  TLumCustomReport* r = GetReport();
  // An empty name, a missing report or a name not in its list leaves the source null, and SetData
  // then unbinds the band.
  if (!name.empty() && r && r->ReportData()) d = r->ReportData()->FindReportData(name);
  SetData(d);
}

void TLumReportCustomBandWithData::SetDataFromName(const std::string& name) {
  // Kept even when no such source is listed yet, so that the band can still be bound once the
  // source turns up.
  FDataName = name;
  BindDataByName(name);
}

std::string TLumReportCustomBandWithData::DataSourceName() const {
  // The bound source wins, as it may have been renamed since. A band read with "Orders" and not
  // yet bound still answers "Orders".
  return FData ? FData->Name() : FDataName;
}

// The name to bind by, from the nearest place that gives one: the band, then for a group footer
// its header, then the page. A nameless footer whose header names "Orders" answers "Orders" even
// on a page naming "Customers". A nameless header asks its own page in turn.
std::string TLumReportCustomBandWithData::BindingDataName() const {
  if (!FDataName.empty()) return FDataName;
  if (auto* gf = dynamic_cast<const TLumReportCustomGroupFooterBand*>(this))
    if (TLumReportCustomGroupHeaderBand* h = gf->GroupHeader()) return h->BindingDataName();
  TLumReportCustomPage* p = Page();
  return p ? p->DataName() : std::string();
}

void TLumReportCustomBandWithData::SaveDataToNames() {
  // An unbound band keeps the name it had, so a missing source does not erase the reference.
  if (FData) FDataName = FData->Name();
}

void TLumReportCustomBandWithData::RestoreDataFromNames() {
  TLumReportCustomBand::RestoreDataFromNames();
  // An empty or unknown name unbinds the band. A source given only through SetData therefore
  // survives only if SaveDataToNames ran before.
  BindDataByName(FDataName);
}

void TLumReportCustomBandWithData::Validate(std::vector<std::string>& errors) {
  TLumReportCustomBand::Validate(errors);
  // A stored name is not enough: a band whose source could not be found is reported as well.
  if (!FData) errors.push_back(platform::Format("Band \"%s\" has no data assigned.", Name()));
}

void TLumReportCustomBandWithData::Notification(TComponent* component,
                                                platform::TOperation operation) {
  TLumReportCustomBand::Notification(component, operation);
  // FDataName stays, so a source of the same name can be bound again later.
  if (operation == platform::opRemove && component == static_cast<TComponent*>(FData))
    FData = nullptr;
}

// ---- summary, child ------------------------------------------------------------------

void TLumReportCustomSummaryBand::Assign(const platform::TPersistent* source) {
  TLumReportCustomBand::Assign(source);
  if (auto* s = DowncastByType<TLumReportCustomSummaryBand>(source))
    FStartNewPage = s->FStartNewPage;
}

void TLumReportCustomSummaryBand::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                         TLumReportElement* base) {
  TLumReportCustomBand::DoWriteLocalProperties(streamer, base);
  streamer->WriteBoolean("StartNewPage", FStartNewPage);
}

void TLumReportCustomSummaryBand::ReadLocalProperties(TLumReportStreamer* streamer) {
  // A summary band without this member gets false, whatever the field held before.
  FStartNewPage = streamer->ReadBoolean("StartNewPage", false);
}

void TLumReportCustomChildBand::Validate(std::vector<std::string>& errors) {
  TLumReportCustomBand::Validate(errors);
  TLumReportCustomPage* p = Page();
  // The base call has already reported the missing page, and without one there are no bands to
  // search.
  if (!p) return;
  // Only bands on the same page count as users, since the search covers just this page's list.
  for (TLumReportCustomBand* b : p->BandList().List())
    if (b->ChildBand() == this) return;
  errors.push_back(platform::Format("Child band \"%s\" is not used by other bands.", Name()));
}

// ---- data band -----------------------------------------------------------------------

TLumReportCustomDataBand::TLumReportCustomDataBand(TComponent* owner)
    : TLumReportCustomBandWithData(owner) {}

TLumReportCustomDataBand::~TLumReportCustomDataBand() {
  Destroying();
}

void TLumReportCustomDataBand::SetFooterBand(TLumReportCustomDataFooterBand* band) {
  FFooterBand = band;
  Watch(band);
  // The footer takes over the data band's source, replacing its own. A data band without a source
  // leaves the footer's untouched.
  if (band && FData) band->SetData(FData);
}

void TLumReportCustomDataBand::SetHeaderBand(TLumReportCustomDataHeaderBand* band) {
  FHeaderBand = band;
  Watch(band);
  if (band && FData) band->SetData(FData);
}

// Passes no source on, unlike the header and footer links: master and detail each keep their own.
void TLumReportCustomDataBand::SetMasterBand(TLumReportCustomDataBand* band) {
  FMasterBand = band;
  Watch(band);
}

void TLumReportCustomDataBand::FixupReference(const std::string& propName,
                                              const std::string& refName,
                                              TLumReportElement* element) {
  if (SameName(propName, "FooterBand")) {
    if (auto* b = dynamic_cast<TLumReportCustomDataFooterBand*>(element)) SetFooterBand(b);
  } else if (SameName(propName, "HeaderBand")) {
    if (auto* b = dynamic_cast<TLumReportCustomDataHeaderBand*>(element)) SetHeaderBand(b);
  } else if (SameName(propName, "MasterBand")) {
    if (auto* b = dynamic_cast<TLumReportCustomDataBand*>(element)) SetMasterBand(b);
  } else {
    TLumReportCustomBandWithData::FixupReference(propName, refName, element);
  }
}

void TLumReportCustomDataBand::Notification(TComponent* component, platform::TOperation operation) {
  TLumReportCustomBandWithData::Notification(component, operation);
  if (operation != platform::opRemove) return;
  if (component == static_cast<TComponent*>(FFooterBand)) FFooterBand = nullptr;
  if (component == static_cast<TComponent*>(FHeaderBand)) FHeaderBand = nullptr;
  if (component == static_cast<TComponent*>(FMasterBand)) FMasterBand = nullptr;
}

void TLumReportCustomDataBand::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                      TLumReportElement* base) {
  TLumReportCustomBandWithData::DoWriteLocalProperties(streamer, base);
  if (FMasterBand) streamer->WriteString("MasterBand", FMasterBand->Name());
  if (FDisplayPosition != 0) streamer->WriteInteger("DisplayPosition", FDisplayPosition);
}

void TLumReportCustomDataBand::ReadLocalProperties(TLumReportStreamer* streamer) {
  TLumReportCustomBandWithData::ReadLocalProperties(streamer);
  // The class passed here is what makes the static_cast in the callback valid; the two must be
  // changed together. The same goes for the links below.
  ReadReference(streamer, "FooterBand", TLumReportCustomDataFooterBand::StaticClass(),
                [this](TLumReportElement* e) {
                  SetFooterBand(static_cast<TLumReportCustomDataFooterBand*>(e));
                });
  ReadReference(streamer, "HeaderBand", TLumReportCustomDataHeaderBand::StaticClass(),
                [this](TLumReportElement* e) {
                  SetHeaderBand(static_cast<TLumReportCustomDataHeaderBand*>(e));
                });
  ReadReference(
      streamer, "MasterBand", TLumReportCustomDataBand::StaticClass(),
      [this](TLumReportElement* e) { SetMasterBand(static_cast<TLumReportCustomDataBand*>(e)); });
  // Written only when it is not 0, so a missing member means 0. Looking only at the band's own
  // members keeps an element inside it from supplying the value.
  FDisplayPosition =
      HasOwnMember(streamer, "DisplayPosition") ? streamer->ReadInteger("DisplayPosition", 0) : 0;
}

// ---- column footer ---------------------------------------------------------------------

TLumReportCustomColumnFooterBand::TLumReportCustomColumnFooterBand(TComponent* owner)
    : TLumReportCustomBandWithData(owner) {
  // The starting value for a column footer; reading a design or SetBandPosition can replace it.
  FBandPosition = bpStackAtBottom;
}

// ---- group header ----------------------------------------------------------------------

TLumReportCustomGroupHeaderBand::TLumReportCustomGroupHeaderBand(TComponent* owner)
    : TLumReportCustomBandWithData(owner) {}

TLumReportCustomGroupHeaderBand::~TLumReportCustomGroupHeaderBand() {
  Destroying();
  // Neighbours are cleared only if they still point here. If groups B and C both took A as parent,
  // A remembers C, so releasing B must leave A's link to C alone.
  if (FParentGroupHeader && FParentGroupHeader->FChildGroupHeader == this)
    FParentGroupHeader->FChildGroupHeader = nullptr;
  if (FChildGroupHeader && FChildGroupHeader->FParentGroupHeader == this)
    FChildGroupHeader->FParentGroupHeader = nullptr;
  if (FGroupFooter && FGroupFooter->FGroupHeader == this) FGroupFooter->FGroupHeader = nullptr;
}

// Keeps the outer group's link down in step with this band's link up. An outer header remembers
// one inner header, the last one that named it as parent.
void TLumReportCustomGroupHeaderBand::SetParentGroupHeader(TLumReportCustomGroupHeaderBand* band) {
  if (band == FParentGroupHeader) return;
  // A loop of parent group headers would make the group loop endless.
  std::unordered_set<const TLumReportCustomGroupHeaderBand*> seen;
  // Done before any change, so an error leaves the links intact. If B lies inside A, making B the
  // parent of A walks B, then A, meets this band and raises.
  for (const TLumReportCustomGroupHeaderBand* b = band; b; b = b->FParentGroupHeader) {
    if (b == this || !seen.insert(b).second)
      ReportError("ParentGroupHeader circular reference detected and not allowed.");
  }
  if (FParentGroupHeader && FParentGroupHeader->FChildGroupHeader == this)
    FParentGroupHeader->FChildGroupHeader = nullptr;
  FParentGroupHeader = band;
  if (band) {
    band->FChildGroupHeader = this;
    Watch(band);
    band->Watch(this);
  }
}

void TLumReportCustomGroupHeaderBand::SetKeepTogetherWithChildren(bool v) {
  TLumReportCustomBandWithData::SetKeepTogetherWithChildren(v);
  // Together with SetOverflowWithFirstDataBand this keeps one rule: a header with a non-empty
  // overflow set is kept together with its children. Turning one off empties the other.
  if (!v) FOverflowWithFirstDataBand = TLumReportSections();
}

void TLumReportCustomGroupHeaderBand::SetOverflowWithFirstDataBand(TLumReportSections v) {
  FOverflowWithFirstDataBand = v;
  // The other half of the rule. An empty set does not turn keeping together off, since that can be
  // wanted by itself.
  if (!v.Empty()) TLumReportCustomBandWithData::SetKeepTogetherWithChildren(true);
}

void TLumReportCustomGroupHeaderBand::SetOverflowedFooterNeedsReprintedHeader(
    TLumReportSections v) {
  FOverflowedFooterNeedsReprintedHeader = v;
  // A footer can only call for a header that is reprinted, so a non-empty set replaces the
  // header's set. Asking for {rsPage} while the header has {rsPage, rsColumn} leaves the header
  // with {rsPage}.
  if (!v.Empty()) FReprintedHeader = v;
}

void TLumReportCustomGroupHeaderBand::SetReprintedHeader(TLumReportSections v) {
  FReprintedHeader = v;
  // With both sections present, no request of the footer can lack its header, so nothing needs
  // dropping.
  if (v == TLumReportSections{rsPage, rsColumn}) return;
  // Drops from the footer's set whatever the header no longer covers: with the header at {rsPage},
  // a footer set of {rsPage, rsColumn} shrinks to {rsPage}.
  if (v.Empty())
    FOverflowedFooterNeedsReprintedHeader = TLumReportSections();
  else if (v == TLumReportSections{rsPage})
    FOverflowedFooterNeedsReprintedHeader.Exclude(rsColumn);
  else if (v == TLumReportSections{rsColumn})
    FOverflowedFooterNeedsReprintedHeader.Exclude(rsPage);
}

void TLumReportCustomGroupHeaderBand::Validate(std::vector<std::string>& errors) {
  TLumReportCustomBandWithData::Validate(errors);
  if (FGroupCondition.empty())
    errors.push_back(platform::Format("Group header \"%s\" needs a group expression", Name()));
}

void TLumReportCustomGroupHeaderBand::FixupReference(const std::string& propName,
                                                     const std::string& refName,
                                                     TLumReportElement* element) {
  if (SameName(propName, "ParentGroupHeader")) {
    if (auto* b = dynamic_cast<TLumReportCustomGroupHeaderBand*>(element)) SetParentGroupHeader(b);
    return;
  }
  TLumReportCustomBandWithData::FixupReference(propName, refName, element);
}

std::string TLumReportCustomGroupHeaderBand::GroupValue() const {
  TLumReportRuntime* rt = GetRuntime();
  // The flag picks the current value here and the last one in LastGroupValue. The runtime holds
  // both, so without a run each is an empty text.
  return rt ? rt->GroupValue(*this, false) : std::string();
}

std::string TLumReportCustomGroupHeaderBand::LastGroupValue() const {
  TLumReportRuntime* rt = GetRuntime();
  return rt ? rt->GroupValue(*this, true) : std::string();
}

void TLumReportCustomGroupHeaderBand::Assign(const platform::TPersistent* source) {
  TLumReportCustomBandWithData::Assign(source);
  auto* s = DowncastByType<TLumReportCustomGroupHeaderBand>(source);
  if (!s) return;
  // Copied field by field, because the setters would let one set alter another. The parent, child
  // and footer links are not copied, so the source's group chain stays as it is.
  FGroupCondition = s->FGroupCondition;
  FStartOnNewSection = s->FStartOnNewSection;
  FReprintedHeader = s->FReprintedHeader;
  FIntermediateFooter = s->FIntermediateFooter;
  FOverflowedFooterNeedsReprintedHeader = s->FOverflowedFooterNeedsReprintedHeader;
  FOverflowWithFirstDataBand = s->FOverflowWithFirstDataBand;
}

void TLumReportCustomGroupHeaderBand::Notification(TComponent* component,
                                                   platform::TOperation operation) {
  TLumReportCustomBandWithData::Notification(component, operation);
  if (operation != platform::opRemove) return;
  if (component == static_cast<TComponent*>(FParentGroupHeader)) FParentGroupHeader = nullptr;
  if (component == static_cast<TComponent*>(FChildGroupHeader)) FChildGroupHeader = nullptr;
  if (component == static_cast<TComponent*>(FGroupFooter)) FGroupFooter = nullptr;
}

void TLumReportCustomGroupHeaderBand::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                             TLumReportElement* base) {
  TLumReportCustomBandWithData::DoWriteLocalProperties(streamer, base);
  streamer->WriteString("GroupCondition", FGroupCondition);
  WriteEnum(streamer, "StartOnNewSection", FStartOnNewSection);
  streamer->WriteString("ReprintedHeader", SetToString(FReprintedHeader));
  streamer->WriteString("IntermediateFooter", SetToString(FIntermediateFooter));
  streamer->WriteString("OverflowedFooterNeedsReprintedHeader",
                        SetToString(FOverflowedFooterNeedsReprintedHeader));
  streamer->WriteString("OverflowWithFirstDataBand", SetToString(FOverflowWithFirstDataBand));
  // Only the link up is stored. Setting it on reading restores the outer header's link down, and
  // the group footer stores the link between footer and header.
  if (FParentGroupHeader) streamer->WriteString("ParentGroupHeader", FParentGroupHeader->Name());
}

void TLumReportCustomGroupHeaderBand::ReadLocalProperties(TLumReportStreamer* streamer) {
  TLumReportCustomBandWithData::ReadLocalProperties(streamer);
  // Stored as read, without the coupling rules of the setters.
  FGroupCondition = streamer->ReadString("GroupCondition", "");
  FStartOnNewSection = ReadEnum(streamer, "StartOnNewSection", rsNone, FStartOnNewSection);
  FReprintedHeader = ReadSet(streamer, "ReprintedHeader", TLumReportSections(), FReprintedHeader);
  FIntermediateFooter =
      ReadSet(streamer, "IntermediateFooter", TLumReportSections(), FIntermediateFooter);
  FOverflowedFooterNeedsReprintedHeader =
      ReadSet(streamer, "OverflowedFooterNeedsReprintedHeader", TLumReportSections(),
              FOverflowedFooterNeedsReprintedHeader);
  FOverflowWithFirstDataBand =
      ReadSet(streamer, "OverflowWithFirstDataBand", TLumReportSections{rsPage, rsColumn},
              FOverflowWithFirstDataBand);
  ReadReference(streamer, "ParentGroupHeader", TLumReportCustomGroupHeaderBand::StaticClass(),
                [this](TLumReportElement* e) {
                  SetParentGroupHeader(static_cast<TLumReportCustomGroupHeaderBand*>(e));
                });
}

// ---- group footer ----------------------------------------------------------------------

TLumReportCustomGroupFooterBand::~TLumReportCustomGroupFooterBand() {
  Destroying();
  // A footer linked to the same header later has taken this place, and its link must survive.
  if (FGroupHeader && FGroupHeader->FGroupFooter == this) FGroupHeader->FGroupFooter = nullptr;
  FGroupHeader = nullptr;
}

// Links footer and header both ways. A header knows one footer, the last one linked to it; null
// only undoes the link and leaves the footer's source as it is.
void TLumReportCustomGroupFooterBand::SetGroupHeader(TLumReportCustomGroupHeaderBand* header) {
  if (header == FGroupHeader) return;
  if (FGroupHeader && FGroupHeader->FGroupFooter == this) FGroupHeader->FGroupFooter = nullptr;
  FGroupHeader = header;
  if (header) {
    header->FGroupFooter = this;
    Watch(header);
    header->Watch(this);
    // Unconditional, unlike the data band's header and footer: a header without a source also
    // unbinds the footer. BindingDataName can lead it to the header's source later.
    SetData(header->Data());
  }
}

void TLumReportCustomGroupFooterBand::SetBandPosition(TLumReportBandPosition v) {
  TLumReportCustomBandWithData::SetBandPosition(v);
  // Only a header with no choice of its own is changed, and moving the footer back later does not
  // undo it.
  if (v != bpStackAtBottom || !FGroupHeader || FGroupHeader->StartOnNewSection() != rsNone) return;
  TLumReportCustomPage* p = Page();
  // With the footer at the bottom, each group has to start a new section: a page with 2 columns
  // gives rsColumn, while 1 column or no page gives rsPage.
  FGroupHeader->SetStartOnNewSection(p && p->ColumnCount() >= 2 ? rsColumn : rsPage);
}

void TLumReportCustomGroupFooterBand::FixupReference(const std::string& propName,
                                                     const std::string& refName,
                                                     TLumReportElement* element) {
  if (SameName(propName, "GroupHeader")) {
    if (auto* b = dynamic_cast<TLumReportCustomGroupHeaderBand*>(element)) SetGroupHeader(b);
    return;
  }
  TLumReportCustomBandWithData::FixupReference(propName, refName, element);
}

void TLumReportCustomGroupFooterBand::Notification(TComponent* component,
                                                   platform::TOperation operation) {
  TLumReportCustomBandWithData::Notification(component, operation);
  if (operation == platform::opRemove && component == static_cast<TComponent*>(FGroupHeader))
    FGroupHeader = nullptr;
}

void TLumReportCustomGroupFooterBand::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                             TLumReportElement* base) {
  TLumReportCustomBandWithData::DoWriteLocalProperties(streamer, base);
  if (FGroupHeader) streamer->WriteString("GroupHeader", FGroupHeader->Name());
}

void TLumReportCustomGroupFooterBand::ReadLocalProperties(TLumReportStreamer* streamer) {
  TLumReportCustomBandWithData::ReadLocalProperties(streamer);
  ReadReference(streamer, "GroupHeader", TLumReportCustomGroupHeaderBand::StaticClass(),
                [this](TLumReportElement* e) {
                  SetGroupHeader(static_cast<TLumReportCustomGroupHeaderBand*>(e));
                });
}

void TLumReportCustomBandWithData::ProcessAggregates(TLumReportComponent* data) {
  // Only records of the band's own source count towards its aggregates. The null test is needed
  // besides the comparison, since null would equal the source of an unbound band.
  if (!data || data != FData) return;
  if (TLumReportRuntime* rt = GetRuntime()) rt->ProcessAggregates(*this, data);
}

}  // namespace lum::report
