// Whole-report layout checked through the text dump of the rendered pages.
//
// Every folder under data/layout/ is one case: design.json (a design
// document), one <NAME>.dbf per data source NAME and expected.txt, the
// reviewed dump. The
// folder's README.md table says what each case shows and how its numbers were
// worked out. A mismatch prints a line diff and leaves the actual dump in
// <build dir>/layout_actual/<case>.txt for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/dbf_dbftable.h"
#include "fonts/lumttf.h"
#include "report/data/lumreportdb.h"
#include "report/engine/lumreportdump.h"
#include "report/engine/lumreportengine.h"
#include "report/engine/tests/engine_test_util.h"
#include "report/model/lumreport.h"
#include "report/streaming/lumreportjsonstreamer.h"
#include "testsupport/files.h"
#include "testsupport/linediff.h"

namespace lum::report {
namespace {

using test::LoadBundledFonts;
using testsupport::LineDiff;
using testsupport::ReadFile;

namespace fs = std::filesystem;

// Cases whose reviewed expectation the engine does not meet yet, with the
// reason. They are run and reported as skipped; one that starts to pass fails,
// so that it is taken off this list.
const std::map<std::string, std::string> kKnownFailures = {};

fs::path CasesDir() {
  return fs::path(LUM_TEST_DATA) / "layout";
}

fs::path ActualDir() {
  return fs::path(LUM_BINARY_DIR) / "layout_actual";
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(CasesDir(), ec))
    if (entry.is_directory() && fs::exists(entry.path() / "design.json"))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One case loaded and run; members are released report first, then the data
// sources, then their tables.
struct LayoutRun {
  std::vector<std::unique_ptr<dbf::TDbfTable>> tables;
  std::vector<std::unique_ptr<TLumReportDatasetData>> sources;
  std::unique_ptr<TLumCustomReport> report;

  // Receives the run's warnings; without it they go to the standard error.
  std::function<void(const std::string&)> onWarning;

  std::string Run(const fs::path& dir) {
    LoadBundledFonts();
    InstallReportEngine();
    report = std::make_unique<TLumCustomReport>(nullptr);
    report->OnWarning = onWarning;
    TLumReportJSONStreamer streamer;
    streamer.LoadFromString(ReadFile(dir / "design.json"));
    report->ReadElement(&streamer);
    // Column settings and the order of detail loops are design members now;
    // a setup file beside a design would be silently ignored.
    if (fs::exists(dir / "setup.json"))
      throw std::runtime_error("setup.json is not read: put its settings into design.json");
    std::vector<fs::path> dbfs;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".dbf") dbfs.push_back(entry.path());
    std::sort(dbfs.begin(), dbfs.end());
    for (const fs::path& file : dbfs) {
      auto table = std::make_unique<dbf::TDbfTable>(nullptr);
      table->SetTableName(file.string());
      table->SetReadOnly(true);
      auto source = std::make_unique<TLumReportDatasetData>(nullptr);
      source->SetName(file.stem().string());
      source->SetDataSet(table.get());
      report->BindDataByName(source.get());
      tables.push_back(std::move(table));
      sources.push_back(std::move(source));
    }
    report->RunReport();
    return DumpRenderedPages(*report);
  }
};

class LayoutCase : public testing::TestWithParam<std::string> {};

TEST_P(LayoutCase, DumpMatchesReviewedExpectation) {
  const std::string name = GetParam();
  const fs::path dir = CasesDir() / name;
  const fs::path actualFile = ActualDir() / (name + ".txt");
  const auto known = kKnownFailures.find(name);

  std::string actual, error;
  try {
    LayoutRun run;
    run.onWarning = [](const std::string&) {};  // LayoutWarnings checks them
    actual = run.Run(dir);
  } catch (const std::exception& e) {
    error = e.what();
  }
  const std::string expected =
      fs::exists(dir / "expected.txt") ? ReadFile(dir / "expected.txt") : std::string();
  if (error.empty() && actual == expected) {
    fs::remove(actualFile);
    if (known != kKnownFailures.end())
      ADD_FAILURE() << name << " now gives its expected dump: take it off kKnownFailures";
    return;
  }

  std::string report;
  if (!error.empty()) {
    report = "the run failed: " + error + "\n";
  } else {
    fs::create_directories(ActualDir());
    std::ofstream(actualFile, std::ios::binary) << actual;
    report = LineDiff(expected, actual) + "actual dump written to " + actualFile.string() + "\n";
  }
  if (known != kKnownFailures.end())
    GTEST_SKIP() << "known failure: " << known->second << '\n' << report;
  ADD_FAILURE() << "case " << name << ":\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Layout, LayoutCase, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// A band that fits nowhere is cut off above the page footer; the run says so
// once for that band, however many pages and passes cut it, and again in the
// next run. Without a handler the warning goes to the standard error.
TEST(LayoutWarnings, ACutOffBandIsToldOncePerRun) {
  const std::string message =
      "Band \"Row\" does not fit into the page; what it draws below 277.00 mm is cut off";
  for (int run = 0; run < 2; ++run) {
    LayoutRun layout;
    std::vector<std::string> told;
    layout.onWarning = [&told](const std::string& m) { told.push_back(m); };
    layout.Run(CasesDir() / "clip_above_footer");
    EXPECT_EQ(told, std::vector<std::string>{message});
  }
  LayoutRun layout;
  testing::internal::CaptureStderr();
  layout.Run(CasesDir() / "clip_above_footer");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "lumreport: warning: " + message + "\n");
  // A run whose bands all fit tells nothing.
  LayoutRun quiet;
  quiet.onWarning = [](const std::string& m) { ADD_FAILURE() << m; };
  quiet.Run(CasesDir() / "two_columns");
}

// The diff helper itself: a changed line shows as a removal and an addition
// between unchanged neighbours.
TEST(LayoutCaseDiff, ShowsChangedLinesWithContext) {
  const std::string diff = LineDiff("a\nb\nc\nd\n", "a\nb\nX\nd\n");
  EXPECT_EQ(diff, "--- expected\n+++ actual\n@@ expected line 1 @@\n a\n b\n-c\n+X\n d\n");
}

}  // namespace
}  // namespace lum::report
