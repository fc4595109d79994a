// PDF options of render, checked with outside readers. Password-protected
// output: qpdf decrypts and checks it and reports the method and
// permissions, poppler reads the same text as from the plain file with the
// password and nothing without. The outline of groups: mutool lists the
// entries and their pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/tests_common.h"

namespace {

namespace fs = std::filesystem;
using lum::test::ProcessResult;
using lum::test::RunLumreport;

// Standard output of a shell command, and its exit status.
std::pair<int, std::string> CaptureCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

std::string OrdersArgs() {
  const std::string data = LUM_TEST_DATA;
  return "render --design '" + data + "/orders.json' --data Customers='" + data +
         "/customers.dbf' --data Orders='" + data + "/orders.dbf' --fonts '" +
         std::string(LUM_SOURCE_DIR) + "/fonts'";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(Encryption, Aes256FileOpensWithThePasswordOnlyAndKeepsItsText) {
  lum::test::ScratchDir dir;
  std::ofstream("user.txt") << "open sesame\r\n";
  std::ofstream("owner.txt") << "owner only\n";
  ProcessResult plain = RunLumreport(OrdersArgs() + " -o plain.pdf", true);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ProcessResult r = RunLumreport(OrdersArgs() +
                                     " -o locked.pdf --encrypt --user-password-file user.txt"
                                     " --owner-password-file owner.txt --permissions print,copy",
                                 true);
  ASSERT_EQ(r.status, 0) << r.err;

  auto [check, checkOut] = CaptureCommand("qpdf --check --password='open sesame' locked.pdf");
  EXPECT_EQ(check, 0) << checkOut;
  EXPECT_TRUE(Has(checkOut, "No syntax or stream encoding errors")) << checkOut;
  auto [show, shown] = CaptureCommand("qpdf --show-encryption --password='open sesame' locked.pdf");
  EXPECT_EQ(show, 0);
  EXPECT_TRUE(Has(shown, "R = 6")) << shown;
  EXPECT_TRUE(Has(shown, "stream encryption method: AESv3")) << shown;
  EXPECT_TRUE(Has(shown, "string encryption method: AESv3")) << shown;
  EXPECT_TRUE(Has(shown, "print high resolution: allowed")) << shown;
  EXPECT_TRUE(Has(shown, "extract for any purpose: allowed")) << shown;
  EXPECT_TRUE(Has(shown, "modify anything: not allowed")) << shown;
  auto [owner, ownerOut] = CaptureCommand("qpdf --check --password='owner only' locked.pdf");
  EXPECT_EQ(owner, 0);
  EXPECT_TRUE(Has(ownerOut, "Supplied password is owner password")) << ownerOut;

  auto [textStatus, text] = CaptureCommand("pdftotext -upw 'open sesame' locked.pdf -");
  EXPECT_EQ(textStatus, 0);
  EXPECT_EQ(text, CaptureCommand("pdftotext plain.pdf -").second);
  EXPECT_TRUE(Has(text, "Orders by customer")) << text;
  EXPECT_NE(CaptureCommand("pdftotext locked.pdf -").first, 0) << "readable without password";
  EXPECT_NE(CaptureCommand("pdftotext -upw wrong locked.pdf -").first, 0);
  // Nothing of the text is in the file's bytes.
  EXPECT_FALSE(Has(lum::test::ReadFile("locked.pdf"), "lumreport tests"));
}

TEST(Encryption, DefaultPermissionsAllowEverything) {
  lum::test::ScratchDir dir;
  std::ofstream("user.txt") << "";  // no password to open; the owner's is random
  ProcessResult r =
      RunLumreport(OrdersArgs() + " -o open.pdf --encrypt --user-password-file user.txt", true);
  ASSERT_EQ(r.status, 0) << r.err;
  auto [show, shown] = CaptureCommand("qpdf --show-encryption open.pdf");
  EXPECT_EQ(show, 0);
  EXPECT_TRUE(Has(shown, "modify anything: allowed")) << shown;
  EXPECT_TRUE(Has(shown, "Supplied password is user password")) << shown;
  EXPECT_EQ(CaptureCommand("pdftotext open.pdf - | head -1").second, "Orders by customer\n");
}

TEST(Encryption, BadPasswordsAndOptionsFailWithoutAFile) {
  lum::test::ScratchDir dir;
  std::ofstream("long.txt") << std::string(128, 'x');
  std::ofstream("accent.txt") << "caf\xC3\xA9";
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--encrypt --user-password-file none.txt", 1, "\"none.txt\": No such file"},
      {"--encrypt --user-password-file long.txt", 1, "longer than the 127 bytes"},
      {"--encrypt --user-password-file accent.txt", 1, "printable ASCII"},
      {"--encrypt", 2, "--encrypt needs --user-password-file"},
      {"--user-password-file long.txt", 2, "password files are for --encrypt"},
      {"--encrypt --user-password-file long.txt --permissions print,fly", 2, "'fly'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProcessResult r = RunLumreport(OrdersArgs() + " -o out.pdf " + c.args, true);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    EXPECT_FALSE(fs::exists("out.pdf"));
  }
}

TEST(Outline, GroupHeadersGiveEntriesThatShowWhenTheFileOpens) {
  lum::test::ScratchDir dir;
  // The master/detail fixture with a group per customer, each naming its
  // customer in the outline.
  auto design = nlohmann::ordered_json::parse(
      lum::test::ReadFile(std::string(LUM_TEST_DATA) + "/orders.json"));
  auto& children = design["Report"]["Pages"]["0"]["Children"];
  nlohmann::ordered_json grouped = nlohmann::ordered_json::object();
  int n = 0;
  for (auto& [key, child] : children.items()) {
    if (child.contains("DataBand") && child["DataBand"]["Name"] == "CustomerBand")
      grouped[std::to_string(n++)]["GroupHeaderBand"] = {
          {"Name", "CustomerGroup"}, {"Data", "Customers"},
          {"GroupCondition", "Customers.NAME"}, {"OutlineText", "Customer [Customers.NAME]"},
          {"Layout", {{"Top", 0}, {"Left", 0}, {"Width", 180}, {"Height", 1}}}};
    grouped[std::to_string(n++)] = child;
  }
  children = grouped;
  std::ofstream("grouped.json") << design.dump();
  const std::string data = LUM_TEST_DATA;
  const std::string args = "render --design grouped.json --data Customers='" + data +
                           "/customers.dbf' --data Orders='" + data + "/orders.dbf' --fonts '" +
                           std::string(LUM_SOURCE_DIR) + "/fonts'";
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    ProcessResult r = RunLumreport(args + " -o out.pdf" + (shown ? " --outline" : ""), true);
    ASSERT_EQ(r.status, 0) << r.err;
    auto [status, outline] = CaptureCommand("mutool show out.pdf outline");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(outline,
              "|\t\"Customer Alpha\"\t#page=1&zoom=nan,0,56.690004\n"
              "|\t\"Customer Bravo\"\t#page=1&zoom=nan,0,116.21997\n"
              "|\t\"Customer Charlie\"\t#page=1&zoom=nan,0,158.73999\n");
    EXPECT_EQ(Has(lum::test::ReadFile("out.pdf"), "/PageMode /UseOutlines"), shown);
  }
  // An outline formula that fails stops the run, naming the band and record.
  fs::remove("out.pdf");
  const std::string text = design.dump();
  std::ofstream("grouped.json") << std::string(text).replace(
      text.find("Customer [Customers.NAME]"), 25, "Customer [Customers.NOPE]");
  ProcessResult bad = RunLumreport(args + " -o out.pdf", true);
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Has(bad.err, "Group header \"CustomerGroup\", record 1: outline text")) << bad.err;
  EXPECT_FALSE(fs::exists("out.pdf"));
}
