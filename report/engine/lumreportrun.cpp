/*
 * Runs a report design against data sources and turns it into finished pages. RunReportEngine
 * settles the design's lists under a lock, builds a TLumReportRun, and lets Execute fill the
 * parser's identifiers and start the layouter. BeginPass has to come before the InitReportData of
 * that pass, which opens the data, registers fields and prepares computed variables. The first
 * pass parses formulas and accumulates totals, storing one result per reset period; later passes
 * replay those stored results, so a total is known before its records are printed. Per-variable
 * and per-memo state is keyed by the address of the design object, so what a run computes stays
 * out of the design.
 */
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

// Stands in TLumVariableState::ResetValue while no period is open: the variable is initialised, or
// its last period has been stored. It must differ from the empty text, which is the real key of a
// resetting variable without a reset expression.
const std::string kClosedMarker(1, '\xFF');
// Built with a count because the literal "\0" would convert to an empty string, and that is a
// valid period key.
const std::string kNotStartedMarker(1, '\0');

namespace {

// Names of the environment are limited to 255 characters.
std::string IdentName(const std::string& name) {
  // Counted in bytes; data fields and variables both register through this, so the limit is the
  // same for each.
  return name.size() > 255 ? name.substr(0, 255) : name;
}

// The zero of a result type (an aggregate starts each period with it).
TLumExpressionResult ZeroOf(TResultType t) {
  TLumExpressionResult r;
  r.ResultType = t;
  return r;
}

// True when no period is open, so there is no finished total to store and no index to advance.
bool IsMarker(const std::string& s) {
  return s == kClosedMarker || s == kNotStartedMarker;
}

}  // namespace

// Streams are presented to formulas as text. The switch has no default, so a compiler can warn
// about an unhandled kind; the last return covers values outside the enumeration.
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

// Makes the text by which periods are told apart: consecutive records whose reset expressions give
// equal texts belong to one period. Only the field matching ResultType is read.
std::string ResetValueText(const TLumExpressionResult& v) {
  switch (v.ResultType) {
    case expr::rtBoolean:
      return v.ResBoolean ? "True" : "False";
    case expr::rtInteger:
      return platform::IntToStr(v.ResInteger);
    case expr::rtFloat:
      return platform::FloatToStr(v.ResFloat);
    case expr::rtDateTime:
      // The key goes down to whole seconds, so two moments printed with the same second fall into
      // one period. "nn" is minutes here; the quoted T is a literal.
      return platform::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", v.ResDateTime);
    case expr::rtString:
      return v.ResString;
    case expr::rtCurrency:
      return platform::CurrToStr(v.ResCurrency);
  }
  return {};
}

// ---- run frame ------------------------------------------------------------------

TLumReportRun::TLumReportRun(TLumCustomReport& report, const TLumReportRunInput& input)
    : FReport(report), FInput(input), FExpr(std::make_unique<expr::TLumExpressionParser>(nullptr)) {
  // The run's data sources: the design's, each replaced by the input's
  // source of the same name.
  TLumReportDataCollection& list = *FReport.ReportData();
  // Keeps the design's order. An unnamed design source cannot be replaced, since there is no name
  // to match it by, and an entry that yields no report data at all is left out of FDataList.
  for (int i = 0; i < list.Count(); ++i) {
    TLumReportComponent* design = list.Items(i)->Data();
    TLumReportData* d = AsReportData(list.Items(i));
    if (design && !design->Name().empty()) {
      for (TLumReportComponent* c : FInput.Data) {
        // The first input of that name wins, upper and lower case being equal; later duplicates
        // are not looked at.
        if (!c || !platform::SameText(c->Name(), design->Name())) continue;
        d = dynamic_cast<TLumReportData*>(c);
        if (!d) ReportError("Data source \"%s\" is not a report data source", c->Name());
        // Elements of the design still point at the design's component; DataOf uses this entry to
        // lead them to the replacement.
        FDataMap[design] = d;
        break;
      }
    }
    if (d) FDataList.push_back(d);
  }
}

