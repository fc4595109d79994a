// The picture exporter and the PDF exporter check each other: every page of
// every layout case and of the bundled samples is drawn by us as a PNG and
// compared with pdftoppm's rendering of our PDF of the same run at the same
// resolution. Any element placed differently by either exporter shows as a
// region of differing pixels, named with its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "raster/export/tests/raster_test_util.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace lum::test {
namespace {

namespace fs = std::filesystem;
using lum::testsupport::ProcessResult;
using lum::testsupport::ReadFile;
using lum::testsupport::RunLumreport;
using lum::testsupport::ScratchDir;

constexpr int kDPI = 96;

fs::path LayoutCasesDir() {
  return fs::path(LUM_SOURCE_DIR) / "report/engine/tests/data/layout";
}

std::vector<std::string> CrossCheckCases() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(LayoutCasesDir()))
    if (entry.is_directory() && fs::exists(entry.path() / "design.json"))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  names.push_back("sample_button");
  names.push_back("sample_orders");
  names.push_back("sample_shop");
  return names;
}

bool HavePdftoppm() {
  return std::system("pdftoppm -v >/dev/null 2>&1") == 0;
}

// Loads the case, runs it once.
void LoadAndRun(const std::string& name, DesignRun& run) {
  const fs::path src = LUM_SOURCE_DIR;
  if (name == "sample_button") {
    run.LoadButtonSample();
  } else if (name == "sample_orders") {
    app::LoadReportDesign(*run.report, (src / "app/tests/data/orders.json").string());
    run.report->BindDataByName(run.AddTable(src / "app/tests/data/customers.dbf", "Customers"));
    run.report->BindDataByName(run.AddTable(src / "app/tests/data/orders.dbf", "Orders"));
  } else if (name == "sample_shop") {
    app::LoadReportDesign(*run.report, (src / "data/shop.json").string());
    const std::string db = "sqlite:" + (src / "data/shop.db").string();
    run.sources.Add("Customers", db, "SELECT * FROM customers ORDER BY country, name");
    run.sources.Add("Orders", db + "?table=orders");
    run.sources.Link("Orders.customer_id=Customers.id");
    run.sources.Bind(*run.report);
  } else {
    run.LoadCase(LayoutCasesDir() / name);
  }
  run.Run();
}

// Compares every page; answers the failures, one paragraph per page.
std::string ComparePages(const fs::path& dir, int pages, int dpi, const std::string& keepAs) {
  std::string failures;
  for (int page = 1; page <= pages; ++page) {
    const std::string ours =
        fs::path(raster::TLumReportExportRaster::PageFileName("ours.png", page)).string();
    // pdftoppm pads the page number with zeros to the width of the page count.
    std::string number = std::to_string(page);
    fs::path ref = dir / ("ref-" + number + ".png");
    while (!fs::exists(ref) && number.size() < 6) {
      number.insert(0, 1, '0');
      ref = dir / ("ref-" + number + ".png");
    }
    if (!fs::exists(ref)) {
      failures += "page " + std::to_string(page) + ": pdftoppm wrote no picture\n";
      continue;
    }
    const TGreyImage a = LoadGreyPNG(dir / ours), b = LoadGreyPNG(ref);
    const TCompareResult r = ComparePictures(a, b);
    if (std::abs(r.SizeDeltaX) > 1 || std::abs(r.SizeDeltaY) > 1)
      failures += "page " + std::to_string(page) + ": size " + std::to_string(a.Width) + "x" +
                  std::to_string(a.Height) + " against " + std::to_string(b.Width) + "x" +
                  std::to_string(b.Height) + "\n";
    if (!r.BadTiles.empty()) {
      // Both pictures stay for review beside the build.
      const fs::path keep = fs::path(LUM_BINARY_DIR) / "raster_actual";
      fs::create_directories(keep);
      const std::string stem = keepAs + "-" + std::to_string(page);
      fs::copy_file(dir / ours, keep / (stem + "-ours.png"), fs::copy_options::overwrite_existing);
      fs::copy_file(ref, keep / (stem + "-pdftoppm.png"), fs::copy_options::overwrite_existing);
      failures += "page " + std::to_string(page) + ": " + r.Describe(dpi) + "\n  (pictures in " +
                  keep.string() + "/" + stem + "-*.png)\n";
    }
  }
  return failures;
}

