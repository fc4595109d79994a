// Whole designs through the JSON streamer: a design using every band,
// element and record kind written and read back; hand-written documents
// with missing members, wrong kinds, name conflicts, forward references and
// malformed lists; the bundled sample design.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/datetime.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportelements.h"
#include "report/model/lumreportimages.h"
#include "report/model/tests/model_test_util.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::report {
namespace {

using test::MessageOf;

using TJSON = TLumReportJSONStreamer::TJSON;

// A new streamer per call means no state passes from one document to the next. The tests compare
// the returned text directly, so the indent of 2 has to stay the same for both sides of such a
// comparison.
std::string Write(TLumCustomReport& report) {
  TLumReportJSONStreamer s;
  report.WriteElement(&s);
  return s.SaveToString(2);
}

// Reads `text` into `report`; returns whether the reader changed names.
bool Read(TLumCustomReport& report, const std::string& text) {
  // An exception from ReadElement goes straight through this helper to the test. Tests that expect
  // a read to fail therefore drive a streamer of their own and catch the error around ReadElement
  // alone.
  TLumReportJSONStreamer s;
  s.LoadFromString(text);
  report.ReadElement(&s);
  // Checked after a normal return. It is an EXPECT, so a wrong depth is reported and the calling
  // test still goes on with its own checks.
  EXPECT_EQ(s.StackDepth(), 0) << "reader must leave the current element as it found it";
  return s.IsModified();
}

// Creates an element with the report as its constructor argument and hands back a plain pointer
// that the tests do not delete. The order of calls matters: elements added to one parent appear in
// that order under "Children", so the first band added to a page is "0". Pages pass a null parent
// and are found through the report alone.
template <typename T>
T* Add(TLumCustomReport& r, TLumReportElement* parent, const std::string& name) {
  auto* e = new T(&r);
  e->SetName(name);
  if (parent) e->SetParent(parent);
  return e;
}

// Fills the picture with values that depend on position and seed, so shifted, swapped or mixed-up
// pixels change the data. With seed 10, the pixel at x 2, y 1 is {12, 40, 2, 255}; in column 0 the
// last value is 128. Sums above 255 wrap because of the cast.
std::unique_ptr<TLumReportPicture> SeededPicture(int w, int h, uint8_t seed) {
  auto p = std::make_unique<TLumReportPicture>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->SetPixel(x, y,
                  {static_cast<uint8_t>(seed + x), static_cast<uint8_t>(y * 40),
                   static_cast<uint8_t>(x * y), static_cast<uint8_t>(x == 0 ? 128 : 255)});
  return p;
}

// A design with every band class, every printable element, both record
// kinds with non-default values, images and variables of every type.
void BuildFullDesign(TLumCustomReport& r) {
  // Other tests depend on details set here: the order of the bands, the positions of images and
  // variables, and which members are left at their defaults. Changing one means checking the
  // numbers in FullDesignReadsBackEqual and DocumentLayoutFollowsTheFormat.
  r.SetName("FullReport");
  r.SetTitle("Every kind");
  r.SetAuthor("Designer \xE2\x80\x94 UTF-8");
  r.SetTwoPass(true);
  // A fixed moment keeps the text the same from run to run; it is expected in the document as
  // "20240131T235959".
  r.SetDateCreated(platform::EncodeDateTime(2024, 1, 31, 23, 59, 59, 0));
  // The seeds 0, 10 and 20 make the three pictures differ, so a picture that lands in the wrong
  // item fails the comparison by index.
  for (int i = 0; i < 3; ++i) r.Images()->AddImageItem()->SetImage(SeededPicture(3, 2, 10 * i));
  r.Images()->AddImageItem();  // an item without picture is written as {}

  auto* page = Add<TLumReportPage>(r, nullptr, "Page1");
  page->SetOrientation(poLandscape);
  page->PageSize()->SetPaperName("Letter");
  // 215.9 has no exact binary form, like the right margin of 0.1 below. Such values show whether
  // the text keeps enough digits to give back the same float; 12.5 or 4.5 would not.
  page->PageSize()->SetWidth(215.9f);
  page->PageSize()->SetHeight(279.4f);
  page->Font()->SetName("LiberationSans");
  page->Font()->SetSize(9);
  page->Font()->SetColor(0x202020);
  page->Margins()->SetTop(10);
  page->Margins()->SetLeft(12.5f);
  page->Margins()->SetBottom(8);
  page->Margins()->SetRight(0.1f);
  page->Frame()->SetLines({flTop, flLeft});
  page->Frame()->SetShape(fsRoundedRect);
  page->Frame()->SetPen(psDashDot);
  page->Frame()->SetWidth(3);
  page->Frame()->SetColor(0xFF00FF);
  page->Frame()->SetBackgroundColor(0xEEEEEE);
  page->SetVisibleExpr("PageNo > 0");
  page->SetColumnCount(3);
  page->SetColumnGap(4.5f);
  page->SetColumnLayout(clHorizontal);

  // The creation order sets the document keys used later: "0" is the page header, "1" the title,
  // "2" the column header, "4" and "5" the group headers, "6" DataBand1 and "7" DetailBand.
  // Inserting a band in the middle shifts those after it.
  auto* ph = Add<TLumReportPageHeaderBand>(r, page, "PageHeader");
  auto* title = Add<TLumReportTitleBand>(r, page, "Title");
  auto* colh = Add<TLumReportColumnHeaderBand>(r, page, "ColumnHeader");
  auto* dh = Add<TLumReportDataHeaderBand>(r, page, "DataHeaderBand1");
  auto* gh = Add<TLumReportGroupHeaderBand>(r, page, "GroupHeader");
  auto* gh2 = Add<TLumReportGroupHeaderBand>(r, page, "InnerGroupHeader");
  auto* db = Add<TLumReportDataBand>(r, page, "DataBand1");
  auto* detail = Add<TLumReportDataBand>(r, page, "DetailBand");
  auto* gf = Add<TLumReportGroupFooterBand>(r, page, "GroupFooter");
  auto* df = Add<TLumReportDataFooterBand>(r, page, "DataFooter");
  auto* colf = Add<TLumReportColumnFooterBand>(r, page, "ColumnFooter");
  auto* sum = Add<TLumReportSummaryBand>(r, page, "Summary");
  auto* pf = Add<TLumReportPageFooterBand>(r, page, "PageFooter");
  auto* child = Add<TLumReportChildBand>(r, page, "FooterChild");
  auto* child2 = Add<TLumReportChildBand>(r, page, "FooterGrandChild");

  // Tops advance by 8 while heights are 7.5, so the 15 bands get tops from 0 to 112 without
  // overlapping, and no two bands share a position.
  float top = 0;
  for (TLumReportCustomBand* b : std::initializer_list<TLumReportCustomBand*>{
           ph, title, colh, dh, gh, gh2, db, detail, gf, df, colf, sum, pf, child, child2}) {
    b->Layout()->SetTop(top);
    b->Layout()->SetHeight(7.5f);
    top += 8;
  }
  // Two links in a row, from the page footer to FooterChild and on to FooterGrandChild. Both
  // targets stand later in the document than the band naming them, so the reader meets each name
  // before its band exists.
  pf->SetChildBand(child);
  child->SetChildBand(child2);
  title->SetVisibleOnPage(vpFirstOnly);
  title->SetKeepTogetherWithChildren(false);
  sum->SetStartNewPage(true);
  sum->SetStretchMode(smActualHeight);
  gh->SetGroupCondition("COUNTRY");
  gh->SetStartOnNewSection(rsPage);
  gh->SetReprintedHeader({rsPage, rsColumn});
  gh->SetIntermediateFooter({rsColumn});
  gh->SetOverflowedFooterNeedsReprintedHeader({rsPage});
  // The empty set is a real setting here: a band whose document lacks this member gets rsPage and
  // rsColumn. The writer therefore has to store the empty set explicitly, or reading would bring
  // the default back.
  gh->SetOverflowWithFirstDataBand({});
  gh2->SetGroupCondition("CITY");
  gh2->SetParentGroupHeader(gh);
  gh2->SetOutlineText("[CITY], [COUNTRY]");
  title->SetOutlineText("Customer list");
  // Set on purpose on a data band, whose outline text does not go into the document. The layout
  // test checks that no DataBand entry has an "OutlineText" member.
  db->SetOutlineText("not an outline band");
  gf->SetGroupHeader(gh);
  gf->SetBandPosition(bpStackAtBottom);
  detail->SetMasterBand(db);
  // A negative position is a valid value and must come back as -2, neither clamped to 0 nor
  // dropped.
  detail->SetDisplayPosition(-2);
  TLumReportFont bandFont;
  bandFont.SetName("LiberationSans-Bold");
  bandFont.SetSize(12);
  bandFont.SetColor(0x0000AA);
  // Gives this band a font of its own, so its font members are written. Bands left on the page
  // font, such as the page header, write none.
  colh->SetFont(&bandFont);

  auto* m1 = Add<TLumReportMemo>(r, db, "NameMemo");
  m1->Layout()->SetLeft(1.25f);
  m1->Layout()->SetWidth(60);
  m1->Layout()->SetHeight(5);
  m1->SetText("[NAME] \xC3\xA9t\xC3\xA9 <b>bold</b>");
  // The options are given here in one order and written in another: the document holds
  // "moHideZeros,moAllowHTML". The text follows the set, not the order of the arguments.
  m1->SetOptions({moAllowHTML, moHideZeros});
  m1->SetCullThreshold(50);
  m1->SetLineSpacing(1.5f);
  m1->SetLinkColor(0x00AA00);
  m1->TextAlignment()->SetHorizontal(taWidth);
  m1->TextAlignment()->SetVertical(tlBottom);
  m1->TextAlignment()->SetTopMargin(0.5f);
  m1->SetVisible(false);
  m1->SetVisibleExpr("AMOUNT > 0");
  m1->SetStretchMode(smActualHeightShrinkOnly);
  auto* m2 = Add<TLumReportMemo>(r, colh, "HeaderMemo");
  TLumReportFont memoFont;
  memoFont.SetName("LiberationSans-Italic");
  memoFont.SetSize(7);
  memoFont.SetColor(ReportColorNone);
  m2->SetFont(&memoFont);
  m2->SetText("Header");
  auto* shape = Add<TLumReportShape>(r, db, "Line1");
  shape->SetShapeType(stLine);
  shape->SetOrientation(orSouthEast);
  shape->SetCornerRadius(2.25f);
  shape->SetColor(0x00FF00);
  shape->Frame()->SetLines({flBottom, flRight});
  auto* img = Add<TLumReportImage>(r, title, "Logo");
  // In memory the element refers to its picture by the item's ID, while the document stores the
  // position in the image list, here "ImageIndex" 1. After reading, the element must find the
  // picture of item 1 in the new report.
  img->SetImageID(r.Images()->Item(1)->ID());
  img->SetStretched(true);
  img->SetFieldName("PHOTO");
  auto* noPic = Add<TLumReportImage>(r, title, "NoPicture");
  noPic->SetImageID(-1);
  auto* cb = Add<TLumReportCheckbox>(r, db, "Active");
  cb->SetExpression("[ACTIVE]");
  Add<TLumReportMemo>(r, pf, "PageNumber")->SetText("Page [PageNo] of [PageCount]");

  // One row per variable type. Value is the text handed to SetValue, and the type goes to
  // AddVariable first, so each text has to be readable as its type. The row order gives the
  // document keys: "Flag" is "0" and "Count" is "1".
  struct V {
    const char* name;
    lum::expr::TResultType type;
    const char* value;
    TLumReportResetType reset;
  } vars[] = {
      {"Flag", lum::expr::rtBoolean, "True", rtNone},
      {"Count", lum::expr::rtInteger, "12", rtGroup},
      {"Ratio", lum::expr::rtFloat, "0.5", rtNone},
      {"When", lum::expr::rtDateTime, "20240131T120000", rtNone},
      {"Label", lum::expr::rtString, "caf\xC3\xA9", rtNone},
      {"Money", lum::expr::rtCurrency, "12.3400", rtNone},
  };
  for (const auto& v : vars) {
    TLumReportVariable* var = r.Variables()->AddVariable(v.name, v.type);
    var->SetValue(v.value);
    var->SetExpression(std::string("expr_") + v.name);
    var->SetResetType(v.reset);
  }
  // Only this variable gets a data name, which is why the later checks expect "Orders" at index 1
  // and nothing at the other indexes.
  r.Variables()->FindVariable("Count")->SetDataName("Orders");
}

TEST(DesignRoundTrip, FullDesignReadsBackEqual) {
  TLumCustomReport original(nullptr);
  BuildFullDesign(original);
  const std::string first = Write(original);

  TLumCustomReport back(nullptr);
  // False means no element had to be renamed, so the names in the written design were valid and
  // free of conflicts.
  EXPECT_FALSE(Read(back, first));
  // Comparing the two texts covers whatever the writer stores, but a member missing from both
  // would go unnoticed. The checks that follow therefore look at the objects themselves.
  EXPECT_EQ(Write(back), first) << "writing the read design gives the same document";

  // Fatal on purpose: the loop asks both reports for the same page indexes, so the counts have to
  // agree before it runs.
  ASSERT_EQ(back.PageCount(), original.PageCount());
  for (int i = 0; i < original.PageCount(); ++i)
    EXPECT_TRUE(back.Pages(i)->Equals(original.Pages(i))) << "page " << i;
  EXPECT_EQ(back.Name(), "FullReport");
  EXPECT_EQ(back.Title(), original.Title());
  EXPECT_EQ(back.Author(), original.Author());
  EXPECT_TRUE(back.TwoPass());
  EXPECT_EQ(back.DateCreated(), original.DateCreated());

  // Links between bands, including the ones resolved after reading.
  auto* pf = dynamic_cast<TLumReportCustomBand*>(back.FindRecursive("PageFooter"));
  auto* child = dynamic_cast<TLumReportCustomBand*>(back.FindRecursive("FooterChild"));
  ASSERT_TRUE(pf && child);
  // Links are compared as pointers. They must lead to the band object inside the new report, which
  // a matching name alone would not prove.
  EXPECT_EQ(pf->ChildBand(), child);
  EXPECT_EQ(child->ChildBand(), back.FindRecursive("FooterGrandChild"));
  auto* gh2 = dynamic_cast<TLumReportGroupHeaderBand*>(back.FindRecursive("InnerGroupHeader"));
  ASSERT_NE(gh2, nullptr);
  EXPECT_EQ(gh2->ParentGroupHeader(), back.FindRecursive("GroupHeader"));
  EXPECT_EQ(gh2->OutlineText(), "[CITY], [COUNTRY]");
  EXPECT_EQ(dynamic_cast<TLumReportCustomBand*>(back.FindRecursive("Title"))->OutlineText(),
            "Customer list");
  auto* gh = dynamic_cast<TLumReportGroupHeaderBand*>(back.FindRecursive("GroupHeader"));
  auto* ghOrig = dynamic_cast<TLumReportGroupHeaderBand*>(original.FindRecursive("GroupHeader"));
  EXPECT_EQ(gh->ReprintedHeader(), ghOrig->ReprintedHeader());
  EXPECT_EQ(gh->IntermediateFooter(), ghOrig->IntermediateFooter());
  // This is the empty set from BuildFullDesign. If the reader treated an empty text like a missing
  // member, it would hold rsPage and rsColumn here.
  EXPECT_EQ(gh->OverflowWithFirstDataBand(), ghOrig->OverflowWithFirstDataBand());
  EXPECT_EQ(gh->StartOnNewSection(), rsPage);
  auto* gf = dynamic_cast<TLumReportGroupFooterBand*>(back.FindRecursive("GroupFooter"));
  EXPECT_EQ(gf->GroupHeader(), gh);
  auto* detail = dynamic_cast<TLumReportDataBand*>(back.FindRecursive("DetailBand"));
  EXPECT_EQ(detail->MasterBand(), back.FindRecursive("DataBand1"));
  EXPECT_EQ(detail->DisplayPosition(), -2);

  TLumReportCustomPage* page = back.Pages(0);
  EXPECT_EQ(page->ColumnCount(), 3);
  EXPECT_EQ(page->ColumnGap(), 4.5f);
  EXPECT_EQ(page->ColumnLayout(), clHorizontal);

  // Pictures and the image element's link to its picture.
  ASSERT_EQ(back.Images()->Count(), 4);
  // Stops before the fourth item, which has no picture and is checked separately below. The null
  // check is fatal for the test because the next line works with the item's picture data.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(back.Images()->Item(i)->Image(), nullptr);
    EXPECT_EQ(back.Images()->Item(i)->GetStreamed(), original.Images()->Item(i)->GetStreamed());
  }
  EXPECT_EQ(back.Images()->Item(3)->Image(), nullptr);
  auto* logo = dynamic_cast<TLumReportImage*>(back.FindRecursive("Logo"));
  ASSERT_NE(logo, nullptr);
  // The element must share the very picture held by item 1, so pointer equality is asked for
  // instead of equal pixels.
  EXPECT_EQ(logo->GetImage(), back.Images()->Item(1)->Image());

