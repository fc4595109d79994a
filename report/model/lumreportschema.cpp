/*
 * Describes the report design format as property tables and derives a JSON schema, a document
 * check and a Markdown reference from them. DesignObjects is the common source: it walks the
 * element factory, adds the report and the fixed records, and lets FillDefaults find default
 * values by sending nearly empty reports through the real reader and writer. DesignSchema turns
 * the tables into schema objects that refer to each other by name, and TChecker walks a document
 * along that schema. Nothing is cached, so each public call builds the tables again and reflects
 * the classes registered at that moment.
 */
#include "report/model/lumreportschema.h"

#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "barcode/lumbarcode.h"
#include "expr/lumexprresult.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportelements.h"
#include "report/model/lumreportpage.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::report {

namespace {

using TJSON = nlohmann::ordered_json;

// Collects the names in the order of the enum's name table, which is also the order shown in the
// schema and the reference.
template <typename E>
std::vector<std::string> Words() {
  std::vector<std::string> words;
  for (const char* n : TLumEnumNames<E>::Names) words.emplace_back(n);
  return words;
}

// The base of the other builders. The word always in Written has a meaning of its own:
// MemberSchema then adds nothing to the description. Other texts are placed after the word
// Written, so they must read on from it, as in: Written only when not 0.
TLumPropertyInfo P(std::string name, TLumPropertyKind kind, std::string description,
                   std::string written = "always") {
  TLumPropertyInfo p;
  p.Name = std::move(name);
  p.Kind = kind;
  p.Description = std::move(description);
  p.Written = std::move(written);
  return p;
}

// Describes a member restricted to listed words. The kind decides how the list is used: one word
// for pkEnum, a comma-separated choice for pkSet, and numbers spelled as text for pkInteger.
TLumPropertyInfo E(std::string name, std::vector<std::string> words, std::string description,
                   TLumPropertyKind kind = pkEnum) {
  TLumPropertyInfo p = P(std::move(name), kind, std::move(description));
  p.Values = std::move(words);
  return p;
}

// The object names the schema definition the member refers to, so it must equal the Name of a
// table built here. Band and element lists leave it empty because they refer to fixed definitions.
TLumPropertyInfo O(std::string name, TLumPropertyKind kind, std::string object,
                   std::string description, std::string written = "always") {
  TLumPropertyInfo p = P(std::move(name), kind, std::move(description), std::move(written));
  p.Object = std::move(object);
  return p;
}

// Needed for members the writer leaves out at their default. ColumnCount is not written when it is
// 1, so FillDefaults finds no value for it and this one stands.
TLumPropertyInfo Def(TLumPropertyInfo p, TJSON value) {
  p.Default = std::move(value);
  return p;
}

// Both bounds are inclusive. MemberSchema writes them only when lo is less than hi, so a range of
// a single value would leave no trace in the schema.
TLumPropertyInfo Range(TLumPropertyInfo p, double lo, double hi) {
  p.Minimum = lo;
  p.Maximum = hi;
  return p;
}

void Add(std::vector<TLumPropertyInfo>& to, std::initializer_list<TLumPropertyInfo> ps) {
  to.insert(to.end(), ps.begin(), ps.end());
}

// One set of font members serves pages, bands and memos; the second argument is spliced into the
// first description and must fit after the words "of the".
std::vector<TLumPropertyInfo> FontMembers(const std::string& written, const std::string& whose) {
  return {P("FontName", pkText, "Font family or PostScript name of the " + whose + ".", written),
          P("FontSize", pkInteger, "Font size in points.", written),
          P("FontColor", pkColor, "Font colour, 0x00RRGGBB.", written)};
}

// Members shared by pages, bands and printable elements. ElementObject puts them first, and
// DesignFormatReference skips as many entries as this list has when it builds an example, so they
// must stay together at the front.
std::vector<TLumPropertyInfo> CommonMembers() {
  return {P("Name", pkText,
            "Unique name of the element (an identifier); a missing, invalid or "
            "duplicate name is replaced by a generated one."),
          O("Layout", pkRecord, "Layout", "Position and size."),
          O("Frame", pkRecord, "Frame", "Frame lines and background.",
            "unless a base element with an equal frame is given"),
          P("Visible", pkBoolean, "Whether the element is printed."),
          P("VisibleExpr", pkText,
            "Formula deciding per copy whether the element is printed; empty: always."),
          E("StretchMode", Words<TLumReportStretchMode>(),
            "How the element's height follows its content.")};
}

// Counts from 0 up to PDF417, which takes for granted that the values have no gaps and that PDF417
// is the last. A symbology placed after it would not appear in the schema.
std::vector<std::string> SymbologyWords() {
  std::vector<std::string> words;
  for (int s = 0; s <= static_cast<int>(barcode::TSymbology::PDF417); ++s)
    words.emplace_back(barcode::SymbologyName(static_cast<barcode::TSymbology>(s)));
  return words;
}

// Runs in the same way from 0 to H, so H has to remain the highest level.
std::vector<std::string> QRLevelWords() {
  std::vector<std::string> words;
  for (int l = 0; l <= static_cast<int>(barcode::TQRErrorLevel::H); ++l)
    words.emplace_back(barcode::QRErrorLevelName(static_cast<barcode::TQRErrorLevel>(l)));
  return words;
}

// The members of a registered element class, in the order written.
TLumObjectInfo ElementObject(const TLumElementClass& cls) {
  TLumObjectInfo o;
  o.Name = cls.ElementType();
  // m is a reference into o, so the assignment and each later push fill the object that is
  // returned.
  std::vector<TLumPropertyInfo>& m = o.Properties;
  m = CommonMembers();
  // Tests base classes instead of type names, so a registered subclass gets the members of its
  // family without an entry of its own.
  if (cls.InheritsFrom(&TLumReportCustomPage::StaticClass())) {
    o.Kind = "page";
    o.Description = "A page of the report: paper, margins, page font and the bands.";
    // The dotted names are used as they stand: the schema gets one member called PageSize.Width,
    // not a nested PageSize object.
    Add(m, {E("Orientation", Words<TLumReportPaperOrientation>(), "Paper orientation."),
            P("PageSize.PaperName", pkText, "Paper name."),
            P("PageSize.Width", pkFloat, "Paper width in millimetres."),
            P("PageSize.Height", pkFloat, "Paper height in millimetres.")});
    for (auto& f : FontMembers("always", "page; bands and memos with UseParentFont take it"))
      m.push_back(f);
    Add(m,
        {P("Data", pkText, "Name of the page's data source, bound when the report runs.",
           "only when the page has a data source"),
         Def(Range(P("ColumnCount", pkInteger, "Number of columns.", "only when not 1"), 1, 255),
             1),
         Def(P("ColumnGap", pkFloat, "Gap between columns in millimetres.", "only when not 0"), 0),
         Def(E("ColumnLayout", Words<TLumReportColumnLayout>(), "Order in which columns fill."),
             "clVertical"),
         O("Margins", pkRecord, "Margins", "Page margins."),
         O("Children", pkBandList, "", "The bands, by type name.",
           "only when the page has bands")});
    // E takes no Written text, so it is set afterwards by position. The last three members are
    // ColumnLayout, Margins and Children, which makes size minus 3 ColumnLayout; adding a member
    // behind it means changing this index.
    m[m.size() - 3].Written = "only when not clVertical";
    return o;
  }
  if (cls.InheritsFrom(&TLumReportCustomBand::StaticClass())) {
    o.Kind = "band";
    static const std::map<std::string, std::string> kBands = {
        {"PageHeaderBand", "Printed at the top of every page."},
        {"PageFooterBand", "Printed at the bottom of every page."},
        {"ReportTitleBand", "Printed once at the start of the report."},
        {"ReportSummaryBand", "Printed once at the end of the report."},
        {"ColumnHeaderBand", "Printed at the top of every column."},
        {"ColumnFooterBand", "Printed at the bottom of every column."},
        {"DataHeaderBand", "Printed before the records of its data."},
        {"DataFooterBand", "Printed after the records of its data."},
        {"DataBand", "Printed once per record of its data; a detail band follows its master."},
        {"GroupHeaderBand", "Starts a group whenever its condition's value changes."},
        {"GroupFooterBand", "Ends the group of its group header."},
        {"ChildBand", "Printed right after the band that names it as its child band."}};
    // A band type missing from the map still gets its full member table, only with a general
    // description.
    auto d = kBands.find(cls.ElementType());
    o.Description = d != kBands.end() ? d->second : "A band.";
    Add(m, {P("UseParentFont", pkBoolean, "Whether the band takes the page's font."),
            E("BandPosition", Words<TLumReportBandPosition>(),
              "bpStackAtBottom stacks the band at the bottom of the page.")});
    for (auto& f : FontMembers("only when UseParentFont is false", "band")) m.push_back(f);
    // Remembered here and used further down, because Data comes after Children and ChildBand in
    // the written order.
    const bool data = cls.InheritsFrom(&TLumReportCustomBandWithData::StaticClass());
    if (cls.InheritsFrom(&TLumReportCustomDataBand::StaticClass())) {
      // FooterBand and HeaderBand are listed although they are never written: the schema refuses
      // unknown members, so a document that still carries them would otherwise be reported.
      Add(m, {P("MasterBand", pkReference, "Name of the master data band of a detail band.",
                "only when a master band is set"),
              Def(P("DisplayPosition", pkInteger, "Display position among data bands.",
                    "only when not 0"),
                  0),
              P("FooterBand", pkReference, "Name of the data footer band (read, not written).",
                "never"),
              P("HeaderBand", pkReference, "Name of the data header band (read, not written).",
                "never")});
    }
    if (cls.InheritsFrom(&TLumReportCustomGroupHeaderBand::StaticClass())) {
      // The same section names serve one single choice, StartOnNewSection, and four sets, which
      // accept several names joined by commas.
      const auto sections = Words<TLumReportSection>();
      Add(m, {P("GroupCondition", pkText, "Formula whose value change starts a new group."),
              E("StartOnNewSection", sections, "Start each group on a new page or column."),
              E("ReprintedHeader", sections, "Sections where the header is printed again.", pkSet),
              E("IntermediateFooter", sections,
                "Sections that end with an intermediate group footer.", pkSet),
              E("OverflowedFooterNeedsReprintedHeader", sections,
                "Sections where an overflowed footer brings the header along.", pkSet),
              E("OverflowWithFirstDataBand", sections,
                "Sections where the header moves on with its first data band.", pkSet),
              P("ParentGroupHeader", pkReference, "Name of the enclosing group header band.",
                "only when set")});
    }
    if (cls.InheritsFrom(&TLumReportCustomGroupFooterBand::StaticClass()))
      m.push_back(P("GroupHeader", pkReference, "Name of the group header band it closes.",
                    "only when set"));
    if (cls.InheritsFrom(&TLumReportCustomSummaryBand::StaticClass()))
      m.push_back(P("StartNewPage", pkBoolean, "Start the summary on a new page."));
    m.push_back(O("Children", pkElementList, "", "The printable elements, by type name.",
                  "only when the band has elements"));
    m.push_back(P("ChildBand", pkReference, "Name of the child band printed after this band.",
                  "only when a child band is set"));
    if (data)
      m.push_back(P("Data", pkText, "Name of the band's data source, bound when the report runs.",
                    "only when the band has a data source"));
    Add(m, {E("VisibleOnPage", Words<TLumReportVisibleOnPage>(), "Pages the band is printed on."),
            P("KeepTogetherWithChildren", pkBoolean,
              "Keep the band on one page with its child bands.")});
    // Goes by the exact type name, unlike the tests above, so a band class registered under
    // another name does not get OutlineText by inheritance.
    const std::string type = cls.ElementType();
    if (type == "GroupHeaderBand" || type == "ReportTitleBand" || type == "ReportSummaryBand")
      m.push_back(P("OutlineText", pkText, "Formula giving the band's outline (bookmark) entry.",
                    "only when not empty"));
    return o;
  }
  o.Kind = "element";
  if (cls.InheritsFrom(&TLumReportCustomMemo::StaticClass())) {
    o.Description = "Text with [formulas], optionally with simple markup.";
    Add(m, {P("Text", pkText, "The text; [formula] pieces are evaluated when printed."),
            Range(P("CullThreshold", pkInteger,
                    "Percentage of a line's height that must fit for it to print."),
                  1, 100),
            P("UseParentFont", pkBoolean, "Whether the memo takes the band's font.")});
    for (auto& f : FontMembers("only when UseParentFont is false", "memo")) m.push_back(f);
    Add(m, {P("LineSpacing", pkFloat, "Line spacing factor."),
            P("LinkColor", pkColor, "Colour of links, 0x00RRGGBB."),
            E("Options", Words<TLumReportMemoOption>(), "Memo options.", pkSet),
            O("TextAlignment", pkRecord, "TextAlignment", "Alignment and inner margins.")});
  } else if (cls.InheritsFrom(&TLumReportCustomShape::StaticClass())) {
    o.Description = "A drawn shape.";
    Add(m, {E("ShapeType", Words<TLumReportShapeType>(), "The shape."),
            E("Orientation", Words<TLumReportOrientation>(), "Direction of lines and triangles."),
            P("CornerRadius", pkFloat, "Corner radius of rounded rectangles in millimetres."),
            P("Color", pkColor, "Line colour, 0x00RRGGBB.")});
  } else if (cls.InheritsFrom(&TLumReportCustomImage::StaticClass())) {
    o.Description = "A picture of the report's image list or of a data field.";
    Add(m, {P("ImageIndex", pkInteger, "Position in the report's image list; -1 for none."),
            P("Stretched", pkBoolean, "Stretch the picture to the element's box."),
            P("FieldName", pkText, "Data field holding the picture (Base64 PNG).")});
  } else if (cls.InheritsFrom(&TLumReportCustomCheckbox::StaticClass())) {
    o.Description = "A check box showing a boolean formula.";
    m.push_back(P("Expression", pkText, "Boolean formula deciding the check mark."));
  } else if (cls.InheritsFrom(&TLumReportCustomBarcode::StaticClass())) {
    o.Description = "A barcode or 2D code.";
    // Rotation is an integer with listed values; its words are turned into the numbers 0, 90, 180
    // and 270 by MemberSchema.
    Add(m, {E("Symbology", SymbologyWords(), "The kind of code."),
            P("Data", pkText, "The value to encode; [formula] pieces are evaluated."),
            P("ShowText", pkBoolean, "Print the human-readable line."),
            P("TextFontName", pkText, "Font of the human-readable line."),
            Range(P("TextFontSize", pkInteger, "Font size of the human-readable line."), 1, 1000),
            E("QRErrorLevel", QRLevelWords(), "Error correction level of QR codes."),
            P("QuietZone", pkBoolean, "Keep the symbology's quiet zone free."),
            P("ModuleWidth", pkFloat, "Module width in millimetres; 0 fits the box."),
            E("Rotation", {"0", "90", "180", "270"}, "Turn in degrees.", pkInteger),
            P("Color", pkColor, "Colour of the bars, 0x00RRGGBB."),
            P("EmptyPrintsNothing", pkBoolean, "An empty value prints nothing.")});
  } else {
    // Raises instead of returning a table with the common members only, since a schema built from
    // that would reject the type's own members. A new family of printable elements therefore needs
    // a branch above before DesignObjects can succeed.
    ReportError("The design schema has no table for the element type \"%s\".", cls.ElementType());
  }
  return o;
}

// Tables for objects that have no element class. Their names are used twice, as targets of the
// references made by O and as keys in FillDefaults, so renaming one means changing all three
// places. Their kinds, record and item, keep them out of the band and element lists.
std::vector<TLumObjectInfo> Records() {
  std::vector<TLumObjectInfo> r;
  r.push_back({"Layout",
               "record",
               "Position and size in millimetres, relative to the parent.",
               {P("Top", pkFloat, "Top edge."), P("Left", pkFloat, "Left edge."),
                P("Width", pkFloat, "Width."), P("Height", pkFloat, "Height.")}});
  // The lower bound 0 for Width agrees with the frame record, which raises on a negative width.
  // Lines is a sum of bits: 3 draws top and bottom, and 15, which is 1 + 2 + 4 + 8, draws all four
  // sides.
  r.push_back(
      {"Frame",
       "record",
       "Frame lines and background of an element.",
       {P("Color", pkColor, "Line colour, 0x00RRGGBB."),
        E("Pen", Words<TLumPenStyle>(), "Line style."),
        Range(P("Width", pkInteger, "Line width."), 0, 2147483647),
        E("Shape", Words<TLumReportFrameShape>(), "Frame shape."),
        Range(P("Lines", pkFrameLines, "Lines drawn: 1 top, 2 bottom, 4 left, 8 right, added up."),
              0, 15),
        P("BackgroundColor", pkColor, "Background colour, 0x00RRGGBB; 2147483648 paints none.")}});
  r.push_back({"Margins",
               "record",
               "Page margins in millimetres.",
               {P("Top", pkFloat, "Top margin."), P("Left", pkFloat, "Left margin."),
                P("Bottom", pkFloat, "Bottom margin."), P("Right", pkFloat, "Right margin.")}});
  r.push_back({"TextAlignment",
               "record",
               "Text alignment and inner margins of a memo.",
               {E("Horizontal", Words<TLumReportHorzTextAlignment>(), "Horizontal alignment."),
                E("Vertical", Words<TLumReportVertTextAlignment>(), "Vertical alignment."),
                P("LeftMargin", pkFloat, "Inner left margin."),
                P("RightMargin", pkFloat, "Inner right margin."),
                P("TopMargin", pkFloat, "Inner top margin."),
                P("BottomMargin", pkFloat, "Inner bottom margin.")}});
  std::vector<std::string> types;
  for (int t = 0; t < expr::ResultTypeCount; ++t)
    types.emplace_back(expr::ResultTypeName(static_cast<expr::TResultType>(t)));
  r.push_back({"Variable",
               "item",
               "A report variable.",
               {P("Name", pkText, "Variable name (an identifier, unique)."),
                E("DataType", types, "Value type."),
                P("Value", pkText, "Initial value as text of its type."),
                P("Expression", pkText, "Formula computing the value."),
                P("ResetValueExpression", pkText, "Formula giving the value after a reset."),
                E("ResetType", Words<TLumReportResetType>(), "When the value is reset."),
                P("DataName", pkText, "Data source whose records drive the variable.",
                  "only when not empty")}});
  r.push_back({"ImageItem",
               "item",
               "A picture of the report's image list.",
               {P("ImageData", pkPicture, "The picture as a PNG file in hexadecimal digits.",
                  "only when the item has a picture")}});
  return r;
}

// Pages refers to a definition called Page that is not built here: it comes from the registered
// page class, whose type name must therefore be Page.
TLumObjectInfo ReportObject() {
  return {"Report",
          "report",
          "The report: its name, title, author, images, pages and variables.",
          {P("Name", pkText, "Name of the report."), P("Title", pkText, "Title of the report."),
           P("Author", pkText, "Author of the report."),
           P("TwoPass", pkBoolean, "Run twice so that PageCount is known on every page."),
           P("DateCreated", pkDateTime, "Creation time, yyyymmddThhnnss."),
           P("FallbackFonts", pkTextList,
             "Fonts that draw the characters a memo's own font lacks, tried in this order "
             "before the fonts of the font folders.",
             "only when not empty"),
           O("Images", pkList, "ImageItem", "The image list."),
           O("Pages", pkList, "Page", "The pages."),
           O("Variables", pkList, "Variable", "The report variables.")}};
}

// The defaults: what the reader makes of a member that is missing, found by
// reading objects with no members and writing them back.
void FillDefaults(std::vector<TLumObjectInfo>& objects) {
  // Maps an object name to what the writer produced for it.
  std::map<std::string, TJSON> written;
  // Sends a document through the real reader and writer with a report of its own, so nothing
  // carries over between calls. The Report part is copied into the result because the streamer
  // that owns the JSON ends with the lambda.
  auto readWrite = [](const TJSON& doc) {
    TLumCustomReport report(nullptr);
    TLumReportJSONStreamer in;
    in.LoadFromString(doc.dump());
    report.ReadElement(&in);
    TLumReportJSONStreamer out;
    report.WriteElement(&out, nullptr);
    return TJSON((*out.JSON())["Report"]);
  };
  // nlohmann turns a braced list of pairs that start with a string into an object, hence the
  // double braces. The result is Report, Pages, 0, Children and then the given bands, with list
  // positions as member names.
  auto onPage = [](TJSON bands) {
    return TJSON{{"Report", {{"Pages", {{"0", {{"Children", bands}}}}}}}};
  };
  TJSON doc = TJSON::object();
  doc["Report"]["Pages"]["0"] = TJSON::object();
  // The name serves only this round trip; members called Name are skipped below, so V never shows
  // up as a default.
  doc["Report"]["Variables"]["0"]["Name"] = "V";
  const TJSON rep = readWrite(doc);
  written["Report"] = rep;
  written["Page"] = rep["Pages"]["0"];
  written["Variable"] = rep["Variables"]["0"];
  // These records are documented with the values a page writes for them, not with those of each
  // element that has one.
  for (const char* record : {"Layout", "Frame", "Margins"})
    written[record] = written["Page"][record];
  for (int i = 0; i < gElementFactory().MappingCount(); ++i) {
    const TLumElementClass* cls = gElementFactory().Mapping(i)->ReportElementClass;
    // Pages are already covered by the first round trip. Classes without Create are passed over,
    // as in DesignObjects.
    if (!cls || !cls->Create || cls->InheritsFrom(&TLumReportCustomPage::StaticClass())) continue;
    const std::string type = cls->ElementType();
    if (cls->InheritsFrom(&TLumReportCustomBand::StaticClass())) {
      // A band sits directly on the page, so the result is picked up again along the path it was
      // put in: page 0, child 0, type name.
      written[type] = readWrite(
          onPage({{"0", {{type, TJSON::object()}}}}))["Pages"]["0"]["Children"]["0"][type];
    } else {
      // A printable element cannot stand on a page by itself in this format, so it travels inside
      // a DataBand and the path back is one level longer.
      const TJSON band = {{"Children", {{"0", {{type, TJSON::object()}}}}}};
      written[type] =
          readWrite(onPage({{"0", {{"DataBand", band}}}}))["Pages"]["0"]["Children"]["0"]
                                                          ["DataBand"]["Children"]["0"][type];
      // The alignment record has no round trip of its own; its defaults come from an element that
      // writes one.
      if (written[type].contains("TextAlignment"))
        written["TextAlignment"] = written[type]["TextAlignment"];
    }
  }
  for (TLumObjectInfo& o : objects) {
    auto it = written.find(o.Name);
    if (it == written.end()) continue;
    for (TLumPropertyInfo& p : o.Properties) {
      // The comparison relies on the order of the kinds: records and the object lists come from
      // pkRecord onwards and have no single default value. Names are left out because they are
      // replaced or generated, and the creation time because it belongs to a single report.
      if (p.Kind >= pkRecord || p.Name == "Name" || p.Kind == pkDateTime) continue;
      // A member the writer left out keeps whatever Def gave it, or stays without a default.
      if (it->second.contains(p.Name) && !it->second[p.Name].is_object())
        p.Default = it->second[p.Name];
    }
  }
}

// Escapes a member name for a JSON Pointer, where ~ becomes ~0 and / becomes ~1. Working character
// by character keeps an inserted ~ from being escaped again: a/b~c gives a~1b~0c.
std::string PointerEscape(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '~')
      r += "~0";
    else if (c == '/')
      r += "~1";
    else
      r += c;
  }
  return r;
}

