// The dataset framework: an abstract record set (TDataSet) with field
// definitions, typed field objects, a navigation state machine and a small
// record-buffer protocol that concrete storages (the DBF table, the in-memory
// dataset of memdataset.h) implement.
//
// Ownership: a dataset owns its field definitions (TFieldDefs) and its field
// objects (TFields). Field objects are created from the definitions when the
// dataset opens and destroyed when it closes, so a TField* is valid only while
// the dataset stays open. Record buffers are plain byte vectors allocated
// through AllocRecordBuffer and owned by the framework.
//
// Errors: misuse and storage failures raise EDatabaseError (or a subclass of
// it, such as the DBF engine's EDbfError).
//
// Navigation model. The framework keeps one active record buffer. Moving
// (First, Next, Prior, Last, MoveBy) asks the storage for one record with
// GetRecord(buffer, mode): gmNext/gmPrior move the storage's cursor one
// acceptable record on, gmCurrent re-reads the record under the cursor. Before
// a relative move the framework puts the storage's cursor back on the active
// record with InternalSetToRecord(activeBuffer), so a storage may freely move
// its cursor in between (a failed read at the end leaves it past the end).
//   Open   -> InternalOpen, field objects, then on the first record (BOF true;
//             EOF true as well when there is none).
//   First  -> InternalFirst, read gmNext: BOF true.
//   Last   -> InternalLast,  read gmPrior: EOF true.
//   Next   -> read gmNext; none: EOF true and the last record stays active.
//   Prior  -> read gmPrior; none: BOF true and the first record stays active.
//
// Storage hooks an implementation overrides (protected, except the public
// GetFieldData, SetFieldData and CreateBlobStream that field objects call):
//   AllocRecordBuffer                 a zeroed buffer of the storage's layout
//   GetRecord(buf, mode, doCheck)     fill buf with the next/prior/current record
//   InternalOpen / InternalClose / IsCursorOpen
//   InternalInitFieldDefs             fill FieldDefs() (may be called while closed)
//   InternalFirst / InternalLast      cursor before the first / after the last record
//   InternalSetToRecord(buf)          cursor onto the record held in buf
//   Get/SetBookmarkData, Get/SetBookmarkFlag, InternalGotoBookmark, CompareBookmarks
//   GetFieldData / SetFieldData       one field of the current record (layouts below)
//   CreateBlobStream                  whole blob content as a stream
//   InternalInitRecord / InternalEdit / InternalInsert / InternalPost /
//   InternalCancel / InternalDelete   editing
//   GetRecordCount / GetRecNo / DoSetRecNo / GetCanModify / InternalRefresh
// A storage fills FieldDefs() in InternalOpen (the framework then creates the
// field objects, and destroys them after InternalClose); it may leave
// IsCursorOpen() false to decline opening without an error. GetRecord applies
// the storage's filter and calls RecordAccepted(buffer) for OnFilterRecord.
// Moves a storage makes on its own (SetRecNo, searches) go through
// DoBeforeScroll / Resync / DoAfterScroll. A storage's destructor calls
// Destroying() and Close(): the base destructor can no longer reach the
// storage's InternalClose.
//
// Field data layouts (GetFieldData/SetFieldData, buffer of DataSize() bytes,
// host byte order; nativeFormat only differs for date and time types):
//   ftString ftFixedChar ftWideString ftGuid   Size bytes of text + NUL (DataSize = Size + 1)
//   ftSmallint                                  int16
//   ftWord                                      uint16
//   ftBoolean                                   uint16, 0 = false, otherwise true
//   ftInteger ftAutoInc                         int32
//   ftLargeint                                  int64
//   ftFloat ftCurrency                          double
//   ftBCD                                       int64, the value x 10000 (Currency)
//   ftDate ftTime ftDateTime ftTimeStamp        double TDateTime (nativeFormat false)
//                                               native ftDate: int32 days since 0001-01-01 + 1
//                                               native ftTime: int32 milliseconds since midnight
//                                               native ftDateTime/ftTimeStamp: double TDateTime
//   ftBytes                                     Size bytes
//   ftVarBytes                                  uint16 length + Size bytes (DataSize = Size + 2)
//   blob types                                  no field data: CreateBlobStream; GetFieldData
//                                               with a null buffer answers "not empty"
// GetFieldData answers false for an empty (null) value; a null buffer asks only
// for that answer. SetFieldData with a null buffer clears the field. Field
// objects always ask with nativeFormat false.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/enumset.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/variant.h"

