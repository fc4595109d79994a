/*
 * Implements the storage side of a dataset over a vector of rows. Records travel through flat
 * buffers: GetRecord copies a row out, field access works on the buffer, and InternalPost copies
 * it back into the vector. The buffer's row id and position hint tie it to its row, even after
 * other rows have moved. Blob content bypasses the buffer and waits in FPendingBlobs from the
 * moment a write stream is destroyed until the record is posted or cancelled.
 */
#include "platform/memdataset.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/checked.h"

namespace lum::platform {

namespace {

// Uses memcpy because a byte buffer need not be aligned for int32_t. A buffer too short for the
// value reads as 0, which matches no row, since ids start at 1.
int32_t GetI32(const TRecordBuffer& b, size_t at) {
  if (b.size() < at + 4) return 0;
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void PutI32(TRecordBuffer& b, size_t at, int32_t v) {
  if (b.size() < at + 4) return;
  std::memcpy(b.data() + at, &v, 4);
}

}  // namespace

// A memory stream whose content becomes the field's pending blob when it is
// released (the record keeps it when posted).
class TMemBlobWriteStream : public TMemoryStream {
 public:
  TMemBlobWriteStream(TMemDataset* owner, int column) : FOwner(owner), FColumn(column) {}
  // Content is handed over on destruction, so the stream must be released before Post and the
  // dataset must outlive it.
  ~TMemBlobWriteStream() override { FOwner->StoreBlob(FColumn, std::string(View())); }

 private:
  TMemDataset* FOwner;
  int FColumn;
};

TMemDataset::TMemDataset(TComponent* owner) : TDataSet(owner) {
  // A bookmark is the row's int32 id, hence four bytes.
  SetBookmarkSize(4);
}

TMemDataset::~TMemDataset() {
  Destroying();
  try {
    // Closing happens here because virtual calls made from the base destructor would no longer
    // reach this class's InternalClose. Exceptions are swallowed, as letting one leave a
    // destructor would end the program.
    Close();
  } catch (...) {
  }
}

// Offsets start after the header. If the first field is a string of size 10, its has-value byte is
// at 12, its 11 data bytes at 13 to 23, and the next field starts at 24.
void TMemDataset::BuildLayout() {
  FColumns.clear();
  int offset = HeaderSize;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef& d = FieldDefs()[i];
    FColumns.push_back(Column{d.DataType(), d.Size(), offset, d.Name()});
    offset += 1 + FieldDataSize(d.DataType(), d.Size());
  }
  FRecordSize = offset;
}

// Compares position by position, so merely reordering the definitions counts as a change.
bool TMemDataset::LayoutMatchesDefs() const {
  if (static_cast<int>(FColumns.size()) != FieldDefs().Count()) return false;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const TFieldDef& d = const_cast<TMemDataset*>(this)->FieldDefs()[static_cast<int>(i)];
    if (FColumns[i].type != d.DataType() || FColumns[i].size != d.Size() ||
        FColumns[i].name != d.Name())
      return false;
  }
  return true;
}

void TMemDataset::CreateDataset() {
  CheckInactive();
  // Rows are dropped explicitly because InternalOpen, finding the layout just built to match,
  // would keep them.
  FRows.clear();
  BuildLayout();
  Open();
}

void TMemDataset::ClearRows() {
  if (Active()) CheckBrowseMode();
  FRows.clear();
  FCursor = -1;
  if (Active()) Resync();
}

// Old rows cannot be read through a changed layout, since their bytes were laid out with the
// former offsets, so they go before the new layout is built.
void TMemDataset::InternalOpen() {
  if (!LayoutMatchesDefs()) {
    FRows.clear();
    BuildLayout();
  }
  FCursor = -1;
  FPendingBlobs.clear();
  FOpen = true;
}

// FRows and FColumns are left alone, which is what lets the rows survive until the next open.
void TMemDataset::InternalClose() {
  FOpen = false;
  FPendingBlobs.clear();
  FCursor = -1;
}

TRecordBuffer TMemDataset::AllocRecordBuffer() {
  return TRecordBuffer(static_cast<size_t>(FRecordSize), 0);
}

// Tries the hint first and scans otherwise. If row 7 was at index 4 and an earlier row was
// deleted, the hint fails and the scan finds it at 3. Returns -1 when the id is gone.
int TMemDataset::FindRow(int32_t id, int hint) const {
  if (hint >= 0 && hint < static_cast<int>(FRows.size()) &&
      FRows[static_cast<size_t>(hint)].id == id)
    return hint;
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].id == id) return static_cast<int>(i);
  return -1;
}

