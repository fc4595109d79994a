#include "app/driver.h"

#include <sys/stat.h>

#include <iostream>

#include "api/wiring.h"
#include "lumreport/lumreport.h"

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

void LoadReportDesign(report::TLumCustomReport& rep, const std::string& fileName) {
  api::LoadReportDesign(rep, fileName);
}

// The click through the public facade (include/lumreport/lumreport.h): the
// design, the table bound like the button binds it, the fonts, the PDF under
// the program's name.
bool RunClick(const RunHooks& hooks) {
  std::ostream& out = hooks.out ? *hooks.out : std::cerr;
  if (!RegularFileExists(kTableFile)) {
    out << "Unable to find database file <test.dbf>!\n" << std::endl;
    return false;
  }
  lumreport::Report report = lumreport::Report::fromFile(kDesignFile);
  if (hooks.showWarning) report.onWarning(hooks.showWarning);
  report.bindMainTable(kTableFile);
  lumreport::addFontFolder(kFontFolder);
  lumreport::RenderOptions options;
  if (hooks.onPage) {
    options.progress = [&hooks](int pages) {
      hooks.onPage(pages);
      return true;
    };
  }
  report.render("", options);
  if (hooks.showMessage) hooks.showMessage("File created.");
  return true;
}

void BindMainData(report::TLumCustomReport& rep, report::TLumReportData* data) {
  api::BindMainData(rep, data);
}

void InitializeEngine() {
  api::InitializeEngine();
}

void AddFontFolder(const std::string& folder) {
  api::AddFontFolder(folder);
}

}  // namespace lum::app
