// Byte streams: the abstract TStream with positioned Read/Write/Seek, and the
// file, memory, string and byte-array streams built on it.
// Ownership: a stream owns its buffer or file descriptor and releases it in its
// destructor; Memory() and Bytes() point into the stream and stay valid until
// the next write, SetSize, Clear or load.
// Errors: ReadBuffer/WriteBuffer raise EReadError "Stream read error" /
// EWriteError "Stream write error" on short transfers; TFileStream raises
// EFOpenError "Unable to open file \"%s\": %s" or EFCreateError "Unable to
// create file \"%s\": %s" with the operating system's reason; seeking before
// the start raises EStreamError. Plain Read/Write report short counts instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

namespace lum::platform {

LUM_DECLARE_EXCEPTION(EReadError, EStreamError);
LUM_DECLARE_EXCEPTION(EWriteError, EStreamError);

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File modes: one access mode, optionally or-ed with a share mode. Share modes
// are accepted for compatibility and not enforced here (byte-range locking is
// the table engine's business).
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,  // create or truncate, then read and write
};

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Transfer up to `count` bytes; return how many were transferred (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  virtual int64_t Position() const;
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t Size() const;
  // Truncates or extends; the default raises EStreamError.
  virtual void SetSize(int64_t size);

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from src's position; count 0 copies all of src from
  // its start. Returns the number of bytes copied.
  int64_t CopyFrom(TStream& src, int64_t count);

  void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
  // Everything from the current position to the end.
  std::string ReadAll();
  // Exactly `count` bytes (EReadError when fewer remain).
  std::string ReadString(int64_t count);
  uint8_t ReadByte();
  void WriteByte(uint8_t b) { WriteBuffer(&b, 1); }
};

// Whole transfers on a file descriptor, resumed after interruptions; they
// answer the bytes moved (fewer at the end of the file or on an error, which
// errno then tells).
int64_t ReadDescriptor(int fd, void* buffer, int64_t count);
int64_t WriteDescriptor(int fd, const void* buffer, int64_t count);

class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }
  // Forces written data to the disk (raises EWriteError on failure).
  void FlushToDisk();

 private:
  std::string FFileName;
  int FHandle = -1;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Position() const override { return FPosition; }
  int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t size) override;  // new bytes are zero; the position is kept

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(FData.data()), FData.size()};
  }
  void Clear();
  // Replace the content with the file's or the whole stream's bytes (from its
  // start); the position becomes 0.
  void LoadFromFile(const std::string& fileName);
  void LoadFromStream(TStream& stream);
  void SaveToFile(const std::string& fileName) const;
  void SaveToStream(TStream& stream) const;  // writes the whole content

 protected:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// Memory stream over a copy of the given bytes.
class TBytesStream : public TMemoryStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(std::vector<uint8_t> bytes) { FData = std::move(bytes); }
};

// Memory stream whose content is read and written as text.
class TStringStream : public TMemoryStream {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string_view text) { FData.assign(text.begin(), text.end()); }
  std::string DataString() const { return std::string(View()); }
};

}  // namespace lum::platform
