/*
 * Keeps a report's design, data sources, variables and prepared pages, and drives them from stored
 * form to exported output. ReadElement fills the report from a streamer and ends by resolving
 * references by name; WriteElement stores it again. Run hands the report to the one runner set
 * with SetReportRunner, and its pages reach an exporter either from the prepared page list or
 * through a page sink. Data sources, pending references and exporters hold plain pointers, which
 * free notifications set to null when the target goes away. Exporter classes are looked up in one
 * shared export manager.
 */
#include "report/model/lumreport.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "platform/checked.h"
#include "platform/datetime.h"
#include "platform/image.h"
#include "platform/strutils.h"
#include "platform/textformat.h"
#include "report/model/lumreportio.h"

namespace lum::report {

using platform::TComponent;

// ---- TLumReportDataCollection ----------------------------------------------------

TLumReportDataCollection::~TLumReportDataCollection() = default;

// The pointer stays owned by the collection. Since items are held by unique_ptr, it survives later
// additions and is lost only when its own item is deleted or the list is cleared.
TLumReportDataItem* TLumReportDataCollection::Items(int index) const {
  if (index < 0 || index >= Count())
    throw platform::EListError("List index (%d) out of bounds", index);
  return FItems[static_cast<size_t>(index)].get();
}

// The source is referenced, not owned. The free notification goes to the report, whose
// Notification calls DataReleased, so a freed source leaves an item with a null FData instead of a
// dangling pointer. Null data is accepted and gives an empty item.
TLumReportDataItem* TLumReportDataCollection::AddReportData(TLumReportComponent* data) {
  auto item = std::make_unique<TLumReportDataItem>();
  item->FData = data;
  if (data && FReport) data->FreeNotification(FReport);
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

// Both searches run from the last item to the first, so that the most recently
// added of two equally named data sources wins.
int TLumReportDataCollection::IndexOfReportData(const TLumReportComponent* data) const {
  // The decrement sits in the condition because i is unsigned: with an empty list the test fails
  // at 0 before any item is read.
  for (size_t i = FItems.size(); i-- > 0;)
    if (FItems[i]->FData == data) return static_cast<int>(i);
  return -1;
}

// Items whose source has been released have a null FData and are skipped, so they can't be found
// by name.
int TLumReportDataCollection::IndexOfReportData(const std::string& name) const {
  for (size_t i = FItems.size(); i-- > 0;)
    if (FItems[i]->FData && platform::SameText(FItems[i]->FData->Name(), name))
      return static_cast<int>(i);
  return -1;
}

// Gives null both for an unknown name and for a source that has been released, so callers need
// only one test.
TLumReportComponent* TLumReportDataCollection::FindReportData(const std::string& name) const {
  int i = IndexOfReportData(name);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)]->FData;
}

void TLumReportDataCollection::Delete(int index) {
  Items(index);  // range check
  FItems.erase(FItems.begin() + index);
}

void TLumReportDataCollection::Clear() {
  FItems.clear();
}

// Clears the pointer but keeps the item, so the indexes of the other items don't shift. The loop
// runs to the end because one source may be listed more than once.
void TLumReportDataCollection::DataReleased(const platform::TComponent* data) {
  // Addresses only: the data source may be half destroyed already.
  for (auto& item : FItems)
    if (static_cast<const platform::TComponent*>(item->FData) == data) item->FData = nullptr;
}

// ---- date-time text ----------------------------------------------------------------

std::string DateTimeToISO8601(double value) {
  // Day zero of the date-time scale is 1899-12-30, so a pure time formats with that date. It is
  // replaced by zeros to mark "no date": 0.5 gives "18991230T120000", then "00000000T120000".
  std::string s = platform::FormatDateTime("yyyymmdd\"T\"hhnnss", value);
  if (s.compare(0, 8, "18991230") == 0) s.replace(0, 8, "00000000");
  return s;
}

// Reverses DateTimeToISO8601. Blank text means 0; text that is too short, has a non-digit in a
// number field or names an impossible date or time raises EConvertError.
double ISO8601ToDateTime(const std::string& text) {
  std::string t = platform::Trim(text);
  if (t.empty()) return 0;
  // Never returns normally; the double return type only lets callers write "return fail()". The
  // helper below relies on the throw to stop at the first bad character.
  auto fail = [&]() -> double {
    throw platform::EConvertError("%s is an invalid ISO datetime value", text);
  };
  if (t.size() < 15) return fail();
  // Reads a fixed-width unsigned number. Signs and blanks are refused as well, which a general
  // integer parser might let through.
  auto part = [&](size_t pos, size_t len) -> int {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      char c = t[i];
      if (c < '0' || c > '9') fail();
      v = v * 10 + (c - '0');
    }
    return v;
  };
  int y = part(0, 4), mo = part(4, 2), d = part(6, 2);
  int h = part(9, 2), mi = part(11, 2), s = part(13, 2);
  double tm = 0;
  if (!platform::TryEncodeTime(h, mi, s, 0, tm)) return fail();
  // An all-zero date means a time alone, so "00000000T060000" gives 0.25. This must come before
  // the date is encoded, as year, month and day 0 form no calendar date.
  if (y == 0 && mo == 0 && d == 0) return tm;
  double dt = 0;
  // A date that is only partly zero, such as month 03 with day 00, is an error and not a time
  // without a date.
  if (y == 0 || mo == 0 || d == 0 || !platform::TryEncodeDate(y, mo, d, dt)) return fail();
  return dt + tm;
}

// ---- variables ---------------------------------------------------------------------