namespace lum::platform {

// Errors of the dataset framework and of every storage built on it.
LUM_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Raises EDatabaseError with the message, prefixed by "<Name>: " when the
// component is given and has a name.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

// Messages of the framework.
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SInactiveDataset =
    "Operation cannot be performed on an inactive dataset";
inline constexpr const char* SActiveDataset = "Operation cannot be performed on an active dataset";
inline constexpr const char* SDatasetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SDatasetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SFieldNotFound = "Field not found : \"%s\"";
inline constexpr const char* SNeedField = "Field %s is required, but not supplied.";
inline constexpr const char* SInvalidTypeConversion = "Invalid type conversion to %s in field %s";
inline constexpr const char* SNotSupported = "Operation not supported by this dataset";

enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftFixedWideChar,
  ftWideMemo
};
constexpr int FieldTypeCount = ftWideMemo + 1;

// "Unknown", "String", "Smallint", ... (the member name without "ft").
const char* FieldTypeName(TFieldType t);
// True for the types whose content is reached through CreateBlobStream.
bool IsBlobFieldType(TFieldType t);
// Bytes of a field data buffer for the type and definition size (layouts above).
int FieldDataSize(TFieldType t, int size);

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TResyncMode : uint8_t { rmExact, rmCenter };
// What a dataset tells the data sources watching it.
enum TDataEvent : uint8_t {
  deFieldChange,    // a field of the current record was written
  deRecordChange,   // the current record was posted or its edit cancelled
  deDataSetChange,  // the whole set may have changed (refresh)
  deDataSetScroll,  // another record became current
  deUpdateState     // opened, closed, edit or insert began or ended
};

// Small option sets (bit n = member n).
enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
enum TIndexOption : uint8_t {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained
};
template <typename E>
using TOptionSet = TSet<E>;
using TFilterOptions = TOptionSet<TFilterOption>;
using TLocateOptions = TOptionSet<TLocateOption>;
using TIndexOptions = TOptionSet<TIndexOption>;

using TRecordBuffer = std::vector<uint8_t>;
using TBookmark = std::vector<uint8_t>;  // empty = no bookmark

class TDataSet;
class TDataSource;
class TField;

// ---------------------------------------------------------------------------
// Field definitions: what the storage offers, before any field object exists.

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType type, int size, bool required, int fieldNo)
      : FName(std::move(name)),
        FDataType(type),
        FSize(size),
        FRequired(required),
        FFieldNo(fieldNo) {}
  const std::string& Name() const { return FName; }
  void SetName(std::string v) { FName = std::move(v); }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType v) { FDataType = v; }
  int Size() const { return FSize; }
  void SetSize(int v) { FSize = v; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int v) { FPrecision = v; }
  bool Required() const { return FRequired; }
  void SetRequired(bool v) { FRequired = v; }
  // 1-based position among the definitions.
  int FieldNo() const { return FFieldNo; }

 private:
  friend class TFieldDefs;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  bool FRequired;
  int FFieldNo;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataset) : FDataSet(dataset) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError for an index outside the list.
  TFieldDef& Items(int index) const;
  TFieldDef& operator[](int index) const { return Items(index); }
  // Appends a definition; FieldNo is its 1-based position.
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  void Delete(int index);
  void Clear();
  // Case-insensitive (ASCII); -1 / nullptr when absent.
  int IndexOf(std::string_view name) const;
  TFieldDef* Find(std::string_view name) const;
  // Asks the dataset to fill the list when it has not done so yet.
  void Update();
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool v) { FUpdated = v; }
  TDataSet* DataSet() const { return FDataSet; }

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
};

