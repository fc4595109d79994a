// Test helper shared by the driver and window tests: a scratch directory that
// becomes the current directory for the test's lifetime.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace lum::test {

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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

// Runs the built lumreport program with `args` (standard error joined to
// standard output, unless `separateErr` asks for it in `err`) and answers
// its exit status and output. A program that is not built gives status 127
// and the shell's message.
struct ProcessResult {
  int status;
  std::string out;
  std::string err;  // with separateErr only
};

inline ProcessResult RunLumreport(const std::string& args, bool separateErr = false) {
  std::string errFile;
  if (separateErr) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumreport-err.XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) ::close(fd);
    errFile = tmpl;
  }
  std::string cmd = std::string(LUM_BINARY_DIR) + "/cli/lumreport " + args +
                    (separateErr ? " 2>'" + errFile + "'" : " 2>&1");
  ProcessResult r{-1, {}, {}};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  if (separateErr) {
    std::ifstream in(errFile, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove(errFile, ec);
  }
  return r;
}

}  // namespace lum::test
