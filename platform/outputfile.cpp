/*
 * Reads input files within a size limit and builds output files that reach their path only on
 * commit. The constructor opens a temporary file, the stream calls fill it, and DoCommit publishes
 * it or Discard drops it; either way FHandle ends at -1. FTempName is set only for the named
 * fallback and decides whether LinkIntoPlace renames that file or links an unnamed one. Named
 * paths also sit in a global slot table that ordinary code and the signal handler share through
 * atomic states. After a run of CommitUnsynced calls, SyncFolders does the flushing they left out.
 */
#include "platform/outputfile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/files.h"

namespace lum::platform {

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

// ---- named temporary files that a signal must not leave behind -------------

struct TTempSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 holds a path
  char path[4096];
};
// Fixed static storage, because the signal handler reads it and must not allocate or take a lock.
std::array<TTempSlot, 16> gTempSlots;

// Claims the first free slot by moving its state from 0 to 1, so two threads cannot fill the same
// one. The path is copied while the state is 1, which the handler skips; storing 2 afterwards
// makes it visible only once it is whole. Returns -1 when the path with its terminator does not
// fit (4095 characters are the most) or when no slot is free.
int RememberTemp(const std::string& path) {
  if (path.size() >= sizeof gTempSlots[0].path) return -1;
  for (size_t i = 0; i < gTempSlots.size(); ++i) {
    int expected = 0;
    if (!gTempSlots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(gTempSlots[i].path, path.c_str(), path.size() + 1);
    gTempSlots[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;  // more pending outputs than slots: that one is not cleaned on a signal
}

// Accepts the -1 that RememberTemp may have returned, so callers pass the slot on unchecked.
void ForgetTemp(int slot) {
  if (slot < 0) return;
  gTempSlots[static_cast<size_t>(slot)].state.store(1);
  gTempSlots[static_cast<size_t>(slot)].state.store(0);
}

// Uses only calls that are permitted inside a signal handler. The signal is blocked while its own
// handler runs, so the raised one stays pending until the return and then meets the restored
// default action, which ends the process.
void OnTerminatingSignal(int sig) {
  for (auto& slot : gTempSlots)
    if (slot.state.load() == 2) ::unlink(slot.path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A file without a name in `dir`, or -1 with errno set.
int OpenUnnamed(const std::string& dir) {
#ifdef O_TMPFILE
  return ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
  (void)dir;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Errors by which a file system says it cannot make unnamed files (rather
// than that the folder is wrong).
bool UnnamedUnsupported(int err) {
  // EISDIR comes from kernels that do not know O_TMPFILE: they see a plain folder opened for
  // writing.
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Accepts a positive decimal number with an optional K, M or G in either case, itself optionally
// followed by B: "64K" and "64kb" both give 64 << 10 = 65536. "64KiB" and "1000B" are refused, as
// are zero, negative numbers and an empty text. `setting` only serves the message.
int64_t ParseSize(const char* setting, const char* text) {
  char* end = nullptr;
  // Cleared first because strtoll reports an out-of-range number through errno and leaves it
  // untouched on success.
  errno = 0;
  long long n = std::strtoll(text, &end, 10);
  int shift = 0;
  if (end && *end) {
    switch (*end) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        shift = -1;
    }
    if (shift > 0 && end[1] != '\0' && !((end[1] == 'B' || end[1] == 'b') && end[2] == '\0'))
      shift = -1;
  }
  // The order matters: a negative shift must be ruled out before it is used in the range test.
  // That test compares before shifting, so the result cannot overflow; with G, the largest
  // accepted n is 8589934591.
  if (errno != 0 || end == text || shift < 0 || n <= 0 ||
      n > (std::numeric_limits<int64_t>::max() >> shift))
    throw ERangeError("%s is not a size in bytes (such as 1000, 64K, 256M or 2G): '%s'", setting,
                      std::string(text));
  return static_cast<int64_t>(n) << shift;
}

}  // namespace

// ---- limits ------------------------------------------------------------------

int64_t SizeLimit(const char* setting, int64_t defaultBytes) {
  const char* text = ::getenv(setting);
  // An empty variable counts as unset, while a malformed one raises ERangeError instead of falling
  // back to the default.
  if (!text || !*text) return defaultBytes;
  return ParseSize(setting, text);
}

int64_t DesignSizeLimit() {
  return SizeLimit(kDesignLimitSetting, kDefaultDesignLimit);
}
int64_t FontSizeLimit() {
  return SizeLimit(kFontLimitSetting, kDefaultFontLimit);
}
int64_t MemoSizeLimit() {
  return SizeLimit(kMemoLimitSetting, kDefaultMemoLimit);
}

// Picks the largest unit that divides the value exactly, so nothing is rounded: 256 << 20 gives
// "256 MB", 1536 << 20 gives "1536 MB" and 1536 gives "1536 bytes". The tests for a positive value
// keep 0 from becoming "0 GB".
std::string SizeText(int64_t bytes) {
  if (bytes > 0 && bytes % (int64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GB";
  if (bytes > 0 && bytes % (int64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes > 0 && bytes % (int64_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

// Looks at the path without opening it, so a FIFO cannot block here.
void CheckRegularFile(const std::string& path, const char* what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw EFOpenError("Unable to open file \"%s\": %s", path, Reason(errno));
  if (!S_ISREG(st.st_mode))
    throw EFOpenError("The %s \"%s\" is not a regular file", std::string(what), path);
}

std::string ReadRegularFile(const std::string& path, int64_t limit, const char* what,
                            const char* setting) {
  // Opened without blocking: a FIFO would otherwise wait for a writer before
  // the check below could refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EFOpenError("Unable to open file \"%s\": %s", path, Reason(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Asks about the open descriptor, not the path, so the checks hold for the very file that is
  // read below even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw EFOpenError("Unable to open file \"%s\": %s", path, Reason(errno));
  if (!S_ISREG(st.st_mode))
    throw EFOpenError("The %s \"%s\" is not a regular file", std::string(what), path);
  // Builds the one message shared by the three limit checks; the hint in brackets is left out when
  // `setting` is null or empty.
  auto tooLarge = [&] {
    const std::string raise =
        setting && *setting ? " (" + std::string(setting) + " raises it)" : std::string();
    return EFOpenError("The %s \"%s\" is larger than the limit of %s%s", std::string(what), path,
                       SizeText(limit), raise);
  };
  if (st.st_size > limit) throw tooLarge();
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // The size from fstat is only a first guess. A 100-byte file fills the buffer in one read, the
  // buffer then grows by 65536, and the next read returns 0 and ends the loop. An empty file takes
  // the same path from size 0.
  for (;;) {
    if (done == out.size()) {
      // The file may have grown since fstat: read on, within the limit.
      if (static_cast<int64_t>(out.size()) > limit) throw tooLarge();
      out.resize(out.size() + 65536);
    }
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Cannot read \"%s\": %s", path, Reason(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  // Catches growth that ended inside the last enlarged buffer: with a limit of 1000, a file that
  // went from 100 to 2100 bytes passes the check in the loop and is refused here.
  if (static_cast<int64_t>(done) > limit) throw tooLarge();
  return out;
}

// ---- output ------------------------------------------------------------------

void CheckOutputPath(const std::string& path) {
  if (path == "-") return;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes and a link to a folder does
  // not.
  if (::stat(path.c_str(), &st) != 0) return;  // a new path; the open tells what else is wrong
  if (S_ISDIR(st.st_mode))
    throw EFCreateError("Unable to create file \"%s\": it is a folder", path);
  if (!S_ISREG(st.st_mode))
    throw EFCreateError("Unable to create file \"%s\": it exists and is not a regular file", path);
}

// Hard links and symbolic links to one file compare equal; if either path cannot be examined the
// answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Each failure here is raised while no descriptor is held, which matters because the destructor
// does not run for an object whose constructor throws.
TOutputFile::TOutputFile(std::string path) : FPath(std::move(path)) {
  if (FPath.empty()) throw EFCreateError("Unable to create file \"\": no file name");
  if (IsStandardOutput()) {
    const char* tmp = ::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    FHandle = OpenUnnamed(dir);
    if (FHandle < 0) {
      // mkstemp replaces the six X characters in place, so `name` must be a writable string and
      // afterwards holds the real path for unlink.
      std::string name = IncludeTrailingPathDelimiter(dir) + "lumreport.XXXXXX";
      FHandle = ::mkstemp(name.data());
      if (FHandle < 0) Fail("Unable to create a temporary file for", errno);
      ::unlink(name.c_str());  // it lives on without a name until closed
    }
    return;
  }
  CheckOutputPath(FPath);
  // The temporary file has to be in the target's own folder, since neither linkat nor rename can
  // cross file systems.
  const std::string dir = ExtractFileDir(FPath);
  FHandle = OpenUnnamed(dir);
  if (FHandle >= 0) return;
  if (!UnnamedUnsupported(errno)) Fail("Unable to create file", errno);
  // This file system has no unnamed files: a hidden one beside the target.
  FTempName = TempFileBeside(FPath);
  // O_EXCL makes the open fail on a name that is already taken instead of writing into that file.
  // Mode 0666 is narrowed by the umask, as for any newly created file.
  FHandle = ::open(FTempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (FHandle < 0) {
    // Saved at once, because later calls may change errno before it is reported.
    const int err = errno;
    FTempName.clear();
    Fail("Unable to create file", err);
  }
  FTempSlot = RememberTemp(FTempName);
}

TOutputFile::~TOutputFile() {
  Discard();
}

// Puts the message together from `what`, the target and the system's reason, as in: Cannot write
// "out.pdf": No space left on device. Failed writes, seeks and size changes that come through here
// raise EFCreateError too, whereas use after closing raises EWriteError.
void TOutputFile::Fail(const char* what, int err) const {
  const std::string target = IsStandardOutput() ? "standard output" : "\"" + FPath + "\"";
  throw EFCreateError("%s %s: %s", std::string(what), target, Reason(err));
}

int64_t TOutputFile::Read(void* buffer, int64_t count) {
  return FHandle < 0 ? 0 : ReadDescriptor(FHandle, buffer, count);
}

int64_t TOutputFile::Write(const void* buffer, int64_t count) {
  if (FHandle < 0) throw EWriteError("Cannot write \"%s\": the file is closed", FPath);
  // A write that moves nothing without an error leaves errno at 0; that case is then reported as
  // ENOSPC.
  errno = 0;
  const int64_t done = WriteDescriptor(FHandle, buffer, count);
  if (done < count) Fail("Cannot write", errno != 0 ? errno : ENOSPC);
  return done;
}

int64_t TOutputFile::Seek(int64_t offset, TSeekOrigin origin) {
  // Reading and writing share this one position, so reading back what was just written needs a
  // seek first.
  int whence = origin == soCurrent ? SEEK_CUR : (origin == soEnd ? SEEK_END : SEEK_SET);
  off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (r < 0) Fail("Cannot write", errno);
  return r;
}

int64_t TOutputFile::Size() const {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) Fail("Cannot write", errno);
  return st.st_size;
}

void TOutputFile::SetSize(int64_t size) {
  if (size < 0 || ::ftruncate(FHandle, static_cast<off_t>(size)) != 0) Fail("Cannot write", errno);
}

// Gives the finished file its final name. On failure it throws with FHandle still open, so Discard
// can still clean up.
void TOutputFile::LinkIntoPlace() {
  if (!FTempName.empty()) {
    // The rename replaces an old file in one step; only after it is the temporary name forgotten,
    // as until then a signal must still find it.
    if (::rename(FTempName.c_str(), FPath.c_str()) != 0) Fail("Unable to create file", errno);
    ForgetTemp(FTempSlot);
    FTempSlot = -1;
    FTempName.clear();
    return;
  }
  // The unnamed file gets a name through its /proc entry (no privilege
  // needed), at the target when that is free, else beside it and then renamed
  // over the old file.
  const std::string self = "/proc/self/fd/" + std::to_string(FHandle);
  // Returns 0 or an errno value. The /proc entry is a symbolic link, and AT_SYMLINK_FOLLOW makes
  // linkat name the open file behind it, not the entry itself.
  auto link = [&](const std::string& to) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    int err = errno;
#ifdef AT_EMPTY_PATH
    // Second way for systems where /proc is not mounted. If it fails as well, the caller gets the
    // error of the first attempt.
    if (err == ENOENT && ::linkat(FHandle, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
#endif
    return err;
  };
  int err = link(FPath);
  if (err == 0) return;
  // linkat never replaces an existing name, so EEXIST simply means there is an old file to rename
  // over.
  if (err != EEXIST) Fail("Unable to create file", err);
  const std::string temp = TempFileBeside(FPath);
  // Registered before the link exists, so no signal can fall between creating the name and
  // remembering it; unlinking a name that is not there yet does no harm.
  const int slot = RememberTemp(temp);
  err = link(temp);
  if (err == 0 && ::rename(temp.c_str(), FPath.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
  }
  ForgetTemp(slot);
  if (err != 0) Fail("Unable to create file", err);
}

void TOutputFile::Commit() {
  DoCommit(true);
}

void TOutputFile::CommitUnsynced() {
  DoCommit(false);
}

// Standard output is copied from the start of the temporary file and ignores `sync`. For a path,
// the bytes are flushed before the file gets its name, so after a crash the name does not point at
// unwritten data. Once committed, another commit or write raises EWriteError.
void TOutputFile::DoCommit(bool sync) {
  if (FHandle < 0) throw EWriteError("Cannot write \"%s\": the file is closed", FPath);
  if (IsStandardOutput()) {
    if (::lseek(FHandle, 0, SEEK_SET) < 0) Fail("Cannot write to", errno);
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(FHandle, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("Cannot write to", errno);
      if (n == 0) break;
      errno = 0;
      if (WriteDescriptor(STDOUT_FILENO, buffer, n) < n)
        Fail("Cannot write to", errno != 0 ? errno : ENOSPC);
    }
  } else {
    if (sync && ::fsync(FHandle) != 0) Fail("Cannot write", errno);
    LinkIntoPlace();
  }
  ::close(FHandle);
  FHandle = -1;
}

// Can be called repeatedly and after a commit, when there is nothing left to drop. Closing the
// descriptor is enough for an unnamed file; a named one must also be unlinked.
void TOutputFile::Discard() {
  if (FHandle >= 0) {
    ::close(FHandle);
    FHandle = -1;
  }
  if (!FTempName.empty()) {
    ::unlink(FTempName.c_str());
    ForgetTemp(FTempSlot);
    FTempSlot = -1;
    FTempName.clear();
  }
}

// Devices already flushed are remembered by number: two folders on one file system cost one syncfs
// and two fsync calls. The first failure throws, leaving the remaining folders unsynced.
void SyncFolders(const std::vector<std::string>& folders) {
  std::vector<dev_t> synced;
  for (const std::string& folder : folders) {
    const std::string dir = folder.empty() ? "." : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw EWriteError("Cannot sync the folder \"%s\": %s", dir, Reason(errno));
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
      throw EWriteError("Cannot sync the folder \"%s\": %s", dir, Reason(errno));
    bool seen = false;
    for (dev_t d : synced) seen = seen || d == st.st_dev;
    if (!seen) {
      if (::syncfs(fd) != 0)
        throw EWriteError("Cannot sync the folder \"%s\": %s", dir, Reason(errno));
      synced.push_back(st.st_dev);
    }
    // syncfs writes the folder's entries as well on the usual file systems;
    // its own fsync is what POSIX promises for the names.
    if (::fsync(fd) != 0 && errno != EINVAL)
      throw EWriteError("Cannot sync the folder \"%s\": %s", dir, Reason(errno));
  }
}

void InstallOutputSignalCleanup() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminatingSignal;
  sigemptyset(&sa.sa_mask);
  // SIGHUP gets the same treatment as the other two.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace lum::platform
