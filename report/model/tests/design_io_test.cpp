// The design document: write-then-read round trips through the JSON
// streamer, and hand-written documents with missing members, wrong kinds,
// name conflicts and forward references.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/datetime.h"
#include "report/model/tests/model_test_util.h"

namespace lum::report {
namespace {

using test::AddBand;
using test::MessageOf;

using nlohmann::ordered_json;
using test::ReadReportJSON;
using test::TLumReportTestBox;
using test::TTestData;
using test::WriteReportJSON;

// The box is owned by the report and shown inside parent, so the result need not be deleted. The
// rectangle is given as top, left, width, height.
TLumReportTestBox* AddBox(TLumCustomReport& r, TLumReportElement* parent, const std::string& name,
                          TLumReportRect pos) {
  auto* b = new TLumReportTestBox(&r);
  b->SetName(name);
  b->Layout()->SetPos(pos);
  b->SetParent(parent);
  return b;
}

// A design using every band kind, records, links and variables.
void BuildDesign(TLumCustomReport& r, TTestData* data) {
  // Several tests rely on the exact order and number of elements built here, for example Children
  // "3" and "5" in WrittenMembers and the count of 15 bands. Adding or moving a band means
  // adapting them.
  r.SetName("Invoice");
  r.SetTitle("Title \xC3\xA9");  // UTF-8 survives
  r.SetAuthor("Me");
  r.SetTwoPass(true);
  // The written text stops at whole seconds, so the milliseconds must be 0 for the date to compare
  // equal after reading.
  r.SetDateCreated(platform::EncodeDateTime(2024, 1, 31, 23, 59, 59, 0));
  r.ReportData()->AddReportData(data);

  auto* page = new TLumReportPage(&r);
  page->SetName("Page1");
  // Landscape does not change how the paper is stated: 210 by 297 are still the portrait sides,
  // and the swap happens in the layout.
  page->SetOrientation(poLandscape);
  page->PageSize()->SetPaperName("A4");
  page->PageSize()->SetWidth(210);
  page->PageSize()->SetHeight(297);
  page->Margins()->SetLeft(10);
  page->Margins()->SetTop(12.5f);
  page->Font()->SetName("Courier");
  page->Font()->SetSize(9);
  page->Font()->SetColor(0x112233);
  // Set before any band is added, so that the data bands take their source from the page.
  page->SetData(data);
  page->Frame()->SetLines({flTop, flLeft});

  auto* header = AddBand<TLumReportPageHeaderBand>(r, page, "Header");
  header->Layout()->SetHeight(20);
  auto* child1 = AddBand<TLumReportChildBand>(r, page, "Child1");
  auto* title = AddBand<TLumReportTitleBand>(r, page, "Title1");
  title->SetVisibleOnPage(vpFirstOnly);
  auto* gh = AddBand<TLumReportGroupHeaderBand>(r, page, "GroupHeader1");
  gh->SetGroupCondition("Country");
  gh->SetReprintedHeader({rsPage, rsColumn});
  gh->SetIntermediateFooter({rsColumn});
  gh->SetStartOnNewSection(rsPage);
  auto* gh2 = AddBand<TLumReportGroupHeaderBand>(r, page, "GroupHeader2");
  gh2->SetGroupCondition("City");
  gh2->SetParentGroupHeader(gh);
  auto* db = AddBand<TLumReportDataBand>(r, page, "DataBand1");
  // Only the size is changed. The band stops following the page but keeps the name Courier it had
  // taken over.
  db->Font()->SetSize(14);
  db->SetStretchMode(smActualHeight);
  auto* detail = AddBand<TLumReportDataBand>(r, page, "Detail");
  detail->SetMasterBand(db);
  auto* gf = AddBand<TLumReportGroupFooterBand>(r, page, "GroupFooter1");
  gf->SetGroupHeader(gh);
  auto* summary = AddBand<TLumReportSummaryBand>(r, page, "Summary");
  summary->SetStartNewPage(true);
  summary->SetKeepTogetherWithChildren(false);
  AddBand<TLumReportColumnHeaderBand>(r, page, "ColHeader");
  AddBand<TLumReportColumnFooterBand>(r, page, "ColFooter");
  AddBand<TLumReportDataHeaderBand>(r, page, "DataHeader");
  AddBand<TLumReportDataFooterBand>(r, page, "DataFooter");
  auto* footer = AddBand<TLumReportPageFooterBand>(r, page, "Footer");
  // The child band comes before the band that names it: a forward reference
  // for its reader is the other way round, so chain the footer to a later band.
  header->SetChildBand(child1);
  // Created after the footer, so a reader meets the name "Child2" before the band exists and has
  // to resolve the link later.
  auto* child2 = AddBand<TLumReportChildBand>(r, page, "Child2");
  footer->SetChildBand(child2);

  auto* a = AddBox(r, db, "Box1", {1, 2, 30, 5});
  a->Frame()->SetWidth(2);
  a->Frame()->SetShape(fsRoundedRect);
  a->Frame()->SetBackgroundColor(0xFFEEDD);
  a->SetVisibleExpr("Amount > 0");
  AddBox(r, db, "Box2", {1, 40, 30, 5})->SetVisible(false);
  AddBox(r, header, "Box3", {0, 0, 50, 8});

  // Left without source and bands on purpose: the writer tests check that such a page has no
  // "Data" and no "Children" member.
  auto* p2 = new TLumReportPage(&r);
  p2->SetName("Page2");
  p2->PageSize()->SetWidth(100);
  p2->PageSize()->SetHeight(150);

  TLumReportVariables* vars = r.Variables();
  // One variable for each data type, each value given as text. The types are written with their
  // namespace because the report model has its own members starting with rt, such as rtPage below.
  vars->AddVariable("Flag", lum::expr::rtBoolean)->SetValue("True");
  vars->AddVariable("Count", lum::expr::rtInteger)->SetValue("42");
  vars->AddVariable("Ratio", lum::expr::rtFloat)->SetValue("0.1");
  vars->AddVariable("When", lum::expr::rtDateTime)->SetValue("20240131T120000");
  auto* s = vars->AddVariable("Label", lum::expr::rtString);
  s->SetValue("abc");
  s->SetExpression("'x' + 'y'");
  auto* c = vars->AddVariable("Money", lum::expr::rtCurrency);
  c->SetValue("12.3456");
  // Resetting by page also fixes the reset expression to "PageNo", which is why none is set here.
  c->SetResetType(rtPage);
}

TEST(DesignDocument, RoundTrip) {
  // Makes the box class known to the reader for the length of the test. Without it a document
  // holding a box would fail as an unregistered element.
  test::TestClassesRegistered reg;
  // Declared before the reports, so the source outlives both of them.
  TTestData data(nullptr, "Orders");
  TLumCustomReport original(nullptr);
  BuildDesign(original, &data);
  std::string text = WriteReportJSON(original);

  TLumCustomReport copy(nullptr);
  // The document holds only the name "Orders". The copy needs a source of that name in its list
  // before reading, or its bands would end up unbound.
  copy.ReportData()->AddReportData(&data);
  // False means that no element had to be renamed while reading. NameConflicts covers the other
  // result.
  EXPECT_FALSE(ReadReportJSON(copy, text));
  // Writing the copy gives the same document.
  EXPECT_EQ(WriteReportJSON(copy), text);

  EXPECT_EQ(copy.Name(), "Invoice");
  EXPECT_EQ(copy.Title(), "Title \xC3\xA9");
  EXPECT_TRUE(copy.TwoPass());
  EXPECT_EQ(copy.DateCreated(), original.DateCreated());
  ASSERT_EQ(copy.PageCount(), 2);
  for (int p = 0; p < 2; ++p) EXPECT_TRUE(copy.Pages(p)->Equals(original.Pages(p))) << p;

  TLumReportCustomPage* page = copy.Pages(0);
  EXPECT_EQ(page->Orientation(), poLandscape);
  EXPECT_EQ(page->Layout()->Width(), 287.0f);  // 297 - left margin 10
  EXPECT_EQ(page->Margins()->Top(), 12.5f);
  EXPECT_EQ(page->Font()->Name(), "Courier");
  EXPECT_EQ(page->Font()->Color(), 0x112233u);
  EXPECT_EQ(page->Data(), &data);
  EXPECT_EQ(page->BandCount(), 15);

  auto* db = dynamic_cast<TLumReportDataBand*>(copy.FindRecursive("DataBand1"));
  ASSERT_NE(db, nullptr);
  EXPECT_FALSE(db->UseParentFont());
  EXPECT_EQ(db->Font()->Size(), 14);
  // The size is the band's own and the name came from the page. Both must survive although the
  // band no longer follows the page.
  EXPECT_EQ(db->Font()->Name(), "Courier");
  EXPECT_EQ(db->StretchMode(), smActualHeight);
  EXPECT_EQ(db->Data(), &data);
  auto* detail = dynamic_cast<TLumReportDataBand*>(copy.FindRecursive("Detail"));
  EXPECT_EQ(detail->MasterBand(), db);
  auto* gh = dynamic_cast<TLumReportGroupHeaderBand*>(copy.FindRecursive("GroupHeader1"));
  auto* gh2 = dynamic_cast<TLumReportGroupHeaderBand*>(copy.FindRecursive("GroupHeader2"));
  auto* gf = dynamic_cast<TLumReportGroupFooterBand*>(copy.FindRecursive("GroupFooter1"));
  // The outer parentheses are needed: the preprocessor would take the comma inside the braces as a
  // separator between macro arguments.
  EXPECT_EQ(gh->ReprintedHeader(), (TLumReportSections{rsPage, rsColumn}));
  EXPECT_EQ(gh->IntermediateFooter(), (TLumReportSections{rsColumn}));
  EXPECT_EQ(gh->StartOnNewSection(), rsPage);
  EXPECT_EQ(gh->GroupCondition(), "Country");
  EXPECT_EQ(gh2->ParentGroupHeader(), gh);
  // Links are checked from both ends. Restoring a parent or group header link must also set the
  // link back.
  EXPECT_EQ(gh->ChildGroupHeader(), gh2);
  EXPECT_EQ(gf->GroupHeader(), gh);
  EXPECT_EQ(gh->GroupFooter(), gf);
  auto* summary = dynamic_cast<TLumReportSummaryBand*>(copy.FindRecursive("Summary"));
  EXPECT_TRUE(summary->StartNewPage());
  EXPECT_FALSE(summary->KeepTogetherWithChildren());
  auto* footer = dynamic_cast<TLumReportPageFooterBand*>(copy.FindRecursive("Footer"));
  auto* child2 = dynamic_cast<TLumReportChildBand*>(copy.FindRecursive("Child2"));
  EXPECT_EQ(footer->ChildBand(), child2);
  EXPECT_EQ(child2->MainBand(), footer);
  EXPECT_EQ(child2->Layout()->Width(), 287.0f);
  EXPECT_EQ(
      dynamic_cast<TLumReportColumnFooterBand*>(copy.FindRecursive("ColFooter"))->BandPosition(),
      bpStackAtBottom);
  auto* box1 = copy.FindRecursive("Box1");
  EXPECT_EQ(box1->Parent(), db);
  EXPECT_EQ(box1->Frame()->Shape(), fsRoundedRect);
  EXPECT_EQ(box1->VisibleExpr(), "Amount > 0");
  EXPECT_FALSE(copy.FindRecursive("Box2")->Visible());
  EXPECT_EQ(db->Child(1)->Name(), "Box2");  // children keep their order

  TLumReportVariables* vars = copy.Variables();
  ASSERT_EQ(vars->Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(vars->Items(i)->Name(), original.Variables()->Items(i)->Name());
    EXPECT_EQ(vars->Items(i)->DataType(), original.Variables()->Items(i)->DataType());
    EXPECT_EQ(vars->Items(i)->Value(), original.Variables()->Items(i)->Value());
  }
  EXPECT_EQ(vars->FindVariable("Label")->Expression(), "'x' + 'y'");
  EXPECT_EQ(vars->FindVariable("Money")->ResetType(), rtPage);
  EXPECT_EQ(vars->FindVariable("Money")->ResetValueExpression(), "PageNo");
}

TEST(DesignDocument, WrittenMembers) {
  test::TestClassesRegistered reg;
  TTestData data(nullptr, "Orders");
  TLumCustomReport r(nullptr);
  BuildDesign(r, &data);
  auto* db = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("DataBand1"));
  auto* dh = dynamic_cast<TLumReportDataHeaderBand*>(r.FindRecursive("DataHeader"));
  // Sets a header link that BuildDesign leaves out, so that its absence from the document below
  // proves something.
  db->SetHeaderBand(dh);
  // The ordered kind keeps members as written. The plain kind sorts its keys, and the two
  // comparisons of key order would then say nothing about the writer.
  ordered_json doc = ordered_json::parse(WriteReportJSON(r));
  const ordered_json& rep = doc["Report"];
  std::vector<std::string> keys;
  for (auto it = rep.begin(); it != rep.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Title", "Author", "TwoPass", "DateCreated",
                                            "Images", "Pages", "Variables"}));
  EXPECT_EQ(rep["DateCreated"], "20240131T235959");
  // Lists are written as objects whose member names are the positions "0", "1" and so on.
  const ordered_json& page = rep["Pages"]["0"];
  // Frame lines are stored as a bit set and not as names: flTop is bit 0 and flLeft is bit 2, so 1
  // + 4 = 5.
  EXPECT_EQ(page["Frame"]["Lines"], 5);
  // This is 0x80000000, ReportColorNone, because the page's frame colour was not set.
  EXPECT_EQ(page["Frame"]["Color"], 2147483648u);
  EXPECT_EQ(page["Orientation"], "poLandscape");
  EXPECT_EQ(page["Data"], "Orders");
  // Each child is wrapped in an object whose single key names its class. The reader needs that key
  // to know what to create.
  EXPECT_EQ(page["Children"]["0"].begin().key(), "PageHeaderBand");
  const ordered_json& gh = page["Children"]["3"]["GroupHeaderBand"];
  EXPECT_EQ(gh["ReprintedHeader"], "rsPage,rsColumn");
  EXPECT_EQ(gh["OverflowWithFirstDataBand"], "rsPage,rsColumn");
  // An empty set is written as an empty text and not left out, so a reader can tell it from a
  // missing member.
  EXPECT_EQ(gh["OverflowedFooterNeedsReprintedHeader"], "");
  const ordered_json& band = page["Children"]["5"]["DataBand"];
  // Header and footer links are not part of the document; fonts only when
  // the band has its own.
  EXPECT_FALSE(band.contains("HeaderBand"));
  EXPECT_FALSE(band.contains("FooterBand"));
  EXPECT_EQ(band["FontSize"], 14);
  EXPECT_FALSE(page["Children"]["0"]["PageHeaderBand"].contains("FontName"));
  EXPECT_EQ(page["Children"]["0"]["PageHeaderBand"]["ChildBand"], "Child1");
  // Band links follow the children.
  std::vector<std::string> bandKeys;
  for (auto it = band.begin(); it != band.end(); ++it) bandKeys.push_back(it.key());
  EXPECT_EQ(bandKeys, (std::vector<std::string>{
                          "Name", "Layout", "Frame", "Visible", "VisibleExpr", "StretchMode",
                          "UseParentFont", "BandPosition", "FontName", "FontSize", "FontColor",
                          "Children", "Data", "VisibleOnPage", "KeepTogetherWithChildren"}));
  // Floating point values are written with 17 significant digits, enough to read back the same
  // double; 0.1 then shows its rounding in the last digit. The leading blank stands where a minus
  // sign would go, and the exponent has four digits.
  EXPECT_EQ(rep["Variables"]["2"]["Value"], " 1.0000000000000001E-0001");
  EXPECT_EQ(rep["Variables"]["5"]["ResetType"], "rtPage");
  // The second page has no data and no children.
  EXPECT_FALSE(rep["Pages"]["1"].contains("Data"));
  EXPECT_FALSE(rep["Pages"]["1"].contains("Children"));
}