// The index must be valid; it is not checked here. The index is stored as the hint for later
// FindRow calls.
void TMemDataset::FillBuffer(TRecordBuffer& buffer, int index) const {
  const Row& r = FRows[static_cast<size_t>(index)];
  if (buffer.size() != static_cast<size_t>(FRecordSize))
    buffer.assign(static_cast<size_t>(FRecordSize), 0);
  PutI32(buffer, 0, r.id);
  PutI32(buffer, 4, bfCurrent);
  PutI32(buffer, 8, index);
  std::memcpy(buffer.data() + HeaderSize, r.data.data(),
              std::min(r.data.size(), buffer.size() - HeaderSize));
}

// FCursor ranges from -1 (before the first row) to the row count (after the last). With 3 rows,
// gmNext from 2 moves to 3 and returns grEOF; gmPrior from there returns row 2.
TGetResult TMemDataset::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool) {
  if (!FOpen) return grError;
  int count = static_cast<int>(FRows.size());
  for (;;) {
    switch (mode) {
      case gmNext:
        if (FCursor < count) ++FCursor;
        if (FCursor >= count) {
          FCursor = count;
          return grEOF;
        }
        break;
      case gmPrior:
        if (FCursor >= 0) --FCursor;
        if (FCursor < 0) {
          FCursor = -1;
          return grBOF;
        }
        break;
      case gmCurrent:
        if (FCursor < 0 || FCursor >= count) return grError;
        break;
    }
    FillBuffer(buffer, FCursor);
    // A rejected row sends gmNext and gmPrior round the loop to the next candidate. gmCurrent has
    // nowhere to move, so it fails instead.
    if (RecordAccepted(buffer)) return grOK;
    if (mode == gmCurrent) return grError;
  }
}

void TMemDataset::InternalSetToRecord(TRecordBuffer& buffer) {
  TBookmarkFlag flag = GetBookmarkFlag(buffer);
  // Buffers flagged otherwise do not stand for a stored row, so the cursor stays where it is.
  if (flag != bfCurrent) return;
  int i = FindRow(GetI32(buffer, 0), GetI32(buffer, 8));
  if (i >= 0) FCursor = i;
}

void TMemDataset::InternalInitRecord(TRecordBuffer& buffer) {
  // Zeroed has-value bytes make the fields of a new record null, and id 0 marks it as not yet
  // stored.
  buffer.assign(static_cast<size_t>(FRecordSize), 0);
}

void TMemDataset::InternalEdit() {
  FPendingBlobs.clear();
}

void TMemDataset::InternalInsert() {
  FPendingBlobs.clear();
  int count = static_cast<int>(FRows.size());
  // Inserts before the current row, clamped to the valid range: cursor -1 gives 0. A buffer
  // flagged bfEOF means append. The result is kept in the hint slot, where InternalPost picks it
  // up.
  int pos = FCursor < 0 ? 0 : (FCursor > count ? count : FCursor);
  if (GetBookmarkFlag(*ActiveBuffer()) == bfEOF) pos = count;
  PutI32(*ActiveBuffer(), 8, pos);
}

void TMemDataset::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer& buf = *ActiveBuffer();
  if (State() == dsInsert) {
    Row r;
    // FNextId is not reset when rows are dropped, so a bookmark to an old row does not land on a
    // new one.
    r.id = ++FNextId;
    r.data.assign(buf.begin() + HeaderSize, buf.end());
    // One slot per column, blob or not, lets a column number index the vector directly.
    r.blobs.resize(FColumns.size());
    for (auto& [col, content] : FPendingBlobs) r.blobs[static_cast<size_t>(col)] = content;
    int count = static_cast<int>(FRows.size());
    int pos = GetI32(buf, 8);
    if (pos < 0 || pos > count) pos = count;
    FRows.insert(FRows.begin() + pos, std::move(r));
    FCursor = pos;
  } else {
    int i = FindRow(GetI32(buf, 0), GetI32(buf, 8));
    if (i < 0) DatabaseError("Record to update not found", this);
    Row& r = FRows[static_cast<size_t>(i)];
    r.data.assign(buf.begin() + HeaderSize, buf.end());
    // Only blobs written during this edit are replaced; the others keep their stored content.
    for (auto& [col, content] : FPendingBlobs) r.blobs[static_cast<size_t>(col)] = content;
    FCursor = i;
  }
  FPendingBlobs.clear();
}

