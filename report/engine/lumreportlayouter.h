// The layout engine: fills rendered pages top-down with rendered copies of
// bands, one design page after the other, looping over data, printing group
// headers and footers, moving bands that do not fit to the next column or
// page, and placing footers from the bottom of the page.
//
// A layouter lives for one run (on the stack of the run); it owns its loop
// data and the list of bottom-stacked footer copies. Rendered pages belong to
// the run, rendered bands to their page; the design is only read, and the
// state of its groups is the run's (TLumReportRun::Group). Errors of formulas and data
// sources pass through; the engine's own are EReportError.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "report/engine/lumreportrun.h"

namespace lum::report {

enum TOverflowAction { oaNone, oaBandWithChilds, oaSingleBand };

// One running data loop: the main loop of a page or a detail loop.
class TLoopData {
 public:
  TLoopData(TLumReportRun& run, TLumReportData* data) : Run(run), Data(data) {}

  // The run whose state the loop's groups use.
  TLumReportRun& Run;
  // The run's data source of the loop.
  TLumReportData* Data;
  TLoopData* ParentLoop = nullptr;
  bool DataHeaderPrinted = false;
  TLumReportCustomDataHeaderBand* DataHeader = nullptr;
  TLumReportCustomDataFooterBand* DataFooter = nullptr;
  TLumReportCustomDataBand* DataBand = nullptr;
  // Group footers that print intermediate footers, outermost first.
  std::vector<TLumReportCustomGroupFooterBand*> GroupFooterList;
  // Group headers bound to Data, innermost first.
  std::vector<TLumReportCustomGroupHeaderBand*> GroupHeaderList;
  // Detail loops under DataBand, by their data bands' DisplayPosition.
  std::vector<std::unique_ptr<TLoopData>> SubLoops;

  void CollectDataBands(TLumReportCustomPage* page);
  void PrepareGroups(TLumReportCustomPage* page);
  void PrepareBandSubLoops(TLumReportCustomPage* page);
  void SetDetailsPrinted();
  void ResetGroups();
};

class TLumReportLayouter {
 public:
  explicit TLumReportLayouter(TLumReportRun& run);

  // Lays out every pass and design page of the run's report.
  void Execute();

 private:
  // Passes and design pages.
  void InitPass(int n);
  void InitDesignPage(int index, TLumReportCustomPage* page);
  void InitBandList(TLumReportCustomPage* page);
  void PrepareHeaderFooter(TLumReportCustomPage* page);

  // Loop stack.
  void PushLoop(TLoopData* loop);
  TLoopData* PopLoop();
  TLoopData* GetCurrentLoop() const;

  // Data loops and groups.
  void RunDataLoop(TLumReportCustomPage* page, TLumReportData* data);
  void ShowRecords(TLumReportCustomPage* page, TLumReportData* data);
  void PrepareRecord();
  void ShowDataHeaderBand();
  void ShowDataBand();
  void ShowDetailBands();
  void HandleGroupBands();
  void HandleLastGroupFooters();
  void HandleRepeatedGroupHeaderBands(bool firstColumn);
  void ShowGroupHeaderBand(TLumReportCustomGroupHeaderBand* header, bool checkNewSection);
  void ShowGroupFooterBand(TLumReportCustomGroupFooterBand* footer);

  // Pages, columns and bands.
  void StartNewPage();
  void StartNewColumn();
  // With `pageEnds` the page ends with this column, whichever it is.
  void EndColumn(bool pageEnds = false);
  void EndPage();
  bool HandleHeaderBands();
  void HandleFooterBands(bool pageEnds);
  void ShowColumnFooterBand(TLumReportCustomBand* band);
  void PrepareBottomStackedFooters();
  void HandleBottomStackedFooters();
  void HandleReportSummaryBands();
  TLumReportCustomBand* CommonRuntimeBandProcessing(TLumReportCustomBand* band);
  void UpdateSpaceRemaining(TLumReportCustomBand* copy, bool updateYPos);
  TLumReportUnits FooterSpaceNeeded();
  TLumReportUnits MeasureChain(TLumReportCustomBand* band);
  bool NoSpaceRemaining();
  // A copy that stays although it does not fit is cut off at the bottom of
  // the room for bands, once told for each band of the design in a run.
  void ClipAtRoomBottom(TLumReportCustomBand* band, TLumReportCustomBand* copy);
  bool ShowBandWithChilds(TLumReportCustomBand* band);
  TOverflowAction HandleOverflowedBands(std::vector<TLumReportCustomBand*>& placed,
                                        TLumReportCustomBand* band, TLumReportCustomBand* copy);
  void RemoveBandsFromPage(std::vector<TLumReportCustomBand*>& copies);
  void CheckNewOrOverflow(bool newColumnAllowed);
  bool GetRTIsLastColumn() const;
  TLumReportUnits PageBottom() const;
  void StackAtBottom(TLumReportCustomBand* copy);
  void StretchToSpaceLeft(TLumReportCustomBand* copy);

  // Band hooks: the engine's group behaviour, then the band's own slot.
  void BeginRuntimeProcessing(TLumReportCustomBand* band);
  void EndRuntimeProcessing(TLumReportCustomBand* band);
  bool NeedsUpdateYPos(TLumReportCustomBand* band);
  void BeforePrintWithChilds(TLumReportCustomBand* band);
  void MovedToNextPageWithChilds(TLumReportCustomBand* band);
  void AfterPrintWithChilds(TLumReportCustomBand* band);

  TLumReportRun& FRun;
  TLumCustomReport& MyReport;
  TLumReportCustomPage* FDesignPage = nullptr;
  TLoopData* CurrentLoop = nullptr;
  bool NewPage = false;
  bool NewColumn = false;
  TLumReportCustomBand* PageFooter = nullptr;
  TLumReportUnits SpaceLeft = 0;
  TLumReportUnits ColumnYStartPos = 0;
  TLumReportUnits LastYPos = 0;
  TLumReportUnits LastXPos = 0;
  TLumReportUnits PageFooterYPos = 0;
  bool Overflowed = false;
  bool ColumnDetailsPrinted = false;
  int RTCurrentColumn = 1;
  bool RTIsMultiColumn = false;
  TLumReportCustomBand* PageHeader = nullptr;
  TLumReportCustomBand* Title = nullptr;
  TLumReportCustomBand* Summary = nullptr;
  TLumReportCustomBand* ColumnHeader = nullptr;
  TLumReportCustomBand* ColumnFooter = nullptr;
  std::vector<TLumReportCustomBand*> RTBottomStackedFooterList;
  TLumReportCustomPage* RTPage = nullptr;
  int FPagesThisPass = 0;

  // Termination: bands printed while a page or column is being started
  // (headers) never move on, and a band chain that does not fit into a column
  // that holds nothing else stays where it is unless the next page offers more
  // room (see NextPageHasMoreRoom).
  int FStarting = 0;
  bool FContentPlaced = false;
  bool FMovedFromEmptyColumn = false;
  // Height taken by the headers of the current column (from the page's top).
  TLumReportUnits FColumnHeadersHeight = 0;
  bool NextPageHasMoreRoom() const;
  // Room left below the last placement, footers kept free, at the last
  // NoSpaceRemaining.
  TLumReportUnits FLastRemainder = 0;
  std::set<const TLumReportCustomBand*> FClipWarned;
  // Gives the copy of a group header that starts its group the group's
  // outline entry.
  void MarkOutlineEntry(TLumReportCustomBand* band, TLumReportCustomBand* copy);
};

}  // namespace lum::report
