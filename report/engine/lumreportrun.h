// One run of a report: the formula environment, the run-time state that
// formulas and layout read (page and column numbers, flags, the two passes),
// report variables and aggregates, and the run-time operations of elements
// (rendered copies, visibility, layout of copies) that the model reaches
// through TLumReportRuntime.
//
// Lifetime: RunReportEngine creates one TLumReportRun on the stack for each
// RunReport, installs it on the report for the calling thread
// (TLumCustomReport::SetRuntime) and removes it on every path. The design is
// only read during a run: what changes while it runs (group values and
// flags, totals of variables, remembered texts and parsed formulas of memos)
// is held here, one state per design element, found from the element by a
// hash lookup. So one loaded design can be run by several threads at once,
// each run with data sources of its own (TLumReportRunInput::Data). The run
// owns the parser; parsed trees refer to the parser's identifier definitions
// and are released before it. Rendered pages are the run's until it hands
// them to the page sink or, at its end, to the report.
//
// Errors: EReportError with the engine's messages; formula, data and font
// errors pass through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "expr/lumexprpars.h"
#include "report/data/lumreportdb.h"
#include "report/engine/lumreportmemotext.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportruntime.h"

namespace lum::report {

class TLumReportLayouter;

// The text that closes a group or aggregate period ("\xFF") and the one of
// a period not started yet ("\0").
extern const std::string kClosedMarker;
extern const std::string kNotStartedMarker;

// Result type of a data field kind.
expr::TResultType ReportKindToResultType(TLumReportFieldKind kind);
// Text of a value used only to compare reset and group values.
std::string ResetValueText(const expr::TLumExpressionResult& v);

// Run state of a report variable with a formula: its totals and parsed trees.
struct TLumVariableState {
  expr::TLumExpressionResult LastValue;
  expr::TLumExpressionResult AggregateValue;
  // First pass: the result of each closed period, replayed in the second.
  std::vector<expr::TLumExpressionResult> AggregateValues;
  int AggregateValuesIndex = 0;
  // The reset text of the current period, or one of the markers.
  std::string ResetValue;
  // Parsed Expression and ResetValueExpression.
  expr::TLumExprNodePtr ExpressionNode;
  expr::TLumExprNodePtr ResetValueExpressionNode;
  bool IsAggregate = false;
  // The data source feeding the aggregate: DataName, or the one found when
  // the run prepared the variable.
  std::string RTDataName;
};

// Run state of a band: whether it overflowed last; of a group header band
// the flags below, of a group footer band DoNotConsiderInFooterSpaceNeeded.
struct TLumGroupState {
  std::string LastGroupValue;
  std::string GroupValue;
  // The copies of the header's chain placed last (moved along with the
  // first data band when they overflow).
  TBandList RTBands;
  bool DetailsPrinted = false;
  bool NeedsReprintedHeader = false;
  bool NeedsIntermediateFooter = false;
  bool NeedsPrevVariables = false;
  bool DoNotConsiderInFooterSpaceNeeded = false;
  bool IsOverflowed = false;
};

// Run state of a design memo: its parsed formulas and the text its last
// printed copy showed (moSuppressRepeated).
struct TLumMemoState {
  TLumMemoFormulas Formulas;
  std::string LastText;
};

class TLumReportRun : public TLumReportRuntime {
 public:
  TLumReportRun(TLumCustomReport& report, const TLumReportRunInput& input);
  ~TLumReportRun() override;
  TLumReportRun(const TLumReportRun&) = delete;
  TLumReportRun& operator=(const TLumReportRun&) = delete;

  // Environment set-up and layout (the protected block of RunReport).
  void Execute();

  TLumCustomReport& Report() const { return FReport; }
  expr::TLumExpressionParser& Expr() { return *FExpr; }