// Translates a design reference into the source this run reads: the replacement if there is one,
// otherwise the component itself. Null comes back for null and for a component that is not report
// data.
TLumReportData* TLumReportRun::DataOf(TLumReportComponent* designData) const {
  if (!designData) return nullptr;
  if (!FDataMap.empty()) {
    auto it = FDataMap.find(designData);
    if (it != FDataMap.end()) return it->second;
  }
  return dynamic_cast<TLumReportData*>(designData);
}

// Ignores case and returns the first match or null. An empty name finds an unnamed source, which
// FieldIsNull relies on for bare field names.
TLumReportData* TLumReportRun::FindData(const std::string& name) const {
  for (TLumReportData* d : FDataList)
    if (platform::SameText(d->Name(), name)) return d;
  return nullptr;
}

// Looks up without creating a state, so null means the variable has not been touched in this run.
// The pointer is valid until ReleaseTrees empties the map.
const TLumVariableState* TLumReportRun::FindVariable(const TLumReportVariable& v) const {
  auto it = FVariables.find(&v);
  return it == FVariables.end() ? nullptr : &it->second;
}

const TLumMemoState* TLumReportRun::FindMemo(const TLumReportCustomMemo& memo) const {
  auto it = FMemos.find(&memo);
  return it == FMemos.end() ? nullptr : &it->second;
}

// Writable twin of FindMemo for the aggregate methods; a null result tells them that the memo has
// no formulas to handle.
TLumMemoState* TLumReportRun::FindMemoState(const TLumReportCustomMemo& memo) {
  auto it = FMemos.find(&memo);
  return it == FMemos.end() ? nullptr : &it->second;
}

std::string TLumReportRun::MemoLastText(const TLumReportCustomMemo& memo) const {
  const TLumMemoState* s = FindMemo(memo);
  return s ? s->LastText : std::string();
}

// With `last`, gives the value of the group before the current one. A header without a state
// yields an empty text, the same as a group whose value is empty.
std::string TLumReportRun::GroupValue(const TLumReportCustomGroupHeaderBand& header,
                                      bool last) const {
  auto it = FGroups.find(&header);
  if (it == FGroups.end()) return {};
  return last ? it->second.LastGroupValue : it->second.GroupValue;
}

bool TLumReportRun::BandOverflowed(const TLumReportCustomBand& band) const {
  auto it = FGroups.find(&band);
  return it != FGroups.end() && it->second.IsOverflowed;
}

// The run owns the page from here on. The returned pointer survives growth of the list, as only
// the unique_ptr moves, and ends when the page is cleared or when its new owner destroys it.
TLumReportCustomPage* TLumReportRun::AddRTObject(std::unique_ptr<TLumReportCustomPage> page) {
  if (!page) return nullptr;
  FRTObjects.push_back(std::move(page));
  return FRTObjects.back().get();
}

// Hands the newest page to the caller, who then owns it. Pages taken this way are no longer
// reached by ReplacePageCountMarker or TakeRTObjects.
std::unique_ptr<TLumReportCustomPage> TLumReportRun::TakeLastRTObject() {
  if (FRTObjects.empty()) return nullptr;
  std::unique_ptr<TLumReportCustomPage> page = std::move(FRTObjects.back());
  FRTObjects.pop_back();
  return page;
}

TLumReportRun::~TLumReportRun() {
  ReleaseTrees();
}

void TLumReportRun::WarnOnce(const std::string& kind, const std::string& message) {
  // The kind is the key, not the message: a second warning of the same kind is dropped even if its
  // text differs.
  if (FWarnedKinds.insert(kind).second) FReport.Warn(message);
}

