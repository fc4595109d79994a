// TIndexFile: index files of DBF tables. One class reads, searches, walks and
// maintains both the single-key .ndx file and the multiple-tag production
// index .mdx (dBase IV and dBase 7 tag layouts). Keys are computed from
// records by a TDbfIndexParser (dbf_parser.h). The file name decides the
// kind: extension .MDX (any case) is a multiple-tag file.
//
// Pages are numbered in 512-byte units; page p starts at p * 512.
//
// Index header (the .ndx file header at page 0; an .mdx tag's header page):
//   off size meaning
//     0   4  root page
//     4   4  number of pages (where new pages are taken)
//     8   1  flags: 0x08 descending, 0x40 unique (first record of a key
//            only), 0x20 distinct (duplicates refused, deleted records out)
//     9   1  key type 'C', 'N' (or 'F'), 'D'; 0 in dBase III style .ndx
//            files, whose key type is the word at 16 (0 character, 1
//            numeric) and whose bytes 8..11 are reserved
//    12   2  key length (1..100 when written here; longer keys of other
//            writers are read when their entries fit the block)
//    14   2  maximum entries per page
//    18   2  entry size: key length + prefix, rounded up to 4
//    24 220  key expression, NUL-terminated
// Block: .ndx 512 bytes, entries from offset 4; .mdx 1024, entries from 8.
// Maximum entries = (block - entry start) div entry size.
//
// Pages:
//   .ndx  0: entry count (4); entries: lower page (4), record number (4), key
//   .mdx  0: entry count (2); 2..7 zero; entries: record number (leaf) or
//         lower page (inner) (4), key
// An inner page with n keys holds n + 1 entries, the last carrying only the
// lower page; key i is the largest key below lower page i. A .ndx page is
// inner when its entry 0 has a lower page; an .mdx page is inner when the
// pointer slot after its last key is non-zero (leaves keep it zero), so both
// kinds keep one free entry slot per page.
//
// .mdx file header (pages 0..3, 2048 bytes):
//     0   1  layout version: 3 dBase 7 tags, otherwise dBase IV tags
//    26   1  size of a tag table entry (32 dBase IV, 48 dBase 7)
//    28   2  number of tags
//    31   1  language driver id of the keys
//    32   4  next free page (kept by this engine; new pages never come from
//            below the end of the file whatever it says)
// Tag table entry i at 512 + entry size * (i + 1):
//   dBase IV: 0 header page (4), 4 name (11), 15 key format, 16..18 links,
//             20 key type.   dBase 7: 0 header page, 4 name (32), 37 key
//             format, 38..40 links, 42 key type.
//
// Keys: character keys are the expression's text, padded with spaces to the
// key length; numeric and date keys are 8-byte doubles in .ndx and a
// 12-byte packed-decimal form in .mdx (see MdxNumericKey).
//
// Hostile files: entry size and entries per page that do not fit the block
// are recomputed from a key length of at most 100 (a longer key then
// refuses the tag) and numbers that make no sense are refused (zero key
// length, unknown key type, tag table outside the header); an .mdx shorter
// than its header has no tags; page numbers outside the file, entry counts above the
// page's room and trees deeper than 32 levels or looping back raise
// EDbfError naming the file. Nothing is written while opening.
//
// Ownership: the index file belongs to its table's dataset; the table file
// passed at construction must outlive it. Errors: EDbfError,
// EParserException (key expressions), write failures set WriteError().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbf/dbf_dbftable.h"
#include "dbf/dbf_parser.h"
#include "dbf/dbf_pgfile.h"

