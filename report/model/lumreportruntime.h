// The seam between design objects and a report run.
//
// The model's elements declare the run-time operations as virtual slots
// (RecalcLayout, EvaluateVisibility, ExpandMacro, EvaluateExpression, band
// ProcessAggregates). What those operations do needs the report engine:
// formulas, data sources, fonts, the layout state. The engine implements this
// interface and installs it on the report for the length of one run, for the
// thread that runs it (TLumCustomReport::Runtime()); the element slots
// forward to it. Outside a run no runtime is installed: elements then answer
// their plain Visible flag and evaluate no formula. The run keeps the state
// that changes while it runs; the accessors of the model that tell it
// (a memo's LastText, a group header's values) ask the runtime.
//
// Subclasses may still override the slots; calling the base slot reaches the
// engine's behaviour for the element's kind.
#pragma once

#include <string>

namespace lum::expr {
struct TLumExpressionResult;
}

namespace lum::report {

class TLumReportElement;
class TLumReportComponent;
class TLumReportCustomBandWithData;
class TLumReportCustomMemo;
class TLumReportCustomBand;
class TLumReportCustomGroupHeaderBand;

class TLumReportRuntime {
 public:
  virtual ~TLumReportRuntime() = default;

  // Lays out a rendered copy (text, stretching, invisible children dropped).
  virtual void RecalcLayout(TLumReportElement& element) = 0;
  // Whether the element (design object or copy) is to be printed now.
  virtual bool EvaluateVisibility(TLumReportElement& element) = 0;
  // Evaluates a formula in the run's environment.
  virtual void EvaluateExpression(TLumReportElement& element, const std::string& text,
                                  lum::expr::TLumExpressionResult& result) = 0;
  // Bracket macros of a text expanded for `element` (check boxes).
  virtual std::string ExpandMacro(TLumReportElement& element, const std::string& text,
                                  bool isExpression) = 0;
  // Memos on `band` take in the current record of `data` for their own aggregates.
  virtual void ProcessAggregates(TLumReportCustomBandWithData& band, TLumReportComponent* data) = 0;
  // The text the last printed copy of a design memo showed in this run.
  virtual std::string MemoLastText(const TLumReportCustomMemo& memo) const = 0;
  // The group value of the current record (`last`: of the record before).
  virtual std::string GroupValue(const TLumReportCustomGroupHeaderBand& header,
                                 bool last) const = 0;
  // Whether the band's last placement did not fit where it was to go.
  virtual bool BandOverflowed(const TLumReportCustomBand& band) const = 0;
};

}  // namespace lum::report
