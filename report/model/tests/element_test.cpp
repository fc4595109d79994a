// Element tree (parents, children, release), names, Equals and hashes, and
// the class registry.
#include <gtest/gtest.h>

#include <string>

#include "report/model/tests/model_test_util.h"

namespace lum::report {
namespace {

using test::MessageOf;

using test::TLumReportTestBox;
using test::TLumReportTestGroup;

// The table is positional: row i must match Mapping(i), so a class registered in the middle shifts
// the rows after it and the table must be changed with it. The last column separates bands (false)
// from the other elements (true).
TEST(ReportRegistry, StandardRegistrationOrder) {
  RegisterStandardReportElements();
  TLumReportElementFactory& f = gElementFactory();
  struct Entry {
    const char* name;
    const char* cls;
    bool standard;
  } expected[] = {
      {"ReportTitleBand", "TLumReportTitleBand", false},
      {"ReportSummaryBand", "TLumReportSummaryBand", false},
      {"GroupHeaderBand", "TLumReportGroupHeaderBand", false},
      {"GroupFooterBand", "TLumReportGroupFooterBand", false},
      {"DataBand", "TLumReportDataBand", false},
      {"ChildBand", "TLumReportChildBand", false},
      {"PageHeaderBand", "TLumReportPageHeaderBand", false},
      {"PageFooterBand", "TLumReportPageFooterBand", false},
      {"DataHeaderBand", "TLumReportDataHeaderBand", false},
      {"DataFooterBand", "TLumReportDataFooterBand", false},
      {"ColumnHeaderBand", "TLumReportColumnHeaderBand", false},
      {"ColumnFooterBand", "TLumReportColumnFooterBand", false},
      {"Memo", "TLumReportMemo", true},
      {"Image", "TLumReportImage", true},
      {"Checkbox", "TLumReportCheckbox", true},
      {"Shape", "TLumReportShape", true},
      {"Page", "TLumReportPage", true},
      {"Barcode", "TLumReportBarcode", true},
  };
  // This has to stop the test on a mismatch, because the loop dereferences Mapping(i) for i up to
  // 17.
  ASSERT_EQ(f.MappingCount(), 18);
  for (int i = 0; i < 18; ++i) {
    const TLumReportClassMapping* m = f.Mapping(i);
    EXPECT_EQ(m->MappingName, expected[i].name);
    // ClassName is a plain character pointer, so the text is compared; EXPECT_EQ on two such
    // pointers would compare addresses.
    EXPECT_STREQ(m->ReportElementClass->ClassName, expected[i].cls);
    EXPECT_EQ(m->Standard, expected[i].standard) << expected[i].name;
    // Each class creates an object of its own class that answers its type name.
    TLumCustomReport report(nullptr);
    TLumReportElement* e = f.CreateInstance(expected[i].name, &report);
    EXPECT_STREQ(e->ClassName(), expected[i].cls);
    EXPECT_EQ(e->ElementTypeName(), expected[i].name);
  }
}

TEST(ReportRegistry, RegisterAndCreate) {
  TLumReportElementFactory& f = gElementFactory();
  // Counting relative to the current size keeps the checks below independent of how many classes
  // are registered.
  int before = f.MappingCount();
  // A second registration of a known name changes nothing.
  EXPECT_EQ(f.RegisterClass("databand", &TLumReportChildBand::StaticClass()), nullptr);
  EXPECT_EQ(f.MappingCount(), before);
  // The lookup ignores case, and the mapping still leads to the data band class and not to the
  // child band class offered in the refused registration.
  EXPECT_EQ(f.Mapping(f.IndexOfElementName("DATABAND"))->ReportElementClass,
            &TLumReportDataBand::StaticClass());

  TLumCustomReport report(nullptr);
  TLumReportElement* e = f.CreateInstance("databand", &report);
  EXPECT_EQ(e->ClassType(), &TLumReportDataBand::StaticClass());
  EXPECT_EQ(e->Owner(), &report);
  EXPECT_EQ(MessageOf([&] { f.CreateInstance("Nonsense", &report); }),
            "Unable to find registered report element <Nonsense>.");

  {
    // The object registers two test classes and its destructor takes them out again. With 18
    // mappings before, the box sits at index 18 and the count is 20 inside the braces, then 18
    // after them.
    test::TestClassesRegistered reg;
    EXPECT_EQ(f.MappingCount(), before + 2);
    EXPECT_EQ(f.IndexOfElementClass(&TLumReportTestBox::StaticClass()), before);
    // The new box belongs to the report, which is declared outside the braces, so the instance
    // outlives the registration of its class.
    EXPECT_NE(f.CreateInstance("testbox", &report), nullptr);
  }
  EXPECT_EQ(f.MappingCount(), before);
  // Looking up an unknown name by index answers -1, while CreateInstance raises an error for one.
  EXPECT_EQ(f.IndexOfElementName("TestBox"), -1);
  EXPECT_EQ(f.FindRenderer(nullptr, &TLumReportDataBand::StaticClass()), nullptr);
  EXPECT_EQ(f.FindImageRenderer(&TLumReportDataBand::StaticClass()), nullptr);
}

TEST(ReportRegistry, DefaultBandTypes) {
  TLumReportElementFactory& f = gElementFactory();
  EXPECT_EQ(f.GetDefaultBandType(btUnknown), nullptr);
  // The loop starts after btUnknown, which has no class and answers null, and runs to the enum
  // count, so a band type added to the enum is checked here without changing the test.
  for (int t = 1; t < EnumCount<TLumReportBandType>(); ++t) {
    auto type = static_cast<TLumReportBandType>(t);
    const TLumElementClass* cls = f.GetDefaultBandType(type);
    ASSERT_NE(cls, nullptr) << t;
    TLumCustomReport report(nullptr);
    auto* band = dynamic_cast<TLumReportCustomBand*>(cls->Create(&report));
    // The cast gives null if the class mapped to this type does not create a band, and the test
    // must stop before the pointer is used.
    ASSERT_NE(band, nullptr) << t;
    EXPECT_EQ(band->BandType(), type) << cls->ClassName;
  }
  // 13 has to lie past the last band type. The loop above expects a class for each value below the
  // enum count, so this number must move when a type is added.
  EXPECT_EQ(MessageOf([&] { f.GetDefaultBandType(static_cast<TLumReportBandType>(13)); }),
            "Unknown band type : 13");
}

TEST(ReportRegistry, ElementTypeNames) {
  // The two custom band classes share one type name, TLumReportElement answers its own class name,
  // and the page answers the name it is registered under.
  EXPECT_EQ(TLumReportCustomBand::StaticClass().ElementType(), "LumCustomReportBand");
  EXPECT_EQ(TLumReportCustomDataBand::StaticClass().ElementType(), "LumCustomReportBand");
  EXPECT_EQ(TLumReportElement::StaticClass().ElementType(), "TLumReportElement");
  EXPECT_EQ(TLumReportPage::StaticClass().ElementType(), "Page");
  EXPECT_TRUE(TLumReportDataBand::StaticClass().InheritsFrom(&TLumReportCustomBand::StaticClass()));
  EXPECT_FALSE(TLumReportPage::StaticClass().InheritsFrom(&TLumReportCustomBand::StaticClass()));
}

// AllocateName joins the element type name with the lowest number, counted from 1, that no element
// of the same owner uses.
TEST(ReportElement, AllocateName) {
  TLumCustomReport report(nullptr);
  auto* a = new TLumReportTestBox(&report);
  // AllocateName only proposes a name and does not reserve it. It must be set before the next
  // element asks, or both would get the same one.
  a->SetName(a->AllocateName());
  auto* b = new TLumReportTestBox(&report);
  b->SetName(b->AllocateName());
  auto* c = new TLumReportTestBox(&report);
  EXPECT_EQ(a->Name(), "TestBox1");
  EXPECT_EQ(b->Name(), "TestBox2");
  EXPECT_EQ(c->AllocateName(), "TestBox3");
  // Names are compared without regard to case.
  b->SetName("TESTBOX3");
  // TestBox1 is held by a, and b has just given up TestBox2, so the search finds the gap at 2
  // instead of going on after the highest number.
  EXPECT_EQ(c->AllocateName(), "TestBox2");
  // Without owner every first candidate is free.
  TLumReportDataBand lone(nullptr);
  EXPECT_EQ(lone.AllocateName(), "DataBand1");
}

TEST(ReportElement, ParentMustHoldChildren) {
  TLumCustomReport report(nullptr);
  auto* a = new TLumReportTestBox(&report);
  a->SetName("BoxA");
  auto* b = new TLumReportTestBox(&report);
  b->SetName("BoxB");
  auto* g = new TLumReportTestGroup(&report);
  // Giving b a valid parent first makes it visible whether the refused move below has already
  // detached it. The check for a usable parent must come before the removal from the old one.
  b->SetParent(g);
  EXPECT_EQ(MessageOf([&] { b->SetParent(a); }), "BoxA cannot be used as a parent for BoxB");
  // Nothing changed.
  EXPECT_EQ(b->Parent(), g);
  EXPECT_EQ(g->ChildCount(), 1);
}

// The child list exists only while there are children: it appears with the first one and goes away
// with the last.
TEST(ReportElement, ChildListLifecycle) {
  TLumCustomReport report(nullptr);
  auto* g = new TLumReportTestGroup(&report);
  EXPECT_EQ(g->ChildCount(), 0);
  EXPECT_FALSE(g->HasChildList());
  // Without a list the message always names index 0.
  EXPECT_EQ(MessageOf([&] { g->Child(5); }), "Invalid child index : 0");
  auto* a = new TLumReportTestBox(&report);
  auto* b = new TLumReportTestBox(&report);
  a->SetParent(g);
  b->SetParent(g);
  EXPECT_EQ(g->Child(0), a);
  EXPECT_EQ(g->Child(1), b);
  // With two children the valid indexes are 0 and 1, so both neighbours of that range are tried.
  EXPECT_THROW(g->Child(2), platform::EListError);
  EXPECT_THROW(g->Child(-1), platform::EListError);
  // A null parent detaches the element, and the later children move up: b goes from index 1 to 0.
  a->SetParent(nullptr);
  EXPECT_EQ(g->Child(0), b);
  b->SetParent(nullptr);
  EXPECT_EQ(g->ChildCount(), 0);
  EXPECT_FALSE(g->HasChildList());
  // The owner still has both elements.
  EXPECT_EQ(report.ComponentCount(), 3);
}

// Ownership by the report and membership in a parent are separate lists, and a deleted element has
// to leave both. Otherwise the report or the group would keep a dangling pointer.
TEST(ReportElement, ReleaseOrder) {
  TLumCustomReport report(nullptr);
  auto* g = new TLumReportTestGroup(&report);
  auto* a = new TLumReportTestBox(&report);
  auto* b = new TLumReportTestBox(&report);
  a->SetParent(g);
  b->SetParent(g);
  // Releasing a child first takes it out of its parent.
  delete a;
  EXPECT_EQ(g->ChildCount(), 1);
  EXPECT_EQ(g->Child(0), b);
  EXPECT_EQ(report.ComponentCount(), 2);
  // Releasing the parent releases its children.
  delete g;
  // The group and b were the two components left. Deleting the group takes b with it, so the count
  // drops from 2 to 0 and b must not be deleted again.
  EXPECT_EQ(report.ComponentCount(), 0);
}

TEST(ReportElement, OwnerThatIsAnElementBecomesParent) {
  TLumReportTestGroup g(nullptr);
  // No SetParent call is needed here: an owner that can hold children also takes the new element
  // as a child, which ties the box's lifetime to the group.
  auto* a = new TLumReportTestBox(&g);
  EXPECT_EQ(a->Parent(), &g);
  EXPECT_EQ(g.ChildCount(), 1);
}

TEST(ReportElement, EqualsAndHash) {
  TLumCustomReport report(nullptr);
  auto* a = new TLumReportTestBox(&report);
  auto* b = new TLumReportTestBox(&report);
  a->Layout()->SetPos({1, 2, 10, 5.5f});
  b->Layout()->SetPos({1, 2, 10, 5.5f});
  EXPECT_TRUE(a->Equals(b));
  // Position and size still match, so this expression is the one difference and shows that Equals
  // looks beyond the layout.
  b->SetVisibleExpr("x");
  EXPECT_FALSE(a->Equals(b));
  // The hash of a box holds its width and height with three decimals, 10 as 10.000 and 5.5 as
  // 5.500. The position values 1 and 2 do not appear in it.
  EXPECT_EQ(a->CreatePropertyHash(), "10.000 5.500");

  auto* g1 = new TLumReportTestGroup(&report);
  auto* g2 = new TLumReportTestGroup(&report);
  EXPECT_TRUE(g1->Equals(g2));
  a->SetParent(g1);
  EXPECT_FALSE(g1->Equals(g2));
  // A new box is used because b carries the expression set above and would not match a. Groups
  // compare their children by content, so two distinct boxes with equal properties are enough.
  auto* c = new TLumReportTestBox(&report);
  c->Layout()->SetPos({1, 2, 10, 5.5f});
  c->SetParent(g2);
  EXPECT_TRUE(g1->Equals(g2));
  // A group raises an error when compared with an element that cannot hold children, instead of
  // answering false.
  EXPECT_EQ(MessageOf([&] { g1->Equals(a); }),
            "AElement is not a TLumReportElementWithChildren descendant.");
  // Different classes are never equal.
  TLumReportDataBand band(nullptr);
  EXPECT_FALSE(band.Equals(g1));
}

TEST(ReportElement, AssignCopiesElementParts) {
  TLumReportTestBox a(nullptr), b(nullptr);
  a.Layout()->SetPos({1, 2, 3, 4});
  a.Frame()->SetShape(fsShadow);
  a.SetVisible(false);
  a.SetVisibleExpr("v");
  a.SetStretchMode(smMaxHeight);
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(&a));
  // The stretch mode is checked on its own, so the test does not rely on Equals covering it.
  EXPECT_EQ(b.StretchMode(), smMaxHeight);
  // A source that is not an element is ignored.
  TLumReportFont font;
  EXPECT_NO_THROW(b.Assign(&font));
}

TEST(ReportElement, StateChanges) {
  TLumReportTestBox e(nullptr);
  EXPECT_EQ(e.ReportState(), rsDesign);
  e.StartLayout();
  EXPECT_EQ(e.ReportState(), rsLayout);
  e.EndLayout();
  EXPECT_EQ(e.ReportState(), rsDesign);
  e.StartRender();
  EXPECT_EQ(e.ReportState(), rsRender);
  // StartDesigning leads straight from rendering back to rsDesign. The designing flag is kept
  // apart from the state, as EndDesigning clears the flag alone.
  e.StartDesigning();
  EXPECT_EQ(e.ReportState(), rsDesign);
  EXPECT_TRUE(e.IsDesigning());
  e.EndDesigning();
  EXPECT_FALSE(e.IsDesigning());
  // This is the format an element without an owner or parent falls back to.
  EXPECT_EQ(e.GetDateTimeFormat(), "yyyy-mm-dd");
}

TEST(ReportElement, ReadingNames) {
  test::TestClassesRegistered reg;
  // The first nameless box becomes UnknownName; the second would clash with it and gets an
  // allocated name, TestBox1. Box and BOX clash as well because case is ignored, and a name with a
  // leading digit and a space is replaced. The flag tells whether a name had to be replaced.
  struct Case {
    const char* what;
    const char* json;
    std::vector<std::string> names;
    bool modified;
  } cases[] = {
      {"missing names",
       R"({"Name":"G","Children":{"0":{"TestBox":{}},"1":{"TestBox":{}}}})",
       {"UnknownName", "TestBox1"},
       true},
      {"duplicate names",
       R"({"Name":"G","Children":{"0":{"TestBox":{"Name":"Box"}},"1":{"TestBox":{"Name":"BOX"}}}})",
       {"Box", "TestBox1"},
       true},
      {"invalid name",
       R"({"Name":"G","Children":{"0":{"TestBox":{"Name":"1st box"}}}})",
       {"TestBox1"},
       true},
      {"good names",
       R"({"Name":"G","Children":{"0":{"TestBox":{"Name":"A"}},"1":{"TestBox":{"Name":"B"}}}})",
       {"A", "B"},
       false},
  };
  for (const Case& c : cases) {
    // Names must be unique within an owner, so each case gets its own; names left from an earlier
    // case would change the allocated numbers.
    platform::TComponent owner(nullptr);
    auto* g = new TLumReportTestGroup(&owner);
    // The group is renamed to G by the read, and the last case shows that this does not count as a
    // modification.
    g->SetName("Group");
    TLumReportJSONStreamer s;
    s.LoadFromString(c.json);
    g->ReadElement(&s);
    ASSERT_EQ(g->ChildCount(), static_cast<int>(c.names.size())) << c.what;
    for (size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(g->Child(static_cast<int>(i))->Name(), c.names[i]) << c.what;
    EXPECT_EQ(s.IsModified(), c.modified) << c.what;
  }
}

TEST(ReportElement, ReadingElementsInOrder) {
  test::TestClassesRegistered reg;
  platform::TComponent owner(nullptr);
  TLumReportTestGroup* g = new TLumReportTestGroup(&owner);
  TLumReportJSONStreamer s;
  s.LoadFromString(
      R"({"Name":"G","Visible":false,"VisibleExpr":"x>1","StretchMode":"smMaxHeight",
          "Layout":{"Top":1,"Left":2,"Width":3,"Height":4},
          "Frame":{"Width":2,"Lines":5,"Shape":"FSSHADOW","Pen":"psDot","Color":4294967551},
          "Children":{"0":{"TestGroup":{"Name":"Inner"}},"1":{"TestBox":{"Name":"Last"}}}})");
  g->ReadElement(&s);
  EXPECT_EQ(g->Name(), "G");
  EXPECT_FALSE(g->Visible());
  EXPECT_EQ(g->VisibleExpr(), "x>1");
  EXPECT_EQ(g->StretchMode(), smMaxHeight);
  EXPECT_EQ(g->Layout()->Pos().Height, 4.0f);
  EXPECT_EQ(g->Frame()->Width(), 2);
  // The lines are stored as a bit mask: 5 is 1 + 4, two bits, which gives the two members of the
  // set.
  EXPECT_EQ(g->Frame()->Lines(), (TLumReportFrameLines{flTop, flLeft}));
  EXPECT_EQ(g->Frame()->Shape(), fsShadow);
  EXPECT_EQ(g->Frame()->Pen(), psDot);
  // 4294967551 is 4294967296 + 255, so cutting off everything above 32 bits leaves 255.
  EXPECT_EQ(g->Frame()->Color(), 255u);  // only the low 32 bits count
  ASSERT_EQ(g->ChildCount(), 2);
  EXPECT_EQ(g->Child(0)->Name(), "Inner");
  EXPECT_EQ(g->Child(1)->Name(), "Last");
  // Each object entered while reading, nested children included, must be left again, so the
  // streamer ends at the level where it began.
  EXPECT_EQ(s.StackDepth(), 0);
}

TEST(ReportElement, ReadingBadChildren) {
  test::TestClassesRegistered reg;
  // A type key whose value is not an object, such as 7, is reported like a missing type. The last
  // case shows that an error from deep inside a child, here its frame, reaches the caller with its
  // text unchanged.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"Name":"G","Children":{"0":{"Nonsense":{}}}})",
       "Unable to find registered report element <Nonsense>."},
      {R"({"Name":"G","Children":{"0":5}})", "Child 0 of \"G\" is not an element object."},
      {R"({"Name":"G","Children":{"0":{}}})", "Child 0 of \"G\" has no element type."},
      {R"({"Name":"G","Children":{"0":{"TestBox":7}}})", "Child 0 of \"G\" has no element type."},
      {R"({"Name":"G","Children":{"0":{"TestBox":{"Frame":{"Width":-3}}}}})",
       "Invalid line width: -3"},
  };
  for (const Case& c : cases) {
    platform::TComponent owner(nullptr);
    auto* g = new TLumReportTestGroup(&owner);
    g->SetName("G");
    TLumReportJSONStreamer s;
    s.LoadFromString(c.json);
    EXPECT_EQ(MessageOf([&] { g->ReadElement(&s); }), c.message) << c.json;
  }
}

}  // namespace
}  // namespace lum::report
