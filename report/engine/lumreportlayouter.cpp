/*
 * Lays a report out into runtime pages. For each pass and design page, Execute runs a record loop
 * that evaluates groups, prints headers, data, details and footers, and hands band chains to
 * ShowBandWithChilds. That method places a copy at LastYPos, takes its height from SpaceLeft and,
 * when too little room is left for the footers, moves on to a new column or page. Group state
 * lives in FRun.Group and the active record loop in CurrentLoop; NewPage, NewColumn and Overflowed
 * carry an overflow from where it is found to where it is handled.
 */
#include "report/engine/lumreportlayouter.h"

#include <algorithm>

#include "platform/format.h"

namespace lum::report {

namespace {

// Heights are single-precision sums of millimetres: a band that fills the
// column to within half a micrometre still fits.
constexpr TLumReportUnits kFitTolerance = 0.0005f;

TLumReportUnits HeightOf(const TLumReportElement* copy) {
  return copy->RTLayout()->Height();
}

// The band and the bands of its child-band chain, in chain order.
std::vector<TLumReportCustomBand*> Chain(TLumReportCustomBand* band) {
  // The cap of 10000 ends the walk should child bands form a ring. A null band gives an empty
  // chain, which NextPageHasMoreRoom relies on for pages without headers.
  std::vector<TLumReportCustomBand*> chain;
  for (TLumReportCustomBand* b = band; b && chain.size() < 10000; b = b->ChildBand())
    chain.push_back(b);
  return chain;
}

bool NeedsOverflowWithFirstDataBand(const TLumReportCustomGroupHeaderBand* h, bool lastColumn) {
  TLumReportSections s = h->OverflowWithFirstDataBand();
  return (lastColumn && s.Contains(rsPage)) || s.Contains(rsColumn);
}

// The group's own flag is set when its header starts to print and cleared once its footer has
// printed, so groups that are not open get no intermediate footer.
bool NeedsIntermediateFooter(TLumReportRun& run, const TLumReportCustomGroupHeaderBand* h,
                             bool lastColumn) {
  TLumReportSections s = h->IntermediateFooter();
  return run.Group(h).NeedsIntermediateFooter &&
         ((lastColumn && s.Contains(rsPage)) || s.Contains(rsColumn));
}

// A change in an enclosing group counts as a change of this one too. If the outer value goes from
// "A" to "B" while the inner stays "1", the inner group has changed as well and gets a new header.
bool GroupChanged(TLumReportRun& run, const TLumReportCustomGroupHeaderBand* h) {
  for (int depth = 0; h && depth < 10000; h = h->ParentGroupHeader(), ++depth)
    if (run.Group(h).LastGroupValue != run.Group(h).GroupValue) return true;
  return false;
}

bool IsInitialGroupChange(TLumReportRun& run, const TLumReportCustomGroupHeaderBand* h) {
  return GroupChanged(run, h) && run.Group(h).LastGroupValue.empty();
}

void ResetGroupConditionValues(TLumReportRun& run, TLumReportCustomGroupHeaderBand* h) {
  run.Group(h).LastGroupValue.clear();
  run.Group(h).GroupValue.clear();
}

// The group value of the current record: the condition as text, or the
// closed marker once the header's data is at its end.
std::string GroupValue(TLumReportRun& run, TLumReportCustomGroupHeaderBand* h) {
  TLumReportData* data = run.DataOf(h->Data());
  if (data && data->Eof()) return kClosedMarker;
  try {
    return h->EvaluateExpressionAsText(h->GroupCondition());
  } catch (const EReportError&) {
    throw;
  } catch (const platform::Exception& e) {
    ReportError("%s: group condition \"%s\": %s", h->Name(), h->GroupCondition(), e.Message());
  }
}

// Meant to run once per record. A second call on the same record would copy the new value into
// LastGroupValue and hide the change: going from "A" to "B", the first call leaves "A" and "B", a
// second one "B" and "B".
void InternalEvaluateGroupCondition(TLumReportRun& run, TLumReportCustomGroupHeaderBand* h) {
  for (int depth = 0; h && depth < 10000; h = h->ParentGroupHeader(), ++depth) {
    run.Group(h).LastGroupValue = run.Group(h).GroupValue;
    run.Group(h).GroupValue = GroupValue(run, h);
    if (run.Group(h).LastGroupValue != run.Group(h).GroupValue)
      run.Group(h).NeedsPrevVariables = true;
  }
}

void EvaluateGroupCondition(TLumReportRun& run, TLumReportCustomGroupHeaderBand* h) {
  // Always from the innermost group outwards.
  for (int depth = 0; h->ChildGroupHeader() && depth < 10000; ++depth) h = h->ChildGroupHeader();
  InternalEvaluateGroupCondition(run, h);
}

}  // namespace

// ---- TLoopData ---------------------------------------------------------------------

void TLoopData::CollectDataBands(TLumReportCustomPage* page) {
  for (TLumReportCustomBand* b : page->BandList().List()) {
    if (!Data || Run.DataOf(b->GetData()) != Data) continue;
    if (auto* db = ElementCast<TLumReportCustomDataBand>(b)) {
      if (DataBand) ReportError("A report page may not have more than one master databand.");
      DataBand = db;
    } else if (auto* dh = ElementCast<TLumReportCustomDataHeaderBand>(b)) {
      DataHeader = dh;
    } else if (auto* df = ElementCast<TLumReportCustomDataFooterBand>(b)) {
      DataFooter = df;
    }
  }
}

// Lists the headers from the innermost group outwards and the footers the other way round. The
// innermost header is the first one on this data without a child group; its parents give the rest.
// The footer list holds only those that can print as intermediate footers; a closing footer is
// reached through its header instead.
void TLoopData::PrepareGroups(TLumReportCustomPage* page) {
  GroupHeaderList.clear();
  GroupFooterList.clear();
  TLumReportCustomGroupHeaderBand* inner = nullptr;
  for (TLumReportCustomBand* b : page->BandList().List()) {
    auto* h = ElementCast<TLumReportCustomGroupHeaderBand>(b);
    if (h && Data && Run.DataOf(h->Data()) == Data && !h->ChildGroupHeader()) {
      inner = h;
      break;
    }
  }
  for (auto* h = inner; h && GroupHeaderList.size() < 10000; h = h->ParentGroupHeader()) {
    ResetGroupConditionValues(Run, h);
    Run.Group(h).RTBands.Clear();
    GroupHeaderList.push_back(h);
  }
  for (auto it = GroupHeaderList.rbegin(); it != GroupHeaderList.rend(); ++it)
    if ((*it)->GroupFooter() && !(*it)->IntermediateFooter().Empty())
      GroupFooterList.push_back((*it)->GroupFooter());
}

// Gives each detail data band whose master is this loop's data band a loop of its own, then
// recurses for its details. CollectDataBands must have run first, as DataBand is what the details
// are matched against.
void TLoopData::PrepareBandSubLoops(TLumReportCustomPage* page) {
  if (!DataBand) return;
  for (TLumReportCustomBand* b : page->BandList().List()) {
    auto* db = ElementCast<TLumReportCustomDataBand>(b);
    if (!db || db == DataBand || db->MasterBand() != DataBand || !Run.DataOf(db->Data())) continue;
    auto sub = std::make_unique<TLoopData>(Run, Run.DataOf(db->Data()));
    sub->PrepareGroups(page);
    sub->CollectDataBands(page);
    sub->PrepareBandSubLoops(page);
    SubLoops.push_back(std::move(sub));
  }
  std::stable_sort(SubLoops.begin(), SubLoops.end(), [](const auto& a, const auto& b) {
    int pa = a->DataBand ? a->DataBand->DisplayPosition() : 0;
    int pb = b->DataBand ? b->DataBand->DisplayPosition() : 0;
    return pa < pb;
  });
}

void TLoopData::SetDetailsPrinted() {
  for (auto* h : GroupHeaderList) Run.Group(h).DetailsPrinted = true;
}

void TLoopData::ResetGroups() {
  for (auto* h : GroupHeaderList) ResetGroupConditionValues(Run, h);
}

// ---- passes and design pages -------------------------------------------------------

TLumReportLayouter::TLumReportLayouter(TLumReportRun& run) : FRun(run), MyReport(run.Report()) {}

// A page whose own data differs from its main loop's data repeats the main loop for each record of
// its own. When both are the same source there is just one loop, or it would move the very data
// the outer loop is stepping through.
void TLumReportLayouter::Execute() {
  RTBottomStackedFooterList.clear();
  const int passes = FRun.TwoPass() ? 2 : 1;
  for (int n = 1; n <= passes; ++n) {
    InitPass(n);
    const int pageCount = MyReport.PageCount();
    for (int j = 0; j < pageCount; ++j) {
      TLumReportCustomPage* page = MyReport.Pages(j);
      TLumReportData* d = FRun.DataOf(page->Data());
      TLumReportData* m = FRun.DataOf(page->FindMainDataLoop());
      if (d == m) d = nullptr;
      InitDesignPage(j, page);
      FRun.InitReportData(d ? d : m);
      if (FRun.IsFirstPass) FRun.CacheMemoExpressions(page);
      if (d) {
        // One main loop per record of the page's own data, each on new pages.
        d->First();
        while (!d->Eof()) {
          RunDataLoop(page, m);
          d->Next();
          NewPage = true;
        }
      } else {
        RunDataLoop(page, m);
      }
    }
    FRun.RTPageCount = FPagesThisPass;
  }
  if (FRun.UsePageCountMarker) FRun.ReplacePageCountMarker();
  RTBottomStackedFooterList.clear();
}

void TLumReportLayouter::InitPass(int n) {
  FRun.BeginPass(n);
  FRun.EmptyRTObjects();
  FRun.RTCurPageIdx = -1;
  Overflowed = false;
  FRun.PageNumber = 0;
  FPagesThisPass = 0;
  RTPage = nullptr;
  RTBottomStackedFooterList.clear();
}

void TLumReportLayouter::InitDesignPage(int index, TLumReportCustomPage* page) {
  FDesignPage = page;
  FRun.RTCurDsgnPageIdx = index;
  RTIsMultiColumn = page->ColumnCount() > 1;
  FRun.PageNumberPerDesignerPage = 0;
  RTCurrentColumn = 1;
  NewColumn = false;
  // Makes the first record start a page. With no records, CheckNewOrOverflow in RunDataLoop starts
  // it instead, so the page still appears.
  NewPage = true;
  RTPage = nullptr;
  PageHeader = Title = Summary = ColumnHeader = ColumnFooter = PageFooter = nullptr;
}

void TLumReportLayouter::PrepareHeaderFooter(TLumReportCustomPage* page) {
  const TBandList& bands = page->BandList();
  Title = bands.Find(TLumReportCustomTitleBand::StaticClass());
  Summary = bands.Find(TLumReportCustomSummaryBand::StaticClass());
  PageHeader = bands.Find(TLumReportCustomPageHeaderBand::StaticClass());
  PageFooter = bands.Find(TLumReportCustomPageFooterBand::StaticClass());
  ColumnFooter = bands.Find(TLumReportColumnFooterBand::StaticClass());
  ColumnHeader = bands.Find(TLumReportColumnHeaderBand::StaticClass());
}

void TLumReportLayouter::InitBandList(TLumReportCustomPage* page) {
  PrepareHeaderFooter(page);
  TLoopData* loop = GetCurrentLoop();
  if (!loop->Data) return;
  loop->CollectDataBands(page);
  loop->PrepareGroups(page);
  loop->PrepareBandSubLoops(page);
}

// ---- loop stack -----------------------------------------------------------------------

void TLumReportLayouter::PushLoop(TLoopData* loop) {
  loop->ParentLoop = CurrentLoop;
  CurrentLoop = loop;
}

TLoopData* TLumReportLayouter::PopLoop() {
  TLoopData* loop = CurrentLoop;
  CurrentLoop = loop ? loop->ParentLoop : nullptr;
  return loop;
}

TLoopData* TLumReportLayouter::GetCurrentLoop() const {
  if (!CurrentLoop) ReportError("Internal error: Loop requested and none available!");
  return CurrentLoop;
}

// ---- data loops -------------------------------------------------------------------------

// Each turn of a record loop consumes one record; each placement either
// stays or moves to a page or column that is started for it (see
// ShowBandWithChilds), so every run ends.
void TLumReportLayouter::RunDataLoop(TLumReportCustomPage* page, TLumReportData* data) {
  FRun.LoopData = data;
  auto loop = std::make_unique<TLoopData>(FRun, data);
  TLoopData* parent = CurrentLoop;
  PushLoop(loop.get());
  try {
    InitBandList(page);
    FRun.InitAggregates(page, data);
    if (data) {
      if (!data->IsOpened()) data->Open();
      data->First();
      ShowRecords(page, data);
    } else {
      StartNewPage();
    }
    CheckNewOrOverflow(true);
    HandleLastGroupFooters();
    if (data && data->RecNo() > 1 && loop->DataFooter) ShowBandWithChilds(loop->DataFooter);
    if (data && !(FRun.IsFirstPass && FRun.TwoPass())) data->Close();
    HandleReportSummaryBands();
    EndPage();
  } catch (...) {
    // The failed loop object is destroyed as the exception leaves, so the stack must not point to
    // it any more.
    CurrentLoop = parent;
    throw;
  }
  if (PopLoop() != loop.get()) {
    CurrentLoop = parent;
    ReportError("Internal consistency error: Popped loop is not current loop!");
  }
}

// The records of the current loop, from the data source's position to its
// end; afterwards the aggregates are closed and the groups see the end.
void TLumReportLayouter::ShowRecords(TLumReportCustomPage* page, TLumReportData* data) {
  // The order of the steps matters. Group values come first, as starting a page reprints headers
  // according to them. HandleGroupBands prints the footers of a closed group before
  // UpdateAggregates takes in the new record, which belongs to the next group.
  while (!data->Eof()) {
    PrepareRecord();
    if (NewPage) StartNewPage();
    ShowDataHeaderBand();
    HandleGroupBands();
    FRun.UpdateAggregates(page, data);
    ShowDataBand();
    data->Next();
  }
  FRun.DoneAggregates(page, data);
  // At the end of the data a group's value becomes the closed marker. The group then counts as
  // changed, and a header reprinted above its last footer uses the previous values.
  PrepareRecord();
}

void TLumReportLayouter::PrepareRecord() {
  TLoopData* loop = GetCurrentLoop();
  if (!loop->GroupHeaderList.empty()) EvaluateGroupCondition(FRun, loop->GroupHeaderList.front());
}

// ShowBandWithChilds gives true only when a copy was visible, so a header hidden at the first
// record is tried again at the next one. ShowDetailBands clears the flag before each run of a
// detail loop, which brings its header back.
void TLumReportLayouter::ShowDataHeaderBand() {
  TLoopData* loop = GetCurrentLoop();
  if (loop->DataHeader && !loop->DataHeaderPrinted && ShowBandWithChilds(loop->DataHeader))
    loop->DataHeaderPrinted = true;
}

void TLumReportLayouter::ShowDataBand() {
  TLoopData* loop = GetCurrentLoop();
  if (ShowBandWithChilds(loop->DataBand)) ColumnDetailsPrinted = true;
  // Done after the band is placed: when the band overflows, the intermediate footers of the old
  // column print before this record is counted in.
  FRun.UpdateGroupFooterAggregates(FDesignPage, loop->Data);
  loop->SetDetailsPrinted();
  ShowDetailBands();
}

// Runs each detail loop to its end for the current master record. Group values are reset first, so
// the first detail group opens without a footer for the one left over from the previous master
// record.
void TLumReportLayouter::ShowDetailBands() {
  TLoopData* loop = GetCurrentLoop();
  TLumReportCustomPage* page = FDesignPage;
  for (auto& sub : loop->SubLoops) {
    TLoopData* s = sub.get();
    PushLoop(s);
    TLumReportData* data = s->Data;
    try {
      s->DataHeaderPrinted = false;
      s->ResetGroups();
      if (!data->IsOpened()) data->Open();
      data->First();
      FRun.InitAggregates(page, data);
      ShowRecords(page, data);
      CheckNewOrOverflow(true);
      HandleLastGroupFooters();
      if (data->RecNo() > 1 && s->DataFooter) ShowBandWithChilds(s->DataFooter);
    } catch (...) {
      data->Close();
      CurrentLoop = loop;
      throw;
    }
    data->Close();
    PopLoop();
  }
}

// ---- groups ---------------------------------------------------------------------------------

void TLumReportLayouter::HandleGroupBands() {
  TLoopData* loop = GetCurrentLoop();
  auto& headers = loop->GroupHeaderList;
  if (headers.empty()) return;
  int outer = -1;
  for (int i = 0; i < static_cast<int>(headers.size()); ++i) {
    TLumReportCustomGroupHeaderBand* h = headers[static_cast<size_t>(i)];
    if (!GroupChanged(FRun, h)) break;
    if (h->GroupFooter() && !IsInitialGroupChange(FRun, h)) {
      // The footer about to print takes its own space; reserving room for it as an intermediate
      // footer as well would count it twice.
      FRun.Group(h->GroupFooter()).DoNotConsiderInFooterSpaceNeeded = true;
      ShowGroupFooterBand(h->GroupFooter());
    }
    outer = i;
  }
  if (outer < 0) return;
  for (int i = outer; i >= 0; --i) {
    TLumReportCustomGroupHeaderBand* h = headers[static_cast<size_t>(i)];
    if (auto* f = h->GroupFooter()) {
      FRun.Group(f).DoNotConsiderInFooterSpaceNeeded = false;
      FRun.RestartGroupFooterAggregates(f);
    } else {
      // The group is closed without a footer to say so: its header is not
      // reprinted above the next group's (a new page for the new group
      // would do that otherwise).
      FRun.Group(h).NeedsReprintedHeader = false;
      FRun.Group(h).NeedsPrevVariables = false;
    }
  }
  if (loop->DataBand) FRun.ClearDataBandLastTextValues(loop->DataBand);
  for (int i = outer; i >= 0; --i) ShowGroupHeaderBand(headers[static_cast<size_t>(i)], true);
}

void TLumReportLayouter::HandleLastGroupFooters() {
  TLoopData* loop = GetCurrentLoop();
  for (auto* h : loop->GroupHeaderList) {
    if (!h->GroupFooter()) continue;
    FRun.Group(h->GroupFooter()).DoNotConsiderInFooterSpaceNeeded = true;
    ShowGroupFooterBand(h->GroupFooter());
  }
}

void TLumReportLayouter::ShowGroupHeaderBand(TLumReportCustomGroupHeaderBand* header,
                                             bool checkNewSection) {
  // A new section is started only when details stand in the current column. StartNewColumn clears
  // ColumnDetailsPrinted, so when an outer header has just started a page, an inner header with
  // the same option stays on it. Reprinted headers pass false: they print while a page or column
  // is being started and must not start another.
  if (checkNewSection && GroupChanged(FRun, header) && ColumnDetailsPrinted) {
    if (header->StartOnNewSection() == rsPage) {
      StartNewPage();
    } else if (header->StartOnNewSection() == rsColumn) {
      if (GetRTIsLastColumn()) {
        StartNewPage();
      } else {
        EndColumn();
        StartNewColumn();
      }
    }
  }
  if (checkNewSection) FRun.BeginReplayedPeriods(FRun.DataOf(header->Data()));
  ShowBandWithChilds(header);
}

void TLumReportLayouter::ShowGroupFooterBand(TLumReportCustomGroupFooterBand* footer) {
  ShowBandWithChilds(footer);
  ColumnDetailsPrinted = true;
}

// Reprints group headers at the top of a column, outermost first. A page option takes effect in
// the first column only, a column option in each one.
void TLumReportLayouter::HandleRepeatedGroupHeaderBands(bool firstColumn) {
  if (!CurrentLoop) return;
  auto& headers = CurrentLoop->GroupHeaderList;
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    TLumReportCustomGroupHeaderBand* h = *it;
    TLumReportSections rh = h->ReprintedHeader();
    TLumReportSections ro = h->OverflowedFooterNeedsReprintedHeader();
    bool reprint = (firstColumn && rh.Contains(rsPage)) || rh.Contains(rsColumn);
    bool afterOverflowedFooter = (firstColumn && ro.Contains(rsPage)) || ro.Contains(rsColumn);
    if (!reprint) continue;
    // A changed group normally gets its header from HandleGroupBands. Only while
    // NeedsReprintedHeader is still set, with the old group's footer yet to come, is the old
    // header repeated here.
    if (GroupChanged(FRun, h) && !FRun.Group(h).NeedsReprintedHeader) continue;
    // The new column was opened for this group's own footer; a header above just that footer is
    // printed only when asked for.
    if (h->GroupFooter() && FRun.Group(h->GroupFooter()).IsOverflowed && !afterOverflowedFooter)
      continue;
    const bool prev = FRun.Group(h).NeedsPrevVariables;
    FRun.RTInRepeatedGroupHeader = true;
    if (prev) FRun.RTBeginUsePrevVariableValues();
    try {
      ShowGroupHeaderBand(h, false);
    } catch (...) {
      FRun.RTInRepeatedGroupHeader = false;
      if (prev) FRun.RTEndUsePrevVariableValues();
      throw;
    }
    FRun.RTInRepeatedGroupHeader = false;
    if (prev) FRun.RTEndUsePrevVariableValues();
  }
}

