/*
 * Runs a cursor over records kept by a storage subclass and tells listeners about it. The Internal
 * methods and GetRecord do the storage's part; the methods around them check the state, fire the
 * events and keep FState, FHasRecord, FBOF and FEOF in step. ReadInto reads into a scratch buffer
 * and swaps it with the active one, so a failed read leaves the current record alone. Moves such
 * as First and MoveBy start with CheckBrowseMode, which posts or cancels a pending edit. Changes
 * travel through DataEvent to the attached TDataSource objects and on to their listeners.
 */
#include "platform/dataset.h"

#include <atomic>

#include <algorithm>
#include <cstring>

#include "platform/strutils.h"

namespace lum::platform {

namespace {

// "A;B; C" -> {"A", "B", "C"} (blanks around names dropped, empty parts
// skipped).
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= so that an empty last part still gets a normal pass; end + 1 then goes past the
  // size and ends the loop. "A;" gives only "A".
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string part = names.substr(start, end - start);
    size_t b = part.find_first_not_of(" \t");
    size_t e = part.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(part.substr(b, e - b + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Both paths throw, and callers such as FieldByName rely on that: they use the checked pointer
// right after the call. A named component prefixes the message, as in "Orders: ...".
void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

const char* FieldTypeName(TFieldType t) {
  // Indexed by the enum value, so the entries must stay in the order of TFieldType.
  static const char* const names[FieldTypeCount] = {
      "Unknown",    "String",     "Smallint",      "Integer",     "Word",      "Boolean",
      "Float",      "Currency",   "BCD",           "Date",        "Time",      "DateTime",
      "Bytes",      "VarBytes",   "AutoInc",       "Blob",        "Memo",      "Graphic",
      "FmtMemo",    "ParadoxOle", "DBaseOle",      "TypedBinary", "Cursor",    "FixedChar",
      "WideString", "Largeint",   "ADT",           "Array",       "Reference", "DataSet",
      "OraBlob",    "OraClob",    "Variant",       "Interface",   "IDispatch", "Guid",
      "TimeStamp",  "FMTBcd",     "FixedWideChar", "WideMemo"};
  int i = static_cast<int>(t);
  return i >= 0 && i < FieldTypeCount ? names[i] : "Unknown";
}

bool IsBlobFieldType(TFieldType t) {
  switch (t) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
      return true;
    default:
      return false;
  }
}

// Bytes a value takes for its type, with a negative size counted as 0. Size 20 gives 21 for
// ftString, 20 for ftBytes and 22 for ftVarBytes; blob types and others not listed give 0.
int FieldDataSize(TFieldType t, int size) {
  if (size < 0) size = 0;
  switch (t) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return 8;
    case ftBytes:
      return size;
    case ftVarBytes:
      return size + 2;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------

TFieldDef& TFieldDefs::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index (%d) out of bounds", index);
  return *FItems[static_cast<size_t>(index)];
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  // Field numbers start at 1, so the new number is the count before the push plus one.
  FItems.push_back(std::make_unique<TFieldDef>(name, type, size, required, Count() + 1));
  // Marks the definitions as filled in, which makes InitFieldDefs keep them instead of asking the
  // storage.
  FUpdated = true;
  return *FItems.back();
}

void TFieldDefs::Delete(int index) {
  Items(index);  // range check
  FItems.erase(FItems.begin() + index);
  // Closes the gap in the numbering: after deleting index 1 of three, the former number 3 becomes
  // 2.
  for (int i = index; i < Count(); ++i) FItems[static_cast<size_t>(i)]->FFieldNo = i + 1;
}

void TFieldDefs::Clear() {
  FItems.clear();
  FUpdated = false;
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

void TFieldDefs::Update() {
  if (FDataSet != nullptr) FDataSet->InitFieldDefs();
}

// ---------------------------------------------------------------------------

TField& TFields::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index (%d) out of bounds", index);
  return *FItems[static_cast<size_t>(index)];
}

int TFields::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[static_cast<size_t>(i)]->FieldName(), name)) return i;
  return -1;
}

TField* TFields::FindField(std::string_view name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

// The counter is shared by all field lists, so a number is not handed out twice, not even to two
// different lists. Add and Clear take a new one, and a remembered number that differs shows that
// the list has changed.
uint64_t TFields::NextGeneration() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

void TFields::Add(std::unique_ptr<TField> field) {
  field->FIndex = Count();
  FItems.push_back(std::move(field));
  FGeneration = NextGeneration();
}

void TFields::Clear() {
  FItems.clear();
  FGeneration = NextGeneration();
}

// ---------------------------------------------------------------------------

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), FFieldDefs(this) {}

