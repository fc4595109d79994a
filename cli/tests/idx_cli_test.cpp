// `lumreport dbf info` with indexes and `lumreport dbf dump --index --filter`
// end to end, with the lumreport program of this build tree (a missing
// program fails the test).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/process.h"

namespace lum::dbf {
namespace {

using testsupport::LumreportProgram;

// The status and standard output of lumreport with the arguments of `args`.
std::pair<int, std::string> RunLum(const std::string& args) {
  testsupport::ProcessResult r = testsupport::RunLumreport(args, true);
  return {r.status, r.out};
}

class IndexCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(LumreportProgram()))
        << "the lumreport program is not built: " << LumreportProgram();
  }
  std::string table = "dbf/tests/data/idx/people.dbf";
};

TEST_F(IndexCli, InfoListsTags) {
  auto [status, out] = RunLum("dbf info " + table);
  ASSERT_EQ(status, 0);
  EXPECT_NE(out.find("BORNCITY   C  20  DTOS(BORN)+CITY"), std::string::npos) << out;
  auto [js, jout] = RunLum("dbf info " + table + " --json");
  ASSERT_EQ(js, 0);
  auto j = nlohmann::json::parse(jout);
  ASSERT_EQ(j["indexes"].size(), 5u);
  EXPECT_EQ(j["indexes"][3]["tag"], "PRICEDESC");
  EXPECT_EQ(j["indexes"][3]["descending"], true);
}

TEST_F(IndexCli, DumpInIndexOrderWithAFilter) {
  struct C {
    std::string args;
    std::vector<std::string> names;
  };
  const C cases[] = {
      {"--index QTY", {"adams", "Young", "Evans", "Miller", "Adams", "Baker", "Davis"}},
      {"--index QTY --filter \"CITY = 'Berlin'\"", {"Young", "Miller"}},
      {"--index city.ndx --filter \"QTY > 10\"", {"Miller", "Adams", "Baker", "Davis"}},
      {"--filter \"NAME = 'A*'\" --deleted", {"Adams"}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.args);
    auto [status, out] = RunLum("dbf dump " + table + " --json " + c.args);
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) names.push_back(nlohmann::json::parse(line)["NAME"]);
    EXPECT_EQ(names, c.names);
  }
  EXPECT_EQ(RunLum("dbf dump " + table + " --index NOPE").first, 1);
  EXPECT_EQ(RunLum("dbf dump " + table + " --filter \"QTY +\"").first, 1);
}

}  // namespace
}  // namespace lum::dbf
