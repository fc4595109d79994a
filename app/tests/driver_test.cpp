// The click sequence without a window, and the command-line front end that
// runs it (the lumreport binary is run as a real process).
#include "app/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/tests_common.h"

namespace {

struct ProcessResult {
  int status;
  std::string out;
};

ProcessResult RunLumreport(const std::string& args) {
  std::string cmd = std::string(LUM_BINARY_DIR) + "/cli/lumreport " + args + " 2>&1";
  ProcessResult r{-1, {}};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace

TEST(Driver, MissingTableWritesExactlyTwoLinesAndCreatesNothing) {
  lum::test::ScratchDir dir;
  std::ostringstream out;
  lum::app::RunHooks hooks;
  hooks.out = &out;
  bool shown = false;
  hooks.showMessage = [&](const std::string&) { shown = true; };
  EXPECT_FALSE(lum::app::RunClick(hooks));
  EXPECT_EQ(out.str(), "Unable to find database file <test.dbf>!\n\n");
  EXPECT_FALSE(shown);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Driver, DirectoryNamedLikeTheTableIsNotATable) {
  lum::test::ScratchDir dir;
  std::filesystem::create_directories("data/test.dbf");
  std::ostringstream out;
  lum::app::RunHooks hooks;
  hooks.out = &out;
  EXPECT_FALSE(lum::app::RunClick(hooks));
  EXPECT_EQ(out.str(), "Unable to find database file <test.dbf>!\n\n");
}

TEST(Cli, MissingTableLineAndExitStatus) {
  lum::test::ScratchDir dir;
  auto r = RunLumreport("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Unable to find database file <test.dbf>!\n\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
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
