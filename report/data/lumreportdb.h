// Report data sources: named components that hand a report its records one
// at a time, and the typed field descriptions whose values formulas read.
//
// TLumReportData keeps the cursor protocol (Open, First, Next, Eof, Close)
// with record numbers and events; each public step keeps that state and calls
// a protected virtual Do... step that a concrete source overrides. Field values
// are fetched once per record and held in the field descriptions together with
// the values of the record before, so formulas read held values only.
// TLumReportDatasetData fills the steps from any dataset of the platform's
// dataset framework (the DBF table, the in-memory dataset, ...).
//
// Ownership: a data source owns its field list; the dataset of a
// TLumReportDatasetData is not owned and is forgotten when it is released.
// Errors: EReportError with the fixed texts below; dataset errors pass on
// except where noted (a missing dataset field reads as null).
//
// The report's own list of data sources (TLumReportDataCollection) lives with
// the report in the model; FindReportData / AsReportData below give typed
// access to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "expr/lumexprresult.h"
#include "platform/component.h"
#include "platform/dataset.h"
#include "platform/variant.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportelement.h"
#include "report/model/lumreporttypes.h"

namespace lum::expr {
class TLumExprIdentifierDef;
}

namespace lum::report {

class TLumReportData;
class TLumReportDataFields;

// "String", "Boolean", "Integer", "Float", "DateTime", "Stream", "Currency";
// "" for a value outside the enumeration.
const char* ReportFieldKindNames(TLumReportFieldKind kind);

// The field kind of a dataset type. Binary blobs and byte fields are
// rfkStream (their value is the Base64 text of the content); text memos
// (ftMemo, ftFmtMemo, ftWideMemo, ftOraClob) are rfkString, like any other
// type without a kind of its own.
TLumReportFieldKind DatasetTypeToFieldKind(platform::TFieldType type);

// Answers whether a read should give the previous record's value.
using TLumReportQueryUsePrevValue = std::function<bool()>;
using TLumReportDataNotifyEvent = std::function<void(TLumReportData* sender)>;
using TLumReportGetEOFEvent = std::function<void(TLumReportData* sender, bool& isEOF)>;

// ---- fields ------------------------------------------------------------------

class TLumReportDataField : public platform::TCollectionItem {
 public:
  explicit TLumReportDataField(platform::TCollection* collection);
  const char* ClassName() const override { return "TLumReportDataField"; }

  // Published: FieldName, FieldKind, DisplayWidth.
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& v);
  TLumReportFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TLumReportFieldKind v) { FFieldKind = v; }
  int32_t DisplayWidth() const { return FDisplayWidth; }
  void SetDisplayWidth(int32_t v) { FDisplayWidth = v; }

  // Held values: of the current record and of the record before.
  const platform::TVariant& Value() const { return FValue; }
  const platform::TVariant& PrevValue() const { return FPrevValue; }

  const TLumReportQueryUsePrevValue& OnGetUsePrevValue() const { return FOnGetUsePrevValue; }
  void SetOnGetUsePrevValue(TLumReportQueryUsePrevValue v) { FOnGetUsePrevValue = std::move(v); }
  // The expression identifier under which the field is known during a run (not owned).
  expr::TLumExprIdentifierDef* ExprIdentifierDef() const { return FExprIdentifierDef; }
  void SetExprIdentifierDef(expr::TLumExprIdentifierDef* v) { FExprIdentifierDef = v; }

  // The owning list, and its data source (null when the field is not in a list).
  TLumReportDataFields* Fields() const;
  TLumReportData* ReportData() const;

  // Fresh value from the data source (null without one); does not change the held values.
  platform::TVariant GetValue() const;
  // Previous := current (SavePrevious) or the empty text; current := GetValue.
  void InitValue(bool savePrevious);
  // Previous := current; the current value stays.
  void SavePrevious() { FPrevValue = FValue; }
  // Value handler of the field's expression identifier: fills `result` by the
  // identifier's result type from the held value (the previous one when
  // OnGetUsePrevValue answers true). Null gives the type's zero value; other
  // values go through the variant conversions, whose errors pass on. Without
  // an identifier `result` is left as it is. `name` is not used.
  void GetRTValue(expr::TLumExpressionResult& result, const std::string& name) const;

  // From another data field: DisplayWidth, FieldKind, FieldName,
  // OnGetUsePrevValue and ExprIdentifierDef (not the values). Other sources raise
  // the platform's "Cannot assign" error.
  void Assign(const platform::TPersistent* source) override;

 private:
  int32_t FDisplayWidth = 0;
  TLumReportFieldKind FFieldKind = rfkString;
  std::string FFieldName;
  platform::TVariant FValue;
  platform::TVariant FPrevValue;
  TLumReportQueryUsePrevValue FOnGetUsePrevValue;
  expr::TLumExprIdentifierDef* FExprIdentifierDef = nullptr;
};

