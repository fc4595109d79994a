// The design tables against the reader and writer, and the strict check.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "report/model/lumreport.h"
#include "report/model/lumreportschema.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace {

using lum::report::TLumObjectInfo;
using lum::report::TLumPropertyInfo;
using TJSON = nlohmann::ordered_json;

// Binary mode keeps the line ends as they are in the file, which the exact comparison below
// depends on. A file that cannot be opened gives an empty string, so the comparison fails and
// nothing throws.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A value the table allows that differs from the default where it can.
TJSON SampleValue(const TLumPropertyInfo& p, const std::string& owner) {
  using namespace lum::report;
  // Members that need particular content are answered by name before the kind decides. An object's
  // name is built from its type, as in XChildBand, which lets FullDesign write references without
  // looking the names up.
  if (p.Name == "Name") return "X" + owner;
  if (p.Name == "FontName" || p.Name == "TextFontName") return "LiberationSans";
  if (p.Name == "Data") return owner == "Barcode" ? "12345" : "D";
  switch (p.Kind) {
    case pkText:
      return p.Name == "Text" ? "text [1+1]" : "1 = 1";
    case pkInteger:
      // A fixed list gives its last entry. Otherwise the value is one above the minimum, so a
      // range from 0 to 100 gives 1, or 3 when the two limits do not span a range.
      if (!p.Values.empty()) return std::stoi(p.Values.back());
      // Points at the single picture that FullDesign adds under key 0.
      if (p.Name == "ImageIndex") return 0;
      return p.Minimum < p.Maximum ? p.Minimum + 1 : 3;
    case pkFloat:
      return 3.5;
    case pkBoolean:
      return p.Default.is_boolean() ? !p.Default.get<bool>() : false;
    case pkColor:
      return 255;
    case pkEnum:
      return p.Values.back();
    case pkSet:
      // Takes the second entry, so a set in the tables must list at least two values, just as an
      // enum needs at least one.
      return p.Values[1];
    case pkFrameLines:
      return 5;
    case pkDateTime:
      return "20240131T235959";
    case pkPicture:
      return "";
    case pkTextList:
      return TJSON::array({"LiberationSans"});
    default:
      return nullptr;
  }
}

TJSON SampleObject(const TLumObjectInfo& o, const std::map<std::string, TLumObjectInfo>& all) {
  TJSON j = TJSON::object();
  for (const TLumPropertyInfo& p : o.Properties) {
    // A record is filled by recursion through the table its Object names, and at() throws if there
    // is no such table. References and lists are skipped, because they need real targets and
    // children, which FullDesign supplies. The comparison relies on the list kinds standing from
    // pkBandList onwards in the enum.
    if (p.Kind == lum::report::pkRecord)
      j[p.Name] = SampleObject(all.at(p.Object), all);
    else if (p.Kind == lum::report::pkReference || p.Kind >= lum::report::pkBandList)
      continue;
    else
      j[p.Name] = SampleValue(p, o.Name);
  }
  return j;
}

// Every member the table lists, set to a value other than its default, on
// one object of every kind; bands linked to each other by their references.
TJSON FullDesign(const std::vector<TLumObjectInfo>& objects) {
  std::map<std::string, TLumObjectInfo> all;
  for (const auto& o : objects) all[o.Name] = o;
  TJSON page = SampleObject(all.at("Page"), all);
  TJSON bands = TJSON::object();
  TJSON elements = TJSON::object();
  // The key is the number of entries before the insertion, so the keys run 0, 1, 2 and so on, as
  // the format expects of a list.
  for (const auto& o : objects)
    if (o.Kind == "element")
      elements[std::to_string(elements.size())] = {{o.Name, SampleObject(o, all)}};
  for (const auto& o : objects) {
    if (o.Kind != "band") continue;
    TJSON band = SampleObject(o, all);
    // Each band gets its own copy of all the elements. They are then renamed after element and
    // band, for example EMemoDataBand, so that names stay unique across the report.
    band["Children"] = elements;
    for (auto& [key, child] : band["Children"].items())
      for (auto& [type, e] : child.items()) e["Name"] = "E" + type + o.Name;
    // XMasterData and XOuterGroup are added after this loop and so come later in the document. The
    // reader must therefore hold references back until the bands exist.
    if (o.Name == "DataBand") band["MasterBand"] = "XMasterData";
    if (o.Name == "GroupHeaderBand") band["ParentGroupHeader"] = "XOuterGroup";
    if (o.Name == "GroupFooterBand") band["GroupHeader"] = "XGroupHeaderBand";
    if (o.Name == "PageHeaderBand") band["ChildBand"] = "XChildBand";
    bands[std::to_string(bands.size())] = {{o.Name, band}};
  }
  // A second data band serves as the target so that the first does not refer to itself. It needs a
  // new name, because SampleObject would call it XDataBand again.
  TJSON master = SampleObject(all.at("DataBand"), all);
  master["Name"] = "XMasterData";
  bands[std::to_string(bands.size())] = {{"DataBand", master}};
  TJSON outer = SampleObject(all.at("GroupHeaderBand"), all);
  outer["Name"] = "XOuterGroup";
  bands[std::to_string(bands.size())] = {{"GroupHeaderBand", outer}};
  page["Children"] = bands;
  TJSON report = SampleObject(all.at("Report"), all);
  // One picture: a 1x1 PNG.
  report["Images"] = {{"0",
                       {{"ImageData",
                         "89504E470D0A1A0A0000000D49484452000000010000000108060000001F15C489"
                         "0000000D49444154789C63F8CFC0F01F00050001FF89993D1D0000000049454E44"
                         "AE426082"}}}};
  report["Pages"] = {{"0", page}};
  TJSON variable = SampleObject(all.at("Variable"), all);
  // This is also the default type, so the writer has to write it even though it differs in nothing
  // from a new variable.
  variable["DataType"] = "rtString";
  variable["ResetType"] = "rtGroup";
  report["Variables"] = {{"0", variable}};
  return {{"Report", report}};
}