// ---- pages and columns --------------------------------------------------------------------

bool TLumReportLayouter::GetRTIsLastColumn() const {
  if (!RTPage) return true;
  return RTCurrentColumn >= RTPage->ColumnCount();
}

TLumReportUnits TLumReportLayouter::PageBottom() const {
  const TLumReportLayout* l = RTPage->RTLayout();
  return l->Top() + l->Height();
}

void TLumReportLayouter::StartNewPage() {
  if (RTPage) EndPage();
  if (CurrentLoop && CurrentLoop->DataBand) FRun.ClearDataBandLastTextValues(CurrentLoop->DataBand);
  SpaceLeft = FDesignPage->Layout()->Height();
  std::unique_ptr<TLumReportCustomPage> page(
      static_cast<TLumReportCustomPage*>(FRun.PrepareObject(*FDesignPage, nullptr)));
  if (!page) ReportError("The report engine is not running.");
  RTPage = FRun.AddRTObject(std::move(page));
  FRun.RTCurPageIdx = FPagesThisPass++;
  LastYPos = RTPage->RTLayout()->Top();
  LastXPos = RTPage->RTLayout()->Left();
  RTCurrentColumn = 0;
  ++FRun.PageNumber;
  if (FRun.IsFirstPass) {
    auto idx = static_cast<size_t>(FRun.RTCurDsgnPageIdx);
    if (idx < FRun.PerDesignerPageCount.size()) ++FRun.PerDesignerPageCount[idx];
  }
  // The title belongs to the first page of the design page only, also when
  // the page's own data runs the main loop again on later pages.
  if (FRun.PageNumberPerDesignerPage >= 1) Title = nullptr;
  ++FRun.PageNumberPerDesignerPage;
  // While this is above 0, a band that does not fit is clipped where it is. Starting another page
  // from here could meet the same headers again and go on without end.
  ++FStarting;
  bool stop;
  try {
    stop = HandleHeaderBands();
  } catch (...) {
    --FStarting;
    throw;
  }
  --FStarting;
  if (stop) return;
  ColumnYStartPos = LastYPos;
  StartNewColumn();
  NewPage = false;
}

