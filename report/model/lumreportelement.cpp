/*
 * Implements the base classes of the report's element tree. An element holds a designed layout and
 * frame plus an optional run-time layout, and a container keeps an ordered child list whose other
 * half is each child's parent pointer, so SetParent updates both together. Work that needs data,
 * such as expressions, macros, visibility and relayout, climbs the parent chain to a page, takes
 * that page's report and hands over to its runtime; without a runtime simple fallbacks apply.
 * Setters report through Changed, which BeginUpdate and EndUpdate hold back. Streaming recurses
 * through the children and rebuilds the tree by creating, parenting and then reading each one.
 */
#include "report/model/lumreportelement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/format.h"
#include "platform/textformat.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportcast.h"
#include "report/model/lumreportio.h"
#include "report/model/lumreportpage.h"
#include "report/model/lumreportruntime.h"

namespace lum::report {

using platform::TComponent;

// ---- TLumReportComponent -----------------------------------------------------

TLumReportComponent::TLumReportComponent(TComponent* owner) : TComponent(owner) {}
TLumReportComponent::~TLumReportComponent() = default;

void TLumReportComponent::StartLayout() {
  FReportState = rsLayout;
}
// The state goes back to rsDesign, not to whatever it was before StartLayout, so a layout pass
// nested inside a render would leave the component in design state.
void TLumReportComponent::EndLayout() {
  FReportState = rsDesign;
}
void TLumReportComponent::StartRender() {
  FReportState = rsRender;
}
void TLumReportComponent::EndRender() {
  FReportState = rsDesign;
}

void TLumReportComponent::FixupReference(const std::string&, const std::string&,
                                         TLumReportElement*) {}

void TLumReportComponent::StartDesigning() {
  SetDesigning(true, true);
  FReportState = rsDesign;
}

void TLumReportComponent::EndDesigning() {
  SetDesigning(false, true);
  FReportState = rsDesign;
}

// Builds a name from the class name without its prefix plus the first free number. A class name of
// TLumReportElement gives the base Element, and if the owner already holds Element1 and Element2
// the result is Element3. The prefix test ignores case. With no owner there is nothing to collide
// with, so number 1 is taken at once.
std::string TLumReportComponent::AllocateName() const {
  std::string base = ClassName();
  if (base.size() >= 10 && platform::SameText(std::string_view(base).substr(0, 10), "TLumReport"))
    base.erase(0, 10);
  else if (!base.empty() && base[0] == 'T')
    base.erase(0, 1);
  for (int n = 1;; ++n) {
    std::string candidate = base + std::to_string(n);
    if (!Owner() || !Owner()->FindComponent(candidate)) return candidate;
  }
}

void TLumReportComponent::WriteElement(TLumReportStreamer* streamer, TLumReportElement*) {
  streamer->WriteString("Name", Name());
}

void TLumReportComponent::ReadElement(TLumReportStreamer* streamer) {
  std::string name = streamer->ReadString("Name", "UnknownName");
  // A name already held by another component of the same owner is replaced by a generated one.
  // Modified() tells the streamer that what is now in memory differs from what was stored.
  if (Owner() && !name.empty()) {
    TComponent* other = Owner()->FindComponent(name);
    if (other && other != this) {
      name = AllocateName();
      streamer->Modified();
    }
  }
  try {
    SetName(name);
  } catch (const platform::EComponentError&) {
    // SetName can still refuse the stored text as a component name, in which case a generated name
    // takes its place and loading goes on.
    SetName(AllocateName());
    streamer->Modified();
  }
}

// ---- TLumReportElement -----------------------------------------------------------

const TLumElementClass& TLumReportElement::StaticClass() {
  static const TLumElementClass meta{
      "TLumReportElement", nullptr, "TLumReportElement",
      [](TComponent* owner) -> TLumReportElement* { return new TLumReportElement(owner); }};
  return meta;
}

TLumReportElement::TLumReportElement(TComponent* owner) : TLumReportComponent(owner) {
  // Virtual calls in a constructor reach this class's creators; no element
  // class of this system replaces them.
  FLayout.reset(CreateLayout());
  FFrame.reset(CreateFrame());
  // An owner that is itself an element also becomes the parent. With any other owner the element
  // starts without a parent and needs a later SetParent call.
  if (auto* p = DowncastByType<TLumReportElement>(owner)) SetParent(p);
}

TLumReportElement::~TLumReportElement() {
  Destroying();
  FLayout.reset();
  FFrame.reset();
  // Detaches from the parent by hand instead of through SetParent, which would also call Changed()
  // on this half-destroyed element. The parent's child list must drop the pointer here, or it
  // would keep one to freed memory.
  if (FParent) {
    TLumReportElement* p = FParent;
    FParent = nullptr;
    p->RemoveFreeNotification(this);
    if (auto* pc = ElementCast<TLumReportElementWithChildren>(p)) pc->RemoveChild(this);
  }
  FRTLayout.reset();
}

TLumReportFrame* TLumReportElement::CreateFrame() {
  return new TLumReportFrame(this);
}
TLumReportLayout* TLumReportElement::CreateLayout() {
  return new TLumReportLayout(this);
}
// The run-time layout starts as a copy of the designed one, so later stretching changes the copy
// and leaves the design as it was. The caller takes ownership of the returned object.
TLumReportLayout* TLumReportElement::CreateRTLayout() {
  auto* l = new TLumReportLayout(this);
  l->Assign(FLayout.get());
  return l;
}

void TLumReportElement::SetFrame(const TLumReportFrame* frame) {
  if (!frame || frame == FFrame.get()) return;
  BeginUpdate();
  try {
    FFrame->Assign(frame);
  } catch (...) {
    // The update count must go down on the failure path too; otherwise it would stay above zero
    // and Changed() would be silent for good.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TLumReportElement::SetLayout(const TLumReportLayout* layout) {
  if (!layout || layout == FLayout.get()) return;
  BeginUpdate();
  FLayout->Assign(layout);
  EndUpdate();
}

// Moves the element between child lists; null only detaches it. The new parent is checked before
// anything is touched, so a refused parent leaves the element where it was. The free notification
// lets Notification clear FParent when the parent is destroyed first, and it has to be withdrawn
// from the old parent on a move.
void TLumReportElement::SetParent(TLumReportElement* newParent) {
  if (newParent == FParent) return;
  auto* np = ElementCast<TLumReportElementWithChildren>(newParent);
  if (newParent && !np)
    ReportError("%s cannot be used as a parent for %s", newParent->Name(), Name());
  if (FParent) {
    TLumReportElement* old = FParent;
    if (auto* op = ElementCast<TLumReportElementWithChildren>(old)) op->RemoveChild(this);
    FParent = nullptr;
    old->RemoveFreeNotification(this);
  }
  FParent = newParent;
  if (np) {
    np->AddChild(this);
    np->FreeNotification(this);
  }
  Changed();
}

void TLumReportElement::SetVisible(bool v) {
  if (FVisible == v) return;
  FVisible = v;
  Changed();
}

void TLumReportElement::SetVisibleExpr(const std::string& v) {
  if (FVisibleExpr == v) return;
  FVisibleExpr = v;
  Changed();
}

void TLumReportElement::Changed() {
  if (FUpdateCount == 0) DoChanged();
}

void TLumReportElement::BeginUpdate() {
  ++FUpdateCount;
}

// Pairs may nest: two BeginUpdate calls take the count to 2, the first EndUpdate brings it to 1
// and stays quiet, the second reaches 0 and calls DoChanged once. DoChanged runs then even if
// nothing changed in between, and an unmatched call at 0 keeps the count at 0 but still notifies.
void TLumReportElement::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) DoChanged();
}

