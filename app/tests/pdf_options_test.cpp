// PDF options of render, checked with outside readers. Password-protected
// output: qpdf decrypts and checks it and reports the method and
// permissions, poppler reads the same text as from the plain file with the
// password and nothing without. The outline of groups: mutool lists the
// entries and their pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

namespace fs = std::filesystem;
using lum::testsupport::ProcessResult;
using lum::testsupport::RunLumreport;

// Standard output of a command line (run without a shell), and its exit
// status.
std::pair<int, std::string> CaptureCommand(const std::string& command) {
  const lum::testsupport::ProcessResult r = lum::testsupport::RunCommand(command);
  return {r.status, r.out};
}

// The render command without an output file: callers append " -o FILE" and further options, each
// starting with a space. The paths are in single quotes so that a space in a directory name does
// not split an argument.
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

// Renders the same report plain and encrypted, then compares what outside readers get from each,
// so the plain file is the reference for the text.
TEST(Encryption, Aes256FileOpensWithThePasswordOnlyAndKeepsItsText) {
  lum::testsupport::ScratchDir dir;
  // One file ends in CR LF and the other in LF, while the passwords given to the readers below
  // have no line end: both endings must be dropped when the file is read.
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
  // Revision 6 of the standard security handler is the AES-256 one; AESv3 below is its cipher for
  // streams and strings.
  EXPECT_TRUE(Has(shown, "R = 6")) << shown;
  EXPECT_TRUE(Has(shown, "stream encryption method: AESv3")) << shown;
  EXPECT_TRUE(Has(shown, "string encryption method: AESv3")) << shown;
  EXPECT_TRUE(Has(shown, "print high resolution: allowed")) << shown;
  EXPECT_TRUE(Has(shown, "extract for any purpose: allowed")) << shown;
  // Modifying is missing from "print,copy", so naming some permissions has to deny the others.
  EXPECT_TRUE(Has(shown, "modify anything: not allowed")) << shown;
  auto [owner, ownerOut] = CaptureCommand("qpdf --check --password='owner only' locked.pdf");
  EXPECT_EQ(owner, 0);
  // The owner's password must open the file too, and be recognised as the owner's rather than the
  // user's.
  EXPECT_TRUE(Has(ownerOut, "Supplied password is owner password")) << ownerOut;

  auto [textStatus, text] = CaptureCommand("pdftotext -upw 'open sesame' locked.pdf -");
  EXPECT_EQ(textStatus, 0);
  // Equal text shows that encryption changed neither the content streams nor the maps from glyphs
  // to characters.
  EXPECT_EQ(text, CaptureCommand("pdftotext plain.pdf -").second);
  EXPECT_TRUE(Has(text, "Orders by customer")) << text;
  EXPECT_NE(CaptureCommand("pdftotext locked.pdf -").first, 0) << "readable without password";
  EXPECT_NE(CaptureCommand("pdftotext -upw wrong locked.pdf -").first, 0);
  // Nothing of the text is in the file's bytes.
  EXPECT_FALSE(Has(lum::testsupport::ReadFile("locked.pdf"), "lumreport tests"));
}

TEST(Encryption, DefaultPermissionsAllowEverything) {
  lum::testsupport::ScratchDir dir;
  std::ofstream("user.txt") << "";  // no password to open; the owner's is random
  ProcessResult r =
      RunLumreport(OrdersArgs() + " -o open.pdf --encrypt --user-password-file user.txt", true);
  ASSERT_EQ(r.status, 0) << r.err;
  // No password is passed, so qpdf tries the empty one, which is the user password here.
  auto [show, shown] = CaptureCommand("qpdf --show-encryption open.pdf");
  EXPECT_EQ(show, 0);
  EXPECT_TRUE(Has(shown, "modify anything: allowed")) << shown;
  EXPECT_TRUE(Has(shown, "Supplied password is user password")) << shown;
  const std::string text = CaptureCommand("pdftotext open.pdf -").second;
  // Compares the first line with its line end: the newline is at index 18, so 19 characters are
  // taken. With no newline at all, npos + 1 wraps to 0 and the empty string fails the check.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Orders by customer\n");
}