void TLumReportRun::Execute() {
  // The run only reads the values of variables; what the report's own
  // handlers change while it runs is put back afterwards (only where it
  // changed, so that runs at once never write the design).
  TLumReportVariables& vars = *FReport.Variables();
  // Saved by position, so `restore` relies on the variables keeping their order during the run.
  std::vector<TLumExpressionResult> saved;
  saved.reserve(static_cast<size_t>(vars.Count()));
  for (int i = 0; i < vars.Count(); ++i) saved.push_back(vars.Items(i)->ResultValue());
  auto restore = [&] {
    // The second bound covers variables added while the run was going on: they have no saved value
    // and are left as they are.
    for (int i = 0; i < vars.Count() && static_cast<size_t>(i) < saved.size(); ++i) {
      const TLumExpressionResult& now = vars.Items(i)->ResultValue();
      const TLumExpressionResult& was = saved[static_cast<size_t>(i)];
      // All value fields are compared, not just the one ResultType selects, so a change in any of
      // them is put back.
      const bool same = now.ResultType == was.ResultType && now.ResString == was.ResString &&
                        now.ResBoolean == was.ResBoolean && now.ResInteger == was.ResInteger &&
                        now.ResFloat == was.ResFloat && now.ResCurrency == was.ResCurrency &&
                        now.ResDateTime == was.ResDateTime;
      if (!same) vars.Items(i)->SetResultValue(was);
    }
  };
  try {
    InitializeDefaultExpressions();
    DoPrepareReport();
  } catch (...) {
    // Both exits restore the variables. Here the trees go as well, before the exception leaves;
    // the destructor repeats ReleaseTrees, which then finds the maps empty.
    restore();
    ReleaseTrees();
    throw;
  }
  restore();
}

// Parsed trees refer to the identifier definitions of this run's parser, and
// data fields and their callbacks to this run: all of it goes before the run.
void TLumReportRun::ReleaseTrees() {
  // Trees are destroyed first, while the definitions they refer to still exist in the parser.
  FFormulaCache.clear();
  FMemos.clear();
  FVariables.clear();
  // The fields belong to the data sources, which can outlive the run. The callback captures `this`
  // and the definition belongs to this parser, so both would dangle if left in place.
  for (TLumReportData* d : FDataList) {
    for (int f = 0; f < d->DataFields()->Count(); ++f) {
      TLumReportDataField* field = d->DataFields()->Fields(f);
      field->SetExprIdentifierDef(nullptr);
      field->SetOnGetUsePrevValue(nullptr);
    }
  }
}

// Drives the layouter over the whole report, starting without pages. The per-page counters and the
// list of registered sources are valid only during this call and are emptied on success and on
// failure.
void TLumReportRun::DoPrepareReport() {
  FRTObjects.clear();
  RTPageCount = 0;
  TLumReportLayouter layouter(*this);
  FDataAdded.clear();
  // One counter for each page of the design, not for each page printed.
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
  // The parser is cleared before its identifiers because a parsed tree refers to their
  // definitions.
  p.Clear();
  p.Identifiers().Clear();
  p.SetBuiltIns(expr::AllBuiltInCategories());
  expr::TLumExprIdentifierDefs& ids = p.Identifiers();
  // Read once per run, so a report that runs past midnight prints the same date on every page.
  ids.AddDateTimeVariable("TODAY", platform::Date());
  ids.AddStringVariable("AUTHOR", FReport.Author());
  ids.AddStringVariable("TITLE", FReport.Title());
  // 'I' is the integer result and "S" one string argument; RecNo takes the name of a data source,
  // and an empty name means the source being looped over.
  ids.AddFunction("RecNo", 'I', "S",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray& a) {
                    r.ResInteger = RecNoOf(a.at(0).ResString);
                  });
  ids.AddFunction("PageNo", 'I', "",
                  [this](TLumExpressionResult& r, const expr::TExprParameterArray&) {
                    // Like the functions below, this reads the run's member when the formula is
                    // evaluated, so one parsed tree gives a new number on each page.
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
    // Computed variables are left out here, since their formulas need data fields that are not
    // registered yet. InitializeAggregates adds their names once the formulas are parsed.
    if (!v->Expression().empty()) {
      computed = true;
      continue;
    }
    ids.AddVariable(IdentName(v->Name()), v->DataType(),
                    [v](TLumExpressionResult& r, const std::string&) {
                      // If a handler has given the variable another type since registration, the
                      // result stays as the caller prepared it, so a formula does not receive a
                      // type it was not parsed for.
                      if (v->DataType() == r.ResultType) r = v->ResultValue();
                    });
  }
  // One computed variable is enough to force two passes, because its results per period are
  // collected in the first and printed from the second.
  FTwoPass = FReport.TwoPass() || computed;
  // With the marker, PageCount is a text, so formulas see a string in place of a number.
  // ReplacePageCountMarker puts in the real count once it is known.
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
  expr::TLumExprIdentifierDefs& ids = FExpr->Identifiers();
  for (TLumReportData* d : FDataList) {
    // Each design page comes through here, so a source already registered in this run is skipped;
    // its fields would otherwise be added a second time.
    if (std::find(FDataAdded.begin(), FDataAdded.end(), d) != FDataAdded.end()) continue;
    for (int f = 0; f < d->DataFields()->Count(); ++f) {
      TLumReportDataField* field = d->DataFields()->Fields(f);
      field->SetOnGetUsePrevValue([this] { return UsePrevValues(); });
      // A field Total of a source Orders is known as "Orders.Total", and as plain "Total" if its
      // source has no name.
      std::string name =
          d->Name().empty() ? field->FieldName() : d->Name() + "." + field->FieldName();
      expr::TLumExprIdentifierDef* def = ids.AddVariable(
          IdentName(name), ReportKindToResultType(field->FieldKind()),
          [field](TLumExpressionResult& r, const std::string& n) { field->GetRTValue(r, n); });
      field->SetExprIdentifierDef(def);
    }
    FDataAdded.push_back(d);
  }
}