void TLumReportElement::DoChanged() {}

// Starts at the element itself, so a page finds its own report. An element whose parent chain does
// not reach a page gets null, and with it no runtime.
TLumCustomReport* TLumReportElement::GetReport() const {
  const TLumReportElement* e = this;
  while (e) {
    if (auto* page = ElementCast<TLumReportCustomPage>(e)) return page->Report();
    e = e->FParent;
  }
  return nullptr;
}

TLumReportRuntime* TLumReportElement::GetRuntime() const {
  TLumCustomReport* r = GetReport();
  return r ? r->Runtime() : nullptr;
}

// Returns false only when no runtime can be reached, and then leaves result untouched.
// EvaluateExpressionAsText turns that case into an empty string.
bool TLumReportElement::EvaluateExpression(const std::string& text,
                                           lum::expr::TLumExpressionResult& result) {
  TLumReportRuntime* rt = GetRuntime();
  if (!rt) return false;
  rt->EvaluateExpression(*this, text, result);
  return true;
}

std::string TLumReportElement::EvaluateExpressionAsText(const std::string& text) {
  lum::expr::TLumExpressionResult res;
  if (!EvaluateExpression(text, res)) return {};
  return ExpressionResultToString(res);
}

void TLumReportElement::ParentFontChanged() {}

