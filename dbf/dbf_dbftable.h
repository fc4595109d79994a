// TDbfTable: a DBF table as a dataset of the platform's dataset framework.
// Opens the table file (dbf_dbffile.h) and its memo file (dbf_memo.h), walks
// records in physical order, hands typed field values to the framework's
// field objects, and appends, edits and deletes records with the record and
// header locks of the paged file, so that several processes can share a
// table.
//
// Record buffer (framework record buffers; 12 + RecordSize + 1 bytes):
//   off size meaning
//     0   4  bookmark: physical record number (int32)
//     4   4  bookmark flag (TBookmarkFlag)
//     8   4  sequential record number in the current order
//    12   RS the DBF record exactly as on disk (deletion flag first)
// Bookmarks are the 4-byte physical record number.
//
// Texts: the table's code page is converted to and from UTF-8 on whole
// values. String fields are TDbfStringField objects whose AsString and
// SetAsString carry the whole UTF-8 text (a converted text may be longer in
// bytes than the field's width); the raw GetFieldData of a string field
// delivers the UTF-8 text cut at a character boundary to Size bytes. Memo
// texts come whole through CreateBlobStream.
//
// Errors: EDbfError (a platform::EDatabaseError) for engine failures,
// EDbfWriteError when a post could not be written; the table and memo file
// are left consistent (a failed record write is undone, a failed append cut
// back). A table whose memo file is missing opens with its memo values null
// (writing one raises EDbfError); such things are reported as warnings
// (Warnings(), OnWarning), never by failing the open. A damaged production
// index or .ndx file is dropped with a warning: the table reads in natural
// order (and is not modifiable when its production index is dropped).
//
// Indexes: the production index (.mdx named by the table header) and the
// .ndx files of IndexDefs are opened with the table and kept current on
// post and delete; IndexName selects a tag (or .ndx file) as the order, an
// unknown name falls back to physical order. Filter texts are expressions
// of the key and filter language (dbf_parser.h); a bad text raises
// EParserException when set and is dropped when the dataset opens.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_common.h"
#include "dbf/dbf_dbffile.h"
#include "platform/dataset.h"

namespace lum::dbf {

class TIndexFile;
class TDbfParser;

enum TDbfOpenMode { omNormal, omAutoCreate, omTemporary };
enum TDbfStorage { stoMemory, stoFile };
enum TDbfLanguageAction { laReadOnly, laForceOEM, laForceANSI, laDefault };
enum TLocaleError { leNone, leUnknown, leTableIndexMismatch, leNotAvailable };
enum TLocaleSolution { lsNotOpen, lsNoEdit, lsBinary };
enum TDbfTranslationMode { tmNoneAvailable, tmNoneNeeded, tmSimple, tmAdvanced };

// An index definition (kept for the component's users; index files are not
// opened by this engine yet).
class TDbfIndexDef {
 public:
  std::string IndexFile;
  std::string SortField;
  platform::TIndexOptions Options;
};

class TDbfIndexDefs {
 public:
  TDbfIndexDef& Add() {
    FItems.push_back(std::make_unique<TDbfIndexDef>());
    return *FItems.back();
  }
  int Count() const { return static_cast<int>(FItems.size()); }
  TDbfIndexDef& Items(int i) const { return *FItems.at(static_cast<size_t>(i)); }
  TDbfIndexDef* GetIndexByName(const std::string& name) const;
  TDbfIndexDef* GetIndexByField(const std::string& fields) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TDbfIndexDef>> FItems;
};

class TDbfTable : public platform::TDataSet {
 public:
  explicit TDbfTable(platform::TComponent* owner = nullptr);
  ~TDbfTable() override;

