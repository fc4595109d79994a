/*
 * Asks the POSIX layer about files and splits path strings at the last '/', without touching the
 * disk for the latter. Most failures come back as false, -1 or an empty string, while
 * ListDirectory and TempFileBeside throw with the errno text. The path splitters also serve the
 * rest: TempFileBeside rebuilds a sibling path from folder and name, and ApplicationName strips
 * folder and extension from the program's path. State shared between threads is the application
 * name, guarded by a mutex, and the atomic counter behind temporary names.
 */
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/exceptions.h"

namespace lum::platform {

// stat follows links, so a link whose target is gone counts as not existing. Devices, sockets and
// pipes count as files.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

std::vector<TDirEntry> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
  if (!dir)
    throw EOSError("Cannot list directory \"%s\": %s", path, std::string(std::strerror(errno)));
  std::vector<TDirEntry> entries;
  // The empty path was already turned into ".", because adding a delimiter to an empty string
  // would give "/" and look up every entry in the root.
  std::string base = IncludeTrailingPathDelimiter(path.empty() ? "." : path);
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    TDirEntry entry;
    entry.name = name;
    std::string full = base + name;
    struct stat st {};
    // lstat sees the link itself, and the second stat sees its target. A dangling link is
    // therefore listed with isSymlink true and isDirectory false. An entry that vanishes before
    // lstat stays in the list with both flags false.
    if (::lstat(full.c_str(), &st) == 0) {
      entry.isSymlink = S_ISLNK(st.st_mode);
      if (entry.isSymlink) {
        struct stat target {};
        entry.isDirectory = ::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
      } else {
        entry.isDirectory = S_ISDIR(st.st_mode);
      }
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  // readdir returns entries in no defined order, so sorting is what makes the result repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const TDirEntry& a, const TDirEntry& b) { return a.name < b.name; });
  return entries;
}

std::string ExtractFileName(std::string_view path) {
  size_t slash = path.rfind(PathDelim);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Keeps the slash, so this result followed by ExtractFileName gives the original path again;
// TempFileBeside builds on that.
std::string ExtractFilePath(std::string_view path) {
  size_t slash = path.rfind(PathDelim);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t slash = path.rfind(PathDelim);
  if (slash == std::string_view::npos) return {};
  // For "/a" the part before the slash is empty, which would read as the current folder, so the
  // root is returned instead.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

namespace {
// Position of the extension's dot within the last path component, or npos.
size_t ExtDot(std::string_view path) {
  size_t slash = path.rfind(PathDelim);
  size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the name
  // starts at 4, so there is no extension. A leading dot does count, which makes ".profile" all
  // extension.
  return dot == std::string_view::npos || dot < start ? std::string_view::npos : dot;
}
}  // namespace

std::string ExtractFileExt(std::string_view path) {
  size_t dot = ExtDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t dot = ExtDot(path);
  std::string out(dot == std::string_view::npos ? path : path.substr(0, dot));
  out += ext;
  return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != PathDelim) out += PathDelim;
  return out;
}

// Removes repeated delimiters too, "a//" giving "a", but stops at one character so that the root
// "/" survives.
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  while (out.size() > 1 && out.back() == PathDelim) out.pop_back();
  return out;
}

std::string SetDirSeparators(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', PathDelim);
  return out;
}

std::string GetCurrentDir() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // Only ERANGE means the buffer was too small and is worth another try with double the size;
    // other errors, such as a removed folder, end with "".
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

namespace {
std::mutex gAppNameMutex;
std::string gAppName;
// Kept apart from the text so that a name set to "" is still honoured instead of falling back to
// the program's own name.
bool gAppNameSet = false;
}  // namespace

std::string ApplicationName() {
  std::lock_guard<std::mutex> lock(gAppNameMutex);
  // A name that was set is returned as given; the extension is stripped only from a detected one.
  if (gAppNameSet) return gAppName;
  // The name the program was started under (argv[0]), like the classic ParamStr(0).
  std::string name = ExtractFileName(program_invocation_name ? program_invocation_name : "");
  if (name.empty()) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating zero, so the length must come from its return value.
    if (n > 0) name = ExtractFileName(std::string_view(buf, static_cast<size_t>(n)));
  }
  return ChangeFileExt(name, "");
}

void SetApplicationName(std::string name) {
  std::lock_guard<std::mutex> lock(gAppNameMutex);
  gAppName = std::move(name);
  gAppNameSet = true;
}

std::string ComputerName() {
  char buf[256] = {};
  // The last byte of the zeroed buffer is never offered to gethostname, so the text is terminated
  // even if a long name is cut.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// Only picks a name and creates nothing. The process id keeps processes apart and the counter
// keeps calls and threads within one process apart.
std::string TempFileBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  long nameMax = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0 || nameMax > 4096) nameMax = 255;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string suffix =
        "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    // The hidden name must stay within the folder's name limit even when the
    // target's own name is close to it: the target's part is shortened, at a
    // character boundary.
    std::string base = name;
    // One byte goes to the leading dot. With a limit of 255 and the suffix ".1234.7.tmp" (11
    // bytes), 243 bytes remain for the target's name.
    const size_t room = static_cast<size_t>(nameMax) - 1 - suffix.size();
    if (base.size() > room) {
      size_t cut = room;
      while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
      base.resize(cut);
    }
    const std::string candidate = dir + "." + base + suffix;
    struct stat st {};
    // lstat makes a dangling link count as a taken name, which stat would report as absent. A
    // taken name leads to the next counter value.
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    if (errno == ENOENT) return candidate;
    throw EFCreateError("Unable to create file \"%s\": %s", path,
                        std::string(std::strerror(errno)));
  }
  throw EFCreateError("Unable to create file \"%s\": no free temporary name beside it", path);
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
  return ::rename(oldName.c_str(), newName.c_str()) == 0;
}

// Removes a symbolic link itself, not its target.
bool DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

}  // namespace lum::platform
