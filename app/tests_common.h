// Test helper shared by the driver and window tests: a scratch directory that
// becomes the current directory for the test's lifetime.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace lum::test {

class ScratchDir {
 public:
  ScratchDir() : old_(std::filesystem::current_path()) {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("lumreport-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& original() const { return old_; }

 private:
  std::filesystem::path old_, path_;
};

}  // namespace lum::test