  // Variables keep type and value text.
  ASSERT_EQ(back.Variables()->Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(back.Variables()->Items(i)->Name(), original.Variables()->Items(i)->Name());
    EXPECT_EQ(back.Variables()->Items(i)->DataType(), original.Variables()->Items(i)->DataType());
    EXPECT_EQ(back.Variables()->Items(i)->Value(), original.Variables()->Items(i)->Value());
    EXPECT_EQ(back.Variables()->Items(i)->DataName(), i == 1 ? "Orders" : "");
  }
}

TEST(DesignRoundTrip, DocumentLayoutFollowsTheFormat) {
  TLumCustomReport r(nullptr);
  BuildFullDesign(r);
  TJSON doc = TJSON::parse(Write(r));
  const TJSON& rep = doc["Report"];
  // The keys are collected in document order and compared with a list that is not alphabetical.
  // This works because TJSON keeps members in the order they were written; a JSON type that sorts
  // its keys would fail here.
  std::vector<std::string> keys;
  for (auto& [k, v] : rep.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Title", "Author", "TwoPass", "DateCreated",
                                            "Images", "Pages", "Variables"}));
  EXPECT_EQ(rep["DateCreated"], "20240131T235959");
  EXPECT_EQ(rep["Images"]["3"], TJSON::object());
  const TJSON& page = rep["Pages"]["0"];
  // A frame's lines are stored as a number with one bit per line. 5 is binary 101, so exactly two
  // lines are set.
  EXPECT_EQ(page["Frame"]["Lines"], 5) << "top and left";
  EXPECT_EQ(page["Frame"]["Pen"], "psDashDot");
  // Read back as a float before comparing, because 215.9f widened to double is not the double
  // 215.9. The column gap below can be compared with 4.5 directly, since that value is exact in
  // both types.
  EXPECT_EQ(page["PageSize.Width"].get<float>(), 215.9f);
  const TJSON& bands = page["Children"];
  auto* gh = dynamic_cast<TLumReportGroupHeaderBand*>(r.FindRecursive("GroupHeader"));
  EXPECT_EQ(bands["4"]["GroupHeaderBand"]["ReprintedHeader"], SetToString(gh->ReprintedHeader()));
  // An empty set is written as an empty text and not left out, because a missing member would be
  // read as the default set.
  EXPECT_EQ(bands["4"]["GroupHeaderBand"]["OverflowWithFirstDataBand"], "");
  // The outline text is written only where it is set.
  EXPECT_FALSE(bands["4"]["GroupHeaderBand"].contains("OutlineText"));
  EXPECT_EQ(bands["5"]["GroupHeaderBand"]["OutlineText"], "[CITY], [COUNTRY]");
  EXPECT_EQ(bands["1"]["ReportTitleBand"]["OutlineText"], "Customer list");
  // Goes over the whole list so that both data bands are checked: DataBand1, whose outline text
  // was set, and DetailBand, which has none.
  for (auto& [key, band] : bands.items())
    if (band.contains("DataBand")) {
      EXPECT_FALSE(band["DataBand"].contains("OutlineText")) << key;
    }
  // A band using the page font writes no font members; one with its own does.
  EXPECT_FALSE(bands["0"]["PageHeaderBand"].contains("FontName"));
  EXPECT_EQ(bands["2"]["ColumnHeaderBand"]["FontName"], "LiberationSans-Bold");
  const TJSON& dataChildren = bands["6"]["DataBand"]["Children"];
  EXPECT_TRUE(dataChildren["0"].contains("Memo"));
  EXPECT_TRUE(dataChildren["1"].contains("Shape"));
  EXPECT_TRUE(dataChildren["2"].contains("Checkbox"));
  EXPECT_FALSE(dataChildren["0"]["Memo"].contains("FontName"));
  EXPECT_EQ(dataChildren["0"]["Memo"]["Options"], "moHideZeros,moAllowHTML");
  EXPECT_EQ(bands["1"]["ReportTitleBand"]["Children"]["0"]["Image"]["ImageIndex"], 1);
  EXPECT_EQ(rep["Variables"]["1"]["DataType"], "rtInteger");
  // Members written only when they differ from their default, each after
  // the ones every document has.
  auto keysOf = [](const TJSON& object) {
    std::vector<std::string> names;
    for (auto& [k, v] : object.items()) names.push_back(k);
    return names;
  };
  // The full list pins presence and order together. Paper size is stored as flat members with a
  // dot in the name, not as a nested object, while "Layout", "Frame" and "Margins" are each a
  // single member. A new page member has to be added at its place in this list.
  EXPECT_EQ(keysOf(page),
            (std::vector<std::string>{
                "Name", "Layout", "Frame", "Visible", "VisibleExpr", "StretchMode", "Orientation",
                "PageSize.PaperName", "PageSize.Width", "PageSize.Height", "FontName", "FontSize",
                "FontColor", "ColumnCount", "ColumnGap", "ColumnLayout", "Margins", "Children"}));
  EXPECT_EQ(page["ColumnCount"], 3);
  EXPECT_EQ(page["ColumnGap"], 4.5);
  EXPECT_EQ(page["ColumnLayout"], "clHorizontal");
  const TJSON& detail = bands["7"]["DataBand"];
  EXPECT_EQ(detail["DisplayPosition"], -2);
  // Counted from the end, so "DisplayPosition" must be followed by exactly two more members.
  // Adding a member behind it, or setting another optional one on DetailBand, moves it and needs a
  // new offset.
  EXPECT_EQ(keysOf(detail)[keysOf(detail).size() - 3], "DisplayPosition") << "after MasterBand";
  EXPECT_FALSE(bands["6"]["DataBand"].contains("DisplayPosition"));
  EXPECT_EQ(keysOf(rep["Variables"]["1"]).back(), "DataName");
  EXPECT_EQ(rep["Variables"]["1"]["DataName"], "Orders");
  EXPECT_FALSE(rep["Variables"]["0"].contains("DataName"));
}