class TLumReportDataFields : public platform::TTypedCollection<TLumReportDataField> {
 public:
  TLumReportDataFields() = default;
  const char* ClassName() const override { return "TLumReportDataFields"; }

  // The data source that owns the list (not owned; may be null).
  TLumReportData* ReportData() const { return FReportData; }
  void SetReportData(TLumReportData* v) { FReportData = v; }

  TLumReportDataField* Fields(int index) const { return Items(index); }
  // Appends a field with that name and kind (DisplayWidth 0).
  TLumReportDataField* AddField(const std::string& name, TLumReportFieldKind kind);
  // Case-insensitive, searched from the last field to the first; -1 when absent.
  int IndexOfField(std::string_view name) const;
  TLumReportDataField* FindField(std::string_view name) const;
  // EReportError "%s: No such field : \"%s\"" (data source name, asked name).
  TLumReportDataField* FieldByName(std::string_view name) const;
  // Counts renames of the list's fields (lookups remembered by name check it).
  uint64_t RenameCount() const { return FRenameCount; }
  void NoteRename() { ++FRenameCount; }

 private:
  TLumReportData* FReportData = nullptr;
  uint64_t FRenameCount = 0;
};

// ---- data sources -------------------------------------------------------------

class TLumReportData : public TLumReportComponent {
 public:
  explicit TLumReportData(platform::TComponent* owner);
  ~TLumReportData() override;
  const char* ClassName() const override { return "TLumReportData"; }

  TLumReportDataFields* DataFields() const { return FDataFields.get(); }
  int32_t RecNo() const { return FRecNo; }

  // Published events (after Name and Tag): OnOpen, OnClose, OnFirst, OnNext, OnGetEOF.
  TLumReportDataNotifyEvent OnOpen;
  TLumReportDataNotifyEvent OnClose;
  TLumReportDataNotifyEvent OnFirst;
  TLumReportDataNotifyEvent OnNext;
  TLumReportGetEOFEvent OnGetEOF;

  // Cursor protocol. Open does nothing when already open; otherwise OnOpen,
  // DoOpen, InitFieldDefs, then open with RecNo 1 and, unless at the end, the
  // first record's values held. First: RecNo 1, OnFirst, DoFirst, values read.
  // Next: RecNo + 1, OnNext, DoNext, values read unless at the end; at the
  // end the previous values become the last record's (the current ones stay). Close: OnClose,
  // closed, DoClose, RecNo -1.
  void Open();
  void First();
  void Next();
  void Close();
  // End of data: OnGetEOF may declare it; otherwise DoEOF decides.
  // (Spelled Eof: EOF is a C macro.)
  bool Eof();
  // EReportError "Calling InitDataFields to change the Datafields collection
  // after Open() is not allowed." when open; otherwise DoInitDataFields.
  void InitFieldDefs();
  void InitFieldValues(bool savePrevious);
  bool IsOpened() { return GetIsOpened(); }

