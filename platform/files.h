// File-system helpers with the classic names. Paths are UTF-8, the separator
// is '/'. Queries (FileExists, DirectoryExists) never throw; ListDirectory
// raises EOSError "Cannot list directory \"%s\": %s" when the folder cannot be
// read. Name helpers are pure string functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum::platform {

constexpr char PathDelim = '/';

// True for an existing path that is not a directory (symbolic links followed).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Size in bytes, -1 when the file does not exist.
int64_t FileSize(const std::string& path);

struct TDirEntry {
  std::string name;          // without the folder
  bool isDirectory = false;  // after following a symbolic link
  bool isSymlink = false;
};
// Entries of a folder without "." and "..", sorted by name (byte order).
std::vector<TDirEntry> ListDirectory(const std::string& path);

std::string ExtractFileName(std::string_view path);  // "a/b.txt" -> "b.txt"
std::string ExtractFilePath(std::string_view path);  // "a/b.txt" -> "a/"
std::string ExtractFileDir(std::string_view path);   // "a/b.txt" -> "a"
std::string ExtractFileExt(std::string_view path);   // "a/b.tar.gz" -> ".gz", "a.b/c" -> ""
std::string ChangeFileExt(std::string_view path, std::string_view ext);  // ext with its dot
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// Turns '\\' into '/' (paths written for the other family of systems).
std::string SetDirSeparators(std::string_view path);
std::string GetCurrentDir();

// The program's file name without folder and extension ("lumreport"); tests
// and embedders may set it.
std::string ApplicationName();
void SetApplicationName(std::string name);
// This machine's network name ("" when unknown).
std::string ComputerName();

// A path in the same folder as `path` that does not exist yet, for writing a
// file completely before putting it in place with RenameFile; never longer
// than the folder's name limit. Raises EFCreateError naming `path` when the
// folder cannot be looked into (missing, not a folder, no permission).
std::string TempFileBeside(const std::string& path);
// Atomically replaces `newName` by `oldName` (same file system); false on failure.
bool RenameFile(const std::string& oldName, const std::string& newName);
bool DeleteFile(const std::string& path);

}  // namespace lum::platform