TEST(DesignDocument, EmptyDocument) {
  TLumCustomReport r(nullptr);
  // Taken once, before the first read. Dates count in days, so 1.0 / 86400 * 5 allows five seconds
  // for everything up to the last check.
  double before = platform::Now();
  ReadReportJSON(r, "{}");
  EXPECT_EQ(r.PageCount(), 0);
  EXPECT_EQ(r.Variables()->Count(), 0);
  EXPECT_NEAR(r.DateCreated(), before, 1.0 / 86400 * 5);
  // An empty "Report" object reads the moment of reading as creation date.
  r.SetDateCreated(1);
  // The date was set to 1 just before, far from today, so a reader that kept the old value would
  // fail the check.
  ReadReportJSON(r, R"({"Report":{"Name":"R"}})");
  EXPECT_NEAR(r.DateCreated(), before, 1.0 / 86400 * 5);
  EXPECT_EQ(r.Name(), "R");
}

TEST(DesignDocument, PageDefaults) {
  TLumCustomReport r(nullptr);
  ReadReportJSON(r, R"({"Report":{"Name":"R","Pages":{"0":{"Name":"P"}}}})");
  ASSERT_EQ(r.PageCount(), 1);
  TLumReportCustomPage* p = r.Pages(0);
  // A page read without a paper size gets A4 in portrait. With no margins given either, the layout
  // takes the full 210.
  EXPECT_EQ(p->PageSize()->PaperName(), "A4");
  EXPECT_EQ(p->PageSize()->Width(), 210.0f);
  EXPECT_EQ(p->PageSize()->Height(), 297.0f);
  EXPECT_EQ(p->Orientation(), poPortrait);
  EXPECT_EQ(p->Layout()->Width(), 210.0f);
  EXPECT_EQ(p->Font()->Name(), "ArialMT");
}

