/*
 * Gives the engine its access to files through two kinds of handle, one over a POSIX descriptor
 * and one over a buffer in memory, and finds the files that belong to a table. Both handles take
 * an explicit offset with each read and write, so there is no file position to keep between calls.
 * The POSIX file system checks a file when opening it and hands the descriptor to a handle that
 * closes it. FindCompanion builds the expected name with CompanionName and searches the directory
 * only when that name does not exist.
 */
#include "dbf/dbf_fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/strutils.h"

namespace lum::dbf {

namespace {

class TPosixHandle final : public TDbfFileHandle {
 public:
  // Takes over the descriptor and closes it on destruction. The writable flag must match how it
  // was opened, since Lock picks the lock type from it.
  TPosixHandle(int fd, bool writable) : FFd(fd), FWritable(writable) {}
  ~TPosixHandle() override {
    if (FFd >= 0) ::close(FFd);
  }

  int64_t Read(int64_t offset, void* buf, int64_t n) override {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (done < n) {
      // One call may deliver fewer bytes than asked, so the loop goes on from where it stopped
      // until n bytes are read or the file ends.
      ssize_t r = ::pread(FFd, p + done, static_cast<size_t>(n - done), offset + done);
      if (r < 0) {
        if (errno == EINTR) continue;
        // Bytes read before an error are still reported; -1 means that nothing was read at all.
        return done > 0 ? done : -1;
      }
      if (r == 0) break;
      done += r;
    }
    return done;
  }

  // Failure shows only as a count below n, and the bytes counted are already in the file, so
  // callers must compare the result with n.
  int64_t Write(int64_t offset, const void* buf, int64_t n) override {
    int64_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buf);
    while (done < n) {
      ssize_t r = ::pwrite(FFd, p + done, static_cast<size_t>(n - done), offset + done);
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (r == 0) break;
      done += r;
    }
    return done;
  }

  int64_t Size() override {
    struct stat st {};
    // A failed query gives 0, which a caller cannot tell from an empty file.
    if (::fstat(FFd, &st) != 0) return 0;
    return st.st_size;
  }

  bool SetSize(int64_t size) override { return ::ftruncate(FFd, size) == 0; }

  TLockResult Lock(int64_t offset, int64_t length) override {
    // The zero initialisation is needed: open file description locks require l_pid to be 0 and are
    // refused otherwise.
    struct flock fl {};
    // A file opened only for reading takes read locks (a write lock needs
    // write access): readers share, a writer elsewhere still waits for them.
    fl.l_type = FWritable ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    for (;;) {
      int r = ::fcntl(FFd, F_OFD_SETLK, &fl);
      if (r == 0) return TLockResult::Locked;
      if (errno == EINTR) continue;
      // Both codes mean that someone else holds a conflicting lock, so trying again later can
      // succeed; other errors are reported as Failed.
      if (errno == EACCES || errno == EAGAIN) return TLockResult::Busy;
      return TLockResult::Failed;
    }
  }

  void Unlock(int64_t offset, int64_t length) override {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    ::fcntl(FFd, F_OFD_SETLK, &fl);
  }

  void Flush() override { ::fdatasync(FFd); }

 private:
  int FFd;
  bool FWritable;
};

class TPosixFileSystem final : public TDbfFileSystem {
 public:
  std::unique_ptr<TDbfFileHandle> Open(const std::string& path, TDbfOpenKind kind) override {
    int flags = O_CLOEXEC;
    switch (kind) {
      case TDbfOpenKind::Read:
        flags |= O_RDONLY;
        break;
      case TDbfOpenKind::ReadWrite:
        flags |= O_RDWR;
        break;
      case TDbfOpenKind::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    // Without blocking: a FIFO put where a table belongs must not hang the
    // open; the check below refuses it.
    int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
    if (fd >= 0) {
      struct stat st {};
      // The check asks the open descriptor rather than the path, so it judges the very file that
      // was opened even if the path changes meanwhile.
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw platform::EFOpenError("Cannot open file \"%s\". It is not a regular file.", path);
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd < 0) {
      // Saved at once, because building the message may call functions that change errno.
      int e = errno;
      if (kind == TDbfOpenKind::Create) {
        throw platform::EFCreateError("Cannot create file \"%s\". %s", path, std::strerror(e));
      }
      throw platform::EFOpenError("Cannot open file \"%s\". %s", path, std::strerror(e));
    }
    return std::make_unique<TPosixHandle>(fd, kind != TDbfOpenKind::Read);
  }

  bool Exists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
};

class TMemoryHandle final : public TDbfFileHandle {
 public:
  // Holds only a reference, so the stream must outlive the handle. Handles on the same stream see
  // each other's writes and size changes.
  explicit TMemoryHandle(TDbfMemoryStream& s) : FStream(s) {}

