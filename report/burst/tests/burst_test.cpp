// Bursting in the library: the safe-name rule, the name pattern, and runs of
// the statement sample over CSV data with the layout dump as each burst's
// file, so that what each burst saw is readable text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fonts/lumttf.h"
#include "platform/files.h"
#include "platform/outputfile.h"
#include "platform/sha256.h"
#include "report/burst/lumreportburst.h"
#include "report/data/sources/lumreportsources.h"
#include "report/engine/lumreportdump.h"
#include "report/engine/lumreportengine.h"
#include "report/model/lumreport.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace fs = std::filesystem;
using namespace lum;
using namespace lum::report;

namespace {

TEST(BurstSafeName, FixedRule) {
  const std::string long300(300, 'x');
  std::string longUtf8;  // 99 x "é" (2 bytes) then "ab": the cut falls after 200 bytes
  for (int i = 0; i < 99; ++i) longUtf8 += "\xC3\xA9";
  // Brings the string to 204 bytes, with the 200-byte limit inside the first euro sign. A cut at
  // exactly 200 would keep two of its three bytes and leave invalid UTF-8.
  longUtf8 += "\xE2\x82\xAC\xE2\x82\xAC";  // two euro signs (3 bytes each)
  // The tab case passes its length, 14, because a string built from a plain literal would stop at
  // the embedded NUL. In the "../../etc/passwd" case only the leading run of dots is trimmed: the
  // '_' made from the first slash ends it, so the second ".." stays.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Acme", "Acme"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {std::string("tab\there\nnul\0x", 14), "tab_here_nul_x"},
      {"del\x7F", "del_"},
      {"c1\xC2\x85x", "c1_x"},      // NEL, a C1 control
      {"bad\xFFutf8", "bad_utf8"},  // not UTF-8
      {"..", "_"},
      {".", "_"},
      {"../../etc/passwd", "_.._etc_passwd"},  // leading dots go, slashes become _
      {" . hidden . ", "hidden"},
      {"", "_"},
      {"   ", "_"},
      {"Zoë Müller", "Zoë Müller"},
      {long300, std::string(200, 'x')},
      {longUtf8, longUtf8.substr(0, 198)},  // 198 + 3 > 200: the euro signs go whole
  };
  for (const Case& c : cases) EXPECT_EQ(BurstSafeName(c.in), c.out) << c.in;
  EXPECT_LE(BurstSafeName(longUtf8).size(), 200u);
}

TEST(BurstPattern, PlaceholdersAreReplacedOnce) {
  TLumBurstPattern p("out/{index}-{value}-{page_count}.pdf");
  EXPECT_TRUE(p.HasValue() && p.HasIndex() && p.HasPageCount());
  EXPECT_EQ(p.Expand("A", 7, 3), "out/000007-A-3.pdf");
  // Six digits is a minimum, so the seven of 1234567 are kept whole. The value is itself a
  // placeholder, which a second replacement pass would turn into the number.
  EXPECT_EQ(p.Expand("{index}", 1234567, 1), "out/1234567-{index}-1.pdf");
  EXPECT_FALSE(TLumBurstPattern("one.pdf").HasValue());
  // An unknown name, a brace that is not closed and an empty name: each has to fail in the
  // constructor, before any data is read.
  for (const char* bad : {"out/{name}.pdf", "out/{value.pdf", "{}"})
    EXPECT_THROW(TLumBurstPattern{bad}, EReportBurstError) << bad;
}

TEST(BurstManifest, LineHasTheKeysInOrder) {
  // The initializers are positional, so they depend on the member order of TLumBurstEntry: 2 is
  // the page count and 5 the record count.
  TLumBurstEntry e{3, "A \"q\"", "out/A.pdf", 2, 5, std::string(64, 'a')};
  EXPECT_EQ(BurstManifestLine(e),
            "{\"index\":3,\"value\":\"A \\\"q\\\"\",\"file\":\"out/A.pdf\",\"pages\":2,"
            "\"records\":5,\"sha256\":\"" +
                std::string(64, 'a') + "\"}");
}

// Takes the pages of a streamed run and drops them.
class TNullExporter : public TLumReportExporter {
 public:
  TNullExporter() : TLumReportExporter(nullptr) {}
  void BeginPages() override {}
  void RenderPage(TLumReportCustomPage&) override {}
  void EndPages() override {}
};

