// The wiring every front end shares, below the public facade: engine
// installation, design loading, the font search path and the classic
// single-table binding of the sample's button. Internal to the tree
// (the installed header is include/lumreport/lumreport.h); app/driver.h
// forwards to these.
#pragma once

#include <exception>
#include <string>

namespace lum::report {
class TLumCustomReport;
class TLumReportData;
}  // namespace lum::report

namespace lum::api {

// Installs the report engine and the PDF exporter; repeated calls do nothing.
void InitializeEngine();

// Adds a folder to the global font cache's search path and lists the fonts
// under it; a folder already on the path changes nothing.
void AddFontFolder(const std::string& folder);

// Hands `data` to the bands "DataHeaderBand1" and "DataBand1" (a report
// error when the design lacks either) and to every other band that names the
// same data as "DataBand1".
void BindMainData(report::TLumCustomReport& report, report::TLumReportData* data);

// Fills `report` from the JSON design document in `fileName` (open error of
// the stream library; EReportDOM for malformed JSON, prefixed with the name).
void LoadReportDesign(report::TLumCustomReport& report, const std::string& fileName);
// The same from a text; `name` stands for the file name in messages.
void LoadReportDesignText(report::TLumCustomReport& report, const std::string& text,
                          const std::string& name);

// A failure as the one line the command line prints: "lumreport: " and the
// message, its line breaks joined with spaces.
std::string ErrorLine(const std::exception& e);

}  // namespace lum::api
