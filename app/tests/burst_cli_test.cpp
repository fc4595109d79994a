// lumreport render --burst-by end to end: files and manifest checked by
// outside readers (hashlib, pdfinfo, qpdf, pdftotext), shards against the
// single run byte for byte, bad input with its exit status and the files it
// leaves, --resume, and the scale-out examples run here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace burst_cli_test {

namespace fs = std::filesystem;

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const fs::path& name) {
  // Binary mode, because the tests compare PDFs and manifests byte for byte.
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder that is the current folder for its lifetime.
class ScratchDir {
 public:
  // Process id and counter keep folders apart between test programs and between tests of one
  // program. The old folder is recorded before the switch, and a leftover of the same name is
  // removed so that a test starts empty.
  ScratchDir() : old_(fs::current_path()) {
    path_ = fs::temp_directory_path() /
            ("lumreport-burst-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::current_path(path_);
  }
  ~ScratchDir() {
    // The error_code overloads keep the destructor from throwing. The current folder is restored
    // before the removal, so the process does not stand in a deleted folder.
    std::error_code ec;
    fs::current_path(old_, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int count_ = 0;
  fs::path old_, path_;
};

// The exit status, or -1 when the shell could not be started or did not exit normally, with both
// output streams joined in `out`.
struct Result {
  int status;
  std::string out;
};

Result Sh(const std::string& command) {
  Result r{-1, {}};
  // The parentheses make 2>&1 cover a whole command list, such as the trap, ulimit and render
  // sequence of the full disk test, and not just its last command.
  FILE* p = ::popen(("(" + command + ") 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Src(const std::string& p) {
  return std::string(LUM_SOURCE_DIR) + "/" + p;
}
std::string Bin() {
  return std::string(LUM_BINARY_DIR) + "/cli/lumreport";
}

// The statement design over a CSV file, with `args` after it.
std::string Render(const std::string& csv, const std::string& args) {
  // The fixed SOURCE_DATE_EPOCH keeps the clock out of the files, which the byte comparisons
  // between runs need. The account column is declared text, so that a value such as "1" reaches
  // the burst expression as a string. The command starts with a variable assignment, so a caller
  // can put "env NAME=value" in front of it.
  return "SOURCE_DATE_EPOCH=1700000000 '" + Bin() + "' render --design '" +
         Src("data/statement.json") + "' --fonts '" + Src("fonts") +
         "' --subset --compress --data 'Statement=" + csv + "?types=account:text,item:text' " +
         args;
}

// Statement rows: for each (account, count), `count` orders.
void WriteRows(const std::string& csv, const std::vector<std::pair<std::string, int>>& accounts) {
  // Order ids run on across accounts, while item numbers restart at 0 for each entry of the list.
  // Every amount is 1.5, so a total is 1.5 times the count. An account listed twice gives two
  // separate groups of rows, which is how a returning value is made.
  std::ofstream out(csv, std::ios::binary);
  out << "account,name,country,order_id,ordered,item,amount\n";
  int id = 0;
  for (const auto& [account, count] : accounts) {
    std::string quoted = account;
    // Doubles the quotes inside the value, as CSV asks. For a"b the quote is found at 1, the
    // insertion gives a""b, and the search goes on at 3; stepping by less than 2 would find the
    // same quote again and never end.
    size_t at = 0;
    while ((at = quoted.find('"', at)) != std::string::npos) {
      quoted.insert(at, 1, '"');
      at += 2;
    }
    for (int i = 0; i < count; ++i)
      out << '"' << quoted << "\",Name,NL," << ++id << ",2026-01-05,Item" << i << ",1.5\n";
  }
}

std::set<std::string> Files(const fs::path& dir) {
  std::set<std::string> names;
  // A folder that was never created counts as empty, so runs refused before writing anything can
  // be compared with an empty set.
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Empty lines are dropped, but a last line without a newline still counts, so a manifest line cut
// short would show up in the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Manifest lines of several files in burst order.
std::vector<std::string> JoinedManifest(const std::vector<fs::path>& files) {
  // Relies on the index being the first member of each line: in {"index":5,... the number after
  // the first colon is 5. Numeric keys put burst 10 after burst 9, and an index met twice keeps
  // the line read last.
  std::map<long, std::string> byIndex;
  for (const fs::path& f : files)
    for (const std::string& line : Lines(ReadFile(f)))
      byIndex[std::stol(line.substr(line.find(':') + 1))] = line;
  std::vector<std::string> lines;
  for (auto& [i, line] : byIndex) lines.push_back(line);
  return lines;
}

// The exit status is dropped: when pdftotext fails, its error message is returned as the text, and
// a search for expected words then fails and prints it.
std::string PdfText(const fs::path& pdf) {
  return Sh("pdftotext -layout '" + pdf.string() + "' -").out;
}

TEST(BurstCli, FilesMatchTheirManifestAndOutsideReaders) {
  ScratchDir scratch;
  // The 130 orders of B need three pages, so page numbering and {page_count} are tested on a file
  // longer than one page, between two files of a single page.
  WriteRows("s.csv", {{"A", 2}, {"B", 130}, {"C", 1}});
  const Result r =
      Sh(Render("s.csv",
                "--burst-by Statement.account -o 'out/{index}-{value}-{page_count}.pdf' "
                "--manifest meta/m.jsonl"));
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(Files("out"),
            (std::set<std::string>{"000001-A-1.pdf", "000002-B-3.pdf", "000003-C-1.pdf"}));
  // Keys, hashes, page counts and file validity by outside tools.
  const Result check =
      Sh("python3 '" + Src("app/tests/data/check_burst_manifest.py") + "' meta/m.jsonl");
  ASSERT_EQ(check.status, 0) << check.out;
  // Each line gives index, value, pages, records and path: B is burst 2 with 3 pages and 130
  // records. The paths start with ../out because they are relative to the manifest's own folder,
  // meta.
  EXPECT_EQ(check.out,
            "1 A 1 2 ../out/000001-A-1.pdf\n2 B 3 130 ../out/000002-B-3.pdf\n"
            "3 C 1 1 ../out/000003-C-1.pdf\n");
  // Each file is a whole report: its own title, totals and page numbers.
  const std::string b = PdfText("out/000002-B-3.pdf");
  EXPECT_NE(b.find("Page 1 of 3"), std::string::npos) << b;
  EXPECT_NE(b.find("Page 3 of 3"), std::string::npos);
  EXPECT_NE(b.find("Total of 130 orders: 195.00"), std::string::npos);
  EXPECT_NE(b.find("Account B"), std::string::npos);
  const std::string a = PdfText("out/000001-A-1.pdf");
  EXPECT_NE(a.find("Total of 2 orders: 3.00"), std::string::npos) << a;
  EXPECT_NE(a.find("Page 1 of 1"), std::string::npos);
  EXPECT_EQ(a.find("Item2"), std::string::npos);  // B's third order is not in A's file
}

TEST(BurstCli, ShardsTogetherEqualTheSingleRun) {
  ScratchDir scratch;
  // Nine bursts do not divide evenly by four shards, so the shards get different numbers of files.
  // The uneven row counts also make the files differ in size.
  WriteRows(
      "s.csv",
      {{"A", 3}, {"B", 1}, {"C", 70}, {"D", 2}, {"E", 1}, {"F", 4}, {"G", 1}, {"H", 2}, {"I", 5}});
  const std::string burst = "--burst-by Statement.account ";
  // The single run is the reference: the shards' files and their joined manifests are compared
  // with what it leaves in "one".
  ASSERT_EQ(Sh(Render("s.csv", burst + "-o 'one/{value}.pdf' --manifest one/m.jsonl")).status, 0);
  const std::set<std::string> all = Files("one");
  ASSERT_EQ(all.size(), 10u);  // 9 files and the manifest
  struct Case {
    std::string name, env, shard;
  } cases[] = {
      {"i0", "", "--shard 0/4"},
      {"i1", "", "--shard 1/4"},
      {"i2", "", "--shard 2/4"},
      {"i3", "", "--shard 3/4"},
  };
  std::vector<fs::path> manifests;
  std::set<std::string> union_;
  for (const Case& c : cases) {
    const Result r = Sh(c.env + " " +
                        Render("s.csv", burst + "-o '" + c.name + "/{value}.pdf' --manifest " +
                                            c.name + "/m.jsonl " + c.shard));
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    for (const std::string& f : Files(c.name)) {
      // Each shard writes a manifest of its own under this same name, so it would look like a file
      // written twice. The manifests are compared after the loop, joined.
      if (f == "m.jsonl") continue;
      EXPECT_TRUE(union_.insert(f).second) << f << " written by two shards";
      EXPECT_EQ(ReadFile(c.name + "/" + f), ReadFile("one/" + f)) << f;
    }
    manifests.push_back(c.name + "/m.jsonl");
  }
  // Skipped in the loop above but counted in `all`, so it is added back before the sets are
  // compared.
  union_.insert("m.jsonl");
  EXPECT_EQ(union_, all);
  EXPECT_EQ(JoinedManifest(manifests), Lines(ReadFile("one/m.jsonl")));
  // Shard 0 takes bursts 1, 5 and 9.
  EXPECT_EQ(Files("i0"), (std::set<std::string>{"A.pdf", "E.pdf", "I.pdf", "m.jsonl"}));

  // The job engines' environment gives the same shards.
  struct EnvCase {
    // `same` names the folder whose content the run must reproduce. The shard index is the task id
    // less the minimum, divided by the step: 6 - 5 gives shard 1, and (10 - 0) / 5 gives shard 2.
    // Without --shard the variables must change nothing, so the last case equals the single run in
    // "one".
    std::string env, args, same;
  } envCases[] = {
      {"JOB_COMPLETION_INDEX=2", "--shard env --shard-count 4", "i2"},
      {"SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=4", "--shard env", "i3"},
      {"SLURM_ARRAY_TASK_ID=6 SLURM_ARRAY_TASK_MIN=5 SLURM_ARRAY_TASK_COUNT=4", "--shard env",
       "i1"},
      {"SLURM_ARRAY_TASK_ID=10 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_STEP=5 "
       "SLURM_ARRAY_TASK_COUNT=4",
       "--shard env", "i2"},
      {"JOB_COMPLETION_INDEX=1 SLURM_ARRAY_TASK_ID=1", "", "one"},  // no --shard: ignored
  };
  int k = 0;
  for (const EnvCase& c : envCases) {
    const std::string dir = "env" + std::to_string(k++);
    const Result r = Sh("env " + c.env + " " +
                        Render("s.csv", burst + "-o '" + dir + "/{value}.pdf' --manifest " + dir +
                                            "/m.jsonl " + c.args));
    ASSERT_EQ(r.status, 0) << c.env << r.out;
    EXPECT_EQ(Files(dir), Files(c.same)) << c.env;
    // The manifests can be equal although the output folders have different names, because the
    // paths in them are relative to the manifest.
    EXPECT_EQ(ReadFile(dir + "/m.jsonl"), ReadFile(c.same + "/m.jsonl"));
  }
}

TEST(BurstCli, BadInputEndsWithStatusAndKeepsFinishedFiles) {
  // Status 2 goes with command-line options that cannot be used as given, status 1 with failures
  // of the run itself, a bad file name pattern or burst formula included.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, int>> rows;
    std::string args;  // after the design and data
    int status;
    std::string message;
    // A burst counts as finished once the next value has been read. In the failing formula case
    // record 3 breaks while burst 2 is still open, so only 1.pdf stays; when A comes back at
    // record 4, B has already ended and B.pdf stays too.
    std::set<std::string> files;  // in out/, the manifest aside
    bool manifest = true;         // --manifest out/m.jsonl added
  } cases[] = {
      {"value comes back",
       {{"A", 2}, {"B", 1}, {"A", 1}},
       "--burst-by Statement.account -o 'out/{value}.pdf'",
       1,
       "\"A\" of record 4 comes back after other values (first at record 1)",
       {"A.pdf", "B.pdf"}},
      {"same safe name",
       {{"a/b", 1}, {"a:b", 1}},
       "--burst-by Statement.account -o 'out/{value}.pdf'",
       1,
       "\"a/b\" and \"a:b\" give the same file name \"a_b\"",
       {"a_b.pdf"}},
      {"one name, several bursts",
       {{"A", 1}, {"B", 1}},
       "--burst-by Statement.account -o out/all.pdf",
       1,
       "has neither {value} nor {index}, but the data gives more than one burst (the second, "
       "\"B\", starts at record 2)",
       {"all.pdf"}},
      {"formula fails on a record",
       {{"1", 1}, {"2", 1}, {"x", 1}},
       "--burst-by 'strtoint(Statement.account)' -o 'out/{value}.pdf'",
       1,
       "failed on record 3: 'x' is not a valid integer value",
       {"1.pdf"}},
      {"folder under a file",
       {{"A", 1}},
       "--burst-by Statement.account -o 'blocker/{value}.pdf'",
       1,
       "blocker",
       {}},
      {"unknown placeholder",
       {{"A", 1}},
       "--burst-by Statement.account -o 'out/{name}.pdf'",
       1,
       "unknown placeholder",
       {}},
      {"bad formula",
       {{"A", 1}},
       "--burst-by 'Statement.nosuch +' -o 'out/{value}.pdf'",
       1,
       "The burst expression",
       {}},
      {"shard index = N",
       {{"A", 1}},
       "--burst-by Statement.account -o 'out/{value}.pdf' --shard 4/4",
       2,
       "is not below the 4 shards",
       {}},
      {"no shards",
       {{"A", 1}},
       "--burst-by Statement.account -o 'out/{value}.pdf' --shard 0/0",
       2,
       "must be at least 1",
       {}},
      {"shard without N",
       {{"A", 1}},
       "--burst-by Statement.account -o 'out/{value}.pdf' --shard 1",
       2,
       "--shard takes I/N",
       {}},
      {"env without engine",
       {{"A", 1}},
       "--burst-by Statement.account -o 'out/{value}.pdf' --shard env",
       2,
       "neither JOB_COMPLETION_INDEX nor SLURM_ARRAY_TASK_ID",
       {}},
      {"resume without manifest",
       {{"A", 1}},
       "--burst-by Statement.account -o 'out/{value}.pdf' --resume",
       2,
       "--resume needs --manifest",
       {},
       false},
      {"manifest without burst",
       {{"A", 1}},
       "-o out/a.pdf --manifest m.jsonl",
       2,
       "are for --burst-by",
       {}},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so files left by one case cannot satisfy or spoil the next.
    ScratchDir scratch;
    WriteRows("s.csv", c.rows);
    // A regular file where the "folder under a file" case wants a folder, so creating the output
    // folder must fail.
    std::ofstream("blocker") << "a file";
    const Result r = Sh(Render("s.csv", c.args + (c.manifest ? " --manifest out/m.jsonl" : "")));
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << ": " << r.out;
    std::set<std::string> files = Files("out");
    files.erase("m.jsonl");
    EXPECT_EQ(files, c.files) << c.name;
    // Every finished file is listed, and only those.
    if (c.status == 1 && fs::exists("out/m.jsonl")) {
      EXPECT_EQ(Lines(ReadFile("out/m.jsonl")).size(), c.files.size()) << c.name;
    }
  }
}

// A full disk as a file size limit: the small first file fits, the large
// second one does not.
TEST(BurstCli, FullDiskKeepsTheFinishedFiles) {
  ScratchDir scratch;
  WriteRows("s.csv", {{"A", 1}, {"B", 600}, {"C", 1}});
  // A run without a limit supplies the file sizes for choosing the limit and the bytes A.pdf must
  // have afterwards.
  ASSERT_EQ(Sh(Render("s.csv", "--burst-by Statement.account -o 'all/{value}.pdf'")).status, 0);
  const auto small = fs::file_size("all/A.pdf"), large = fs::file_size("all/B.pdf");
  // The limit lies midway between the two sizes, and this gap keeps it clear of both after
  // rounding down to blocks. With 20000 and 100000 bytes the middle is 60000, or 117 blocks of
  // 512, which is 59904 bytes: A fits and B does not.
  ASSERT_LT(small * 2, large);
  const std::string limit = std::to_string((small + large) / 2 / 512);  // 512-byte blocks
  // Going over the limit raises SIGXFSZ, which would kill the program. The ignored signal is
  // inherited by the program, so the write fails with an error it can report. The limit holds only
  // in the shell started here, not in the test program.
  const Result r = Sh("trap '' XFSZ; ulimit -f " + limit + "; " +
                      Render("s.csv",
                             "--burst-by Statement.account -o 'out/{value}.pdf' "
                             "--manifest out/m.jsonl"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("B.pdf"), std::string::npos) << r.out;
  // No partial B.pdf may remain, and C must not be started after the failure.
  EXPECT_EQ(Files("out"), (std::set<std::string>{"A.pdf", "m.jsonl"}));
  EXPECT_EQ(ReadFile("out/A.pdf"), ReadFile("all/A.pdf"));
  EXPECT_EQ(Lines(ReadFile("out/m.jsonl")).size(), 1u);
}

TEST(BurstCli, ResumeRedoesOnlyWhatIsMissing) {
  ScratchDir scratch;
  WriteRows("s.csv", {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 1}});
  const std::string cmd =
      Render("s.csv", "--burst-by Statement.account -o 'out/{value}.pdf' --manifest out/m.jsonl");
  ASSERT_EQ(Sh(cmd).status, 0);
  const std::string manifest = ReadFile("out/m.jsonl");
  std::map<std::string, std::string> bytes;
  for (const char* f : {"A.pdf", "B.pdf", "C.pdf", "D.pdf"})
    bytes[f] = ReadFile(std::string("out/") + f);
  // Bytes cannot tell a kept file from a redone one, since a rerun writes the same bytes. A new
  // file put in the place of the old one shows as a different inode number.
  auto inode = [](const std::string& f) {
    struct stat st {};
    ::stat(f.c_str(), &st);
    return st.st_ino;
  };
  const auto inodeA = inode("out/A.pdf"), inodeD = inode("out/D.pdf");
  // B is gone, while C is there with the wrong content, so --resume has to check what a listed
  // file holds and not just that it exists.
  fs::remove("out/B.pdf");
  std::ofstream("out/C.pdf", std::ios::binary | std::ios::trunc) << "damaged";
  // An interrupted run's last line, cut short.
  {
    std::ofstream m("out/m.jsonl", std::ios::app);
    m << "{\"index\":5,\"val";
  }
  const Result r = Sh(cmd + " --resume");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(inode("out/A.pdf"), inodeA);  // kept, not written again
  EXPECT_EQ(inode("out/D.pdf"), inodeD);
  for (const auto& [f, b] : bytes) EXPECT_EQ(ReadFile("out/" + f), b) << f;
  // The manifest must equal that of the uninterrupted run, so the cut line is gone and the redone
  // bursts are listed once, in order.
  EXPECT_EQ(ReadFile("out/m.jsonl"), manifest);
}

TEST(BurstCli, DataValuesStayInsideTheFolder) {
  ScratchDir scratch;
  // Path separators become underscores, and dots at the start and blanks and dots at the ends are
  // dropped: "../up" gives "_up" and " spaced. " gives "spaced". The value "{index}" stays as it
  // is, since placeholders are not expanded inside a value. The seven names stay distinct, because
  // two equal ones would stop the run.
  WriteRows("s.csv", {{"../up", 1},
                      {"..", 1},
                      {"/abs/x", 1},
                      {".hidden", 1},
                      {"a\\b", 1},
                      {"{index}", 1},
                      {" spaced. ", 1}});
  // The output goes one level below "dir", so a value that climbed out with ".." would leave a
  // file in "dir" or in the scratch folder, and both are listed below.
  fs::create_directory("dir");
  const Result r = Sh(Render("s.csv", "--burst-by Statement.account -o 'dir/out/{value}.pdf'"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Files("dir"), (std::set<std::string>{"out"}));
  EXPECT_EQ(Files("dir/out"), (std::set<std::string>{"_up.pdf", "_.pdf", "_abs_x.pdf", "hidden.pdf",
                                                     "a_b.pdf", "{index}.pdf", "spaced.pdf"}));
  EXPECT_EQ(Files("."), (std::set<std::string>{"dir", "s.csv"}));
}

// The linked master/detail sample burst by customer: each file has its own
// customer's orders only.
TEST(BurstCli, LinkedDetailsFollowTheBurst) {
  ScratchDir scratch;
  const std::string data = Src("report/data/sources/tests/data/");
  const Result r =
      Sh("'" + Bin() + "' render --design '" + data + "linked.json' --fonts '" + Src("fonts") +
         "' --data 'Customers=" + data + "customers.csv' --data 'Orders=" + data +
         "orders.csv' --link Orders.CUSTID=Customers.ID --burst-by Customers.NAME "
         "-o 'out/{value}.pdf'");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string alpha = PdfText("out/Alpha.pdf"), bravo = PdfText("out/Bravo.pdf");
  // Each file is searched for its own customer's item and for the other's. The first search also
  // shows that text was extracted at all, without which the absence of the other item would prove
  // nothing.
  EXPECT_NE(alpha.find("Cherries"), std::string::npos) << alpha;
  EXPECT_EQ(alpha.find("Bread"), std::string::npos) << alpha;
  EXPECT_NE(bravo.find("Bread"), std::string::npos) << bravo;
  EXPECT_EQ(bravo.find("Cherries"), std::string::npos) << bravo;
  EXPECT_EQ(Files("out"),
            (std::set<std::string>{"Alpha.pdf", "Bravo.pdf", "Charlie.pdf", "Delta.pdf"}));
}

// The Kubernetes Job's command per completion index, the Slurm script per
// array task and the GNU Parallel script with 4 shards each equal the single
// run (app/tests/data/check_scale_out.py).
TEST(BurstCli, ScaleOutExamplesEqualTheSingleRun) {
  ScratchDir scratch;
  // Taken as a full path, because the command changes to the source folder before the script
  // starts and the script still has to work in the scratch folder.
  const std::string work = scratch.path().string();
  const Result r =
      Sh("cd '" + std::string(LUM_SOURCE_DIR) + "' && python3 '" +
         Src("app/tests/data/check_scale_out.py") + "' '" + Bin() + "' '" + work + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  // Standard error is joined to the output, so even a stray warning from the script or the
  // programs it runs makes this comparison fail.
  EXPECT_EQ(r.out, "OK\n");
}

}  // namespace burst_cli_test