// ---------------------------------------------------------------------------
// Field objects: typed access to one column of the current record.

class TField {
 public:
  TField(TDataSet* dataset, const TFieldDef& def);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  const std::string& FieldName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  int Size() const { return FSize; }
  int Precision() const { return FPrecision; }
  bool Required() const { return FRequired; }
  void SetRequired(bool v) { FRequired = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  int FieldNo() const { return FFieldNo; }
  // 0-based position in the dataset's field list.
  int Index() const { return FIndex; }
  int DataSize() const { return FieldDataSize(FDataType, FSize); }
  virtual bool IsBlob() const { return false; }

  // Raw access through the dataset (layouts in the header comment).
  bool GetData(void* buffer, bool nativeFormat = false) const;
  void SetData(const void* buffer, bool nativeFormat = false);

  // Typed access. Reading a null value gives "", 0, 0.0, false or the zero
  // date; Value gives a null variant. A conversion the field type does not
  // offer raises EDatabaseError "Invalid type conversion to %s in field %s".
  virtual bool IsNull() const;
  virtual std::string AsString() const;
  virtual int32_t AsInteger() const;
  virtual int64_t AsLargeInt() const;
  virtual double AsFloat() const;
  virtual Currency AsCurrency() const;
  virtual bool AsBoolean() const;
  virtual TDateTime AsDateTime() const;
  virtual TVariant Value() const;

  // Writing needs the dataset in edit or insert state ("Dataset not in edit or
  // insert mode"); an empty text clears non-text fields.
  virtual void SetAsString(const std::string& v);
  virtual void SetAsInteger(int32_t v);
  virtual void SetAsLargeInt(int64_t v);
  virtual void SetAsFloat(double v);
  virtual void SetAsCurrency(Currency v);
  virtual void SetAsBoolean(bool v);
  virtual void SetAsDateTime(TDateTime v);
  // Null or empty clears; otherwise the variant is converted to the field's type.
  virtual void SetValue(const TVariant& v);
  virtual void Clear();

  // Called after each write through SetData.
  std::function<void(TField*)> OnChange;

 protected:
  [[noreturn]] void AccessError(const char* typeName) const;

 private:
  friend class TFields;
  TDataSet* FDataSet;
  std::string FFieldName;
  TFieldType FDataType;
  int FSize;
  int FPrecision;
  bool FRequired;
  bool FReadOnly = false;
  int FFieldNo;
  int FIndex = -1;
};

// Text: ftString, ftFixedChar, ftWideString, ftGuid, and the fallback for
// types without a typed class.
class TStringField : public TField {
 public:
  using TField::TField;
  bool IsNull() const override;
  std::string AsString() const override;
  int32_t AsInteger() const override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  Currency AsCurrency() const override;
  bool AsBoolean() const override;  // first character T, t, Y or y
  TDateTime AsDateTime() const override;
  TVariant Value() const override;
  void SetAsString(const std::string& v) override;  // cut to Size bytes
  void SetAsInteger(int32_t v) override;
  void SetAsLargeInt(int64_t v) override;
  void SetAsFloat(double v) override;
  void SetAsCurrency(Currency v) override;
  void SetAsBoolean(bool v) override;  // "T" / "F"
  void SetAsDateTime(TDateTime v) override;
  void SetValue(const TVariant& v) override;
};

// ftSmallint, ftWord, ftInteger, ftAutoInc, ftLargeint. Writes outside the
// type's range raise EDatabaseError.
class TIntegerField : public TField {
 public:
  using TField::TField;
  std::string AsString() const override;
  int32_t AsInteger() const override;  // EDatabaseError when a large integer does not fit
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  Currency AsCurrency() const override;
  bool AsBoolean() const override;
  TVariant Value() const override;  // varInteger, or varInt64 for ftLargeint
  void SetAsString(const std::string& v) override;
  void SetAsInteger(int32_t v) override;
  void SetAsLargeInt(int64_t v) override;
  void SetAsFloat(double v) override;  // rounded half to even
  void SetAsCurrency(Currency v) override;
  void SetAsBoolean(bool v) override;
  void SetValue(const TVariant& v) override;

