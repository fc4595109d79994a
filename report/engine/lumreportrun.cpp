#include "report/engine/lumreportrun.h"

#include <algorithm>

#include "platform/datetime.h"
#include "platform/strutils.h"
#include "platform/textformat.h"
#include "report/engine/lumreportlayouter.h"
#include "report/engine/lumreportmemotext.h"

namespace lum::report {

using expr::TLumExpressionResult;
using expr::TResultType;

const std::string kClosedMarker(1, '\xFF');
const std::string kNotStartedMarker(1, '\0');

namespace {

// Names of the environment are limited to 255 characters.
std::string IdentName(const std::string& name) {
  return name.size() > 255 ? name.substr(0, 255) : name;
}

// The zero of a result type (an aggregate starts each period with it).
TLumExpressionResult ZeroOf(TResultType t) {
  TLumExpressionResult r;
  r.ResultType = t;
  return r;
}

bool IsMarker(const std::string& s) {
  return s == kClosedMarker || s == kNotStartedMarker;
}

}  // namespace

expr::TResultType ReportKindToResultType(TLumReportFieldKind kind) {
  switch (kind) {
    case rfkString:
    case rfkStream:
      return expr::rtString;
    case rfkBoolean:
      return expr::rtBoolean;
    case rfkInteger:
      return expr::rtInteger;
    case rfkFloat:
      return expr::rtFloat;
    case rfkDateTime:
      return expr::rtDateTime;
    case rfkCurrency:
      return expr::rtCurrency;
  }
  return expr::rtString;
}

std::string ResetValueText(const TLumExpressionResult& v) {
  switch (v.ResultType) {
    case expr::rtBoolean:
      return v.ResBoolean ? "True" : "False";
    case expr::rtInteger:
      return platform::IntToStr(v.ResInteger);
    case expr::rtFloat:
      return platform::FloatToStr(v.ResFloat);
    case expr::rtDateTime:
      return platform::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", v.ResDateTime);
    case expr::rtString:
      return v.ResString;
    case expr::rtCurrency:
      return platform::CurrToStr(v.ResCurrency);
  }
  return {};
}

// ---- run frame ------------------------------------------------------------------

TLumReportRun::TLumReportRun(TLumCustomReport& report)
    : FReport(report), FExpr(std::make_unique<expr::TLumExpressionParser>(nullptr)) {}

TLumReportRun::~TLumReportRun() {
  ReleaseTrees();
}

void TLumReportRun::WarnOnce(const std::string& kind, const std::string& message) {
  if (FWarnedKinds.insert(kind).second) FReport.Warn(message);
}

void TLumReportRun::Execute() {
  TLumReportVariables& vars = *FReport.Variables();
  try {
    InitializeDefaultExpressions();
    DoPrepareReport();
  } catch (...) {
    for (int i = 0; i < vars.Count(); ++i)
      vars.Items(i)->SetResultValue(vars.Items(i)->FSavedValue);
    ReleaseTrees();
    throw;
  }
  for (int i = 0; i < vars.Count(); ++i) vars.Items(i)->SetResultValue(vars.Items(i)->FSavedValue);
  ReleaseTrees();
}

// Parsed trees refer to the identifier definitions of this run's parser, and
// data fields and their callbacks to this run: all of it goes before the run.
void TLumReportRun::ReleaseTrees() {
  FFormulaCache.clear();
  for (TLumReportCustomMemo* m : FParsedMemos) m->ClearExpressionNodes();
  FParsedMemos.clear();
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) {
    vars.Items(i)->FExpressionNode.reset();
    vars.Items(i)->FResetValueExpressionNode.reset();
  }
  TLumReportDataCollection& list = *FReport.ReportData();
  for (int i = 0; i < list.Count(); ++i) {
    TLumReportData* d = AsReportData(list.Items(i));
    if (!d) continue;
    for (int f = 0; f < d->DataFields()->Count(); ++f) {
      TLumReportDataField* field = d->DataFields()->Fields(f);
      field->SetExprIdentierDef(nullptr);
      field->SetOnGetUsePrevValue(nullptr);
    }
  }
}