// Columns, the order of detail loops and the data name of an aggregate:
// written only when they differ from the default (so a design that does not
// use them is written as it always was), read from the element's own members
// only, out-of-range values ignored.
TEST(DesignRoundTrip, ColumnsDisplayPositionAndDataNameAreWrittenOnlyWhenSet) {
  // A small design that leaves the optional members alone. The names used in it must not contain
  // any of the searched words, because the loop below looks through the raw text and would also
  // match inside a name.
  TLumCustomReport plain(nullptr);
  auto* page = Add<TLumReportPage>(plain, nullptr, "Page1");
  Add<TLumReportDataBand>(plain, page, "Data");
  plain.Variables()->AddVariable("Total", lum::expr::rtFloat)->SetExpression("count");
  const std::string text = Write(plain);
  for (const char* member :
       {"ColumnCount", "ColumnGap", "ColumnLayout", "DisplayPosition", "DataName"})
    EXPECT_EQ(text.find(member), std::string::npos) << member;

  // The last three fields are what the page must hold after reading. Rejected values fall back to
  // 1 column, gap 0 and clVertical. A count of 256 must give 1: cut down to one byte it would be
  // 0.
  struct Case {
    const char* what;
    const char* pageMembers;  // spliced into the page object
    int count;
    float gap;
    TLumReportColumnLayout layout;
  } cases[] = {
      {"all set", R"("ColumnCount":2,"ColumnGap":3.5,"ColumnLayout":"clHorizontal",)", 2, 3.5f,
       clHorizontal},
      {"0 columns are 1, a negative gap 0", R"("ColumnCount":0,"ColumnGap":-1,)", 1, 0, clVertical},
      {"count beyond a byte, unknown layout", R"("ColumnCount":256,"ColumnLayout":"clDiagonal",)",
       1, 0, clVertical},
      {"wrong kinds", R"("ColumnCount":"2","ColumnGap":"3","ColumnLayout":1,)", 1, 0, clVertical},
      {"only in a nested band", "", 1, 0, clVertical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The band carries every member too: a page or band must not take one
    // that only a nested element has.
    const std::string doc = std::string(R"({"Report":{"Name":"R","Pages":{"0":{"Name":"P",)") +
                            c.pageMembers +
                            R"("Children":{"0":{"DataBand":{"Name":"Master",
            "Children":{"0":{"Memo":{"Name":"M","DisplayPosition":5}}}}},
          "1":{"DataBand":{"Name":"Detail","MasterBand":"Master","DisplayPosition":7,
            "ColumnCount":4,"ColumnGap":9,"ColumnLayout":"clHorizontal"}}}}},
        "Variables":{"0":{"Name":"Total","Expression":"count","DataName":"Lines"}}}})";
    TLumCustomReport r(nullptr);
    Read(r, doc);
    EXPECT_EQ(r.Pages(0)->ColumnCount(), c.count);
    EXPECT_EQ(r.Pages(0)->ColumnGap(), c.gap);
    EXPECT_EQ(r.Pages(0)->ColumnLayout(), c.layout);
    // Master has no such member itself, so it stays at 0 although its memo has 5. Detail has its
    // own 7 and takes it.
    EXPECT_EQ(dynamic_cast<TLumReportDataBand*>(r.FindRecursive("Master"))->DisplayPosition(), 0);
    EXPECT_EQ(dynamic_cast<TLumReportDataBand*>(r.FindRecursive("Detail"))->DisplayPosition(), 7);
    EXPECT_EQ(r.Variables()->Items(0)->DataName(), "Lines");
    // What was read is written back and read again the same.
    TLumCustomReport again(nullptr);
    // Stability is measured from the first written form, not from the hand-written text: rejected
    // members are gone after one write, so only the second and later documents can be equal.
    Read(again, Write(r));
    EXPECT_EQ(Write(again), Write(r));
    EXPECT_EQ(again.Pages(0)->ColumnCount(), c.count);
  }
}