bool TLumReportLayouter::HandleHeaderBands() {
  if (PageHeader) ShowBandWithChilds(PageHeader);
  if (Title) ShowBandWithChilds(Title);
  return false;
}

void TLumReportLayouter::StartNewColumn() {
  if (CurrentLoop && CurrentLoop->DataBand) FRun.ClearDataBandLastTextValues(CurrentLoop->DataBand);
  const TLumReportLayout* pl = FDesignPage->Layout();
  LastYPos = ColumnYStartPos;
  // With a page area that starts at 10 and is 277 high, and headers ending at 30, the room is 277
  // - (30 - 10) = 257.
  SpaceLeft = pl->Height() - (ColumnYStartPos - pl->Top());
  ++RTCurrentColumn;
  if (RTCurrentColumn > 1) LastXPos += FDesignPage->ColumnGap() + FDesignPage->ColumnWidth();
  FRun.ColumnNumber = RTCurrentColumn;
  ++FStarting;
  try {
    if (ColumnHeader) ShowBandWithChilds(ColumnHeader);
    NewColumn = false;
    HandleRepeatedGroupHeaderBands(RTCurrentColumn == 1);
  } catch (...) {
    --FStarting;
    throw;
  }
  --FStarting;
  ColumnDetailsPrinted = false;
  // Cleared after the headers are placed: the column counts as empty until a band that is not part
  // of starting it lands there.
  FContentPlaced = false;
  // Measured from the page's top, so it includes the page header and title; NextPageHasMoreRoom
  // compares it with what the next page's headers would take.
  FColumnHeadersHeight = LastYPos - RTPage->RTLayout()->Top();
}