TEST(Encryption, BadPasswordsAndOptionsFailWithoutAFile) {
  lum::testsupport::ScratchDir dir;
  // One byte over the limit of 127, to test the boundary itself.
  std::ofstream("long.txt") << std::string(128, 'x');
  // The last letter is two bytes in UTF-8, both above 127 and so outside ASCII.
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
  lum::testsupport::ScratchDir dir;
  // The master/detail fixture with a group per customer, each naming its
  // customer in the outline.
  auto design = nlohmann::ordered_json::parse(
      lum::testsupport::ReadFile(std::string(LUM_TEST_DATA) + "/orders.json"));
  // A reference into design, so assigning to it later changes the document that is dumped.
  auto& children = design["Report"]["Pages"]["0"]["Children"];
  // Built as an ordered object with fresh number keys, since bands are inserted between existing
  // ones: the title takes "0", and each later child moves up by the number of bands put before it.
  nlohmann::ordered_json grouped = nlohmann::ordered_json::object();
  int n = 0;
  // A title with an entry of its own, at the top of the outline.
  grouped[std::to_string(n++)]["ReportTitleBand"] = {
      {"Name", "Title"},
      {"OutlineText", "All orders"},
      {"Layout", {{"Top", 0}, {"Left", 0}, {"Width", 180}, {"Height", 5}}}};
  for (auto& [key, child] : children.items()) {
    // The group header goes directly before the band it groups; the child itself is then copied by
    // the line after this block.
    if (child.contains("DataBand") && child["DataBand"]["Name"] == "CustomerBand")
      grouped[std::to_string(n++)]["GroupHeaderBand"] = {
          {"Name", "CustomerGroup"},
          {"Data", "Customers"},
          {"GroupCondition", "Customers.NAME"},
          {"OutlineText", "Customer [Customers.NAME]"},
          {"Layout", {{"Top", 0}, {"Left", 0}, {"Width", 180}, {"Height", 1}}}};
    grouped[std::to_string(n++)] = child;
  }
  // Assigned only after the loop, which is still iterating over the old children.
  children = grouped;
  std::ofstream("grouped.json") << design.dump();
  const std::string data = LUM_TEST_DATA;
  const std::string args = "render --design grouped.json --data Customers='" + data +
                           "/customers.dbf' --data Orders='" + data + "/orders.dbf' --fonts '" +
                           std::string(LUM_SOURCE_DIR) + "/fonts'";
  // The entries must be the same in both runs; --outline only decides whether a viewer opens with
  // the outline panel showing.
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    ProcessResult r = RunLumreport(args + " -o out.pdf" + (shown ? " --outline" : ""), true);
    ASSERT_EQ(r.status, 0) << r.err;
    auto [status, outline] = CaptureCommand("mutool show out.pdf outline");
    EXPECT_EQ(status, 0);
    // The last number of each line is the height on the page in points, growing downwards. Title
    // and first group are 70.87 - 56.69 = 14.18 points apart, which is 5 mm, the Height given to
    // the title band.
    EXPECT_EQ(outline,
              "|\t\"All orders\"\t#page=1&zoom=nan,0,56.690004\n"
              "|\t\"Customer Alpha\"\t#page=1&zoom=nan,0,70.869998\n"
              "|\t\"Customer Bravo\"\t#page=1&zoom=nan,0,130.39002\n"
              "|\t\"Customer Charlie\"\t#page=1&zoom=nan,0,172.90998\n");
    EXPECT_EQ(Has(lum::testsupport::ReadFile("out.pdf"), "/PageMode /UseOutlines"), shown);
  }
  // An outline formula that fails stops the run, naming the band and record.
  fs::remove("out.pdf");
  const std::string text = design.dump();
  // The replaced text, "Customer [Customers.NAME]", is 25 characters long. The position comes from
  // text and the change is made in a copy of it, so only the field name in the outline formula
  // differs from the design that rendered.
  std::ofstream("grouped.json") << std::string(text).replace(text.find("Customer [Customers.NAME]"),
                                                             25, "Customer [Customers.NOPE]");
  ProcessResult bad = RunLumreport(args + " -o out.pdf", true);
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Has(bad.err, "Group header \"CustomerGroup\", record 1: outline text")) << bad.err;
  EXPECT_FALSE(fs::exists("out.pdf"));
}