// Builds the pattern of a comma-separated set. For the words A and B it is ^$|^(A|B)(,(A|B))*$,
// which accepts an empty set, A and A,B but not a trailing comma or a space. The words go in
// unescaped, so they must not contain regex characters.
std::string SetPattern(const std::vector<std::string>& words) {
  std::string alt;
  for (const auto& w : words) alt += (alt.empty() ? "" : "|") + w;
  return "^$|^(" + alt + ")(,(" + alt + "))*$";
}

// Translates one table row into its schema. The kind gives the type and shape first; range,
// description and default are then added for whichever kind it was.
TJSON MemberSchema(const TLumPropertyInfo& p) {
  TJSON s;
  switch (p.Kind) {
    case pkText:
    case pkReference:
      s["type"] = "string";
      break;
    case pkInteger:
    case pkFrameLines:
      s["type"] = "integer";
      // An integer with listed values (degrees of a turn).
      for (const std::string& v : p.Values) s["enum"].push_back(std::stoi(v));
      break;
    case pkFloat:
      s["type"] = "number";
      break;
    case pkBoolean:
      s["type"] = "boolean";
      break;
    case pkColor:
      s["type"] = "integer";
      s["minimum"] = 0;
      // The largest unsigned 32-bit number. Colours need more than the signed range because the
      // value for no background, 2147483648, lies just above it.
      s["maximum"] = 4294967295u;
      break;
    case pkEnum:
      s["type"] = "string";
      s["enum"] = p.Values;
      break;
    case pkSet:
      s["type"] = "string";
      s["pattern"] = SetPattern(p.Values);
      break;
    case pkDateTime:
      s["type"] = "string";
      // Checks the shape only, eight digits, T and six digits, and not whether the date exists.
      s["pattern"] = "^[0-9]{8}T[0-9]{6}$";
      break;
    case pkPicture:
      s["type"] = "string";
      // Hexadecimal digits in pairs, so an odd number of digits fails while an empty text passes.
      s["pattern"] = "^([0-9A-Fa-f]{2})*$";
      break;
    case pkTextList:
      s["type"] = "array";
      s["items"] = {{"type", "string"}};
      break;
    case pkRecord:
      // The description added below stands beside the reference, which draft 2020-12 allows.
      s["$ref"] = "#/$defs/" + p.Object;
      break;
    case pkBandList:
      s["$ref"] = "#/$defs/BandList";
      break;
    case pkElementList:
      s["$ref"] = "#/$defs/ElementList";
      break;
    case pkList:
      s["type"] = "object";
      // Lists are objects keyed by position, so a key must consist of digits; 0 and 12 match,
      // while -1 or a name is refused.
      s["patternProperties"] = {{"^[0-9]+$", {{"$ref", "#/$defs/" + p.Object}}}};
      s["additionalProperties"] = false;
      break;
  }
  if (p.Minimum < p.Maximum) {
    s["minimum"] = p.Minimum;
    s["maximum"] = p.Maximum;
  }
  if (p.Written != "always") {
    s["description"] = p.Description + " Written " + p.Written + ".";
  } else {
    s["description"] = p.Description;
  }
  if (!p.Default.is_null()) s["default"] = p.Default;
  return s;
}