// Statement rows: `counts[k]` orders for account k (accounts A0, A1, ...).
class BurstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallReportEngine();
    fonts::TLumFontCacheList& cache = fonts::gTTFontCache();
    const std::string folder = std::string(LUM_SOURCE_DIR) + "/fonts";
    // SetUp runs before each test but the font cache outlives them, so the folder is added and the
    // cache built only when the path is not there yet.
    if (std::find(cache.SearchPath().begin(), cache.SearchPath().end(), folder) ==
        cache.SearchPath().end()) {
      cache.SearchPath().push_back(folder);
      cache.BuildFontCache();
    }
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("lum-burst-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string WriteRows(const std::vector<int>& counts) {
    const std::string csv = (dir_ / "rows.csv").string();
    // The stream is closed, and so flushed, when the function returns; the rows are on file before
    // Burst opens it.
    std::ofstream out(csv);
    out << "account,name,country,order_id,ordered,item,amount\n";
    // Order ids run on across accounts, while the amount is k + 1.5: 1.50 for each order of A0,
    // 2.50 for A1. Rows of one account are adjacent, so each non-zero count makes one burst.
    int id = 0;
    for (size_t k = 0; k < counts.size(); ++k)
      for (int i = 0; i < counts[k]; ++i)
        out << "A" << k << ",Name" << k << ",NL," << ++id << ",2026-01-05,Item" << k << "_" << i
            << "," << (k + 1) << ".5\n";
    return csv;
  }

  // Bursts the statement design over `csv`; each file is the layout dump.
  TLumBurstSummary Burst(const std::string& csv, TLumBurstSettings s,
                         std::vector<int64_t>* bufferedPerRun = nullptr) {
    // Locals are destroyed in reverse order: the burst object goes before the report and the
    // sources it refers to.
    TLumReportSources sources;
    TLumCustomReport rep(nullptr);
    TLumReportJSONStreamer streamer;
    streamer.LoadFromString(platform::ReadRegularFile(
        std::string(LUM_SOURCE_DIR) + "/data/statement.json", 1 << 24, "design", ""));
    rep.ReadElement(&streamer);
    sources.Add("Statement", csv);
    sources.Bind(rep);
    TLumReportData* main = FindMainReportData(rep);
    EXPECT_EQ(main, sources.Find("Statement"));
    // `s` is a copy, so the default formula does not reach the caller's settings.
    s.Expression = s.Expression.empty() ? "Statement.account" : s.Expression;
    TLumReportBurst burst(rep, *main, s);
    // StandIn() returns the base type, which has no RecordCount(). A reference cast throws if the
    // type is another one.
    auto& standIn = dynamic_cast<TLumReportBurstData&>(burst.StandIn());
    return burst.Run([&](TLumCustomReport& r, const TLumBurstTarget& target) {
      // Taken before the layout starts, while the buffer holds just the burst about to be laid
      // out.
      if (bufferedPerRun) bufferedPerRun->push_back(standIn.RecordCount());
      TNullExporter exporter;
      r.RunAndRenderReport(&exporter);
      // The rendered pages are gone after a streamed run: run again to dump.
      r.RunReport();
      const std::string text = DumpRenderedPages(r);
      int pages = 0;
      // Counts "page " only at the start of a line, so the same text further along a line adds
      // nothing. Testing `at == 0` first keeps `text[at - 1]` inside the string.
      for (size_t at = text.find("page "); at != std::string::npos; at = text.find("page ", at + 1))
        if (at == 0 || text[at - 1] == '\n') ++pages;
      // The count must be final before `target` is called, since the file name may contain
      // {page_count}.
      target(pages).WriteString(text);
    });
  }

  fs::path dir_;
};