namespace lum::dbf {

class TDbfFile;

inline constexpr const char* STRING_KEY_VIOLATION =
    "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'.";
inline constexpr const char* STRING_CANNOT_OPEN_INDEX = "Cannot open index: \"%s\".";
inline constexpr const char* STRING_TOO_MANY_INDEXES =
    "Can not create index: too many indexes in file.";
inline constexpr const char* STRING_INDEX_NOT_EXIST = "Index \"%s\" does not exist.";

// Index flags of the header byte 8.
inline constexpr uint8_t kIndexDescending = 0x08;
inline constexpr uint8_t kIndexDistinct = 0x20;
inline constexpr uint8_t kIndexUnique = 0x40;

enum TIndexUpdateMode { umAll, umCurrent };

// The 12-byte .mdx form of a number (exponent byte, digit-count/sign byte,
// packed decimal digits).
std::string MdxNumericKey(double v);
std::string MdxNumericKeyInt(int64_t v);

// Collations by language driver id: nullptr = raw bytes (the default,
// DBWINUS0); a 256-byte weight table otherwise. CollationName gives the
// registered name or "" when the id has none.
const char* CollationName(uint8_t langId);

class TIndexFile : public TPagedFile {
 public:
  explicit TIndexFile(TDbfFile* dbfFile);
  ~TIndexFile() override;

  bool IsMdx() const { return FMdx; }
  bool IsMdx7() const { return FMdx7; }
  // Opens FileName() in Mode(): reads the header(s) and every tag. For a
  // file created now (pmExclusiveCreate, pmMemoryCreate) writes an empty file
  // header; tags come from CreateIndex.
  void Open();
  void Close();
  // Adds a tag (or, for .ndx, defines the single key) and inserts every
  // record of the table. options: kIndex* flags.
  void CreateIndex(const std::string& expression, const std::string& name, uint8_t flags);
  void DeleteIndex(const std::string& name);

  std::vector<std::string> GetIndexNames() const;
  int IndexOf(const std::string& name) const;
  // Selects a tag (case-insensitive); answers false when there is none.
  bool SetIndexName(const std::string& name);
  std::string IndexName() const;
  std::string GetExpression() const;
  std::string GetExpression(int tag) const;
  uint8_t GetFlags(int tag) const;
  int GetKeyLen() const;
  char GetKeyType() const;
  int TagCount() const { return static_cast<int>(FTags.size()); }

  // Key bytes of a value of the key expression's type.
  std::string PrepareKey(const TExprValue& v) const;
  std::string ExtractKeyFromBuffer(const uint8_t* record);
  int CompareKeys(const uint8_t* a, const uint8_t* b) const;

  // Cursor over the selected tag. First/Last put it before the first / after
  // the last key; Next/Prev step and answer whether a key is current.
  void First();
  void Last();
  bool Next();
  bool Prev();
  int32_t GetPhysicalRecNo() const;
  // Positions on the entry of record recNo (its key is read from the table);
  // false when the record has no key in this tag.
  bool SetPhysicalRecNo(int32_t recNo);
  // Type 0: an equal key; type 1: the first key that starts with key (text
  // keys, compared over key's length). On failure the position is kept.
  bool SearchKey(const std::string& key, int searchType);
  // Restricts walking to keys between low and high (text keys compare over
  // the range key's own length).
  void SetRange(const std::string& low, const std::string& high);
  void CancelRange();
  bool HasRange() const { return FRangeLow.has_value(); }
  int32_t GetSequentialRecordCount();
  int32_t GetSequentialRecNo();
  void SetSequentialRecNo(int32_t n);

  // Maintenance. Insert answers false when a distinct tag refuses the key;
  // then, and when a key expression raises, no tag keeps a key of the
  // record (the exception passes on). InsertError raises the key violation
  // of the last refusal. A file without tags is never written.
  bool Insert(int32_t recNo, const uint8_t* record);
  void Delete(int32_t recNo, const uint8_t* record);
  bool Update(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord);
  // The record's deletion flag was just set (record holds it set).
  void RecordDeleted(int32_t recNo, const uint8_t* record);
  // The record's deletion flag was cleared again.
  bool RecordRecalled(int32_t recNo, const uint8_t* record);
  [[noreturn]] void InsertError() const;
  void SetUpdateMode(TIndexUpdateMode m) { FUpdateMode = m; }
  // Shared files: forgets cached pages and re-reads the tag roots so that
  // changes of other processes are seen (nothing in exclusive modes).
  void ResyncRoot();
  void Flush() override;

  // Every key of the selected tag in order, as (key bytes, record number).
  std::vector<std::pair<std::string, int32_t>> Dump();

  std::function<void(TLocaleError error, TLocaleSolution& solution)> OnLocaleError;
  bool ForceClose() const { return FForceClose; }
  bool NoEdit() const { return FNoEdit; }
  uint8_t GetDbfLanguageId() const { return FLangId; }

