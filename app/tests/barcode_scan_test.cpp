// Barcodes printed by 'lumreport render' and read back by real scanners: the
// PDF of each case (app/tests/data/barcodes, written by
// make_barcode_fixtures.py) is rasterised at 300 DPI with pdftoppm and each
// page decoded by zbarimg, dmtxread or ZXingReader; the text must equal the
// value printed. The bars must be paths: no page carries a picture.
// A missing outside tool fails the tests: scripts/deps.sh installs them all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

// Its own namespace: the test programs are built as one unit, and the other
// process tests have helpers of the same names.
namespace lum::barcode_scan_test {
namespace {

namespace fs = std::filesystem;
using lum::testsupport::ReadFile;
using lum::testsupport::ScratchDir;

struct Result {
  int status = -1;
  std::string out;
};

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Runs a command line (without a shell); its standard error is joined to
// the output.
Result Shell(const std::string& command) {
  lum::testsupport::RunOptions merged;
  merged.mergeErr = true;
  const lum::testsupport::ProcessResult p = lum::testsupport::RunCommand(command, merged);
  return {p.status, p.out};
}

// The decoded bytes alone, with standard error out of the way (zbarimg
// complains there about a missing system bus).
Result Decode(const std::string& command) {
  const lum::testsupport::ProcessResult p = lum::testsupport::RunCommand(command);
  return {p.status, p.out};
}

const std::string kData = std::string(LUM_SOURCE_DIR) + "/app/tests/data/barcodes/";

bool RequireTools() {
  bool ok = true;
  for (const char* tool : {"pdftoppm", "pdfimages", "zbarimg", "dmtxread", "ZXingReader"})
    if (!lum::testsupport::ProgramAvailable(tool)) {
      ADD_FAILURE() << tool << " is not installed (scripts/deps.sh installs it)";
      ok = false;
    }
  return ok;
}

Result Render(const std::string& design, const std::string& pdf) {
  return Shell(Quote(std::string(LUM_BINARY_DIR) + "/cli/lumreport") + " render --design " +
               Quote(design) + " --data Codes=" + Quote(kData + "codes.dbf") + " --fonts " +
               Quote(std::string(LUM_SOURCE_DIR) + "/fonts") + " -o " + pdf);
}

// The pages of a PDF as PNG files at 300 DPI, in page order.
std::vector<std::string> Rasterise(const std::string& pdf, const std::string& prefix) {
  Result r = Shell("pdftoppm -r 300 -png " + pdf + " " + prefix);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> pages;
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().rfind(prefix + "-", 0) == 0) pages.push_back(e.path());
  std::sort(pages.begin(), pages.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return pages;
}

std::string DecodePage(const std::string& decoder, const std::string& png) {
  std::string command;
  if (decoder == "zbar")
    command = "zbarimg --raw -q " + png;
  else if (decoder == "zbar-upca")
    command = "zbarimg --raw -q -Supca.enable " + png;  // else read as EAN-13 with a leading 0
  else if (decoder == "dmtx")
    command = "dmtxread -N1 " + png;
  else
    command = "ZXingReader -bytes " + png;
  std::string out = Decode(command).out;
  if (decoder.rfind("zbar", 0) == 0 && !out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(BarcodeScan, EverySymbologyDecodesToTheValueOfItsField) {
  if (!RequireTools()) return;
  ScratchDir dir;
  const auto cases = nlohmann::json::parse(ReadFile(kData + "cases.json"));
  ASSERT_GE(cases.size(), 9u);
  for (const auto& c : cases) {
    const std::string name = c["case"];
    SCOPED_TRACE(name);
    const std::string pdf = name + ".pdf";
    Result run = Render(kData + name + ".json", pdf);
    ASSERT_EQ(run.status, 0) << run.out;
    // Only the heading line and its rule: no picture on any page.
    Result images = Shell("pdfimages -list " + pdf);
    EXPECT_EQ(std::count(images.out.begin(), images.out.end(), '\n'), 2) << images.out;
    const std::vector<std::string> pages = Rasterise(pdf, name);
    const auto& expected = c["expected"];
    ASSERT_EQ(pages.size(), expected.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string want = expected[i];
      EXPECT_EQ(DecodePage(c["decoder"], pages[i]), want) << "page " << i + 1;
    }
  }
}

TEST(BarcodeScan, BundledSampleCarriesAContactQRCode) {
  if (!RequireTools()) return;
  ScratchDir dir;
  fs::create_directories("data");
  fs::create_directories("fonts");
  for (const char* f : {"test.json", "test.dbf", "test.dbt"})
    fs::copy_file(fs::path(LUM_SOURCE_DIR) / "data" / f, fs::path("data") / f);
  for (const auto& e : fs::directory_iterator(fs::path(LUM_SOURCE_DIR) / "fonts"))
    if (e.path().extension() == ".ttf") fs::copy_file(e.path(), "fonts" / e.path().filename());
  Result run = Shell(Quote(std::string(LUM_BINARY_DIR) + "/cli/lumreport"));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> pages = Rasterise("lumreport.pdf", "sample");
  ASSERT_EQ(pages.size(), 2u);
  // One code, in the report summary on the last page.
  EXPECT_EQ(DecodePage("zbar", pages[0]), "");
  EXPECT_EQ(DecodePage("zbar", pages[1]),
            "ACME Trading Ltd., accounts receivable: Customer balances by country");
}

// A case's design changed by `edit`, written to the current directory.
std::string EditedDesign(const std::string& name, void (*edit)(nlohmann::ordered_json& code)) {
  auto design = nlohmann::ordered_json::parse(ReadFile(kData + name + ".json"));
  auto& band = design["Report"]["Pages"]["0"]["Children"]["0"]["DataBand"];
  edit(band["Children"]["0"]["Barcode"]);
  std::ofstream(name + "-edited.json") << design.dump(1);
  return name + "-edited.json";
}

TEST(BarcodeScan, ValuesThatCannotPrintStopTheRunNamingElementRecordAndReason) {
  ScratchDir dir;
  const struct {
    const char* Case;
    void (*Edit)(nlohmann::ordered_json&);
    const char* Parts[3];
  } cases[] = {
      // Letters for EAN-13: the case's first record is the 15th of the table.
      {"code39",
       [](nlohmann::ordered_json& c) { c["Symbology"] = "EAN13"; },
       {"Barcode \"Code\", record 15 of Codes", "\"ABC-123\" as EAN-13", "12 digits"}},
      {"ean13",
       [](nlohmann::ordered_json& c) { c["Data"] = "400638133393[Codes.GRP]"; },
       {"record 7 of Codes", "\"400638133393ean13\"", "13 with the check digit"}},
      // A wrong check digit.
      {"ean13",
       [](nlohmann::ordered_json& c) { c["Data"] = "4006381333932"; },
       {"record 7 of Codes", "\"4006381333932\" as EAN-13", "nvalid check digit"}},
      // Beyond the largest QR Code; the message quotes the value's start.
      {"qr",
       [](nlohmann::ordered_json& c) { c["Data"] = std::string(3000, 'x') + "[Codes.VAL]"; },
       {"Barcode \"Code\", record 23 of Codes", "xxxx... (3020 bytes)\" as QR Code", "long"}},
      {"c128",
       [](nlohmann::ordered_json& c) { c["Data"] = ""; },
       {"Barcode \"Code\", record 1 of Codes", "Code 128", "empty"}},
      // 0.5 mm modules make the code wider than its box.
      {"c128",
       [](nlohmann::ordered_json& c) { c["ModuleWidth"] = 0.5; },
       {"Barcode \"Code\"", "does not fit", "0.500 mm per module"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Case) + " " + c.Parts[1]);
    fs::remove("out.pdf");
    Result run = Render(EditedDesign(c.Case, c.Edit), "out.pdf");
    EXPECT_EQ(run.status, 1) << run.out;
    for (const char* part : c.Parts) EXPECT_NE(run.out.find(part), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists("out.pdf"));
  }
  // EmptyPrintsNothing: an empty value prints no bars, and the run goes on.
  Result run = Render(EditedDesign("c128",
                                   [](nlohmann::ordered_json& c) {
                                     c["Data"] = "";
                                     c["EmptyPrintsNothing"] = true;
                                   }),
                      "out.pdf");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::exists("out.pdf"));
}

TEST(BarcodeScan, DesignRoundTripKeepsEveryMember) {
  ScratchDir dir;
  const std::string edited = EditedDesign("qr", [](nlohmann::ordered_json& c) {
    c["Symbology"] = "PDF417";
    c["Data"] = "Pay [Codes.VAL] now";
    c["ShowText"] = true;
    c["TextFontName"] = "LiberationSans-Bold";
    c["TextFontSize"] = 11;
    c["QRErrorLevel"] = "H";
    c["QuietZone"] = false;
    c["ModuleWidth"] = 0.25;
    c["Rotation"] = 270;
    c["Color"] = 255;
    c["EmptyPrintsNothing"] = true;
  });
  const std::string lumreport = Quote(std::string(LUM_BINARY_DIR) + "/cli/lumreport");
  Result once = Shell(lumreport + " design normalize " + edited + " -o once.json");
  ASSERT_EQ(once.status, 0) << once.out;
  Result twice = Shell(lumreport + " design normalize once.json -o twice.json");
  ASSERT_EQ(twice.status, 0) << twice.out;
  EXPECT_EQ(ReadFile("once.json"), ReadFile("twice.json"));
  const auto doc = nlohmann::ordered_json::parse(ReadFile("once.json"));
  const auto& code =
      doc["Report"]["Pages"]["0"]["Children"]["0"]["DataBand"]["Children"]["0"]["Barcode"];
  const auto source = nlohmann::ordered_json::parse(ReadFile(edited));
  const auto& want =
      source["Report"]["Pages"]["0"]["Children"]["0"]["DataBand"]["Children"]["0"]["Barcode"];
  for (const char* member :
       {"Symbology", "Data", "ShowText", "TextFontName", "TextFontSize", "QRErrorLevel",
        "QuietZone", "ModuleWidth", "Rotation", "Color", "EmptyPrintsNothing", "VisibleExpr"})
    EXPECT_EQ(code[member], want[member]) << member << "\n" << code.dump(1);
}

}  // namespace
}  // namespace lum::barcode_scan_test
