/*
 * Maps numbered records to byte offsets in a file handle or a memory stream, and keeps an
 * in-memory header, a cached file length and a read-ahead block beside it. Name, mode and stream
 * can be set only while closed; OpenFile then settles the real mode, gets the handle and decides
 * whether locks are needed. Reads go through ReadBlock and writes through WriteBlock, which drops
 * the read-ahead and raises the cached length when the file grew, so the record count follows.
 * Header changes wait in memory until FlushHeader or a writable CloseFile, but in shared modes
 * WriteHeader sends them at once.
 */
#include "dbf/dbf_pgfile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "dbf/dbf_common.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace lum::dbf {

namespace {
// A virtual page lock is one byte at this base minus the page number, and the whole-file range is
// placed to cover those bytes: it starts at 0xEFFFFFFE - 1000000000 = 0xB46535FE and runs one byte
// past the base. So it collides with the lock of each page from 0 to 1000000000.
constexpr int64_t kVirtualLockBase = 0xEFFFFFFELL;
constexpr int64_t kVirtualAllStart = 0xB46535FELL;
constexpr int64_t kVirtualAllLength = 1000000002LL;
constexpr int64_t kRealAllLength = 0x7FFFFFFFLL;

bool IsMemoryMode(TPagedFileMode m) {
  return m == pmMemoryCreate || m == pmMemoryOpen;
}
bool IsWritableMode(TPagedFileMode m) {
  return m != pmReadOnly && m != pmNone;
}
}  // namespace

TPagedFile::TPagedFile() : FFileSystem(&DefaultFileSystem()) {}

TPagedFile::~TPagedFile() {
  try {
    // The derived part is already gone here, so this runs TPagedFile::CloseFile and not an
    // override; a derived class with closing work of its own must close in its own destructor.
    CloseFile();
  } catch (...) {
    // Destructors never throw; a failed final flush was already recorded.
  }
}

void TPagedFile::SetHeaderOffset(int64_t offset) {
  if (offset == FHeaderOffset) return;
  // Pending header bytes belong at the old offset, so they go out before it changes.
  FlushHeader();
  FHeaderOffset = offset;
  FNeedRecalc = true;
}

void TPagedFile::SetRecordSize(int32_t size) {
  if (size < 0) size = 0;
  FAheadLen = 0;
  FRecordSize = size;
  SetPageSize(size);
}

void TPagedFile::SetPageSize(int32_t size) {
  if (size < 0) size = 0;
  if (size != FPageSize) {
    FPageSize = size;
    FNeedRecalc = true;
  }
  FPagesPerRecord = FPageSize > 0 ? FRecordSize / FPageSize : 0;
}

void TPagedFile::SetHeaderSize(int32_t size) {
  if (size < 0) size = 0;
  if (size == FHeaderSize && static_cast<int32_t>(FHeader.size()) == size) return;
  FlushHeader();
  FHeaderSize = size;
  FAheadLen = 0;
  FHeader.assign(static_cast<size_t>(size), 0);
  FNeedRecalc = true;
  ReadHeader();
}

void TPagedFile::SetPageOffsetByHeader(bool value) {
  if (value == FPageOffsetByHeader) return;
  FPageOffsetByHeader = value;
  FNeedRecalc = true;
}

void TPagedFile::SetMode(TPagedFileMode mode) {
  if (!FActive) {
    FMode = mode;
    FUserMode = mode;
  }
}

void TPagedFile::SetStream(TDbfMemoryStream* stream) {
  if (!FActive) FStream = stream;
}

void TPagedFile::SetFileName(const std::string& name) {
  if (!FActive) FFileName = name;
}

void TPagedFile::SetFileSystem(TDbfFileSystem* fs) {
  if (!FActive) FFileSystem = fs ? fs : &DefaultFileSystem();
}

bool TPagedFile::FileCreated() const {
  return FMode == pmMemoryCreate || FMode == pmExclusiveCreate || FMode == pmSharedCreate;
}

bool TPagedFile::IsSharedAccess() const {
  return FMode == pmSharedCreate || FMode == pmSharedOpen || FMode == pmReadOnly;
}

void TPagedFile::CheckExclusiveAccess() const {
  if (IsSharedAccess()) throw EDbfError(STRING_NEED_EXCLUSIVE_ACCESS);
}