namespace {

using Json = nlohmann::json;

// The objects of a PDF as qpdf reads them (its JSON, version 2).
Json QpdfObjects(const std::string& pdf) {
  // The "qpdf" member is an array whose second element maps "obj:N G R" keys and "trailer" to the
  // objects, which is why callers use q[1].
  auto [status, text] = CaptureCommand("qpdf --json=2 --json-key=qpdf '" + pdf + "'");
  // A null value instead of an exception lets the caller stop with its own message through
  // is_array().
  if (status != 0) return Json();
  return Json::parse(text)["qpdf"];
}

// Follows one indirect reference: "5 0 R" is looked up as "obj:5 0 R". A stream gives its
// dictionary, any other object its value. Whatever is not a string, a direct dictionary included,
// and any unknown object give a shared null, on which contains() is false. The result points into
// objects, which must outlive it.
const Json& Deref(const Json& objects, const Json& ref) {
  static const Json none;
  if (!ref.is_string()) return none;
  const std::string key = "obj:" + ref.get<std::string>();
  if (!objects.contains(key)) return none;
  const Json& o = objects[key];
  return o.contains("stream") ? o["stream"]["dict"] : o["value"];
}

// The XMP element `name`'s text in the packet ("" when missing).
std::string XmpValue(const std::string& xmp, const std::string& name) {
  // Matches the tag only when it has no attributes, and takes its first occurrence.
  const size_t open = xmp.find("<" + name + ">");
  if (open == std::string::npos) return {};
  // The 2 stands for the angle brackets: for "pdfaid:part", 11 characters, the text starts 13
  // after the tag's opening. Nested elements are returned with their tags.
  const size_t start = open + name.size() + 2;
  return xmp.substr(start, xmp.find("</" + name + ">", start) - start);
}

}  // namespace