// Sets the run-time height from the measured one and needs a run-time layout to do anything. With
// a current height of 10 and a desired height of 14, smActualHeight and smActualHeightStretchOnly
// give 14 while smActualHeightShrinkOnly keeps 10; with a desired height of 7 the stretch-only
// mode is the one that keeps 10.
void TLumReportElement::ApplyStretchMode(TLumReportUnits desiredHeight) {
  if (!FRTLayout) return;
  TLumReportUnits h = FRTLayout->Height();
  switch (FStretchMode) {
    case smDontStretch:
      return;
    case smActualHeight:
      h = desiredHeight;
      break;
    case smActualHeightStretchOnly:
      if (desiredHeight > h) h = desiredHeight;
      break;
    case smActualHeightShrinkOnly:
      if (desiredHeight < h) h = desiredHeight;
      break;
    case smMaxHeight: {
      // Reaches the bottom of the parent's run-time (or designed) area.
      const TLumReportLayout* pl = nullptr;
      if (FParent) pl = FParent->RTLayout() ? FParent->RTLayout() : FParent->Layout();
      if (!pl) return;
      // The desired height plays no part here. In a parent 50 high, a top of 20 gives 30; a top of
      // 60 would give -10 and is clamped to 0.
      h = pl->Height() - FRTLayout->Top();
      if (h < 0) h = 0;
      break;
    }
  }
  FRTLayout->SetHeight(h);
}
std::string TLumReportElement::GetDateTimeFormat() const {
  return "yyyy-mm-dd";
}
std::string TLumReportElement::ExpandMacro(const std::string& text, bool isExpression) {
  TLumReportRuntime* rt = GetRuntime();
  return rt ? rt->ExpandMacro(*this, text, isExpression) : text;
}

// Looks at the element itself and its direct parent only. An element inside a container that is
// not a band gets null, even if a band lies further up, and GetReportPage then returns null as
// well.
TLumReportCustomBand* TLumReportElement::GetReportBand() const {
  if (auto* b = ElementCast<TLumReportCustomBand>(this))
    return const_cast<TLumReportCustomBand*>(b);
  return ElementCast<TLumReportCustomBand>(FParent);
}

TLumReportCustomPage* TLumReportElement::GetReportPage() const {
  TLumReportCustomBand* b = GetReportBand();
  return b ? b->GetReportPage() : nullptr;
}

void TLumReportElement::SaveDataToNames() {}
void TLumReportElement::RestoreDataFromNames() {}
void TLumReportElement::DoWriteLocalProperties(TLumReportStreamer*, TLumReportElement*) {}

void TLumReportElement::BeforePrint() {
  if (FOnBeforePrint) FOnBeforePrint(this);
}

void TLumReportElement::RecalcLayout() {
  if (!IsRendered()) return;  // design objects have nothing to lay out
  if (TLumReportRuntime* rt = GetRuntime()) rt->RecalcLayout(*this);
}

// The text depends on size alone, with the run-time layout taking precedence over the designed
// one. Three decimals are kept, so heights of 5.5001 and 5.5004 give the same text.
std::string TLumReportElement::CreatePropertyHash() const {
  const TLumReportLayout* l = FRTLayout ? FRTLayout.get() : FLayout.get();
  if (!l) return {};
  return platform::Format("%6.3f%6.3f", l->Width(), l->Height());
}