void TLumReportRun::DoPrepareReport() {
  RTPageCount = 0;
  TLumReportLayouter layouter(*this);
  FDataAdded.clear();
  PerDesignerPageCount.assign(static_cast<size_t>(FReport.PageCount()), 0);
  try {
    layouter.Execute();
  } catch (...) {
    PerDesignerPageCount.clear();
    FDataAdded.clear();
    throw;
  }
  PerDesignerPageCount.clear();
  FDataAdded.clear();
}

// ---- environment ---------------------------------------------------------------

void TLumReportRun::InitializeDefaultExpressions() {
  expr::TLumExpressionParser& p = *FExpr;
  p.Clear();
  p.Identifiers().Clear();
  p.SetBuiltIns(expr::AllBuiltInCategories());
  expr::TLumExprIdentifierDefs& ids = p.Identifiers();
  ids.AddDateTimeVariable("TODAY", platform::Date());
  ids.AddStringVariable("AUTHOR", FReport.Author());
  ids.AddStringVariable("TITLE", FReport.Title());
  ids.AddFunction("RecNo", 'I', "S",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray& a) {
                    r.ResInteger = RecNoOf(a.at(0).ResString);
                  });
  ids.AddFunction("PageNo", 'I', "",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                    r.ResInteger = PageNumber;
                  });
  ids.AddFunction("ColNo", 'I', "",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                    r.ResInteger = ColumnNumber;
                  });
  ids.AddFunction("PageNoPerDesignerPage", 'I', "",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                    r.ResInteger = PageNumberPerDesignerPage;
                  });
  ids.AddFunction("InRepeatedGroupHeader", 'B', "",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                    r.ResBoolean = RTInRepeatedGroupHeader;
                  });
  ids.AddFunction("InIntermediateGroupFooter", 'B', "",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                    r.ResBoolean = RTInIntermediateGroupFooter;
                  });
  ids.AddFunction("IsOverflowed", 'B', "",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                    r.ResBoolean = RTIsOverflowed;
                  });
  ids.AddFunction("IsGroupDetailPrinted", 'B', "",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                    r.ResBoolean = RTGroupDetailsPrinted;
                  });
  ids.AddFunction("FieldIsNull", 'B', "S",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray& a) {
                    r.ResBoolean = FieldIsNull(a.at(0).ResString);
                  });

  bool computed = false;
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) {
    TLumReportVariable* v = vars.Items(i);
    v->FSavedValue = v->ResultValue();
    if (!v->Expression().empty()) {
      computed = true;
      continue;
    }
    ids.AddVariable(IdentName(v->Name()), v->DataType(),
                    [v](TLumExpressionResult& r, const std::string&) {
                      if (v->DataType() == r.ResultType) r = v->ResultValue();
                    });
  }
  if (computed) FReport.SetTwoPass(true);
  if (UsePageCountMarker)
    ids.AddFunction(
        "PageCount", 'S', "",
        [](TLumExpressionResult& r, const expr::TExprParameterArray&) { r.ResString = "~PC~"; });
  else
    ids.AddFunction("PageCount", 'I', "",
                    [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                      r.ResInteger = RTPageCount;
                    });
}

void TLumReportRun::InitializeExpressionVariables() {
  TLumReportDataCollection& list = *FReport.ReportData();
  expr::TLumExprIdentifierDefs& ids = FExpr->Identifiers();
  for (int i = 0; i < list.Count(); ++i) {
    TLumReportData* d = AsReportData(list.Items(i));
    if (!d || std::find(FDataAdded.begin(), FDataAdded.end(), d) != FDataAdded.end()) continue;
    for (int f = 0; f < d->DataFields()->Count(); ++f) {
      TLumReportDataField* field = d->DataFields()->Fields(f);
      field->SetOnGetUsePrevValue([this] { return UsePrevValues(); });
      std::string name =
          d->Name().empty() ? field->FieldName() : d->Name() + "." + field->FieldName();
      expr::TLumExprIdentifierDef* def = ids.AddVariable(
          IdentName(name), ReportKindToResultType(field->FieldKind()),
          [field](TLumExpressionResult& r, const std::string& n) { field->GetRTValue(r, n); });
      field->SetExprIdentierDef(def);
    }
    FDataAdded.push_back(d);
  }
}