TEST(DesignDocument, GroupHeaderValuesStoredAsRead) {
  TLumCustomReport r(nullptr);
  // Through the setters these values could not stand together: keep-together off would empty the
  // overflow set, and ReprintedHeader {rsColumn} would cut the footer set to {rsColumn}. Reading
  // must store each value as it is, or the result would depend on member order.
  ReadReportJSON(r, R"({"Report":{"Name":"R","Pages":{"0":{"Name":"P","Children":{
      "0":{"GroupHeaderBand":{"Name":"G","KeepTogetherWithChildren":false,
           "OverflowWithFirstDataBand":"rsPage","ReprintedHeader":"rsColumn",
           "OverflowedFooterNeedsReprintedHeader":"rsPage,rsColumn"}},
      "1":{"GroupHeaderBand":{"Name":"H","ReprintedHeader":"rsPage,rsBogus",
           "StartOnNewSection":"rsNowhere"}}}}}}})");
  auto* g = dynamic_cast<TLumReportGroupHeaderBand*>(r.FindRecursive("G"));
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->KeepTogetherWithChildren());
  EXPECT_EQ(g->OverflowWithFirstDataBand(), (TLumReportSections{rsPage}));
  EXPECT_EQ(g->ReprintedHeader(), (TLumReportSections{rsColumn}));
  EXPECT_EQ(g->OverflowedFooterNeedsReprintedHeader(), (TLumReportSections{rsPage, rsColumn}));
  // Unknown words keep the current values.
  auto* h = dynamic_cast<TLumReportGroupHeaderBand*>(r.FindRecursive("H"));
  // One unknown word voids the whole set text, so the valid rsPage beside rsBogus is not taken
  // either.
  EXPECT_TRUE(h->ReprintedHeader().Empty());
  EXPECT_EQ(h->StartOnNewSection(), rsNone);
  EXPECT_EQ(h->OverflowWithFirstDataBand(), (TLumReportSections{rsPage, rsColumn}));
}