 private:
  bool ReadInt(int64_t& out) const;
};

// ftFloat, ftCurrency (double storage) and ftBCD (Currency storage).
class TFloatField : public TField {
 public:
  using TField::TField;
  std::string AsString() const override;
  int32_t AsInteger() const override;  // rounded half to even
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  Currency AsCurrency() const override;
  TVariant Value() const override;  // varDouble; varCurrency for ftCurrency and ftBCD
  void SetAsString(const std::string& v) override;
  void SetAsInteger(int32_t v) override;
  void SetAsLargeInt(int64_t v) override;
  void SetAsFloat(double v) override;
  void SetAsCurrency(Currency v) override;
  void SetValue(const TVariant& v) override;

 private:
  bool ReadDouble(double& out) const;
  bool ReadCurrency(Currency& out) const;
};

class TBooleanField : public TField {
 public:
  using TField::TField;
  std::string AsString() const override;  // "True" / "False", "" when null
  bool AsBoolean() const override;
  int32_t AsInteger() const override;
  int64_t AsLargeInt() const override;
  TVariant Value() const override;
  void SetAsString(const std::string& v) override;
  void SetAsBoolean(bool v) override;
  void SetAsInteger(int32_t v) override;
  void SetValue(const TVariant& v) override;
};

// ftDate, ftTime, ftDateTime, ftTimeStamp.
class TDateTimeField : public TField {
 public:
  using TField::TField;
  std::string AsString() const override;  // DateToStr / TimeToStr / DateTimeToStr
  double AsFloat() const override;
  TDateTime AsDateTime() const override;
  TVariant Value() const override;  // varDate
  void SetAsString(const std::string& v) override;
  void SetAsFloat(double v) override;
  void SetAsDateTime(TDateTime v) override;
  void SetValue(const TVariant& v) override;
};

// ftBytes, ftVarBytes: the bytes as an 8-bit string.
class TBytesField : public TField {
 public:
  using TField::TField;
  std::string AsString() const override;
  TVariant Value() const override;
  void SetAsString(const std::string& v) override;  // cut to Size bytes
  void SetValue(const TVariant& v) override;
};

// Blob and memo types: content through the dataset's CreateBlobStream.
class TBlobField : public TField {
 public:
  using TField::TField;
  bool IsBlob() const override { return true; }
  std::string AsString() const override;  // the whole content
  TVariant Value() const override;        // varString with the content, null when empty
  void SetAsString(const std::string& v) override;
  void SetValue(const TVariant& v) override;
  void Clear() override;
  // Copies the whole content to the stream at its current position.
  void SaveToStream(TStream& stream) const;
  // Replaces the content with the rest of the stream from its current position.
  void LoadFromStream(TStream& stream);
  int64_t BlobSize() const;
};

// A field object of the class that fits the type.
std::unique_ptr<TField> CreateFieldForDef(TDataSet* dataset, const TFieldDef& def);

class TFields {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError for an index outside the list.
  TField& Items(int index) const;
  TField& operator[](int index) const { return Items(index); }
  int IndexOf(std::string_view name) const;  // case-insensitive (ASCII); -1 when absent
  TField* FindField(std::string_view name) const;
  void Add(std::unique_ptr<TField> field);
  void Clear();
  // Changes whenever fields are added or the list is cleared, and is never
  // the same for two different lists: a TField* remembered together with the
  // generation is valid while the generation is unchanged.
  uint64_t Generation() const { return FGeneration; }