// The members of every object in a document, as "Object.Member" (the type
// name for elements, the list's item kind for list members).
void CollectMembers(const TJSON& j, const std::string& kind, std::set<std::string>& out) {
  // The path is reduced to the kind of object and the member, so the same member on several
  // objects is one entry. The outermost object has no kind, which gives .Report first and then
  // entries such as Report.Pages and Page.Name.
  for (const auto& [name, v] : j.items()) {
    if (!v.is_object()) {
      out.insert(kind + "." + name);
      continue;
    }
    out.insert(kind + "." + name);
    // Children has two levels of keys, the index and then the type. Neither is recorded; the type
    // becomes the kind for the members below it.
    if (name == "Children") {
      for (const auto& [i, entry] : v.items())
        for (const auto& [type, e] : entry.items()) CollectMembers(e, type, out);
    } else if (name == "Pages" || name == "Variables" || name == "Images") {
      const std::string item = name == "Pages"       ? "Page"
                               : name == "Variables" ? "Variable"
                                                     : "ImageItem";
      for (const auto& [i, e] : v.items()) CollectMembers(e, item, out);
    } else {
      // A record takes its member name as its kind, so Frame gives Frame.Lines whichever object it
      // belongs to.
      CollectMembers(v, name, out);
    }
  }
}

TJSON ReadAndWrite(const TJSON& design) {
  lum::report::TLumCustomReport report(nullptr);
  lum::report::TLumReportJSONStreamer in;
  in.LoadFromString(design.dump());
  report.ReadElement(&in);
  lum::report::TLumReportJSONStreamer out;
  report.WriteElement(&out, nullptr);
  // Returned as a copy, since the document belongs to the streamer, which ends with this function.
  return *out.JSON();
}

}  // namespace

TEST(DesignSchema, TablesListExactlyWhatTheWriterWrites) {
  // Each test here registers the types for itself, so that any of them can run alone; repeated
  // calls within one process must therefore work.
  lum::report::RegisterStandardReportElements();
  const auto objects = lum::report::DesignObjects();
  const TJSON full = FullDesign(objects);
  // What the strict check accepts...
  for (const auto& p : lum::report::CheckDesignSchema(full))
    ADD_FAILURE() << "sample refused: " << p.Pointer << ": " << p.Message;
  // ...the reader takes and the writer writes back, whole: a member the
  // table lists but the reader ignores is lost here.
  const TJSON written = ReadAndWrite(full);
  std::set<std::string> listed, seen;
  CollectMembers(full, "", listed);
  CollectMembers(written, "", seen);
  for (const std::string& m : listed) EXPECT_TRUE(seen.count(m)) << m << " is not read or written";
  // And everything the writer writes is in the tables.
  for (const std::string& m : seen)
    EXPECT_TRUE(listed.count(m)) << m << " is missing from the tables";
  for (const auto& p : lum::report::CheckDesignSchema(written))
    ADD_FAILURE() << "written design refused: " << p.Pointer << ": " << p.Message;
  // Every registered type has a table, with a description for each member.
  for (const auto& o : objects)
    for (const auto& p : o.Properties)
      EXPECT_FALSE(p.Description.empty()) << o.Name << "." << p.Name;
  // A new band type has to raise this number.
  EXPECT_EQ(std::count_if(objects.begin(), objects.end(), [](auto& o) { return o.Kind == "band"; }),
            12);
}

