// `lumreport dbf info|dump` end to end, with the lumreport program of this
// build tree (a missing program fails the test).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using test::Program;

// Runs the command line program through the shell and checks its exit status and output against
// sample tables. RunCli starts the program, collects standard output to its end and returns it
// with the status in a RunResult; the tests then parse the text as JSON or count its lines. The
// Cli fixture first checks that the program exists.
struct RunResult {
  int status;
  std::string out;
};

// The arguments reach the shell unquoted, so a test can add its own redirection; standard error is
// discarded only when it does not. Status -1 means that the program could not be started or did
// not exit normally.
RunResult RunCli(const std::string& args) {
  std::string cmd = Program() + " " + args;
  if (args.find("2>") == std::string::npos) cmd += " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  RunResult r{-1, {}};
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  // The output has been read to its end by now, so the program is not left blocked on a full pipe
  // while pclose waits for it.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(Program()))
        << "the lumreport program is not built: " << Program();
  }
};

TEST_F(Cli, InfoJsonOfTheSample) {
  // This path is relative, so the test depends on the working directory; the others build theirs
  // from DataDir.
  auto r = RunCli("dbf info data/test.dbf --json");
  ASSERT_EQ(r.status, 0);
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["recordCount"], 30);
  EXPECT_EQ(j["languageDriver"], 3);
  EXPECT_EQ(j["fields"][1]["name"], "NAME");
  EXPECT_EQ(j["fields"][1]["type"], "C");
  EXPECT_EQ(j["fields"][1]["size"], 30);
}

TEST_F(Cli, DumpJsonLinesWithDeleted) {
  auto r = RunCli("dbf dump " + test::DataDir() + "/py_db3.dbf --json --deleted");
  ASSERT_EQ(r.status, 0);
  std::istringstream in(r.out);
  std::string line;
  int n = 0, deleted = 0;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    ++n;
    // Adds 1 for each true flag; get<bool> throws if the value is not a boolean.
    deleted += j["_deleted"].get<bool>();
  }
  EXPECT_EQ(n, 4);
  EXPECT_EQ(deleted, 1);
  r = RunCli("dbf dump " + test::DataDir() + "/py_db3.dbf --json");
  // One line per record: of the four above, the deleted one is left out without --deleted.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
}

// Warnings go to standard error and leave the output and the exit status
// alone; --codepage names the code page of a table without language driver.
TEST_F(Cli, WarningsOnStandardErrorAndTheDefaultCodePage) {
  test::TempDir dir;
  std::string err = dir / "err.txt";
  auto r = RunCli("dbf dump " + test::DataDir() + "/foreign/nomemo.dbf --json 2>" + err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  auto text = test::ReadFile(err);
  std::string message(text.begin(), text.end());
  EXPECT_NE(message.find("warning: The memo file"), std::string::npos) << message;
  r = RunCli("dbf dump " + test::DataDir() + "/foreign/nolang.dbf --json");
  EXPECT_EQ(nlohmann::json::parse(r.out)["NAME"], "M\u00fcller \u20ac");
  r = RunCli("dbf dump " + test::DataDir() + "/foreign/nolang.dbf --json --codepage 437");
  EXPECT_EQ(nlohmann::json::parse(r.out)["NAME"], "M\u207fller \u00c7");
  EXPECT_EQ(RunCli("dbf info " + test::DataDir() + "/foreign/nolang.dbf --codepage x").status, 2);
}

TEST_F(Cli, UnreadableFilesExitWithOne) {
  test::TempDir dir;
  test::WriteFile(dir / "bad.dbf", {0x07, 1, 2, 3});
  // A file that cannot be read gives 1, whether damaged or absent; an unknown subcommand gives 2,
  // like the bad code page above.
  EXPECT_EQ(RunCli("dbf info " + (dir / "bad.dbf")).status, 1);
  EXPECT_EQ(RunCli("dbf dump " + (dir / "missing.dbf")).status, 1);
  EXPECT_EQ(RunCli("dbf frob x.dbf").status, 2);
}

}  // namespace
}  // namespace lum::dbf