namespace {

// A dotted name of identifiers ("a", "a.b").
bool IsValidVariableName(const std::string& name) {
  // The loop below takes one part between dots per pass. For "a.b" it checks "a", moves pos to 2,
  // finds no further dot, checks "b" and accepts. A doubled or trailing dot yields an empty part
  // for IsValidIdent to judge.
  if (name.empty()) return false;
  size_t pos = 0;
  while (true) {
    size_t dot = name.find('.', pos);
    std::string_view part(name.data() + pos, (dot == std::string::npos ? name.size() : dot) - pos);
    if (!platform::IsValidIdent(part)) return false;
    if (dot == std::string::npos) return true;
    pos = dot + 1;
  }
}

// The platform's default real text: a blank (or minus sign), one digit, 16
// decimals and a four-digit exponent, e.g. " 1.5000000000000000E+0000".
std::string DefaultRealText(double v) {
  // Not-a-number and the infinities have no mantissa or exponent to rearrange, so they leave
  // before the digits are taken apart.
  if (std::isnan(v)) return "Nan";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // The absolute value is printed and the sign added later, so that a positive number can get its
  // leading blank. With signbit, a negative zero keeps its minus.
  int n = std::snprintf(buf, sizeof buf, "%.16e", std::fabs(v));
  std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
  // Whatever the C library's locale, use '.' as decimal separator.
  for (char& c : s)
    if (c == ',') c = '.';
  size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  std::string out = (std::signbit(v) ? "-" : " ") + mant + "E" + (exp < 0 ? "-" : "+");
  // The C library prints at least two exponent digits, so the exponent is rebuilt and padded to
  // four. -0.125 prints as "1.2500000000000000e-01" and becomes "-1.2500000000000000E-0001".
  std::string digits = std::to_string(exp < 0 ? -exp : exp);
  out += std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
  return out;
}

}  // namespace

// The name is checked for form and then for uniqueness within the collection, and FName changes
// only after both pass. A variable without a collection skips the uniqueness check.
void TLumReportVariable::SetName(const std::string& v) {
  if (v == FName) return;
  if (!IsValidVariableName(v)) throw EReportError("Invalid variable name: \"%s\"", v);
  if (FCollection && FCollection->IndexOfVariable(v) >= 0)
    throw EReportError("Duplicate variable name : %s", v);
  FName = v;
}

// Leaving the string type frees the text. The other result fields are left as they are, so a
// setter must store its value after this call, as the SetAs methods do.
void TLumReportVariable::SetDataType(lum::expr::TResultType t) {
  if (FValue.ResultType == t) return;
  if (FValue.ResultType == lum::expr::rtString) FValue.ResString.clear();
  FValue.ResultType = t;
}

namespace {
// The typed getters don't convert. AsFloat on a variable that holds an integer raises
// EConvertError, so callers must ask for the exact type or use Value for text.
void CheckVariableType(const lum::expr::TLumExpressionResult& v, lum::expr::TResultType asked) {
  if (v.ResultType != asked)
    throw platform::EConvertError("Result type is %s, expected %s",
                                  lum::expr::ResultTypeName(v.ResultType),
                                  lum::expr::ResultTypeName(asked));
}
}  // namespace

bool TLumReportVariable::AsBoolean() const {
  CheckVariableType(FValue, lum::expr::rtBoolean);
  return FValue.ResBoolean;
}
int64_t TLumReportVariable::AsInteger() const {
  CheckVariableType(FValue, lum::expr::rtInteger);
  return FValue.ResInteger;
}
double TLumReportVariable::AsFloat() const {
  CheckVariableType(FValue, lum::expr::rtFloat);
  return FValue.ResFloat;
}
double TLumReportVariable::AsDateTime() const {
  CheckVariableType(FValue, lum::expr::rtDateTime);
  return FValue.ResDateTime;
}
platform::Currency TLumReportVariable::AsCurrency() const {
  CheckVariableType(FValue, lum::expr::rtCurrency);
  return FValue.ResCurrency;
}
const std::string& TLumReportVariable::AsString() const {
  CheckVariableType(FValue, lum::expr::rtString);
  return FValue.ResString;
}
// Like the other SetAs methods, this switches the variable to the matching type first, so
// assigning never fails because of the type held before.
void TLumReportVariable::SetAsBoolean(bool v) {
  SetDataType(lum::expr::rtBoolean);
  FValue.ResBoolean = v;
}
void TLumReportVariable::SetAsInteger(int64_t v) {
  SetDataType(lum::expr::rtInteger);
  FValue.ResInteger = v;
}
void TLumReportVariable::SetAsFloat(double v) {
  SetDataType(lum::expr::rtFloat);
  FValue.ResFloat = v;
}
void TLumReportVariable::SetAsDateTime(double v) {
  SetDataType(lum::expr::rtDateTime);
  FValue.ResDateTime = v;
}
void TLumReportVariable::SetAsCurrency(platform::Currency v) {
  SetDataType(lum::expr::rtCurrency);
  FValue.ResCurrency = v;
}
void TLumReportVariable::SetAsString(const std::string& v) {
  SetDataType(lum::expr::rtString);
  FValue.ResString = v;
}

// Gives the text form that WriteElement stores and SetValue parses back under the same type.
// Changing a format here therefore also changes what is stored.
std::string TLumReportVariable::Value() const {
  using namespace lum::expr;
  switch (FValue.ResultType) {
    case rtBoolean:
      return FValue.ResBoolean ? "True" : "False";
    case rtInteger:
      return platform::IntToStr(FValue.ResInteger);
    case rtFloat:
      return DefaultRealText(FValue.ResFloat);
    case rtDateTime:
      return DateTimeToISO8601(FValue.ResDateTime);
    case rtString:
      return FValue.ResString;
    case rtCurrency:
      return platform::CurrToStr(FValue.ResCurrency);
  }
  // Reached only when ResultType holds a number outside the cases above, because each case
  // returns.
  throw platform::EConvertError("Unknown result type: \"%s\"", static_cast<int>(FValue.ResultType));
}