// Pins the limits of the format: header and footer links of a data band and the two checkbox image
// numbers can be set in memory but come back as null and -1. Storing one of them in the document
// would make these checks fail.
TEST(DesignRoundTrip, WhatTheDocumentDoesNotCarryIsLost) {
  TLumCustomReport r(nullptr);
  auto* page = Add<TLumReportPage>(r, nullptr, "Page1");
  auto* dh = Add<TLumReportDataHeaderBand>(r, page, "Head");
  auto* df = Add<TLumReportDataFooterBand>(r, page, "Foot");
  auto* db = Add<TLumReportDataBand>(r, page, "Data");
  db->SetHeaderBand(dh);
  db->SetFooterBand(df);
  auto* cb = Add<TLumReportCheckbox>(r, db, "Check");
  // The report has no images, so 4 and 5 refer to nothing here. They only have to differ from -1,
  // the value expected after reading, and from each other.
  cb->SetTrueImageID(4);
  cb->SetFalseImageID(5);

  TLumCustomReport back(nullptr);
  Read(back, Write(r));
  auto* db2 = dynamic_cast<TLumReportDataBand*>(back.FindRecursive("Data"));
  ASSERT_NE(db2, nullptr);
  EXPECT_EQ(db2->HeaderBand(), nullptr);
  EXPECT_EQ(db2->FooterBand(), nullptr);
  auto* cb2 = dynamic_cast<TLumReportCheckbox*>(back.FindRecursive("Check"));
  ASSERT_NE(cb2, nullptr);
  EXPECT_EQ(cb2->TrueImageID(), -1);
  EXPECT_EQ(cb2->FalseImageID(), -1);
}

