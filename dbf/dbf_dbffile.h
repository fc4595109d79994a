// TDbfFile: the table file (.dbf). Recognises and classifies the version,
// reads the header and field descriptors into TDbfFieldDefs, decodes and
// encodes field values of a record buffer, creates new table files, and
// appends and rewrites records with the lock protocol of TPagedFile.
//
// Table header (little-endian):
//   off size meaning
//     0   1  version byte (bit 0x80: memo file, dBase family)
//     1   3  date of last update: year-1900, month, day
//     4   4  record count
//     8   2  header size (header, descriptors, terminator, extra blocks)
//    10   2  record size (deletion flag included)
//    12  16  reserved
//    28   1  index flag (dBase: production .mdx; VFP: 0x02 = memo file)
//    29   1  language driver id
//    30   2  reserved
//    32  32  dBase 7 only: language driver name, NUL-terminated
//    64   4  dBase 7 only: reserved
// Field descriptor, 32 bytes (48 in dBase 7):
//   0 name (11; dBase 7: 32) | 11 type letter (32) | 12 offset in record,
//   FoxPro (4) | 16 width (33) | 17 decimals; FoxPro 'C': width high byte
//   (34) | 18 VFP flags: 0x01 system, 0x02 nullable, 0x04 binary, 0x0C
//   autoinc | 19 VFP autoinc next value, 32-bit (dBase 7: 42, 32-bit) |
//   23 VFP autoinc step
// After the descriptors: 0x0D; VFP then a 263-byte database back link;
// dBase 7 may carry a field properties block.
// Records: deletion flag (' ' live, '*' deleted) then the fields in order;
// after the last record an end-of-file byte 0x1A.
//
// Files of other programs: the record count is the header's (fewer when the
// file holds fewer whole records); the record stride is the header's record
// length unless only the sum of the field widths fits the file; a character
// field's decimals byte is its width's high byte when only that fills the
// record; descriptors keep their stored widths; a table may have no fields;
// the memo, index and .cpg companions are found ignoring case; a missing memo
// file leaves the memos null (a warning, never a created file). Field values
// go through the codecs of dbf_codecs.h.
//
// Hostile input: every size, count and offset is checked against the file
// and the header before use; a bad file raises EDbfError ("Invalid DBF
// file." plus the reason). Opening never writes: corrections of the header
// (record count, record length, memo bit, missing index flag) stay in
// memory until a write takes the header lock.
//
// Decoded value layouts (Dst of GetFieldData / Src of SetFieldData):
//   ftString      char[Size + 1], NUL-terminated, in the file's code page
//   ftSmallint    int16     ftBoolean int16 (1/0)    ftInteger ftAutoInc int32
//   ftLargeint    int64     ftFloat ftCurrency double
//   ftBCD         int64 (value x 10000, the 'Y' storage)
//   ftDate        double date-time (int32 time stamp day count when native)
//   ftDateTime    double date-time
//   ftBytes       Size raw bytes (also binary 'C' fields of Visual FoxPro)
//   ftVarBytes    uint16 length + bytes
//   memo fields   read with ftInteger: the block number
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_common.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_pgfile.h"

namespace lum::dbf {

class TMemoFile;

enum TNullFieldFlag { nfNullFlag, nfVarlengthFlag };
enum TUpdateNullField { unfClear, unfSet };

class TDbfFile : public TPagedFile {
 public:
  TDbfFile();
  ~TDbfFile() override;

  // Opens an existing table (or leaves a created one empty for FinishCreate).
  void Open();
  void Close();
  void FinishCreate(const TDbfFieldDefs& fieldDefs, int32_t memoSize);
  void ConstructFieldDefs();
  TDbfFieldDef* GetFieldInfo(const std::string& fieldName);

  bool GetFieldData(int column, TFieldType dataType, const uint8_t* src, void* dst,
                    bool nativeFormat) const;
  bool GetFieldDataFromDef(const TDbfFieldDef& def, TFieldType dataType, const uint8_t* src,
                           void* dst, bool nativeFormat) const;
  // Encodes *src (nullptr clears the field) into the record buffer dst.
  // Raises EDbfWriteError when the value does not fit the field.
  void SetFieldData(int column, TFieldType dataType, const void* src, uint8_t* dst,
                    bool nativeFormat);

