// The whole run: design JSON and DBF tables in, a PDF or an error out.
// The run stops with an error after kMaxPages pages so that a legal but huge
// report stays small; the PDF goes to a scratch file that is removed after
// every input.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
constexpr size_t kMaxTables = 4;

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

  // The design, then one section "NAME\nBYTES" per table.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view marker(kRunTableMarker);
  size_t at = input.find(marker);
  const std::string_view design = input.substr(0, at);
  std::vector<std::string_view> sections;
  while (at != std::string_view::npos && sections.size() < kMaxTables) {
    const size_t start = at + marker.size();
    at = input.find(marker, start);
    sections.push_back(input.substr(start, at == std::string_view::npos ? at : at - start));
  }
  const std::string pdfFile = ScratchDir() + "/out.pdf";
  ScratchFiles files;
  files.Expect(pdfFile);
  try {
    // Released in reverse order: report, data sources, tables.
    std::vector<std::unique_ptr<dbf::TDbfTable>> tables;
    std::vector<std::unique_ptr<report::TLumReportDatasetData>> sources;
    auto rep = std::make_unique<report::TLumCustomReport>(nullptr);
    report::TLumReportJSONStreamer streamer;
    streamer.LoadFromString(std::string(design));
    rep->ReadElement(&streamer);
    for (size_t i = 0; i < sections.size(); ++i) {
      const size_t eol = sections[i].find('\n');
      if (eol == std::string_view::npos) continue;
      const std::string_view name = sections[i].substr(0, eol);
      std::string_view table = sections[i].substr(eol + 1);
      const std::string_view memo = CutAt(table, kDbfMemoMarker);
      const std::string base = ScratchDir() + "/table" + std::to_string(i);
      WriteTableFiles(files, base, table, memo);
      tables.push_back(std::make_unique<dbf::TDbfTable>(nullptr));
      tables.back()->SetTableName(base + ".dbf");
      tables.back()->SetReadOnly(true);
      sources.push_back(std::make_unique<report::TLumReportDatasetData>(nullptr));
      sources.back()->SetDataSet(tables.back().get());
      if (name.empty()) {
        // An unnamed table is bound as the window's button binds its table.
        app::BindMainData(*rep, sources.back().get());
      } else {
        sources.back()->SetName(std::string(name));
        rep->BindDataByName(sources.back().get());
      }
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
