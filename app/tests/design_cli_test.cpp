// lumreport design check / normalize run as a real process on small design
// documents: data names survive normalizing, and check tells a band that
// names its data (bound when the report runs) from one that names none.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/streaming/lumreportjsonstreamer.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

using lum::testsupport::ReadFile;

using TJSON = lum::report::TLumReportJSONStreamer::TJSON;

using lum::testsupport::ProcessResult;
using lum::testsupport::RunLumreport;

// One page with the given "Data" member and data bands given as {name, data
// name}; an empty band data name writes no "Data" member. The page always
// has its member (empty for none): a page without it would take the first
// band's, as the reader looks a missing member up in nested objects.
std::string Design(const std::string& pageData,
                   const std::vector<std::pair<std::string, std::string>>& bands) {
  TJSON page = {{"Name", "Page1"}, {"Data", pageData}};
  TJSON children = TJSON::object();
  for (size_t i = 0; i < bands.size(); ++i) {
    TJSON band = {{"Name", bands[i].first}};
    if (!bands[i].second.empty()) band["Data"] = bands[i].second;
    children[std::to_string(i)] = {{"DataBand", band}};
  }
  page["Children"] = children;
  return TJSON{{"Report", {{"Name", "R"}, {"Pages", {{"0", page}}}}}}.dump();
}

}  // namespace

TEST(CliDesign, NormalizeKeepsDataNamesOfUnboundSources) {
  lum::testsupport::ScratchDir dir;
  std::ofstream("in.json") << Design("Orders", {{"Lines", ""}, {"Custs", "Customers"}});
  auto r = RunLumreport("design normalize in.json -o out.json");
  ASSERT_EQ(r.status, 0) << r.out;
  TJSON page = TJSON::parse(ReadFile("out.json"))["Report"]["Pages"]["0"];
  EXPECT_EQ(page["Data"], "Orders");
  EXPECT_FALSE(page["Children"]["0"]["DataBand"].contains("Data"));
  EXPECT_EQ(page["Children"]["1"]["DataBand"]["Data"], "Customers");
  // Normalizing the normalized design changes nothing.
  auto again = RunLumreport("design normalize out.json");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out, ReadFile("out.json"));
}

TEST(CliDesign, CheckNotesNamedDataAndStrictFailsOnlyUnnamed) {
  struct Case {
    const char* what;
    std::string design;
    bool strict;
    int status;
    std::vector<std::string> expected;  // substrings of the output
  } cases[] = {
      {"band names its data",
       Design("", {{"Lines", "Orders"}}),
       true,
       0,
       {"valid design",
        "note: Band \"Lines\" has no data assigned. (names data \"Orders\", bound when the "
        "report runs)"}},
      {"page names the data of its bands",
       Design("Orders", {{"Lines", ""}}),
       true,
       0,
       {"names data \"Orders\""}},
      {"band names no data, strict",
       Design("", {{"Lines", ""}}),
       true,
       1,
       {"invalid design (1 problem)", "  Band \"Lines\" has no data assigned."}},
      {"band names no data, not strict",
       Design("", {{"Lines", ""}}),
       false,
       0,
       {"note: Band \"Lines\" has no data assigned. (data is bound when the report runs)"}},
      {"one named, one not, strict",
       Design("", {{"Lines", "Orders"}, {"Loose", ""}}),
       true,
       1,
       {"invalid design (1 problem)", "  Band \"Loose\" has no data assigned."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lum::testsupport::ScratchDir dir;
    std::ofstream("d.json") << c.design;
    auto r = RunLumreport(std::string("design check ") + (c.strict ? "--strict " : "") + "d.json");
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const std::string& s : c.expected) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
  }
}

// Column settings, the order of detail loops and the data name of an
// aggregate pass through normalize and check like any other member.
TEST(CliDesign, ColumnsDisplayPositionAndDataNamePassThrough) {
  lum::testsupport::ScratchDir dir;
  TJSON doc = TJSON::parse(Design("Orders", {{"Lines", ""}, {"Notes", "Notes"}}));
  TJSON& page = doc["Report"]["Pages"]["0"];
  page["ColumnCount"] = 2;
  page["ColumnGap"] = 4.5;
  page["ColumnLayout"] = "clHorizontal";
  page["Children"]["1"]["DataBand"]["MasterBand"] = "Lines";
  page["Children"]["1"]["DataBand"]["DisplayPosition"] = 3;
  doc["Report"]["Variables"] = {
      {"0", {{"Name", "Lines"}, {"Expression", "count"}, {"DataName", "Orders"}}}};
  std::ofstream("in.json") << doc.dump();
  auto r = RunLumreport("design normalize in.json -o out.json");
  ASSERT_EQ(r.status, 0) << r.out;
  TJSON out = TJSON::parse(ReadFile("out.json"))["Report"];
  EXPECT_EQ(out["Pages"]["0"]["ColumnCount"], 2);
  EXPECT_EQ(out["Pages"]["0"]["ColumnGap"], 4.5);
  EXPECT_EQ(out["Pages"]["0"]["ColumnLayout"], "clHorizontal");
  EXPECT_EQ(out["Pages"]["0"]["Children"]["1"]["DataBand"]["DisplayPosition"], 3);
  EXPECT_FALSE(out["Pages"]["0"]["Children"]["0"]["DataBand"].contains("DisplayPosition"));
  EXPECT_EQ(out["Variables"]["0"]["DataName"], "Orders");
  auto again = RunLumreport("design normalize out.json");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out, ReadFile("out.json"));
  auto check = RunLumreport("design check out.json");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("valid design \"R\": 1 page(s), 2 band(s), 0 element(s), 0 image(s), "
                           "1 variable(s)"),
            std::string::npos)
      << check.out;
}
