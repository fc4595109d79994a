// TMemDataset: a dataset whose records live in memory, for tests and for
// callers who want to report over rows of their own. Define the columns with
// FieldDefs().Add(...) while closed, Open (or CreateDataset), then fill it with
// Append/Insert/Edit + Post, or AppendRecord({...}).
//
// The rows survive Close and reopen as long as the field definitions keep
// their names, types and sizes; when the definitions changed, the next Open
// starts with no rows. Filtering is by OnFilterRecord only (the Filter text is
// kept but not evaluated). Bookmarks are 4-byte row identities that stay valid
// while the row exists.
//
// Record buffer layout (bytes):
//   0   4  row identity (int32; 0 for a record being inserted)
//   4   4  bookmark flag (TBookmarkFlag)
//   8   4  row position hint (0-based index, or the insert position)
//   12  ... per field in definition order: one has-value byte, then the
//           field's data (FieldDataSize bytes; none for blob fields, whose
//           content is kept beside the row)
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/dataset.h"

namespace lum::platform {

class TMemDataset : public TDataSet {
 public:
  explicit TMemDataset(TComponent* owner = nullptr);
  ~TMemDataset() override;

  // Drops all rows and opens with the current field definitions.
  void CreateDataset();
  // Drops all rows (the dataset may be open; it is then positioned on nothing).
  void ClearRows();
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }

  bool GetFieldData(const TField* field, void* buffer, bool nativeFormat) override;
  void SetFieldData(TField* field, const void* buffer, bool nativeFormat) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // By the rows' current order; bookmarks of rows that are gone sort last.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = static_cast<int>(FRows.size()); }
  void InternalSetToRecord(TRecordBuffer& buffer) override;
  void InternalInitRecord(TRecordBuffer& buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void GetBookmarkData(const TRecordBuffer& buffer, TBookmark& data) override;
  void SetBookmarkData(TRecordBuffer& buffer, const TBookmark& data) override;
  TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) override;
  void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) override;
  int GetRecordCount() override { return static_cast<int>(FRows.size()); }
  int GetRecNo() override;
  void DoSetRecNo(int n) override;
  bool GetCanModify() override { return !FReadOnly; }

 private:
  friend class TMemBlobWriteStream;
  struct Row {
    int32_t id = 0;
    std::vector<uint8_t> data;       // the buffer from offset 12 on
    std::vector<std::string> blobs;  // per field; used by blob fields only
  };
  struct Column {
    TFieldType type;
    int size;
    int offset;  // of the has-value byte in the record buffer
    std::string name;
  };
  static constexpr int HeaderSize = 12;

  void BuildLayout();
  bool LayoutMatchesDefs() const;
  int ColumnOf(const TField* field) const;
  int FindRow(int32_t id, int hint) const;
  void FillBuffer(TRecordBuffer& buffer, int index) const;
  void StoreBlob(int column, std::string content);

  std::vector<Column> FColumns;
  int FRecordSize = HeaderSize;
  std::vector<Row> FRows;
  int32_t FNextId = 0;
  int FCursor = -1;
  bool FOpen = false;
  bool FReadOnly = false;
  std::map<int, std::string> FPendingBlobs;  // column -> content written while editing
};

}  // namespace lum::platform
