// The whole chain as a real process, checked by outside readers: the bundled
// sample through the run without arguments, and 'lumreport render' over two
// named tables (app/tests/data, written by make_render_fixtures.py). A PDF
// must pass qpdf --check, render with poppler, mutool and Ghostscript, embed
// its fonts, and carry chosen texts where the design puts them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

using lum::testsupport::ReadFile;

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Runs a command line (without a shell) in the current directory, standard
// output and standard error captured apart.
Result Shell(const std::string& command, bool mergeErr = false) {
  lum::testsupport::RunOptions options;
  options.mergeErr = mergeErr;
  const lum::testsupport::ProcessResult p = lum::testsupport::RunCommand(command, options);
  return {p.status, p.out, p.err};
}

Result Lumreport(const std::string& args, const std::string& env = "") {
  return Shell(env + " " + Quote(std::string(LUM_BINARY_DIR) + "/cli/lumreport") + " " + args);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What every PDF of the chain must satisfy: A4 pages, embedded fonts, and
// four independent readers that open and draw it without a complaint.
void CheckPdf(const std::string& pdf, int pages) {
  SCOPED_TRACE(pdf);
  Result qpdf = Shell("qpdf --check " + pdf);
  EXPECT_EQ(qpdf.status, 0) << qpdf.out << qpdf.err;  // 3 would be warnings
  EXPECT_NE(qpdf.out.find("No syntax or stream encoding errors"), std::string::npos) << qpdf.out;

  Result info = Shell("pdfinfo -f 1 -l 1000 " + pdf);
  size_t at = info.out.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info.out << info.err;
  EXPECT_EQ(std::stoi(info.out.substr(at + 6)), pages);
  EXPECT_EQ(Count(info.out, " 595 x 842 pts (A4)\n"), pages) << info.out;

  Result fonts = Shell("pdffonts " + pdf);
  ASSERT_EQ(fonts.status, 0) << fonts.err;
  std::vector<std::string> rows = Lines(fonts.out);
  ASSERT_GT(rows.size(), 2u) << fonts.out;  // a heading, a rule, one row per font
  for (size_t i = 2; i < rows.size(); ++i) {
    std::istringstream row(rows[i]);
    std::vector<std::string> cells;
    for (std::string c; row >> c;) cells.push_back(c);
    ASSERT_GE(cells.size(), 5u) << rows[i];
    EXPECT_EQ(cells[cells.size() - 5], "yes") << "not embedded: " << rows[i];
  }

  const fs::path drawn = "drawn";
  fs::create_directories(drawn);
  Result ppm = Shell("pdftoppm -r 20 -png " + pdf + " " + (drawn / "page").string());
  EXPECT_EQ(ppm.status, 0) << ppm.err;
  EXPECT_EQ(ppm.err, "");
  int images = 0;
  for (const auto& e : fs::directory_iterator(drawn)) images += fs::file_size(e.path()) > 0;
  EXPECT_EQ(images, pages);
  fs::remove_all(drawn);

  // mutool answers 0 even for a broken file and reports on standard error
  // next to its "page" progress lines; its note about missing colour
  // management concerns the tool's build.
  Result mutool = Shell("mutool draw -F stext -o /dev/null " + pdf);
  EXPECT_EQ(mutool.status, 0);
  for (const std::string& line : Lines(mutool.err))
    if (line.find("ICC support") == std::string::npos && line.rfind("page ", 0) != 0)
      ADD_FAILURE() << "mutool: " << line;

  Result gs = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + pdf, true);
  EXPECT_EQ(gs.status, 0);
  EXPECT_EQ(gs.out, "");
}

// A word of `pdftotext -bbox`, in points from the top-left corner.
struct Word {
  int page;
  double xMin, yMin, xMax, yMax;
  std::string text;
};