void TLumReportLayouter::EndColumn(bool pageEnds) {
  PageFooterYPos = PageBottom();
  HandleFooterBands(pageEnds);
  PrepareBottomStackedFooters();
}

void TLumReportLayouter::EndPage() {
  if (!RTPage) return;
  // Both footer steps must be done before the page leaves: the sink gets the page as it stands,
  // and after TakeLastRTObject its copies must not be touched.
  EndColumn(true);
  HandleBottomStackedFooters();
  // The first pass of a two-pass run only counts its pages; a finished page
  // of the last pass goes to the page sink, when there is one, and is not
  // kept either.
  if (FRun.IsFirstPass && FRun.TwoPass()) {
    FRun.TakeLastRTObject();
  } else if (FRun.PageSink()) {
    FRun.PageSink()(*RTPage);
    FRun.TakeLastRTObject();
  }
  RTPage = nullptr;
}

void TLumReportLayouter::StackAtBottom(TLumReportCustomBand* copy) {
  // The mark -1 says that PrepareBottomStackedFooters has still to find the place.
  copy->RTLayout()->SetTop(-1);
  RTBottomStackedFooterList.push_back(copy);
}

// Places the footers that end a column. They go through CommonRuntimeBandProcessing rather than
// ShowBandWithChilds, whose overflow check could start a page while this one is being ended;
// FooterSpaceNeeded is what keeps room for them beforehand.
void TLumReportLayouter::HandleFooterBands(bool pageEnds) {
  const bool last = GetRTIsLastColumn();
  // A page whose data ends before its last column still gets its footer.
  if (PageFooter && (last || pageEnds)) {
    std::vector<TLumReportCustomBand*> chain = Chain(PageFooter);
    BeforePrintWithChilds(PageFooter);
    // In reverse, since each copy goes above the one before. With the page's bottom at 287, a
    // footer of 6 and its child band of 4, the child lands at 283 and the footer at 277.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if (CommonRuntimeBandProcessing(*it)) PageFooter->AfterPrintBand();
    AfterPrintWithChilds(PageFooter);
  }
  if (CurrentLoop) {
    auto& footers = CurrentLoop->GroupFooterList;
    for (auto it = footers.rbegin(); it != footers.rend(); ++it) {
      TLumReportCustomGroupFooterBand* f = *it;
      TLumReportCustomGroupHeaderBand* h = f->GroupHeader();
      if (!h || !NeedsIntermediateFooter(FRun, h, last)) continue;
      FRun.RTInIntermediateGroupFooter = true;
      try {
        BeforePrintWithChilds(f);
        for (TLumReportCustomBand* b : Chain(f)) {
          TLumReportCustomBand* copy = CommonRuntimeBandProcessing(b);
          if (!copy) continue;
          if (f->BandPosition() == bpNormal) UpdateSpaceRemaining(copy, true);
          f->AfterPrintBand();
          if (f->BandPosition() == bpStackAtBottom) StackAtBottom(copy);
        }
        AfterPrintWithChilds(f);
      } catch (...) {
        FRun.RTInIntermediateGroupFooter = false;
        throw;
      }
      FRun.RTInIntermediateGroupFooter = false;
    }
  }
  if (ColumnFooter) ShowColumnFooterBand(ColumnFooter);
}

