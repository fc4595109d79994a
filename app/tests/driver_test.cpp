// The click sequence without a window, and the command-line front end that
// runs it (the lumreport binary is run as a real process).
#include "app/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "fonts/lumttf.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

using lum::testsupport::ProcessResult;
using lum::testsupport::RunLumreport;

}  // namespace

// Runs the click in an empty scratch directory, where data/test.dbf cannot exist. The failure is
// told by the false result and by the text on the out hook.
TEST(Driver, MissingTableWritesExactlyTwoLinesAndCreatesNothing) {
  lum::testsupport::ScratchDir dir;
  std::ostringstream out;
  lum::app::RunHooks hooks;
  hooks.out = &out;
  bool shown = false;
  // The message hook only records that it was called: a missing table is reported on out alone,
  // without a message box.
  hooks.showMessage = [&](const std::string&) { shown = true; };
  EXPECT_FALSE(lum::app::RunClick(hooks));
  EXPECT_EQ(out.str(), "Unable to find database file <test.dbf>!\n\n");
  EXPECT_FALSE(shown);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Driver, DirectoryNamedLikeTheTableIsNotATable) {
  lum::testsupport::ScratchDir dir;
  // A folder at the table's path passes a plain existence test, so this case fails if the lookup
  // stops asking for a regular file.
  std::filesystem::create_directories("data/test.dbf");
  std::ostringstream out;
  lum::app::RunHooks hooks;
  hooks.out = &out;
  EXPECT_FALSE(lum::app::RunClick(hooks));
  EXPECT_EQ(out.str(), "Unable to find database file <test.dbf>!\n\n");
}

TEST(Cli, MissingTableIsAFailureToldOnStandardError) {
  // No table, a FIFO and a device where the table belongs: none is a table.
  for (const std::string kind : {"none", "fifo", "device"}) {
    SCOPED_TRACE(kind);
    lum::testsupport::ScratchDir dir;
    if (kind != "none") std::filesystem::create_directories("data");
    // Opening a FIFO for reading waits for a writer, and there is none here, so the process would
    // hang if it opened the path before checking its kind.
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo("data/test.dbf", 0600), 0);
    }
    // Reading /dev/zero never reaches an end. The symlink also shows that the kind of the link's
    // target decides, not the link.
    if (kind == "device") std::filesystem::create_symlink("/dev/zero", "data/test.dbf");
    auto r = RunLumreport("", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unable to find database file <test.dbf>!\n\n");
    // Only this case starts from an empty directory; the other two have made data/ themselves.
    if (kind == "none") {
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    EXPECT_FALSE(std::filesystem::exists("lumreport.pdf"));
  }
}

TEST(Cli, HelpVersionAndUsageErrors) {
  auto help = RunLumreport("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: lumreport"), std::string::npos);
  auto version = RunLumreport("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("lumreport ", 0), 0u);
  auto bad = RunLumreport("no-such-command");
  EXPECT_EQ(bad.status, 2);
}

namespace {

// A scratch run directory holding copies of the repository's sample inputs.
class SampleRun {
 public:
  // dir_ is constructed before this body runs, so the relative paths below land in the scratch
  // directory. LUM_SOURCE_DIR has to be absolute for the same reason.
  SampleRun() {
    namespace fs = std::filesystem;
    const fs::path src = LUM_SOURCE_DIR;
    fs::create_directories("data");
    fs::copy_file(src / "data/test.dbf", "data/test.dbf");
    // The memo file is optional, and copy_file throws when its source is missing.
    if (fs::exists(src / "data/test.dbt")) fs::copy_file(src / "data/test.dbt", "data/test.dbt");
    fs::copy_file(src / "data/test.json", "data/test.json");
    fs::copy(src / "fonts", "fonts", fs::copy_options::recursive);
    lum::app::InitializeEngine();
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next run reads it. It replaces the sample design and needs the data/ folder that the
  // constructor makes.
  static void WriteDesign(const std::string& text) { std::ofstream("data/test.json") << text; }

 private:
  lum::testsupport::ScratchDir dir_;
};

// Returns the text of the exception that RunClick throws, or "" when none is thrown. The bool
// result is not looked at, so a caller that needs proof of a file checks for it. The hooks are a
// copy, and their out is replaced by a local stream.
std::string RunMessage(lum::app::RunHooks hooks = {}) {
  std::ostringstream out;
  hooks.out = &out;
  try {
    lum::app::RunClick(hooks);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Driver, SampleRendersTwiceAndSaysFileCreatedEachTime) {
  SampleRun run;
  for (int click = 1; click <= 2; ++click) {
    std::vector<std::string> shown;
    lum::app::RunHooks hooks;
    hooks.showMessage = [&](const std::string& t) { shown.push_back(t); };
    // Without this the file of the first click would satisfy the existence check of the second.
    std::filesystem::remove("driver_tests.pdf");
    size_t fonts = lum::fonts::gTTFontCache().Count();
    EXPECT_EQ(RunMessage(hooks), "") << "click " << click;
    EXPECT_EQ(shown, std::vector<std::string>{"File created."}) << "click " << click;
    EXPECT_TRUE(std::filesystem::exists("driver_tests.pdf")) << "click " << click;
    EXPECT_EQ(lum::testsupport::RunProgram({"qpdf", "--check", "driver_tests.pdf"}).status, 0);
    // The first click may still load fonts; the second has to find them in the process-wide cache
    // and add none.
    if (click == 2) {
      EXPECT_EQ(lum::fonts::gTTFontCache().Count(), fonts);
    }
  }
}

TEST(Driver, BandNamesAreMatchedCaseInsensitively) {
  SampleRun run;
  std::ifstream in("data/test.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The quotes are part of the search text, so only the whole JSON string matches, not a longer
  // name that contains it. Just the first occurrence is replaced, by text of the same length.
  for (auto [from, to] : {std::pair{"\"DataBand1\"", "\"databand1\""},
                          std::pair{"\"DataHeaderBand1\"", "\"DATAHEADERBAND1\""}}) {
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(from).size(), to);
  }
  SampleRun::WriteDesign(text);
  EXPECT_EQ(RunMessage(), "");
}

TEST(Driver, FailuresOfTheDesignPropagateAndLeaveTheFontCacheAlone) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* expected;  // part of the message
  } cases[] = {
      {"missing design", [] { std::filesystem::remove("data/test.json"); }, "test.json"},
      {"root is an array", [] { SampleRun::WriteDesign("[1, 2]"); }, "object"},
      {"not JSON", [] { SampleRun::WriteDesign("{\"Report\": "); }, "parse error"},
      {"no data band", [] { SampleRun::WriteDesign("{}"); }, "DataHeaderBand1"},
  };
  for (const auto& c : cases) {
    SampleRun run;
    // Runs after SampleRun has copied the valid design, since each case removes or overwrites that
    // file.
    c.prepare();
    // The cache outlives the run, so a search path added by a failed run would stay for later
    // ones; the size must be the same after the exception.
    size_t before = lum::fonts::gTTFontCache().SearchPath().size();
    std::string message = RunMessage();
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(lum::fonts::gTTFontCache().SearchPath().size(), before) << c.name;
  }
}
