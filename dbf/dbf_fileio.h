// The one seam through which the engine touches files: table, memo and index
// files are opened through a TDbfFileSystem and read, written and locked
// through the TDbfFileHandle it returns. The default system uses POSIX calls;
// tests substitute a fault-injecting double (fail the Nth write, short reads,
// a lock held by someone else) or in-memory streams.
//
// Locks are non-blocking byte-range locks. The POSIX system uses open file
// description locks (F_OFD_SETLK) so that a lock belongs to the handle that
// took it: closing another descriptor of the same file in this process does
// not drop it (the classic fcntl trap), and two handles of one process
// exclude each other just like two processes do. OFD locks and classic
// fcntl record locks conflict with each other, so programs that use either
// on the same offsets agree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lum::dbf {

enum class TLockResult { Locked, Busy, Failed };

class TDbfFileHandle {
 public:
  virtual ~TDbfFileHandle() = default;
  // Reads up to n bytes at offset; returns the bytes read (0 at or past the
  // end, -1 on an I/O error).
  virtual int64_t Read(int64_t offset, void* buf, int64_t n) = 0;
  // Writes n bytes at offset; returns the bytes written (fewer on failure).
  virtual int64_t Write(int64_t offset, const void* buf, int64_t n) = 0;
  virtual int64_t Size() = 0;
  virtual bool SetSize(int64_t size) = 0;
  virtual TLockResult Lock(int64_t offset, int64_t length) = 0;
  virtual void Unlock(int64_t offset, int64_t length) = 0;
  virtual void Flush() {}
};

enum class TDbfOpenKind {
  Read,       // read only, file must exist
  ReadWrite,  // read and write, file must exist
  Create,     // create or truncate, read and write
};

class TDbfFileSystem {
 public:
  virtual ~TDbfFileSystem() = default;
  // Raises lum::platform::EFOpenError (or EFCreateError for Create) when the
  // file cannot be opened.
  virtual std::unique_ptr<TDbfFileHandle> Open(const std::string& path, TDbfOpenKind kind) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual bool Remove(const std::string& path) = 0;
};

// The process's POSIX file system.
TDbfFileSystem& DefaultFileSystem();

// A growable byte buffer that stands in for a file in the in-memory modes.
// The caller owns it; handles opened on it do not.
class TDbfMemoryStream {
 public:
  std::vector<uint8_t>& Data() { return FData; }
  const std::vector<uint8_t>& Data() const { return FData; }

 private:
  std::vector<uint8_t> FData;
};

// A handle over a memory stream (no locking: memory files are never shared).
std::unique_ptr<TDbfFileHandle> OpenMemoryHandle(TDbfMemoryStream& stream);

}  // namespace lum::dbf