void TLumReportRun::InitReportData(TLumReportData* data) {
  if (data && !data->IsOpened()) data->Open();
  TLumReportDataCollection& list = *FReport.ReportData();
  for (int i = 0; i < list.Count(); ++i) {
    TLumReportData* d = AsReportData(list.Items(i));
    if (d && !d->IsOpened()) d->Open();
  }
  if (data) data->First();
  if (IsFirstPass) {
    InitializeExpressionVariables();
    InitializeAggregates(true);
  } else {
    InitializeAggregates(false);
  }
}

void TLumReportRun::BeginPass(int n) {
  IsFirstPass = n == 1;
  FAggregatesPreparedThisPass = false;
  // Memo formulas are parsed once, in the first pass; every later pass
  // counts its totals from zero again, running totals included.
  if (IsFirstPass) return;
  for (TLumReportCustomMemo* m : FParsedMemos)
    for (auto& e : m->ExpressionNodes())
      if (e.ExprNode && e.ExprNode->HasAggregate()) e.ExprNode->InitAggregate();
}

void TLumReportRun::RTBeginUsePrevVariableValues() {
  ++FUsePrevCount;
}

void TLumReportRun::RTEndUsePrevVariableValues() {
  if (FUsePrevCount > 0) --FUsePrevCount;
}

int64_t TLumReportRun::RecNoOf(const std::string& name) const {
  TLumReportData* d = name.empty() ? LoopData : FindReportData(*FReport.ReportData(), name);
  return d ? d->RecNo() : -1;
}

bool TLumReportRun::FieldIsNull(const std::string& text) const {
  std::string dataName, fieldName = text;
  if (size_t dot = text.find('.'); dot != std::string::npos) {
    dataName = text.substr(0, dot);
    fieldName = text.substr(dot + 1);
  }
  TLumReportDataCollection& list = *FReport.ReportData();
  TLumReportData* d = FindReportData(list, dataName);
  if (!d && dataName.empty() && list.Count() == 1) d = AsReportData(list.Items(0));
  if (!d || d->IndexOfField(fieldName) == -1) return true;
  return d->GetFieldValue(fieldName).IsNull();
}

// ---- variables and aggregates --------------------------------------------------

void TLumReportRun::InitializeAggregates(bool init) {
  // Variables are prepared once per pass: the periods of every design page
  // of a pass go into one list, and each name is registered once per run.
  if (FAggregatesPreparedThisPass) return;
  FAggregatesPreparedThisPass = true;
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i)
    if (!vars.Items(i)->Expression().empty()) InitializeExpression(*vars.Items(i), init);
  if (!init || FAggregateNamesAdded) return;
  FAggregateNamesAdded = true;
  for (int i = 0; i < vars.Count(); ++i) {
    TLumReportVariable* v = vars.Items(i);
    if (v->Expression().empty()) continue;
    FExpr->Identifiers().AddVariable(IdentName(v->Name()), v->DataType(),
                                     [this, v](TLumExpressionResult& r, const std::string&) {
                                       r = UsePrevValues() ? v->FLastValue : v->FAggregateValue;
                                     });
  }
}