// No member is marked as required, since the reader fills in what is missing. Unknown members are
// refused, so a member the reader accepts has to be in the table even if the writer never produces
// it. Members keep the table's order because ordered_json preserves insertion order.
TJSON ObjectSchema(const TLumObjectInfo& o) {
  TJSON s;
  s["type"] = "object";
  s["description"] = o.Description;
  TJSON props = TJSON::object();
  for (const auto& p : o.Properties) props[p.Name] = MemberSchema(p);
  s["properties"] = props;
  s["additionalProperties"] = false;
  return s;
}

// Describes a list whose entries each hold exactly one member, named by the entry's type, as in
// {"0": {"DataBand": {}}}. The kind selects which tables may appear, so a band type inside an
// element list is an unknown member.
TJSON TypeNameList(const std::vector<TLumObjectInfo>& objects, const std::string& kind,
                   const std::string& description) {
  TJSON one = {{"type", "object"}, {"minProperties", 1}, {"maxProperties", 1}};
  TJSON props = TJSON::object();
  for (const auto& o : objects)
    if (o.Kind == kind) props[o.Name] = {{"$ref", "#/$defs/" + o.Name}};
  one["properties"] = props;
  one["additionalProperties"] = false;
  return {{"type", "object"},
          {"description", description},
          {"patternProperties", {{"^[0-9]+$", one}}},
          {"additionalProperties", false}};
}