void TLumReportRun::InitReportData(TLumReportData* data) {
  // Every source is opened, not only the one to loop over, because formulas may read fields of any
  // of them. Only `data` is moved to its first record.
  if (data && !data->IsOpened()) data->Open();
  for (TLumReportData* d : FDataList)
    if (!d->IsOpened()) d->Open();
  if (data) data->First();
  if (IsFirstPass) {
    // Fields come before aggregates, since the formulas of variables are parsed in
    // InitializeAggregates and name those fields.
    InitializeExpressionVariables();
    InitializeAggregates(true);
  } else {
    InitializeAggregates(false);
  }
}

void TLumReportRun::BeginPass(int n) {
  IsFirstPass = n == 1;
  // Lets InitializeAggregates work once more, so that the replay of stored periods starts from the
  // first one again.
  FAggregatesPreparedThisPass = false;
  // Memo formulas are parsed once, in the first pass; every later pass
  // counts its totals from zero again, running totals included.
  if (IsFirstPass) return;
  for (auto& [memo, state] : FMemos)
    for (auto& e : state.Formulas)
      if (e.ExprNode && e.ExprNode->HasAggregate()) e.ExprNode->InitAggregate();
}

void TLumReportRun::RTBeginUsePrevVariableValues() {
  // A counter rather than a flag, so Begin and End pairs can be nested; the inner End does not
  // switch the outer one off.
  ++FUsePrevCount;
}

void TLumReportRun::RTEndUsePrevVariableValues() {
  // An End without a Begin is ignored; a negative count would swallow the next Begin.
  if (FUsePrevCount > 0) --FUsePrevCount;
}

int64_t TLumReportRun::RecNoOf(const std::string& name) const {
  // An unknown name, or an empty one while no loop is active, gives -1.
  TLumReportData* d = name.empty() ? LoopData : FindData(name);
  return d ? d->RecNo() : -1;
}

bool TLumReportRun::FieldIsNull(const std::string& text) const {
  std::string dataName, fieldName = text;
  // Cut at the first dot only: "Orders.Ship.Date" is the field "Ship.Date" of Orders. Without a
  // dot the data name stays empty.
  if (size_t dot = text.find('.'); dot != std::string::npos) {
    dataName = text.substr(0, dot);
    fieldName = text.substr(dot + 1);
  }
  TLumReportData* d = FindData(dataName);
  // A bare field name may fall back on the report's single source even if that source has a name.
  // With two or more sources it would be ambiguous, so no guess is made.
  if (!d && dataName.empty() && FDataList.size() == 1 && FReport.ReportData()->Count() == 1)
    d = FDataList.front();
  // An unknown source or field counts as null instead of raising an error.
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
  // Names are added after all formulas have been parsed, so while a computed variable is being
  // parsed the names of computed variables, its own included, are not yet registered.
  if (!init || FAggregateNamesAdded) return;
  FAggregateNamesAdded = true;
  for (int i = 0; i < vars.Count(); ++i) {
    TLumReportVariable* v = vars.Items(i);
    if (v->Expression().empty()) continue;
    // The callback keeps this pointer for the rest of the run, so entries of FVariables must not
    // move or be erased before the trees are released.
    TLumVariableState* s = &Variable(*v);
    FExpr->Identifiers().AddVariable(IdentName(v->Name()), v->DataType(),
                                     [this, s](TLumExpressionResult& r, const std::string&) {
                                       // Between RTBeginUsePrevVariableValues and its End,
                                       // formulas see the value from before the current record, as
                                       // a footer printed after the group has changed needs.
                                       r = UsePrevValues() ? s->LastValue : s->AggregateValue;
                                     });
  }
}

