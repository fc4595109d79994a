// `lumreport dbf info|dump` end to end, with the lumreport program of this
// build tree (a missing program fails the test).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tests/cli_test.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace lum::dbf {
namespace {

using testsupport::LumreportProgram;

// Folder of the test tables, built from the source directory.
std::string DataDir() {
  return std::string(LUM_SOURCE_DIR) + "/dbf/tests/data";
}

// Takes args by value because the program path is inserted in front. Each element is passed as one
// argument without quoting, and standard error stays apart in r.err.
testsupport::ProcessResult RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), LumreportProgram());
  return testsupport::RunProgram(args);
}

using cli::test::Cli;

TEST_F(Cli, InfoJsonOfTheSample) {
  // This path is relative, so the program has to run in a directory that holds data/test.dbf.
  auto r = RunCli({"dbf", "info", "data/test.dbf", "--json"});
  ASSERT_EQ(r.status, 0);
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["recordCount"], 30);
  EXPECT_EQ(j["languageDriver"], 3);
  EXPECT_EQ(j["fields"][1]["name"], "NAME");
  EXPECT_EQ(j["fields"][1]["type"], "C");
  EXPECT_EQ(j["fields"][1]["size"], 30);
}

TEST_F(Cli, DumpJsonLinesWithDeleted) {
  auto r = RunCli({"dbf", "dump", DataDir() + "/py_db3.dbf", "--json", "--deleted"});
  ASSERT_EQ(r.status, 0);
  std::istringstream in(r.out);
  std::string line;
  int n = 0, deleted = 0;
  // Each line has to be a complete JSON document, or the parse throws.
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    ++n;
    // The flag adds 1 when true: four records with one deleted here, and three lines in the second
    // run without --deleted.
    deleted += j["_deleted"].get<bool>();
  }
  EXPECT_EQ(n, 4);
  EXPECT_EQ(deleted, 1);
  r = RunCli({"dbf", "dump", DataDir() + "/py_db3.dbf", "--json"});
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
}

// Warnings go to standard error and leave the output and the exit status
// alone; --codepage names the code page of a table without language driver.
TEST_F(Cli, WarningsOnStandardErrorAndTheDefaultCodePage) {
  auto r = RunCli({"dbf", "dump", DataDir() + "/foreign/nomemo.dbf", "--json"});
  EXPECT_EQ(r.status, 0);
  // Both records are still written although the memo file gives a warning.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  EXPECT_NE(r.err.find("warning: The memo file"), std::string::npos) << r.err;
  r = RunCli({"dbf", "dump", DataDir() + "/foreign/nolang.dbf", "--json"});
  // The whole output is parsed as one document, so it has to be a single record. The next run
  // reads the same bytes differently: 0xFC is ü in Windows-1252 but ⁿ in code page 437, and 0x80
  // is € but Ç.
  EXPECT_EQ(nlohmann::json::parse(r.out)["NAME"], "M\u00fcller \u20ac");
  r = RunCli({"dbf", "dump", DataDir() + "/foreign/nolang.dbf", "--json", "--codepage", "437"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["NAME"], "M\u207fller \u00c7");
  EXPECT_EQ(RunCli({"dbf", "info", DataDir() + "/foreign/nolang.dbf", "--codepage", "x"}).status,
            2);
}

TEST_F(Cli, UnreadableFilesExitWithOne) {
  testsupport::TempDir dir;
  // Four bytes are too short for the 32-byte header of a DBF file.
  testsupport::WriteBytes(dir / "bad.dbf", {0x07, 1, 2, 3});
  EXPECT_EQ(RunCli({"dbf", "info", dir / "bad.dbf"}).status, 1);
  EXPECT_EQ(RunCli({"dbf", "dump", dir / "missing.dbf"}).status, 1);
  // No x.dbf is created; the unknown subcommand alone has to give the usage status.
  EXPECT_EQ(RunCli({"dbf", "frob", "x.dbf"}).status, 2);
}

}  // namespace
}  // namespace lum::dbf
