// The seam between design objects and a report run.
//
// The model's elements declare the run-time operations as virtual slots
// (PrepareObject, RecalcLayout, EvaluateVisibility, ExpandMacro,
// EvaluateExpression, band ProcessAggregates). What those operations do needs
// the report engine: formulas, data sources, fonts, the layout state. The
// engine implements this interface and installs it on the report for the
// length of one run (TLumCustomReport::Runtime()); the element slots forward
// to it. Outside a run no runtime is installed: elements then make no copies,
// answer their plain Visible flag and evaluate no formula.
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

class TLumReportRuntime {
 public:
  virtual ~TLumReportRuntime() = default;

  // Rendered copy of `element` under `rtParent` (null when the element is not
  // printed now). Pages: rtParent is null and the result has no owner.
  virtual TLumReportElement* PrepareObject(TLumReportElement& element,
                                           TLumReportElement* rtParent) = 0;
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
};

}  // namespace lum::report