// What PDF/A-2b and -3b ask of the file, checked requirement by requirement
// with qpdf as the independent reader (no PDF/A validator is packaged in
// Debian), and Ghostscript's own PDF/A conversion, which must keep our fonts.
TEST(PdfA, EveryRequirementOfTheChecklistHolds) {
  lum::testsupport::ScratchDir dir;
  for (const std::string level : {"2b", "3b"}) {
    SCOPED_TRACE(level);
    ProcessResult r = RunLumreport(OrdersArgs() + " -o a.pdf --pdfa " + level, true);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = lum::testsupport::ReadFile("a.pdf");
    // Header of PDF 1.7 and a comment of four bytes above 127 below it.
    EXPECT_EQ(bytes.rfind("%PDF-1.7\r\n%", 0), 0u);
    // The header checked above is 11 bytes long: 8 for the version, 2 for the line end and 1 for
    // the percent sign. The comment's bytes are therefore 11 to 14. The cast matters where char is
    // signed, as such bytes would compare as negative.
    for (int i = 11; i < 15; ++i) EXPECT_GT(static_cast<unsigned char>(bytes[i]), 127) << i;

    const Json q = QpdfObjects("a.pdf");
    ASSERT_TRUE(q.is_array()) << "qpdf cannot read the file";
    const Json& objects = q[1];
    const Json& trailer = objects["trailer"]["value"];
    // PDF/A demands a file identifier and forbids encryption.
    EXPECT_TRUE(trailer.contains("/ID"));
    EXPECT_FALSE(trailer.contains("/Encrypt"));
    const Json& catalog = Deref(objects, trailer["/Root"]);
    const Json& info = Deref(objects, trailer["/Info"]);

    // The sRGB output intent with its profile.
    ASSERT_TRUE(catalog.contains("/OutputIntents"));
    const Json& intent = Deref(objects, catalog["/OutputIntents"][0]);
    EXPECT_EQ(intent["/S"], "/GTS_PDFA1");
    // Three colour components, as an RGB profile has.
    EXPECT_EQ(Deref(objects, intent["/DestOutputProfile"])["/N"], 3);

    // Unfiltered XMP naming the part and repeating the document information.
    ASSERT_TRUE(catalog.contains("/Metadata"));
    const Json& metadataDict = Deref(objects, catalog["/Metadata"]);
    EXPECT_EQ(metadataDict["/Subtype"], "/XML");
    EXPECT_FALSE(metadataDict.contains("/Filter"));
    const std::string ref = catalog["/Metadata"].get<std::string>();
    // Only the object number is passed on: "12 0 R" becomes "12". Raw stream data is the packet as
    // stored, which is readable because the check above found no filter.
    auto [shown, xmp] = CaptureCommand("qpdf --show-object=" + ref.substr(0, ref.find(' ')) +
                                       " --raw-stream-data a.pdf");
    EXPECT_EQ(shown, 0);
    // The part is the digit of the level, "2" or "3"; the conformance letter is written in upper
    // case.
    EXPECT_EQ(XmpValue(xmp, "pdfaid:part"), level.substr(0, 1));
    EXPECT_EQ(XmpValue(xmp, "pdfaid:conformance"), "B");
    // qpdf puts "u:" before text strings in its JSON, so the XMP value gets the same prefix before
    // comparing.
    EXPECT_EQ("u:" + XmpValue(xmp, "pdf:Producer"), info["/Producer"]);
    EXPECT_EQ("u:" + XmpValue(xmp, "xmp:CreatorTool"), info["/Creator"]);
    // Title and creator sit in nested list elements, so the search includes the brackets around
    // the text.
    EXPECT_TRUE(Has(XmpValue(xmp, "dc:title"), ">Orders<")) << xmp;
    EXPECT_TRUE(Has(XmpValue(xmp, "dc:creator"), ">lumreport tests<")) << xmp;
    // The same instant, with its time zone, in both: D:YYYYMMDDHHmmSSZ and
    // YYYY-MM-DDTHH:mm:SSZ.
    const std::string created = info["/CreationDate"].get<std::string>().substr(4);
    const std::string xmpDate = XmpValue(xmp, "xmp:CreateDate");
    // Stops here on a wrong length, since substr below throws when its start lies past the end.
    // The pieces start at 0, 5, 8, 11, 14 and 17, which skips the separators.
    ASSERT_EQ(xmpDate.size(), 20u) << xmpDate;
    EXPECT_EQ(created, xmpDate.substr(0, 4) + xmpDate.substr(5, 2) + xmpDate.substr(8, 2) +
                           xmpDate.substr(11, 2) + xmpDate.substr(14, 2) + xmpDate.substr(17, 2) +
                           "Z");

    // Every font embedded with a ToUnicode map, every CIDFontType2 with its
    // CIDToGIDMap.
    int fonts = 0;
    for (auto& [key, object] : objects.items()) {
      // Streams have no "value" and are passed over; the font dictionaries looked for are plain
      // objects.
      if (!object.contains("value") || !object["value"].is_object()) continue;
      const Json& d = object["value"];
      if (d.value("/Type", "") != "/Font") continue;
      ++fonts;
      const std::string subtype = d.value("/Subtype", "");
      // A simple font, such as a standard one that is not embedded, fails here.
      EXPECT_TRUE(subtype == "/Type0" || subtype == "/CIDFontType2") << key << " " << subtype;
      if (subtype == "/Type0") {
        EXPECT_TRUE(d.contains("/ToUnicode")) << key;
      }
      if (subtype == "/CIDFontType2") {
        EXPECT_TRUE(d.contains("/CIDToGIDMap")) << key;
        // FontFile2 holds an embedded TrueType program.
        EXPECT_TRUE(Deref(objects, d["/FontDescriptor"]).contains("/FontFile2")) << key;
      }
    }
    EXPECT_EQ(fonts, 4);  // regular and bold, each a Type0 over a CIDFontType2

    // Ghostscript's PDF/A conversion keeps our fonts (it only subsets them).
    auto [gs, gsOut] = CaptureCommand(
        "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFA=2 -dPDFACompatibilityPolicy=1 "
        "-sColorConversionStrategy=RGB -sOutputFile=g.pdf a.pdf");
    EXPECT_EQ(gs, 0) << gsOut;
    auto fontNames = [](const std::string& pdffonts) {
      std::vector<std::string> names;
      std::istringstream in(pdffonts);
      std::string line;
      for (int i = 0; std::getline(in, line); ++i) {
        // The first two lines of pdffonts are the column titles and a rule.
        if (i < 2) continue;
        std::string name = line.substr(0, line.find(' '));
        // A subset font is listed with six letters and a plus sign before its name. The tag
        // differs between the two files, so its 7 characters are cut.
        if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
        // The type column starts at index 37, after a name column of 36 and a space, so a font
        // converted to another type counts as different.
        names.push_back(name + line.substr(37, 14));
      }
      // The two files may list their fonts in different orders.
      std::sort(names.begin(), names.end());
      return names;
    };
    EXPECT_EQ(fontNames(CaptureCommand("pdffonts a.pdf").second),
              fontNames(CaptureCommand("pdffonts g.pdf").second));
  }
  // There is no password file x, which alone would give status 1; status 2 shows that the clash of
  // --pdfa and --encrypt is found first.
  ProcessResult both =
      RunLumreport(OrdersArgs() + " -o b.pdf --pdfa 2b --encrypt --user-password-file x", true);
  EXPECT_EQ(both.status, 2) << both.err;
  ProcessResult level = RunLumreport(OrdersArgs() + " -o b.pdf --pdfa 1a", true);
  EXPECT_EQ(level.status, 2) << level.err;
  EXPECT_FALSE(fs::exists("b.pdf"));
}

