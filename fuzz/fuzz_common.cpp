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
  if (std::fclose(f) != 0 || !ok) throw platform::Exception("Cannot write %s", path);
}

}  // namespace lum::fuzz