void TLumReportLayouter::ShowColumnFooterBand(TLumReportCustomBand* band) {
  BeforePrintWithChilds(band);
  for (TLumReportCustomBand* b : Chain(band)) {
    TLumReportCustomBand* copy = CommonRuntimeBandProcessing(b);
    if (!copy) continue;
    UpdateSpaceRemaining(copy, true);
    band->AfterPrintBand();
    if (band->BandPosition() == bpStackAtBottom) StackAtBottom(copy);
  }
  AfterPrintWithChilds(band);
}

// Stacks the copies still marked -1 from the page's bottom upwards, the last listed lowest. Copies
// from earlier columns have a position already and are skipped without using up height, so each
// column stacks from the bottom by itself.
void TLumReportLayouter::PrepareBottomStackedFooters() {
  TLumReportUnits y = PageBottom();
  for (auto it = RTBottomStackedFooterList.rbegin(); it != RTBottomStackedFooterList.rend(); ++it) {
    TLumReportLayout* l = (*it)->RTLayout();
    if (l->Top() != -1) continue;
    y -= l->Height();
    l->SetTop(y);
  }
}

// Lifts the stacked footers of all columns above the page footer, which is placed only when the
// page ends. With the bottom at 287 and a page footer 10 high, PageFooterYPos is 277, so a copy 8
// high that was put at 279 moves to 269. The list must be emptied, as its copies go with the page.
void TLumReportLayouter::HandleBottomStackedFooters() {
  const TLumReportUnits shift = PageBottom() - PageFooterYPos;
  for (TLumReportCustomBand* copy : RTBottomStackedFooterList)
    copy->RTLayout()->SetTop(copy->RTLayout()->Top() - shift);
  RTBottomStackedFooterList.clear();
}

void TLumReportLayouter::HandleReportSummaryBands() {
  if (!Summary) return;
  auto* s = ElementCast<TLumReportCustomSummaryBand>(Summary);
  if ((s && s->StartNewPage()) || Summary->Layout()->Height() > SpaceLeft - FooterSpaceNeeded())
    StartNewPage();
  ShowBandWithChilds(Summary);
}

// ---- placing bands --------------------------------------------------------------------------