TEST(DesignDocument, ForwardAndUnknownReferences) {
  TLumCustomReport r(nullptr);
  // Seven links are named here and all are recorded. D2, G, C1 and DF are named before they are
  // read and "Missing" does not exist. C1's child is recorded although D2 is already there, and F
  // is there for G but has the wrong class.
  ReadReportJSON(r, R"({"Report":{"Name":"R","Pages":{"0":{"Name":"P","Children":{
      "0":{"DataBand":{"Name":"D1","ChildBand":"C1","MasterBand":"D2"}},
      "1":{"GroupFooterBand":{"Name":"F","GroupHeader":"G"}},
      "2":{"DataBand":{"Name":"D2","MasterBand":"Missing","FooterBand":"DF"}},
      "3":{"ChildBand":{"Name":"C1","ChildBand":"D2"}},
      "4":{"GroupHeaderBand":{"Name":"G","ParentGroupHeader":"F"}},
      "5":{"DataFooterBand":{"Name":"DF"}}}}}}})");
  auto* d1 = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("D1"));
  auto* d2 = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("D2"));
  auto* c1 = dynamic_cast<TLumReportChildBand*>(r.FindRecursive("C1"));
  auto* g = dynamic_cast<TLumReportGroupHeaderBand*>(r.FindRecursive("G"));
  auto* f = dynamic_cast<TLumReportGroupFooterBand*>(r.FindRecursive("F"));
  EXPECT_EQ(d1->ChildBand(), c1);
  EXPECT_EQ(d1->MasterBand(), d2);  // named later in the document
  // A name that is not found leaves the link empty and raises no error.
  EXPECT_EQ(d2->MasterBand(), nullptr);
  EXPECT_NE(d2->FooterBand(), nullptr);  // read, though never written
  EXPECT_EQ(c1->ChildBand(), nullptr);   // names a band of the wrong class
  EXPECT_EQ(f->GroupHeader(), g);
  EXPECT_EQ(g->ParentGroupHeader(), nullptr);  // wrong class
  // Every link not resolvable at once was recorded (the child band always).
  EXPECT_EQ(r.ReferenceCount(), 7);
}

