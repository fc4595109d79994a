// The run sequence of one click of the window's button, shared by the Qt
// window and the command-line front end, written on the public facade
// (include/lumreport/lumreport.h). Paths are fixed and relative to the
// current directory. Everything the run creates is released before RunClick
// returns, whatever happened; an exception raised by a stage propagates to the
// caller (the window shows it in a message box, the command line prints it).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace lum::platform {
class TComponent;
}
namespace lum::report {
class TLumCustomReport;
class TLumReportData;
}  // namespace lum::report

namespace lum::app {

// Fixed paths of the run, with this platform's directory separator.
extern const char* const kTableFile;   // "data/test.dbf"
extern const char* const kDesignFile;  // "data/test.json"
extern const char* const kFontFolder;  // "fonts/"

struct RunHooks {
  // Where the missing-table lines go (standard error by default).
  std::ostream* out = nullptr;
  // Shows the closing "File created." message (a message box in the window,
  // a line on standard output on the command line).
  std::function<void(const std::string&)> showMessage;
  // Told about what the table engine worked around while reading the table
  // (standard error when not set).
  std::function<void(const std::string&)> showWarning;
  // Kept for callers that still set it: the facade owns the report of a
  // click now and releases it before RunClick returns.
  platform::TComponent* reportOwner = nullptr;
  // Told after each page is written to the PDF, with the number of pages
  // done so far (on the thread that runs RunClick).
  std::function<void(int)> onPage;
};

// The functions below forward to the wiring under the facade (api/wiring.h).
// Installs the report engine and the PDF, PNG and SVG exporters (front ends call it once
// at start-up; repeated calls do nothing more).
void InitializeEngine();

// Adds a folder to the global font cache's search path and lists the fonts
// under it; a folder already on the path changes nothing.
void AddFontFolder(const std::string& folder);

// Runs one click. Returns false when the table file is missing (after writing
// the two lines), true when the run went through.
bool RunClick(const RunHooks& hooks);

// Hands the button's unnamed data source to the design the way a click does:
// to the bands "DataHeaderBand1" and "DataBand1" (raising a report error
// when the design lacks either) and to every other band that names the same
// data as "DataBand1". Formulas then name the fields without a prefix.
void BindMainData(report::TLumCustomReport& report, report::TLumReportData* data);

// Fills `report` from the JSON design document in `fileName`. A file that
// cannot be opened raises the stream library's open error; malformed JSON, a
// root that is not an object or absurd nesting raise EReportDOM with the
// parser's message and position.
void LoadReportDesign(report::TLumCustomReport& report, const std::string& fileName);

}  // namespace lum::app