void TMemDataset::InternalCancel() {
  // Rows change only when posted, so dropping the pending blobs is enough here.
  FPendingBlobs.clear();
}

void TMemDataset::InternalDelete() {
  TRecordBuffer* buf = ActiveBuffer();
  if (buf == nullptr) DatabaseError(SDatasetEmpty, this);
  int i = FindRow(GetI32(*buf, 0), GetI32(*buf, 8));
  if (i < 0) DatabaseError("Record to delete not found", this);
  FRows.erase(FRows.begin() + i);
  // The cursor now points at the row that followed. Deleting index 1 of 3 leaves it on the former
  // index 2; deleting the last row leaves it equal to the count, past the end.
  FCursor = i;
}

void TMemDataset::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.size() != 4) DatabaseError("Invalid bookmark", this);
  int32_t id;
  std::memcpy(&id, bookmark.data(), 4);
  // A bookmark carries no position, so the hint of -1 forces the scan.
  int i = FindRow(id, -1);
  if (i < 0) DatabaseError("Bookmark not found", this);
  FCursor = i;
}

int TMemDataset::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  auto position = [this](const TBookmark& bm) {
    // Malformed bookmarks are treated like those of missing rows: both take the largest position,
    // and two of them compare equal.
    if (bm.size() != 4) return static_cast<int64_t>(INT64_MAX);
    int32_t id;
    std::memcpy(&id, bm.data(), 4);
    int i = FindRow(id, -1);
    return i < 0 ? static_cast<int64_t>(INT64_MAX) : static_cast<int64_t>(i);
  };
  int64_t x = position(a), y = position(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void TMemDataset::GetBookmarkData(const TRecordBuffer& buffer, TBookmark& data) {
  data.assign(4, 0);
  int32_t id = GetI32(buffer, 0);
  std::memcpy(data.data(), &id, 4);
}

void TMemDataset::SetBookmarkData(TRecordBuffer& buffer, const TBookmark& data) {
  if (data.size() != 4) return;
  int32_t id;
  std::memcpy(&id, data.data(), 4);
  PutI32(buffer, 0, id);
}

TBookmarkFlag TMemDataset::GetBookmarkFlag(const TRecordBuffer& buffer) {
  int32_t f = GetI32(buffer, 4);
  // A value outside the enum's range reads as bfCurrent.
  return f >= bfCurrent && f <= bfInserted ? static_cast<TBookmarkFlag>(f) : bfCurrent;
}

void TMemDataset::SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) {
  PutI32(buffer, 4, flag);
}

// Record numbers are 1-based positions among the stored rows, and rows hidden by a filter still
// count. Returns -1 while inserting or without a record.
int TMemDataset::GetRecNo() {
  TRecordBuffer* buf = ActiveBuffer();
  if (buf == nullptr || State() == dsInsert) return -1;
  int i = FindRow(GetI32(*buf, 0), GetI32(*buf, 8));
  return i < 0 ? -1 : i + 1;
}

void TMemDataset::DoSetRecNo(int n) {
  CheckBrowseMode();
  if (n < 1 || n > static_cast<int>(FRows.size()) || n == GetRecNo()) return;
  DoBeforeScroll();
  FCursor = n - 1;
  Resync();
  DoAfterScroll();
}

int TMemDataset::ColumnOf(const TField* field) const {
  // FieldNo counts from 1. The range test has to precede the type test, which indexes FColumns.
  int c = field->FieldNo() - 1;
  if (field->DataSet() != this || c < 0 || c >= static_cast<int>(FColumns.size()) ||
      FColumns[static_cast<size_t>(c)].type != field->DataType())
    DatabaseError(Format("Field %s does not belong to this dataset", field->FieldName()), this);
  return c;
}