TEST(DesignDocument, ReferenceCyclesAreRefused) {
  struct Case {
    // Members of the page's "Children" object, put into the document text below.
    const char* bands;
    const char* message;
  } cases[] = {
      {R"("0":{"ChildBand":{"Name":"A","ChildBand":"B"}},"1":{"ChildBand":{"Name":"B","ChildBand":"A"}})",
       "ChildBand circular reference detected and not allowed."},
      {R"("0":{"GroupHeaderBand":{"Name":"A","ParentGroupHeader":"A"}})",
       "ParentGroupHeader circular reference detected and not allowed."},
      {R"("0":{"GroupHeaderBand":{"Name":"A","ParentGroupHeader":"B"}},"1":{"GroupHeaderBand":{"Name":"B","ParentGroupHeader":"A"}})",
       "ParentGroupHeader circular reference detected and not allowed."},
  };
  for (const Case& c : cases) {
    TLumCustomReport r(nullptr);
    // The five closing braces end Children, page "0", Pages, Report and the document.
    std::string doc =
        std::string(R"({"Report":{"Name":"R","Pages":{"0":{"Name":"P","Children":{)") + c.bands +
        "}}}}}";
    // In the cases with two bands the first names one not yet read, so the ring can only be seen
    // once links are resolved. The error must still reach the caller of the read.
    EXPECT_EQ(MessageOf([&] { ReadReportJSON(r, doc); }), c.message) << c.bands;
  }
}

