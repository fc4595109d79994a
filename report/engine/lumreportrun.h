// One run of a report: the formula environment, the run-time state that
// formulas and layout read (page and column numbers, flags, the two passes),
// report variables and aggregates, and the run-time operations of elements
// (rendered copies, visibility, layout of copies) that the model reaches
// through TLumReportRuntime.
//
// Lifetime: RunReportEngine creates one TLumReportRun on the stack for each
// RunReport, installs it on the report (TLumCustomReport::SetRuntime) and
// removes it on every path. The run owns the parser; parsed trees kept by
// design objects (memo formulas, variable formulas) refer to the parser's
// identifier definitions and are released before the parser. Rendered pages
// belong to the report.
//
// Errors: EReportError with the engine's messages; formula, data and font
// errors pass through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "expr/lumexprpars.h"
#include "report/data/lumreportdb.h"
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

class TLumReportRun : public TLumReportRuntime {
 public:
  explicit TLumReportRun(TLumCustomReport& report);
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

  // ---- data and variables (called by the layout) --------------------------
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
  // Empties the remembered last text of the memos directly on `band`.
  void ClearDataBandLastTextValues(TLumReportCustomBand* band);
  // Replaces the page-count marker in every memo text block of the rendered pages.
  void ReplacePageCountMarker();

  // ---- TLumReportRuntime ---------------------------------------------------
  TLumReportElement* PrepareObject(TLumReportElement& element,
                                   TLumReportElement* rtParent) override;
  void RecalcLayout(TLumReportElement& element) override;
  bool EvaluateVisibility(TLumReportElement& element) override;
  void EvaluateExpression(TLumReportElement& element, const std::string& text,
                          expr::TLumExpressionResult& result) override;
  std::string ExpandMacro(TLumReportElement& element, const std::string& text,
                          bool isExpression) override;
  void ProcessAggregates(TLumReportCustomBandWithData& band, TLumReportComponent* data) override;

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
  std::unique_ptr<expr::TLumExpressionParser> FExpr;
  int FUsePrevCount = 0;
  std::vector<TLumReportData*> FDataAdded;
  bool FAggregateNamesAdded = false;
  bool FAggregatesPreparedThisPass = false;
  // Design memos whose formulas were parsed this run (their trees go before
  // the parser does).
  std::vector<TLumReportCustomMemo*> FParsedMemos;
  // Parsed formulas by text (see EvaluateExpression).
  std::unordered_map<std::string, expr::TLumExprNodePtr> FFormulaCache;
  std::set<std::string> FWarnedKinds;
};

// The report engine's RunReport (installed with InstallReportEngine).
void RunReportEngine(TLumCustomReport& report);

}  // namespace lum::report
