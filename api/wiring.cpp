#include "api/wiring.h"

#include <mutex>
#include <vector>

#include "fonts/lumttf.h"
#include "pdf/export/lumreportpdfexport.h"
#include "platform/outputfile.h"
#include "platform/strutils.h"
#include "raster/export/lumreportrasterexport.h"
#include "report/data/lumreportdb.h"
#include "report/engine/lumreportengine.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::api {

namespace {

// Hands the data source to the band of that name; the design must have it.
void BindBand(report::TLumCustomReport& rep, const char* name, report::TLumReportData* data) {
  report::TLumReportElement* element = rep.FindRecursive(name);
  auto* band = dynamic_cast<report::TLumReportCustomBandWithData*>(element);
  if (!band) {
    report::ReportError("The design has no band named \"%s\" that can take a data source.", name);
  }
  band->SetData(data);
}

// Group headers and footers and data footers that name the same data as the
// main data band in the design take the data source as well, so a grouped
// design runs from the button like an ungrouped one.
void BindSameDataBands(report::TLumCustomReport& rep, const char* mainBand,
                       report::TLumReportData* data) {
  auto* main = dynamic_cast<report::TLumReportCustomBandWithData*>(rep.FindRecursive(mainBand));
  if (!main || main->DataName().empty()) return;
  for (int p = 0; p < rep.PageCount(); ++p) {
    for (report::TLumReportCustomBand* b : rep.Pages(p)->BandList().List()) {
      auto* wd = dynamic_cast<report::TLumReportCustomBandWithData*>(b);
      if (wd && !wd->Data() && platform::SameText(wd->DataName(), main->DataName()))
        wd->SetData(data);
    }
  }
}

}  // namespace

void InitializeEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    report::InstallReportEngine();
    pdf::RegisterPDFExporter();
    raster::RegisterRasterExporters();
  });
}

void LoadReportDesignText(report::TLumCustomReport& rep, const std::string& text,
                          const std::string& name) {
  try {
    report::TLumReportJSONStreamer streamer;
    streamer.LoadFromString(text);
    rep.ReadElement(&streamer);
  } catch (platform::Exception& e) {
    // What is wrong inside the document is told with the document's name.
    e.SetMessage(name + ": " + e.Message());
    throw;
  }
}

void LoadReportDesign(report::TLumCustomReport& rep, const std::string& fileName) {
  const std::string text = platform::ReadRegularFile(fileName, platform::DesignSizeLimit(),
                                                     "design file", platform::kDesignLimitSetting);
  LoadReportDesignText(rep, text, fileName);
}

void BindMainData(report::TLumCustomReport& rep, report::TLumReportData* data) {
  BindBand(rep, "DataHeaderBand1", data);
  BindBand(rep, "DataBand1", data);
  BindSameDataBands(rep, "DataBand1", data);
}

void AddFontFolder(const std::string& folder) {
  // A folder already on the search path has been scanned: scanning it again
  // would list its fonts twice, so repeated runs leave the cache as it is.
  fonts::TLumFontCacheList& cache = fonts::gTTFontCache();
  std::vector<std::string> path = cache.SearchPath();
  for (const std::string& p : path)
    if (p == folder) return;
  // Scan only the new folder: the others are listed already.
  cache.SearchPath() = {folder};
  try {
    cache.BuildFontCache();
  } catch (...) {
    cache.SearchPath() = path;
    throw;
  }
  path.push_back(folder);
  cache.SearchPath() = path;
}

std::string ErrorLine(const std::exception& e) {
  std::string line;
  for (char c : std::string(e.what())) {
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.rfind("lumreport: ", 0) != 0) line = "lumreport: " + line;
  return line;
}

}  // namespace lum::api