TDataSet::~TDataSet() {
  // Storages close themselves in their own destructor (InternalClose is
  // theirs); here only the framework's side is dropped.
  FFields.Clear();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SInactiveDataset, this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(SActiveDataset, this);
}

bool TDataSet::IsEmpty() const {
  // A record being inserted counts as content even when nothing is stored yet.
  return !FHasRecord && FState != dsInsert;
}

void TDataSet::InitFieldDefs() {
  if (FFieldDefs.Updated()) return;
  FFieldDefs.Clear();
  InternalInitFieldDefs();
  // Set even when the storage added no definitions, so that the next call returns early.
  FFieldDefs.SetUpdated(true);
}

void TDataSet::CreateFields() {
  // Fields that already exist are kept, and the definitions are then not consulted.
  if (FFields.Count() > 0) return;
  for (int i = 0; i < FFieldDefs.Count(); ++i) FFields.Add(CreateFieldForDef(this, FFieldDefs[i]));
}

void TDataSet::DestroyFields() {
  FFields.Clear();
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseError(Format(SFieldNotFound, std::string(name)), this);
  return *f;
}

void TDataSet::SetActive(bool v) {
  if (v == Active()) return;
  if (v) {
    DoEvent(BeforeOpen);
    OpenCursor();
    if (!Active()) return;  // the storage declined to open (no error)
    DataEvent(deUpdateState);
    DoEvent(AfterOpen);
    DoAfterScroll();
  } else {
    // Closing discards a pending edit rather than posting it, and does so while the cursor is
    // still open.
    if (FState == dsEdit || FState == dsInsert) Cancel();
    DoEvent(BeforeClose);
    CloseCursor();
    DataEvent(deUpdateState);
    DoEvent(AfterClose);
  }
}

// Takes the dataset from inactive to its first record. The order matters: InternalOpen must leave
// the field definitions filled, because the fields are created from them, and the buffers must
// exist before the first ReadInto. On failure everything is taken back and the error goes on to
// the caller.
void TDataSet::OpenCursor() {
  FState = dsOpening;
  try {
    InternalOpen();
    // A storage may return without opening and without an error; SetActive then sees an inactive
    // dataset and skips AfterOpen.
    if (!IsCursorOpen()) {
      FState = dsInactive;
      DestroyFields();
      return;
    }
    FFieldDefs.SetUpdated(true);
    CreateFields();
    FActive = AllocRecordBuffer();
    FScratch = AllocRecordBuffer();
    FHasRecord = false;
    FModified = false;
    FState = dsBrowse;
    InternalFirst();
    FHasRecord = ReadInto(gmNext);
    FBOF = true;
    FEOF = !FHasRecord;
  } catch (...) {
    FState = dsInactive;
    FHasRecord = false;
    // An error from this closing attempt is swallowed so that the caller gets the original one
    // from the throw below.
    try {
      if (IsCursorOpen()) InternalClose();
    } catch (...) {
    }
    DestroyFields();
    throw;
  }
}

void TDataSet::CloseCursor() {
  FState = dsInactive;
  FHasRecord = false;
  FBOF = FEOF = true;
  FModified = false;
  // The destructor runs after InternalClose whether it returns or throws, so the fields and
  // buffers are still there during the call and are released in both cases.
  struct Cleanup {
    TDataSet* ds;
    ~Cleanup() {
      ds->DestroyFields();
      ds->FActive.clear();
      ds->FScratch.clear();
      ds->FSaved.clear();
    }
  } cleanup{this};
  InternalClose();
}

// Reads one record into the scratch buffer; on success it becomes active.
bool TDataSet::ReadInto(TGetMode mode) {
  if (FScratch.size() != FActive.size()) FScratch = AllocRecordBuffer();
  // The read goes to FScratch; FActive changes only by the swap after grOK, so callers can try one
  // mode after another without losing the current record.
  if (GetRecord(FScratch, mode, true) != grOK) return false;
  std::swap(FScratch, FActive);
  return true;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  // InternalFirst has to leave the cursor before the first record, so that gmNext yields the first
  // one and not the second. Last mirrors this with InternalLast and gmPrior.
  FHasRecord = ReadInto(gmNext);
  FBOF = true;
  FEOF = !FHasRecord;
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  FHasRecord = ReadInto(gmPrior);
  FEOF = true;
  FBOF = !FHasRecord;
  DoAfterScroll();
}

