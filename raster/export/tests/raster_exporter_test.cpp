// The picture exporter's own contract: registry entries, page file names and
// the dpi range.
#include <gtest/gtest.h>

#include "raster/export/tests/raster_test_util.h"

namespace lum::raster {
namespace {

TEST(RasterExporter, RegistersPNGAndSVGBesideThePDFExporter) {
  pdf::RegisterPDFExporter();
  RegisterRasterExporters();
  RegisterRasterExporters();  // a second call adds nothing
  report::TLumReportExportManager& m = report::ReportExportManager();
  ASSERT_GE(m.IndexOfExporter("PDF"), 0);
  for (const char* name : {"PNG", "SVG"}) {
    const int i = m.IndexOfExporter(name);
    ASSERT_GE(i, 0) << name;
    const report::TLumExporterClass* c = m.Exporter(i);
    EXPECT_TRUE(c->MultiFile);
    std::unique_ptr<report::TLumReportExporter> e(c->Create(nullptr));
    auto* raster = dynamic_cast<TLumReportExportRaster*>(e.get());
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->ExporterClass(), c);
    EXPECT_EQ(raster->Format(),
              std::string(name) == "PNG" ? TRasterFormat::PNG : TRasterFormat::SVG);
  }
}

TEST(RasterExporter, PageFileNamesCarryTheNumberBeforeTheExtension) {
  const struct {
    const char* file;
    int page;
    const char* expected;
  } kCases[] = {
      {"out.png", 1, "out-001.png"},       {"out.png", 42, "out-042.png"},
      {"out.png", 1234, "out-1234.png"},   {"dir.v2/out.svg", 3, "dir.v2/out-003.svg"},
      {"dir.v2/out", 7, "dir.v2/out-007"}, {"a.b.png", 1, "a.b-001.png"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(TLumReportExportRaster::PageFileName(c.file, c.page), c.expected) << c.file;
}

TEST(RasterExporter, ResolutionOutsideItsRangeIsRefused) {
  TLumReportExportRaster e;
  EXPECT_EQ(e.DPI(), 96);
  for (int dpi : {0, -1, TLumReportExportRaster::kMaxDPI + 1})
    EXPECT_THROW(e.SetDPI(dpi), platform::Exception) << dpi;
  e.SetDPI(TLumReportExportRaster::kMaxDPI);
  EXPECT_EQ(e.DPI(), TLumReportExportRaster::kMaxDPI);
}

}  // namespace
}  // namespace lum::raster