std::vector<Word> Words(const std::string& pdf) {
  std::vector<Word> words;
  int page = 0;
  for (const std::string& line : Lines(Shell("pdftotext -bbox " + pdf + " -").out)) {
    if (line.find("<page ") != std::string::npos) ++page;
    Word w{page, 0, 0, 0, 0, {}};
    if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">",
                    &w.xMin, &w.yMin, &w.xMax, &w.yMax) != 4)
      continue;
    size_t from = line.find('>') + 1;
    w.text = line.substr(from, line.rfind("</word>") - from);
    words.push_back(w);
  }
  return words;
}

enum Align { kLeft, kRight, kCentre };

// A text expected inside a memo: the memo's box on the page in millimetres
// (page margin + band top + the memo's layout) and its alignment; `margin` is
// the memo's left or right text margin. A box height of 0 leaves the vertical
// position unchecked.
struct Placed {
  int page;
  std::string text;  // one or more words
  double left, top, width, height;
  Align align;
  double margin = 1;
};

double Pt(double mm) {
  return mm * 72 / 25.4;
}

void ExpectPlaced(const std::vector<Word>& words, const Placed& p) {
  std::vector<std::string> parts = [&] {
    std::vector<std::string> v;
    std::istringstream in(p.text);
    for (std::string s; in >> s;) v.push_back(s);
    return v;
  }();
  std::string seen;
  for (size_t i = 0; i + parts.size() <= words.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < parts.size() && match; ++k)
      match = words[i + k].page == p.page && words[i + k].text == parts[k];
    if (!match) continue;
    const Word& a = words[i];
    const Word& b = words[i + parts.size() - 1];
    double x = p.align == kLeft    ? a.xMin - Pt(p.left + p.margin)
               : p.align == kRight ? b.xMax - Pt(p.left + p.width - p.margin)
                                   : (a.xMin + b.xMax) / 2 - Pt(p.left + p.width / 2);
    double middle = (a.yMin + a.yMax) / 2;
    bool inside = p.height == 0 || (middle > Pt(p.top) && middle < Pt(p.top + p.height));
    if (std::abs(x) < 0.6 && inside) return;
    seen += "\n  at x " + std::to_string(a.xMin) + ".." + std::to_string(b.xMax) + " y " +
            std::to_string(a.yMin) + ".." + std::to_string(a.yMax);
  }
  ADD_FAILURE() << "page " << p.page << ": \"" << p.text << "\" not found in its memo"
                << (seen.empty() ? " (text missing)" : seen);
}

// A scratch run directory with copies of the bundled sample.
void CopySample() {
  const fs::path src = LUM_SOURCE_DIR;
  fs::create_directories("data");
  fs::create_directories("fonts");
  for (const char* f : {"test.dbf", "test.dbt", "test.json"})
    fs::copy_file(src / "data" / f, fs::path("data") / f);
  for (const auto& e : fs::directory_iterator(src / "fonts"))
    if (e.path().extension() == ".ttf") fs::copy_file(e.path(), "fonts" / e.path().filename());
}

std::string Fixture(const std::string& name) {
  return Quote(std::string(LUM_TEST_DATA) + "/" + name);
}

const std::string kFonts = " --fonts " + Quote(std::string(LUM_SOURCE_DIR) + "/fonts");
const std::string kOrders = "--design " + Fixture("orders.json") +
                            " --data Customers=" + Fixture("customers.dbf") +
                            " --data Orders=" + Fixture("orders.dbf") + kFonts;

}  // namespace