 private:
  static uint64_t NextGeneration();
  std::vector<std::unique_ptr<TField>> FItems;
  uint64_t FGeneration = NextGeneration();
};

// ---------------------------------------------------------------------------
// The dataset.

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet*)>;
  using TFilterRecordEvent = std::function<void(TDataSet*, bool& accept)>;

  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // State.
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool v);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  // Beginning and end of data (spelled Bof/Eof: EOF is a C macro).
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  // No current record (and not inserting one).
  bool IsEmpty() const;
  bool Modified() const { return FModified; }
  bool CanModify() { return GetCanModify(); }

  // Navigation (the dataset must be active; pending edits are posted first).
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by up to |distance| records; answers how many it moved (signed).
  int MoveBy(int distance);
  // Re-reads the record under the storage's cursor (or the nearest one).
  void Resync(TResyncMode mode = rmExact);
  void Refresh();
  int RecordCount() { return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int n) { DoSetRecNo(n); }

  // Bookmarks: the bookmark of the current record (empty when none).
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1/0/1; the base compares the bytes (an empty bookmark sorts last):
  // storages whose bookmarks are numbers in host order override it.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int BookmarkSize() const { return FBookmarkSize; }

  // Editing.
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();
  // Appends one record with the values in field order (missing ones stay empty).
  void AppendRecord(const std::vector<TVariant>& values);

  // Definitions and fields.
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  const TFieldDefs& FieldDefs() const { return FFieldDefs; }
  // Fills FieldDefs from the storage when it has not been filled yet.
  void InitFieldDefs();
  TFields& Fields() { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  TField* FindField(std::string_view name) const { return FFields.FindField(name); }
  // EDatabaseError "Field not found : \"%s\"" (prefixed with the dataset's name).
  TField& FieldByName(std::string_view name) const;

  // Whole blob content of the field in the current record, as a stream
  // positioned at 0. Writing modes need edit or insert state.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

  // Filtering: the storage applies Filter / OnFilterRecord while reading.
  // Setting any of these on an active dataset refreshes it; storages that
  // evaluate filter texts override and call the base version.
  const std::string& Filter() const { return FFilterText; }
  virtual void SetFilterText(const std::string& text);
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool v);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions v);

  // Key search over several fields ("A;B" with an array of values, or one field
  // with one value). The base version scans from the first record in the
  // current order; storages may override with index searches.
  virtual bool Locate(const std::string& keyFields, const TVariant& keyValues,
                      TLocateOptions options);
  // Result fields of the first match ("A;B" gives an array), null when none;
  // the position is kept.
  virtual TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                          const std::string& resultFields);

  // Record search through the filter (OnFilterRecord, and a storage's filter
  // text), also while Filtered is off: FindRecord(restart, goForward) moves to
  // the next matching record from the start or end (restart) or from the
  // current record, forwards or backwards; without a match the position is
  // kept. FindFirst/FindLast/FindNext/FindPrior are its four forms.
  virtual bool FindRecord(bool restart, bool goForward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, OnNewRecord;
  TFilterRecordEvent OnFilterRecord;

  // The buffer field data refers to: the filter buffer while the storage
  // evaluates a filter (dsFilter), else the active buffer; nullptr when there
  // is no current record.
  TRecordBuffer* GetCurrentRecordBuffer();
  TRecordBuffer* ActiveBuffer();

  // Called by field objects after a write: marks the record modified and
  // fires the field's OnChange (not while calculating or filtering).
  void FieldChanged(TField* field);

  // Storage hooks used by field objects (see header comment).
  virtual bool GetFieldData(const TField* field, void* buffer, bool nativeFormat) = 0;
  virtual void SetFieldData(TField* field, const void* buffer, bool nativeFormat) = 0;

 protected:
  // --- record-buffer protocol ---
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(TRecordBuffer& buffer);
  virtual void InternalInitRecord(TRecordBuffer& buffer);
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();  // base: checks required fields
  virtual void InternalCancel() {}
  virtual void InternalDelete();  // base: EDatabaseError SNotSupported
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const TBookmark& bookmark);  // base: SNotSupported
  virtual void GetBookmarkData(const TRecordBuffer& buffer, TBookmark& data);
  virtual void SetBookmarkData(TRecordBuffer& buffer, const TBookmark& data);
  virtual TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer);
  virtual void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag);
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void DoSetRecNo(int) {}
  virtual bool GetCanModify() { return true; }

  // Scroll events plus the deDataSetScroll notice (for storages that move on
  // their own, as SetRecNo and record searches do).
  void DoBeforeScroll();
  void DoAfterScroll();
  // Tells every data source watching this dataset.
  void DataEvent(TDataEvent event, TField* field = nullptr);

  // Creates a field object for every definition when none exist; binds indexes.
  virtual void CreateFields();
  void DestroyFields();
  void CheckRequiredFields();

  // Helpers for storages.
  void SetBookmarkSize(int n) { FBookmarkSize = n; }
  void CheckActive() const;
  void CheckInactive() const;
  // Temporary state while a storage evaluates a filter (dsFilter) and the
  // buffer field reads refer to meanwhile; RestoreState returns to the old one.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  void SetFilterBuffer(TRecordBuffer* buffer) { FFilterBuffer = buffer; }
  // True while FindRecord searches: the filter then applies even when
  // Filtered is off.
  bool FindRunning() const { return FFindRunning; }
  // Evaluates OnFilterRecord for the record in `buffer` when filtering or
  // finding (true otherwise, or when no handler is set).
  bool RecordAccepted(TRecordBuffer& buffer);

 private:
  void OpenCursor();
  void CloseCursor();
  void SetState(TDataSetState s) { FState = s; }
  bool ReadInto(TGetMode mode);
  void ResyncAfterChange();
  void UndoInsert();
  void DoEvent(const TDataSetNotifyEvent& e) {
    if (e) e(this);
  }

  TDataSetState FState = dsInactive;
  bool FBOF = true;
  bool FEOF = true;
  bool FHasRecord = false;
  bool FModified = false;
  int FBookmarkSize = 0;
  TRecordBuffer FActive;
  TRecordBuffer FScratch;
  TRecordBuffer FSaved;  // active record while inserting, for Cancel
  bool FSavedHasRecord = false;
  TRecordBuffer* FFilterBuffer = nullptr;
  TFieldDefs FFieldDefs;
  TFields FFields;
  std::string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  std::vector<TDataSource*> FDataSources;  // watching this dataset, not owned
  bool FScrollEventsHeld = false;          // while Lookup searches
  bool FFindRunning = false;

  friend class TDataSource;
  void AttachDataSource(TDataSource* source);
  void DetachDataSource(TDataSource* source);
};

// A named link to a dataset through which other components (a detail table's
// master link, ...) follow its state and moves. The dataset is not owned and
// is forgotten when it is released. Listeners get every TDataEvent while the
// source is enabled (deUpdateState also when it is switched off or on).
class TDataSource : public TComponent {
 public:
  using TDataChangeEvent = std::function<void(TDataSource*, TDataEvent, TField*)>;

  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  // The dataset's state, dsInactive without a dataset or while disabled.
  TDataSetState State() const;

  // Returns an id for RemoveListener.
  int AddListener(TDataChangeEvent listener);
  void RemoveListener(int id);

  // Called by the dataset.
  void DataEvent(TDataEvent event, TField* field = nullptr);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TDataSet* FDataSet = nullptr;
  TComponent* FDataSetComponent = nullptr;  // the same object, for release checks
  bool FEnabled = true;
  std::vector<std::pair<int, TDataChangeEvent>> FListeners;
  int FNextListener = 0;
};

}  // namespace lum::platform