void TLumReportRun::InitializeExpression(TLumReportVariable& v, bool init) {
  TLumVariableState& s = Variable(v);
  // With the index below, this rewinds the replay to the first stored period; it is done in every
  // pass.
  s.ResetValue = kNotStartedMarker;
  s.AggregateValuesIndex = 0;
  // Later passes keep the trees, the stored results and the last AggregateValue, which for a
  // variable that does not reset is the grand total.
  if (!init) return;
  s.AggregateValues.clear();
  s.ExpressionNode.reset();
  s.ResetValueExpressionNode.reset();
  FExpr->SetExpression(v.Expression());
  FExpr->ExtractNode(s.ExpressionNode);
  if (!s.ExpressionNode) ReportError("Cannot evaluate: empty expression");
  s.IsAggregate = s.ExpressionNode->IsAggregate();
  // An aggregate must be the root of the tree, because that root is what is started, updated and
  // read per period. A total divided by two, for example, is refused.
  if (s.ExpressionNode->HasAggregate() && !s.IsAggregate)
    ReportError("ExprVariable has Aggregate but not on highest level: %s",
                s.ExpressionNode->AsString());
  if (s.IsAggregate) {
    // The source decides which records count. An explicit DataName comes first, then the first
    // source named by a field in the formula, then the only source of the report.
    s.RTDataName = v.DataName();
    if (s.RTDataName.empty()) ExtractDataName(v, s.ExpressionNode.get());
    // An aggregate whose fields name no data source (count, or the bare
    // field names of an unnamed source) takes the report's only data source,
    // as FieldIsNull does; that source may be unnamed.
    bool onlySource = false;
    if (s.RTDataName.empty() && FReport.ReportData()->Count() == 1 && FDataList.size() == 1) {
      s.RTDataName = FDataList.front()->Name();
      // Needed because an unnamed source leaves RTDataName empty, which would look the same as no
      // source found in the check below.
      onlySource = true;
    }
    if (s.RTDataName.empty() && !onlySource)
      ReportError("ExprVariable has Aggregate but cannot determine data source: %s",
                  s.ExpressionNode->AsString());
    s.ExpressionNode->InitAggregate();
  }
  // A variable that is no aggregate never resets.
  if (s.IsAggregate && !v.ResetValueExpression().empty()) {
    FExpr->SetExpression(v.ResetValueExpression());
    FExpr->ExtractNode(s.ResetValueExpressionNode);
  }
}

void TLumReportRun::ExtractDataName(TLumReportVariable& v, const expr::TLumExprNode* node) {
  TLumVariableState& s = Variable(v);
  // Depth first, operands and arguments in order, with a stack of its own:
  // a formula may be a chain of many thousand terms.
  std::vector<const expr::TLumExprNode*> pending{node};
  while (!pending.empty() && s.RTDataName.empty()) {
    const expr::TLumExprNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    if (auto* var = dynamic_cast<const expr::TLumExprVariable*>(n)) {
      const std::string& name = var->Identifier()->Name();
      // A name without a dot is taken whole, as find returns npos, and is tried as a source name
      // too.
      std::string head = name.substr(0, name.find('.'));
      if (FReport.ReportData()->IndexOfReportData(head) >= 0) s.RTDataName = head;
      continue;
    }
    // Pushed in reverse so that the first child is popped first: children a, b, c go in as c, b,
    // a. The first field that names a source therefore wins from left to right.
    for (size_t i = n->ChildCount(); i-- > 0;) pending.push_back(n->Child(i));
  }
}