TEST(RenderChain, BundledSampleFromTheRunWithoutArguments) {
  lum::testsupport::ScratchDir dir;
  CopySample();
  Result run = Lumreport("");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "File created.\n");
  EXPECT_EQ(run.err, "");
  CheckPdf("lumreport.pdf", 2);

  // A4, margins 15; bands from the top: page header 9, title 25, data header
  // 7, group header 14 (country bar at 1, text margin 7), then the rows with
  // the memo field's notes at 6; the page footer (10) sits on the bottom
  // margin, its text at 3.
  const double header = 15, title = header + 9, group = title + 25 + 7, row = group + 14;
  const double footer = 297 - 15 - 10;
  std::vector<Word> words = Words("lumreport.pdf");
  for (const Placed& p : std::vector<Placed>{
           {1, "ACME Trading Ltd. – Accounts receivable", 15, header + 1, 110, 5, kLeft},
           {1, "Customer balances by country", 15 + 90, header + 1, 90, 5, kRight},
           {1, "Customer balances by country", 15 + 22, title + 3, 158, 9, kLeft},
           {1, "Germany", 15, group + 1, 180, 6.5, kLeft, 7},
           {1, "Balance (EUR)", 15 + 110, group + 8.5, 28, 5, kRight},
           {1, "Anna Müller", 15 + 10, row + 1, 48, 5, kLeft},
           {1, "1,520.40", 15 + 110, row + 1, 28, 5, kRight},
           {1, "Prefers contact by e-mail.", 15 + 10, row + 6, 128, 4, kLeft},
           // A long note wraps: its second line starts at the memo's left.
           {1, "to be called before any new shipment leaves.", 15 + 10, 0, 128, 0, kLeft},
           {1, "Active customer", 15 + 152, row + 1, 28, 5, kLeft},
           {1, "6 customers in Germany", 15 + 10, 0, 100, 0, kLeft},
           {1, "5,398.25", 15 + 110, 0, 28, 0, kRight},
           {1, "Page 1 of 2", 15 + 45, footer + 3, 90, 5, kCentre},
           // The group running over the page break is announced again.
           {2, "Spain (continued)", 15, header + 9 + 1, 180, 6.5, kLeft, 7},
           {2, "All countries: 30 customers", 15, 0, 110, 0, kLeft},
           {2, "24,847.45", 15 + 110, 0, 28, 0, kRight},
           {2, "Page 2 of 2", 15 + 45, footer + 3, 90, 5, kCentre},
       })
    ExpectPlaced(words, p);

  // The 64 x 64 logo stretched to 18 mm (90 dots per inch) and one check box
  // picture per customer: 25 active (ticked, 118 x 118), 5 inactive.
  std::string images = Shell("pdfimages -list lumreport.pdf").out;
  EXPECT_EQ(Count(images, "image      64    64  rgb     3   8  image  no"), 1) << images;
  EXPECT_NE(images.find(" 90    90 "), std::string::npos) << images;
  EXPECT_EQ(Count(images, "image     118   118"), 25) << images;
  EXPECT_EQ(Count(images, "image     119   118"), 5) << images;
}

TEST(RenderChain, MasterAndDetailTablesBoundByName) {
  lum::testsupport::ScratchDir dir;
  Result run = Lumreport("render " + kOrders + " -o out.pdf");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  CheckPdf("out.pdf", 1);
  // Margins 10, page header 10: customer bands (8) each followed by its own
  // orders (6); the other customers' orders are hidden and take no space.
  std::vector<Word> words = Words("out.pdf");
  for (const Placed& p : std::vector<Placed>{
           {1, "Orders by customer", 10, 11, 190, 6, kLeft},
           {1, "Alpha", 10, 21, 100, 6, kLeft},
           {1, "Apples", 20, 28.5, 100, 5, kLeft},
           {1, "12.50", 160, 28.5, 40, 5, kRight},
           {1, "Cherries", 20, 34.5, 100, 5, kLeft},
           {1, "Bravo", 10, 41, 100, 6, kLeft},
           {1, "Bread", 20, 48.5, 100, 5, kLeft},
           {1, "Charlie", 10, 55, 100, 6, kLeft},
           {1, "Eggs", 20, 68.5, 100, 5, kLeft},
           {1, "4.40", 160, 68.5, 40, 5, kRight},
           {1, "Page 1 of 1", 10, 297 - 10 - 10 + 2, 190, 6, kCentre},
       })
    ExpectPlaced(words, p);
}