  void InitRecord(uint8_t* buffer);
  void ApplyAutoIncToBuffer(uint8_t* buffer);
  bool IsNullFlagSet(const uint8_t* record, const TDbfFieldDef& def, TNullFieldFlag flag) const;
  void UpdateNullField(uint8_t* record, const TDbfFieldDef& def, TUpdateNullField action,
                       TNullFieldFlag flag) const;
  void WriteHeader() override;
  // The header's record count, or fewer when the file does not hold that
  // many whole records (other programs leave an end marker or fragments of
  // an older last record behind the counted ones). Shared files re-read the
  // count from the file so that records others appended are seen.
  int32_t GetRecordCount() override;
  // Temporary exclusive access for the table and then its memo file; the
  // memo file is released before the table.
  void TryExclusive() override;
  void EndExclusive() override;
  void WriteLockInfo(uint8_t* buffer);
  bool HasBlob() const;
  std::string GetMemoExt() const;
  uint8_t GetLanguageId() const;
  std::string GetLanguageStr() const;

  // Record level operations of the dataset.
  // Locks record recNo without waiting (EDbfError "Record locked." when held
  // elsewhere), reads it into buffer and stamps the lock field.
  void LockRecord(int32_t recNo, uint8_t* buffer);
  // Writes buffer as record recNo and releases its lock. When the write
  // fails the record read by LockRecord is written back, the lock kept and
  // EDbfWriteError raised.
  void UnlockRecord(int32_t recNo, const uint8_t* buffer);
  // Appends buffer as a new record; returns its number. Under the header
  // lock the record is written after the counted ones, then the header count
  // and the end-of-file byte; on a failed write the file is cut back and
  // EDbfWriteError raised.
  int32_t Insert(uint8_t* buffer);
  // Re-reads the header under the header lock (shared mode) and refreshes the
  // record count from the file length.
  void RereadHeader();

  TXBaseVersion DbfVersion() const { return FDbfVersion; }
  void SetDbfVersion(TXBaseVersion v);
  TDbfFieldDefs& FieldDefs() { return FFieldDefs; }
  const TDbfFieldDefs& FieldDefs() const { return FFieldDefs; }
  TMemoFile* MemoFile() const { return FMemoFile.get(); }
  int FileCodePage() const { return FFileCodePage; }
  int UseCodePage() const { return FUseCodePage; }
  void SetUseCodePage(int cp) { FUseCodePage = cp; }
  uint8_t FileLangId() const { return FFileLangId; }
  void SetFileLangId(uint8_t id) { FFileLangId = id; }
  TDbfFieldDef* LockField() const { return FLockField; }
  TDbfFieldDef* NullField() const { return FNullField; }
  bool AutoIncPresent() const { return FAutoIncPresent; }
  TDateTimeHandling DateTimeHandling() const { return FDateTimeHandling; }
  void SetDateTimeHandling(TDateTimeHandling h) { FDateTimeHandling = h; }
  bool CopyDateTimeAsString() const { return FCopyDateTimeAsString; }
  void SetCopyDateTimeAsString(bool v) { FCopyDateTimeAsString = v; }
  bool ForceClose() const { return FForceClose; }
  const std::string& BackLink() const { return FBackLink; }
  void SetBackLink(const std::string& s) { FBackLink = s; }
  const std::vector<uint8_t>& DefaultBuffer();
  // Asked when the production index named by header byte 28 is missing;
  // deleteLink true (the default) drops the index flag, false force-closes.
  std::function<void(bool& deleteLink)> OnIndexMissing;
  // Memory stream for the memo file in the in-memory modes (not owned).
  void SetMemoStream(TDbfMemoryStream* s) { FMemoStream = s; }
  // Names of the production index's tags (empty: index files are not read yet).
  const std::vector<std::string>& IndexNames() const { return FIndexNames; }
  // The memo file of the table is missing: the table opens anyway, its memo
  // values read as null (MemoFile() is nullptr) and writing one raises.
  bool MemoMissing() const { return FMemoMissing; }
  // Warnings of the last Open (a missing memo file, a code page file that
  // names nothing known, ...); each is also passed to OnWarning when set.
  const std::vector<std::string>& Warnings() const { return FWarnings; }
  std::function<void(const std::string& message)> OnWarning;
  void Warn(const std::string& message);
  // Code page of a table without a language driver (header byte 29 zero and
  // no .cpg file); 0 uses DbfGlobals().DefaultOpenCodePage (1252).
  int DefaultCodePage() const {
    return FDefaultCodePage != 0 ? FDefaultCodePage : DbfGlobals().DefaultOpenCodePage;
  }
  void SetDefaultCodePage(int cp) { FDefaultCodePage = cp; }
  // A companion file of the table (".dbt", ".mdx", ".cpg") as it exists on
  // disk, matched ignoring case when the exact name is absent; empty when
  // there is none or the table lives in memory.
  std::string FindCompanionFile(const std::string& ext) const;
  // The table has a production index file that this engine cannot keep
  // current yet: writing would leave the index stale, so the dataset refuses
  // to modify such a table.
  bool IndexUnmaintained() const { return FIndexUnmaintained; }