void TLumReportRun::InitAggregates(TLumReportCustomPage*, TLumReportData* data) {
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) InitExpressionValue(*vars.Items(i), data);
}

// Takes the current record of `data` into the totals, so it belongs to each record exactly once.
// Variables go first, so that memo aggregates reading one see its new value.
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

// Starts the footer's totals from zero for the next group. Memos with moNoResetAggregateOnPrint
// are skipped and so keep running totals across groups.
void TLumReportRun::RestartGroupFooterAggregates(TLumReportCustomGroupFooterBand* footer) {
  if (!footer) return;
  for (int i = 0; i < footer->ChildCount(); ++i) {
    auto* m = ElementCast<TLumReportCustomMemo>(footer->Child(i));
    if (!m || m->Options().Contains(moNoResetAggregateOnPrint)) continue;
    TLumMemoState* state = FindMemoState(*m);
    if (!state) continue;
    for (auto& e : state->Formulas)
      if (e.ExprNode && e.ExprNode->HasAggregate()) e.ExprNode->InitAggregate();
  }
}

// Closes the periods still open on this data. A period is otherwise stored only when the next one
// begins, so without this call the last one would be lost.
void TLumReportRun::DoneAggregates(TLumReportCustomPage*, TLumReportData* data) {
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) DoneExpressionValue(*vars.Items(i), data);
}

namespace {
// An unnamed source matches a variable whose RTDataName is empty, which is the onlySource case of
// InitializeExpression.
bool IsVariableData(const TLumVariableState& s, const TLumReportData* data) {
  return data && platform::SameText(data->Name(), s.RTDataName);
}

// The stored result of the variable's current period. When the second pass
// makes more periods than the first (pagination that differs between
// passes), the last stored result stands for the periods the first pass did
// not have.
TLumExpressionResult StoredResult(const TLumReportVariable& v, const TLumVariableState& s) {
  // No period was stored, for example because the data had no records.
  if (s.AggregateValues.empty()) return ZeroOf(v.DataType());
  // Clamps the index to the list: with 3 stored results, index 4 reads the last one, at 2.
  size_t i = std::min(static_cast<size_t>(std::max(s.AggregateValuesIndex, 0)),
                      s.AggregateValues.size() - 1);
  return s.AggregateValues[i];
}
}  // namespace

void TLumReportRun::InitExpressionValue(TLumReportVariable& v, TLumReportData* data) {
  TLumVariableState& s = Variable(v);
  if (!s.IsAggregate || !s.ExpressionNode || !IsVariableData(s, data)) return;
  if (IsFirstPass) {
    // Acts only on a variable that has not started in this pass, so a later loop over the same
    // data continues its total instead of clearing it.
    if (s.ResetValue != kNotStartedMarker) return;
    // The closed marker differs from every key the first record can give, so that record opens a
    // period, yet nothing is stored for the time before it.
    s.ResetValue = kClosedMarker;
    s.LastValue = ZeroOf(v.DataType());
    s.AggregateValue = ZeroOf(v.DataType());
    s.ExpressionNode->InitAggregate();
  } else if (v.ResetType() == rtNone) {
    // The grand total does not change in the second pass: its value before
    // any record is the total itself.
    s.LastValue = s.AggregateValue;
  } else {
    // AggregateValue is left alone; the first record loads it through StoredResult.
    s.LastValue = ZeroOf(v.DataType());
  }
}

