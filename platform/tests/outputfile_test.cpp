/*
 * Checks that an output file appears under its name complete or not at all, and that input files
 * are read within a limit. TOutputFile takes the target name and collects the data out of sight;
 * Commit or CommitUnsynced puts it under that name, while destruction without a commit drops it.
 * After unsynced commits, SyncFolders is called once for the folders concerned. Further tests
 * cover temporary names, a process killed while writing, and size limits read from the
 * environment.
 */
#include "platform/outputfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "testsupport/files.h"
#include "testsupport/tempdir.h"

using namespace lum::platform;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
using OutputDir = lum::testsupport::TempDir;

// The names in the folder, sorted.
std::vector<std::string> Names(const OutputDir& dir) {
  // The iterator's order is unspecified, hence the sort. It also reports names that start with a
  // dot, so a leftover hidden temporary file would show up.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Slurp(const std::string& path) {
  return lum::testsupport::ReadFile(path);
}

}  // namespace

TEST(OutputFile, NothingNamedExistsUntilTheCommitAndAnOldFileSurvivesADiscard) {
  OutputDir dir;
  const std::string target = dir / "out.pdf";
  std::ofstream(target) << "old";
  {
    // The inner block ends without a commit, so the destructor has to discard the text and leave
    // "old" in place.
    TOutputFile out(target);
    out.WriteString("abandoned");
    // Checked while the output is still open: the unfinished data must not show under any name in
    // the folder, not even a temporary one.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.pdf"});
  }
  EXPECT_EQ(Slurp(target), "old");
  // The first name replaces an existing file and the second creates a new one; the listing after
  // the loop shows that neither leaves anything behind.
  for (const std::string name : {"out.pdf", "new.pdf"}) {
    TOutputFile out(dir / name);
    out.WriteString("complete");
    out.Commit();
    EXPECT_EQ(Slurp(dir / name), "complete");
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"new.pdf", "out.pdf"}));
}

TEST(OutputFile, UnsyncedCommitsAreWholeAndOneSyncCoversTheirFolders) {
  OutputDir dir;
  fs::create_directory(dir / "sub");
  std::ofstream(dir / "a.pdf") << "old";
  for (const std::string name : {"a.pdf", "sub/b.pdf"}) {
    TOutputFile out(dir / name);
    out.WriteString("complete " + name);
    out.CommitUnsynced();
    EXPECT_EQ(Slurp(dir / name), "complete " + name);
  }
  // The new names are visible already, but a folder must be synced before its entries can be
  // relied on after a power loss. "sub" is given twice because several outputs may share a folder.
  EXPECT_NO_THROW(SyncFolders({dir.path().string(), dir / "sub", dir / "sub"}));
  try {
    SyncFolders({dir / "missing"});
    FAIL() << "a missing folder was synced";
  } catch (const EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
}

TEST(OutputFile, TemporaryNamesStayWithinTheNameLimitAndBadFoldersFailAtOnce) {
  OutputDir dir;
  // The name is already 251 + 4 = 255 bytes, the usual limit, so a temporary name cannot be made
  // by adding to it without shortening it first.
  const std::string longName = std::string(251, 'x') + ".pdf";  // 255 bytes
  EXPECT_LE(ExtractFileName(TempFileBeside(dir / longName)).size(), 255u);
  // The second name also has 255 bytes: 83 * 2 + 85 + 4.
  std::string utf8;
  for (int i = 0; i < 83; ++i) utf8 += "\xC3\xA9";  // 166 bytes of 'é'
  utf8 += std::string(85, 'e') + ".pdf";
  const std::string temp = ExtractFileName(TempFileBeside(dir / utf8));
  EXPECT_LE(temp.size(), 255u);
  EXPECT_NE(static_cast<unsigned char>(temp[temp.find(".", 1) - 1]) & 0xC0, 0x80u)
      << "a character was cut in two";

  std::ofstream(dir / "file") << "x";
  // A file where a folder should be used to make the name search spin.
  EXPECT_THROW(TempFileBeside(dir / "file" + "/x.pdf"), EFCreateError);
  // The / binds before the +, so "/x.pdf" is appended to a finished path. The parent is a regular
  // file in one case and absent in the other; both must fail in the constructor, with the
  // requested path in the message.
  for (const std::string& bad : {dir / "file" + "/x.pdf", dir / "none" + "/x.pdf"}) {
    SCOPED_TRACE(bad);
    try {
      TOutputFile out(bad);
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_NE(e.Message().find("\"" + bad + "\""), std::string::npos) << e.Message();
    }
  }
}

TEST(OutputFile, ATerminatingSignalLeavesNoTemporaryFile) {
  OutputDir dir;
  const std::string target = dir / "out.pdf";
  std::ofstream(target) << "old";
  // The signal ends the process that receives it, so the writing happens in a child and the parent
  // looks at the folder afterwards.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallOutputSignalCleanup();
    TOutputFile out(target);
    out.WriteString(std::string(1 << 20, 'x'));
    ::raise(SIGTERM);
    // Leaving at once, without exit handlers, keeps the child from running on as a second copy of
    // the test program.
    std::_Exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must die of SIGTERM itself and not exit with a code, so that its parent can still
  // see the cause.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.pdf"});
  EXPECT_EQ(Slurp(target), "old");
}

TEST(RegularFiles, LimitsAndKindsAreCheckedBeforeReading) {
  OutputDir dir;
  std::ofstream(dir / "small") << "0123456789";
  // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9.
  EXPECT_EQ(ReadRegularFile(dir / "small", 10, "design file", "X"), "0123456789");
  try {
    ReadRegularFile(dir / "small", 9, "design file", "LIMIT_SETTING");
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "The design file \"" + dir / "small" +
                               "\" is larger than the limit of 9 bytes (LIMIT_SETTING raises it)");
  }
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading can block until a writer comes, and /dev/zero has no end, so these
  // must be refused by kind before any read. The last path is the folder itself.
  for (const std::string& path : {dir / "fifo", std::string("/dev/zero"), dir / ""}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(ReadRegularFile(path, 100, "design file", "X"), EFOpenError);
  }
}

TEST(RegularFiles, SizeSettings) {
  // Suffixes are powers of 1024, so "64K" is 65536. The last number has only digits and a valid
  // suffix, but times 2^30 it is about 1.07e20, beyond the int64_t maximum of about 9.2e18.
  struct Case {
    const char* text;
    int64_t bytes;  // -1: refused
  } cases[] = {{"1000", 1000},
               {"64K", 64 << 10},
               {"256M", int64_t{256} << 20},
               {"2G", int64_t{2} << 30},
               {"5MB", 5 << 20},
               {"0", -1},
               {"-3", -1},
               {"lots", -1},
               {"12Q", -1},
               {"99999999999G", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ::setenv("LUM_TEST_SIZE", c.text, 1);
    // A bad setting raises an error instead of quietly giving the default of 7, which is meant for
    // an unset variable.
    if (c.bytes < 0)
      EXPECT_THROW(SizeLimit("LUM_TEST_SIZE", 7), ERangeError);
    else
      EXPECT_EQ(SizeLimit("LUM_TEST_SIZE", 7), c.bytes);
  }
  ::unsetenv("LUM_TEST_SIZE");
  EXPECT_EQ(SizeLimit("LUM_TEST_SIZE", 7), 7);
  EXPECT_EQ(SizeText(int64_t{256} << 20), "256 MB");
  EXPECT_EQ(SizeText(1000), "1000 bytes");
}
