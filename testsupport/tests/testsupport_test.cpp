// The shared test helpers themselves: a wrong answer here would make other
// tests pass or fail for the wrong reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "dbf/dbf_dbftable.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tables.h"
#include "testsupport/tempdir.h"

namespace lum::testsupport {
namespace {

namespace fs = std::filesystem;

// The word after the script becomes the shell's $0, so "$@" holds just the last four arguments.
// printf repeats its format for each of them, and the closing bar marks where each one ends.
TEST(TestSupportRun, KeepsArgumentsOutputsAndStatusApart) {
  // Arguments reach the program as they are: no quoting, no expansion.
  ProcessResult r = RunProgram({"/bin/sh", "-c", "printf '%s|' \"$@\"; printf oops >&2; exit 3",
                                "sh", "a b", "'q'", "$HOME", "*"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "a b|'q'|$HOME|*|");
  EXPECT_EQ(r.err, "oops");

  // With mergeErr both streams share one output in the order written, so the 2 sent to stderr
  // lands between 1 and 3 and err stays empty.
  RunOptions merged;
  merged.mergeErr = true;
  r = RunProgram({"/bin/sh", "-c", "echo 1; echo 2 >&2; echo 3"}, merged);
  EXPECT_EQ(r.out, "1\n2\n3\n");
  EXPECT_EQ(r.err, "");

  // Large outputs on both pipes at once do not stall the program.
  r = RunShell("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2");
  // 300000 bytes is more than a pipe usually holds, so reading one pipe to its end before the
  // other would leave both sides waiting.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 300000u);
  EXPECT_EQ(r.err.size(), 300000u);
}

TEST(TestSupportRun, InputEnvironmentFolderSignalAndMissingProgram) {
  TempDir dir;
  RunOptions options;
  options.input = std::string(100000, 'x');
  options.env = {"LUM_TESTSUPPORT_PROBE=seen"};
  options.cwd = dir.path().string();
  ProcessResult r =
      RunProgram({"/bin/sh", "-c", "wc -c; echo $LUM_TESTSUPPORT_PROBE; pwd"}, options);
  // pwd may report the folder with symbolic links resolved, hence the canonical path on the
  // expected side.
  EXPECT_EQ(r.out, "100000\nseen\n" + fs::canonical(dir.path()).string() + "\n");
  // A program ended by a signal reports 128 plus the signal number, as shells do: 137 here.
  EXPECT_EQ(RunShell("kill -9 $$").status, 128 + 9);
  r = RunProgram({"lum-no-such-program"});
  // A program that cannot be found gives a result with the shell's status 127 and its name in err,
  // not an exception.
  EXPECT_EQ(r.status, 127);
  EXPECT_NE(r.err.find("lum-no-such-program"), std::string::npos) << r.err;
  EXPECT_TRUE(ProgramAvailable("sh"));
  EXPECT_FALSE(ProgramAvailable("lum-no-such-program"));
}

TEST(TestSupportRun, CommandLinesSplitLikeAShellWithoutOne) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  // Quoted pieces that touch join into one word, so 'it''s' gives its, while '' alone still counts
  // as an empty word.
  const Case cases[] = {
      {"a  b\tc", {"a", "b", "c"}},
      {"--data Customers='/x y/c.dbf'", {"--data", "Customers=/x y/c.dbf"}},
      {"\"say \\\"hi\\\"\" ''", {"say \"hi\"", ""}},
      {"a\\ b 'it''s'", {"a b", "its"}},
      {"--filter \"CITY = 'Berlin'\"", {"--filter", "CITY = 'Berlin'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
  // Pipes, redirections, semicolons, expansions and unclosed quotes throw. Double quotes do not
  // protect a $, but single quotes do, as the next command relies on.
  for (const char* bad : {"a | b", "a > f", "a 2>&1", "echo $HOME", "'open", "\"$x\"", "a; b"})
    EXPECT_THROW(SplitCommandLine(bad), std::invalid_argument) << bad;
  ProcessResult r = RunCommand("LUM_A=1 LUM_B='2 3' /bin/sh -c 'echo \"$LUM_A/$LUM_B\"'");
  EXPECT_EQ(r.out, "1/2 3\n");
}

TEST(TestSupportFiles, FoldersAndFiles) {
  fs::path kept;
  const fs::path before = fs::current_path();
  {
    ScratchDir scratch;
    kept = scratch.path();
    EXPECT_EQ(fs::current_path(), fs::canonical(kept));
    EXPECT_EQ(scratch.original(), before);
    // The explicit length keeps the zero byte, where a plain literal would end at x. The relative
    // name lands in the scratch folder because that is now current.
    WriteFile("a.txt", std::string("x\0y", 3));
    EXPECT_EQ(ReadFile(scratch / "a.txt"), std::string("x\0y", 3));
    WriteBytes("b.bin", {0, 255});
    EXPECT_EQ(ReadBytes("b.bin"), (std::vector<uint8_t>{0, 255}));
    EXPECT_THROW(ReadFile("missing"), std::runtime_error);
    EXPECT_THROW(ReadFile("."), std::runtime_error);
    EXPECT_THROW(WriteFile("no/such/folder.txt", "x"), std::runtime_error);
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TestSupportTables, DbfTableHoldsTheRowsAndIndex) {
  TempDir dir;
  const std::string path = dir / "t.dbf";
  CreateDbfTable(path, {{"NAME", platform::ftString, 8}, {"QTY", platform::ftInteger}},
                 {{"b", int32_t{2}}, {"a", int32_t{1}}, {platform::TVariant(), int32_t{3}}},
                 {{"BYNAME", "NAME"}});
  // A second create on the same path must throw; the row checks below still expect the first
  // table's contents.
  EXPECT_THROW(CreateDbfTable(path, {{"X", platform::ftInteger}}, {}), std::runtime_error);
  auto rows = [&](const std::string& index) {
    dbf::TDbfTable t;
    t.SetTableName(path);
    t.SetReadOnly(true);
    t.SetIndexName(index);
    t.Open();
    std::vector<std::string> seen;
    for (t.First(); !t.Eof(); t.Next())
      seen.push_back(t.FieldByName("NAME").AsString() + "=" +
                     std::to_string(t.FieldByName("QTY").AsInteger()));
    return seen;
  };
  // Without an index the rows come in insertion order, and the null name reads as empty text. By
  // name, the null sorts first.
  EXPECT_EQ(rows(""), (std::vector<std::string>{"b=2", "a=1", "=3"}));
  EXPECT_EQ(rows("BYNAME"), (std::vector<std::string>{"=3", "a=1", "b=2"}));

  auto mem = MakeMemTable({{"V", platform::ftFloat}}, {{0.5}, {1.5}});
  mem->Open();
  EXPECT_EQ(mem->RecordCount(), 2);
}

}  // namespace
}  // namespace lum::testsupport
