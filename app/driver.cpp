#include "app/driver.h"

#include <iostream>
#include <sys/stat.h>

namespace lum::app {

const char* const kTableFile = "data/test.dbf";
const char* const kDesignFile = "data/test.json";
const char* const kFontFolder = "fonts/";

namespace {

// A regular file (symbolic links followed), as the existence check wants.
bool RegularFileExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool RunClick(const RunHooks& hooks) {
  std::ostream& out = hooks.out ? *hooks.out : std::cout;
  if (!RegularFileExists(kTableFile)) {
    out << "Unable to find database file <test.dbf>!\n" << std::endl;
    return false;
  }
  return true;
}

}  // namespace lum::app
