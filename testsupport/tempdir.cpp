/*
 * Gives a test its own folder that goes away with the object; ScratchDir also makes it the current
 * folder meanwhile.
 */
#include "testsupport/tempdir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace lum::testsupport {

TempDir::TempDir(const std::string& label) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("lum-" + label + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so afterwards `pattern` holds the real path.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a temporary folder " + pattern + ": " +
                             std::strerror(errno));
  FPath = pattern;
}

TempDir::~TempDir() {
  // The error_code form reports a failure without throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

ScratchDir::ScratchDir(const std::string& label)
    : TempDir(label), FOriginal(std::filesystem::current_path()) {
  std::filesystem::current_path(path());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Runs before ~TempDir, so the process leaves the folder before it is removed.
  std::filesystem::current_path(FOriginal, ec);
}

}  // namespace lum::testsupport