TLumReportCustomBand* TLumReportLayouter::CommonRuntimeBandProcessing(TLumReportCustomBand* band) {
  // The head of the chain decides the placement, so a child band of a page footer is stacked
  // upwards like the footer itself. The result is a copy that belongs to the page being filled, or
  // null when the band is invisible.
  TLumReportCustomBand* main = band->MainBand() ? band->MainBand() : band;
  BeginRuntimeProcessing(main);
  TLumReportCustomBand* copy = nullptr;
  try {
    copy = static_cast<TLumReportCustomBand*>(FRun.PrepareObject(*band, RTPage));
    if (!copy) ReportError("The report engine is not running.");
    copy->RecalcLayout();
    copy->BeforePrint();
    if (copy->EvaluateVisibility()) {
      TLumReportLayout* l = copy->RTLayout();
      if (main->InheritsFrom(TLumReportCustomPageFooterBand::StaticClass())) {
        PageFooterYPos -= l->Height();
        l->SetTop(PageFooterYPos);
      } else {
        l->SetTop(LastYPos);
        if (copy->StretchMode() == smMaxHeight && band->BandPosition() == bpNormal)
          StretchToSpaceLeft(copy);
      }
      if (band->IsColumnType()) l->SetLeft(LastXPos);
    } else {
      delete copy;
      copy = nullptr;
    }
  } catch (...) {
    delete copy;
    EndRuntimeProcessing(main);
    throw;
  }
  EndRuntimeProcessing(main);
  return copy;
}

// A band that reaches the bottom takes the space left below its placement
// (footers kept free), not the page's height below its designed top, which
// would never fit below a page header. With less space left than its
// designed height it keeps that height, so it moves on to a new page.
void TLumReportLayouter::StretchToSpaceLeft(TLumReportCustomBand* copy) {
  // With 100 left and 15 for footers the band becomes 85 high. One designed at 90 stays 90; once
  // placed it leaves 10 - 15 = -5, which NoSpaceRemaining reports as an overflow.
  TLumReportUnits h = SpaceLeft - FooterSpaceNeeded();
  copy->RTLayout()->SetHeight(std::max(h, copy->Layout()->Height()));
  for (int i = 0; i < copy->ChildCount(); ++i)
    if (copy->Child(i)->StretchMode() == smMaxHeight) copy->Child(i)->RecalcLayout();
}

void TLumReportLayouter::UpdateSpaceRemaining(TLumReportCustomBand* copy, bool updateYPos) {
  SpaceLeft -= HeightOf(copy);
  if (updateYPos) LastYPos += HeightOf(copy);
}

// A measuring copy of every visible band of the chain, released at once.
TLumReportUnits TLumReportLayouter::MeasureChain(TLumReportCustomBand* band) {
  TLumReportUnits total = 0;
  const bool saved = FRun.RTMeasuring;
  FRun.RTMeasuring = true;
  try {
    for (TLumReportCustomBand* b : Chain(band)) {
      std::unique_ptr<TLumReportElement> copy(FRun.PrepareObject(*b, RTPage));
      if (!copy) continue;
      copy->BeforePrint();
      if (copy->EvaluateVisibility()) total += HeightOf(copy.get());
    }
  } catch (...) {
    FRun.RTMeasuring = saved;
    throw;
  }
  FRun.RTMeasuring = saved;
  return total;
}

// Room that must stay free below the current placement: intermediate footers of open groups, the
// page footer and the column footer. Each call measures fresh copies instead of using designed
// heights. The page footer is counted in every column, though it prints once, so that no column
// runs into it.
TLumReportUnits TLumReportLayouter::FooterSpaceNeeded() {
  TLumReportUnits total = 0;
  const bool last = GetRTIsLastColumn();
  if (CurrentLoop) {
    for (TLumReportCustomGroupFooterBand* f : CurrentLoop->GroupFooterList) {
      TLumReportCustomGroupHeaderBand* h = f->GroupHeader();
      if (!h || !NeedsIntermediateFooter(FRun, h, last) ||
          FRun.Group(f).DoNotConsiderInFooterSpaceNeeded)
        continue;
      const bool saved = FRun.RTInIntermediateGroupFooter;
      FRun.RTInIntermediateGroupFooter = true;
      try {
        total += MeasureChain(f);
      } catch (...) {
        FRun.RTInIntermediateGroupFooter = saved;
        throw;
      }
      FRun.RTInIntermediateGroupFooter = saved;
    }
  }
  if (PageFooter) total += MeasureChain(PageFooter);
  if (ColumnFooter) total += MeasureChain(ColumnFooter);
  return total;
}

// Called after UpdateSpaceRemaining, so the band itself is already taken off. With 12 left and 15
// needed for footers the remainder is -3 and the band overflows; -0.0003 still fits. Besides the
// answer it leaves FLastRemainder for ClipAtRoomBottom and sets the flags that
// HandleOverflowedBands acts on.
bool TLumReportLayouter::NoSpaceRemaining() {
  const TLumReportUnits r = SpaceLeft - FooterSpaceNeeded();
  FLastRemainder = r;
  if (r >= -kFitTolerance) return false;
  if (!RTIsMultiColumn || GetRTIsLastColumn()) {
    Overflowed = true;
    NewPage = true;
  } else {
    NewColumn = true;
  }
  return true;
}

// Gives true once a copy has been visible, which callers use to note that a header or detail was
// printed. The list "placed" holds the chain's copies on the current page, so that an overflow can
// take them back.
bool TLumReportLayouter::ShowBandWithChilds(TLumReportCustomBand* band) {
  if (!band) return false;
  bool result = false;
  std::vector<TLumReportCustomBand*> placed;
  TLumReportCustomBand* b = band;
  // Each turn places a band of the chain, or moves the chain (or the band)
  // to a fresh column or page, where it is then placed whether it fits or not.
  while (b) {
    TOverflowAction action = oaNone;
    if (b == band) BeforePrintWithChilds(band);
    TLumReportCustomBand* copy = CommonRuntimeBandProcessing(b);
    if (copy) {
      result = true;
      if (b == band) MarkOutlineEntry(band, copy);
      placed.push_back(copy);
      UpdateSpaceRemaining(copy, NeedsUpdateYPos(band));
      if (NoSpaceRemaining()) {
        if (FStarting > 0 || (!FContentPlaced && !NextPageHasMoreRoom())) {
          // Nothing but headers is in this column and the next column or
          // page would not hold the band either: it stays here.
          NewPage = NewColumn = Overflowed = false;
          ClipAtRoomBottom(b, copy);
        } else {
          // Remembers a move away from a column without content, so that the chain is not moved a
          // second time.
          if (!FContentPlaced) FMovedFromEmptyColumn = true;
          action = HandleOverflowedBands(placed, band, copy);
        }
      }
      // Set after HandleOverflowedBands, since bands shown while a page starts reset it; the band
      // finds it set when it is prepared again.
      if (action != oaNone) FRun.RTIsOverflowed = true;
      if (action == oaNone) {
        band->AfterPrintBand();
        if (band->BandPosition() == bpStackAtBottom) StackAtBottom(copy);
      }
    }
    if (action == oaNone)
      b = b->ChildBand();
    else if (action == oaBandWithChilds)
      b = band;
  }
  // Keeps the header's copies so that HandleOverflowedBands can remove them if the first data band
  // moves on. A reprinted header leaves the list as it is.
  if (auto* h = ElementCast<TLumReportCustomGroupHeaderBand>(band);
      h && !FRun.RTInRepeatedGroupHeader && !placed.empty()) {
    FRun.Group(h).RTBands.Clear();
    if (!h->OverflowWithFirstDataBand().Empty())
      for (TLumReportCustomBand* c : placed) FRun.Group(h).RTBands.Add(c);
  }
  FRun.Group(band).IsOverflowed = false;
  FRun.RTIsOverflowed = false;
  AfterPrintWithChilds(band);
  if (result && FStarting == 0) {
    FContentPlaced = true;
    FMovedFromEmptyColumn = false;
  }
  return result;
}