  // ---- state read by formulas and by the layout --------------------------
  int RTCurPageIdx = -1;
  int RTCurDsgnPageIdx = 0;
  bool RTInRepeatedGroupHeader = false;
  bool RTInIntermediateGroupFooter = false;
  bool RTIsOverflowed = false;
  bool RTGroupDetailsPrinted = false;
  int PageNumber = 0;
  int ColumnNumber = 0;
  int RTPageCount = 0;
  int PageNumberPerDesignerPage = 0;
  bool IsFirstPass = true;
  TLumReportData* LoopData = nullptr;
  std::vector<uint32_t> PerDesignerPageCount;
  bool UsePageCountMarker = false;

  // Starts pass n (1 or 2) of the layout.
  void BeginPass(int n);
  // Set while copies are made only to measure bands (free-height tests):
  // such copies leave totals and remembered texts as they are.
  bool RTMeasuring = false;

  // Previous-values mode (nesting).
  void RTBeginUsePrevVariableValues();
  void RTEndUsePrevVariableValues();
  bool UsePrevValues() const { return FUsePrevCount > 0; }

  // ---- run state of design elements ----------------------------------------
  TLumVariableState& Variable(const TLumReportVariable& v) { return FVariables[&v]; }
  const TLumVariableState* FindVariable(const TLumReportVariable& v) const;
  TLumGroupState& Group(const TLumReportCustomBand* band) { return FGroups[band]; }
  TLumMemoState& Memo(const TLumReportCustomMemo& memo) { return FMemos[&memo]; }
  const TLumMemoState* FindMemo(const TLumReportCustomMemo& memo) const;
  TLumMemoState* FindMemoState(const TLumReportCustomMemo& memo);

  // ---- data and variables (called by the layout) --------------------------
  // The data source standing for a design's source in this run (the input's
  // source of the same name, else the design's own), as a report data source.
  TLumReportData* DataOf(TLumReportComponent* designData) const;
  // The data sources of this run, in the report's order.
  const std::vector<TLumReportData*>& DataList() const { return FDataList; }
  // Case-insensitive; null when absent.
  TLumReportData* FindData(const std::string& name) const;
  // Whether this run makes two passes: the design asks for it or a variable
  // has a formula.
  bool TwoPass() const { return FTwoPass; }
  // Opens the loop's data source and the others, positions it, and prepares
  // the environment for a design page.
  void InitReportData(TLumReportData* data);
  void InitAggregates(TLumReportCustomPage* page, TLumReportData* data);
  void UpdateAggregates(TLumReportCustomPage* page, TLumReportData* data);
  void DoneAggregates(TLumReportCustomPage* page, TLumReportData* data);
  // Group footers take in a record only once its band is placed, so that an
  // intermediate footer printed while the band moves on leaves it out.
  void UpdateGroupFooterAggregates(TLumReportCustomPage* page, TLumReportData* data);
  // Second pass: the replayed totals of `data` whose period starts with the
  // current record move on to that period's result now, before the record
  // is taken in, so that a group header shows its own group's total.
  void BeginReplayedPeriods(TLumReportData* data);
  // A group footer's totals start again at each change of its group.
  void RestartGroupFooterAggregates(TLumReportCustomGroupFooterBand* footer);
  // Tells a loss the run works around (a picture it cannot show, ...), once
  // per kind and run: many records with the same fault give one line.
  void WarnOnce(const std::string& kind, const std::string& message);

  // Parses the memo formulas of a design page (first pass).
  void CacheMemoExpressions(TLumReportCustomPage* page);
  // Rendered pages (the layout's output): kept by the run until a page sink
  // takes them or the run ends.
  TLumReportCustomPage* AddRTObject(std::unique_ptr<TLumReportCustomPage> page);
  std::unique_ptr<TLumReportCustomPage> TakeLastRTObject();
  void EmptyRTObjects() { FRTObjects.clear(); }
  const std::vector<std::unique_ptr<TLumReportCustomPage>>& RTObjects() const { return FRTObjects; }
  const TLumCustomReport::TLumRTPageSink& PageSink() const { return FInput.PageSink; }
  // The rendered pages, for the report at the end of the run.
  std::vector<std::unique_ptr<TLumReportCustomPage>> TakeRTObjects() {
    return std::move(FRTObjects);
  }
  // Empties the remembered last text of the memos directly on `band`.
  void ClearDataBandLastTextValues(TLumReportCustomBand* band);
  // Replaces the page-count marker in every memo text block of the rendered pages.
  void ReplacePageCountMarker();