// Moves a variable on by one record. In the first pass, amounts 10 and 20 under key A and then 5
// under key B give AggregateValue 10, 30 and 5; at B, 30 is stored and also becomes LastValue, for
// A's footer. In a later pass the two A records both read the stored 30, and B reads 5, stored
// when the data ended.
void TLumReportRun::UpdateExpressionValue(TLumReportVariable& v, TLumReportData* data) {
  TLumVariableState& s = Variable(v);
  if (v.Expression().empty() || !s.ExpressionNode) return;
  if (!s.IsAggregate) {
    s.LastValue = s.AggregateValue;
    // At the end of the data, or without data, the last value is kept, as there is no record to
    // evaluate.
    if (data && !data->Eof()) s.AggregateValue = s.ExpressionNode->NodeValue();
    return;
  }
  if (!IsVariableData(s, data)) return;
  bool resets = v.ResetType() != rtNone;
  std::string resetText;
  if (resets && s.ResetValueExpressionNode)
    resetText = ResetValueText(s.ResetValueExpressionNode->NodeValue());
  // Without a reset expression the key is empty: due on the first record after a marker, then not
  // again until the period is closed.
  bool due = resets && resetText != s.ResetValue;
  if (IsFirstPass) {
    if (due) {
      // Must come before InitAggregate: AggregateValue still holds the finished total of the old
      // period, and it is stored here.
      if (!IsMarker(s.ResetValue)) DoneExpressionValue(v, data);
      s.ExpressionNode->InitAggregate();
      s.ResetValue = resetText;
    }
    s.ExpressionNode->UpdateAggregate();
    // The order matters: the old value is saved before it is overwritten.
    s.LastValue = s.AggregateValue;
    s.AggregateValue = s.ExpressionNode->NodeValue();
    return;
  }
  if (!resets) return;  // the grand total of the first pass stays
  if (due) {
    // The first period of a pass follows a marker and stays at index 0; each further change of key
    // moves on by one.
    if (!IsMarker(s.ResetValue)) ++s.AggregateValuesIndex;
    s.ResetValue = resetText;
    s.AggregateValue = StoredResult(v, s);
    s.LastValue = s.AggregateValue;
  } else {
    s.LastValue = s.AggregateValue;
    s.AggregateValue = StoredResult(v, s);
  }
}

// Moves resetting variables to the stored result of the new period before its first record is
// counted, so what is printed ahead of that record can show the new total. `data` must already
// stand on that record, because the reset expression is evaluated here.
void TLumReportRun::BeginReplayedPeriods(TLumReportData* data) {
  if (IsFirstPass) return;
  TLumReportVariables& vars = *FReport.Variables();
  for (int i = 0; i < vars.Count(); ++i) {
    TLumReportVariable& v = *vars.Items(i);
    TLumVariableState& s = Variable(v);
    if (!s.IsAggregate || !s.ExpressionNode || v.ResetType() == rtNone ||
        !s.ResetValueExpressionNode || !IsVariableData(s, data))
      continue;
    const std::string resetText = ResetValueText(s.ResetValueExpressionNode->NodeValue());
    if (resetText == s.ResetValue) continue;
    if (!IsMarker(s.ResetValue)) ++s.AggregateValuesIndex;
    // With the key already set, UpdateExpressionValue finds no change on the same record and does
    // not advance the index a second time.
    s.ResetValue = resetText;
    // The previous value stays the closed period's, for its footer.
    s.AggregateValue = StoredResult(v, s);
  }
}

// Stores the total of the period just ended, in the first pass only. Variables with rtNone have no
// periods; their total simply stays in AggregateValue.
void TLumReportRun::DoneExpressionValue(TLumReportVariable& v, TLumReportData* data) {
  TLumVariableState& s = Variable(v);
  if (!IsFirstPass || !s.IsAggregate || v.ResetType() == rtNone) return;
  // A period already closed is not stored again, so calling this after a change of key and again
  // at the end of the data adds one result, not two.
  if (!IsVariableData(s, data) || s.ResetValue == kClosedMarker) return;
  s.AggregateValues.push_back(s.AggregateValue);
  s.ResetValue = kClosedMarker;
}

// ---- memos on the design ---------------------------------------------------------

void TLumReportRun::CacheMemoExpressions(TLumReportCustomPage* page) {
  for (TLumReportCustomBand* b : page->BandList().List()) {
    for (int i = 0; i < b->ChildCount(); ++i) {
      auto* m = ElementCast<TLumReportCustomMemo>(b->Child(i));
      if (!m) continue;
      try {
        ParseMemoText(*m, *FExpr, Memo(*m).Formulas);
      } catch (const EReportError&) {
        throw;
      } catch (const platform::Exception& e) {
        ReportError("%s: %s", m->Name(), e.Message());
      }
    }
  }
}