TEST(DesignSchema, DefaultsAreWhatANewObjectWrites) {
  lum::report::RegisterStandardReportElements();
  std::map<std::string, TJSON> defaults;
  // Members without a default stay out of the map. Asking for one below would create a null value
  // there, and the comparison would fail.
  for (const auto& o : lum::report::DesignObjects())
    for (const auto& p : o.Properties)
      if (!p.Default.is_null()) defaults[o.Name + "." + p.Name] = p.Default;
  EXPECT_EQ(defaults["Memo.CullThreshold"], 75);
  EXPECT_EQ(defaults["Memo.LinkColor"], 255);
  EXPECT_EQ(defaults["Shape.ShapeType"], "stEllipse");
  EXPECT_EQ(defaults["Page.PageSize.Width"], 210);
  EXPECT_EQ(defaults["GroupHeaderBand.OverflowWithFirstDataBand"], "rsPage,rsColumn");
  // 2147483648 is 2 to the power of 31, one more than a signed 32-bit integer can hold, hence the
  // unsigned literal.
  EXPECT_EQ(defaults["Frame.BackgroundColor"], 2147483648u);
  EXPECT_EQ(defaults["Variable.DataType"], "rtString");
}

TEST(DesignSchema, StrictCheckNamesThePointerOfEachProblem) {
  lum::report::RegisterStandardReportElements();
  const std::string band = R"({"Report": {"Pages": {"0": {"Children": {"0": {"DataBand": %s}}}}}})";
  // Puts the body in place of the two characters %s. The replacement works in place, so it is done
  // on a copy and the template can be used again.
  auto design = [&](const std::string& body) {
    std::string t = band;
    return TJSON::parse(t.replace(t.find("%s"), 2, body));
  };
  struct Case {
    TJSON doc;
    std::string pointer, message;
  } cases[] = {
      {design(R"({"BandPosition": "bpSomewhere"})"),
       "/Report/Pages/0/Children/0/DataBand/BandPosition",
       "is not one of bpNormal, bpStackAtBottom"},
      {design(R"({"Colour": 1})"), "/Report/Pages/0/Children/0/DataBand/Colour",
       "unknown member \"Colour\""},
      {design(R"({"Visible": "yes"})"), "/Report/Pages/0/Children/0/DataBand/Visible",
       "expected a boolean, found a string"},
      {design(R"({"Layout": {"Top": "1"}})"), "/Report/Pages/0/Children/0/DataBand/Layout/Top",
       "expected a number, found a string"},
      {design(R"({"Frame": {"Lines": 16}})"), "/Report/Pages/0/Children/0/DataBand/Frame/Lines",
       "above the maximum"},
      {design(R"({"Children": {"0": {"Memo": {"Options": "moHideZeros,moNope"}}}})"),
       "/Report/Pages/0/Children/0/DataBand/Children/0/Memo/Options", "is not of the form"},
      {design(R"({"Children": {"0": {"Widget": {}}}})"),
       "/Report/Pages/0/Children/0/DataBand/Children/0/Widget", "unknown member \"Widget\""},
      {design(R"({"Children": {"x": {"Memo": {}}}})"),
       "/Report/Pages/0/Children/0/DataBand/Children/x", "unknown member \"x\""},
      {TJSON::parse(R"({"Report": {"TwoPass": 1}, "$schema": "s"})"), "/Report/TwoPass",
       "expected a boolean, found a number"},
      {TJSON::parse(R"({"Report": {"Variables": {"0": {"DataType": "rtText"}}}})"),
       "/Report/Variables/0/DataType", "is not one of"},
  };
  // Each document has a single mistake, and the count of one also shows that everything around it
  // is accepted, such as the $schema member beside Report. Messages are compared by a part of
  // their text, pointers in full.
  for (const auto& c : cases) {
    const auto problems = lum::report::CheckDesignSchema(c.doc);
    // Stops the test when the count differs, because the next lines read the first entry.
    ASSERT_EQ(problems.size(), 1u) << c.doc.dump();
    EXPECT_EQ(problems[0].Pointer, c.pointer);
    EXPECT_NE(problems[0].Message.find(c.message), std::string::npos) << problems[0].Message;
  }
}

TEST(DesignSchema, CommittedSchemaAndReferenceAreTheGeneratedOnes) {
  lum::report::RegisterStandardReportElements();
  // The schema file must match the generated text byte for byte. Comparing inside EXPECT_TRUE
  // keeps both long texts out of the failure output, which then shows just the command to run.
  EXPECT_TRUE(ReadText(LUM_SOURCE_DIR "/share/lumreport/lumreport-design.schema.json") ==
              lum::report::DesignSchemaText())
      << "regenerate with: lumreport design schema > share/lumreport/lumreport-design.schema.json";
  const std::string doc = ReadText(LUM_SOURCE_DIR "/docs/design-format.md");
  // Only a part of this document is generated, so the reference has to occur in it unbroken while
  // the text around it may change freely.
  EXPECT_NE(doc.find(lum::report::DesignFormatReference()), std::string::npos)
      << "regenerate the reference part of docs/design-format.md with: lumreport design reference";
}