namespace {
int RecordNumberOf(const TLumReportRun& run, TLumReportCustomBand* band) {
  auto* data = run.DataOf(band->GetData());
  return data ? data->RecNo() : 0;
}
}  // namespace

void TLumReportLayouter::MarkOutlineEntry(TLumReportCustomBand* band, TLumReportCustomBand* copy) {
  if (band->OutlineText().empty() || !band->TakesOutlineText()) return;
  // A group's entry only where the group starts (a reprinted header adds
  // none), below the entries of the groups around it; a title's or a
  // summary's at the top.
  auto* group = ElementCast<TLumReportCustomGroupHeaderBand>(band);
  if (group && FRun.RTInRepeatedGroupHeader) return;
  int level = 0;
  // Counts the groups around this one: with three nested groups the innermost gets level 2. The
  // limit of 64 also ends a ring of parents.
  if (group)
    for (auto* h = group->ParentGroupHeader(); h && level < 64; h = h->ParentGroupHeader()) ++level;
  TLumReportCustomBand* header = band;
  std::string text, why;
  try {
    // Each [formula] piece is evaluated at the group's first record, as a
    // memo's pieces are.
    const std::string& design = header->OutlineText();
    // Literal text is copied and bracketed parts are evaluated: "Region [Name]" gives "Region "
    // and then the value of Name. An opening bracket without a closing one is copied as it stands,
    // with the rest of the text.
    for (size_t at = 0; at < design.size();) {
      const size_t open = design.find('[', at);
      const size_t close = open == std::string::npos ? open : design.find(']', open + 1);
      if (close == std::string::npos) {
        text.append(design, at, std::string::npos);
        break;
      }
      text.append(design, at, open - at);
      text += header->EvaluateExpressionAsText(design.substr(open + 1, close - open - 1));
      at = close + 1;
    }
  } catch (const platform::Exception& e) {
    why = e.Message();
    if (why.rfind(": ", 0) == 0) why.erase(0, 2);
  }
  if (!why.empty())
    ReportError("%s \"%s\", record %d: outline text \"%s\": %s", group ? "Group header" : "Band",
                header->Name(), static_cast<int64_t>(RecordNumberOf(FRun, header)),
                header->OutlineText(), why);
  if (text.empty()) return;
  copy->RTOutlineText = text;
  copy->RTOutlineLevel = level;
}

void TLumReportLayouter::ClipAtRoomBottom(TLumReportCustomBand* band, TLumReportCustomBand* copy) {
  // A band stacked at the bottom is placed later, from the page's bottom up.
  if (!NeedsUpdateYPos(band->MainBand() ? band->MainBand() : band)) return;
  // The copy moved the next placement down to its own bottom; the room ends
  // FLastRemainder (below 0) from there.
  copy->RTClipBottom = std::max<TLumReportUnits>(LastYPos + FLastRemainder, 0);
  if (!FClipWarned.insert(band).second) return;
  const std::string message = platform::Format(
      "Band \"%s\" does not fit into the page; what it draws below %.2f mm "
      "is cut off",
      band->Name(), static_cast<double>(copy->RTClipBottom));
  MyReport.Warn(message);
}

// A band chain that overflows a column holding only headers moves on once,
// and only to a new page whose headers (estimated from their designed
// heights; the title prints on the first page only) leave more room than this
// column's did. A chain that would not fit anyway stays, so every band is
// placed within two pages.
bool TLumReportLayouter::NextPageHasMoreRoom() const {
  if (FMovedFromEmptyColumn) return false;
  if (RTIsMultiColumn && !GetRTIsLastColumn()) return false;  // the next column is alike
  TLumReportUnits next = 0;
  for (TLumReportCustomBand* b : Chain(PageHeader)) next += b->Layout()->Height();
  for (TLumReportCustomBand* b : Chain(ColumnHeader)) next += b->Layout()->Height();
  // With a page header of 20 and a title of 30 this page gave up 50; the next gives up 20, so
  // moving gains 30. With equal headers nothing is gained and the chain stays.
  return next + kFitTolerance < FColumnHeadersHeight;
}