// ---- the strict check: the schema's own rules, applied ----------------------

class TChecker {
 public:
  // Keeps references to the schema and the problem list, so both must outlive the checker.
  TChecker(const TJSON& schema, std::vector<TLumSchemaProblem>& out) : FRoot(schema), FOut(out) {}

  // Walks value and schema together and collects problems instead of stopping at the first. The
  // parameter at is the JSON Pointer of the value and grows by one escaped name per level.
  void Check(const TJSON& value, const TJSON& schema, const std::string& at) {
    if (schema.contains("$ref")) {
      const std::string ref = schema["$ref"];
      // Drops the 8 characters of the prefix #/$defs/ and looks up the rest in the root schema.
      // FRoot is const, and looking up a missing key there is not allowed, so each reference must
      // have its definition.
      Check(value, FRoot["$defs"][ref.substr(std::string("#/$defs/").size())], at);
      return;
    }
    // A value of the wrong type ends this branch, because limits and members would only add
    // follow-up messages to the same mistake.
    if (schema.contains("type") && !TypeFits(value, schema["type"])) {
      Problem(at, "expected " + Article(schema["type"].get<std::string>()) + ", found " +
                      KindOf(value));
      return;
    }
    if (schema.contains("enum")) {
      bool found = false;
      for (const auto& w : schema["enum"]) found = found || w == value;
      if (!found) {
        std::string words;
        for (const auto& w : schema["enum"])
          words += (words.empty() ? "" : ", ") + w.get<std::string>();
        Problem(at, value.dump() + " is not one of " + words);
      }
    }
    // regex_search also finds partial matches; it is the ^ and $ in the patterns themselves that
    // make them cover the whole text.
    if (schema.contains("pattern") && value.is_string() &&
        !std::regex_search(value.get<std::string>(),
                           std::regex(schema["pattern"].get<std::string>())))
      Problem(at, value.dump() + " is not of the form " + schema["pattern"].get<std::string>());
    // Limits are inclusive and compared as doubles: a ColumnCount of 255 passes and 256 is
    // reported as above the maximum.
    if (value.is_number()) {
      const double v = value.get<double>();
      if (schema.contains("minimum") && v < schema["minimum"].get<double>())
        Problem(at, value.dump() + " is below the minimum " + schema["minimum"].dump());
      if (schema.contains("maximum") && v > schema["maximum"].get<double>())
        Problem(at, value.dump() + " is above the maximum " + schema["maximum"].dump());
    }
    if (!value.is_object()) return;
    if (schema.contains("minProperties") && value.size() < schema["minProperties"].get<size_t>())
      Problem(at, "an empty object where one member (the type name) is expected");
    if (schema.contains("maxProperties") && value.size() > schema["maxProperties"].get<size_t>())
      Problem(at, "more than one member where one (the type name) is expected");
    for (const auto& [name, member] : value.items()) {
      const std::string here = at + "/" + PointerEscape(name);
      // A member named in properties is checked against that entry alone; patterns are tried only
      // for the others.
      if (schema.contains("properties") && schema["properties"].contains(name)) {
        Check(member, schema["properties"][name], here);
        continue;
      }
      bool matched = false;
      if (schema.contains("patternProperties"))
        for (const auto& [pattern, sub] : schema["patternProperties"].items())
          if (std::regex_search(name, std::regex(pattern))) {
            Check(member, sub, here);
            matched = true;
          }
      // Reached by names that neither list nor pattern knows. A misspelt Hight in the first band
      // of the first page is reported at /Report/Pages/0/Children/0/DataBand/Hight.
      if (!matched && schema.contains("additionalProperties") &&
          schema["additionalProperties"] == false)
        Problem(here, "unknown member \"" + name + "\"");
    }
  }