TEST(PdfA, ThreeBCarriesAnInvoiceAsAnAssociatedFile) {
  lum::testsupport::ScratchDir dir;
  // The attachment is compared whole below, so its line ends must come back unchanged too.
  const std::string xml = "<?xml version=\"1.0\"?>\n<invoice><total>12.50</total></invoice>\n";
  std::ofstream("invoice.xml") << xml;
  // The argument of --attach is the file, its MIME type and its relationship, separated by colons.
  ProcessResult r = RunLumreport(
      OrdersArgs() + " -o a.pdf --pdfa 3b --attach invoice.xml:text/xml:Alternative", true);
  ASSERT_EQ(r.status, 0) << r.err;
  auto [check, checkOut] = CaptureCommand("qpdf --check a.pdf");
  EXPECT_EQ(check, 0) << checkOut;
  EXPECT_EQ(CaptureCommand("qpdf --show-attachment=invoice.xml a.pdf").second, xml);
  EXPECT_TRUE(
      Has(CaptureCommand("qpdf --list-attachments --verbose a.pdf").second, "mime type: text/xml"));
  // Listed as the document's associated file, with its relationship.
  const Json q = QpdfObjects("a.pdf");
  ASSERT_TRUE(q.is_array());
  const Json& objects = q[1];
  const Json& catalog = Deref(objects, objects["trailer"]["value"]["/Root"]);
  // Needed before element 0 is read below.
  ASSERT_TRUE(catalog.contains("/AF"));
  const Json& spec = Deref(objects, catalog["/AF"][0]);
  EXPECT_EQ(spec["/AFRelationship"], "/Alternative");
  // The file specification leads to the embedded stream through /EF and /F; Deref gives the
  // stream's dictionary, where /Params belongs.
  EXPECT_TRUE(Deref(objects, spec["/EF"]["/F"]).contains("/Params"));

  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--pdfa 3b --attach missing.xml", 1, "\"missing.xml\""},
      {"--pdfa 2b --attach invoice.xml", 2, "use --pdfa 3b"},
      {"--pdfa 3b --attach invoice.xml:text/xml:Friend", 2, "unknown relationship 'Friend'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProcessResult bad = RunLumreport(OrdersArgs() + " -o b.pdf " + c.args, true);
    EXPECT_EQ(bad.status, c.status) << bad.err;
    EXPECT_TRUE(Has(bad.err, c.message)) << bad.err;
    EXPECT_FALSE(fs::exists("b.pdf"));
  }
}
