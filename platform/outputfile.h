// Output files that appear at their path only when they are complete, and
// input files read with a stated size limit.
//
// TOutputFile writes into a temporary file in the target's folder that has no
// name (O_TMPFILE) where the file system allows it, or a hidden named one
// beside the target where it does not. Commit() forces the bytes to disk and
// puts the file in place in one rename, so an older file at the path stays
// whole until the new one is complete; destroying an uncommitted output
// discards it. The path "-" means standard output: the bytes are held in an
// unnamed temporary file and copied out at Commit. Only a regular file or a
// new path can be written; anything else (a device, a FIFO, a folder) is
// refused. Every error names the target path, never a temporary name.
//
// Named temporary files are remembered while they exist, so that a handler
// for SIGTERM and SIGINT (InstallOutputSignalCleanup) can remove them before
// the process ends with the signal's conventional status.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace lum::platform {

class TOutputFile : public TStream {
 public:
  // Checks the target and opens the temporary file; raises EFCreateError
  // naming `path` with the system's reason.
  explicit TOutputFile(std::string path);
  ~TOutputFile() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override;
  void SetSize(int64_t size) override;

  const std::string& Path() const { return FPath; }
  bool IsStandardOutput() const { return FPath == "-"; }
  // Puts the finished file at its path (or copies it to standard output).
  void Commit();
  // As Commit, but without forcing the bytes to disk first: the file is
  // whole at its path for every reader, but a system crash before the
  // caller syncs its file system (SyncFolders) may lose it or leave it
  // short. For runs that write many files and sync once at the end.
  void CommitUnsynced();
  // Drops the temporary file; the path keeps what it held before.
  void Discard();

 private:
  [[noreturn]] void Fail(const char* what, int err) const;
  void LinkIntoPlace();
  void DoCommit(bool sync);

  std::string FPath;
  std::string FTempName;  // the named fallback or the link made at commit
  int FTempSlot = -1;     // where a signal handler finds FTempName
  int FHandle = -1;
  int FWriteErrno = 0;
};

// Forces to disk everything written to the file systems of `folders` (one
// syncfs per file system) and then each folder's entries (fsync); raises
// EWriteError naming the folder that failed. "" stands for the current folder.
void SyncFolders(const std::vector<std::string>& folders);

// Raises EFCreateError when `path` names something that exists and is not a
// regular file ("-" and new paths pass).
void CheckOutputPath(const std::string& path);

// True when both paths exist and are the same file (device and inode).
bool SameFile(const std::string& a, const std::string& b);

// The whole of a regular file, at most `limit` bytes. Anything that is not a
// regular file (a FIFO, a device, a folder) is refused before a byte is read,
// so that reading never blocks or runs on without end. `what` names the kind
// of file in the messages ("design", "font"); `setting` names the environment
// variable that raises the limit.
std::string ReadRegularFile(const std::string& path, int64_t limit, const char* what,
                            const char* setting);
// Raises EFOpenError unless `path` is a regular file (symbolic links followed).
void CheckRegularFile(const std::string& path, const char* what);

// Size limits for input files, in bytes. Each takes its value from an
// environment variable when set (a number of bytes, or with a K, M or G
// suffix), else the default.
int64_t SizeLimit(const char* setting, int64_t defaultBytes);
constexpr const char* kDesignLimitSetting = "LUMREPORT_MAX_DESIGN_SIZE";
constexpr const char* kFontLimitSetting = "LUMREPORT_MAX_FONT_SIZE";
constexpr const char* kMemoLimitSetting = "LUMREPORT_MAX_MEMO_SIZE";
constexpr int64_t kDefaultDesignLimit = int64_t{256} << 20;
constexpr int64_t kDefaultFontLimit = int64_t{64} << 20;
constexpr int64_t kDefaultMemoLimit = int64_t{256} << 20;
int64_t DesignSizeLimit();
int64_t FontSizeLimit();
int64_t MemoSizeLimit();
// "256 MB", "64 KB", "1000 bytes": a limit as the messages state it.
std::string SizeText(int64_t bytes);

// Removes the named temporary files of unfinished outputs on SIGTERM and
// SIGINT, then ends the process with the signal.
void InstallOutputSignalCleanup();

}  // namespace lum::platform