 private:
  struct TTag;
  struct TEnt {
    int32_t lower = 0;
    int32_t rec = 0;
    std::string key;
  };
  struct TNode {
    bool inner = false;
    std::vector<TEnt> e;  // inner: keys + the trailing pointer-only entry
  };
  struct TSplit {
    bool split = false;
    int32_t leftPage = 0;
    std::string upKey;
  };

  TTag& Cur() const;
  int TagIndex(const TTag& t) const;
  void ReadTags();
  void ReadTagHeader(TTag& t);
  void WriteTagHeader(const TTag& t);
  void WriteFileHeader();
  void CheckLocale();
  [[noreturn]] void Damaged(const std::string& why) const;

  // Pages.
  std::vector<uint8_t>& Page(int32_t no);
  void MarkDirty(int32_t no) { FDirty[no] = true; }
  int32_t GetNewPageNo(TTag& t);
  int NumEntries(const TTag& t, const std::vector<uint8_t>& p) const;
  bool IsInner(const TTag& t, const std::vector<uint8_t>& p) const;
  const uint8_t* EntryAt(const TTag& t, const std::vector<uint8_t>& p, int i) const;
  int32_t LowerOf(const TTag& t, const std::vector<uint8_t>& p, int i) const;
  int32_t RecOf(const TTag& t, const std::vector<uint8_t>& p, int i) const;
  const uint8_t* KeyOf(const TTag& t, const std::vector<uint8_t>& p, int i) const;
  TNode Decode(const TTag& t, int32_t no);
  void Encode(const TTag& t, int32_t no, const TNode& n);
  int Capacity(const TTag& t) const;
  int Cmp(const TTag& t, const uint8_t* a, const uint8_t* b) const;
  int CmpPrefix(const TTag& t, const uint8_t* key, const std::string& probe) const;

  // Cursor.
  void Push(int32_t page, int idx);
  bool SettleForward();
  bool SettleBackward();
  bool LowerBound(TTag& t, const std::string& key);
  bool InRange(const TTag& t) const;
  bool FindEntry(TTag& t, const std::string& key, int32_t recNo);

  // Tree updates.
  TSplit InsertInto(TTag& t, int32_t page, const std::string& key, int32_t recNo, int depth);
  bool InsertKey(TTag& t, const std::string& key, int32_t recNo);
  bool DeleteKey(TTag& t, const std::string& key, int32_t recNo);
  bool KeyExists(TTag& t, const std::string& key);
  std::string KeyOfRecord(TTag& t, const uint8_t* record);
  bool InsertIntoTag(TTag& t, int32_t recNo, const uint8_t* record);
  bool InsertKeyIntoTag(TTag& t, int32_t recNo, const std::string& key, bool deleted);
  struct THeaderLock;
  void SavePosition();
  void RestorePosition();

  TDbfFile* FDbfFile;
  bool FMdx = false;
  bool FMdx7 = false;
  int32_t FBlockSize = 512;
  int32_t FEntryStart = 4;
  int32_t FPrefix = 8;
  std::vector<uint8_t> FFileHeader;  // .mdx: 2048 bytes
  std::vector<std::unique_ptr<TTag>> FTags;
  int FSelected = -1;
  std::map<int32_t, std::vector<uint8_t>> FCache;
  std::map<int32_t, bool> FDirty;
  int32_t FNextFree = 0;  // first page never handed out yet
  const uint8_t* FCollation = nullptr;
  uint8_t FLangId = 0;
  bool FForceClose = false;
  bool FNoEdit = false;
  TIndexUpdateMode FUpdateMode = umAll;
  std::optional<std::string> FRangeLow, FRangeHigh;
  std::vector<std::pair<int32_t, int>> FPath;
  bool FAtEof = false;
  // Saved position across maintenance.
  bool FSavedValid = false;
  bool FSavedEof = false;
  std::string FSavedKey;
  int32_t FSavedRec = 0;
  // Last refused insert.
  std::string FErrTag, FErrKey;
  int32_t FErrRec = 0;
};

}  // namespace lum::dbf