// Moves step by step and returns the signed number of records really passed. With two records
// left, MoveBy(5) returns 2, sets FEOF and stays on the last record; MoveBy(-5) with two before it
// returns -2 and sets FBOF.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0 || (distance > 0 && FEOF) || (distance < 0 && FBOF)) return 0;
  DoBeforeScroll();
  int moved = 0;
  TGetMode mode = distance > 0 ? gmNext : gmPrior;
  int steps = distance > 0 ? distance : -distance;
  FBOF = FEOF = false;
  while (moved < steps) {
    // Each step starts from the active record, so it does not depend on where earlier calls left
    // the storage's cursor.
    if (FHasRecord) InternalSetToRecord(FActive);
    if (!ReadInto(mode)) {
      if (mode == gmNext)
        FEOF = true;
      else
        FBOF = true;
      break;
    }
    FHasRecord = true;
    ++moved;
  }
  if (!FHasRecord) FBOF = FEOF = true;
  DoAfterScroll();
  return distance > 0 ? moved : -moved;
}

void TDataSet::Resync(TResyncMode) {
  CheckActive();
  FHasRecord = ReadInto(gmCurrent) || ReadInto(gmNext) || ReadInto(gmPrior);
  FBOF = FEOF = !FHasRecord;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  // Puts the storage on the active record first, so that Resync can look for it again with
  // gmCurrent after the refresh.
  if (FHasRecord) InternalSetToRecord(FActive);
  InternalRefresh();
  Resync();
  DataEvent(deDataSetChange);
}

// After Post, Cancel or Delete: the record under the cursor, else the next,
// else the prior one.
void TDataSet::ResyncAfterChange() {
  FHasRecord = ReadInto(gmCurrent) || ReadInto(gmNext) || ReadInto(gmPrior);
  FBOF = FEOF = !FHasRecord;
}

TRecordBuffer* TDataSet::ActiveBuffer() {
  if (FState == dsInactive) return nullptr;
  // An insert has a buffer even in an empty dataset, where FHasRecord is false.
  if (FHasRecord || FState == dsInsert) return &FActive;
  return nullptr;
}

TRecordBuffer* TDataSet::GetCurrentRecordBuffer() {
  // While OnFilterRecord runs, the current record is the candidate under test and not the active
  // one.
  if (FState == dsFilter) return FFilterBuffer;
  return ActiveBuffer();
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
  TDataSetState old = FState;
  FState = state;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) {
  FState = state;
}

// Asks OnFilterRecord about a candidate record. The handler is consulted when filtering is on or
// while FindRecord runs; without a handler the record passes. State and filter buffer are saved
// and put back on both exits, which also keeps nested calls correct.
bool TDataSet::RecordAccepted(TRecordBuffer& buffer) {
  if ((!FFiltered && !FFindRunning) || !OnFilterRecord) return true;
  TRecordBuffer* oldBuffer = FFilterBuffer;
  TDataSetState old = SetTempState(dsFilter);
  FFilterBuffer = &buffer;
  bool accept = true;
  try {
    OnFilterRecord(this, accept);
  } catch (...) {
    RestoreState(old);
    FFilterBuffer = oldBuffer;
    throw;
  }
  RestoreState(old);
  FFilterBuffer = oldBuffer;
  return accept;
}

void TDataSet::DoBeforeScroll() {
  // Lookup sets FScrollEventsHeld so that its temporary move stays unseen; DoAfterScroll then also
  // keeps back the deDataSetScroll notice.
  if (!FScrollEventsHeld) DoEvent(BeforeScroll);
}

void TDataSet::DoAfterScroll() {
  if (FScrollEventsHeld) return;
  DoEvent(AfterScroll);
  DataEvent(deDataSetScroll);
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  // A listener may detach sources while being told; walk a copy.
  std::vector<TDataSource*> sources = FDataSources;
  // The search in the live list skips a source that was detached, and perhaps destroyed, by a
  // listener earlier in this round. Sources attached meanwhile wait for the next event.
  for (TDataSource* src : sources)
    if (std::find(FDataSources.begin(), FDataSources.end(), src) != FDataSources.end())
      src->DataEvent(event, field);
}