void TLumReportRun::InitializeExpression(TLumReportVariable& v, bool init) {
  v.SetResetValue(kNotStartedMarker);
  v.FAggregateValuesIndex = 0;
  if (!init) return;
  v.FAggregateValues.clear();
  v.FExpressionNode.reset();
  v.FResetValueExpressionNode.reset();
  FExpr->SetExpression(v.Expression());
  FExpr->ExtractNode(v.FExpressionNode);
  if (!v.FExpressionNode) ReportError("Cannot evaluate: empty expression");
  v.FIsAggregate = v.FExpressionNode->IsAggregate();
  if (v.FExpressionNode->HasAggregate() && !v.FIsAggregate)
    ReportError("ExprVariable has Aggregate but not on highest level: %s",
                v.FExpressionNode->AsString());
  if (v.FIsAggregate) {
    v.FRTDataName = v.DataName();
    if (v.FRTDataName.empty()) ExtractDataName(v, v.FExpressionNode.get());
    // An aggregate whose fields name no data source (count, or the bare
    // field names of an unnamed source) takes the report's only data source,
    // as FieldIsNull does; that source may be unnamed.
    bool onlySource = false;
    if (v.FRTDataName.empty() && FReport.ReportData()->Count() == 1) {
      if (TLumReportData* only = AsReportData(FReport.ReportData()->Items(0))) {
        v.FRTDataName = only->Name();
        onlySource = true;
      }
    }
    if (v.FRTDataName.empty() && !onlySource)
      ReportError("ExprVariable has Aggregate but cannot determine data source: %s",
                  v.FExpressionNode->AsString());
    v.FExpressionNode->InitAggregate();
  } else {
    v.SetResetType(rtNone);
    v.SetResetValueExpression("");
  }
  if (!v.ResetValueExpression().empty()) {
    FExpr->SetExpression(v.ResetValueExpression());
    FExpr->ExtractNode(v.FResetValueExpressionNode);
  }
}

void TLumReportRun::ExtractDataName(TLumReportVariable& v, const expr::TLumExprNode* node) {
  // Depth first, operands and arguments in order, with a stack of its own:
  // a formula may be a chain of many thousand terms.
  std::vector<const expr::TLumExprNode*> pending{node};
  while (!pending.empty() && v.FRTDataName.empty()) {
    const expr::TLumExprNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    if (auto* var = dynamic_cast<const expr::TLumExprVariable*>(n)) {
      const std::string& name = var->Identifier()->Name();
      std::string head = name.substr(0, name.find('.'));
      if (FReport.ReportData()->IndexOfReportData(head) >= 0) v.FRTDataName = head;
      continue;
    }
    for (size_t i = n->ChildCount(); i-- > 0;) pending.push_back(n->Child(i));
  }
}

void TLumReportRun::InitAggregates(TLumReportCustomPage*, TLumReportData* data) {
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) InitExpressionValue(*vars.Items(i), data);
}

void TLumReportRun::UpdateAggregates(TLumReportCustomPage* page, TLumReportData* data) {
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) UpdateExpressionValue(*vars.Items(i), data);
  if (!page) return;
  for (TLumReportCustomBand* b : page->BandList().List())
    if (auto* bd = ElementCast<TLumReportCustomBandWithData>(b);
        bd && !ElementCast<TLumReportCustomGroupFooterBand>(b))
      bd->ProcessAggregates(data);
}

void TLumReportRun::UpdateGroupFooterAggregates(TLumReportCustomPage* page, TLumReportData* data) {
  if (!page) return;
  for (TLumReportCustomBand* b : page->BandList().List())
    if (auto* f = ElementCast<TLumReportCustomGroupFooterBand>(b)) f->ProcessAggregates(data);
}

void TLumReportRun::RestartGroupFooterAggregates(TLumReportCustomGroupFooterBand* footer) {
  if (!footer) return;
  for (int i = 0; i < footer->ChildCount(); ++i) {
    auto* m = ElementCast<TLumReportCustomMemo>(footer->Child(i));
    if (!m || m->Options().Contains(moNoResetAggregateOnPrint)) continue;
    for (auto& e : m->ExpressionNodes())
      if (e.ExprNode && e.ExprNode->HasAggregate()) e.ExprNode->InitAggregate();
  }
}

void TLumReportRun::DoneAggregates(TLumReportCustomPage*, TLumReportData* data) {
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) DoneExpressionValue(*vars.Items(i), data);
}