void TPagedFile::OpenFile() {
  if (FActive) return;
  // Remembers the mode asked for, since auto-create may change FMode below. CloseFile puts it
  // back, so a reopen after auto-create opens the file instead of creating it anew.
  FUserMode = FMode;
  if (IsMemoryMode(FMode)) {
    // Without a caller's stream an own one is made and starts empty. It stays in FStream after
    // closing, so a later pmMemoryOpen finds its data again.
    if (FStream == nullptr) {
      FMode = pmMemoryCreate;
      FOwnedStream = std::make_unique<TDbfMemoryStream>();
      FStream = FOwnedStream.get();
    }
    if (FMode == pmMemoryCreate) FStream->Data().clear();
    FHandle = OpenMemoryHandle(*FStream);
  } else {
    bool exists = FFileSystem->Exists(FFileName);
    if (!exists && FAutoCreate) {
      if (FMode == pmExclusiveOpen)
        FMode = pmExclusiveCreate;
      else if (FMode == pmSharedOpen || FMode == pmReadOnly)
        FMode = pmSharedCreate;
    }
    if (FileCreated()) {
      FHandle = FFileSystem->Open(FFileName, TDbfOpenKind::Create);
    } else {
      if (!exists) throw platform::EFOpenError(platform::Format(STRING_FILE_NOT_FOUND, FFileName));
      FHandle = FFileSystem->Open(
          FFileName, IsWritableMode(FMode) ? TDbfOpenKind::ReadWrite : TDbfOpenKind::Read);
    }
  }
  FCachedSize = FHandle->Size();
  FNeedLocks = IsSharedAccess();
  FNeedRecalc = true;
  FActive = true;
}

void TPagedFile::CloseFile() {
  if (!FActive) return;
  // Unlocking and flushing need the handle, so both come before it is released.
  if (FFileLocked) UnlockAllPages();
  if (IsWritableMode(FMode)) FlushHeader();
  FHeaderModified = false;
  FHandle.reset();
  FAheadLen = 0;
  FMode = FUserMode;
  FActive = false;
  FCachedRecordCount = 0;
  FFileLocked = false;
}

void TPagedFile::DeleteFile() {
  if (FActive || IsMemoryMode(FMode)) return;
  FFileSystem->Remove(FFileName);
}

void TPagedFile::TryExclusive() {
  if (!FActive || !IsSharedAccess() || FTempMode != pmNone) return;
  // FTempMode is both the mode to return to and the sign that an exclusive phase is running. A
  // pmSharedCreate file comes back as pmSharedOpen, because it exists by now and must not be
  // created again.
  FTempMode = FMode == pmReadOnly ? pmReadOnly : pmSharedOpen;
  CloseFile();
  FMode = pmExclusiveOpen;
  try {
    OpenFile();
  } catch (const platform::EFOpenError&) {
    // The file is closed at this point; EndExclusive reopens it in the shared mode, so a failed
    // try leaves it open. Callers can see the outcome from IsSharedAccess.
    EndExclusive();
  }
}

void TPagedFile::EndExclusive() {
  if (FTempMode == pmNone) return;
  CloseFile();
  FMode = FTempMode;
  FTempMode = pmNone;
  OpenFile();
}

int64_t TPagedFile::CalcPageOffset(int64_t pageNo) const {
  // With header size 100, header offset 0 and page size 50, record 3 lies at 2 * 50 + 100 = 200.
  if (!FPageOffsetByHeader) return pageNo * FPageSize;
  if (pageNo == 0) return 0;
  return (pageNo - 1) * FPageSize + FHeaderOffset + FHeaderSize;
}

int64_t TPagedFile::ReadBlock(void* buffer, int64_t size, int64_t offset) {
  if (!FHandle || size <= 0 || offset < 0) return 0;
  int64_t r = FHandle->Read(offset, buffer, size);
  return r < 0 ? 0 : r;
}

void TPagedFile::NoteWriteEnd(int64_t end) {
  if (end > FCachedSize) {
    FCachedSize = end;
    FNeedRecalc = true;
  }
}

bool TPagedFile::WriteBlock(const void* buffer, int64_t size, int64_t offset) {
  if (size <= 0) return true;
  FAheadLen = 0;
  if (!FHandle || offset < 0) {
    FWriteError = true;
    return false;
  }
  int64_t w = FHandle->Write(offset, buffer, size);
  // A short write may still have lengthened the file, so the length is updated before the error is
  // noted.
  if (w > 0) NoteWriteEnd(offset + w);
  if (w != size) {
    FWriteError = true;
    return false;
  }
  return true;
}

void TPagedFile::ReadHeader() {
  if (FHeader.empty()) return;
  std::fill(FHeader.begin(), FHeader.end(), 0);
  if (!FHandle) return;
  int64_t avail = FHandle->Size() - FHeaderOffset;
  int64_t n = std::min<int64_t>(avail, static_cast<int64_t>(FHeader.size()));
  if (n > 0) ReadBlock(FHeader.data(), n, FHeaderOffset);
}

void TPagedFile::WriteHeader() {
  FHeaderModified = true;
  if (FNeedLocks) FlushHeader();
}

void TPagedFile::FlushHeader() {
  if (!FHeaderModified || !FHandle) return;
  WriteBlock(FHeader.data(), static_cast<int64_t>(FHeader.size()), FHeaderOffset);
  FHeaderModified = false;
}

int32_t TPagedFile::GetRecordCount() {
  // Another process may have changed the length in shared modes, so it is asked each time; in the
  // other modes the cached length is used.
  if (FNeedLocks && FHandle) {
    int64_t size = FHandle->Size();
    if (size != FCachedSize) {
      FCachedSize = size;
      FNeedRecalc = true;
    }
  }
  if (FNeedRecalc) {
    int64_t count = 0;
    if (FPageSize > 0 && FActive) {
      // A trailing part of a record is not counted: length 1020, header 100 and page size 50 give
      // 920 / 50 = 18.
      count = FPageOffsetByHeader ? (FCachedSize - FHeaderSize - FHeaderOffset) / FPageSize
                                  : FCachedSize / FPageSize;
    }
    if (count < 0) count = 0;
    if (count > std::numeric_limits<int32_t>::max() - 1)
      count = std::numeric_limits<int32_t>::max() - 1;
    FRecordCount = static_cast<int32_t>(count);
    FNeedRecalc = false;
  }
  return FRecordCount;
}

