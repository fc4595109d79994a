// TPagedFile: a file (or an in-memory stream) seen as a header block followed
// by numbered fixed-size records ("pages"), with an in-memory copy of the
// header, the record count taken from the file length, eight open modes and
// the byte-range lock protocol shared with other processes.
//
// Geometry: record n (n >= 1) lies at CalcPageOffset(n). With
// PageOffsetByHeader that is (n - 1) * PageSize + HeaderOffset + HeaderSize
// (page 0 is offset 0); without it n * PageSize. All offsets are 64-bit.
//
// Lock offsets (binding: other programs on the same files use them):
//   virtual page lock  1 byte at 0xEFFFFFFE - page
//   real page lock     the record's bytes (CalcPageOffset(page), RecordSize)
//   whole file         0xB46535FE, length 1000000002 (virtual) or 0, 0x7FFFFFFF
//
// Failed writes never raise here: they set WriteError(), which the dataset
// turns into EDbfWriteError. A missing file raises EDbfError-free plain
// lum::platform::EFOpenError with "Open: file not found: \"<name>\".".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_fileio.h"

namespace lum::dbf {

enum TPagedFileMode {
  pmNone,
  pmMemoryCreate,
  pmMemoryOpen,
  pmExclusiveCreate,
  pmExclusiveOpen,
  pmSharedCreate,
  pmSharedOpen,
  pmReadOnly,
};

class TPagedFile {
 public:
  TPagedFile();
  virtual ~TPagedFile();
  TPagedFile(const TPagedFile&) = delete;
  TPagedFile& operator=(const TPagedFile&) = delete;

  // Virtual slots, in order.
  virtual void SetHeaderOffset(int64_t offset);
  virtual void SetRecordSize(int32_t size);
  virtual void SetHeaderSize(int32_t size);
  virtual void SetPageOffsetByHeader(bool value);
  virtual bool LockSection(int64_t offset, int64_t length, bool wait);
  virtual bool UnlockSection(int64_t offset, int64_t length);
  virtual void CloseFile();
  virtual void OpenFile();
  virtual void TryExclusive();
  virtual void EndExclusive();
  // Reads record n into buffer (RecordSize bytes); returns the bytes read.
  // A short read leaves the rest of the buffer zero-filled.
  // Sequential reads are served from a read-ahead block of the file; any
  // write through this object drops it. Use ReadRecordDirect where the bytes
  // must come from the file now (a record about to be edited).
  virtual int32_t ReadRecord(int32_t n, void* buffer);
  int32_t ReadRecordDirect(int32_t n, void* buffer);
  virtual void WriteRecord(int32_t n, const void* buffer);
  virtual void WriteHeader();
  virtual void Flush() {}

  void DeleteFile();
  bool FileCreated() const;
  bool IsSharedAccess() const;
  void CheckExclusiveAccess() const;
  int64_t CalcPageOffset(int64_t pageNo) const;
  // Reads up to size bytes at offset; returns the bytes read (0 on failure).
  int64_t ReadBlock(void* buffer, int64_t size, int64_t offset);
  // Writes size bytes at offset; a short write sets WriteError().
  bool WriteBlock(const void* buffer, int64_t size, int64_t offset);
  void ReadHeader();
  void FlushHeader();
  void SetPageSize(int32_t size);
  virtual int32_t GetRecordCount();
  void SetRecordCount(int32_t count);
  bool IsRecordPresent(int32_t recNo);
  bool LockPage(int32_t pageNo, bool wait);
  void UnlockPage(int32_t pageNo);
  bool LockAllPages(bool wait);
  void UnlockAllPages();
  void ResetError() { FWriteError = false; }
  // Memory stream used in the in-memory modes (only while closed; not owned).
  void SetStream(TDbfMemoryStream* stream);
  void SetFileName(const std::string& name);
  // File system seam (only while closed; not owned; default POSIX).
  void SetFileSystem(TDbfFileSystem* fs);

  const std::string& FileName() const { return FFileName; }
  TPagedFileMode Mode() const { return FMode; }
  void SetMode(TPagedFileMode mode);
  bool AutoCreate() const { return FAutoCreate; }
  void SetAutoCreate(bool v) { FAutoCreate = v; }
  bool Active() const { return FActive; }
  bool WriteError() const { return FWriteError; }
  bool NeedLocks() const { return FNeedLocks; }
  bool VirtualLocks() const { return FVirtualLocks; }
  void SetVirtualLocks(bool v) { FVirtualLocks = v; }
  bool FileLocked() const { return FFileLocked; }
  int64_t HeaderOffset() const { return FHeaderOffset; }
  int32_t HeaderSize() const { return FHeaderSize; }
  int32_t RecordSize() const { return FRecordSize; }
  int32_t PageSize() const { return FPageSize; }
  bool PageOffsetByHeader() const { return FPageOffsetByHeader; }
  uint8_t* Header() { return FHeader.data(); }
  const uint8_t* Header() const { return FHeader.data(); }
  void MarkHeaderModified() { FHeaderModified = true; }
  bool HeaderModified() const { return FHeaderModified; }
  int64_t CachedSize() const { return FCachedSize; }
  TDbfMemoryStream* Stream() const { return FStream; }
  TDbfFileSystem* FileSystem() const { return FFileSystem; }

 protected:
  TDbfFileHandle* Handle() const { return FHandle.get(); }
  // Raises the cached file length after a write that grew the file.
  void NoteWriteEnd(int64_t end);
  void DropReadAhead() { FAheadLen = 0; }

  std::unique_ptr<TDbfFileHandle> FHandle;
  TDbfMemoryStream* FStream = nullptr;
  std::unique_ptr<TDbfMemoryStream> FOwnedStream;
  TDbfFileSystem* FFileSystem;
  int64_t FHeaderOffset = 0;
  int32_t FHeaderSize = 0;
  int32_t FRecordSize = 0;
  int32_t FPageSize = 0;
  int32_t FRecordCount = 0;
  int32_t FPagesPerRecord = 0;
  int64_t FCachedSize = 0;
  int32_t FCachedRecordCount = 0;
  std::vector<uint8_t> FHeader;
  bool FActive = false;
  bool FNeedRecalc = false;
  bool FHeaderModified = false;
  bool FPageOffsetByHeader = true;
  TPagedFileMode FMode = pmReadOnly;
  TPagedFileMode FTempMode = pmNone;
  TPagedFileMode FUserMode = pmReadOnly;
  bool FAutoCreate = false;
  bool FNeedLocks = false;
  bool FVirtualLocks = true;
  bool FFileLocked = false;
  std::string FFileName;
  bool FWriteError = false;
  std::vector<uint8_t> FAhead;  // read-ahead block
  int64_t FAheadStart = 0;
  int64_t FAheadLen = 0;
};

}  // namespace lum::dbf