  TLumReportFieldKind GetFieldType(std::string_view name) const;
  // Asks the source on every call (not the held value).
  platform::TVariant GetFieldValue(const std::string& name);
  int IndexOfField(std::string_view name) const { return FDataFields->IndexOfField(name); }

  // Used by fields: the value of `name` in the current record.
  void GetValue(const std::string& name, platform::TVariant& value) { DoGetValue(name, value); }
  // The value of one of this data's own fields in the current record: the same
  // as GetValue with the field's name.
  void GetFieldValueOf(const TLumReportDataField& field, platform::TVariant& value) {
    DoGetFieldValue(field, value);
  }

 protected:
  // Virtual steps (in slot order).
  virtual TLumReportDataFields* CreateDataFields();
  virtual void DoGetValue(const std::string& fieldName, platform::TVariant& value);
  // Reading values record by record: by default DoGetValue with the field's
  // name. A source may answer faster from what it knows about the field, but
  // must give the same value.
  virtual void DoGetFieldValue(const TLumReportDataField& field, platform::TVariant& value) {
    DoGetValue(field.FieldName(), value);
  }
  virtual bool GetIsOpened();
  virtual void DoInitDataFields() {}
  virtual void DoOpen() {}
  virtual void DoFirst() {}
  virtual void DoNext() {}
  virtual void DoClose() {}
  virtual bool DoEOF() { return false; }

  // Call from the constructor of a subclass that overrides CreateDataFields
  // (virtual calls do not reach subclasses during the base constructor).
  void RecreateDataFields();

 private:
  std::unique_ptr<TLumReportDataFields> FDataFields;
  int32_t FRecNo = 0;
  bool FIsOpened = false;
};

// A data source over a dataset of the platform's dataset framework.
class TLumReportDatasetData : public TLumReportData {
 public:
  explicit TLumReportDatasetData(platform::TComponent* owner);
  ~TLumReportDatasetData() override;
  const char* ClassName() const override { return "TLumReportDatasetData"; }

  // Published. Not owned; forgotten when the dataset is released.
  platform::TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(platform::TDataSet* dataset);

  // The base operation, then the dataset's designing flag (and its owned
  // components') on; EndDesigning switches it off first.
  void StartDesigning() override;
  void EndDesigning() override;

 protected:
  void DoGetValue(const std::string& fieldName, platform::TVariant& value) override;
  // DoGetValue's answer without looking both names up on every record: the
  // field's kind source and dataset field are remembered per field and checked
  // against the lists they came from.
  void DoGetFieldValue(const TLumReportDataField& field, platform::TVariant& value) override;
  bool GetIsOpened() override;
  void DoInitDataFields() override;
  void DoOpen() override;
  void DoFirst() override;
  void DoNext() override;
  void DoClose() override;
  bool DoEOF() override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  // What DoGetValue would look up for the report field at the same index.
  struct TFieldLink {
    const TLumReportDataField* Owner = nullptr;
    std::string Name;                                 // the owner's name when linked
    const TLumReportDataField* KindSource = nullptr;  // the last report field of that name
    platform::TField* Field = nullptr;                // the dataset field of that name, or none
  };
  // Valid for this dataset, its field list generation and the report field
  // list's membership (count and next item ID, which never repeats) and names.
  bool LinksValid() const;
  void Relink();

  platform::TDataSet* FDataSet = nullptr;
  platform::TComponent* FDataSetComponent = nullptr;  // the same object, for release checks
  std::vector<TFieldLink> FLinks;
  const platform::TDataSet* FLinkedDataSet = nullptr;
  uint64_t FLinkedGeneration = 0;
  int FLinkedCount = -1;
  int FLinkedNextID = -1;
  uint64_t FLinkedRenames = 0;
};

// ---- the report's list ---------------------------------------------------------

// The item's data source as a TLumReportData (null when it holds none or
// another kind of component).
TLumReportData* AsReportData(const TLumReportDataItem* item);
// Typed FindReportData of the report's list.
TLumReportData* FindReportData(const TLumReportDataCollection& list, const std::string& name);

}  // namespace lum::report
