/*
 * Keeps named variables and functions in collections and evaluates the tree nodes that refer to
 * them. A collection builds each definition through its setters, and most setters report a change,
 * which the collection passes on to its parser, if it has one, as a dirty mark. During evaluation
 * a variable node refreshes and copies the value record of its definition, while a callback node
 * first evaluates its arguments into a parameter array and then calls the function taken from the
 * definition. Nodes hold raw pointers into the collection, so definitions must stay alive as long
 * as the trees that use them. The built-in registry wraps a collection without a parser and adds a
 * category to each item.
 */
#include "expr/lumexprident.h"

#include "expr/lumexprbuiltins.h"
#include "expr/lumexprpars.h"
#include "platform/checked.h"
#include "platform/strutils.h"

namespace lum::expr {

namespace {
// Names are short strings of at most 255 characters.
std::string ShortName(const std::string& s) {
  // Both stored names and searched names pass through this cut, so a 300-character name is still
  // found by its full spelling. Two names that agree in their first 255 characters count as the
  // same name.
  return s.size() > 255 ? s.substr(0, 255) : s;
}
}  // namespace

// Value() and ApplyValueText share these settings, so text written by one is read back by the
// other whatever the user's locale: 1.5 is always "1.5" here, even where the platform default uses
// a decimal comma. The platform defaults are read once, on the first call; later changes to them
// do not reach this copy.
const platform::TFormatSettings& FileFormatSettings() {
  static const platform::TFormatSettings fs = [] {
    platform::TFormatSettings s = platform::DefaultFormatSettings();
    s.DecimalSeparator = '.';
    s.DateSeparator = '-';
    s.TimeSeparator = ':';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongTimeFormat = "hh:nn:ss";
    return s;
  }();
  return fs;
}

// --- TLumExprIdentifierDef ----------------------------------------------------

TLumExprIdentifierDef::TLumExprIdentifierDef(TLumExprIdentifierDefs* collection)
    : FCollection(collection) {}

// A definition made without a collection has nobody to tell, so a change to it is silent.
void TLumExprIdentifierDef::Changed() {
  if (FCollection) FCollection->Changed();
}

void TLumExprIdentifierDef::SetIdentifierType(TIdentifierType t) {
  if (t == FIDType) return;
  FIDType = t;
  Changed();
}

void TLumExprIdentifierDef::SetName(const std::string& name) {
  std::string n = ShortName(name);
  if (n == FName) return;
  // Empty names skip the duplicate test because Add() creates items without a name, and several of
  // them may exist until they are named.
  if (!n.empty() && FCollection && FCollection->IndexOfIdentifier(n) != -1)
    throw EExprParser("An identifier with name \"%s\" already exists.", n);
  FName = n;
  Changed();
}

// Parses the text into the one value member that belongs to the current result type; the other
// members keep what they held. The result type must therefore be set before the text is applied,
// or the text must be applied again afterwards, as SetResultType does.
void TLumExprIdentifierDef::ApplyValueText(const std::string& text) {
  const auto& fs = FileFormatSettings();
  // Empty text resets the members to zero, false or an empty string without touching the type. It
  // returns before the switch because the numeric and date conversions would otherwise be asked to
  // parse an empty string.
  if (text.empty()) {
    FValue.ResBoolean = false;
    FValue.ResInteger = 0;
    FValue.ResFloat = 0.0;
    FValue.ResDateTime = 0.0;
    FValue.ResCurrency = platform::Currency{};
    FValue.ResString.clear();
    return;
  }
  switch (FValue.ResultType) {
    case rtBoolean:
      // The match is exact and case-sensitive: "True", the spelling Value() writes, gives true,
      // and any other non-empty text such as "true" or "1" gives false without an error.
      FValue.ResBoolean = text == "True";
      break;
    case rtInteger:
      FValue.ResInteger = platform::StrToInt(text);
      break;
    case rtFloat:
      FValue.ResFloat = platform::StrToFloat(text, fs);
      break;
    case rtDateTime:
      FValue.ResDateTime = platform::StrToDateTime(text, fs);
      break;
    case rtString:
      FValue.ResString = text;
      break;
    case rtCurrency:
      FValue.ResCurrency = platform::StrToCurr(text, fs);
      break;
  }
}

void TLumExprIdentifierDef::SetValue(const std::string& text) {
  // The raw text is kept beside the parsed value so that a later change of result type can parse
  // it again.
  FStringValue = text;
  ApplyValueText(text);
  Changed();
}

// Formats the member selected by the result type, not the text given to SetValue. A value set
// through a typed setter or left by a value handler therefore shows up here too.
std::string TLumExprIdentifierDef::Value() const {
  const auto& fs = FileFormatSettings();
  switch (FValue.ResultType) {
    case rtBoolean:
      return FValue.ResBoolean ? "True" : "False";
    case rtInteger:
      return platform::IntToStr(FValue.ResInteger);
    case rtFloat:
      return platform::FloatToStr(FValue.ResFloat, fs);
    case rtDateTime:
      return platform::FormatDateTime("cccc", FValue.ResDateTime, fs);
    case rtString:
      return FValue.ResString;
    case rtCurrency:
      return platform::CurrToStr(FValue.ResCurrency, fs);
  }
  return std::string();
}

void TLumExprIdentifierDef::SetParameterTypes(const std::string& letters) {
  if (letters == FArgumentTypes) return;
  // Called just for its check of each letter: a bad one raises here, before the old parameter list
  // is replaced.
  for (char c : letters) CharToResultType(c);
  FArgumentTypes = letters;
  Changed();
}

// Changing the type parses the kept text again under the new type: after SetValue("12") on an
// integer, switching to float stores 12.0 in ResFloat. Typed setters do not update that text, so a
// value stored with SetAsFloat and the like is lost or replaced by this call. Set the type first
// and the typed value second, as the Add...Variable methods do.
void TLumExprIdentifierDef::SetResultType(TResultType t) {
  if (t == FValue.ResultType) return;
  FValue.ResultType = t;
  ApplyValueText(FStringValue);
  Changed();
}

void TLumExprIdentifierDef::SetNodeType(const TLumExprFunctionClass* cls) {
  FNodeType = cls;
  Changed();
}

void TLumExprIdentifierDef::SetOnGetFunctionValue(TLumExprFunctionEvent ev) {
  FOnGetValue = std::move(ev);
  Changed();
}

void TLumExprIdentifierDef::SetOnGetFunctionValueCB(TLumExprFunctionCallBack cb) {
  FOnGetValueCB = cb;
  Changed();
}

void TLumExprIdentifierDef::SetOnGetVariableValue(TLumExprVariableEvent ev) {
  FOnGetVarValue = std::move(ev);
  Changed();
}

void TLumExprIdentifierDef::SetOnGetVariableValueCB(TLumExprVariableCallBack cb) {
  FOnGetVarValueCB = cb;
  Changed();
}

// The handler writes straight into the stored record, so a member it leaves alone keeps its
// earlier value. The handler may also change the record's type, which is why the declared type is
// saved first and put back on each way out. Without any handler the call changes nothing.
void TLumExprIdentifierDef::FetchValue() {
  const TResultType expected = FValue.ResultType;
  try {
    if (FOnGetVarValue)
      FOnGetVarValue(FValue, FName);
    else if (FOnGetVarValueCB)
      FOnGetVarValueCB(FValue, FName);
  } catch (...) {
    // The record's type is also the definition's declared type, so a handler that changed it and
    // then threw would otherwise redefine the variable.
    FValue.ResultType = expected;
    throw;
  }
  const TResultType got = FValue.ResultType;
  if (got == expected) return;
  // Restored before the mismatch is handled, so the declaration is intact whether the value is
  // converted or the error below is raised.
  FValue.ResultType = expected;
  // The one mismatch that is accepted: a handler that leaves rtInteger with ResInteger 7 for a
  // float variable yields ResFloat 7.0. The reverse, a float for an integer variable, raises the
  // error.
  if (expected == rtFloat && got == rtInteger) {
    // The whole 64-bit integer, not only its low half.
    FValue.ResFloat = static_cast<double>(FValue.ResInteger);
    return;
  }
  throw EExprParser(
      "Value handler for variable %s returned wrong type, expected \"%s\", got \"%s\"", FName,
      ResultTypeName(expected), ResultTypeName(got));
}

// Copies everything except the owning collection, so the target stays where it is and notifies its
// own parser. The name is copied directly, without the duplicate check of SetName. Callbacks and
// the node class are taken over along with the value.
void TLumExprIdentifierDef::Assign(const TLumExprIdentifierDef& source) {
  if (&source == this) return;
  FStringValue = source.FStringValue;
  FValue = source.FValue;
  FArgumentTypes = source.FArgumentTypes;
  FIDType = source.FIDType;
  FName = source.FName;
  FNodeType = source.FNodeType;
  FOnGetValue = source.FOnGetValue;
  FOnGetValueCB = source.FOnGetValueCB;
  FOnGetVarValue = source.FOnGetVarValue;
  FOnGetVarValueCB = source.FOnGetVarValueCB;
  Changed();
}

// The category is copied only when the source is a built-in definition as well; from a plain
// definition the target keeps the category it has.
void TLumBuiltInExprIdentifierDef::Assign(const TLumExprIdentifierDef& source) {
  TLumExprIdentifierDef::Assign(source);
  if (auto* b = dynamic_cast<const TLumBuiltInExprIdentifierDef*>(&source))
    FCategory = b->FCategory;
}

// --- TLumExprIdentifierDefs -------------------------------------------------------

TLumExprIdentifierDefs::TLumExprIdentifierDefs(TLumExpressionParser* parser, bool builtIn)
    : FParser(parser), FBuiltIn(builtIn) {}

// Marks the parser dirty. Items call this after their own changes and the collection calls it
// after adding or removing, so one Add...() call can mark the parser several times.
void TLumExprIdentifierDefs::Changed() {
  if (FParser) FParser->MarkDirty();
}

TLumExprIdentifierDef& TLumExprIdentifierDefs::Identifiers(int index) const {
  if (index < 0 || index >= Count())
    throw platform::EListError("List index (%d) out of bounds", index);
  return *FItems[static_cast<size_t>(index)];
}

// The built-in flag fixes the dynamic type of each item, which the registry relies on when it
// casts the results. Items are held by unique_ptr, so the returned pointer stays valid when the
// vector grows and ends with Delete, Clear or Assign.
TLumExprIdentifierDef* TLumExprIdentifierDefs::Add() {
  if (FBuiltIn)
    FItems.push_back(std::make_unique<TLumBuiltInExprIdentifierDef>(this));
  else
    FItems.push_back(std::make_unique<TLumExprIdentifierDef>(this));
  Changed();
  return FItems.back().get();
}

void TLumExprIdentifierDefs::Delete(int index) {
  Identifiers(index);  // range check
  // Destroys the definition and moves later items down by one index. Nodes that still point to the
  // deleted definition must not be used afterwards.
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TLumExprIdentifierDefs::Clear() {
  FItems.clear();
  Changed();
}

void TLumExprIdentifierDefs::Assign(const TLumExprIdentifierDefs& source) {
  // Without this test, assigning a collection to itself would clear the items before they could be
  // copied.
  if (&source == this) return;
  FItems.clear();
  // Add() creates the item kind of this collection, and the virtual Assign then fills it. Copying
  // built-in items into a plain collection therefore drops their categories.
  for (const auto& item : source.FItems) Add()->Assign(*item);
  Changed();
}

int TLumExprIdentifierDefs::IndexOfIdentifier(const std::string& name) const {
  std::string n = ShortName(name);
  // Searches from the end, so if two items share a name the most recently added one is found.
  for (int i = Count() - 1; i >= 0; --i)
    if (platform::SameText(FItems[static_cast<size_t>(i)]->Name(), n)) return i;
  return -1;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::FindIdentifier(const std::string& name) const {
  int i = IndexOfIdentifier(name);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

// A new item that fails half-way (duplicate name, bad letters) is removed
// again so the collection is left as it was.
namespace {
// Scope guard for a freshly added item: unless done is set, its destructor deletes the item at the
// saved index. That index stays right because the guarded steps neither add nor remove items.
struct PendingItem {
  TLumExprIdentifierDefs& defs;
  int index;
  bool done = false;
  ~PendingItem() {
    if (!done) defs.Delete(index);
  }
};
}  // namespace

// Common first half of the variable methods. The type is set here, before the caller stores a
// value or handler, because SetResultType applies the still empty text and so clears the value
// members.
TLumExprIdentifierDef* TLumExprIdentifierDefs::AddTypedVariable(const std::string& name,
                                                                TResultType type) {
  TLumExprIdentifierDef* d = Add();
  // The guard is created after Add(), so Count() - 1 is the index of the new item; with three
  // items before the call it is 3.
  PendingItem guard{*this, Count() - 1};
  d->SetIdentifierType(itVariable);
  d->SetName(name);
  d->SetResultType(type);
  guard.done = true;
  return d;
}

// The handler is attached after the definition is complete. Until the first FetchValue the record
// holds zero values of the given type.
TLumExprIdentifierDef* TLumExprIdentifierDefs::AddVariable(const std::string& name,
                                                           TResultType type,
                                                           TLumExprVariableEvent handler) {
  TLumExprIdentifierDef* d = AddTypedVariable(name, type);
  d->SetOnGetVariableValue(std::move(handler));
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddVariable(const std::string& name,
                                                           TResultType type,
                                                           TLumExprVariableCallBack handler) {
  TLumExprIdentifierDef* d = AddTypedVariable(name, type);
  d->SetOnGetVariableValueCB(handler);
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddBooleanVariable(const std::string& name,
                                                                  bool value) {
  TLumExprIdentifierDef* d = AddTypedVariable(name, rtBoolean);
  d->SetAsBoolean(value);
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddIntegerVariable(const std::string& name,
                                                                  int64_t value) {
  TLumExprIdentifierDef* d = AddTypedVariable(name, rtInteger);
  d->SetAsInteger(value);
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddFloatVariable(const std::string& name,
                                                                double value) {
  TLumExprIdentifierDef* d = AddTypedVariable(name, rtFloat);
  d->SetAsFloat(value);
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddCurrencyVariable(const std::string& name,
                                                                   platform::Currency value) {
  TLumExprIdentifierDef* d = AddTypedVariable(name, rtCurrency);
  d->SetAsCurrency(value);
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddStringVariable(const std::string& name,
                                                                 const std::string& value) {
  TLumExprIdentifierDef* d = AddTypedVariable(name, rtString);
  d->SetAsString(value);
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddDateTimeVariable(const std::string& name,
                                                                   platform::TDateTime value) {
  TLumExprIdentifierDef* d = AddTypedVariable(name, rtDateTime);
  d->SetAsDateTime(value);
  return d;
}

// Common first half of the AddFunction overloads; the kind tells which of the three ways of
// calling the function the overload then fills in. Both the parameter letters and the result
// letter are checked while the guard is active, so a bad letter removes the new item again.
TLumExprIdentifierDef* TLumExprIdentifierDefs::AddFunctionBase(const std::string& name,
                                                               TIdentifierType kind,
                                                               char resultType,
                                                               const std::string& paramTypes) {
  TLumExprIdentifierDef* d = Add();
  PendingItem guard{*this, Count() - 1};
  d->SetName(name);
  d->SetIdentifierType(kind);
  d->SetParameterTypes(paramTypes);
  d->SetResultType(CharToResultType(resultType));
  guard.done = true;
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddFunction(const std::string& name, char resultType,
                                                           const std::string& paramTypes,
                                                           TLumExprFunctionCallBack callback) {
  TLumExprIdentifierDef* d = AddFunctionBase(name, itFunctionCallBack, resultType, paramTypes);
  d->SetOnGetFunctionValueCB(callback);
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddFunction(const std::string& name, char resultType,
                                                           const std::string& paramTypes,
                                                           TLumExprFunctionEvent callback) {
  TLumExprIdentifierDef* d = AddFunctionBase(name, itFunctionHandler, resultType, paramTypes);
  d->SetOnGetFunctionValue(std::move(callback));
  return d;
}

TLumExprIdentifierDef* TLumExprIdentifierDefs::AddFunction(const std::string& name, char resultType,
                                                           const std::string& paramTypes,
                                                           const TLumExprFunctionClass* nodeClass) {
  TLumExprIdentifierDef* d = AddFunctionBase(name, itFunctionNode, resultType, paramTypes);
  d->SetNodeType(nodeClass);
  return d;
}

// --- TExprBuiltInManager --------------------------------------------------------

TExprBuiltInManager::TExprBuiltInManager(platform::TComponent* owner)
    : platform::TComponent(owner), FDefs(nullptr, true) {}

// The cast is valid because FDefs is constructed with the built-in flag, so Add() makes nothing
// but TLumBuiltInExprIdentifierDef items. The same holds for the casts in the Add methods below.
TLumBuiltInExprIdentifierDef& TExprBuiltInManager::Identifiers(int index) const {
  return static_cast<TLumBuiltInExprIdentifierDef&>(FDefs.Identifiers(index));
}

TLumBuiltInExprIdentifierDef* TExprBuiltInManager::AddFloatVariable(TBuiltInCategory category,
                                                                    const std::string& name,
                                                                    double value) {
  auto* d = static_cast<TLumBuiltInExprIdentifierDef*>(FDefs.AddFloatVariable(name, value));
  // The category is set last, on an item already registered; until then it has the default
  // bcStrings.
  d->SetCategory(category);
  return d;
}

TLumBuiltInExprIdentifierDef* TExprBuiltInManager::AddFunction(TBuiltInCategory category,
                                                               const std::string& name,
                                                               char resultType,
                                                               const std::string& paramTypes,
                                                               TLumExprFunctionCallBack callback) {
  auto* d = static_cast<TLumBuiltInExprIdentifierDef*>(
      FDefs.AddFunction(name, resultType, paramTypes, callback));
  d->SetCategory(category);
  return d;
}

TLumBuiltInExprIdentifierDef* TExprBuiltInManager::AddFunction(
    TBuiltInCategory category, const std::string& name, char resultType,
    const std::string& paramTypes, const TLumExprFunctionClass* nodeClass) {
  auto* d = static_cast<TLumBuiltInExprIdentifierDef*>(
      FDefs.AddFunction(name, resultType, paramTypes, nodeClass));
  d->SetCategory(category);
  return d;
}

// The language runs the initialiser of a local static once, even when several threads arrive
// together. RegisterStdBuiltins gets the manager as a parameter and must not call this function
// itself, since the static is still being initialised at that point.
TExprBuiltInManager& BuiltinIdentifiers() {
  // Created and filled on first use, released at program end.
  static const std::unique_ptr<TExprBuiltInManager> manager = [] {
    auto m = std::make_unique<TExprBuiltInManager>();
    RegisterStdBuiltins(*m, AllBuiltInCategories());
    return m;
  }();
  return *manager;
}

// --- identifier nodes -----------------------------------------------------------

TLumExprIdentifierNode::TLumExprIdentifierNode(TLumExprIdentifierDef* def)
    : FID(def), FResultType(def->ResultType()) {}

void TLumExprVariable::GetNodeValue(TLumExpressionResult& result) {
  // The handler runs on each evaluation, so a variable that occurs twice in a formula fetches its
  // value twice.
  if (FID->HasValueHandler()) FID->FetchValue();
  AssignResult(result, FID->ValueRecord());
  // The node reports the type read from the definition at construction, and the result is labelled
  // with that same type.
  result.ResultType = FResultType;
}

TLumExprFunction::TLumExprFunction(TLumExprIdentifierDef* def, TExprArgumentArray args)
    : TLumExprIdentifierNode(def), FArgumentNodes(std::move(args)) {
  // One parameter slot for each argument, allocated once and reused by each evaluation.
  FArgumentParams.resize(FArgumentNodes.size());
  UpdateDepth();
}

// Replaces arguments in place with converted nodes. A second call finds matching types and changes
// nothing. The count is compared first, because ArgumentType(i) would be out of range for an extra
// argument.
void TLumExprFunction::Check() {
  if (ArgumentCount() != FID->ArgumentCount())
    throw EExprParser("Invalid argument count for function %s", FID->Name());
  for (int i = 0; i < ArgumentCount(); ++i) {
    TResultType declared = FID->ArgumentType(i);
    auto& node = FArgumentNodes[static_cast<size_t>(i)];
    if (node->NodeType() != declared) node = ConvertArgument(i + 1, std::move(node), declared);
  }
}

TLumExprNodePtr TLumExprFunction::ConvertArgument(int index, TLumExprNodePtr node,
                                                  TResultType type) {
  // The original type is read before the node is moved away, since the error message needs it
  // afterwards.
  TResultType got = node->NodeType();
  TLumExprNodePtr converted = ConvertNode(std::move(node), type);
  // The outcome is judged by the type of the returned node: if ConvertNode gives back a node of
  // another type, no conversion was available.
  if (converted->NodeType() != type)
    throw EExprParser("Invalid type for argument %d: Expected %s, got %s", index,
                      ResultTypeName(type), ResultTypeName(got));
  return converted;
}

// Passed down to the arguments so that an aggregate nested inside an ordinary function call is
// reset, and in UpdateAggregate stepped, along with the rest of the tree.
void TLumExprFunction::InitAggregate() {
  for (auto& a : FArgumentNodes) a->InitAggregate();
}

void TLumExprFunction::UpdateAggregate() {
  for (auto& a : FArgumentNodes) a->UpdateAggregate();
}

bool TLumExprFunction::HasAggregate() const {
  // A function that is itself an aggregate answers at once; otherwise one aggregate anywhere below
  // it is enough.
  if (IsAggregate()) return true;
  for (auto& a : FArgumentNodes)
    if (a->HasAggregate()) return true;
  return false;
}

std::string TLumExprFunction::AsString() const {
  std::string s = FID->Name();
  // A call without arguments is written as the bare name, with no empty parentheses; with two
  // arguments the form is name(a,b), without spaces.
  if (!FArgumentNodes.empty()) {
    s += '(';
    for (size_t i = 0; i < FArgumentNodes.size(); ++i) {
      if (i > 0) s += ',';
      s += FArgumentNodes[i]->AsString();
    }
    s += ')';
  }
  return s;
}

// Fills the parameter slots from left to right. The conversion acts on values, not nodes, so it
// also covers trees built by hand on which Check() was not run: an integer 3 passed to a parameter
// declared float arrives as a float.
void TLumExprFunction::EvaluateArguments() {
  // With differing counts Check() raises its argument count error, so a callback is not entered
  // with too few or too many parameters.
  if (ArgumentCount() != FID->ArgumentCount()) Check();  // hand-built calls
  const std::string& letters = FID->ParameterTypes();
  for (size_t i = 0; i < FArgumentNodes.size(); ++i) {
    TLumExpressionResult& v = FArgumentParams[i];
    FArgumentNodes[i]->GetNodeValue(v);
    if (i < letters.size()) {
      TResultType declared = CharToResultType(letters[i]);
      if (v.ResultType != declared) ConvertResult(v, declared);
    }
  }
}

TLumFunctionCallBack::TLumFunctionCallBack(TLumExprIdentifierDef* def, TExprArgumentArray args)
    : TLumExprFunction(def, std::move(args)), FCallBack(def->OnGetFunctionValueCB()) {}

void TLumFunctionCallBack::GetNodeValue(TLumExpressionResult& result) {
  EvaluateArguments();
  // Without a callback the value members of the result stay as the caller passed them, and just
  // the type is set.
  if (FCallBack) FCallBack(result, FArgumentParams);
  // Set after the call, so a callback needs to fill only the member of the declared type and
  // cannot change the type seen by the caller.
  result.ResultType = FResultType;
}

TLumFunctionEventHandler::TLumFunctionEventHandler(TLumExprIdentifierDef* def,
                                                   TExprArgumentArray args)
    : TLumExprFunction(def, std::move(args)), FCallBack(def->OnGetFunctionValue()) {}

// Same sequence as the plain callback node, but the call goes through the std::function copied
// from the definition when the node was built, so captured state comes with it.
void TLumFunctionEventHandler::GetNodeValue(TLumExpressionResult& result) {
  EvaluateArguments();
  if (FCallBack) FCallBack(result, FArgumentParams);
  result.ResultType = FResultType;
}

}  // namespace lum::expr