// A design read without its sources keeps every data name: written back
// unchanged, replaced by the bound source's name while one is bound, and
// back again when that source is released.
TEST(DesignRoundTrip, DataNamesSurviveWithoutTheirSources) {
  // Covers four situations: a page with a name, a band without one, a band naming a different
  // source, and a group header naming the same source as the page.
  const std::string doc = R"({"Report":{"Name":"R","Pages":{"0":{"Name":"P","Data":"Orders",
      "Children":{"0":{"DataBand":{"Name":"Lines"}},
                  "1":{"DataBand":{"Name":"Custs","Data":"Customers"}},
                  "2":{"GroupHeaderBand":{"Name":"G","Data":"Orders","GroupCondition":"x"}}}}}}})";
  // Lists the "Data" members as written, the page first and then the bands in document order, with
  // "-" where the member is absent. For the document above that gives Orders, -, Customers,
  // Orders, so index 2 is the band Custs.
  auto dataMembers = [](const std::string& text) {
    TJSON page = TJSON::parse(text)["Report"]["Pages"]["0"];
    std::vector<std::string> names{page.value("Data", "-")};
    for (auto& [k, band] : page["Children"].items())
      for (auto& [type, b] : band.items()) names.push_back(b.value("Data", "-"));
    return names;
  };
  using Names = std::vector<std::string>;

  TLumCustomReport r(nullptr);
  Read(r, doc);
  auto* page = r.Pages(0);
  auto* custs = dynamic_cast<TLumReportCustomBandWithData*>(r.FindRecursive("Custs"));
  ASSERT_NE(custs, nullptr);
  // No source exists yet, so the pointers are null while the name is kept separately. Code that
  // needs to know what a design asks for has to look at DataName, not at Data.
  EXPECT_EQ(page->Data(), nullptr);
  EXPECT_EQ(custs->Data(), nullptr);
  EXPECT_EQ(custs->DataName(), "Customers");
  const std::string once = Write(r);
  EXPECT_EQ(dataMembers(once), (Names{"Orders", "-", "Customers", "Orders"}));
  page->SaveDataToNames();  // nothing bound: the names stay
  EXPECT_EQ(Write(r), once);

  TLumCustomReport again(nullptr);
  Read(again, once);
  EXPECT_EQ(Write(again), once) << "normalized once, the document is stable";

  // Bound: the bound source's name is written (its spelling, not the design's).
  auto* customers = new test::TTestData(nullptr, "CUSTOMERS");
  test::TTestData orders(nullptr, "orders");
  // Matching ignores case: "CUSTOMERS" finds "Customers" and "orders" finds "Orders". The results
  // 1 and 3 agree with the number of entries that show each source in the list checked next.
  EXPECT_EQ(r.BindDataByName(customers), 1);
  EXPECT_EQ(r.BindDataByName(&orders), 3);
  EXPECT_EQ(dataMembers(Write(r)), (Names{"orders", "orders", "CUSTOMERS", "orders"}))
      << "a band without a name of its own writes the source its page gave it";
  // Deleting a bound source must clear the band's pointer, otherwise the next write would use a
  // dead object. The name then returns to "Customers" as spelled in the design, not to the
  // "CUSTOMERS" of the deleted source.
  delete customers;
  EXPECT_EQ(custs->Data(), nullptr);
  EXPECT_EQ(dataMembers(Write(r)), (Names{"orders", "orders", "Customers", "orders"}));

  // Clearing the name is the way to drop it.
  custs->SetDataFromName("");
  EXPECT_EQ(dataMembers(Write(r))[2], "-");
}

// ---- hand-written documents -------------------------------------------------------

TEST(DesignReading, EmptyDocumentGivesAnEmptyReportCreatedNow) {
  TLumCustomReport r(nullptr);
  // The clock is read directly before and after the read, so the check holds however long reading
  // takes. The margin of 1e-6 on both sides allows for small differences in the stored value.
  double before = platform::Now();
  Read(r, "{}");
  double after = platform::Now();
  EXPECT_EQ(r.PageCount(), 0);
  EXPECT_EQ(r.Images()->Count(), 0);
  EXPECT_EQ(r.Variables()->Count(), 0);
  EXPECT_GE(r.DateCreated(), before - 1e-6);
  EXPECT_LE(r.DateCreated(), after + 1e-6);
}

TEST(DesignReading, MissingAndWrongKindMembersTakeDefaults) {
  TLumCustomReport r(nullptr);
  // Objects are replaced by a number, a text and an array, and single members have the wrong kind.
  // A date that cannot be parsed does not stop the read either: an exception would leave Read and
  // fail the test.
  Read(r, R"({"Report":{"Name":"R","DateCreated":"garbage","Pages":{"0":{
      "Name":"P","Layout":5,"Frame":"thick","Margins":[1,2],
      "Children":{"0":{"DataBand":{"Name":"DB","Layout":{"Height":"tall","Top":3},
        "Children":{"0":{"Memo":{"Name":"M","TextAlignment":"center","Options":17}}}}}}}}}})");
  ASSERT_EQ(r.PageCount(), 1);
  auto* page = r.Pages(0);
  // The page gives no paper size, so it gets A4 upright, 210 by 297.
  EXPECT_EQ(page->PageSize()->Width(), 210.0f);
  EXPECT_EQ(page->PageSize()->Height(), 297.0f);
  EXPECT_EQ(page->PageSize()->PaperName(), "A4");
  EXPECT_EQ(page->Orientation(), poPortrait);
  EXPECT_TRUE(page->Frame()->Lines().Empty());
  EXPECT_EQ(page->Margins()->Top(), 0.0f);
  auto* db = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("DB"));
  ASSERT_NE(db, nullptr);
  // Within one "Layout" the unusable height does not cost the valid top: members are judged one by
  // one, and 3 is still taken.
  EXPECT_EQ(db->Layout()->Top(), 3.0f);
  auto* m = dynamic_cast<TLumReportMemo*>(r.FindRecursive("M"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->TextAlignment()->Horizontal(), taLeftJustified);
  EXPECT_TRUE(m->Options().Empty());
  // A memo without font members follows its parent's font instead of getting a default font of its
  // own.
  EXPECT_TRUE(m->UseParentFont());
}

