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
  // Names of the regular files in a directory ("" is the current one);
  // empty when it cannot be read. The default reads the POSIX directory.
  virtual std::vector<std::string> ListDirectory(const std::string& dir);
};

// The process's POSIX file system.
TDbfFileSystem& DefaultFileSystem();

// Companion files of a table (memo, production index, code page): the
// table's path with its extension replaced by ext, upper-cased when the
// table's file name is entirely upper case ("X.DBF" -> "X.FPT").
std::string CompanionName(const std::string& tablePath, const std::string& ext);
// The companion file as it exists: that name, or else the one file of the
// table's directory whose name equals it ignoring ASCII case (files made on
// case-insensitive systems pair x.dbf with x.FPT). Empty when there is none
// (or more than one candidate).
std::string FindCompanion(TDbfFileSystem& fs, const std::string& tablePath, const std::string& ext);
// At most maxBytes bytes of a small file (empty when it cannot be read).
std::string ReadSmallFile(TDbfFileSystem& fs, const std::string& path, int64_t maxBytes);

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