TEST(DesignDocument, NameConflicts) {
  test::TestClassesRegistered reg;
  TLumCustomReport r(nullptr);
  // Owned by the report but placed in no band. It blocks its name all the same, because names are
  // unique in the whole report and not per parent.
  auto* existing = new TLumReportTestBox(&r);
  existing->SetName("Box1");
  bool modified = ReadReportJSON(r, R"({"Report":{"Name":"R","Pages":{"0":{"Name":"P","Children":{
      "0":{"DataBand":{"Name":"B","Children":{
         "0":{"TestBox":{"Name":"Box1"}},
         "1":{"TestBox":{"Name":"not valid"}},
         "2":{"TestBox":{"Name":"Fine"}}}}}}}}}})");
  EXPECT_TRUE(modified);
  auto* band = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("B"));
  ASSERT_EQ(band->ChildCount(), 3);
  // A refused name is replaced by the class name and the next free number. "Box1" is taken and
  // gives TestBox1, "not valid" contains a blank and gives TestBox2.
  EXPECT_EQ(band->Child(0)->Name(), "TestBox1");
  EXPECT_EQ(band->Child(1)->Name(), "TestBox2");
  EXPECT_EQ(band->Child(2)->Name(), "Fine");
}

TEST(DesignDocument, WrongKindsFallBackToDefaults) {
  test::TestClassesRegistered reg;
  TLumCustomReport r(nullptr);
  ReadReportJSON(r, R"({"Report":{"Name":"R","TwoPass":"yes","Title":7,"Pages":{"0":{
      "Name":"P","Orientation":5,"Margins":3,"PageSize.Width":"wide","FontSize":"big",
      "Children":{"0":{"DataBand":{"Name":"B","Visible":"no","Layout":[1,2],"Frame":"thick",
        "StretchMode":"smBogus","VisibleOnPage":"vpSometimes","UseParentFont":1,
        "Children":{"0":{"TestBox":{"Name":"X","Layout":{"Top":"1","Left":2.5}}}}}}}}}}})");
  EXPECT_FALSE(r.TwoPass());
  // A value of the wrong kind counts as missing and is not converted: the number 7 does not become
  // the text "7", nor the text "yes" a true.
  EXPECT_EQ(r.Title(), "");
  TLumReportCustomPage* p = r.Pages(0);
  EXPECT_EQ(p->Orientation(), poPortrait);
  EXPECT_EQ(p->PageSize()->Width(), 210.0f);
  EXPECT_EQ(p->Font()->Size(), 10);
  auto* b = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("B"));
  EXPECT_TRUE(b->Visible());
  EXPECT_EQ(b->StretchMode(), smDontStretch);
  EXPECT_EQ(b->VisibleOnPage(), vpAll);
  EXPECT_TRUE(b->UseParentFont());
  EXPECT_EQ(b->Frame()->Width(), 1);
  TLumReportElement* x = r.FindRecursive("X");
  // Each member is judged alone: the text "1" leaves Top at 0 while Left in the same object is
  // read.
  EXPECT_EQ(x->Layout()->Top(), 0.0f);
  EXPECT_EQ(x->Layout()->Left(), 2.5f);
}

