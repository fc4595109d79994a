/*
 * Moves a report through its records and holds every field's current and previous value for
 * formulas. The public cursor steps keep the record number and the open flag, fire the event, and
 * then call a virtual Do step, which the dataset source passes on to its dataset. After a move,
 * InitFieldValues makes each field pull its value back through GetFieldValueOf, and expressions
 * later read that held copy through GetRTValue. Open has to come before First, because the dataset
 * source refuses to position an inactive dataset. Opening also fills the field list from the
 * dataset's definitions or checks it against them.
 */
#include "report/data/lumreportdb.h"

#include "expr/lumexprident.h"
#include "platform/base64.h"
#include "platform/streams.h"
#include "platform/strutils.h"
#include "report/model/lumreporterrors.h"

namespace lum::report {

using platform::TVariant;

const char* ReportFieldKindNames(TLumReportFieldKind kind) {
  switch (kind) {
    case rfkString:
      return "String";
    case rfkBoolean:
      return "Boolean";
    case rfkInteger:
      return "Integer";
    case rfkFloat:
      return "Float";
    case rfkDateTime:
      return "DateTime";
    case rfkStream:
      return "Stream";
    case rfkCurrency:
      return "Currency";
  }
  return "";
}

TLumReportFieldKind DatasetTypeToFieldKind(platform::TFieldType type) {
  using namespace platform;
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      // One kind covers all integer widths; GetRTValue reads integers as 64 bits, so the largest
      // of them fits.
      return rfkInteger;
    case ftBoolean:
      return rfkBoolean;
    case ftFloat:
    case ftBCD:
      return rfkFloat;
    case ftCurrency:
      return rfkCurrency;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return rfkDateTime;
    // Binary contents travel as streams (Base64 text); text memos are text,
    // so a memo field prints and compares as the text it holds.
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
      return rfkStream;
    default:
      return rfkString;
  }
}

// ---- TLumReportDataField -----------------------------------------------------------

TLumReportDataField::TLumReportDataField(platform::TCollection* collection)
    : platform::TCollectionItem(collection) {}

void TLumReportDataField::SetFieldName(const std::string& v) {
  // The comparison is exact although lookups ignore case, so changing "id" to "ID" still counts as
  // a rename.
  if (v == FFieldName) return;
  FFieldName = v;
  // The count makes LinksValid fail, so the next read looks the fields up under their new names. A
  // field outside a list has no one to tell.
  if (TLumReportDataFields* list = Fields()) list->NoteRename();
}

TLumReportDataFields* TLumReportDataField::Fields() const {
  return dynamic_cast<TLumReportDataFields*>(Collection());
}

TLumReportData* TLumReportDataField::ReportData() const {
  TLumReportDataFields* list = Fields();
  return list != nullptr ? list->ReportData() : nullptr;
}

TVariant TLumReportDataField::GetValue() const {
  // Null stands as the answer when the field has no data source to ask.
  TVariant v = TVariant::Null();
  if (TLumReportData* data = ReportData()) data->GetFieldValueOf(*this, v);
  return v;
}

// For records A and B, the pair of previous and current runs: empty text and A after First, A and
// B after Next. The Next that reaches the end calls SavePrevious instead, which leaves B and B.
void TLumReportDataField::InitValue(bool savePrevious) {
  if (savePrevious)
    FPrevValue = std::move(FValue);  // FValue is assigned afresh below
  else
    FPrevValue = TVariant(std::string());
  FValue = GetValue();
}

