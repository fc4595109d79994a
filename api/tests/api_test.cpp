// The public facade, used only through its installed header.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "lumreport/lumreport.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = LUM_SOURCE_DIR "/app/tests/data";

// A fresh working folder for one test, removed afterwards.
class Scratch {
 public:
  // The current folder is remembered before anything changes. Process id and test name make the
  // new folder's name, so tests running side by side don't share one.
  Scratch() : old_(fs::current_path()) {
    dir_ = fs::temp_directory_path() /
           ("api_tests_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier, aborted run with the same id may have left; the checks that a file
    // is absent rely on an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // From here on relative names such as "out.pdf" land in the scratch folder. Input files
    // therefore need the full paths built from LUM_SOURCE_DIR.
    fs::current_path(dir_);
    lumreport::addFontFolder(LUM_SOURCE_DIR "/fonts/");
  }
  ~Scratch() {
    // Leaves the folder before removing it, so the process isn't left in a working folder that no
    // longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

 private:
  fs::path old_, dir_;
};

// Returns only what the command prints to standard output. The exit status is dropped, so callers
// append "&& echo ok" to see success, and a command that can't start gives an empty string.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The name is put in single quotes, so it must not contain one. If pdftotext fails, the text is
// empty and the caller's searches fail.
std::string PdfText(const std::string& file) {
  return Shell("pdftotext -layout '" + file + "' - 2>/dev/null");
}

// One data band over "People", one memo per field, and an optional detail.
std::string PeopleDesign(bool withDetail = false) {
  // The detail text begins with a comma because it is inserted right after element "0". MasterBand
  // ties the pets to the "Row" band, so they print under each person.
  std::string detail =
      withDetail ? R"(, "1": {"DataBand": {"Name": "PetRow", "Data": "Pets", "MasterBand": "Row",
            "Layout": {"Top": 0, "Left": 0, "Width": 190, "Height": 6},
            "Children": {"0": {"Memo": {"Name": "PetText",
              "Layout": {"Top": 0, "Left": 10, "Width": 100, "Height": 5}, "Text": "pet [Pets.PET]"}}}}})"
                 : "";
  return R"({"Report": {"Name": "People", "Pages": {"0": {
    "Name": "Page1", "FontName": "LiberationSans", "FontSize": 10,
    "Margins": {"Top": 10, "Left": 10, "Bottom": 10, "Right": 10},
    "Children": {
      "0": {"DataBand": {"Name": "Row", "Data": "People",
            "Layout": {"Top": 0, "Left": 0, "Width": 190, "Height": 6},
            "Children": {"0": {"Memo": {"Name": "RowText",
              "Layout": {"Top": 0, "Left": 0, "Width": 150, "Height": 5},
              "Text": "[People.NAME] is [People.AGE] born [People.BORN]"}}}}})" +
         detail + "}}}}}";
}

// The order matters: rows carry values by position, so each row must give ID, NAME, AGE and BORN
// in this sequence.
std::vector<lumreport::Field> PeopleFields() {
  return {{"ID", lumreport::FieldType::Integer},
          {"NAME", lumreport::FieldType::Text},
          {"AGE", lumreport::FieldType::Integer},
          {"BORN", lumreport::FieldType::DateTime}};
}

// An adapter over the caller's own rows.
class People : public lumreport::RowSource {
 public:
  std::vector<lumreport::Field> fields() override { return PeopleFields(); }
  // Starts again from the first person. The counter lets a test see that the report really used
  // this object.
  void rewind() override {
    next_ = 0;
    ++rewinds;
  }
  bool next(std::vector<lumreport::Value>& row) override {
    static const char* names[] = {"Ada", "Brian", "Chen"};
    if (next_ >= 3) return false;
    // The casts pick the right alternative of Value: a bare int or a character pointer could be
    // ambiguous or land in another one. The first row is 1, Ada, 30, 1990-02-03.
    row = {std::int64_t(next_ + 1), std::string(names[next_]), std::int64_t(30 + next_),
           lumreport::DateTime{1990 + next_, 2, 3}};
    ++next_;
    return true;
  }
  int rewinds = 0;

