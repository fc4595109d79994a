// Shared by the picture exporter's tests: running a design over the DBF
// tables beside it (bound by file name) or over the bundled samples'
// sources, exporting the rendered pages to PDF and to PNG, and reading
// pictures back.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "dbf/dbf_dbftable.h"
#include "pdf/export/lumreportpdfexport.h"
#include "platform/image.h"
#include "raster/export/lumreportrasterexport.h"
#include "raster/export/tests/raster_compare.h"
#include "report/data/lumreportdb.h"
#include "report/data/sources/lumreportsources.h"
#include "report/engine/lumreportengine.h"
#include "report/engine/tests/engine_test_util.h"
#include "report/model/lumreport.h"

namespace lum::test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

inline TGreyImage LoadGreyPNG(const fs::path& path) {
  const std::string bytes = ReadBytes(path);
  return ToGrey(platform::LoadPNG(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

// A design run over its data; members released report first.
struct DesignRun {
  std::vector<std::unique_ptr<dbf::TDbfTable>> tables;
  std::vector<std::unique_ptr<report::TLumReportDatasetData>> data;
  report::TLumReportSources sources;
  std::unique_ptr<report::TLumCustomReport> report;

  DesignRun() {
    report::test::LoadBundledFonts();
    report::InstallReportEngine();
    report = std::make_unique<report::TLumCustomReport>(nullptr);
    report->OnWarning = [](const std::string&) {};
  }
  report::TLumReportDatasetData* AddTable(const fs::path& file, const std::string& name) {
    auto table = std::make_unique<dbf::TDbfTable>(nullptr);
    table->SetTableName(file.string());
    table->SetReadOnly(true);
    auto source = std::make_unique<report::TLumReportDatasetData>(nullptr);
    source->SetName(name);
    source->SetDataSet(table.get());
    tables.push_back(std::move(table));
    data.push_back(std::move(source));
    return data.back().get();
  }
  // A layout case: design.json and one NAME.dbf per data source NAME.
  void LoadCase(const fs::path& dir) {
    app::LoadReportDesign(*report, (dir / "design.json").string());
    std::vector<fs::path> dbfs;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".dbf") dbfs.push_back(entry.path());
    std::sort(dbfs.begin(), dbfs.end());
    for (const fs::path& f : dbfs) report->BindDataByName(AddTable(f, f.stem().string()));
  }
  // The button's sample: data/test.json over data/test.dbf, bound as a click binds it.
  void LoadButtonSample() {
    const fs::path src = LUM_SOURCE_DIR;
    app::LoadReportDesign(*report, (src / "data/test.json").string());
    auto* d = AddTable(src / "data/test.dbf", "");
    tables.back()->Open();
    app::BindMainData(*report, d);
  }
  void Run() { report->RunReport(); }

  // The rendered pages to `pdf` and to `png` pages (NAME-00n.png) at `dpi`.
  void ExportPDF(const fs::path& pdf) {
    pdf::TLumReportExportPDF exporter(nullptr);
    exporter.SetFileName(pdf.string());
    report->RenderReport(&exporter);
  }
  int ExportPNG(const fs::path& png, int dpi) {
    raster::TLumReportExportRaster exporter(nullptr, raster::TRasterFormat::PNG);
    exporter.SetFileName(png.string());
    exporter.SetDPI(dpi);
    report->RenderReport(&exporter);
    return exporter.PageCount();
  }
};

}  // namespace lum::test