  // Rendered copy of a design element under `rtParent` (null when the
  // element is not printed now): a page (rtParent null, the copy has no
  // owner), a band with the copies of its elements, or a printable element.
  TLumReportElement* PrepareObject(TLumReportElement& element, TLumReportElement* rtParent);

  // ---- TLumReportRuntime ---------------------------------------------------
  void RecalcLayout(TLumReportElement& element) override;
  bool EvaluateVisibility(TLumReportElement& element) override;
  void EvaluateExpression(TLumReportElement& element, const std::string& text,
                          expr::TLumExpressionResult& result) override;
  std::string ExpandMacro(TLumReportElement& element, const std::string& text,
                          bool isExpression) override;
  void ProcessAggregates(TLumReportCustomBandWithData& band, TLumReportComponent* data) override;
  std::string MemoLastText(const TLumReportCustomMemo& memo) const override;
  std::string GroupValue(const TLumReportCustomGroupHeaderBand& header, bool last) const override;
  bool BandOverflowed(const TLumReportCustomBand& band) const override;

 private:
  void InitializeDefaultExpressions();
  void InitializeExpressionVariables();
  void InitializeAggregates(bool init);
  void DoPrepareReport();
  void ReleaseTrees();

  // Variables and their aggregates.
  void InitializeExpression(TLumReportVariable& v, bool init);
  void ExtractDataName(TLumReportVariable& v, const expr::TLumExprNode* node);
  void InitExpressionValue(TLumReportVariable& v, TLumReportData* data);
  void UpdateExpressionValue(TLumReportVariable& v, TLumReportData* data);
  void DoneExpressionValue(TLumReportVariable& v, TLumReportData* data);

  // Built-in functions of the environment.
  int64_t RecNoOf(const std::string& name) const;
  bool FieldIsNull(const std::string& text) const;

  // Rendered copies.
  TLumReportElement* CopyElement(TLumReportElement& element, TLumReportElement* rtParent);
  bool BandVisibleOnPage(const TLumReportCustomBand& band) const;

  TLumCustomReport& FReport;
  TLumReportRunInput FInput;
  std::unique_ptr<expr::TLumExpressionParser> FExpr;
  std::vector<TLumReportData*> FDataList;
  // Design sources replaced by the input's (by name).
  std::unordered_map<const TLumReportComponent*, TLumReportData*> FDataMap;
  bool FTwoPass = false;
  std::unordered_map<const TLumReportVariable*, TLumVariableState> FVariables;
  std::unordered_map<const TLumReportCustomBand*, TLumGroupState> FGroups;
  std::unordered_map<const TLumReportCustomMemo*, TLumMemoState> FMemos;
  std::vector<std::unique_ptr<TLumReportCustomPage>> FRTObjects;
  int FUsePrevCount = 0;
  std::vector<TLumReportData*> FDataAdded;
  bool FAggregateNamesAdded = false;
  bool FAggregatesPreparedThisPass = false;
  // Parsed formulas by text (see EvaluateExpression).
  std::unordered_map<std::string, expr::TLumExprNodePtr> FFormulaCache;
  std::set<std::string> FWarnedKinds;
};

// The report engine's RunReport (installed with InstallReportEngine).
// `inspect`, when given, sees the run after its layout, before it ends.
void RunReportEngine(TLumCustomReport& report, const TLumReportRunInput& input,
                     const std::function<void(const TLumReportRun&)>& inspect = {});

}  // namespace lum::report