 private:
  void InitDefaultBuffer();
  void OpenMemoFile();
  void ReadFieldProperties(const std::vector<uint8_t>& hdr, int64_t p, int32_t headerSize);
  // The steps of ConstructFieldDefs.
  struct TRawDescriptor;
  std::vector<TRawDescriptor> ReadRawDescriptors(const std::vector<uint8_t>& hdr, int64_t columns,
                                                 int64_t& pos);
  int64_t AddReadFieldDefs(const std::vector<TRawDescriptor>& raw, bool longChars);
  void SetRecordStride(int32_t headerSize, int32_t recordSize, int64_t fieldSum);
  // The steps of FinishCreate.
  struct TCreateLayout;
  void ChooseCreateLanguage();
  void StartCreateHeader(TCreateLayout& layout);
  void AddCreateDescriptors(const TDbfFieldDefs& fieldDefs, TCreateLayout& layout);
  void AddNullFlagsDescriptor(TCreateLayout& layout);
  void CloseCreateHeader(TCreateLayout& layout);
  void WriteCreatedHeader(const TCreateLayout& layout);
  void AdoptCreatedLayout(const TCreateLayout& layout);
  void CreateMemoFile(int32_t memoSize);
  std::string MakeCompanionName(const std::string& ext) const;
  // The record count at header bytes 4..7 as the file holds it now.
  int64_t HeaderCountOnDisk();

  TXBaseVersion FDbfVersion = TXBaseVersion::Unknown;
  TDbfFieldDefs FFieldDefs;
  std::unique_ptr<TMemoFile> FMemoFile;
  TDbfMemoryStream* FMemoStream = nullptr;
  int FFileCodePage = 0;
  int FUseCodePage = 0;
  uint8_t FFileLangId = 0;
  uint32_t FFileLocale = 0;
  TDbfFieldDef* FLockField = nullptr;
  TDbfFieldDef* FNullField = nullptr;
  int32_t FLockUserLen = 0;
  bool FAutoIncPresent = false;
  TDateTimeHandling FDateTimeHandling = dtBDETimeStamp;
  bool FCopyDateTimeAsString = false;
  bool FForceClose = false;
  std::string FBackLink;
  int64_t FBackLinkOffset = 0;
  std::vector<uint8_t> FDefaultBuffer;
  std::vector<uint8_t> FPrevBuffer;
  std::vector<std::string> FIndexNames;
  bool FMemoMissing = false;
  bool FIndexUnmaintained = false;
  std::vector<std::string> FWarnings;
  int FDefaultCodePage = 0;
};

}  // namespace lum::dbf