namespace {
bool IsVariableData(const TLumReportVariable& v, const TLumReportData* data) {
  return data && platform::SameText(data->Name(), v.FRTDataName);
}

// The stored result of the variable's current period. When the second pass
// makes more periods than the first (pagination that differs between
// passes), the last stored result stands for the periods the first pass did
// not have.
TLumExpressionResult StoredResult(const TLumReportVariable& v) {
  if (v.FAggregateValues.empty()) return ZeroOf(v.DataType());
  size_t i = std::min(static_cast<size_t>(std::max(v.FAggregateValuesIndex, 0)),
                      v.FAggregateValues.size() - 1);
  return v.FAggregateValues[i];
}
}  // namespace

void TLumReportRun::InitExpressionValue(TLumReportVariable& v, TLumReportData* data) {
  if (!v.FIsAggregate || !v.FExpressionNode || !IsVariableData(v, data)) return;
  if (IsFirstPass) {
    if (v.ResetValue() != kNotStartedMarker) return;
    v.SetResetValue(kClosedMarker);
    v.FLastValue = ZeroOf(v.DataType());
    v.FAggregateValue = ZeroOf(v.DataType());
    v.FExpressionNode->InitAggregate();
  } else if (v.ResetType() == rtNone) {
    // The grand total does not change in the second pass: its value before
    // any record is the total itself.
    v.FLastValue = v.FAggregateValue;
  } else {
    v.FLastValue = ZeroOf(v.DataType());
  }
}

void TLumReportRun::UpdateExpressionValue(TLumReportVariable& v, TLumReportData* data) {
  if (v.Expression().empty() || !v.FExpressionNode) return;
  if (!v.FIsAggregate) {
    v.FLastValue = v.FAggregateValue;
    if (data && !data->Eof()) v.FAggregateValue = v.FExpressionNode->NodeValue();
    return;
  }
  if (!IsVariableData(v, data)) return;
  bool resets = v.ResetType() != rtNone;
  std::string resetText;
  if (resets && v.FResetValueExpressionNode)
    resetText = ResetValueText(v.FResetValueExpressionNode->NodeValue());
  bool due = resets && resetText != v.ResetValue();
  if (IsFirstPass) {
    if (due) {
      if (!IsMarker(v.ResetValue())) DoneExpressionValue(v, data);
      v.FExpressionNode->InitAggregate();
      v.SetResetValue(resetText);
    }
    v.FExpressionNode->UpdateAggregate();
    v.FLastValue = v.FAggregateValue;
    v.FAggregateValue = v.FExpressionNode->NodeValue();
    return;
  }
  if (!resets) return;  // the grand total of the first pass stays
  if (due) {
    if (!IsMarker(v.ResetValue())) ++v.FAggregateValuesIndex;
    v.SetResetValue(resetText);
    v.FAggregateValue = StoredResult(v);
    v.FLastValue = v.FAggregateValue;
  } else {
    v.FLastValue = v.FAggregateValue;
    v.FAggregateValue = StoredResult(v);
  }
}

void TLumReportRun::BeginReplayedPeriods(TLumReportData* data) {
  if (IsFirstPass) return;
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) {
    TLumReportVariable& v = *vars.Items(i);
    if (!v.FIsAggregate || !v.FExpressionNode || v.ResetType() == rtNone ||
        !v.FResetValueExpressionNode || !IsVariableData(v, data))
      continue;
    const std::string resetText = ResetValueText(v.FResetValueExpressionNode->NodeValue());
    if (resetText == v.ResetValue()) continue;
    if (!IsMarker(v.ResetValue())) ++v.FAggregateValuesIndex;
    v.SetResetValue(resetText);
    // The previous value stays the closed period's, for its footer.
    v.FAggregateValue = StoredResult(v);
  }
}

void TLumReportRun::DoneExpressionValue(TLumReportVariable& v, TLumReportData* data) {
  if (!IsFirstPass || !v.FIsAggregate || v.ResetType() == rtNone) return;
  if (!IsVariableData(v, data) || v.ResetValue() == kClosedMarker) return;
  v.FAggregateValues.push_back(v.FAggregateValue);
  v.SetResetValue(kClosedMarker);
}