TEST(DesignDocument, BandFontFollowsPageWhenUsingParentFont) {
  TLumCustomReport r(nullptr);
  ReadReportJSON(r,
                 R"({"Report":{"Name":"R","Pages":{"0":{"Name":"P","FontName":"Times","FontSize":7,
      "Children":{"0":{"DataBand":{"Name":"B","UseParentFont":true,"FontName":"Ignored","FontSize":30}},
                  "1":{"DataBand":{"Name":"C","UseParentFont":false,"FontSize":30}}}}}}})");
  auto* b = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("B"));
  auto* c = dynamic_cast<TLumReportDataBand*>(r.FindRecursive("C"));
  // For a band that follows its page the font members are skipped. Applying them would change its
  // font, and that would switch UseParentFont off.
  EXPECT_EQ(b->Font()->Name(), "Times");
  EXPECT_EQ(b->Font()->Size(), 7);
  EXPECT_EQ(c->Font()->Name(), "Times");  // kept the value the band had
  EXPECT_EQ(c->Font()->Size(), 30);
  EXPECT_FALSE(c->UseParentFont());
}

TEST(DesignDocument, ReadingErrors) {
  struct Case {
    const char* doc;
    const char* message;
    // An error stops the reading but undoes nothing, so pages already added stay. In the second
    // case the page is in the list before its children are read, hence 1.
    int pagesLeft;
  } cases[] = {
      {R"({"Report":{"Pages":{"0":{"Name":"P"},"1":5}}})",
       "Member 1 of \"Pages\" is not an object.", 1},
      {R"({"Report":{"Pages":{"0":{"Name":"P","Children":{"0":{"Nope":{}}}}}}})",
       "Unable to find registered report element <Nope>.", 1},
      {R"({"Report":{"Variables":{"0":[]}}})", "Member 0 of \"Variables\" is not an object.", 0},
      {R"({"Report":{"Variables":{"0":{"Name":"9x"}}}})", "Invalid variable name: \"9x\"", 0},
      {R"({"Report":{"Variables":{"0":{"Name":"a"},"1":{"Name":"A"}}}})",
       "Duplicate variable name : A", 0},
      {R"({"Report":{"Variables":{"0":{"Name":"a","DataType":"rtFloat","Value":"x"}}}})",
       "x is not a valid floating point value", 0},
  };
  for (const Case& c : cases) {
    TLumCustomReport r(nullptr);
    // In the duplicate case "a" and "A" clash because variable names are compared without regard
    // to case. The text quotes the second spelling.
    EXPECT_EQ(MessageOf([&] { ReadReportJSON(r, c.doc); }), c.message) << c.doc;
    EXPECT_EQ(r.PageCount(), c.pagesLeft) << c.doc;
  }
}

TEST(DesignDocument, Variables) {
  TLumCustomReport r(nullptr);
  r.Variables()->AddVariable("Old");
  // Unlike names of bands, which are replaced on conflict, the old variables are dropped first, so
  // "Old" cannot clash with a name read here.
  ReadReportJSON(r, R"({"Report":{"Variables":{
      "0":{"Name":"I","DataType":"rtInteger","Value":"12"},
      "1":{"Name":"S"},
      "2":{"Name":"B","DataType":"rtNothing","Value":"v"},
      "3":{"Name":"P","ResetValueExpression":"X","ResetType":"rtPage"},
      "4":{"Name":"Q","ResetValueExpression":"X","ResetType":"rtGroup"},
      "5":{"Name":"Z","ResetType":"rtSometimes"}}}})");
  TLumReportVariables* v = r.Variables();
  ASSERT_EQ(v->Count(), 6);  // emptied before reading
  EXPECT_EQ(v->Items(0)->DataType(), lum::expr::rtInteger);
  EXPECT_EQ(v->Items(0)->ResultValue().ResInteger, 12);
  EXPECT_EQ(v->Items(1)->DataType(), lum::expr::rtString);
  // An unknown type name falls back to string, and the value is then kept as plain text.
  EXPECT_EQ(v->Items(2)->DataType(), lum::expr::rtString);
  EXPECT_EQ(v->Items(2)->Value(), "v");
  // Reset by page forces the expression to "PageNo" and overrides the X in the document. Reset by
  // group keeps X, as the next check shows.
  EXPECT_EQ(v->Items(3)->ResetValueExpression(), "PageNo");
  EXPECT_EQ(v->Items(4)->ResetValueExpression(), "X");
  EXPECT_EQ(v->Items(5)->ResetType(), rtNone);

  TLumCustomReport r2(nullptr);
  // A value that does not fit its type throws, whereas an unknown type or reset name above is
  // quietly replaced.
  EXPECT_THROW(ReadReportJSON(r2, R"({"Report":{"Variables":{
      "0":{"Name":"I","DataType":"rtInteger","Value":"x"}}}})"),
               platform::EConvertError);
}