// Parses the text according to the current type, so the type has to be set beforehand. Empty text
// leaves the present value alone; SetAsString is the way to store an empty string. A conversion
// that throws leaves the old value in place.
void TLumReportVariable::SetValue(const std::string& text) {
  using namespace lum::expr;
  if (text.empty() || text == Value()) return;
  auto notFloat = [&]() {
    throw platform::EConvertError("%s is not a valid floating point value", text);
  };
  switch (FValue.ResultType) {
    case rtBoolean:
      FValue.ResBoolean = platform::StrToBool(text);
      break;
    case rtInteger:
      FValue.ResInteger = platform::StrToInt64(text);
      break;
    case rtFloat: {
      double d = 0;
      // Trimming is needed for the round trip, since Value puts a blank before a number that isn't
      // negative.
      if (!platform::TryStrToFloat(platform::Trim(text), d)) notFloat();
      FValue.ResFloat = d;
      break;
    }
    case rtCurrency: {
      std::string t = platform::Trim(text);
      platform::Currency c;
      // The currency parser is tried first so that ordinary amounts don't pass through a binary
      // double. Text it refuses is tried as a real number and converted from that.
      if (!platform::TryStrToCurr(t, c)) {
        double d = 0;
        if (!platform::TryStrToFloat(t, d)) notFloat();
        c = platform::Currency::FromDouble(d);
      }
      FValue.ResCurrency = c;
      break;
    }
    case rtDateTime:
      FValue.ResDateTime = ISO8601ToDateTime(text);
      break;
    case rtString:
      FValue.ResString = text;
      break;
  }
}

// Page and column resets bring their own expression and overwrite the one present. Other reset
// types leave the expression as it is, and setting the type already held does nothing.
void TLumReportVariable::SetResetType(TLumReportResetType v) {
  if (FResetType == v) return;
  FResetType = v;
  if (v == rtPage) FResetValueExpression = "PageNo";
  if (v == rtColumn) FResetValueExpression = "ColNo";
}

int TLumReportVariable::Index() const {
  return FCollection ? FCollection->IndexOf(this) : -1;
}

// FCollection isn't copied, so the target stays in the list it belongs to. A source of another
// class is passed to the base class to deal with.
void TLumReportVariable::Assign(const platform::TPersistent* source) {
  if (auto* s = dynamic_cast<const TLumReportVariable*>(source)) {
    FName = s->FName;
    FValue = s->FValue;
    FExpression = s->FExpression;
    FResetType = s->FResetType;
    FResetValueExpression = s->FResetValueExpression;
    FResetValue = s->FResetValue;
    FDataName = s->FDataName;
    return;
  }
  platform::TPersistent::Assign(source);
}

void TLumReportVariable::WriteElement(TLumReportStreamer* streamer) const {
  streamer->WriteString("Name", FName);
  streamer->WriteString("DataType", lum::expr::ResultTypeName(FValue.ResultType));
  streamer->WriteString("Value", Value());
  streamer->WriteString("Expression", FExpression);
  streamer->WriteString("ResetValueExpression", FResetValueExpression);
  WriteEnum(streamer, "ResetType", FResetType);
  if (!FDataName.empty()) streamer->WriteString("DataName", FDataName);
}

void TLumReportVariable::ReadElement(TLumReportStreamer* streamer) {
  SetName(streamer->ReadString("Name", ""));
  std::string typeName = streamer->ReadString("DataType", "rtString");
  lum::expr::TResultType type = lum::expr::rtString;
  for (int i = 0; i < lum::expr::ResultTypeCount; ++i) {
    auto t = static_cast<lum::expr::TResultType>(i);
    // An unrecognised type name matches nothing here, and the variable stays a string, which can
    // hold whatever value text follows.
    if (platform::SameText(typeName, lum::expr::ResultTypeName(t))) type = t;
  }
  // The type must be in place before the value, since SetValue chooses its parser by it: "1" is a
  // number for an integer variable but plain text for a string.
  SetDataType(type);
  SetValue(streamer->ReadString("Value", ""));
  FExpression = streamer->ReadString("Expression", "");
  FResetValueExpression = streamer->ReadString("ResetValueExpression", "");
  TLumReportResetType rt = ReadEnum(streamer, "ResetType", rtNone, rtNone);
  // Setting the reset type replaces the expression just read for page and
  // column resets.
  FResetType = rtNone;
  // FResetType was put to rtNone just above, because SetResetType returns early on an unchanged
  // type and would then leave the expression read from the stream.
  SetResetType(rt);
  FDataName = streamer->ReadString("DataName", "");
}

TLumReportVariable* TLumReportVariables::Items(int index) const {
  if (index < 0 || index >= Count())
    throw platform::EListError("List index (%d) out of bounds", index);
  return FItems[static_cast<size_t>(index)].get();
}

// The variable is in the list before it has a name; the caller must name it, or delete it if that
// fails, as the report's ReadElement does.
TLumReportVariable* TLumReportVariables::Add() {
  FItems.push_back(std::make_unique<TLumReportVariable>(this));
  return FItems.back().get();
}

// The variable joins the list only after its name is accepted, so an invalid or duplicate name
// throws with the list unchanged and the new object is freed.
TLumReportVariable* TLumReportVariables::AddVariable(const std::string& name,
                                                     lum::expr::TResultType type) {
  auto v = std::make_unique<TLumReportVariable>(this);
  v->SetName(name);
  v->SetDataType(type);
  FItems.push_back(std::move(v));
  return FItems.back().get();
}