// Takes back what does not fit, then starts the next column or page. A chain kept together is
// removed whole and begun again; otherwise just the last copy is removed and that band is tried
// again. The caller must not use "copy" afterwards, as it has been deleted.
TOverflowAction TLumReportLayouter::HandleOverflowedBands(
    std::vector<TLumReportCustomBand*>& placed, TLumReportCustomBand* band,
    TLumReportCustomBand* copy) {
  TLumReportCustomGroupHeaderBand* q = nullptr;
  TOverflowAction action = oaNone;
  if (NewColumn || Overflowed) {
    if (auto* f = ElementCast<TLumReportCustomGroupFooterBand>(band))
      FRun.Group(f).DoNotConsiderInFooterSpaceNeeded = false;
    if (band->KeepTogetherWithChildren()) {
      RemoveBandsFromPage(placed);
      MovedToNextPageWithChilds(band);
      TLoopData* loop = GetCurrentLoop();
      if (!loop->GroupHeaderList.empty()) {
        auto* db = ElementCast<TLumReportCustomDataBand>(band);
        if (db && !db->MasterBand())
          q = loop->GroupHeaderList.front();
        else if (auto* gh = ElementCast<TLumReportCustomGroupHeaderBand>(band))
          q = gh->ParentGroupHeader();
        const bool last = GetRTIsLastColumn();
        for (auto* r = q; r; r = r->ParentGroupHeader()) {
          // A header with details below it stays where it is; one without would be left alone at
          // the bottom of the column.
          if (!NeedsOverflowWithFirstDataBand(r, last) || FRun.Group(r).DetailsPrinted) continue;
          std::vector<TLumReportCustomBand*> copies = FRun.Group(r).RTBands.List();
          RemoveBandsFromPage(copies);
          FRun.Group(r).RTBands.Clear();
          // With its header gone from this column, the group must get neither an intermediate
          // footer here nor a reprint at the top of the next one; the loop further down prints the
          // header there anew.
          FRun.Group(r).NeedsIntermediateFooter = false;
          FRun.Group(r).NeedsReprintedHeader = false;
        }
      }
      action = oaBandWithChilds;
    } else {
      // Footers that end this column are placed at LastYPos, so it has to go back first. SpaceLeft
      // need not, because starting the new column sets it.
      LastYPos -= HeightOf(copy);
      placed.pop_back();
      delete copy;
      q = nullptr;
      action = oaSingleBand;
    }
    // Set before the new column starts, because HandleRepeatedGroupHeaderBands asks for it there.
    FRun.Group(band).IsOverflowed = true;
    if (NewColumn && !GetRTIsLastColumn()) {
      EndColumn();
      StartNewColumn();
    }
    Overflowed = false;
  }
  if (NewPage) StartNewPage();
  if (q) {
    // Group headers without details yet go to the new page with the band,
    // as part of starting it.
    const bool last = GetRTIsLastColumn();
    auto& headers = GetCurrentLoop()->GroupHeaderList;
    ++FStarting;
    try {
      for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (NeedsOverflowWithFirstDataBand(*it, last) && !FRun.Group(*it).DetailsPrinted)
          ShowBandWithChilds(*it);
        if (*it == q) break;
      }
    } catch (...) {
      --FStarting;
      throw;
    }
    --FStarting;
  }
  return action;
}

void TLumReportLayouter::RemoveBandsFromPage(std::vector<TLumReportCustomBand*>& copies) {
  for (TLumReportCustomBand* c : copies) {
    // Only copies on the page being filled go; copies listed from a finished
    // page (which may be released already) are left alone.
    if (!RTPage || RTPage->BandList().IndexOf(c) < 0) continue;
    LastYPos -= HeightOf(c);
    // The list keeps plain pointers; a deleted copy left in it would be touched again when the
    // page ends.
    RTBottomStackedFooterList.erase(
        std::remove(RTBottomStackedFooterList.begin(), RTBottomStackedFooterList.end(), c),
        RTBottomStackedFooterList.end());
    delete c;
  }
  copies.clear();
}

void TLumReportLayouter::CheckNewOrOverflow(bool newColumnAllowed) {
  if (newColumnAllowed && NewColumn) StartNewColumn();
  if (NewPage) StartNewPage();
  Overflowed = false;  // every overflow has been handled where it happened
}

// ---- band hooks ------------------------------------------------------------------------------

void TLumReportLayouter::BeginRuntimeProcessing(TLumReportCustomBand* band) {
  // A closing footer prints after the data has moved on to the next group's record, so it needs
  // the values from before that step.
  if (ElementCast<TLumReportCustomGroupFooterBand>(band)) FRun.RTBeginUsePrevVariableValues();
  band->BeginRuntimeProcessing();
}

void TLumReportLayouter::EndRuntimeProcessing(TLumReportCustomBand* band) {
  band->EndRuntimeProcessing();
  if (ElementCast<TLumReportCustomGroupFooterBand>(band)) FRun.RTEndUsePrevVariableValues();
}

bool TLumReportLayouter::NeedsUpdateYPos(TLumReportCustomBand* band) {
  if (ElementCast<TLumReportCustomGroupFooterBand>(band))
    return band->BandPosition() != bpStackAtBottom;
  return band->NeedsUpdateYPos();
}

void TLumReportLayouter::BeforePrintWithChilds(TLumReportCustomBand* band) {
  if (auto* h = ElementCast<TLumReportCustomGroupHeaderBand>(band)) {
    FRun.Group(h).NeedsIntermediateFooter = true;
    // A reprint belongs to a group already under way; clearing DetailsPrinted then would let its
    // header be taken along with a later band.
    if (!FRun.RTInRepeatedGroupHeader) FRun.Group(h).DetailsPrinted = false;
    FRun.RTGroupDetailsPrinted = FRun.Group(h).DetailsPrinted;
  } else if (auto* f = ElementCast<TLumReportCustomGroupFooterBand>(band)) {
    if (f->GroupHeader()) FRun.RTGroupDetailsPrinted = FRun.Group(f->GroupHeader()).DetailsPrinted;
  }
  band->BeforePrintWithChilds();
}

void TLumReportLayouter::MovedToNextPageWithChilds(TLumReportCustomBand* band) {
  // Until the chain is begun again on the new page the header counts as not printed, so ending the
  // old page adds no intermediate footer for it.
  if (auto* h = ElementCast<TLumReportCustomGroupHeaderBand>(band))
    FRun.Group(h).NeedsIntermediateFooter = false;
  band->MovedToNextPageWithChilds();
}

void TLumReportLayouter::AfterPrintWithChilds(TLumReportCustomBand* band) {
  if (auto* h = ElementCast<TLumReportCustomGroupHeaderBand>(band)) {
    FRun.Group(h).NeedsReprintedHeader = true;
  } else if (auto* f = ElementCast<TLumReportCustomGroupFooterBand>(band)) {
    // An intermediate footer leaves the group open. A closing one ends it, which stops reprints,
    // previous values and intermediate footers until the next header.
    if (!FRun.RTInIntermediateGroupFooter) {
      if (auto* gh = f->GroupHeader()) {
        FRun.Group(gh).NeedsReprintedHeader = false;
        FRun.Group(gh).NeedsPrevVariables = false;
        FRun.Group(gh).NeedsIntermediateFooter = false;
      }
      FRun.RTGroupDetailsPrinted = false;
    }
  }
  band->AfterPrintWithChilds();
}

}  // namespace lum::report