TEST(DesignDocument, DataBoundByName) {
  TTestData data(nullptr, "Orders");
  TLumCustomReport r(nullptr);
  r.ReportData()->AddReportData(&data);
  ReadReportJSON(r, R"({"Report":{"Pages":{"0":{"Name":"P","Children":{
      "0":{"DataBand":{"Name":"D","Data":"ORDERS"}},
      "1":{"DataBand":{"Name":"E","Data":"Unknown"}}}}}}})");
  // "ORDERS" finds the source named "Orders", and a name without a source leaves the band unbound
  // without an error.
  EXPECT_EQ(dynamic_cast<TLumReportDataBand*>(r.FindRecursive("D"))->Data(), &data);
  EXPECT_EQ(dynamic_cast<TLumReportDataBand*>(r.FindRecursive("E"))->Data(), nullptr);
  // The page names no source: it must not take its first band's "Data".
  TLumReportCustomPage* page = r.Pages(0);
  EXPECT_EQ(page->Data(), nullptr);
  EXPECT_EQ(page->DataSourceName(), "");
  // Read back, the written document gives the same document again.
  std::string text = WriteReportJSON(r);
  TLumCustomReport copy(nullptr);
  copy.ReportData()->AddReportData(&data);
  ReadReportJSON(copy, text);
  EXPECT_EQ(copy.Pages(0)->Data(), nullptr);
  EXPECT_EQ(WriteReportJSON(copy), text);
}

TEST(DesignDocument, WriteWithBaseElement) {
  TLumReportJSONStreamer s;
  TLumReportDataBand base(nullptr), band(nullptr);
  base.Layout()->SetPos({1, 2, 3, 4});
  band.Layout()->SetPos({1, 2, 3, 9});
  band.SetName("B");
  // With a base element only the differences are written. Top, left and width are equal, so Layout
  // holds just the height of 9.
  band.WriteElement(&s, &base);
  ordered_json doc = ordered_json::parse(s.SaveToString(-1));
  EXPECT_EQ(doc["Layout"], ordered_json::parse(R"({"Height":9.0})"));
  EXPECT_FALSE(doc.contains("Frame"));
  band.Frame()->SetWidth(3);
  // A fresh streamer is needed because the first one still holds the members already written.
  TLumReportJSONStreamer s2;
  band.WriteElement(&s2, &base);
  doc = ordered_json::parse(s2.SaveToString(-1));
  EXPECT_EQ(doc["Frame"], ordered_json::parse(R"({"Width":3})"));
}

}  // namespace
}  // namespace lum::report

namespace lum::report {
namespace {

// Releasing any one component of a linked design leaves no dangling link:
// the rest can still be written, validated, searched and released (the
// sanitizer build turns a dangling pointer into a failure).
TEST(DesignDocument, ReleasingAnyComponentLeavesNoDanglingLinks) {
  test::TestClassesRegistered reg;
  // The first build only serves to count the components, and its own scope releases it before the
  // real runs start.
  int count = 0;
  {
    TTestData data(nullptr, "Orders");
    TLumCustomReport r(nullptr);
    BuildDesign(r, &data);
    count = r.ComponentCount();
  }
  // Guards against a loop that tests next to nothing: the design has 2 pages, 15 bands and 3
  // boxes, which makes 20.
  ASSERT_GE(count, 20);
  for (int i = 0; i < count; ++i) {
    TTestData data(nullptr, "Orders");
    TLumCustomReport r(nullptr);
    // Built anew for each run, so that exactly one component is missing from an otherwise full
    // design and index i means the same one as in the counting run.
    BuildDesign(r, &data);
    // Copied before the delete, since the checks below still need the name.
    std::string name = r.Components(i)->Name();
    delete r.Components(i);
    EXPECT_EQ(r.FindComponent(name), nullptr);
    std::string text = WriteReportJSON(r);
    // This finds the element itself as well as any link that still names it, such as the header's
    // "ChildBand" after Child1 is gone. The quotes keep "Header" from matching inside
    // "DataHeader". No component in BuildDesign may be named like a document member, for example
    // "Title", or the search would find that key.
    EXPECT_EQ(text.find("\"" + name + "\""), std::string::npos) << name;
    std::vector<std::string> errors;
    r.Validate(errors);
    // PageCount is read afresh because the released component may have been a page.
    for (int p = 0; p < r.PageCount(); ++p) r.Pages(p)->RecalcLayout();
    // The written design reads back into a fresh report.
    TLumCustomReport copy(nullptr);
    copy.ReportData()->AddReportData(&data);
    ReadReportJSON(copy, text);
    // Equal texts show that the reduced design has no link that is written but cannot be read
    // back.
    EXPECT_EQ(WriteReportJSON(copy), text) << name;
  }
}

}  // namespace
}  // namespace lum::report
