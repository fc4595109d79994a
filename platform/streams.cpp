/*
 * Implements the stream base class on top of the virtual Read, Write and Seek, and then the file
 * and memory streams. Plain transfers report short counts, and ReadBuffer and WriteBuffer turn
 * those into exceptions, so the helpers built on them need no checks of their own. File transfers
 * go through ReadDescriptor and WriteDescriptor, which repeat partial and interrupted system
 * calls. Memory streams keep a vector and a position that may lie beyond its end.
 */
#include "platform/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/format.h"

namespace lum::platform {

namespace {
std::string OSReason(int err) {
  return std::strerror(err);
}
// Half the range leaves room to add a position and a count that are each within it without
// overflow.
constexpr int64_t kMaxMemorySize = std::numeric_limits<int64_t>::max() / 2;
}  // namespace

int64_t TStream::Position() const {
  // Seek is not const, but moving by 0 from the current position changes nothing, so the cast is
  // harmless to callers.
  return const_cast<TStream*>(this)->Seek(0, soCurrent);
}

// Finds the end by seeking there and back, so the position does move for a moment; if a seek
// throws on the way, it is not restored.
int64_t TStream::Size() const {
  auto* self = const_cast<TStream*>(this);
  int64_t pos = self->Seek(0, soCurrent);
  int64_t end = self->Seek(0, soEnd);
  self->Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream does not support SetSize");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// Works in pieces of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928. If the source
// runs short, ReadBuffer throws and the pieces already written stay in the target. An empty source
// with count 0 copies nothing and returns 0.
int64_t TStream::CopyFrom(TStream& src, int64_t count) {
  if (count == 0) {
    src.SetPosition(0);
    count = src.Size();
  }
  if (count < 0) throw EReadError("Stream read error");
  char buffer[65536];
  int64_t done = 0;
  while (done < count) {
    int64_t n = count - done < static_cast<int64_t>(sizeof buffer)
                    ? count - done
                    : static_cast<int64_t>(sizeof buffer);
    src.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    done += n;
  }
  return done;
}

std::string TStream::ReadAll() {
  std::string out;
  char buffer[65536];
  for (;;) {
    int64_t n = Read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::string TStream::ReadString(int64_t count) {
  if (count < 0) throw EReadError("Stream read error");
  // Compared with what is left before allocating, so an absurd length read from damaged data fails
  // without a huge allocation.
  int64_t remaining = Size() - Position();
  if (count > remaining) throw EReadError("Stream read error");
  std::string s(static_cast<size_t>(count), '\0');
  ReadBuffer(s.data(), count);
  return s;
}

uint8_t TStream::ReadByte() {
  uint8_t b;
  ReadBuffer(&b, 1);
  return b;
}

// ---- TFileStream --------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // The high byte marks creation; access and share bits are not looked at in that case.
  if ((mode & 0xFF00) == fmCreate) {
    FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw EFCreateError("Unable to create file \"%s\": %s", fileName, OSReason(errno));
    return;
  }
  int flags = O_CLOEXEC;
  // The low two bits hold the access mode and the share bits start at 0x10: fmOpenReadWrite |
  // fmShareDenyWrite is 0x22, and 0x22 & 3 gives 2.
  switch (mode & 0x3) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  FHandle = ::open(fileName.c_str(), flags);
  if (FHandle >= 0) {
    struct stat st {};
    // A read-only open of a folder succeeds, so it is refused here. errno is set after the close,
    // which could change it, for the throw below to report.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    }
  }
  if (FHandle < 0) throw EFOpenError("Unable to open file \"%s\": %s", fileName, OSReason(errno));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// Loops because read may return less than asked for. The end of the file and an error both stop it
// with a short count.
int64_t ReadDescriptor(int fd, void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t WriteDescriptor(int fd, const void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  return ReadDescriptor(FHandle, buffer, count);
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  return WriteDescriptor(FHandle, buffer, count);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soCurrent ? SEEK_CUR : (origin == soEnd ? SEEK_END : SEEK_SET);
  off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Seek failed on \"%s\": %s", FFileName, OSReason(errno));
  return r;
}

int64_t TFileStream::Size() const {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0)
    throw EStreamError("Cannot get the size of \"%s\": %s", FFileName, OSReason(errno));
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0 || ::ftruncate(FHandle, static_cast<off_t>(size)) != 0)
    throw EWriteError("Stream write error");
}

void TFileStream::FlushToDisk() {
  if (::fsync(FHandle) != 0) throw EWriteError("Stream write error");
}

// ---- TMemoryStream --------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  if (count <= 0 || FPosition >= size) return 0;
  // Takes the smaller of what is left and what was asked: size 10, position 8 and count 5 give 2.
  int64_t n = size - FPosition < count ? size - FPosition : count;
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Written as a subtraction so the test itself cannot overflow. The refusal is a count of 0,
  // which WriteBuffer turns into EWriteError.
  if (count > kMaxMemorySize - FPosition) return 0;
  int64_t end = FPosition + count;
  if (end > Size()) FData.resize(static_cast<size_t>(end));  // a gap after the end reads as zeros
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

// Positions past the end are allowed and the data grows only on a later write. With size 10,
// offset -3 from soEnd gives 7, while -11 throws. The position is assigned only after the checks,
// so a refused seek leaves it alone.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soCurrent ? FPosition : (origin == soEnd ? Size() : 0);
  if ((offset > 0 && offset > kMaxMemorySize - base) || base + offset < 0)
    throw EStreamError("Seek to an invalid stream position");
  FPosition = base + offset;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0 || size > kMaxMemorySize) throw EWriteError("Stream write error");
  FData.resize(static_cast<size_t>(size));
  // Shrinking pulls a position beyond the new end back to it; growing leaves the position as it
  // was.
  if (FPosition > size) FPosition = size;
}

void TMemoryStream::Clear() {
  FData.clear();
  // clear alone would keep the capacity, so this asks for the memory to be given back.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  int64_t size = stream.Size();
  // Filled separately and moved in at the end, so a failed read leaves the old content and
  // position untouched.
  std::vector<uint8_t> data(static_cast<size_t>(size));
  stream.ReadBuffer(data.data(), size);
  FData = std::move(data);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// Starts at the first byte whatever FPosition is, and does not move it.
void TMemoryStream::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  // fmCreate truncates an existing file on opening, so a failed write leaves it incomplete.
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

}  // namespace lum::platform