class CrossCheck : public testing::TestWithParam<std::string> {};

TEST_P(CrossCheck, OurPNGMatchesPdftoppmOfOurPDF) {
  if (!HavePdftoppm()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  ScratchDir dir;
  DesignRun run;
  LoadAndRun(GetParam(), run);
  run.ExportPDF("ours.pdf");
  const int pages = run.ExportPNG("ours.png", kDPI);
  ASSERT_GT(pages, 0);
  ASSERT_EQ(std::system(("pdftoppm -r " + std::to_string(kDPI) + " -png ours.pdf ref").c_str()), 0);
  const std::string failures = ComparePages(dir.path(), pages, kDPI, GetParam());
  EXPECT_EQ(failures, "") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Cases, CrossCheck, testing::ValuesIn(CrossCheckCases()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// Shaped text: the world sample's addresses in nine scripts (right-to-left
// runs, marks placed by offsets, fallback fonts, faces of the Noto CJK
// collections) drawn through the command line as PDF and as PNG pages.
TEST(CrossCheckShaped, WorldSampleMatchesPdftoppmOfOurPDF) {
  if (!HavePdftoppm()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  const fs::path noto = "/usr/share/fonts/truetype/noto", cjk = "/usr/share/fonts/opentype/noto";
  if (!fs::is_directory(noto) || !fs::is_directory(cjk))
    GTEST_SKIP() << "the Noto fonts (fonts-noto-core, fonts-noto-cjk) are not installed";
  ScratchDir dir;
  const fs::path src = LUM_SOURCE_DIR;
  const std::string run = "render --design " + (src / "data/world.json").string() +
                          " --data Customers=" + (src / "data/world.csv").string() + " --fonts " +
                          (src / "fonts").string() + " --fonts " + noto.string() + " --fonts " +
                          cjk.string();
  ProcessResult r = RunLumreport(run + " -o ours.pdf");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = RunLumreport(run + " --format png --dpi " + std::to_string(kDPI) + " -o ours.png");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  int pages = 0;
  while (fs::exists(raster::TLumReportExportRaster::PageFileName("ours.png", pages + 1))) ++pages;
  ASSERT_GT(pages, 0);
  ASSERT_EQ(std::system(("pdftoppm -r " + std::to_string(kDPI) + " -png ours.pdf ref").c_str()), 0);
  EXPECT_EQ(ComparePages(dir.path(), pages, kDPI, "world"), "");
}

// The comparison is tight enough to catch one word out of place: the same
// run drawn again with one text block moved by 2 mm fails, naming the page
// region where the word was and where it went.
TEST(CrossCheckTolerance, OneMisplacedWordFails) {
  if (!HavePdftoppm()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  ScratchDir dir;
  DesignRun run;
  LoadAndRun("sample_orders", run);
  run.ExportPDF("ours.pdf");
  ASSERT_EQ(std::system("pdftoppm -r 96 -png ours.pdf ref"), 0);
  // Find the word "Bread" and move it 2 mm to the right.
  report::TLumTextBlock* moved = nullptr;
  for (const auto& page : run.report->RTObjects())
    for (report::TLumReportCustomBand* band : page->BandList().List())
      for (int i = 0; i < band->ChildCount(); ++i)
        if (auto* memo = report::ElementCast<report::TLumReportCustomMemo>(band->Child(i)))
          for (const auto& block : memo->TextBlockList().List())
            if (block->Text == "Bread" && !moved) moved = block.get();
  ASSERT_NE(moved, nullptr);
  moved->Pos.Left += 2;
  ASSERT_EQ(run.ExportPNG("ours.png", 96), 1);
  const TCompareResult r = ComparePictures(LoadGreyPNG("ours-001.png"), LoadGreyPNG("ref-1.png"));
  ASSERT_FALSE(r.BadTiles.empty()) << r.Describe(96);
  moved->Pos.Left -= 2;
  ASSERT_EQ(run.ExportPNG("ours.png", 96), 1);
  EXPECT_TRUE(
      ComparePictures(LoadGreyPNG("ours-001.png"), LoadGreyPNG("ref-1.png")).BadTiles.empty());
}

}  // namespace
}  // namespace lum::test