std::string TLumReportElement::ExpressionResultToString(
    const lum::expr::TLumExpressionResult& res) {
  using namespace lum::expr;
  switch (res.ResultType) {
    case rtBoolean:
      return res.ResBoolean ? "True" : "False";
    case rtInteger:
      return platform::IntToStr(res.ResInteger);
    case rtFloat:
      return platform::FloatToStr(res.ResFloat);
    case rtDateTime:
      return platform::FormatDateTime(GetDateTimeFormat(), res.ResDateTime);
    case rtString:
      return res.ResString;
    case rtCurrency:
      return platform::CurrToStr(res.ResCurrency);
  }
  return {};
}

bool TLumReportElement::Equals(const TLumReportElement* other) const {
  if (other == this) return true;
  // Equal class types are required first, so a descendant never equals an instance of its base
  // class even when all the compared properties match.
  if (!other || other->ClassType() != ClassType()) return false;
  return FFrame->Equals(other->FFrame.get()) && FLayout->Equals(other->FLayout.get()) &&
         FVisible == other->FVisible && FVisibleExpr == other->FVisibleExpr;
}

void TLumReportElement::Validate(std::vector<std::string>&) {}

bool TLumReportElement::EvaluateVisibility() {
  TLumReportRuntime* rt = GetRuntime();
  return rt ? rt->EvaluateVisibility(*this) : FVisible;
}

// Copies properties only: name, parent and run-time layout remain the target's own. The frame and
// layout objects are kept and filled in place, so pointers to them stay valid.
void TLumReportElement::Assign(const platform::TPersistent* source) {
  auto* s = DowncastByType<TLumReportElement>(source);
  if (!s) return;  // other sources are ignored without error
  FFrame->Assign(s->FFrame.get());
  FLayout->Assign(s->FLayout.get());
  SetVisible(s->FVisible);
  SetVisibleExpr(s->FVisibleExpr);
  FStretchMode = s->FStretchMode;
  FOnBeforePrint = s->FOnBeforePrint;
}

void TLumReportElement::Notification(TComponent* component, platform::TOperation operation) {
  if (IsRendered() && operation == platform::opRemove && component) {
    // A rendered copy refers only to design elements and to its parent, to
    // which it subscribes, so the copies it owns need not hear of removals:
    // on a page of many copies, passing each removal on to all of them made
    // every measured footer and every dropped copy cost the whole page.
    RemoveFreeNotification(component);
  } else {
    TLumReportComponent::Notification(component, operation);
  }
  // The parent is going away, so the pointer is just dropped; calling RemoveChild on it would work
  // on an object already being destroyed.
  if (operation == platform::opRemove && component == FParent) FParent = nullptr;
}

void TLumReportElement::WriteElement(TLumReportStreamer* streamer, TLumReportElement* base) {
  TLumReportComponent::WriteElement(streamer, base);
  streamer->PushElement("Layout");
  FLayout->WriteElement(streamer, base ? base->Layout() : nullptr);
  streamer->PopElement();
  // A frame equal to the base's is left out, and ReadElement then keeps the frame the element
  // already has. The layout is written in every case.
  if (!base || !base->Frame()->Equals(FFrame.get())) {
    streamer->PushElement("Frame");
    FFrame->WriteElement(streamer, base ? base->Frame() : nullptr);
    streamer->PopElement();
  }
  streamer->WriteBoolean("Visible", FVisible);
  streamer->WriteString("VisibleExpr", FVisibleExpr);
  streamer->WriteString("StretchMode", std::string(EnumName(FStretchMode)));
  DoWriteLocalProperties(streamer, base);
}

void TLumReportElement::ReadElement(TLumReportStreamer* streamer) {
  TLumReportComponent::ReadElement(streamer);
  if (TLumStreamerElement* e = streamer->FindElement("Layout")) {
    streamer->PushElement(e);
    FLayout->ReadElement(streamer);
    streamer->PopElement();
  }
  if (TLumStreamerElement* e = streamer->FindElement("Frame")) {
    streamer->PushElement(e);
    FFrame->ReadElement(streamer);
    streamer->PopElement();
  }
  // Visible and VisibleExpr keep their current values when the stream lacks them, whereas a
  // missing StretchMode resets to smDontStretch. The fields are set directly, without the
  // Changed() calls of the setters.
  FVisible = streamer->ReadBoolean("Visible", FVisible);
  FVisibleExpr = streamer->ReadString("VisibleExpr", FVisibleExpr);
  FStretchMode = ReadEnum(streamer, "StretchMode", smDontStretch);
}