void TLumReportDataField::GetRTValue(expr::TLumExpressionResult& result,
                                     const std::string& name) const {
  (void)name;
  // The callback is asked on every read, so one identifier can give the current value in one place
  // and the previous one in another.
  const TVariant& v = (FOnGetUsePrevValue && FOnGetUsePrevValue()) ? FPrevValue : FValue;
  if (FExprIdentifierDef == nullptr) return;
  expr::TResultType type = FExprIdentifierDef->ResultType();
  bool null = v.IsNull();
  switch (type) {
    case expr::rtBoolean:
      result.ResBoolean = null ? false : v.AsBoolean();
      break;
    case expr::rtInteger:
      result.ResInteger = null ? 0 : v.AsInt64();
      break;
    case expr::rtFloat:
      result.ResFloat = null ? 0.0 : v.AsDouble();
      break;
    case expr::rtDateTime:
      result.ResDateTime = null ? 0.0 : v.AsDateTime();
      break;
    case expr::rtString:
      result.ResString = null ? std::string() : v.AsString();
      break;
    case expr::rtCurrency:
      result.ResCurrency = null ? platform::Currency{} : v.AsCurrency();
      break;
    default:
      // Leaves without setting ResultType, so for a type not handled here the caller's result
      // stays wholly unchanged.
      return;
  }
  result.ResultType = type;
}

void TLumReportDataField::Assign(const platform::TPersistent* source) {
  if (const auto* f = dynamic_cast<const TLumReportDataField*>(source)) {
    FDisplayWidth = f->FDisplayWidth;
    FFieldKind = f->FFieldKind;
    // Goes through the setter, unlike its neighbours, so that the target's list counts the rename
    // and drops its remembered links.
    SetFieldName(f->FFieldName);
    FOnGetUsePrevValue = f->FOnGetUsePrevValue;
    FExprIdentifierDef = f->FExprIdentifierDef;
    return;
  }
  platform::TCollectionItem::Assign(source);
}

// ---- TLumReportDataFields ----------------------------------------------------------

TLumReportDataField* TLumReportDataFields::AddField(const std::string& name,
                                                    TLumReportFieldKind kind) {
  // The field joins the list before it is named, so SetFieldName can reach the list and count the
  // change.
  TLumReportDataField* f = Add();
  try {
    f->SetFieldName(name);
    f->SetFieldKind(kind);
  } catch (...) {
    delete f;  // leaves the list
    throw;
  }
  return f;
}

int TLumReportDataFields::IndexOfField(std::string_view name) const {
  // Searching backwards lets the last of several equal names win: with "ID", "Name", "id", asking
  // for "ID" gives 2. Relink relies on the same rule for the kind of a duplicated field.
  for (int i = Count() - 1; i >= 0; --i)
    if (platform::SameText(Items(i)->FieldName(), name)) return i;
  return -1;
}

TLumReportDataField* TLumReportDataFields::FindField(std::string_view name) const {
  int i = IndexOfField(name);
  return i < 0 ? nullptr : Items(i);
}

TLumReportDataField* TLumReportDataFields::FieldByName(std::string_view name) const {
  TLumReportDataField* f = FindField(name);
  if (f == nullptr)
    ReportError("%s: No such field : \"%s\"",
                FReportData != nullptr ? FReportData->Name() : std::string(), std::string(name));
  return f;
}

// ---- TLumReportData -----------------------------------------------------------------

TLumReportData::TLumReportData(platform::TComponent* owner) : TLumReportComponent(owner) {
  RecreateDataFields();
}

TLumReportData::~TLumReportData() {
  FDataFields.reset();
}

TLumReportDataFields* TLumReportData::CreateDataFields() {
  return new TLumReportDataFields();
}

void TLumReportData::RecreateDataFields() {
  // Frees the former list with its fields, so pointers to them do not survive this call.
  FDataFields.reset(CreateDataFields());
  // Without this back pointer the fields find no data source and read as null.
  FDataFields->SetReportData(this);
}

void TLumReportData::DoGetValue(const std::string&, TVariant& value) {
  value = TVariant::Null();
}

bool TLumReportData::GetIsOpened() {
  return FIsOpened;
}

void TLumReportData::InitFieldDefs() {
  if (IsOpened())
    ReportError(
        "Calling InitDataFields to change the Datafields collection after Open() is not "
        "allowed.");
  DoInitDataFields();
}

void TLumReportData::InitFieldValues(bool savePrevious) {
  for (int i = 0; i < FDataFields->Count(); ++i) FDataFields->Items(i)->InitValue(savePrevious);
}

