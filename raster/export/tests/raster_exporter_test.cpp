// The picture exporter's own contract: registry entries, page file names,
// the dpi range and where the glyphs of shaped text go.
#include <gtest/gtest.h>

#include "fonts/lumparsettf.h"
#include "fonts/lumshape.h"
#include "fonts/lumttf.h"
#include "raster/export/lumrastertext.h"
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

namespace lum::raster {
namespace {

// A shaped line is placed run after run, each glyph at the pen plus its
// offsets (y up in font units, down on the page), runs without glyphs left
// out, in the units of each run's own font.
TEST(RasterText, ShapedRunsArePlacedByAdvancesAndOffsets) {
  fonts::TLumFontCacheItem font(LUM_SOURCE_DIR "/fonts/LiberationSans-Regular.ttf");
  ASSERT_EQ(font.FileInfo()->UnitsPerEm(), 2048);
  fonts::TShapedLine line;
  line.Runs.resize(3);
  line.Runs[0].Font = &font;
  line.Runs[0].Glyphs = {{5, 1024, 0, 0, 0}, {6, 1000, 100, 200, 1}};
  line.Runs[1].Font = &font;  // no glyphs
  line.Runs[2].Font = &font;
  line.Runs[2].Glyphs = {{7, 500, -50, -100, 0}};
  // 20.48 pt: one font unit is 0.01 pt.
  const std::vector<TPositionedRun> runs = ShapedLineGlyphs(line, 20.48);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Font, &font);
  ASSERT_EQ(runs[0].Glyphs.size(), 2u);
  EXPECT_EQ(runs[0].Glyphs[0].Glyph, 5u);
  EXPECT_DOUBLE_EQ(runs[0].Glyphs[0].X, 0);
  EXPECT_DOUBLE_EQ(runs[0].Glyphs[1].X, 11.24);
  EXPECT_DOUBLE_EQ(runs[0].Glyphs[1].Y, -2.0);
  ASSERT_EQ(runs[1].Glyphs.size(), 1u);
  EXPECT_EQ(runs[1].Glyphs[0].Glyph, 7u);
  EXPECT_NEAR(runs[1].Glyphs[0].X, 20.24 - 0.5, 1e-9);
  EXPECT_NEAR(runs[1].Glyphs[0].Y, 1.0, 1e-9);
}

}  // namespace
}  // namespace lum::raster