void TLumReportVariables::Delete(int index) {
  // Called for its range check only: it throws before erase could get an iterator outside the
  // list.
  Items(index);
  FItems.erase(FItems.begin() + index);
}

int TLumReportVariables::IndexOf(const TLumReportVariable* v) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == v) return static_cast<int>(i);
  return -1;
}

int TLumReportVariables::IndexOfVariable(const std::string& name) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (platform::SameText(FItems[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

TLumReportVariable* TLumReportVariables::FindVariable(const std::string& name) const {
  int i = IndexOfVariable(name);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

// ---- report runner ------------------------------------------------------------------

namespace {
// A function-local static is built on first use, so a runner can be installed from another file's
// static initialiser whatever the order of initialisation.
TLumReportRunner& RunnerSlot() {
  static TLumReportRunner runner;
  return runner;
}
}  // namespace

void SetReportRunner(TLumReportRunner runner) {
  RunnerSlot() = std::move(runner);
}
const TLumReportRunner& GetReportRunner() {
  return RunnerSlot();
}

// ---- TLumCustomReport ------------------------------------------------------------------

TLumCustomReport::TLumCustomReport(TComponent* owner) : TLumReportComponent(owner) {
  // These three collections last until the destructor, and most methods use them without a null
  // test. FPages and FReferences are created only when first needed.
  FReportData.reset(CreateReportData());
  FImages.reset(CreateImages());
  FVariables.reset(CreateVariables());
  FDateCreated = platform::Now();
  FTwoPass = false;
}

TLumCustomReport::~TLumCustomReport() {
  Destroying();
  ClearPreparedReport();
  FReportData.reset();
  // Pages still listed forget this report; they go with the owned components.
  if (FPages) {
    // Works on a copy with FPages already reset. If SetReport removes the page from this report,
    // RemovePage finds no list and returns, so the loop isn't disturbed.
    std::vector<TLumReportCustomPage*> pages = *FPages;
    FPages.reset();
    for (TLumReportCustomPage* p : pages) p->SetReport(nullptr);
  }
  FReferences.reset();
  FImages.reset();
  FVariables.reset();
}

TLumReportDataCollection* TLumCustomReport::CreateReportData() {
  return new TLumReportDataCollection(this);
}

TLumReportVariables* TLumCustomReport::CreateVariables() {
  return new TLumReportVariables(this);
}

TLumReportImages* TLumCustomReport::CreateImages() {
  return new TLumReportImages();
}

// Adding a page twice is harmless: the second call returns the index it already has. The list
// doesn't own the pages.
int TLumCustomReport::AddPage(TLumReportCustomPage* page) {
  if (!FPages) FPages = std::make_unique<std::vector<TLumReportCustomPage*>>();
  int i = IndexOfPage(page);
  if (i >= 0) return i;
  FPages->push_back(page);
  return static_cast<int>(FPages->size()) - 1;
}

void TLumCustomReport::RemovePage(TLumReportCustomPage* page) {
  if (!FPages) return;
  auto it = std::find(FPages->begin(), FPages->end(), page);
  if (it != FPages->end()) FPages->erase(it);
}

TLumReportCustomPage* TLumCustomReport::Pages(int index) const {
  if (!FPages) ReportError("Invalid page index : %d", index);
  if (index < 0 || index >= PageCount())
    throw platform::EListError("List index (%d) out of bounds", index);
  return (*FPages)[static_cast<size_t>(index)];
}

int TLumCustomReport::IndexOfPage(const TLumReportCustomPage* page) const {
  if (!FPages) return -1;
  auto it = std::find(FPages->begin(), FPages->end(), page);
  return it == FPages->end() ? -1 : static_cast<int>(it - FPages->begin());
}

// Both indexes are checked before anything changes. "to" is the final position, counted after the
// removal: moving 0 to 2 in A B C D leaves B C D, then B C A D.
void TLumCustomReport::MovePage(int from, int to) {
  Pages(from);
  Pages(to);
  TLumReportCustomPage* p = (*FPages)[static_cast<size_t>(from)];
  FPages->erase(FPages->begin() + from);
  FPages->insert(FPages->begin() + to, p);
}

// Looks at the bands of each page and at their direct children, not at the pages themselves or at
// deeper levels. The first match in page order wins, a band before its children.
TLumReportElement* TLumCustomReport::FindRecursive(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (int p = 0; p < PageCount(); ++p) {
    for (TLumReportCustomBand* b : (*FPages)[static_cast<size_t>(p)]->BandList().List()) {
      if (platform::SameText(b->Name(), name)) return b;
      for (int c = 0; c < b->ChildCount(); ++c)
        if (platform::SameText(b->Child(c)->Name(), name)) return b->Child(c);
    }
  }
  return nullptr;
}

void TLumCustomReport::Warn(const std::string& message) {
  if (OnWarning)
    OnWarning(message);
  else
    std::cerr << "lumreport: warning: " << message << std::endl;
}

void TLumCustomReport::Validate(std::vector<std::string>& errors) {
  if (PageCount() == 0) errors.push_back("Need at least 1 report page.");
  for (int p = 0; p < PageCount(); ++p) {
    TLumReportCustomPage* page = Pages(p);
    // A paper that is empty, negative, not a number or beyond what a PDF
    // page can be would give a blank or unreadable page.
    const double w = page->PageSize()->Width(), h = page->PageSize()->Height();
    const double maxMM = 14400.0 / 72.0 * 25.4;
    // The finite test is needed because not-a-number fails both comparisons and would otherwise
    // pass. The limit is 14400 / 72 = 200 inches, times 25.4 = 5080 mm, the figure in the message.
    auto bad = [&](double v) { return !std::isfinite(v) || v <= 0 || v > maxMM; };
    if (bad(w) || bad(h))
      errors.push_back(platform::Format(
          "Page \"%s\" has an invalid paper size (%s x %s mm): width and height must be "
          "positive and at most 5080 mm.",
          page->Name(), platform::FloatToStr(w), platform::FloatToStr(h)));
    page->Validate(errors);
  }
}

// Gathers the faults of the whole design before throwing, so one exception lists them all.
void TLumCustomReport::Validate() {
  std::vector<std::string> errors;
  Validate(errors);
  if (errors.empty()) return;
  std::string text;
  for (const std::string& e : errors) text += e + "\r\n";
  throw EInvalidReportError("Invalid report, detected %d errors:\r\n%s",
                            static_cast<int>(errors.size()), text);
}

// Adds sources in page order, the page's own before those of its bands. Sources already listed are
// skipped by address, so repeated calls add no duplicates.
void TLumCustomReport::CollectReportData() {
  auto add = [this](TLumReportComponent* d) {
    if (d && FReportData->IndexOfReportData(d) < 0) FReportData->AddReportData(d);
  };
  for (int p = 0; p < PageCount(); ++p) {
    TLumReportCustomPage* page = Pages(p);
    add(page->Data());
    for (TLumReportCustomBand* b : page->BandList().List()) add(b->GetData());
  }
}

// Matches the source's name against what pages and bands ask for and returns how many were bound.
// Binding the same source again counts too, so 0 means that nothing asked for this name.
int TLumCustomReport::BindDataByName(TLumReportComponent* data) {
  if (!data || data->Name().empty()) return 0;
  const std::string& name = data->Name();
  int bound = 0;
  for (int p = 0; p < PageCount(); ++p) {
    TLumReportCustomPage* page = Pages(p);
    if (platform::SameText(page->DataName(), name)) {
      page->SetData(data);
      ++bound;
    }
    for (TLumReportCustomBand* b : page->BandList().List()) {
      auto* wd = dynamic_cast<TLumReportCustomBandWithData*>(b);
      if (!wd) continue;
      // A band naming no source keeps a source of another name bound to it
      // by other means.
      if (wd->DataName().empty() && wd->Data() && !platform::SameText(wd->Data()->Name(), name))
        continue;
      if (platform::SameText(wd->BindingDataName(), name)) {
        wd->SetData(data);
        ++bound;
      }
    }
  }
  return bound;
}

void TLumCustomReport::StartRender() {
  TLumReportComponent::StartRender();
  if (OnBeforeRenderReport) OnBeforeRenderReport(this);
}

void TLumCustomReport::EndRender() {
  TLumReportComponent::EndRender();
  if (OnAfterRenderReport) OnAfterRenderReport(this);
}

// EndRender runs on the failing path as well, so the render state and the closing event always
// match StartRender before the exception goes on.
void TLumCustomReport::RenderReport(TLumReportExporter* exporter) {
  if (!exporter) return;
  StartRender();
  try {
    exporter->SetReport(this);
    exporter->Execute();
  } catch (...) {
    EndRender();
    throw;
  }
  EndRender();
}

void TLumCustomReport::RunAndRenderReport(TLumReportExporter* exporter) {
  if (!exporter) {
    RunReport();
    return;
  }
  // Pages prepared by an earlier run are dropped before the new run starts, so they can't be mixed
  // with its output.
  EmptyRTObjects();
  RunAndRenderReport(exporter, {});
}

void TLumCustomReport::RunAndRenderReport(TLumReportExporter* exporter,
                                          const std::vector<TLumReportComponent*>& data) {
  TLumReportRunInput input;
  input.Data = data;
  if (!exporter) {
    Run(input);
    return;
  }
  exporter->SetReport(this);
  bool begun = false;
  // The exporter is opened when the first page arrives, so a run that fails before any page never
  // opens it. The sink refers to the local "begun" and must not be called after this method
  // returns.
  input.PageSink = [exporter, &begun](TLumReportCustomPage& page) {
    if (!begun) exporter->BeginPages();
    begun = true;
    exporter->RenderPage(page);
  };
  Run(input);
  StartRender();
  try {
    // A run without pages still gets BeginPages and EndPages, so the exporter completes an empty
    // output instead of none.
    if (!begun) exporter->BeginPages();
    exporter->EndPages();
  } catch (...) {
    EndRender();
    throw;
  }
  EndRender();
}

void TLumCustomReport::RunReport() {
  Run(TLumReportRunInput{});
}

void TLumCustomReport::Run(const TLumReportRunInput& input) {
  const TLumReportRunner& runner = GetReportRunner();
  if (!runner) {
    Validate();  // a design fault is named before the missing engine
    ReportError("No report layout engine is available to run the report.");
  }
  runner(*this, input);  // validates the design as one of its steps
}

namespace {
// The runs in progress on this thread, innermost last (a run may start
// another report's run from a callback).
struct TThreadRun {
  const TLumCustomReport* Report;
  TLumReportRuntime* Runtime;
};
thread_local std::vector<TThreadRun> tThreadRuns;
}  // namespace

// Searches from the innermost run outwards, so a nested run of the same report sees its own
// runtime. Gives null when this thread isn't running the report, even if another thread is.
TLumReportRuntime* TLumCustomReport::Runtime() const {
  for (auto it = tThreadRuns.rbegin(); it != tThreadRuns.rend(); ++it)
    if (it->Report == this) return it->Runtime;
  return nullptr;
}

// A non-null runtime replaces that of this report's innermost run on the thread, or starts an
// entry if there is none. Null ends the innermost entry, and without one it does nothing.
void TLumCustomReport::SetRuntime(TLumReportRuntime* rt) {
  for (auto it = tThreadRuns.rbegin(); it != tThreadRuns.rend(); ++it) {
    if (it->Report != this) continue;
    if (rt) {
      it->Runtime = rt;
    } else {
      // erase needs a forward iterator, and base() of a reverse iterator points one element past
      // the one it refers to. Stepping on by one first makes base() land on the entry itself.
      tThreadRuns.erase(std::next(it).base());
    }
    return;
  }
  if (rt) tThreadRuns.push_back({this, rt});
}

void TLumCustomReport::SetRTObjects(std::vector<std::unique_ptr<TLumReportCustomPage>> pages) {
  EmptyRTObjects();
  FRTObjects = std::move(pages);
}

void TLumCustomReport::ClearPreparedReport() {
  EmptyRTObjects();
}

// The pages are moved to a local list before they are destroyed, so code called from a page's
// destructor already sees an empty FRTObjects and not one half torn down.
void TLumCustomReport::EmptyRTObjects() {
  std::vector<std::unique_ptr<TLumReportCustomPage>> pages;
  pages.swap(FRTObjects);
  pages.clear();
}

TLumReportCustomPage* TLumCustomReport::RTPage(int index) const {
  if (index < 0 || index >= RTPageCount())
    throw platform::EListError("List index (%d) out of bounds", index);
  return FRTObjects[static_cast<size_t>(index)].get();
}

// Takes ownership and returns a plain pointer for further use, valid until the prepared pages are
// emptied. A null page is ignored.
TLumReportCustomPage* TLumCustomReport::AddRTObject(std::unique_ptr<TLumReportCustomPage> page) {
  if (!page) return nullptr;
  FRTObjects.push_back(std::move(page));
  return FRTObjects.back().get();
}

void TLumCustomReport::StartDesigning() {
  TLumReportComponent::StartDesigning();
  for (int p = 0; p < PageCount(); ++p) Pages(p)->StartDesigning();
}

void TLumCustomReport::EndDesigning() {
  TLumReportComponent::EndDesigning();
  for (int p = 0; p < PageCount(); ++p) Pages(p)->EndDesigning();
}

// Tries a whole number first and a real number second, so "0" and "0.00" both count as zero. Text
// that is neither isn't zero.
bool TLumCustomReport::IsStringValueZero(const std::string& text) {
  int64_t i = 0;
  if (platform::TryStrToInt64(text, i)) return i == 0;
  double d = 0;
  if (platform::TryStrToFloat(text, d)) return d == 0;
  return false;
}

void TLumCustomReport::ClearReferenceList() {
  if (!FReferences)
    FReferences = std::make_unique<std::vector<TReference>>();
  else
    FReferences->clear();
}

// Records a link to be resolved later, for a target that may not have been read yet. The line has
// the form "component.property=target", which FixupReferences splits again.
void TLumCustomReport::AddReference(TLumReportComponent* component, const std::string& propName,
                                    const std::string& refName) {
  if (!FReferences) ClearReferenceList();
  std::string line =
      (component ? component->Name() : std::string()) + "." + propName + "=" + refName;
  FReferences->push_back({line, component});
  // The stored component is forgotten if it goes away before resolution.
  if (component) component->FreeNotification(this);
}

const std::string& TLumCustomReport::ReferenceLine(int index) const {
  if (index < 0 || index >= ReferenceCount())
    throw platform::EListError("List index (%d) out of bounds", index);
  return (*FReferences)[static_cast<size_t>(index)].Line;
}

void TLumCustomReport::FixupReferences() {
  if (!FReferences) return;
  for (size_t i = 0; i < FReferences->size(); ++i) {
    // Read afresh each time: a component released meanwhile is null here.
    const TReference r = (*FReferences)[i];
    size_t eq = r.Line.find('=');
    std::string namePart = eq == std::string::npos ? r.Line : r.Line.substr(0, eq);
    std::string refName = eq == std::string::npos ? std::string() : r.Line.substr(eq + 1);
    size_t dot = namePart.find('.');
    std::string compName = dot == std::string::npos ? namePart : namePart.substr(0, dot);
    std::string propName = dot == std::string::npos ? std::string() : namePart.substr(dot + 1);
    TLumReportComponent* comp = r.Component;
    // Falls back on the name when no component was stored or it has been released. An entry that
    // still finds none is skipped.
    if (!comp) comp = FindRecursive(compName);
    if (!comp) continue;
    // FindRecursive gives null for an unknown target, so the component is called in that case too
    // and has to handle it.
    comp->FixupReference(propName, refName, FindRecursive(refName));
  }
}

void TLumCustomReport::Notification(TComponent* component, platform::TOperation operation) {
  TLumReportComponent::Notification(component, operation);
  if (operation != platform::opRemove) return;
  // Both members are tested because the destructor resets them, and a notification can still
  // arrive after that.
  if (FReportData) FReportData->DataReleased(component);
  if (FReferences)
    for (TReference& r : *FReferences)
      if (static_cast<TComponent*>(r.Component) == component) r.Component = nullptr;
}

// Each PushElement needs its PopElement on the same level, or everything written later ends up
// nested in the wrong place. List members are named by index, but ReadElement goes by their
// position.
void TLumCustomReport::WriteElement(TLumReportStreamer* streamer, TLumReportElement*) {
  streamer->PushElement("Report");
  TLumReportComponent::WriteElement(streamer, nullptr);
  streamer->WriteString("Title", FTitle);
  streamer->WriteString("Author", FAuthor);
  streamer->WriteBoolean("TwoPass", FTwoPass);
  if (!FFallbackFonts.empty()) streamer->WriteStringList("FallbackFonts", FFallbackFonts);
  streamer->WriteDateTime("DateCreated", FDateCreated);
  streamer->PushElement("Images");
  for (int i = 0; i < FImages->Count(); ++i) {
    streamer->PushElement(std::to_string(i));
    FImages->Item(i)->WriteElement(streamer);
    streamer->PopElement();
  }
  streamer->PopElement();
  streamer->PushElement("Pages");
  for (int p = 0; p < PageCount(); ++p) {
    streamer->PushElement(std::to_string(p));
    Pages(p)->WriteElement(streamer, nullptr);
    streamer->PopElement();
  }
  streamer->PopElement();
  streamer->PushElement("Variables");
  for (int i = 0; i < FVariables->Count(); ++i) {
    streamer->PushElement(std::to_string(i));
    FVariables->Items(i)->WriteElement(streamer);
    streamer->PopElement();
  }
  streamer->PopElement();
  streamer->PopElement();
}

namespace {
// Enters list member `i` of the current element; a member that is not an
// object is a reading error.
void EnterListMember(TLumReportStreamer* streamer, int i, const char* list) {
  // On success the member is left as the current element, and the caller must pop it after
  // reading.
  TLumStreamerElement* e = streamer->GetChild(i);
  if (!streamer->IsElement(e)) ReportError("Member %d of \"%s\" is not an object.", i, list);
  streamer->PushElement(e);
}
}  // namespace

void TLumCustomReport::ReadElement(TLumReportStreamer* streamer) {
  // Old references go first, because reading adds new ones and FixupReferences at the end would
  // otherwise resolve the stale ones again.
  ClearReferenceList();
  if (TLumStreamerElement* rep = streamer->FindElement("Report")) {
    streamer->PushElement(rep);
    TLumReportComponent::ReadElement(streamer);
    // The current value serves as the default, so a missing entry keeps what the report already
    // has.
    FTitle = streamer->ReadString("Title", FTitle);
    FAuthor = streamer->ReadString("Author", FAuthor);
    FTwoPass = streamer->ReadBoolean("TwoPass", FTwoPass);
    streamer->ReadStringList("FallbackFonts", FFallbackFonts);
    FDateCreated = streamer->ReadDateTime("DateCreated", platform::Now());
    if (TLumStreamerElement* images = streamer->FindElement("Images")) {
      streamer->PushElement(images);
      int n = streamer->ChildCount();
      for (int i = 0; i < n; ++i) {
        EnterListMember(streamer, i, "Images");
        FImages->AddImageItem()->ReadElement(streamer);
        streamer->PopElement();
      }
      streamer->PopElement();
    }
    if (TLumStreamerElement* pages = streamer->FindElement("Pages")) {
      streamer->PushElement(pages);
      int n = streamer->ChildCount();
      for (int i = 0; i < n; ++i) {
        EnterListMember(streamer, i, "Pages");
        // The report is passed as owner, so the page is freed with it even if reading throws
        // halfway.
        auto* page = new TLumReportPage(this);
        page->ReadElement(streamer);
        streamer->PopElement();
      }
      streamer->PopElement();
    }
    if (TLumStreamerElement* vars = streamer->FindElement("Variables")) {
      // The present variables are cleared only when the stream has a "Variables" element. Clearing
      // also keeps the names read from colliding with old ones in SetName.
      FVariables->Clear();
      streamer->PushElement(vars);
      int n = streamer->ChildCount();
      for (int i = 0; i < n; ++i) {
        EnterListMember(streamer, i, "Variables");
        TLumReportVariable* v = FVariables->Add();
        try {
          v->ReadElement(streamer);
        } catch (...) {
          // The variable was added before reading, so a failed one is taken out again and no
          // half-read entry remains. Those read before it stay.
          FVariables->Delete(FVariables->IndexOf(v));
          throw;
        }
        streamer->PopElement();
      }
      streamer->PopElement();
    }
    streamer->PopElement();
  }
  // Runs after all pages have been read, so a reference may point to an element that comes later
  // in the stream.
  FixupReferences();
}

// ---- exporters -------------------------------------------------------------------------

const TLumExporterClass& TLumReportExporter::StaticClass() {
  // Built on first call and kept for the rest of the program. The manager stores the address of
  // such a description and not a copy, so it has to live as long as its registration.
  static const TLumExporterClass meta{
      "TLumReportExporter", nullptr, "TLumReportExporter", "", "", false, {}, nullptr};
  return meta;
}

void TLumExporterClass::RegisterExporter() const {
  ReportExportManager().RegisterExport(this);
}

TLumReportExporter::TLumReportExporter(TComponent* owner) : TComponent(owner) {}

TLumReportExporter::~TLumReportExporter() {
  Destroying();
  SetReport(nullptr);
}

// Moves the free notification from the old report to the new one. The two locks are held one after
// the other and never together, so two exporters swapping reports can't block each other.
void TLumReportExporter::SetReport(TLumCustomReport* report) {
  if (FReport == report) return;
  // Exporters of runs on several threads subscribe to the same report.
  if (FReport) {
    std::lock_guard<std::mutex> lock(FReport->RunSetupLock());
    FReport->RemoveFreeNotification(this);
  }
  FReport = report;
  if (FReport) {
    std::lock_guard<std::mutex> lock(FReport->RunSetupLock());
    FReport->FreeNotification(this);
  }
}

void TLumReportExporter::SetBaseFileName(const std::string& v) {
  if (FBaseFileName != v) FBaseFileName = v;
}

// Ignores the name; an exporter that writes to a named file has to override this.
void TLumReportExporter::SetFileName(const std::string&) {}

// Uses pages that are already prepared and runs the report only if there are none and FAutoRun is
// set. If there are still no pages, nothing is exported.
void TLumReportExporter::Execute() {
  if (!FReport) return;
  if (FReport->RTObjects().empty() && FAutoRun) FReport->RunReport();
  if (!FReport->RTObjects().empty()) DoExecute(FReport->RTObjects());
}

void TLumReportExporter::DoExecute(
    const std::vector<std::unique_ptr<TLumReportCustomPage>>& rtPages) {
  BeginPages();
  for (const auto& page : rtPages) RenderPage(*page);
  EndPages();
}

// The base class can't export, so this raises an error. A real exporter must override it, while
// RenderPage and EndPages may stay empty.
void TLumReportExporter::BeginPages() {
  ReportError("%s does not implement exporting.", ClassName());
}
void TLumReportExporter::RenderPage(TLumReportCustomPage&) {}
void TLumReportExporter::EndPages() {}

void TLumReportExporter::RenderImage(const TLumReportRect&, const platform::TRGBAImage&) {}

void TLumReportExporter::RenderUnknownElement(const TLumReportPoint& offset,
                                              TLumReportElement* element, int dpi) {
  if (!element) return;
  // The layout worked out for the run takes precedence over the design layout, which serves
  // elements that have none.
  const TLumReportLayout* l = element->RTLayout() ? element->RTLayout() : element->Layout();
  TLumReportElementFactory& f = gElementFactory();
  // A renderer made for this exporter and element class draws directly. Failing that, the element
  // is drawn as a picture, and if no image renderer exists either, it is left out.
  if (TLumReportElementRenderer r = f.FindRenderer(ExporterClass(), element->ClassType())) {
    r(offset, element, this, dpi);
    return;
  }
  TLumImageRenderCallback ir = f.FindImageRenderer(element->ClassType());
  if (!ir) return;
  // Pixels of the element's size at the given resolution (checked conversions).
  int w = platform::RoundTo<int>(static_cast<double>(l->Width()) * dpi / 25.4);
  int h = platform::RoundTo<int>(static_cast<double>(l->Height()) * dpi / 25.4);
  platform::TRGBAImage picture(w, h);
  ir(element, &picture);
  TLumReportRect rect{l->Top() + offset.Top, l->Left() + offset.Left, l->Width(), l->Height()};
  RenderImage(rect, picture);
}

void TLumReportExporter::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  // The report is going away, so the pointer is only cleared. SetReport would call back into the
  // dying report to unsubscribe.
  if (operation == platform::opRemove && component == static_cast<TComponent*>(FReport))
    FReport = nullptr;
}

TLumReportExportManager::TLumReportExportManager(TComponent* owner) : TComponent(owner) {}
TLumReportExportManager::~TLumReportExportManager() = default;

// Names must be unique, since exporters are looked up by them. The null test has to come first,
// because the next check reads the name through the pointer.
void TLumReportExportManager::RegisterExport(const TLumExporterClass* exporterClass) {
  if (!exporterClass) ReportError("Attempt to register empty exporter");
  if (IndexOfExporter(std::string(exporterClass->Name)) >= 0)
    ReportError("Attempt to register duplicate exporter: \"%s\"", exporterClass->Name);
  auto reg = std::make_unique<TLumReportExportReg>();
  reg->ExporterClass = exporterClass;
  FRegs.push_back(std::move(reg));
}

void TLumReportExportManager::UnRegisterExport(const TLumExporterClass* exporterClass) {
  int i = IndexOfExporter(exporterClass);
  if (i >= 0) FRegs.erase(FRegs.begin() + i);
}

const TLumExporterClass* TLumReportExportManager::Exporter(int index) const {
  if (index < 0 || index >= ExporterCount())
    throw platform::EListError("List index (%d) out of bounds", index);
  return FRegs[static_cast<size_t>(index)]->ExporterClass;
}

int TLumReportExportManager::IndexOfExporter(const std::string& name) const {
  for (int i = ExporterCount() - 1; i >= 0; --i)
    if (platform::SameText(FRegs[static_cast<size_t>(i)]->ExporterClass->Name, name)) return i;
  return -1;
}

int TLumReportExportManager::IndexOfExporter(const TLumExporterClass* exporterClass) const {
  for (int i = ExporterCount() - 1; i >= 0; --i)
    if (FRegs[static_cast<size_t>(i)]->ExporterClass == exporterClass) return i;
  return -1;
}

TLumExporterConfigHandler TLumReportExportManager::ExporterConfigHandler(
    const TLumExporterClass* exporterClass) const {
  int i = IndexOfExporter(exporterClass);
  return i < 0 ? TLumExporterConfigHandler() : FRegs[static_cast<size_t>(i)]->OnConfig;
}

// The class must be registered beforehand; for an unknown class the handler is dropped without an
// error. Unregistering a class discards its handler too.
void TLumReportExportManager::SetExporterConfigHandler(const TLumExporterClass* exporterClass,
                                                       TLumExporterConfigHandler handler) {
  int i = IndexOfExporter(exporterClass);
  if (i >= 0) FRegs[static_cast<size_t>(i)]->OnConfig = std::move(handler);
}

// Only one handler is called: the one set for the class, else the class's default, else the
// manager's general callback. Returns false if the handler cancels or there is no exporter; with
// no handler at all the result is true.
bool TLumReportExportManager::ConfigExporter(TLumReportExporter* exporter) {
  if (!exporter) return false;
  TLumExporterConfigHandler h = ExporterConfigHandler(exporter->ExporterClass());
  if (!h) h = exporter->ExporterClass()->DefaultConfig;
  if (!h) h = FOnConfigCallback;
  bool cancel = false;
  if (h) h(this, exporter, cancel);
  return !cancel;
}

TLumReportExportManager& ReportExportManager() {
  // Built on first use, so exporters can register from static initialisers in any order.
  static TLumReportExportManager manager(nullptr);
  return manager;
}

}  // namespace lum::report
