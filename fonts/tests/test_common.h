// Shared helpers of the fonts tests: fixture paths and the bundled fonts.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace lum::fonts::test {

inline std::string RepoPath(const std::string& rel) {
  return std::string(LUM_SOURCE_DIR) + "/" + rel;
}
inline std::string DataPath(const std::string& rel) {
  return std::string(LUM_TEST_DATA) + "/" + rel;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A fresh, empty temporary folder, removed by the destructor.
class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    FPath = std::filesystem::temp_directory_path() /
            ("lum_fonts_" + name + "_" + std::to_string(::getpid()) + "_" +
             std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::string Path() const { return FPath.string(); }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

}  // namespace lum::fonts::test