void TDataSet::AttachDataSource(TDataSource* source) {
  // A source is listed once, so it gets an event once even if it is attached again.
  if (std::find(FDataSources.begin(), FDataSources.end(), source) == FDataSources.end())
    FDataSources.push_back(source);
}

void TDataSet::DetachDataSource(TDataSource* source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source),
                     FDataSources.end());
}

// --- data sources -------------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  FListeners.clear();  // nobody is told about the source's own release
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == FDataSet) return;
  if (FDataSet != nullptr) {
    FDataSet->DetachDataSource(this);
    FDataSet->RemoveFreeNotification(this);
  }
  FDataSet = dataset;
  // The same object kept as a TComponent pointer. Notification can compare it even when the
  // dataset is already partly destroyed and must no longer be treated as a TDataSet.
  FDataSetComponent = dataset;
  if (FDataSet != nullptr) {
    FDataSet->AttachDataSource(this);
    // Needed so that Notification is called when the dataset is released; without it FDataSet
    // would dangle.
    FDataSet->FreeNotification(this);
  }
  DataEvent(deUpdateState);
}

void TDataSource::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  DataEvent(deUpdateState);
}

TDataSetState TDataSource::State() const {
  // A disabled source reports dsInactive, so listeners see it just like a closed dataset.
  return FDataSet != nullptr && FEnabled ? FDataSet->State() : dsInactive;
}

int TDataSource::AddListener(TDataChangeEvent listener) {
  // Ids count upwards and are not reused after RemoveListener, so removing an old id cannot hit a
  // newer listener.
  FListeners.push_back({++FNextListener, std::move(listener)});
  return FNextListener;
}

void TDataSource::RemoveListener(int id) {
  FListeners.erase(std::remove_if(FListeners.begin(), FListeners.end(),
                                  [id](const auto& l) { return l.first == id; }),
                   FListeners.end());
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
  // deUpdateState passes even when the source is disabled; otherwise listeners would not learn
  // that SetEnabled(false) happened.
  if (!FEnabled && event != deUpdateState) return;
  // The copy lets a listener add or remove entries during the loop; such changes take effect with
  // the next event.
  auto listeners = FListeners;
  for (auto& [id, fn] : listeners)
    if (fn) fn(this, event, field);
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component != nullptr && component == FDataSetComponent) {
    // The dataset is going away; it drops its own list with it.
    FDataSet = nullptr;
    FDataSetComponent = nullptr;
    // Sent after both pointers are cleared, so listeners that ask for State get dsInactive and do
    // not reach the dying dataset.
    DataEvent(deUpdateState);
  }
}

// --- bookmarks --------------------------------------------------------------

void TDataSet::GetBookmarkData(const TRecordBuffer&, TBookmark& data) {
  // The base has no bookmarks and returns an empty one. InternalSetToRecord then moves nothing, so
  // a storage that needs repositioning must override the bookmark methods.
  data.clear();
}
void TDataSet::SetBookmarkData(TRecordBuffer&, const TBookmark&) {}
TBookmarkFlag TDataSet::GetBookmarkFlag(const TRecordBuffer&) {
  return bfCurrent;
}
void TDataSet::SetBookmarkFlag(TRecordBuffer&, TBookmarkFlag) {}

void TDataSet::InternalGotoBookmark(const TBookmark&) {
  DatabaseError(SNotSupported, this);
}

TBookmark TDataSet::GetBookmark() {
  TBookmark bm;
  // With no stored record to point at, during an insert for example, the result is empty, which
  // GotoBookmark ignores.
  if (FState == dsInactive || !FHasRecord || FState == dsInsert) return bm;
  GetBookmarkData(FActive, bm);
  return bm;
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  return !bookmark.empty();
}

// Orders bookmarks by their bytes, with a shorter one before a longer one that starts the same:
// {1,2} against {1,2,0} gives -1. Empty bookmarks come last, and two empty ones are equal.
// Storages whose bytes do not sort in record order need their own version.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? 1 : -1;
  }
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // Runs before the test for an empty bookmark, so a pending edit is settled in either case.
  CheckBrowseMode();
  if (bookmark.empty()) return;
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact);
  DoAfterScroll();
}

// --- editing
// ------------------------------------------------------------------