void TLumReportData::Open() {
  if (IsOpened()) return;
  // Open but no longer opened: the dataset was closed behind our back. Start
  // over as closed, so that the field check below does not take the stale flag
  // for an open source.
  FIsOpened = false;
  // Runs before DoOpen, so a handler can still prepare the source.
  if (OnOpen) OnOpen(this);
  DoOpen();
  // Has to stand between its neighbours: DoOpen makes the field definitions available, and
  // InitFieldDefs raises an error once the open flag is set.
  InitFieldDefs();
  FIsOpened = true;
  FRecNo = 1;
  // With no records the held values are left as they were, though RecNo is already 1.
  if (!Eof()) InitFieldValues(false);
}

void TLumReportData::First() {
  FRecNo = 1;
  if (OnFirst) OnFirst(this);
  DoFirst();
  // Reads without asking Eof, unlike Open and Next, so on empty data the fields take whatever the
  // source answers there.
  InitFieldValues(false);
}

void TLumReportData::Next() {
  // Counted before the event, so an OnNext handler sees the number of the record being moved to.
  // After three records the final Next leaves RecNo at 4.
  ++FRecNo;
  if (OnNext) OnNext(this);
  DoNext();
  if (!Eof()) {
    InitFieldValues(true);
    return;
  }
  // Past the last record, the previous values are the last record's, so
  // formulas that read previous values (group footers) see the record that
  // closed the data.
  for (int i = 0; i < FDataFields->Count(); ++i) FDataFields->Items(i)->SavePrevious();
}

void TLumReportData::Close() {
  if (OnClose) OnClose(this);
  // Cleared after OnClose, whose handler still finds the source open, and before DoClose, so an
  // error while closing does not leave it marked as open.
  FIsOpened = false;
  DoClose();
  FRecNo = -1;
}

bool TLumReportData::Eof() {
  bool isEOF = false;
  if (OnGetEOF) OnGetEOF(this, isEOF);
  // A handler can only bring the end forward: if it leaves false, the source still decides.
  if (!isEOF) isEOF = DoEOF();
  return isEOF;
}

TLumReportFieldKind TLumReportData::GetFieldType(std::string_view name) const {
  return FDataFields->FieldByName(name)->FieldKind();
}

TVariant TLumReportData::GetFieldValue(const std::string& name) {
  TVariant v;
  DoGetValue(name, v);
  return v;
}

// ---- TLumReportDatasetData --------------------------------------------------------------

namespace {

constexpr const char* SNoDataset = "No dataset has been assigned.";

// The whole content of the stream from its start as standard Base64 (RFC 4648
// alphabet, "=" padding, no line breaks).
std::string StreamToBase64(const platform::TMemoryStream& stream) {
  return platform::EncodeBase64(stream.View());
}

}  // namespace

TLumReportDatasetData::TLumReportDatasetData(platform::TComponent* owner) : TLumReportData(owner) {}

TLumReportDatasetData::~TLumReportDatasetData() {
  // Withdraws the release notification, so the dataset does not keep a pointer to this object
  // after it is gone.
  SetDataSet(nullptr);
}

void TLumReportDatasetData::SetDataSet(platform::TDataSet* dataset) {
  if (dataset == FDataSet) return;
  // The old dataset is neither closed nor freed, only told to stop notifying. Remembered links
  // need no clearing, since LinksValid compares the dataset.
  if (FDataSet != nullptr) FDataSet->RemoveFreeNotification(this);
  FDataSet = dataset;
  FDataSetComponent = dataset;
  if (FDataSet != nullptr) FDataSet->FreeNotification(this);
}

void TLumReportDatasetData::Notification(platform::TComponent* component,
                                         platform::TOperation operation) {
  TLumReportData::Notification(component, operation);
  // Compared as plain components: during its release the dataset is no
  // longer a whole TDataSet.
  if (operation == platform::opRemove && component != nullptr && component == FDataSetComponent) {
    FDataSet = nullptr;
    FDataSetComponent = nullptr;
  }
}

void TLumReportDatasetData::StartDesigning() {
  TLumReportData::StartDesigning();
  if (FDataSet != nullptr) FDataSet->SetDesigning(true, true);
}