 private:
  static bool TypeFits(const TJSON& v, const std::string& type) {
    if (type == "object") return v.is_object();
    if (type == "string") return v.is_string();
    if (type == "boolean") return v.is_boolean();
    if (type == "number") return v.is_number();
    // A number written with a fraction part of zero counts as an integer, as JSON Schema has it:
    // 6.0 fits, 6.5 does not, because the cast cuts it to 6.
    if (type == "integer")
      return v.is_number_integer() ||
             (v.is_number_float() &&
              v.get<double>() == static_cast<double>(static_cast<int64_t>(v.get<double>())));
    return true;
  }
  static std::string Article(const std::string& type) {
    return (type == "object" || type == "integer" ? "an " : "a ") + type;
  }
  // Integers and fractions share one word, so 6.5 in an integer member reads: expected an integer,
  // found a number.
  static std::string KindOf(const TJSON& v) {
    if (v.is_object()) return "an object";
    if (v.is_array()) return "an array";
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return "a boolean";
    if (v.is_number()) return "a number";
    return "null";
  }
  void Problem(const std::string& at, const std::string& message) {
    // The pointer of the whole document is the empty string, which would look like a missing place
    // in a message, so it is shown as a slash.
    FOut.push_back({at.empty() ? "/" : at, message});
  }
  const TJSON& FRoot;
  std::vector<TLumSchemaProblem>& FOut;
};

}  // namespace