void TDataSet::InternalSetToRecord(TRecordBuffer& buffer) {
  // Only buffers flagged bfCurrent or bfInserted carry a position. A record made by Append is
  // flagged bfEOF and moves nothing.
  TBookmarkFlag flag = GetBookmarkFlag(buffer);
  if (flag == bfCurrent || flag == bfInserted) {
    TBookmark bm;
    GetBookmarkData(buffer, bm);
    if (!bm.empty()) InternalGotoBookmark(bm);
  }
}

void TDataSet::InternalInitRecord(TRecordBuffer& buffer) {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
}

void TDataSet::InternalPost() {
  // The base checks and stores nothing; an override that wants the check has to call this method
  // or CheckRequiredFields.
  CheckRequiredFields();
}

void TDataSet::InternalDelete() {
  DatabaseError(SNotSupported, this);
}

void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < FFields.Count(); ++i) {
    TField& f = FFields[i];
    // The first empty required field stops the post. Read-only and ftAutoInc fields are exempt.
    if (f.Required() && !f.ReadOnly() && f.DataType() != ftAutoInc && f.IsNull())
      DatabaseError(Format(SNeedField, f.FieldName()), this);
  }
}

// Settles a pending edit before a move or a new operation: changed records are posted, untouched
// ones cancelled. When Post raises, the error leaves the calling method too, so MoveBy after a bad
// entry does not move.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) {
    if (FModified)
      Post();
    else
      Cancel();
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(SDatasetReadOnly, this);
  // With nothing to edit, the call turns into an insert: the state becomes dsInsert and the edit
  // events do not fire.
  if (!FHasRecord) {
    Append();
    return;
  }
  DoEvent(BeforeEdit);
  InternalSetToRecord(FActive);
  InternalEdit();
  // Set only after InternalEdit succeeds; an error there leaves the dataset browsing.
  FState = dsEdit;
  FModified = false;
  DataEvent(deUpdateState);
  DoEvent(AfterEdit);
}

void TDataSet::Insert() {
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(SDatasetReadOnly, this);
  DoEvent(BeforeInsert);
  DoBeforeScroll();
  // The storage must stand on the current record here, as the new one goes in at that position;
  // Append goes to the end instead.
  if (FHasRecord) InternalSetToRecord(FActive);
  // FActive is about to be overwritten by the blank record; UndoInsert needs this copy to return
  // to the old one.
  FSaved = FActive;
  FSavedHasRecord = FHasRecord;
  InternalInitRecord(FActive);
  SetBookmarkFlag(FActive, bfInserted);
  FState = dsInsert;
  try {
    InternalInsert();
  } catch (...) {
    UndoInsert();
    throw;
  }
  FModified = false;
  DataEvent(deUpdateState);
  DoEvent(OnNewRecord);
  DoEvent(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Append() {
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(SDatasetReadOnly, this);
  DoEvent(BeforeInsert);
  DoBeforeScroll();
  FSaved = FActive;
  FSavedHasRecord = FHasRecord;
  InternalLast();
  InternalInitRecord(FActive);
  // bfEOF marks the record as appended, while Insert uses bfInserted; a storage can tell the two
  // apart by this flag.
  SetBookmarkFlag(FActive, bfEOF);
  FState = dsInsert;
  try {
    InternalInsert();
  } catch (...) {
    UndoInsert();
    throw;
  }
  FModified = false;
  FBOF = false;
  FEOF = true;
  DataEvent(deUpdateState);
  DoEvent(OnNewRecord);
  DoEvent(AfterInsert);
  DoAfterScroll();
}

// Back to the record that was current before Insert or Append.
void TDataSet::UndoInsert() {
  FState = dsBrowse;
  FActive = FSaved;
  FHasRecord = FSavedHasRecord;
  FSaved.clear();
  // The insert may have moved the storage's cursor, Append by going to the end, so it is brought
  // back to match the buffer.
  if (FHasRecord) InternalSetToRecord(FActive);
}

// Stores the pending record. The state changes only after InternalPost returns, so an error from
// it or from BeforePost leaves the dataset editing, with the entered values still in the buffer.
// Listeners are told after the resync and so see the record where it ended up.
void TDataSet::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert) DatabaseError(SNotEditing, this);
  DoEvent(BeforePost);
  InternalPost();
  FState = dsBrowse;
  FModified = false;
  FSaved.clear();
  ResyncAfterChange();
  DataEvent(deUpdateState);
  DataEvent(deRecordChange);
  DoEvent(AfterPost);
}

