// How the command line shows the progress of a run on standard error: only
// on a terminal (nothing when it is a file or a pipe), and in colour only
// when NO_COLOR is unset or empty and TERM is not "dumb".
#pragma once

#include <string>

namespace lum::cli {

struct ProgressStyle {
  bool show = false;
  bool colour = false;
};

// The style for the terminal (or not) behind `fd`.
ProgressStyle ProgressStyleFor(int fd);

// "\rlumreport: N pages" with the count highlighted when colour is on.
std::string ProgressText(const ProgressStyle& style, int pages);

}  // namespace lum::cli
