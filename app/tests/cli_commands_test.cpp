// Every lumreport subcommand as a real process: --help prints the usage on
// standard output and exits 0, a malformed command line prints a message and
// the usage on standard error and exits 2, a failure exits 1 with its message
// on standard error, and a success exits 0 with its output on standard
// output. Checked on the bundled sample (data/, fonts/) and on small design
// documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/streaming/lumreportjsonstreamer.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

using lum::testsupport::ReadFile;

using lum::testsupport::ProcessResult;
using lum::testsupport::RunLumreport;
namespace fs = std::filesystem;

const char* const kCommands[] = {"dbf", "design", "expr", "font", "render"};

std::string Src(const std::string& rel) {
  return "'" + std::string(LUM_SOURCE_DIR) + "/" + rel + "'";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliCommands, ProgramHelpListsEveryCommand) {
  for (const char* args : {"--help", "-h"}) {
    SCOPED_TRACE(args);
    ProcessResult r = RunLumreport(args, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: lumreport", 0), 0u) << r.out;
    for (const char* c : kCommands)
      EXPECT_TRUE(Contains(r.out, "\n  " + std::string(c) + " ")) << c;
  }
}

// --help anywhere in a command's arguments (also after a subcommand or with
// other arguments), or -h alone, prints that command's usage and nothing else.
TEST(CliCommands, EveryCommandAnswersHelp) {
  struct Case {
    const char* args;
    const char* command;
    const char* usagePart;
  };
  const Case cases[] = {
      {"dbf --help", "dbf", "dbf dump FILE"},
      {"dbf info --help", "dbf", "dbf info FILE"},
      {"dbf -h", "dbf", "dbf info FILE"},
      {"design --help", "design", "design check [--strict] FILE"},
      {"design normalize x.json --help", "design", "design normalize FILE [-o OUT]"},
      {"expr --help", "expr", "expr [--var NAME=TYPE:VALUE ...]"},
      {"expr -h", "expr", "expr [--var NAME=TYPE:VALUE ...]"},
      {"expr 1+ --help", "expr", "evaluate a formula"},
      {"font --help", "font", "font subset FILE --text TEXT"},
      {"font info --help", "font", "font info FILE"},
      {"render --help", "render", "render --design FILE.json"},
      {"render --design x.json --help", "render", "--dump-layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProcessResult r = RunLumreport(c.args, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: lumreport " + std::string(c.command), 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.out, c.usagePart)) << r.out;
  }
}

// Malformed command lines: status 2, nothing on standard output, the reason
// and the command's usage on standard error.
TEST(CliCommands, BadCommandLinesAreUsageErrors) {
  struct Case {
    const char* args;
    const char* reason;
  };
  const Case cases[] = {
      {"no-such-command", "unknown command 'no-such-command'"},
      {"dbf", "missing dbf subcommand"},
      {"dbf frob x.dbf", "unknown dbf subcommand 'frob'"},
      {"dbf info x.dbf --bogus", "unknown option '--bogus'"},
      {"dbf info", "missing FILE"},
      {"design", "design needs a subcommand"},
      {"design check --bogus x.json", "unknown option '--bogus'"},
      {"design check", "design check needs a FILE"},
      {"design normalize x.json -o", "-o needs a file name"},
      {"design normalize x.json --bogus", "unknown option '--bogus'"},
      {"expr --bogus 1", "unknown option '--bogus'"},
      {"expr 1 --bogus", "unknown option '--bogus'"},
      {"expr 1 2", "unexpected argument '2'"},
      {"expr", "missing FORMULA"},
      {"expr 1 --var", "--var needs NAME=TYPE:VALUE"},
      {"font", "font needs a subcommand"},
      {"font list --bogus", "unknown option '--bogus'"},
      {"font info --bogus", "unexpected argument '--bogus'"},
      {"font subset x.ttf --text A", "font subset needs FILE, --text TEXT and -o OUT"},
      {"render --bogus", "unknown argument '--bogus'"},
      {"render -o out.pdf", "--design is required"},
      {"render --design x.json --data Orders -o out.pdf", "--data takes NAME=TABLE.dbf"},
  };
  lum::testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProcessResult r = RunLumreport(c.args, true);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
    EXPECT_TRUE(Contains(r.err, "Usage")) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));  // no command wrote anything
}

