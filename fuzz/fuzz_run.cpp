// The whole run: design JSON and a DBF table in, a PDF or an error out.
// The run stops with an error after kMaxPages pages so that a legal but huge
// report stays small; the PDF goes to a scratch file that is removed after
// every input.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "dbf/dbf_dbftable.h"
#include "fuzz/fuzz_target.h"
#include "pdf/export/lumreportpdfexport.h"
#include "report/data/lumreportdb.h"
#include "report/model/lumreport.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::fuzz {
namespace {

constexpr int kMaxPages = 20;

LUM_DECLARE_EXCEPTION(EPageLimit, platform::Exception);

class LimitedPDFExporter : public pdf::TLumReportExportPDF {
 public:
  LimitedPDFExporter() : pdf::TLumReportExportPDF(nullptr) {}
  void RenderPage(report::TLumReportCustomPage& page) override {
    if (++FPages > kMaxPages) throw EPageLimit("The report has more than %d pages", kMaxPages);
    pdf::TLumReportExportPDF::RenderPage(page);
  }

 private:
  int FPages = 0;
};

}  // namespace

int FuzzRun(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    app::InitializeEngine();
    app::AddFontFolder(LUM_SOURCE_DIR "/fonts/");
    return true;
  }();
  (void)ready;

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view design = input, tableName, tableBytes;
  const size_t marker = input.find(kRunTableMarker);
  if (marker != std::string_view::npos) {
    design = input.substr(0, marker);
    std::string_view rest = input.substr(marker + std::string_view(kRunTableMarker).size());
    const size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return 0;
    tableName = rest.substr(0, eol);
    tableBytes = rest.substr(eol + 1);
  }
  const std::string tableFile = ScratchDir() + "/table.dbf";
  const std::string pdfFile = ScratchDir() + "/out.pdf";
  ScratchFiles files;
  files.Expect(pdfFile);
  try {
    // Released in reverse order: report, data source, table.
    std::unique_ptr<dbf::TDbfTable> table;
    std::unique_ptr<report::TLumReportDatasetData> source;
    auto rep = std::make_unique<report::TLumCustomReport>(nullptr);
    report::TLumReportJSONStreamer streamer;
    streamer.LoadFromString(std::string(design));
    rep->ReadElement(&streamer);
    if (!tableName.empty()) {
      files.Write(tableFile, tableBytes);
      table = std::make_unique<dbf::TDbfTable>(nullptr);
      table->SetTableName(tableFile);
      table->SetReadOnly(true);
      source = std::make_unique<report::TLumReportDatasetData>(nullptr);
      source->SetName(std::string(tableName));
      source->SetDataSet(table.get());
      rep->BindDataByName(source.get());
    }
    LimitedPDFExporter exporter;
    exporter.SetFileName(pdfFile);
    rep->RunAndRenderReport(&exporter);
  } catch (const platform::Exception& e) {
    if (std::getenv("LUM_FUZZ_VERBOSE")) std::fprintf(stderr, "run: %s\n", e.what());
  }
  return 0;
}

}  // namespace lum::fuzz