TEST(RenderChain, SubsetAndCompressOptions) {
  lum::testsupport::ScratchDir dir;
  struct Case {
    const char* options;
    bool subset, compressed;
  } cases[] = {
      {"", false, false},
      {"--subset", true, false},
      {"--compress", false, true},
      {"--subset --compress", true, true},
  };
  std::string text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Result run = Lumreport("render " + kOrders + " -o out.pdf " + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Shell("qpdf --check out.pdf").status, 0);
    // Subset fonts carry a six-letter tag: "ABCDEF+LiberationSans".
    std::vector<std::string> rows = Lines(Shell("pdffonts out.pdf").out);
    ASSERT_EQ(rows.size(), 4u);  // heading, rule, regular and bold
    for (size_t i = 2; i < rows.size(); ++i) {
      bool tagged = rows[i].size() > 7 && rows[i][6] == '+';
      for (int k = 0; k < 6 && tagged; ++k) tagged = std::isupper(rows[i][k]);
      EXPECT_EQ(tagged, c.subset) << rows[i];
    }
    EXPECT_EQ(ReadFile("out.pdf").find("/FlateDecode") != std::string::npos, c.compressed);
    // The options change the encoding, never the text on the page.
    std::string now = Shell("pdftotext -layout out.pdf -").out;
    if (text.empty()) text = now;
    EXPECT_EQ(now, text);
  }
}

TEST(RenderChain, LayoutDumpOnStandardOutput) {
  lum::testsupport::ScratchDir dir;
  Result dump = Lumreport("render " + kOrders + " --dump-layout -");
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_TRUE(fs::is_empty(dir.path())) << "no -o: no PDF";
  std::vector<std::string> lines = Lines(dump.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "page 1 A4 portrait 210.00x297.00");
  // Only the orders shown are in the dump: hidden copies are dropped.
  EXPECT_EQ(Count(dump.out, "band CustomerBand "), 3) << dump.out;
  EXPECT_EQ(Count(dump.out, "band OrderBand "), 5) << dump.out;
  auto line = [&](const std::string& part) {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return l;
    return std::string();
  };
  EXPECT_NE(line("band CustomerBand TLumReportDataBand top=40.00 ").find(" h=8.00"),
            std::string::npos);
  EXPECT_NE(line("\"Cherries\"").find("text top=34.50 left=21.00 "), std::string::npos);

  // With -o as well, the same run writes both.
  Result both = Lumreport("render " + kOrders + " --dump-layout - -o out.pdf");
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, dump.out);
  EXPECT_EQ(Shell("qpdf --check out.pdf").status, 0);
}

TEST(RenderChain, SourceDateEpochGivesTheSameBytes) {
  lum::testsupport::ScratchDir dir;
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(Lumreport("render " + kOrders + " -o a.pdf --subset", epoch).status, 0);
  ASSERT_EQ(Lumreport("render " + kOrders + " -o b.pdf --subset", epoch).status, 0);
  std::string a = ReadFile("a.pdf");
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == ReadFile("b.pdf")) << "two runs differ";
  std::string info = Shell("TZ=UTC pdfinfo a.pdf").out;
  EXPECT_NE(info.find("Tue Nov 14 22:13:20 2023"), std::string::npos) << info;
}

