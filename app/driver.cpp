#include "app/driver.h"

#include <sys/stat.h>

#include <iostream>
#include <memory>

#include "dbf/dbf_dbftable.h"
#include "fonts/lumttf.h"
#include "pdf/export/lumreportpdfexport.h"
#include "platform/outputfile.h"
#include "platform/streams.h"
#include "platform/strutils.h"
#include "raster/export/lumreportrasterexport.h"
#include "report/data/lumreportdb.h"
#include "report/engine/lumreportengine.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/streaming/lumreportjsonstreamer.h"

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

// The PDF exporter telling the pages it has drawn.
class CountingPDFExporter : public pdf::TLumReportExportPDF {
 public:
  explicit CountingPDFExporter(std::function<void(int)> onPage)
      : pdf::TLumReportExportPDF(nullptr), FOnPage(std::move(onPage)) {}
  void RenderPage(report::TLumReportCustomPage& page) override {
    pdf::TLumReportExportPDF::RenderPage(page);
    ++FPages;
    if (FOnPage) FOnPage(FPages);
  }

 private:
  std::function<void(int)> FOnPage;
  int FPages = 0;
};

}  // namespace

void LoadReportDesign(report::TLumCustomReport& rep, const std::string& fileName) {
  const std::string text = platform::ReadRegularFile(fileName, platform::DesignSizeLimit(),
                                                     "design file", platform::kDesignLimitSetting);
  try {
    report::TLumReportJSONStreamer streamer;
    streamer.LoadFromString(text);
    rep.ReadElement(&streamer);
  } catch (platform::Exception& e) {
    // What is wrong inside the document is told with the document's name.
    e.SetMessage(fileName + ": " + e.Message());
    throw;
  }
}

bool RunClick(const RunHooks& hooks) {
  std::ostream& out = hooks.out ? *hooks.out : std::cerr;
  if (!RegularFileExists(kTableFile)) {
    out << "Unable to find database file <test.dbf>!\n" << std::endl;
    return false;
  }
  // Released in reverse order of declaration on every path: the report,
  // then the data source, then the table.
  auto table = std::make_unique<dbf::TDbfTable>(nullptr);
  table->SetTableName(kTableFile);
  // The run only reads the table (a read-only mount or someone else's file
  // must do).
  table->SetReadOnly(true);
  // What the table engine had to work around (a missing memo file, a
  // damaged index) is told, never fatal.
  table->OnWarning = [&hooks](const std::string& message) {
    const std::string text = std::string(kTableFile) + ": warning: " + message;
    if (hooks.showWarning)
      hooks.showWarning(text);
    else
      std::cerr << "lumreport: " << text << std::endl;
  };
  auto data = std::make_unique<report::TLumReportDatasetData>(nullptr);
  data->SetDataSet(table.get());
  auto rep = std::make_unique<report::TLumCustomReport>(hooks.reportOwner);

  LoadReportDesign(*rep, kDesignFile);
  // Opened here, so that a table that cannot be read is named.
  try {
    table->Open();
  } catch (platform::Exception& e) {
    if (e.Message().find(kTableFile) == std::string::npos)
      e.SetMessage(std::string(kTableFile) + ": " + e.Message());
    throw;
  }
  BindMainData(*rep, data.get());
  // What the run had to work around (a band cut off at the page's bottom)
  // is told like the table's warnings.
  if (hooks.showWarning) rep->OnWarning = hooks.showWarning;

  AddFontFolder(kFontFolder);

  rep->RunReport();
  auto exporter = std::make_unique<CountingPDFExporter>(hooks.onPage);
  rep->RenderReport(exporter.get());
  exporter.reset();
  if (hooks.showMessage) hooks.showMessage("File created.");
  return true;
}

void BindMainData(report::TLumCustomReport& rep, report::TLumReportData* data) {
  BindBand(rep, "DataHeaderBand1", data);
  BindBand(rep, "DataBand1", data);
  BindSameDataBands(rep, "DataBand1", data);
}

void InitializeEngine() {
  report::InstallReportEngine();
  pdf::RegisterPDFExporter();
  raster::RegisterRasterExporters();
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

}  // namespace lum::app