void TLumReportRun::ClearDataBandLastTextValues(TLumReportCustomBand* band) {
  if (!band) return;
  for (int i = 0; i < band->ChildCount(); ++i)
    if (auto* m = ElementCast<TLumReportCustomMemo>(band->Child(i)))
      if (TLumMemoState* state = FindMemoState(*m)) state->LastText.clear();
}

// Adds the current record to the totals of the band's memos. Memos without a state, and formulas
// without an aggregate, are passed over.
void TLumReportRun::ProcessAggregates(TLumReportCustomBandWithData& band, TLumReportComponent*) {
  for (int i = 0; i < band.ChildCount(); ++i) {
    auto* m = ElementCast<TLumReportCustomMemo>(band.Child(i));
    TLumMemoState* state = m ? FindMemoState(*m) : nullptr;
    if (!state) continue;
    for (auto& e : state->Formulas)
      if (e.ExprNode && e.ExprNode->HasAggregate()) e.ExprNode->UpdateAggregate();
  }
}

// Call it once RTPageCount is final and while the pages are still in FRTObjects. With 12 pages, "1
// of ~PC~" becomes "1 of 12". Only the text changes; the block keeps the place it was given when
// it held the marker.
void TLumReportRun::ReplacePageCountMarker() {
  const std::string count = platform::IntToStr(RTPageCount);
  for (const auto& page : FRTObjects) {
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
    // An empty text is left to the parser's own handling and is not cached.
    if (text.empty() || FFormulaCache.size() >= kMaxCachedFormulas) {
      FExpr->EvaluateExpression(result);
      return;
    }
    expr::TLumExprNodePtr node;
    if (!FExpr->ExtractNode(node)) throw expr::EExprParser("Cannot evaluate: error in expression");
    // Reached only after a successful parse, so a faulty text is never kept and fails anew each
    // time.
    it = FFormulaCache.emplace(text, std::move(node)).first;
  }
  // Keeping the tree does not freeze its value: fields and page numbers are read through callbacks
  // at each evaluation.
  it->second->GetNodeValue(result);
}

std::string TLumReportRun::ExpandMacro(TLumReportElement& element, const std::string& text,
                                       bool isExpression) {
  // Passing the run makes the macros read the data sources of this run instead of those of the
  // design.
  return ExpandMacroText(element, text, isExpression, this);
}

// ---- entry point -------------------------------------------------------------------

void RunReportEngine(TLumCustomReport& report, const TLumReportRunInput& input,
                     const std::function<void(const TLumReportRun&)>& inspect) {
  if (report.OnBeginReport) report.OnBeginReport();
  report.StartLayout();
  // A run that keeps its pages replaces those of the run before.
  if (!input.PageSink) report.EmptyRTObjects();
  std::unique_ptr<TLumReportRun> run;
  {
    // Runs of the design at once wait here for its lists to be settled; the
    // run reads them only, and keeps what it changes to itself.
    std::lock_guard<std::mutex> lock(report.RunSetupLock());
    // Has to precede the constructor, which walks the report's data list and matches the inputs
    // against it.
    report.CollectReportData();
    report.Validate();
    run = std::make_unique<TLumReportRun>(report, input);
  }
  // A plain pointer, so both ways out below reset it before the run is destroyed.
  report.SetRuntime(run.get());
  try {
    run->Execute();
    // Called while the run still holds its states and the pages not yet taken from it, and only if
    // Execute succeeded.
    if (inspect) inspect(*run);
  } catch (...) {
    report.SetRuntime(nullptr);
    // The pages finished before the error are still handed to the report.
    if (!input.PageSink) report.SetRTObjects(run->TakeRTObjects());
    throw;
  }
  report.SetRuntime(nullptr);
  // Without a page sink the pages of the run become the report's.
  if (!input.PageSink) report.SetRTObjects(run->TakeRTObjects());
  // Destroyed before the closing calls, so that no field refers to this run any more when
  // OnEndReport is called.
  run.reset();
  report.EndLayout();
  if (report.OnEndReport) report.OnEndReport();
}

}  // namespace lum::report