// Returns the tables in a fixed order: report, pages, bands, printable elements, records. Within a
// group the order is that of the factory.
std::vector<TLumObjectInfo> DesignObjects() {
  std::vector<TLumObjectInfo> objects{ReportObject()};
  std::vector<TLumObjectInfo> pages, bands, elements;
  for (int i = 0; i < gElementFactory().MappingCount(); ++i) {
    const TLumElementClass* cls = gElementFactory().Mapping(i)->ReportElementClass;
    // Entries without a class or without Create cannot be instantiated from a document and get no
    // table. FillDefaults applies the same test, so the two must change together.
    if (!cls || !cls->Create) continue;
    TLumObjectInfo o = ElementObject(*cls);
    (o.Kind == "page" ? pages : o.Kind == "band" ? bands : elements).push_back(std::move(o));
  }
  for (auto* group : {&pages, &bands, &elements})
    objects.insert(objects.end(), group->begin(), group->end());
  for (auto& r : Records()) objects.push_back(std::move(r));
  // Has to come last, because defaults are assigned by object name to the tables already in the
  // list.
  FillDefaults(objects);
  return objects;
}

// Assembles the complete schema. An empty document passes it, since neither $schema nor Report is
// required.
TJSON DesignSchema() {
  const std::vector<TLumObjectInfo> objects = DesignObjects();
  TJSON s;
  s["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  s["$id"] = "https://lumreport.example/schema/lumreport-design.schema.json";
  s["title"] = "lumreport report design";
  s["description"] =
      "A report design document of lumreport: pages of bands of printable elements, with "
      "formulas. Generated from the report model's property tables. Lists are objects whose "
      "members are named 0, 1, 2, ...; bands and printable elements are objects with one member "
      "named by their type.";
  s["type"] = "object";
  // The root refuses unknown members too, so $schema has to be listed for documents that name
  // their schema.
  s["properties"] = {{"$schema",
                      {{"type", "string"},
                       {"description", "The schema the document follows; ignored by the reader."}}},
                     {"Report", {{"$ref", "#/$defs/Report"}}}};
  s["additionalProperties"] = false;
  // Each object is stored under its own name, so two tables with the same name would leave only
  // the later one. BandList and ElementList share this space and must not be used as type names.
  TJSON defs = TJSON::object();
  for (const auto& o : objects) defs[o.Name] = ObjectSchema(o);
  defs["BandList"] =
      TypeNameList(objects, "band", "The bands of a page, each {\"<type name>\": band}.");
  defs["ElementList"] = TypeNameList(
      objects, "element", "The printable elements of a band, each {\"<type name>\": element}.");
  s["$defs"] = defs;
  return s;
}

std::string DesignSchemaText() {
  return DesignSchema().dump(2) + "\n";
}

// An empty result means that no problem was found. The schema is built anew for the call and held
// in a local, which keeps it alive while the checker refers to it.
std::vector<TLumSchemaProblem> CheckDesignSchema(const nlohmann::ordered_json& document) {
  const TJSON schema = DesignSchema();
  std::vector<TLumSchemaProblem> problems;
  TChecker(schema, problems).Check(document, schema, "");
  return problems;
}

std::string DesignFormatReference() {
  // Indexed by the numeric value of the property kind, so the entries must follow the order of
  // that enum; a kind added in the middle needs its text at the same place.
  static const char* kKinds[] = {"text",      "integer",     "float",        "boolean",
                                 "colour",    "enumeration", "set",          "frame lines",
                                 "date-time", "picture",     "text list",    "band name",
                                 "object",    "band list",   "element list", "list"};
  std::string md;
  // Writes one heading, one table and, for bands and printable elements, one example per object.
  // Cells are not escaped, so a description must not contain a vertical bar.
  for (const TLumObjectInfo& o : DesignObjects()) {
    md += "### " + o.Name + "\n\n" + o.Description + "\n\n";
    md += "| Member | Kind | Default | Written | Description |\n|---|---|---|---|---|\n";
    for (const TLumPropertyInfo& p : o.Properties) {
      std::string kind = kKinds[p.Kind];
      // Only these two kinds carry an object name worth showing; band and element lists have an
      // empty one.
      if (p.Kind == pkRecord || p.Kind == pkList) kind += " (" + p.Object + ")";
      std::string desc = p.Description;
      if (!p.Values.empty()) {
        desc += " Values: ";
        for (size_t i = 0; i < p.Values.size(); ++i)
          desc += (i ? ", " : "") + std::string("`") + p.Values[i] + "`";
        desc += ".";
      }
      // The casts make the limits print as whole numbers, 1 to 255, where nlohmann would print
      // doubles as 1.0 and 255.0.
      if (p.Minimum < p.Maximum)
        desc += " Range " + TJSON(static_cast<int64_t>(p.Minimum)).dump() + " to " +
                TJSON(static_cast<int64_t>(p.Maximum)).dump() + ".";
      md += "| `" + p.Name + "` | " + kind + " | " +
            (p.Default.is_null() ? std::string() : "`" + p.Default.dump() + "`") + " | " +
            p.Written + " | " + desc + " |\n";
    }
    md += "\n";
    // A small example: the object's own members (past the common ones) at
    // their defaults, under its type name where it has one.
    if (o.Kind == "band" || o.Kind == "element") {
      // The name is the type followed by 1, such as DataBand1, and the layout is a made-up box,
      // because neither has a default in the tables.
      TJSON body = {{"Name", o.Name + "1"},
                    {"Layout", {{"Top", 0}, {"Left", 0}, {"Width", 60}, {"Height", 6}}}};
      // Starts behind the common members. Those without a default, such as references and child
      // lists, are left out, so the example shows just what has a known value.
      for (size_t i = CommonMembers().size(); i < o.Properties.size(); ++i)
        if (!o.Properties[i].Default.is_null())
          body[o.Properties[i].Name] = o.Properties[i].Default;
      md += "```json\n" + TJSON{{o.Name, body}}.dump(2) + "\n```\n\n";
    }
  }
  return md;
}

}  // namespace lum::report