TEST(DesignRoundTrip, BarcodeMembersReadBackAndCopy) {
  TLumCustomReport r(nullptr);
  auto* page = Add<TLumReportPage>(r, nullptr, "P");
  auto* band = Add<TLumReportDataBand>(r, page, "B");
  auto* code = Add<TLumReportBarcode>(r, band, "Code");
  code->SetSymbology(barcode::TSymbology::DataMatrix);
  code->SetData("ID [T.ID]");
  code->SetShowText(false);
  code->SetTextFontName("LiberationSans-Bold");
  code->SetTextFontSize(12);
  code->SetQRErrorLevel(barcode::TQRErrorLevel::Q);
  code->SetQuietZone(false);
  code->SetModuleWidth(0.5f);
  code->SetRotation(180);
  code->SetColor(0x123456);
  code->SetEmptyPrintsNothing(true);
  // Code that sets 45 gets an exception, while a document holding 45 is read without one and keeps
  // the default, as the last part of this test shows. The setter and the reader treat the same bad
  // value differently.
  EXPECT_THROW(code->SetRotation(45), EReportError);
  // Compares the barcode's own members and leaves out name and layout, so it also works for the
  // copy, which has no parent. A new barcode member is tested for reading and copying only once it
  // is added here.
  auto same = [](const TLumReportCustomBarcode& a, const TLumReportCustomBarcode& b) {
    return a.Symbology() == b.Symbology() && a.Data() == b.Data() && a.ShowText() == b.ShowText() &&
           a.TextFontName() == b.TextFontName() && a.TextFontSize() == b.TextFontSize() &&
           a.QRErrorLevel() == b.QRErrorLevel() && a.QuietZone() == b.QuietZone() &&
           a.ModuleWidth() == b.ModuleWidth() && a.Rotation() == b.Rotation() &&
           a.Color() == b.Color() && a.EmptyPrintsNothing() == b.EmptyPrintsNothing();
  };
  const std::string text = Write(r);
  TLumCustomReport back(nullptr);
  Read(back, text);
  auto* read = dynamic_cast<TLumReportBarcode*>(back.FindRecursive("Code"));
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(same(*read, *code)) << text;
  EXPECT_EQ(Write(back), text);
  // Stands alone without a report, which shows that Assign needs nothing from the owner to carry
  // the members over.
  TLumReportBarcode copy(nullptr);
  copy.Assign(code);
  EXPECT_TRUE(same(copy, *code));

  // Values outside the members' ranges keep the defaults.
  TLumCustomReport bad(nullptr);
  Read(bad, R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":{"DataBand":{"Name":"B",
      "Children":{"0":{"Barcode":{"Name":"Code","Symbology":"qr","QRErrorLevel":"X",
      "Rotation":45,"ModuleWidth":-1,"TextFontSize":0,"ShowText":"yes"}}}}}}}}}})");
  auto* def = dynamic_cast<TLumReportBarcode*>(bad.FindRecursive("Code"));
  ASSERT_NE(def, nullptr);
  // A newly made barcode supplies the expected defaults, so the comparison follows them if they
  // change. The two checks after it pin the symbology and the quiet zone by value.
  TLumReportBarcode fresh(nullptr);
  EXPECT_TRUE(same(*def, fresh));
  EXPECT_EQ(def->Symbology(), barcode::TSymbology::Code128);
  EXPECT_TRUE(def->QuietZone());
}

TEST(DesignReading, ChildrenKeepDocumentOrder) {
  TLumCustomReport r(nullptr);
  // The keys 7, 2 and x are neither sorted nor all numbers. Sorting them by number would put the
  // shape first; the reader takes the entries as they stand and does not use the key as an index.
  Read(r, R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":{"DataBand":{"Name":"B",
      "Children":{"7":{"Memo":{"Name":"First"}},"2":{"Shape":{"Name":"Second"}},
                  "x":{"Checkbox":{"Name":"Third"}}}}}}}}}})");
  auto* band = dynamic_cast<TLumReportElementWithChildren*>(r.FindRecursive("B"));
  ASSERT_NE(band, nullptr);
  ASSERT_EQ(band->ChildCount(), 3);
  EXPECT_EQ(band->Child(0)->Name(), "First");
  EXPECT_EQ(band->Child(1)->Name(), "Second");
  EXPECT_EQ(band->Child(2)->Name(), "Third");
  EXPECT_NE(dynamic_cast<TLumReportShape*>(band->Child(1)), nullptr);
}

TEST(DesignReading, NameConflictsGetGeneratedNames) {
  TLumCustomReport r(nullptr);
  // The first memo without a name becomes "UnknownName"; the second finds that taken and gets
  // "Memo1". "dup" collides with "Dup" because case is ignored, "not valid" contains a space, and
  // the shape repeats its band's name. Generated names use the element type and the next free
  // number, so the memos reach Memo3 and the shape starts at Shape1.
  bool modified = Read(r, R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":{"DataBand":{
      "Name":"B","Children":{
        "0":{"Memo":{"Text":"a"}},"1":{"Memo":{"Text":"b"}},
        "2":{"Memo":{"Name":"Dup"}},"3":{"Memo":{"Name":"dup"}},
        "4":{"Memo":{"Name":"not valid"}},"5":{"Shape":{"Name":"B"}}}}}}}}}})");
  EXPECT_TRUE(modified);
  auto* band = dynamic_cast<TLumReportElementWithChildren*>(r.FindRecursive("B"));
  ASSERT_NE(band, nullptr);
  ASSERT_EQ(band->ChildCount(), 6);
  EXPECT_EQ(band->Child(0)->Name(), "UnknownName");
  EXPECT_EQ(band->Child(1)->Name(), "Memo1");
  EXPECT_EQ(band->Child(2)->Name(), "Dup");
  EXPECT_EQ(band->Child(3)->Name(), "Memo2");
  EXPECT_EQ(band->Child(4)->Name(), "Memo3");
  EXPECT_EQ(band->Child(5)->Name(), "Shape1");
}

TEST(DesignReading, ForwardAndUnknownReferences) {
  TLumCustomReport r(nullptr);
  // "Later" and "GH" are named before their bands appear, so they can be linked only once those
  // bands exist. "Nobody" matches no band. GH already exists when D names it, so its link stays
  // empty because of its class, not because of the order.
  Read(r, R"({"Report":{"Pages":{"0":{"Name":"P","Children":{
      "0":{"PageFooterBand":{"Name":"Foot","ChildBand":"Later"}},
      "1":{"GroupFooterBand":{"Name":"GF","GroupHeader":"GH"}},
      "2":{"GroupHeaderBand":{"Name":"GH","GroupCondition":"X","ParentGroupHeader":"Nobody"}},
      "3":{"ChildBand":{"Name":"Later"}},
      "4":{"DataBand":{"Name":"D","MasterBand":"GH"}}}}}}})");
  auto* foot = dynamic_cast<TLumReportCustomBand*>(r.FindRecursive("Foot"));
  ASSERT_NE(foot, nullptr);
  EXPECT_EQ(foot->ChildBand(), r.FindRecursive("Later"));
  auto* gf = dynamic_cast<TLumReportGroupFooterBand*>(r.FindRecursive("GF"));
  EXPECT_EQ(gf->GroupHeader(), r.FindRecursive("GH"));
  auto* gh = dynamic_cast<TLumReportGroupHeaderBand*>(r.FindRecursive("GH"));
  EXPECT_EQ(gh->ParentGroupHeader(), nullptr) << "unknown name leaves the link unset";
  auto* d = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("D"));
  EXPECT_EQ(d->MasterBand(), nullptr) << "a band of the wrong class is not linked";
}