// ---- TLumReportElementWithChildren -------------------------------------------------

LUM_ELEMENT_META(TLumReportElementWithChildren, TLumReportElement, "TLumReportElementWithChildren")

TLumReportElementWithChildren::TLumReportElementWithChildren(TComponent* owner)
    : TLumReportElement(owner) {}

// Children have to be freed here, since FChildren belongs to this class and no longer exists when
// the base destructor runs.
TLumReportElementWithChildren::~TLumReportElementWithChildren() {
  Destroying();
  FreeChildren();
}

void TLumReportElementWithChildren::FreeChildren() {
  while (FChildren && !FChildren->empty()) {
    TLumReportElement* c = FChildren->back();
    FChildren->pop_back();
    // Clear the child's parent first so that it does not remove itself again.
    c->FParent = nullptr;
    RemoveFreeNotification(c);
    delete c;
  }
  FChildren.reset();
}

TLumReportElement* TLumReportElementWithChildren::Child(int index) const {
  if (!FChildren) ReportError("Invalid child index : %d", 0);
  if (index < 0 || index >= static_cast<int>(FChildren->size()))
    throw platform::EListError("List index (%d) out of bounds", index);
  return (*FChildren)[static_cast<size_t>(index)];
}

// Only fills the list, which is created on first use; SetParent is what sets the child's own
// pointer. Calling this alone would leave the two sides out of step.
void TLumReportElementWithChildren::AddChild(TLumReportElement* child) {
  if (!FChildren) FChildren = std::make_unique<std::vector<TLumReportElement*>>();
  FChildren->push_back(child);
  if (!child->IsDestroying()) Changed();
}

void TLumReportElementWithChildren::RemoveChild(TLumReportElement* child) {
  if (!FChildren) return;
  // From the end, where the children added last are.
  auto it = std::find(FChildren->rbegin(), FChildren->rend(), child);
  // erase needs a forward iterator, and base() of a reverse iterator points one past its element.
  // For A, B, C with B found, it.base() is C, while next(it).base() is B.
  if (it != FChildren->rend()) FChildren->erase(std::next(it).base());
  // Outside of FreeChildren a list that exists is never left empty, so a null FChildren means no
  // children.
  if (FChildren->empty()) FChildren.reset();
  if (!IsDestroying()) Changed();
}

void TLumReportElementWithChildren::ApplyStretchMode(TLumReportUnits desiredHeight) {
  TLumReportUnits before = FRTLayout ? FRTLayout->Height() : 0;
  TLumReportElement::ApplyStretchMode(desiredHeight);
  if (!FRTLayout || FRTLayout->Height() == before) return;
  // Children that reach the bottom follow the new height.
  for (int i = 0; i < ChildCount(); ++i) {
    TLumReportElement* c = (*FChildren)[static_cast<size_t>(i)];
    if (c->StretchMode() == smMaxHeight) c->RecalcLayout();
  }
}

void TLumReportElementWithChildren::RecalcLayout() {
  if (IsRendered()) {
    TLumReportElement::RecalcLayout();  // the engine lays out a copy with its children
    return;
  }
  // A design container has no layout work of its own but still passes the call on, because
  // children may override it.
  for (int i = 0; i < ChildCount(); ++i) (*FChildren)[static_cast<size_t>(i)]->RecalcLayout();
}

void TLumReportElementWithChildren::Validate(std::vector<std::string>& errors) {
  TLumReportElement::Validate(errors);
  for (int i = 0; i < ChildCount(); ++i) (*FChildren)[static_cast<size_t>(i)]->Validate(errors);
}

void TLumReportElementWithChildren::StartDesigning() {
  TLumReportElement::StartDesigning();
  for (int i = 0; i < ChildCount(); ++i) (*FChildren)[static_cast<size_t>(i)]->StartDesigning();
}

void TLumReportElementWithChildren::EndDesigning() {
  TLumReportElement::EndDesigning();
  for (int i = 0; i < ChildCount(); ++i) (*FChildren)[static_cast<size_t>(i)]->EndDesigning();
}