  // Published properties.
  TDateTimeHandling DateTimeHandling() const { return FDateTimeHandling; }
  void SetDateTimeHandling(TDateTimeHandling v) { FDateTimeHandling = v; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool v);
  const std::string& FilePath() const { return FFilePath; }
  void SetFilePath(const std::string& v);
  std::string FilePathFull() const;
  TDbfIndexDefs& IndexDefs() { return FIndexDefs; }
  TDbfIndexDefs& Indexes() { return FIndexDefs; }
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& v);
  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& v);
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(const std::string& v) { FMasterFields = v; }
  platform::TDataSet* MasterSource() const { return FMasterSource; }
  void SetMasterSource(platform::TDataSet* v) { FMasterSource = v; }
  TDbfOpenMode OpenMode() const { return FOpenMode; }
  void SetOpenMode(TDbfOpenMode v) { FOpenMode = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v);
  bool ShowDeleted() const { return FShowDeleted; }
  void SetShowDeleted(bool v);
  TDbfStorage Storage() const { return FStorage; }
  void SetStorage(TDbfStorage v);
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool v) { FStoreDefs = v; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& v);
  int TableLevel() const { return FTableLevel; }
  void SetTableLevel(int v);
  std::string Version() const;

  std::function<void(TDbfTable*, bool& doCreate)> BeforeAutoCreate;
  std::function<void(TDbfTable*)> OnCompareRecord;
  std::function<void(TDbfTable*, TDbfLanguageAction& action)> OnLanguageWarning;
  std::function<void(TLocaleError error, TLocaleSolution& solution)> OnLocaleError;
  std::function<void(bool& deleteLink)> OnIndexMissing;
  std::function<void(TDbfTable*, platform::TField* dst, platform::TField* src)>
      OnCopyDateTimeAsString;
  // Told each warning of an open (missing memo file, dropped index, code
  // page file naming nothing known); the same texts stay in Warnings()
  // until the next open.
  std::function<void(const std::string& message)> OnWarning;
  const std::vector<std::string>& Warnings() const { return FWarnings; }
  // Code page of tables without a language driver and without a .cpg file
  // (0: the engine default, Windows-1252). Set before opening.
  int DefaultCodePage() const { return FDefaultCodePage; }
  void SetDefaultCodePage(int cp) { FDefaultCodePage = cp; }
  // Replaces the built-in code page translation; answers true when it did
  // the work (dest then holds the translated text).
  std::function<bool(TDbfTable*, std::string_view src, std::string& dest, bool toOem)> OnTranslate;

  // DBF operations.
  void CreateTable();
  void CreateTableEx(const TDbfFieldDefs& defs);
  // Restricts the active index to keys from low to high (key bytes, or the
  // leading part of text keys) and moves to the first record.
  void SetRangeBuffer(const std::string& low, const std::string& high);
  void CancelRange();
  // Master/detail: evaluates MasterFields on the current record of the
  // master table (MasterSource, a TDbfTable) and restricts the active index
  // to that key (text keys: records whose key starts with the text). Called
  // when the table opens and when the index changes; call it again after
  // the master moves. Without a master, fields, index or an open master it
  // does nothing.
  void UpdateRange();
  // The active index file (nullptr in physical order) and all open ones.
  TIndexFile* ActiveIndexFile() const { return FIndexFile; }
  const std::vector<std::unique_ptr<TIndexFile>>& IndexFiles() const { return FIndexFiles; }
  // Memory storage: the caller's streams (not owned) for table and memo.
  void SetUserStreams(TDbfMemoryStream* table, TDbfMemoryStream* memo);
  // File system seam for the table and memo files (not owned; null = POSIX).
  void SetFileSystem(TDbfFileSystem* fs) { FFileSystem = fs; }
  TDbfFile* DbfFile() const { return FDbfFile.get(); }
  TDbfTranslationMode TranslationMode() const { return FTranslationMode; }
  int PhysicalRecNo() const;
  // Text between the file's code page (toOem) and UTF-8.
  std::string Translate(std::string_view src, bool toOem);

  // Field values as UTF-8 text (string fields).
  std::string GetFieldText(const platform::TField* field);
  // A string field's value from one decode of the record: null when
  // GetFieldData(field, nullptr) calls it null, else the text GetFieldText
  // gives.
  platform::TVariant GetStringFieldValue(const platform::TField* field);
  void SetFieldText(platform::TField* field, const std::string& text);

  // Framework storage hooks.
  bool GetFieldData(const platform::TField* field, void* buffer, bool nativeFormat) override;
  void SetFieldData(platform::TField* field, const void* buffer, bool nativeFormat) override;
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* field,
                                                      platform::TBlobStreamMode mode) override;
  int CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override;
  bool BookmarkValid(const platform::TBookmark& bookmark) override;
  void SetFilterText(const std::string& text) override;
  void SetFiltered(bool v) override;

 protected:
  platform::TRecordBuffer AllocRecordBuffer() override;
  platform::TGetResult GetRecord(platform::TRecordBuffer& buffer, platform::TGetMode mode,
                                 bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(platform::TRecordBuffer& buffer) override;
  void InternalInitRecord(platform::TRecordBuffer& buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalGotoBookmark(const platform::TBookmark& bookmark) override;
  void GetBookmarkData(const platform::TRecordBuffer& buffer, platform::TBookmark& data) override;
  void SetBookmarkData(platform::TRecordBuffer& buffer, const platform::TBookmark& data) override;
  platform::TBookmarkFlag GetBookmarkFlag(const platform::TRecordBuffer& buffer) override;
  void SetBookmarkFlag(platform::TRecordBuffer& buffer, platform::TBookmarkFlag flag) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void DoSetRecNo(int n) override;
  bool GetCanModify() override;
  void CreateFields() override;

 private:
  friend class TDbfBlobWriteStream;
  struct TMemoSlot {
    bool dirty = false;
    std::string content;  // UTF-8 for memo texts, raw bytes for binary blobs
  };

  std::string TableFileName() const;
  void InitDbfFile(TPagedFileMode mode);
  void GetFieldDefsFromDbfFieldDefs();
  void DetermineTranslationMode();
  bool ReadCurrentRecord(platform::TRecordBuffer& buffer, bool& acceptable);
  bool CursorNext();
  bool CursorPrev();
  const TDbfFieldDef& DbfDefOf(const platform::TField* field) const;
  int ColumnOf(const platform::TField* field) const;
  bool IsTextMemo(const platform::TField* field) const;
  void StorePendingMemo(int fieldNo, std::string content);
  void CommitMemos(uint8_t* record, std::vector<std::pair<int32_t, std::string>>& undo);
  void CancelMemos() { FMemoSlots.clear(); }
  void CheckWriteErrors();
  bool FilterAccepts(platform::TRecordBuffer& buffer);
  void OpenIndexes();
  void CloseIndexes();
  void SelectIndex();
  void ParseFilter(const std::string& text);
  void InsertKeys(int32_t recNo, const uint8_t* rec);
  void DeleteKeys(int32_t recNo, const uint8_t* rec);
  void UpdateKeys(int32_t recNo, const uint8_t* oldRec, const uint8_t* newRec);
  void CheckIndexWrites();
  void CreateIndexFiles(TDbfFile& file);
  void AddWarning(const std::string& message);
  void CheckMemoWritable(const platform::TField* field) const;

  TDateTimeHandling FDateTimeHandling = dtBDETimeStamp;
  bool FExclusive = false;
  std::string FFilePath;
  TDbfIndexDefs FIndexDefs;
  std::string FIndexName;
  std::string FMasterFields;
  platform::TDataSet* FMasterSource = nullptr;
  TDbfOpenMode FOpenMode = omNormal;
  bool FReadOnly = false;
  bool FShowDeleted = false;
  TDbfStorage FStorage = stoFile;
  bool FStoreDefs = false;
  std::string FTableName;
  int FTableLevel = 4;

  std::unique_ptr<TDbfFile> FDbfFile;
  TDbfFileSystem* FFileSystem = nullptr;
  TDbfMemoryStream* FUserTableStream = nullptr;
  TDbfMemoryStream* FUserMemoStream = nullptr;
  std::vector<std::unique_ptr<TDbfMemoryStream>> FOwnedStreams;  // stoMemory without caller streams
  bool FCursorOpen = false;
  int32_t FCursorRecNo = 0;  // physical cursor: 0 before the first record
  int32_t FEditingRecNo = -1;
  std::vector<int> FFieldMap;           // framework field number - 1 -> table column
  std::map<int, TMemoSlot> FMemoSlots;  // pending memo writes by field number
  TDbfTranslationMode FTranslationMode = tmNoneNeeded;
  bool FForceReadOnly = false;
  std::string FBackLink;
  uint8_t FLanguageId = 0;
  std::vector<std::unique_ptr<TIndexFile>> FIndexFiles;
  TIndexFile* FIndexFile = nullptr;  // active index; nullptr = physical order
  bool FProductionIndexOpen = false;
  std::vector<std::string> FAddedTagDefs;  // index defs taken from the production index
  std::unique_ptr<TDbfParser> FFilterParser;
  std::vector<std::string> FWarnings;
  int FDefaultCodePage = 0;
};

// String fields of a TDbfTable: whole UTF-8 values (see the header comment).
// Value decodes the record once where IsNull and AsString would decode it
// twice, and gives what they give.
class TDbfStringField : public platform::TStringField {
 public:
  using platform::TStringField::TStringField;
  std::string AsString() const override;
  platform::TVariant Value() const override;
  void SetAsString(const std::string& v) override;
};

}  // namespace lum::dbf