TEST(DesignReading, UnregisteredTypeStopsReadingAndKeepsWhatWasRead) {
  TLumCustomReport r(nullptr);
  TLumReportJSONStreamer s;
  // The unknown type stands between two ordinary memos, which shows both sides of the stop: the
  // one before it stays in the report, the one after it is not read. A caller that catches this
  // error is left holding a partly filled report.
  s.LoadFromString(R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":{"DataBand":{
      "Name":"B","Children":{"0":{"Memo":{"Name":"Kept"}},"1":{"Gauge":{"Name":"X"}},
      "2":{"Memo":{"Name":"NotRead"}}}}}}}}}})");
  EXPECT_EQ(MessageOf([&] { r.ReadElement(&s); }),
            "Unable to find registered report element <Gauge>.");
  EXPECT_NE(r.FindRecursive("Kept"), nullptr);
  EXPECT_EQ(r.FindRecursive("NotRead"), nullptr);
}

TEST(DesignReading, MalformedListsAreClearErrors) {
  // Each document breaks a list at a different point: a band entry that is a number, one with no
  // type name, one whose type holds a number, and then a page, an image and a variable that are
  // not objects. Unlike ordinary members of the wrong kind, these do not fall back to defaults.
  const char* docs[] = {
      R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":5}}}}})",
      R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":{}}}}}})",
      R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":{"DataBand":7}}}}}})",
      R"({"Report":{"Pages":{"0":"page"}}})",
      R"({"Report":{"Images":{"0":"89504E47"}}})",
      R"({"Report":{"Variables":{"0":true}}})",
  };
  for (const char* doc : docs) {
    TLumCustomReport r(nullptr);
    TLumReportJSONStreamer s;
    s.LoadFromString(doc);
    // MessageOf gives "<no exception>" when nothing is thrown, so the first check demands an error
    // and the second demands that it has a text. The wording itself is left open.
    std::string msg = MessageOf([&] { r.ReadElement(&s); });
    EXPECT_NE(msg, "<no exception>") << doc;
    EXPECT_FALSE(msg.empty()) << doc;
  }
}

TEST(DesignReading, SectionSetsAreStoredAsRead) {
  TLumCustomReport r(nullptr);
  // "rscolumn" shows that case is ignored. In "rsPage,rsBogus" the one unknown word voids the
  // whole list, so rsPage is not taken either and the set keeps its empty default.
  Read(r, R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":{"GroupHeaderBand":{
      "Name":"G","GroupCondition":"X","ReprintedHeader":"rsPage,rsColumn",
      "IntermediateFooter":"rscolumn","OverflowedFooterNeedsReprintedHeader":"rsPage,rsBogus"}}}}}}})");
  auto* g = dynamic_cast<TLumReportGroupHeaderBand*>(r.FindRecursive("G"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ReprintedHeader(), (TLumReportSections{rsPage, rsColumn}));
  EXPECT_EQ(g->IntermediateFooter(), (TLumReportSections{rsColumn}));
  EXPECT_TRUE(g->OverflowedFooterNeedsReprintedHeader().Empty()) << "unknown word keeps the value";
  EXPECT_EQ(g->OverflowWithFirstDataBand(), (TLumReportSections{rsPage, rsColumn})) << "missing";
  TJSON doc = TJSON::parse(Write(r));
  EXPECT_EQ(doc["Report"]["Pages"]["0"]["Children"]["0"]["GroupHeaderBand"]["ReprintedHeader"],
            "rsPage,rsColumn");
}

TEST(DesignReading, VariablesConvertTheirValueText) {
  TLumCustomReport r(nullptr);
  // The first value is converted to the number 12. An unknown type name falls back to rtString,
  // for which "x" is a valid value. For the page reset the expression comes out as "PageNo"
  // whatever the document says.
  Read(r, R"({"Report":{"Variables":{"0":{"Name":"N","DataType":"rtInteger","Value":"12"},
      "1":{"Name":"S","DataType":"rtNoSuchType","Value":"x"},
      "2":{"Name":"P","ResetType":"rtPage","ResetValueExpression":"ignored"}}}})");
  ASSERT_EQ(r.Variables()->Count(), 3);
  EXPECT_EQ(r.Variables()->Items(0)->DataType(), lum::expr::rtInteger);
  EXPECT_EQ(r.Variables()->Items(0)->ResultValue().ResInteger, 12);
  EXPECT_EQ(r.Variables()->Items(1)->DataType(), lum::expr::rtString);
  EXPECT_EQ(r.Variables()->Items(2)->ResetValueExpression(), "PageNo");

  TLumCustomReport bad(nullptr);
  TLumReportJSONStreamer s;
  // The same "x" under rtInteger cannot be converted, and the error leaves ReadElement. A bad
  // variable value ends the read, whereas a bad "DateCreated" does not.
  s.LoadFromString(
      R"({"Report":{"Variables":{"0":{"Name":"N","DataType":"rtInteger","Value":"x"}}}})");
  EXPECT_THROW(bad.ReadElement(&s), platform::EConvertError);
}

TEST(DesignReading, MemoUsingBandFontWritesNoFontAndReadsTheBandFont) {
  TLumCustomReport r(nullptr);
  // Three fonts compete: the page has PageFont, the band has its own, and the memo names one while
  // saying it uses its parent's. The flag wins over the memo's "FontName", and the parent is the
  // band, not the page, so the memo shows BandFont at 13.
  Read(r, R"({"Report":{"Pages":{"0":{"Name":"P","FontName":"PageFont","FontSize":8,
      "Children":{"0":{"DataBand":{"Name":"B","UseParentFont":false,"FontName":"BandFont",
        "FontSize":13,"FontColor":255,"Children":{"0":{"Memo":{"Name":"M","UseParentFont":true,
        "FontName":"Ignored"}}}}}}}}}})");
  auto* m = dynamic_cast<TLumReportMemo*>(r.FindRecursive("M"));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->UseParentFont());
  EXPECT_EQ(m->Font()->Name(), "BandFont");
  EXPECT_EQ(m->Font()->Size(), 13);
  EXPECT_EQ(m->Font()->Color(), 255u);
  std::string out = Write(r);
  TJSON doc = TJSON::parse(out);
  EXPECT_FALSE(
      doc["Report"]["Pages"]["0"]["Children"]["0"]["DataBand"]["Children"]["0"]["Memo"].contains(
          "FontName"));
}