// Reads in binary mode so that the hash is taken over the exact bytes. A file that cannot be
// opened gives an empty string, which the searches for expected text then report.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(BurstRun, EachBurstIsAWholeReportOfItsOwnRecords) {
  const std::string csv = WriteRows({2, 120, 1});
  TLumBurstSettings s;
  // SetUp makes only `dir_`, so the run itself has to create the "out" folder.
  s.Pattern = (dir_ / "out/{value}.txt").string();
  s.Manifest = (dir_ / "m.jsonl").string();
  std::vector<int64_t> buffered;
  const TLumBurstSummary sum = Burst(csv, s, &buffered);
  EXPECT_EQ(sum.Bursts, 3);
  EXPECT_EQ(sum.Written, 3);
  EXPECT_EQ(sum.Records, 123);
  // Only the burst's own records are held while it is laid out.
  EXPECT_EQ(buffered, (std::vector<int64_t>{2, 120, 1}));
  const std::string a0 = Slurp(dir_ / "out/A0.txt");
  const std::string a1 = Slurp(dir_ / "out/A1.txt");
  // 2 x 1.50 = 3.00 here and 120 x 2.50 = 300.00 for A1. Totals carried over between bursts would
  // show 122 orders and 303.00 in the second file.
  EXPECT_NE(a0.find("Total of 2 orders: 3.00"), std::string::npos) << a0;
  EXPECT_EQ(a0.find("Item1_"), std::string::npos);
  EXPECT_NE(a0.find("Page 1 of 1"), std::string::npos);
  EXPECT_NE(a1.find("Total of 120 orders: 300.00"), std::string::npos);
  // Page numbers and the page total start again for each burst: A0 has one page, and A1 still
  // counts from 1 to its own 3.
  EXPECT_NE(a1.find("Page 3 of 3"), std::string::npos) << a1;
  EXPECT_EQ(a1.find("Item0_"), std::string::npos);
  EXPECT_NE(Slurp(dir_ / "out/A2.txt").find("Name2"), std::string::npos);
  // The manifest lists the files relative to its folder, with their hashes.
  std::istringstream lines(Slurp(dir_ / "m.jsonl"));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line,
            "{\"index\":1,\"value\":\"A0\",\"file\":\"out/A0.txt\",\"pages\":1,"
            "\"records\":2,\"sha256\":\"" +
                platform::SHA256Hex(a0) + "\"}");
}

TEST_F(BurstRun, OtherShardsBurstsAreOnlyScanned) {
  // Account k has k + 1 rows, so a burst's record count equals its number and `buffered` shows
  // which bursts were laid out.
  const std::string csv = WriteRows({1, 2, 3, 4, 5, 6, 7});
  TLumBurstSettings s;
  s.Pattern = (dir_ / "{index}.txt").string();
  // Index 1 of 3 takes the numbers that leave 2 when divided by 3: 2 and 5 out of 1 to 7.
  s.ShardIndex = 1;
  s.ShardCount = 3;
  std::vector<int64_t> buffered;
  const TLumBurstSummary sum = Burst(csv, s, &buffered);
  // Bursts counts those of the other shards too, because they are still scanned.
  EXPECT_EQ(sum.Bursts, 7);
  EXPECT_EQ(sum.Written, 2);
  EXPECT_EQ(buffered, (std::vector<int64_t>{2, 5}));  // bursts 2 and 5, nothing else laid out
  EXPECT_TRUE(fs::exists(dir_ / "000002.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "000005.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "000001.txt"));
}

TEST_F(BurstRun, ValueThatReturnsNamesBothRecords) {
  const std::string csv = (dir_ / "r.csv").string();
  // The temporary stream closes at the end of this statement, before Burst reads the file. The
  // rows are written by hand because WriteRows cannot make an account return.
  std::ofstream(csv) << "account,name,country,order_id,ordered,item,amount\n"
                        "A,n,NL,1,2026-01-05,i,1\nA,n,NL,2,2026-01-05,i,1\n"
                        "B,n,NL,3,2026-01-05,i,1\nA,n,NL,4,2026-01-05,i,1\n";
  TLumBurstSettings s;
  s.Pattern = (dir_ / "{value}.txt").string();
  try {
    Burst(csv, s);
    FAIL() << "no error";
  } catch (const EReportBurstError& e) {
    // Records are numbered from 1 without the header line: A's run covers records 1 and 2, B is
    // record 3, and A returns at record 4.
    EXPECT_NE(e.Message().find("\"A\" of record 4"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("first at record 1"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(fs::exists(dir_ / "A.txt"));  // finished before the error
}

}  // namespace
