// One loaded design rendered by several threads at once, each run with data
// of its own: every PDF must equal the PDF a single run makes of the same
// data. The design holds what a run keeps state for: groups with reprinted
// headers and footers, totals of variables reset per group, running totals
// of memos, repeated values suppressed, page counts of a second pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf/export/lumreportpdfexport.h"
#include "platform/memdataset.h"
#include "report/data/lumreportdb.h"
#include "report/engine/lumreportengine.h"
#include "report/engine/tests/engine_test_util.h"
#include "report/model/lumreport.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace {

using namespace lum;
using namespace lum::report;
using platform::TVariant;

constexpr int kThreads = 4;

std::string ReadFile(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder, removed with everything in it at the end.
struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    std::random_device rd;
    Path = std::filesystem::temp_directory_path() /
           ("lumreport-runs-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(Path);
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string operator/(const std::string& name) const { return (Path / name).string(); }
};

// A table D(GRP, QTY, NAME) whose rows depend on `seed`: different groups,
// lengths and values for each seed.
struct TTable {
  platform::TMemDataset ds;
  TLumReportDatasetData data{nullptr};

  explicit TTable(int seed) {
    ds.FieldDefs().Add("GRP", platform::ftString, 10);
    ds.FieldDefs().Add("QTY", platform::ftInteger);
    ds.FieldDefs().Add("NAME", platform::ftString, 30);
    ds.Open();
    const int rows = seed < 0 ? 0 : 40 + 23 * seed;
    for (int r = 0; r < rows; ++r) {
      const std::string grp(1, static_cast<char>('A' + r / (4 + seed)));
      ds.AppendRecord({TVariant(grp), TVariant(int32_t{(r * 7 + seed * 11) % 50}),
                       TVariant("Item " + std::to_string(r) + "/" + std::to_string(seed))});
    }
    ds.Close();
    data.SetName("D");
    data.SetDataSet(&ds);
  }
};

TLumReportMemo* AddMemo(TLumReportCustomBand* band, const std::string& name,
                        const std::string& text, float left = 0) {
  auto* m = new TLumReportMemo(band);
  m->SetName(name);
  m->Layout()->SetLeft(left);
  m->Layout()->SetWidth(90);
  m->Layout()->SetHeight(6);
  m->SetText(text);
  return m;
}

// The design as JSON text.
std::string DesignText(TLumReportComponent* data) {
  TLumCustomReport report(nullptr);
  report.SetName("Invoices");
  report.SetTitle("Invoices");
  auto* page = new TLumReportPage(&report);
  page->SetName("Page1");
  TLumReportPageSize a4(nullptr);
  a4.SetPaperName("A4");
  a4.SetWidth(210);
  a4.SetHeight(297);
  page->SetPageSize(&a4);
  for (auto set : {&TLumReportMargins::SetTop, &TLumReportMargins::SetBottom,
                   &TLumReportMargins::SetLeft, &TLumReportMargins::SetRight})
    (page->Margins()->*set)(10);

  auto* header = new TLumReportPageHeaderBand(page);
  header->SetName("PageHeader");
  header->Layout()->SetHeight(10);
  AddMemo(header, "PageText", "Page [PageNo] of [PageCount]");

  auto* group = new TLumReportGroupHeaderBand(page);
  group->SetName("Group");
  group->Layout()->SetHeight(10);
  group->SetData(data);
  group->SetGroupCondition("D.GRP");
  group->SetReprintedHeader({rsPage});
  AddMemo(group, "GroupText", "Group [D.GRP] of [GroupTotal]");

  auto* band = new TLumReportDataBand(page);
  band->SetName("Rows");
  band->Layout()->SetHeight(12);
  band->SetData(data);
  auto* repeated = AddMemo(band, "RowGroup", "[D.GRP]");
  repeated->SetOptions({moSuppressRepeated});
  AddMemo(band, "RowText", "[D.NAME]: [D.QTY], so far [sum(D.QTY)]", 20);

  auto* footer = new TLumReportGroupFooterBand(page);
  footer->SetName("GroupFooter");
  footer->Layout()->SetHeight(10);
  footer->SetData(data);
  footer->SetGroupHeader(group);
  AddMemo(footer, "FooterText", "[D.GRP] ends at [sum(D.QTY)]");

  auto* summary = new TLumReportSummaryBand(page);
  summary->SetName("Summary");
  summary->Layout()->SetHeight(10);
  AddMemo(summary, "SummaryText", "All: [Total]");

  TLumReportVariable* total = report.Variables()->AddVariable("Total", expr::rtInteger);
  total->SetExpression("sum(D.QTY)");
  TLumReportVariable* groupTotal = report.Variables()->AddVariable("GroupTotal", expr::rtInteger);
  groupTotal->SetExpression("sum(D.QTY)");
  groupTotal->SetResetType(rtGroup);
  groupTotal->SetResetValueExpression("D.GRP");

  TLumReportJSONStreamer streamer;
  report.WriteElement(&streamer);
  return streamer.SaveToString();
}

// Renders `design` with `table`'s data into `file`.
void Render(TLumCustomReport& design, TTable& table, const std::string& file) {
  pdf::TLumReportExportPDF exporter(nullptr);
  exporter.SetFileName(file);
  design.RunAndRenderReport(&exporter, {&table.data});
}

TEST(ConcurrentRuns, OneLoadedDesignOnFourThreadsGivesTheSinglePDFs) {
  InstallReportEngine();
  pdf::RegisterPDFExporter();
  test::LoadBundledFonts();
  ReportDefaultFont = "LiberationSans";
  const char* oldEpoch = std::getenv("SOURCE_DATE_EPOCH");
  const std::string savedEpoch = oldEpoch ? oldEpoch : "";
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  TTempDir dir;

  // The loaded design, bound to a source of its own that no run reads.
  TTable designData(-1);
  TLumCustomReport design(nullptr);
  {
    TLumReportJSONStreamer streamer;
    streamer.LoadFromString(DesignText(&designData.data));
    design.ReadElement(&streamer);
  }
  ASSERT_GT(design.BindDataByName(&designData.data), 0);

  std::vector<std::unique_ptr<TTable>> tables;
  std::vector<std::string> single;
  for (int i = 0; i < kThreads; ++i) {
    tables.push_back(std::make_unique<TTable>(i));
    const std::string file = dir / ("single" + std::to_string(i) + ".pdf");
    Render(design, *tables.back(), file);
    single.push_back(ReadFile(file));
    ASSERT_GT(single.back().size(), 1000u) << file;
    // Each data set makes a document of its own.
    for (int j = 0; j < i; ++j) EXPECT_NE(single[static_cast<size_t>(j)], single.back());
  }
  // The single runs left the design as it was: the same run again gives the
  // same bytes.
  Render(design, *tables[0], dir / "again.pdf");
  EXPECT_EQ(ReadFile(dir / "again.pdf"), single[0]);

  // Several rounds, so that the runs meet at different points.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        try {
          Render(design, *tables[static_cast<size_t>(i)],
                 dir / ("run" + std::to_string(round) + "_" + std::to_string(i) + ".pdf"));
        } catch (const std::exception& e) {
          errors[static_cast<size_t>(i)] = e.what();
        }
      });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(errors[static_cast<size_t>(i)], "") << "thread " << i;
      const std::string file =
          dir / ("run" + std::to_string(round) + "_" + std::to_string(i) + ".pdf");
      EXPECT_TRUE(ReadFile(file) == single[static_cast<size_t>(i)])
          << file << " differs from the single run's PDF";
    }
  }
  // No run left pages on the design.
  EXPECT_EQ(design.RTPageCount(), 0);

  if (oldEpoch)
    setenv("SOURCE_DATE_EPOCH", savedEpoch.c_str(), 1);
  else
    unsetenv("SOURCE_DATE_EPOCH");
}

}  // namespace