// ---- the bundled sample -----------------------------------------------------------

std::string SamplePath() {
  return std::string(LUM_TEST_DATA) + "/sample_design.json";
}

TEST(SampleDesign, ReadsValidatesAndNormalizesStably) {
  TLumCustomReport r(nullptr);
  TLumReportJSONStreamer s;
  s.LoadFromFile(SamplePath());
  r.ReadElement(&s);
  // The sample must load without a rename; a changed name would also break the comparison with the
  // file at the end of this test.
  EXPECT_FALSE(s.IsModified());
  ASSERT_EQ(r.PageCount(), 1);
  EXPECT_EQ(r.Pages(0)->ChildCount(), 12);
  EXPECT_EQ(r.Images()->Count(), 1);
  ASSERT_NE(r.Images()->Item(0)->Image(), nullptr);
  EXPECT_EQ(r.Images()->Item(0)->GetStreamed().size(), 3u * 2u * 3u);
  EXPECT_EQ(r.Variables()->Count(), 2);
  EXPECT_NE(r.FindRecursive("DataHeaderBand1"), nullptr);
  EXPECT_NE(r.FindRecursive("DataBand1"), nullptr);

  std::vector<std::string> errors;
  r.Validate(errors);
  // No sources are bound here, so complaints about missing data are accepted, and so is an empty
  // list. Any other message means the sample itself is not a valid design.
  for (const auto& e : errors) EXPECT_NE(e.find("has no data assigned"), std::string::npos) << e;

  const std::string once = Write(r);
  TLumCustomReport again(nullptr);
  Read(again, once);
  EXPECT_EQ(Write(again), once);
  // The normalized form is the sample itself: it was written in that form.
  TJSON sample = TJSON::parse(std::ifstream(SamplePath()));
  // Both sides are parsed first, so the indentation and line breaks of the file do not matter.
  // Adding a member to the format that is written for this design means updating the sample too.
  EXPECT_EQ(TJSON::parse(once), sample);
}

// Members of the sample replaced, one at a time, by values of other kinds:
// reading either succeeds or fails with the system's own error, and never
// crashes (run under ASan/UBSan as well). Members that play the same role
// (a memo's "Top" in any band) are mutated once, at their first place.
TEST(SampleDesign, SurvivesMembersReplacedByOtherKinds) {
  TJSON sample = TJSON::parse(std::ifstream(SamplePath()));
  // Names that mark the start of an element in a path. A type missing here would not fail the
  // test, but its members would be filed under the nearest listed type above it, or under the full
  // path.
  const std::set<std::string> typeNames = {"PageHeaderBand",
                                           "ReportTitleBand",
                                           "ColumnHeaderBand",
                                           "DataHeaderBand",
                                           "GroupHeaderBand",
                                           "DataBand",
                                           "GroupFooterBand",
                                           "DataFooterBand",
                                           "ColumnFooterBand",
                                           "ReportSummaryBand",
                                           "PageFooterBand",
                                           "ChildBand",
                                           "Memo",
                                           "Shape",
                                           "Image",
                                           "Checkbox"};
  std::vector<TJSON::json_pointer> paths;
  std::set<std::string> roles;
  // Held in a std::function because the lambda has to call itself. Values that are not objects end
  // the descent; their own path was already recorded by the caller.
  std::function<void(const TJSON&, const std::vector<std::string>&)> collect =
      [&](const TJSON& v, const std::vector<std::string>& at) {
        if (!v.is_object()) return;
        for (auto& [k, child] : v.items()) {
          std::vector<std::string> here = at;
          here.push_back(k);
          // Role: the path from the nearest type name, list positions as '#'.
          size_t from = 0;
          // Walks back from the end to the last type name. For Report, Pages, 0, Children, 6,
          // DataBand, Children, 0, Memo, Layout, Top it stops at Memo and the role is
          // "/Memo/Layout/Top". Without a type name `from` stays 0 and the whole path is the role.
          for (size_t i = here.size(); i-- > 0;)
            if (typeNames.count(here[i])) {
              from = i;
              break;
            }
          std::string role;
          // The first character decides whether a key counts as a list position. The cast is
          // needed because std::isdigit is undefined for negative char values, which bytes of
          // UTF-8 text can be.
          for (size_t i = from; i < here.size(); ++i)
            role += "/" + (std::isdigit(static_cast<unsigned char>(here[i][0])) ? "#" : here[i]);
          // The insert succeeds only for a role not seen before, so the first place in document
          // order is the one that gets mutated.
          if (roles.insert(role).second) {
            TJSON::json_pointer p;
            for (const auto& part : here) p /= part;
            paths.push_back(p);
          }
          // Goes on even when this role is already known, since a later element of the same type
          // may have members the first one lacked.
          collect(child, here);
        }
      };
  collect(sample, {});
  // Guards against a test that passes by doing nothing: if collecting went wrong, the loops below
  // would run over few paths or none.
  ASSERT_GT(paths.size(), 100u);
  // A number, a text and an empty object, so a member meets at least two values of a kind other
  // than its own.
  const TJSON replacements[] = {TJSON(-7), TJSON("zz"), TJSON::object()};
  // There are three runs per path while the limit at the end is the number of paths, so fewer than
  // a third of all runs may end in an error.
  int failures = 0;
  for (const auto& path : paths) {
    // A copy, not a reference, because the assignment below overwrites the value in place. It is
    // put back after each run, so one member at a time is changed and the paths beneath a replaced
    // object still exist when their turn comes.
    const TJSON saved = sample[path];
    for (const TJSON& rep : replacements) {
      sample[path] = rep;
      {
        // The inner block ends the life of the report and the streamer before the sample is
        // restored, so neither is still around when the document they worked on changes.
        TLumCustomReport r(nullptr);
        TLumReportJSONStreamer s;
        // Ownership is switched off before the document is exchanged, because the sample is a
        // local variable and the streamer must not delete it. That leaves the streamer's first
        // document without an owner, so the unique_ptr takes it over and frees it.
        s.SetOwnsJSON(false);
        std::unique_ptr<TJSON> first(s.JSON());
        s.SetJSON(&sample);
        try {
          r.ReadElement(&s);
          std::vector<std::string> errors;
          // Validation runs on whatever design came out of the altered document, so odd but
          // accepted values are also followed into the code that checks links and data.
          r.Validate(errors);
        } catch (const platform::Exception&) {
          ++failures;  // a clean, reported failure
        } catch (const std::exception& e) {
          // The path and the replacement are printed because the loops give no other hint which
          // case failed. The failure does not stop the test, so one run reports all such cases.
          ADD_FAILURE() << path.to_string() << " = " << rep.dump() << ": foreign exception "
                        << e.what();
        }
      }
      sample[path] = saved;
    }
  }
  // Most replacements are tolerated (defaults apply); list members and
  // variable values are the ones that fail.
  EXPECT_LT(failures, static_cast<int>(paths.size()));
}

}  // namespace
}  // namespace lum::report