void TLumReportDatasetData::EndDesigning() {
  if (FDataSet != nullptr) FDataSet->SetDesigning(false, true);
  TLumReportData::EndDesigning();
}

bool TLumReportDatasetData::GetIsOpened() {
  bool opened = TLumReportData::GetIsOpened();
  // Both sides must agree. A dataset closed elsewhere makes this false, which lets Open start
  // again; one opened elsewhere does not count as opened here.
  if (opened) opened = FDataSet != nullptr && FDataSet->Active();
  return opened;
}

void TLumReportDatasetData::DoOpen() {
  TLumReportData::DoOpen();
  if (FDataSet == nullptr) ReportError(SNoDataset);
  FDataSet->Open();
}

void TLumReportDatasetData::DoFirst() {
  if (FDataSet == nullptr) ReportError(SNoDataset);
  if (!FDataSet->Active()) ReportError("Dataset has not been opened yet");
  TLumReportData::DoFirst();
  FDataSet->First();
}

void TLumReportDatasetData::DoNext() {
  TLumReportData::DoNext();
  if (FDataSet == nullptr) ReportError(SNoDataset);
  FDataSet->Next();
}

void TLumReportDatasetData::DoClose() {
  TLumReportData::DoClose();
  // A missing dataset is no error here, so a source whose dataset was released first can still be
  // closed.
  if (FDataSet != nullptr) FDataSet->Close();
}

bool TLumReportDatasetData::DoEOF() {
  // Without a dataset there is nothing to read: the data is at its end.
  return FDataSet == nullptr || FDataSet->Eof();
}

void TLumReportDatasetData::DoGetValue(const std::string& fieldName, TVariant& value) {
  // Sets null first, which is what the early returns below leave in place.
  TLumReportData::DoGetValue(fieldName, value);
  // Looks the name up in the report's own list and raises an error if it is absent there; only a
  // name missing from the dataset reads as null.
  if (GetFieldType(fieldName) == rfkStream) {
    if (FDataSet == nullptr) return;
    try {
      platform::TField& field = FDataSet->FieldByName(fieldName);
      platform::TMemoryStream stream;
      if (auto* blob = dynamic_cast<platform::TBlobField*>(&field))
        blob->SaveToStream(stream);
      else
        stream.WriteString(field.AsString());  // byte fields: their raw bytes
      // Every three bytes become four characters, with padding at the end: the two bytes of "Hi"
      // give "SGk=".
      value = TVariant(StreamToBase64(stream));
    } catch (const platform::EDatabaseError&) {
      value = TVariant::Null();
    }
    return;
  }
  if (FDataSet == nullptr) return;
  try {
    value = FDataSet->FieldByName(fieldName).Value();
  } catch (const platform::EDatabaseError&) {
    value = TVariant::Null();
  }
}

bool TLumReportDatasetData::LinksValid() const {
  const TLumReportDataFields* fields = DataFields();
  // Count and next ID work together: deleting one field and adding another leaves the count equal
  // but moves the next ID. Kinds need no stamp because they are read through KindSource each time,
  // and a field that changed its index is caught by the Owner test in DoGetFieldValue.
  return FDataSet != nullptr && FLinkedDataSet == FDataSet &&
         FLinkedGeneration == FDataSet->Fields().Generation() && FLinkedCount == fields->Count() &&
         FLinkedNextID == fields->NextID() && FLinkedRenames == fields->RenameCount();
}

void TLumReportDatasetData::Relink() {
  const TLumReportDataFields* fields = DataFields();
  FLinks.assign(static_cast<size_t>(fields->Count()), TFieldLink{});
  for (int i = 0; i < fields->Count(); ++i) {
    TFieldLink& link = FLinks[static_cast<size_t>(i)];
    link.Owner = fields->Items(i);
    link.Name = link.Owner->FieldName();
    // Not always the owner itself: if fields 0 and 3 are both named "ID", both take their kind
    // from field 3, as GetFieldType would.
    link.KindSource = fields->FindField(link.Name);
    link.Field = FDataSet->FindField(link.Name);
  }
  // The stamps are written last, so if a lookup above fails they still mismatch and the next read
  // links again.
  FLinkedDataSet = FDataSet;
  FLinkedGeneration = FDataSet->Fields().Generation();
  FLinkedCount = fields->Count();
  FLinkedNextID = fields->NextID();
  FLinkedRenames = fields->RenameCount();
}