void TPagedFile::SetRecordCount(int32_t count) {
  if (count < 0) count = 0;
  FAheadLen = 0;
  FCachedSize = CalcPageOffset(static_cast<int64_t>(count) + 1);
  if (FHandle && !FHandle->SetSize(FCachedSize)) FWriteError = true;
  FNeedRecalc = true;
}

bool TPagedFile::IsRecordPresent(int32_t recNo) {
  // In shared modes the length is asked again only for a record beyond the last known count, which
  // saves a size query for records already known. Record 0 passes as present too.
  if (!IsSharedAccess() || recNo > FCachedRecordCount) FCachedRecordCount = GetRecordCount();
  return recNo >= 0 && recNo <= FCachedRecordCount;
}

int32_t TPagedFile::ReadRecord(int32_t n, void* buffer) {
  if (FRecordSize <= 0) return 0;
  constexpr int64_t kAheadSize = 64 * 1024;
  const int64_t offset = CalcPageOffset(n);
  // Records over 16384 bytes go straight to the file, as fewer than four would fit in the block.
  if (FRecordSize * 4 > kAheadSize || offset < 0) return ReadRecordDirect(n, buffer);
  if (offset < FAheadStart || offset + FRecordSize > FAheadStart + FAheadLen) {
    FAhead.resize(static_cast<size_t>(kAheadSize));
    FAheadStart = offset;
    FAheadLen = ReadBlock(FAhead.data(), kAheadSize, offset);
  }
  int64_t avail = std::min<int64_t>(FRecordSize, FAheadStart + FAheadLen - offset);
  if (avail < 0) avail = 0;
  if (avail > 0)
    std::memcpy(buffer, FAhead.data() + (offset - FAheadStart), static_cast<size_t>(avail));
  if (avail < FRecordSize) {
    std::memset(static_cast<uint8_t*>(buffer) + avail, 0, static_cast<size_t>(FRecordSize - avail));
    FAheadLen = 0;  // the file may grow: ask it again next time
  }
  return static_cast<int32_t>(avail);
}

int32_t TPagedFile::ReadRecordDirect(int32_t n, void* buffer) {
  if (FRecordSize <= 0) return 0;
  int64_t r = ReadBlock(buffer, FRecordSize, CalcPageOffset(n));
  if (r < FRecordSize) {
    std::memset(static_cast<uint8_t*>(buffer) + r, 0, static_cast<size_t>(FRecordSize - r));
  }
  return static_cast<int32_t>(r);
}

void TPagedFile::WriteRecord(int32_t n, const void* buffer) {
  WriteBlock(buffer, FRecordSize, CalcPageOffset(n));
}

bool TPagedFile::LockSection(int64_t offset, int64_t length, bool wait) {
  if (!FHandle) return false;
  for (;;) {
    TLockResult r = FHandle->Lock(offset, length);
    if (r == TLockResult::Locked) return true;
    if (r == TLockResult::Failed || !wait) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TPagedFile::UnlockSection(int64_t offset, int64_t length) {
  if (!FHandle) return false;
  FHandle->Unlock(offset, length);
  return true;
}

bool TPagedFile::LockPage(int32_t pageNo, bool wait) {
  // The whole-file lock already covers single pages, so LockPage and UnlockPage do nothing while
  // it is held. Otherwise a virtual lock on page 5 takes the byte at 0xEFFFFFFE - 5 = 0xEFFFFFF9.
  if (!FNeedLocks || FFileLocked) return true;
  if (FVirtualLocks) return LockSection(kVirtualLockBase - pageNo, 1, wait);
  return LockSection(CalcPageOffset(pageNo), FRecordSize, wait);
}

void TPagedFile::UnlockPage(int32_t pageNo) {
  if (!FNeedLocks || FFileLocked) return;
  if (FVirtualLocks) {
    UnlockSection(kVirtualLockBase - pageNo, 1);
  } else {
    UnlockSection(CalcPageOffset(pageNo), FRecordSize);
  }
}

bool TPagedFile::LockAllPages(bool wait) {
  if (!FNeedLocks) return true;
  if (FFileLocked) return true;
  FFileLocked = FVirtualLocks ? LockSection(kVirtualAllStart, kVirtualAllLength, wait)
                              : LockSection(0, kRealAllLength, wait);
  return FFileLocked;
}

void TPagedFile::UnlockAllPages() {
  if (!FFileLocked) return;
  bool ok = FVirtualLocks ? UnlockSection(kVirtualAllStart, kVirtualAllLength)
                          : UnlockSection(0, kRealAllLength);
  FFileLocked = !ok;
}

}  // namespace lum::dbf
