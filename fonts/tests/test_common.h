// Shared helpers of the fonts tests: fixture paths, and the test support
// library (temporary folders, files, programs).
#pragma once

#include <string>

#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace lum::fonts::test {

inline std::string RepoPath(const std::string& rel) {
  return std::string(LUM_SOURCE_DIR) + "/" + rel;
}
inline std::string DataPath(const std::string& rel) {
  return std::string(LUM_TEST_DATA) + "/" + rel;
}

}  // namespace lum::fonts::test