// Failures of the work itself: status 1 and the cause on standard error.
TEST(CliCommands, FailuresExitOneWithTheCause) {
  struct Case {
    std::string args;
    const char* cause;
  };
  const Case cases[] = {
      {"dbf info missing.dbf", "missing.dbf"},
      {"design check missing.json", "cannot read design"},
      {"design normalize missing.json", "cannot read design"},
      {"expr '1 +'", "Unexpected end of expression"},
      {"expr 'Nope(1)'", "Unknown identifier: Nope"},
      {"font info missing.ttf", "missing.ttf"},
      {"font subset missing.ttf --text A -o out.ttf", "missing.ttf"},
      {"render --design missing.json -o out.pdf", "Design file not found: missing.json"},
      {"render --design " + Src("data/test.json") + " --data Nope=" + Src("data/test.dbf") +
           " -o out.pdf",
       "No page or band of the design takes data named \"Nope\""},
  };
  lum::testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProcessResult r = RunLumreport(c.args, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(Contains(r.err, c.cause)) << r.err;
  }
  EXPECT_FALSE(fs::exists("out.pdf"));
  EXPECT_FALSE(fs::exists("out.ttf"));
}

// One success of each command on the bundled sample: status 0, output on
// standard output only.
TEST(CliCommands, SuccessesExitZero) {
  struct Case {
    std::string args;
    const char* outPart;
  };
  const Case cases[] = {
      {"--version", "lumreport "},
      {"dbf info " + Src("data/test.dbf"), "NAME"},
      {"dbf dump " + Src("data/test.dbf") + " --json", "\"ID\": 1"},
      {"design check " + Src("data/test.json"), "valid design"},
      {"expr '1 + 2'", "3"},
      {"expr -- -1", "-1"},  // after --, every argument is the formula
      {"expr --var N=I:4 -- 'N * 2'", "8"},
      {"font info " + Src("fonts/LiberationSans-Regular.ttf"), "LiberationSans"},
      {"font list " + Src("fonts"), "LiberationSans-Bold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProcessResult r = RunLumreport(c.args, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, c.outPart)) << r.out;
  }
}

// One page with a data band that names its data and one that names none.
std::string DesignWithBands() {
  using TJSON = lum::report::TLumReportJSONStreamer::TJSON;
  TJSON page = {{"Name", "Page1"},
                {"Data", ""},
                {"Children",
                 {{"0", {{"DataBand", {{"Name", "Named"}, {"Data", "Orders"}}}}},
                  {"1", {{"DataBand", {{"Name", "Unnamed"}}}}}}}};
  return TJSON{{"Report", {{"Name", "R"}, {"Pages", {{"0", page}}}}}}.dump();
}

// check --strict turns a data band that names no data into a problem; the
// band that names its data stays a note either way.
TEST(CliCommands, DesignCheckStrict) {
  lum::testsupport::ScratchDir dir;
  std::ofstream("d.json") << DesignWithBands();
  ProcessResult lax = RunLumreport("design check d.json", true);
  EXPECT_EQ(lax.status, 0) << lax.err;
  EXPECT_TRUE(Contains(lax.out, "Band \"Named\" has no data assigned. (names data \"Orders\""))
      << lax.out;
  EXPECT_TRUE(Contains(lax.out, "Band \"Unnamed\" has no data assigned. (data is bound"))
      << lax.out;
  ProcessResult strict = RunLumreport("design check --strict d.json", true);
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_TRUE(Contains(strict.err, "invalid design (1 problem)")) << strict.err;
  EXPECT_TRUE(Contains(strict.err, "Band \"Unnamed\" has no data assigned.")) << strict.err;
  EXPECT_FALSE(Contains(strict.err, "\"Named\"")) << strict.err;
}

// normalize -o writes the file and nothing on standard output; the file is
// what normalize prints without -o, and it reads back as a valid design.
TEST(CliCommands, DesignNormalizeToAFile) {
  lum::testsupport::ScratchDir dir;
  ProcessResult toFile =
      RunLumreport("design normalize " + Src("data/test.json") + " -o out.json", true);
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.err, "");
  const std::string written = ReadFile("out.json");
  ProcessResult printed = RunLumreport("design normalize " + Src("data/test.json"), true);
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_TRUE(printed.out == written) << "standard output and -o differ";
  ProcessResult check = RunLumreport("design check out.json", true);
  EXPECT_EQ(check.status, 0) << check.err;
  // A folder in place of the output file is a failure, not a usage error.
  fs::create_directories("folder.json");
  ProcessResult blocked =
      RunLumreport("design normalize " + Src("data/test.json") + " -o folder.json", true);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_TRUE(
      Contains(blocked.err, "lumreport: Unable to create file \"folder.json\": it is a folder"))
      << blocked.err;
}

}  // namespace
