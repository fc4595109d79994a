// The run sequence of one click of the window's button, shared by the Qt
// window and the command-line front end. Paths are fixed and relative to the
// current directory. Everything the run creates is released before RunClick
// returns, whatever happened; an exception raised by a stage propagates to the
// caller (the window shows it in a message box, the command line prints it).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace lum::app {

// Fixed paths of the run, with this platform's directory separator.
extern const char* const kTableFile;   // "data/test.dbf"
extern const char* const kDesignFile;  // "data/test.json"
extern const char* const kFontFolder;  // "fonts/"

struct RunHooks {
  // Where the missing-table line goes (standard output by default).
  std::ostream* out = nullptr;
  // Shows the closing "File created." message (a message box in the window,
  // a line on standard output on the command line).
  std::function<void(const std::string&)> showMessage;
  // Owner of the report while it lives (the window); may be null.
  void* reportOwner = nullptr;
};

// Runs one click. Returns false when the table file is missing (after writing
// the two lines), true when the run completed.
bool RunClick(const RunHooks& hooks);

}  // namespace lum::app
