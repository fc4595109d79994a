/*
 * Works out from a descriptor and the environment how progress is shown, and formats the page
 * counter; ProgressText looks at colour but not at show, so the caller has to test show itself.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace lum::cli {

ProgressStyle ProgressStyleFor(int fd) {
  ProgressStyle s;
  s.show = ::isatty(fd) != 0;
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  s.colour = s.show && (noColour == nullptr || *noColour == '\0') &&
             !(term != nullptr && std::strcmp(term, "dumb") == 0);
  return s;
}

std::string ProgressText(const ProgressStyle& style, int pages) {
  const std::string count = std::to_string(pages);
  return "\rlumreport: " + (style.colour ? "\x1b[1m" + count + "\x1b[0m" : count) + " pages";
}

}  // namespace lum::cli