  int64_t Read(int64_t offset, void* buf, int64_t n) override {
    auto& d = FStream.Data();
    if (offset < 0 || n < 0) return -1;
    if (static_cast<uint64_t>(offset) >= d.size()) return 0;
    // A read reaching past the end is shortened: with 100 bytes stored, 20 bytes asked at offset
    // 90 give 10.
    int64_t avail = static_cast<int64_t>(d.size()) - offset;
    int64_t k = std::min(avail, n);
    std::memcpy(buf, d.data() + offset, static_cast<size_t>(k));
    return k;
  }

  int64_t Write(int64_t offset, const void* buf, int64_t n) override {
    auto& d = FStream.Data();
    if (offset < 0 || n < 0) return 0;
    // The sum is formed unsigned, as two large signed values could overflow before the limit is
    // tested. A write over the limit is refused whole.
    uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(n);
    if (end > (uint64_t{1} << 32)) return 0;  // memory files stay below 4 GiB
    // Growing fills the new bytes with zeros, so a write beyond the end leaves a zeroed gap, as in
    // a sparse file.
    if (end > d.size()) d.resize(end);
    if (n > 0) std::memcpy(d.data() + offset, buf, static_cast<size_t>(n));
    return n;
  }

  int64_t Size() override { return static_cast<int64_t>(FStream.Data().size()); }

  bool SetSize(int64_t size) override {
    if (size < 0 || size > (int64_t{1} << 32)) return false;
    FStream.Data().resize(static_cast<size_t>(size));
    return true;
  }

  TLockResult Lock(int64_t, int64_t) override { return TLockResult::Locked; }
  void Unlock(int64_t, int64_t) override {}

 private:
  TDbfMemoryStream& FStream;
};

}  // namespace

std::vector<std::string> TDbfFileSystem::ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Exists also drops subdirectories. It is virtual, so a substitute file system that keeps this
    // listing applies its own test.
    if (Exists(dir.empty() ? name : dir + "/" + name)) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::string CompanionName(const std::string& tablePath, const std::string& ext) {
  size_t slash = tablePath.find_last_of('/');
  size_t dot = tablePath.find_last_of('.');
  // A dot counts only after the last slash: "a.b/table" has no extension, and ext is simply
  // appended.
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? tablePath.substr(0, dot)
                         : tablePath;
  std::string fileOnly = slash == std::string::npos ? tablePath : tablePath.substr(slash + 1);
  bool allUpper = !fileOnly.empty();
  for (char c : fileOnly) {
    // Only ASCII lower-case letters matter, and the extension counts too: "T1.DBF" gives "T1.FPT",
    // but "T1.dbf" gives "T1.fpt".
    if (c >= 'a' && c <= 'z') allUpper = false;
  }
  return base + (allUpper ? platform::UpperCase(ext) : ext);
}

std::string FindCompanion(TDbfFileSystem& fs, const std::string& tablePath,
                          const std::string& ext) {
  std::string exact = CompanionName(tablePath, ext);
  if (fs.Exists(exact)) return exact;
  size_t slash = exact.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : exact.substr(0, slash);
  std::string want = slash == std::string::npos ? exact : exact.substr(slash + 1);
  std::string found;
  // Reached only without an exact match, so an exact name wins even if others differ from it in
  // case alone.
  for (const std::string& name : fs.ListDirectory(dir)) {
    if (!platform::SameText(name, want)) continue;
    if (!found.empty()) return std::string();  // two candidates: none is the one
    found = name;
  }
  if (found.empty()) return found;
  return slash == std::string::npos ? found : dir + "/" + found;
}

std::string ReadSmallFile(TDbfFileSystem& fs, const std::string& path, int64_t maxBytes) {
  try {
    auto h = fs.Open(path, TDbfOpenKind::Read);
    // maxBytes must not be negative, as clamp needs its upper bound at or above 0.
    std::string data(static_cast<size_t>(std::clamp<int64_t>(h->Size(), 0, maxBytes)), '\0');
    int64_t got = data.empty() ? 0 : h->Read(0, data.data(), static_cast<int64_t>(data.size()));
    // Cuts the buffer to what really arrived; a failed read (-1) becomes an empty string.
    data.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    return data;
  } catch (const platform::Exception&) {
    return std::string();
  }
}

TDbfFileSystem& DefaultFileSystem() {
  static TPosixFileSystem fs;
  return fs;
}

std::unique_ptr<TDbfFileHandle> OpenMemoryHandle(TDbfMemoryStream& stream) {
  return std::make_unique<TMemoryHandle>(stream);
}

}  // namespace lum::dbf
