// Temporary folders for tests: a fresh, empty folder under the system's
// temporary folder, removed with everything in it when the object goes. A
// ScratchDir also becomes the current folder for its lifetime.
#pragma once

#include <filesystem>
#include <string>

namespace lum::testsupport {

class TempDir {
 public:
  // The folder's name starts with "lum-<label>-"; the rest is unique.
  explicit TempDir(const std::string& label = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return FPath; }
  // The path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

class ScratchDir : public TempDir {
 public:
  explicit ScratchDir(const std::string& label = "scratch");
  // Goes back to the folder that was current before, then removes the folder.
  ~ScratchDir();

  // The folder that was current when the object was made.
  const std::filesystem::path& original() const { return FOriginal; }

 private:
  std::filesystem::path FOriginal;
};

}  // namespace lum::testsupport