 private:
  int next_ = 0;
};

}  // namespace

TEST(Api, RendersNamedTablesToAFileAndToAStreamWithTheSameBytes) {
  Scratch s;
  lumreport::Report report = lumreport::Report::fromFile(kData + "/orders.json");
  report.bindData("Customers", kData + "/customers.dbf");
  report.bindData("Orders", kData + "/orders.dbf");
  lumreport::RenderOptions o;
  // Fixed because the creation date is part of the PDF; with the time of each run, the two outputs
  // compared below could differ.
  o.creationTime = 1700000000;
  o.compress = true;
  o.subset = true;
  const int pages = report.render("out.pdf", o);
  EXPECT_GT(pages, 0);
  EXPECT_EQ(Shell("qpdf --check out.pdf >/dev/null 2>&1 && echo ok"), "ok\n");
  // The pattern is anchored at both ends, so a count of 1 means pdfinfo reports exactly the number
  // render returned; 1 can't match 12.
  EXPECT_EQ(Shell("pdfinfo out.pdf | grep -c '^Pages: *" + std::to_string(pages) + "$'"), "1\n");
  std::ostringstream stream;
  // Renders the same report object a second time, which also shows that a run leaves its bindings
  // usable.
  EXPECT_EQ(report.render(stream, o), pages);
  std::ifstream in("out.pdf", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared inside EXPECT_TRUE so that a failure prints the short note and not two whole PDFs.
  EXPECT_TRUE(stream.str() == file) << "a fixed creation time gives equal bytes";
}

TEST(Api, CallersOwnSourcesAdapterAndPushedRowsWithALink) {
  Scratch s;
  auto people = std::make_unique<People>();
  // Ownership moves to the report below, so a plain pointer is kept for reading the counter. It
  // stays valid because the report lives to the end of the test.
  People* seen = people.get();
  lumreport::Report report = lumreport::Report::fromString(PeopleDesign(true));
  report.bindSource("People", std::move(people));
  report.bindRows("Pets",
                  {{"OWNER", lumreport::FieldType::Integer}, {"PET", lumreport::FieldType::Text}},
                  [](lumreport::RowSink& sink) {
                    sink.push({std::int64_t(1), std::string("cat")});
                    sink.push({std::int64_t(3), std::string("owl")});
                    // Pushed after the owl on purpose: Ada's pets are not next to each other, so
                    // the link has to search all rows and not stop at the first foreign owner.
                    sink.push({std::int64_t(1), std::string("dog")});
                  });
  report.link("Pets", "OWNER", "People", "ID");
  // Three people and three pets make six rows of 6 mm, 36 mm in all, which fit on one page.
  EXPECT_EQ(report.render("people.pdf"), 1);
  // Only a lower bound, since how often the engine starts a source is its own affair.
  EXPECT_GE(seen->rewinds, 1);
  const std::string text = PdfText("people.pdf");
  for (const char* part : {"Ada is 30 born 1990-02-03", "Brian is 31", "Chen is 32"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  // The link limits the pets to their owner: Ada's two, none for Brian.
  const size_t ada = text.find("Ada"), brian = text.find("Brian"), chen = text.find("Chen");
  const size_t cat = text.find("pet cat"), dog = text.find("pet dog"), owl = text.find("pet owl");
  ASSERT_NE(cat, std::string::npos) << text;
  // The positions in the text show the nesting: both pets stand after Ada and before Brian, in the
  // order they were pushed.
  EXPECT_TRUE(ada < cat && cat < dog && dog < brian) << text;
  EXPECT_TRUE(chen < owl) << text;
}

TEST(Api, ProgressSeesEveryPageAndCanCancelLeavingNoFile) {
  Scratch s;
  lumreport::Report report = lumreport::Report::fromFile(kData + "/orders.json");
  report.bindData("Customers", kData + "/customers.dbf");
  report.bindData("Orders", kData + "/orders.dbf");
  std::vector<int> seen;
  lumreport::RenderOptions o;
  o.progress = [&](int pages) {
    seen.push_back(pages);
    return true;
  };
  const int pages = report.render("all.pdf", o);
  // One call per page, the last with the full count. Asserted, because back() on an empty vector
  // would be undefined.
  ASSERT_EQ(static_cast<int>(seen.size()), pages);
  EXPECT_EQ(seen.back(), pages);
  // Refuses at the first call, which comes after page 1 is drawn, hence the singular "1 page" in
  // the expected message.
  o.progress = [](int) { return false; };
  try {
    report.render("cancelled.pdf", o);
    FAIL() << "not cancelled";
  } catch (const lumreport::Error& e) {
    EXPECT_TRUE(e.cancelled());
    EXPECT_EQ(std::string(e.what()), "lumreport: the run was cancelled after 1 page");
  }
  // The output is put in place only by the final commit, which a cancelled run never reaches.
  EXPECT_FALSE(fs::exists("cancelled.pdf"));
}

// PNG and SVG through the picture exporter, one file per page as the
// command line writes them; a failed or cancelled run leaves none.
TEST(Api, RendersPicturesPerPageWithDpiAndPages) {
  Scratch s;
  // A hundred rows of 6 mm: three pages.
  lumreport::Report report = lumreport::Report::fromString(PeopleDesign());
  // An A4 page of 297 mm less two margins of 10 mm leaves 277 mm, room for 46 rows of 6 mm. A
  // hundred rows fill 46, 46 and 8.
  report.bindRows("People", PeopleFields(), [](lumreport::RowSink& sink) {
    for (int i = 0; i < 100; ++i)
      sink.push({std::int64_t(i), std::string("Row"), std::int64_t(i), lumreport::DateTime{}});
  });
  lumreport::RenderOptions o;
  o.format = "png";
  o.dpi = 72;
  const int pages = report.render("orders.png", o);
  ASSERT_EQ(pages, 3);
  // Builds the names as the exporter does, with the page number padded to three digits:
  // orders-001.png.
  auto name = [](const std::string& ext, int page) {
    char n[32];
    std::snprintf(n, sizeof n, "orders-%03d.", page);
    return n + ext;
  };
  for (int page = 1; page <= pages; ++page) ASSERT_TRUE(fs::exists(name("png", page))) << page;
  EXPECT_FALSE(fs::exists(name("png", pages + 1)));
  // A4 at 72 dpi, read from the PNG header by an outside tool.
  EXPECT_EQ(Shell("file -b " + name("png", 1) + " | grep -o '[0-9]* x [0-9]*'"), "595 x 842\n");

  // Upper case on purpose, to show that the format name ignores letter case.
  o.format = "SVG";
  // Zero as the last page means no upper end, so pages 2 and 3 are written and page 1 is not. The
  // returned count is still the whole report's 3.
  o.pages = {{2, 0}};
  EXPECT_EQ(report.render("orders.svg", o), pages);
  EXPECT_FALSE(fs::exists(name("svg", 1)));
  for (int page = 2; page <= pages; ++page)
    EXPECT_EQ(Shell("rsvg-convert " + name("svg", page) + " > page.png && echo ok"), "ok\n");

  // Past the last page, a cancelled run, a stream: an Error and no pictures.
  o.format = "png";
  // The first range is good, so page 1 is written during the run. The second asks for page 4 of 3,
  // which shows only afterwards, and the written page must then be taken away.
  o.pages = {{1, 1}, {pages + 1, pages + 1}};
  EXPECT_THROW(report.render("past.png", o), lumreport::Error);
  EXPECT_FALSE(fs::exists("past-001.png"));
  // The ranges must go, or the run would fail on page 4 and not by cancelling.
  o.pages.clear();
  // Lets page 1 through and stops at page 2, so there is a written picture for the cancelled run
  // to remove.
  o.progress = [](int page) { return page < 2; };
  try {
    report.render("cancelled.png", o);
    ADD_FAILURE() << "not cancelled";
  } catch (const lumreport::Error& e) {
    EXPECT_TRUE(e.cancelled());
  }
  EXPECT_FALSE(fs::exists("cancelled-001.png"));
  std::ostringstream stream;
  // The stream version refuses PNG before the report starts, so the cancelling callback still set
  // in the options plays no part.
  EXPECT_THROW(report.render(stream, o), lumreport::Error);
}

TEST(Api, EveryFailureIsOneErrorWithTheCommandLinesLine) {
  Scratch s;
  // Each case holds a label for messages, an action that must throw, and a piece of text the error
  // has to contain.
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* part;
  } cases[] = {
      {"missing design", [] { lumreport::Report::fromFile("nope.json"); }, "nope.json"},
      {"not JSON", [] { lumreport::Report::fromString("{\"Report\": ", "mine"); }, "mine: "},
      {"unknown element",
       [] {
         lumreport::Report::fromString(
             R"({"Report": {"Pages": {"0": {"Children": {"0": {"Blob": {}}}}}}})");
       },
       "Unable to find registered report element <Blob>"},
      {"missing table",
       [] { lumreport::Report::fromString(PeopleDesign()).bindData("People", "nope.dbf"); },
       "nope.dbf"},
      {"data nobody takes",
       [] {
         // Binding an unwanted name is accepted at first; the complaint comes at render, when the
         // sources are matched with the design.
         auto r = lumreport::Report::fromString(PeopleDesign());
         r.bindSource("People", std::make_unique<People>());
         r.bindSource("Nobody", std::make_unique<People>());
         r.render("x.pdf");
       },
       "No page or band of the design takes data named \"Nobody\""},
      {"unknown format",
       [] {
         // The format decides, not the file name: "x.pdf" doesn't rescue an unknown format.
         auto r = lumreport::Report::fromString(PeopleDesign());
         r.bindSource("People", std::make_unique<People>());
         lumreport::RenderOptions o;
         o.format = "tiff";
         r.render("x.pdf", o);
       },
       "Unknown output format \"tiff\""},
      {"resolution out of range",
       [] {
         auto r = lumreport::Report::fromString(PeopleDesign());
         r.bindSource("People", std::make_unique<People>());
         lumreport::RenderOptions o;
         o.format = "png";
         o.dpi = 0;
         r.render("x.png", o);
       },
       "0 dpi"},
      {"backward page range",
       [] {
         auto r = lumreport::Report::fromString(PeopleDesign());
         r.bindSource("People", std::make_unique<People>());
         lumreport::RenderOptions o;
         o.format = "svg";
         o.pages = {{3, 2}};
         r.render("x.svg", o);
       },
       "3-2"},
      {"row of the wrong width",
       [] {
         // The row has one value while PeopleFields names four; the width is checked when the run
         // fetches the row, not when the data is bound.
         auto r = lumreport::Report::fromString(PeopleDesign());
         r.bindRows("People", PeopleFields(),
                    [](lumreport::RowSink& sink) { sink.push({std::string("x")}); });
         r.render("x.pdf");
       },
       "a row has 1 values for 4 fields"},
      {"main table without the button's bands",
       [] {
         // The design's only band is called "Row". Binding looks for DataHeaderBand1 first, so
         // that is the name in the message, and it fails here without a render.
         lumreport::Report::fromString(PeopleDesign())
             .bindMainTable(LUM_SOURCE_DIR "/data/test.dbf");
       },
       "DataHeaderBand1"},
  };
  // An action that returns is reported and the loop goes on, so one run shows every failing case.
  // An exception of another type escapes the handler and fails the test.
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const lumreport::Error& e) {
      const std::string what = e.what();
      // Position 0 means the prefix opens the line. Together with the newline check below, this
      // holds the message to the single line ErrorLine builds.
      EXPECT_EQ(what.rfind("lumreport: ", 0), 0u) << c.name << ": " << what;
      EXPECT_NE(what.find(c.part), std::string::npos) << c.name << ": " << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << c.name << ": " << what;
      EXPECT_FALSE(e.cancelled());
    }
  }
  // Several cases above render to this name and fail at different stages; none may leave a file.
  EXPECT_FALSE(fs::exists("x.pdf"));
}

TEST(Api, VersionIsTheProjects) {
  // The library's version and the expected one come from separate build definitions, so this
  // catches the two drifting apart.
  EXPECT_EQ(lumreport::version(), LUM_PROJECT_VERSION);
}