// ---- memos on the design ---------------------------------------------------------

void TLumReportRun::CacheMemoExpressions(TLumReportCustomPage* page) {
  for (TLumReportCustomBand* b : page->BandList().List()) {
    for (int i = 0; i < b->ChildCount(); ++i) {
      auto* m = ElementCast<TLumReportCustomMemo>(b->Child(i));
      if (!m) continue;
      try {
        ParseMemoText(*m, *FExpr);
      } catch (const EReportError&) {
        throw;
      } catch (const platform::Exception& e) {
        ReportError("%s: %s", m->Name(), e.Message());
      }
      if (std::find(FParsedMemos.begin(), FParsedMemos.end(), m) == FParsedMemos.end())
        FParsedMemos.push_back(m);
    }
  }
}

void TLumReportRun::ClearDataBandLastTextValues(TLumReportCustomBand* band) {
  if (!band) return;
  for (int i = 0; i < band->ChildCount(); ++i)
    if (auto* m = ElementCast<TLumReportCustomMemo>(band->Child(i))) m->SetLastText("");
}

void TLumReportRun::ProcessAggregates(TLumReportCustomBandWithData& band, TLumReportComponent*) {
  for (int i = 0; i < band.ChildCount(); ++i) {
    auto* m = ElementCast<TLumReportCustomMemo>(band.Child(i));
    if (!m) continue;
    for (auto& e : m->ExpressionNodes())
      if (e.ExprNode && e.ExprNode->HasAggregate()) e.ExprNode->UpdateAggregate();
  }
}

void TLumReportRun::ReplacePageCountMarker() {
  const std::string count = platform::IntToStr(RTPageCount);
  for (const auto& page : FReport.RTObjects()) {
    for (TLumReportCustomBand* b : page->BandList().List()) {
      for (int i = 0; i < b->ChildCount(); ++i) {
        auto* m = ElementCast<TLumReportCustomMemo>(b->Child(i));
        if (!m) continue;
        for (const auto& block : m->TextBlockList().List())
          block->Text = platform::StringReplace(block->Text, "~PC~", count,
                                                platform::rfReplaceAll | platform::rfIgnoreCase);
      }
    }
  }
}

// ---- formulas --------------------------------------------------------------------

// Formulas of the design (visibility, group conditions) are evaluated over
// and over with other formulas in between: each text is parsed once and its
// tree kept for the run. Texts made from data (whole macro texts) are many;
// past a bound they are parsed each time instead of kept.
void TLumReportRun::EvaluateExpression(TLumReportElement&, const std::string& text,
                                       TLumExpressionResult& result) {
  constexpr size_t kMaxCachedFormulas = 4096;
  auto it = FFormulaCache.find(text);
  if (it == FFormulaCache.end()) {
    FExpr->SetExpression(text);
    if (text.empty() || FFormulaCache.size() >= kMaxCachedFormulas) {
      FExpr->EvaluateExpression(result);
      return;
    }
    expr::TLumExprNodePtr node;
    if (!FExpr->ExtractNode(node)) throw expr::EExprParser("Cannot evaluate: error in expression");
    it = FFormulaCache.emplace(text, std::move(node)).first;
  }
  it->second->GetNodeValue(result);
}

std::string TLumReportRun::ExpandMacro(TLumReportElement& element, const std::string& text,
                                       bool isExpression) {
  return ExpandMacroText(element, text, isExpression);
}

// ---- entry point -------------------------------------------------------------------

void RunReportEngine(TLumCustomReport& report) {
  if (report.OnBeginReport) report.OnBeginReport();
  report.StartLayout();
  report.CollectReportData();
  report.Validate();
  {
    TLumReportRun run(report);
    report.SetRuntime(&run);
    try {
      run.Execute();
    } catch (...) {
      report.SetRuntime(nullptr);
      throw;
    }
    report.SetRuntime(nullptr);
  }
  report.EndLayout();
  if (report.OnEndReport) report.OnEndReport();
}

}  // namespace lum::report
