/*
 * Turns the pieces of one input into files that path-based readers can open. CutAt splits the
 * bytes, WriteTableFiles names the pieces, and ScratchFiles records each path before writing, so a
 * half-written file is deleted too. The folder lasts until process exit, so file names can be
 * reused between inputs.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fuzz/fuzz_target.h"
#include "platform/exceptions.h"

namespace lum::fuzz {
namespace {

// Removes the scratch folder when the process ends normally.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumfuzz.XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern must be writable.
    if (!::mkdtemp(pattern.data())) throw platform::Exception("Cannot create a scratch folder");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& ScratchDir() {
  // If the constructor throws, the next call tries again.
  static const ScratchFolder folder;
  return folder.path;
}

ScratchFiles::~ScratchFiles() {
  for (const std::string& path : FPaths) std::remove(path.c_str());
}

void ScratchFiles::Expect(const std::string& path) {
  std::remove(path.c_str());
  FPaths.push_back(path);
}

void ScratchFiles::Write(const std::string& path, std::string_view bytes) {
  Expect(path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw platform::Exception("Cannot write %s", path);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose flushes buffered bytes and can fail itself; it runs first so a short write still closes
  // the file.
  if (std::fclose(f) != 0 || !ok) throw platform::Exception("Cannot write %s", path);
}

std::string_view CutAt(std::string_view& input, std::string_view marker) {
  const size_t at = input.find(marker);
  if (at == std::string_view::npos) return {};
  // Taken before `input` shrinks: "T#M" cut at "#" returns "M" and leaves "T".
  const std::string_view rest = input.substr(at + marker.size());
  input = input.substr(0, at);
  return rest;
}

void WriteTableFiles(ScratchFiles& files, const std::string& base, std::string_view table,
                     std::string_view memo) {
  files.Write(base + ".dbf", table);
  for (const char* ext : {".dbt", ".fpt"}) {
    if (memo.empty())
      files.Expect(base + ext);
    else
      files.Write(base + ext, memo);
  }
}

}  // namespace lum::fuzz