void TLumReportElementWithChildren::SaveDataToNames() {
  TLumReportElement::SaveDataToNames();
  for (int i = 0; i < ChildCount(); ++i) (*FChildren)[static_cast<size_t>(i)]->SaveDataToNames();
}

void TLumReportElementWithChildren::RestoreDataFromNames() {
  TLumReportElement::RestoreDataFromNames();
  for (int i = 0; i < ChildCount(); ++i)
    (*FChildren)[static_cast<size_t>(i)]->RestoreDataFromNames();
}

void TLumReportElementWithChildren::NotifyFontChange() {
  for (int i = 0; i < ChildCount(); ++i) (*FChildren)[static_cast<size_t>(i)]->ParentFontChanged();
}

// Children are compared pairwise by position, so the same children in another order make the
// containers unequal. An argument that is not a container, null included, is reported as an error
// instead of giving false.
bool TLumReportElementWithChildren::Equals(const TLumReportElement* other) const {
  auto* o = dynamic_cast<const TLumReportElementWithChildren*>(other);
  if (!o) ReportError("AElement is not a TLumReportElementWithChildren descendant.");
  if (!TLumReportElement::Equals(other)) return false;
  if (ChildCount() != o->ChildCount()) return false;
  for (int i = 0; i < ChildCount(); ++i)
    if (!Child(i)->Equals(o->Child(i))) return false;
  return true;
}

void TLumReportElementWithChildren::WriteChildren(TLumReportStreamer* streamer,
                                                  TLumReportElement* base) {
  if (!FChildren) return;
  streamer->PushElement("Children");
  for (int i = 0; i < ChildCount(); ++i) {
    TLumReportElement* c = (*FChildren)[static_cast<size_t>(i)];
    // Each child sits in an entry named by its index with a body named by its type inside, which
    // lets ReadChildren pick the class to create before it reads any property.
    streamer->PushElement(std::to_string(i));
    streamer->PushElement(c->ElementTypeName());
    c->WriteElement(streamer, base);
    streamer->PopElement();
    streamer->PopElement();
  }
  streamer->PopElement();
}

// Appends the streamed children to those already present, in stored order. The report is preferred
// as owner, so names are checked for duplicates across the whole report instead of within one
// container.
void TLumReportElementWithChildren::ReadChildren(TLumReportStreamer* streamer) {
  TLumStreamerElement* list = streamer->FindElement("Children");
  if (!list) return;
  TComponent* owner = GetReport();
  if (!owner) owner = Owner();
  streamer->PushElement(list);
  try {
    int n = streamer->ChildCount();
    for (int i = 0; i < n; ++i) {
      TLumStreamerElement* member = streamer->GetChild(i);
      if (!streamer->IsElement(member))
        ReportError("Child %d of \"%s\" is not an element object.", i, Name());
      streamer->PushElement(member);
      std::string typeName = streamer->CurrentElementName();
      TLumStreamerElement* body = streamer->GetChild(0);
      if (typeName.empty() || !streamer->IsElement(body))
        ReportError("Child %d of \"%s\" has no element type.", i, Name());
      TLumReportElement* child = gElementFactory().CreateInstance(typeName, owner);
      try {
        // The parent is set before the child is read, because a nested container calls GetReport()
        // in its own ReadChildren and needs the parent chain to find it. If parenting fails, the
        // child is deleted here; once it succeeds, FreeChildren takes care of it.
        child->SetParent(this);
      } catch (...) {
        delete child;
        throw;
      }
      streamer->PushElement(body);
      child->ReadElement(streamer);
      streamer->PopElement();
      streamer->PopElement();
    }
  } catch (...) {
    streamer->PopElement();
    throw;
  }
  streamer->PopElement();
}

void TLumReportElementWithChildren::WriteElement(TLumReportStreamer* streamer,
                                                 TLumReportElement* base) {
  TLumReportElement::WriteElement(streamer, base);
  WriteChildren(streamer, base);
}

void TLumReportElementWithChildren::ReadElement(TLumReportStreamer* streamer) {
  TLumReportElement::ReadElement(streamer);
  ReadChildren(streamer);
}

}  // namespace lum::report