TEST(RenderChain, FailuresExitOneWithOneLineAndNoPdf) {
  struct Case {
    const char* what;
    std::string args;
    std::string env;
    const char* message;  // part of the line
  } cases[] = {
      {"missing design", "--design nope.json --data Customers=" + Fixture("customers.dbf"), "",
       "Design file not found: nope.json"},
      {"missing table",
       "--design " + Fixture("orders.json") +
           " --data Customers=nope.dbf --data Orders=" + Fixture("orders.dbf"),
       "", "Table file not found: nope.dbf"},
      {"not a table",
       "--design " + Fixture("orders.json") + " --data Customers=" + Fixture("customers.dbf") +
           " --data Orders=bad.json",
       "", "Invalid DBF file"},
      {"bad JSON",
       "--design bad.json --data Customers=" + Fixture("customers.dbf") +
           " --data Orders=" + Fixture("orders.dbf"),
       "", "parse error"},
      {"unknown data name", kOrders + " --data Nobody=" + Fixture("orders.dbf"), "",
       "No page or band of the design takes data named \"Nobody\""},
      {"font not found",
       "--design " + Fixture("orders.json") + " --data Customers=" + Fixture("customers.dbf") +
           " --data Orders=" + Fixture("orders.dbf") + " --fonts nofonts",
       "", "Font not found: \"LiberationSans\""},
      {"bad SOURCE_DATE_EPOCH", kOrders, "SOURCE_DATE_EPOCH=soon", "lumreport: SOURCE_DATE_EPOCH"},
      {"a data band left without data",
       "--design " + Fixture("orders.json") + " --data Customers=" + Fixture("customers.dbf"), "",
       "Invalid report, detected 1 errors: Band \"OrderBand\" has no data assigned."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lum::testsupport::ScratchDir dir;
    std::ofstream("bad.json") << "{\"Report\": ";
    fs::create_directories("nofonts");
    Result r = Lumreport("render " + c.args + " -o out.pdf", c.env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("lumreport: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists("out.pdf"));
  }
}

TEST(RenderChain, NormalisedDesignRendersTheSameBytes) {
  // Reading and writing a design keeps what the run needs (data names, groups,
  // formulas): the normalised design gives the same PDF, byte for byte.
  lum::testsupport::ScratchDir dir;
  const std::string data =
      " --data Customers=" + Fixture("customers.dbf") + " --data Orders=" + Fixture("orders.dbf");
  const std::string fonts = " --fonts " + Quote(std::string(LUM_SOURCE_DIR) + "/fonts");
  Result norm = Lumreport("design normalize " + Fixture("orders.json") + " -o normal.json");
  ASSERT_EQ(norm.status, 0) << norm.err;
  const std::string env = "SOURCE_DATE_EPOCH=1700000000";
  Result a =
      Lumreport("render --design " + Fixture("orders.json") + data + fonts + " -o a.pdf", env);
  Result b = Lumreport("render --design normal.json" + data + fonts + " -o b.pdf", env);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(ReadFile("a.pdf") == ReadFile("b.pdf")) << "the normalised design renders otherwise";
}

TEST(RenderChain, NormalisedSampleRendersTheSameBytes) {
  // The bundled sample (groups with counts and sums in their footers, a
  // grand total) through the run without arguments, before and after
  // normalising its design.
  lum::testsupport::ScratchDir dir;
  CopySample();
  const std::string env = "SOURCE_DATE_EPOCH=1700000000";
  ASSERT_EQ(Lumreport("", env).status, 0);
  fs::rename("lumreport.pdf", "original.pdf");
  Result norm = Lumreport("design normalize data/test.json -o data/test.json");
  ASSERT_EQ(norm.status, 0) << norm.err;
  ASSERT_EQ(Lumreport("", env).status, 0);
  EXPECT_TRUE(ReadFile("original.pdf") == ReadFile("lumreport.pdf"))
      << "the normalised sample renders otherwise";
}

TEST(RenderChain, MissingMemoFileIsAWarningAndTheReportStillRenders) {
  lum::testsupport::ScratchDir dir;
  CopySample();
  fs::remove("data/test.dbt");
  Result run = Lumreport("");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "File created.\n");
  std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0].rfind("lumreport: data/test.dbf: warning: ", 0), 0u) << lines[0];
  EXPECT_FALSE(fs::exists("data/test.dbt"));  // reading never creates it
  CheckPdf("lumreport.pdf", 2);
}