void TDataSet::Cancel() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert) return;
  DoEvent(BeforeCancel);
  // Remembered here because FState is overwritten before the two cases part.
  bool wasInsert = FState == dsInsert;
  InternalCancel();
  FState = dsBrowse;
  FModified = false;
  if (wasInsert) {
    UndoInsert();
    FBOF = FEOF = !FHasRecord;
  } else {
    // The buffer holds the changed values; going back to the record and reading it again replaces
    // them with the stored ones.
    InternalSetToRecord(FActive);
    ResyncAfterChange();
  }
  DataEvent(deUpdateState);
  DataEvent(deRecordChange);
  DoEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A record being inserted is not stored yet, so deleting it means dropping it; the delete events
  // do not fire.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (!FHasRecord) DatabaseError(SDatasetEmpty, this);
  if (!GetCanModify()) DatabaseError(SDatasetReadOnly, this);
  CheckBrowseMode();
  DoEvent(BeforeDelete);
  DoBeforeScroll();
  InternalSetToRecord(FActive);
  InternalDelete();
  FState = dsBrowse;
  // Deleting the last record moves to the one before it; deleting the only one leaves no record,
  // with FBOF and FEOF both true.
  ResyncAfterChange();
  DoEvent(AfterDelete);
  DoAfterScroll();
}

void TDataSet::AppendRecord(const std::vector<TVariant>& values) {
  Append();
  try {
    // Values go to fields by position. Five values for three fields use the first three; with two
    // values the third field keeps what the new record gave it.
    for (size_t i = 0; i < values.size() && i < static_cast<size_t>(FFields.Count()); ++i)
      FFields[static_cast<int>(i)].SetValue(values[i]);
    Post();
  } catch (...) {
    // Does nothing if Post had already returned to browsing when the error came, since Cancel
    // leaves a dataset that is not editing alone.
    Cancel();
    throw;
  }
}

void TDataSet::FieldChanged(TField* field) {
  // In these states a field write does not belong to a user's edit, so it must not mark the record
  // modified or fire change events.
  if (FState == dsCalcFields || FState == dsFilter || FState == dsNewValue) return;
  FModified = true;
  if (field->OnChange) field->OnChange(field);
  DataEvent(deFieldChange, field);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  DatabaseError(SNotSupported, this);
}

// --- filtering
// ----------------------------------------------------------------

void TDataSet::SetFilterText(const std::string& text) {
  FFilterText = text;
  // A new text matters at once only while filtering is on; the position then goes back to the
  // first match, and First settles a pending edit on the way.
  if (Active() && FFiltered) First();
}

void TDataSet::SetFiltered(bool v) {
  if (FFiltered == v) return;
  FFiltered = v;
  if (Active()) First();
}

void TDataSet::SetFilterOptions(TFilterOptions v) {
  if (FFilterOptions == v) return;
  FFilterOptions = v;
  if (Active() && FFiltered) First();
}

// Looks for a matching record from one end (restart) or from the current record, and moves there
// only if it finds one. A miss or an error restores buffer, flags and storage position, and no
// scroll events fire.
bool TDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  TRecordBuffer keep = FActive;
  bool keepHas = FHasRecord, keepBOF = FBOF, keepEOF = FEOF;
  auto restore = [&] {
    FFindRunning = false;
    FActive = keep;
    FHasRecord = keepHas;
    FBOF = keepBOF;
    FEOF = keepEOF;
    if (FHasRecord) InternalSetToRecord(FActive);
  };
  // Makes RecordAccepted apply OnFilterRecord even when Filtered is off, and must be cleared on
  // each way out.
  FFindRunning = true;
  bool found = false;
  try {
    if (restart) {
      if (goForward)
        InternalFirst();
      else
        InternalLast();
    } else if (FHasRecord) {
      InternalSetToRecord(FActive);
    }
    found = ReadInto(goForward ? gmNext : gmPrior);
  } catch (...) {
    restore();
    throw;
  }
  FFindRunning = false;
  if (!found) {
    restore();
    return false;
  }
  // Settle on the match as a normal move would.
  TRecordBuffer match = std::move(FActive);
  // The old record goes back for a moment so that BeforeScroll handlers see the record being left,
  // not the match.
  FActive = keep;
  FHasRecord = keepHas;
  DoBeforeScroll();
  FActive = std::move(match);
  FHasRecord = true;
  FBOF = FEOF = false;
  DoAfterScroll();
  return true;
}

// --- locate / lookup
// ------------------------------------------------------------