// Returns false for a null field. A null buffer only asks whether there is a value.
bool TMemDataset::GetFieldData(const TField* field, void* buffer, bool nativeFormat) {
  int c = ColumnOf(field);
  TRecordBuffer* rec = GetCurrentRecordBuffer();
  if (rec == nullptr) return false;
  const Column& col = FColumns[static_cast<size_t>(c)];
  if ((*rec)[static_cast<size_t>(col.offset)] == 0) return false;
  if (buffer == nullptr) return true;
  int size = FieldDataSize(col.type, col.size);
  const uint8_t* src = rec->data() + col.offset + 1;
  if (nativeFormat && (col.type == ftDate || col.type == ftTime)) {
    // Dates and times are stored as a double of days, while the native form is an int32. For a
    // time the day part is dropped and the sign ignored: both 0.25 and -1.25 give a quarter of a
    // day in milliseconds.
    double d;
    std::memcpy(&d, src, 8);
    int32_t n = col.type == ftDate
                    ? TruncTo<int32_t>(std::trunc(d) + DateDelta)
                    : TruncTo<int32_t>(std::round(std::fabs(d - std::trunc(d)) * MSecsPerDay));
    std::memcpy(buffer, &n, 4);
    return true;
  }
  if (size > 0) std::memcpy(buffer, src, static_cast<size_t>(size));
  return true;
}

void TMemDataset::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  int c = ColumnOf(field);
  TRecordBuffer* rec = GetCurrentRecordBuffer();
  if (rec == nullptr) DatabaseError(SNotEditing, this);
  const Column& col = FColumns[static_cast<size_t>(c)];
  int size = FieldDataSize(col.type, col.size);
  uint8_t* dst = rec->data() + col.offset + 1;
  // Blob bytes cannot be set this way; a null buffer clears the blob, and other calls do nothing.
  if (IsBlobFieldType(col.type)) {
    if (buffer == nullptr) StoreBlob(c, std::string());
    return;
  }
  if (buffer == nullptr) {
    (*rec)[static_cast<size_t>(col.offset)] = 0;
    std::memset(dst, 0, static_cast<size_t>(size));
    return;
  }
  (*rec)[static_cast<size_t>(col.offset)] = 1;
  if (nativeFormat && (col.type == ftDate || col.type == ftTime)) {
    int32_t n;
    std::memcpy(&n, buffer, 4);
    // Reverses the conversion in GetFieldData, so the buffer holds the same double whichever form
    // the caller used.
    double d = col.type == ftDate ? static_cast<double>(n) - DateDelta : n / MSecsPerDay;
    std::memcpy(dst, &d, 8);
    return;
  }
  if (size > 0) std::memcpy(dst, buffer, static_cast<size_t>(size));
  // Text stays NUL-terminated within its Size + 1 bytes whatever was handed in.
  if (col.type == ftString || col.type == ftFixedChar || col.type == ftWideString ||
      col.type == ftGuid)
    dst[size - 1] = 0;
}

void TMemDataset::StoreBlob(int column, std::string content) {
  TRecordBuffer* rec = ActiveBuffer();
  // A write stream released after Post or Cancel arrives here outside an edit, and its content is
  // dropped.
  if (rec == nullptr || (State() != dsEdit && State() != dsInsert)) return;
  const Column& col = FColumns[static_cast<size_t>(column)];
  (*rec)[static_cast<size_t>(col.offset)] = content.empty() ? 0 : 1;
  // Empty content is recorded too, since InternalPost needs the entry to overwrite the old blob.
  FPendingBlobs[column] = std::move(content);
}

std::unique_ptr<TStream> TMemDataset::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  int c = ColumnOf(field);
  if (!IsBlobFieldType(FColumns[static_cast<size_t>(c)].type))
    DatabaseError(Format("Field %s is not a blob field", field->FieldName()), this);
  bool editing = State() == dsEdit || State() == dsInsert;
  if (mode != bmRead && !editing) DatabaseError(SNotEditing, this);
  std::string content;
  // bmWrite starts out empty. Other modes begin with the content written during this edit, if
  // there is some, and otherwise with the stored row's.
  if (mode != bmWrite) {
    auto pending = FPendingBlobs.find(c);
    if (editing && pending != FPendingBlobs.end()) {
      content = pending->second;
    } else if (TRecordBuffer* rec = GetCurrentRecordBuffer();
               rec != nullptr && GetBookmarkFlag(*rec) == bfCurrent) {
      int i = FindRow(GetI32(*rec, 0), GetI32(*rec, 8));
      if (i >= 0) content = FRows[static_cast<size_t>(i)].blobs[static_cast<size_t>(c)];
    }
  }
  std::unique_ptr<TMemoryStream> s;
  // A plain stream for reading stores nothing back when it is destroyed.
  if (mode == bmRead)
    s = std::make_unique<TMemoryStream>();
  else
    s = std::make_unique<TMemBlobWriteStream>(this, c);
  if (!content.empty()) s->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  // Rewinds after the preload, so the caller starts at the first byte.
  s->SetPosition(0);
  return s;
}

}  // namespace lum::platform