void TLumReportDatasetData::DoGetFieldValue(const TLumReportDataField& field, TVariant& value) {
  if (FDataSet == nullptr) {
    DoGetValue(field.FieldName(), value);
    return;
  }
  // The first read always links, since no dataset is remembered yet.
  if (!LinksValid()) Relink();
  const int index = field.Index();
  // The sign is tested before the cast, because a negative index would turn into a huge unsigned
  // one.
  const TFieldLink* link = index >= 0 && static_cast<size_t>(index) < FLinks.size()
                               ? &FLinks[static_cast<size_t>(index)]
                               : nullptr;
  // A field of another list, and streams: the lookups by name decide.
  if (link == nullptr || link->Owner != &field || link->KindSource == nullptr ||
      link->KindSource->FieldKind() == rfkStream) {
    DoGetValue(field.FieldName(), value);
    return;
  }
  value = TVariant::Null();
  if (link->Field == nullptr) return;  // FieldByName would fail: null
  try {
    value = link->Field->Value();
  } catch (const platform::EDatabaseError&) {
    value = TVariant::Null();
  }
}

void TLumReportDatasetData::DoInitDataFields() {
  TLumReportData::DoInitDataFields();
  if (FDataSet == nullptr) ReportError(SNoDataset);
  // A dataset that has not described its fields yet is opened for the check
  // and closed again afterwards, whatever happens in between.
  bool openedHere = false;
  // During Open the dataset is normally active already, so this serves InitFieldDefs when it is
  // called on its own.
  if (FDataSet->FieldDefs().Count() == 0 && !FDataSet->Active()) {
    FDataSet->Open();
    openedHere = true;
  }
  struct CloseAgain {
    platform::TDataSet* ds;
    bool active;
    ~CloseAgain() {
      if (active) {
        // An exception leaving a destructor while another is in flight would end the program, so a
        // failing Close is swallowed and the first error gets through.
        try {
          ds->Close();
        } catch (...) {
        }
      }
    }
  } closeAgain{FDataSet, openedHere};

  const platform::TFieldDefs& defs = FDataSet->FieldDefs();
  TLumReportDataFields* fields = DataFields();
  // A different count means a rebuild, an equal count a comparison: three fields against four
  // definitions are cleared and made anew, while three against three with one name changed end in
  // the "Unexpected field" error.
  if (fields->Count() != 0 && fields->Count() != defs.Count()) fields->Clear();
  // Taken after the clearing and before the loop, since the first AddField would make the list
  // look filled and the second definition unexpected.
  bool wasEmpty = fields->Count() == 0;
  for (int i = 0; i < defs.Count(); ++i) {
    const platform::TFieldDef& def = defs[i];
    TLumReportFieldKind kind = DatasetTypeToFieldKind(def.DataType());
    TLumReportDataField* f = fields->FindField(def.Name());
    if (f != nullptr) {
      if (f->FieldKind() != kind)
        ReportError("Field type for field \"%s\" changed. Expected \"%s\", got \"%s\"",
                    f->FieldName(), std::string(ReportFieldKindNames(f->FieldKind())),
                    std::string(ReportFieldKindNames(kind)));
    } else if (!wasEmpty) {
      ReportError("Unexpected field in dataset: \"%s\"", def.Name());
    } else {
      fields->AddField(def.Name(), kind);
    }
  }
}

// ---- the report's list ----------------------------------------------------------------------

TLumReportData* AsReportData(const TLumReportDataItem* item) {
  // A null Data() passes through the cast as null, so only the item itself needs the test.
  return item != nullptr ? dynamic_cast<TLumReportData*>(item->Data()) : nullptr;
}

TLumReportData* FindReportData(const TLumReportDataCollection& list, const std::string& name) {
  return dynamic_cast<TLumReportData*>(list.FindReportData(name));
}

}  // namespace lum::report