namespace {

// Compares one key field with one wanted value. An empty wanted value matches only a null field.
// Case and partial options affect text fields alone.
bool FieldMatches(const TField& f, const TVariant& value, TLocateOptions options, bool last) {
  if (value.IsClear()) return f.IsNull();
  bool text = f.DataType() == ftString || f.DataType() == ftFixedChar ||
              f.DataType() == ftWideString || f.DataType() == ftGuid;
  if (text) {
    std::string have = f.AsString();
    std::string want = value.AsString();
    bool ci = options.Contains(loCaseInsensitive);
    // Only the last key field may match partially: "Smi" finds "Smith" because the field's text is
    // cut to three bytes before the comparison.
    if (last && options.Contains(loPartialKey)) {
      if (want.size() > have.size()) return false;
      have.resize(want.size());
    }
    return VarCompareValue(TVariant(have), TVariant(want), ci) == 0;
  }
  if (f.IsNull()) return false;
  return VarCompareValue(f.Value(), value) == 0;
}

}  // namespace

bool TDataSet::Locate(const std::string& keyFields, const TVariant& keyValues,
                      TLocateOptions options) {
  CheckBrowseMode();
  std::vector<std::string> names = SplitFieldNames(keyFields);
  std::vector<TField*> fields;
  for (const auto& n : names) fields.push_back(&FieldByName(n));
  if (fields.empty()) return false;
  std::vector<TVariant> values;
  // One field accepts a plain value or an array of one; several fields need an array with exactly
  // as many values.
  if (fields.size() == 1 && !keyValues.IsArray()) {
    values.push_back(keyValues);
  } else {
    if (!keyValues.IsArray() || keyValues.ArrayCount() != fields.size())
      DatabaseError("Number of key fields and key values differ", this);
    values = keyValues.Items();
  }
  TBookmark start = GetBookmark();
  TRecordBuffer keep = FActive;
  bool keepHas = FHasRecord, keepBOF = FBOF, keepEOF = FEOF;
  InternalFirst();
  while (ReadInto(gmNext)) {
    // Set before the comparison because fields get their data through ActiveBuffer, which returns
    // nothing without a record.
    FHasRecord = true;
    bool all = true;
    for (size_t i = 0; i < fields.size() && all; ++i)
      all = FieldMatches(*fields[i], values[i], options, i + 1 == fields.size());
    if (all) {
      // Settle on the match as a normal move would.
      TRecordBuffer match = FActive;
      FActive = keep;
      FHasRecord = keepHas;
      DoBeforeScroll();
      FActive = std::move(match);
      FHasRecord = true;
      FBOF = FEOF = false;
      DoAfterScroll();
      return true;
    }
  }
  // No match: the scan has run to the end, so the buffer, flags and storage cursor all return to
  // the start.
  FActive = std::move(keep);
  FHasRecord = keepHas;
  FBOF = keepBOF;
  FEOF = keepEOF;
  if (FHasRecord) InternalSetToRecord(FActive);
  (void)start;
  return false;
}

TVariant TDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues,
                          const std::string& resultFields) {
  // Settles a pending edit before the copies below are taken. If Locate posted it later, restore
  // would bring back an outdated buffer.
  CheckBrowseMode();
  TRecordBuffer keep = FActive;
  bool keepHas = FHasRecord, keepBOF = FBOF, keepEOF = FEOF;
  // Locate's scroll events and notices are held back: the position is restored anyway.
  bool held = FScrollEventsHeld;
  // The former value is kept in held and put back, so an outer hold survives this call.
  FScrollEventsHeld = true;
  TVariant result = TVariant::Null();
  auto restore = [&] {
    FScrollEventsHeld = held;
    FActive = keep;
    FHasRecord = keepHas;
    FBOF = keepBOF;
    FEOF = keepEOF;
    if (FHasRecord) InternalSetToRecord(FActive);
  };
  try {
    // Empty options make the search exact and case-sensitive. Without a match the result stays
    // Null.
    if (Locate(keyFields, keyValues, TLocateOptions{})) {
      std::vector<std::string> names = SplitFieldNames(resultFields);
      // "Name" gives a plain value, while "Name;City" gives an array of two in that order.
      if (names.size() == 1) {
        result = FieldByName(names[0]).Value();
      } else {
        std::vector<TVariant> items;
        for (const auto& n : names) items.push_back(FieldByName(n).Value());
        result = TVariant::FromArray(std::move(items));
      }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}

}  // namespace lum::platform
