// Pages and bands: geometry and band widths, fonts, links between bands with
// their cycle checks and release behaviour, group rules and validation.
#include <gtest/gtest.h>

#include <string>

#include "report/model/tests/model_test_util.h"

namespace lum::report {
namespace {

using test::MessageOf;

using test::TLumReportTestBox;
using test::TTestData;

// A report with one A4 page and helpers to add named bands.
struct Fixture {
  // Owner of the page and of each element the tests create with it. Nothing in the fixture deletes
  // them, and a test that deletes one by hand expects it to leave the report's lists at once.
  TLumCustomReport report{nullptr};
  TLumReportPage* page;
  Fixture() {
    page = new TLumReportPage(&report);
    page->SetName("Page1");
    page->Margins()->SetLeft(10);
    page->Margins()->SetRight(10);
    page->Margins()->SetTop(10);
    page->Margins()->SetBottom(10);
    // With margins of 10 on each side this leaves a printable area of 210 - 20 = 190 by 297 - 20 =
    // 277. Most widths expected below derive from that 190.
    page->PageSize()->SetWidth(210);
    page->PageSize()->SetHeight(297);
  }
  template <typename B>
  B* Add(const std::string& name) {
    // The band starts with only the report as owner. It belongs to no page until SetParent, which
    // is also when its width can follow the page. The name comes first so that error texts and
    // lookups can use it.
    auto* b = new B(&report);
    b->SetName(name);
    b->SetParent(page);
    return b;
  }
};

// Landscape swaps the paper sides before the margins are taken off: 297 - 10 - 10 = 277 wide and
// 210 - 10 - 10 = 190 high. The corner stays at the left and top margins.
TEST(ReportPage, LandscapeGeometry) {
  Fixture f;
  EXPECT_EQ(f.page->Layout()->Width(), 190.0f);
  EXPECT_EQ(f.page->Layout()->Height(), 277.0f);
  f.page->SetOrientation(poLandscape);
  EXPECT_EQ(f.page->Layout()->Left(), 10.0f);
  EXPECT_EQ(f.page->Layout()->Top(), 10.0f);
  EXPECT_EQ(f.page->Layout()->Width(), 277.0f);
  EXPECT_EQ(f.page->Layout()->Height(), 190.0f);
  // Margins follow at once.
  f.page->Margins()->SetLeft(20);
  EXPECT_EQ(f.page->Layout()->Left(), 20.0f);
  // 297 - 20 - 10 = 267, so the wider left margin moves the left edge and also takes its 10 from
  // the width.
  EXPECT_EQ(f.page->Layout()->Width(), 267.0f);
}

// This page has no paper size, so a margin change must not recompute the layout. Working from a
// width of 0 would give 0 - 5 = -5 instead of the 55 set by hand.
TEST(ReportPage, ZeroPaperKeepsLayout) {
  TLumReportPage page(nullptr);
  page.Layout()->SetWidth(55);
  page.Margins()->SetLeft(5);
  EXPECT_EQ(page.Layout()->Width(), 55.0f);
}

// A column band is (190 - gap * (columns - 1)) / columns wide. Three columns with gap 5 give (190
// - 10) / 3 = 60, and four with gap 10 give (190 - 30) / 4 = 40. A gap of -4 counts as 0, hence
// 95, and one column has no gap to take off.
TEST(ReportPage, BandWidthsWithColumns) {
  struct Case {
    int columns;
    float gap;
    float dataWidth;
  } cases[] = {
      {1, 5, 190}, {3, 5, 60}, {2, 0, 95}, {2, -4, 95}, {4, 10, 40},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto* header = f.Add<TLumReportPageHeaderBand>("Header");
    auto* title = f.Add<TLumReportTitleBand>("Title");
    auto* data = f.Add<TLumReportDataBand>("Data");
    auto* group = f.Add<TLumReportGroupHeaderBand>("Group");
    // The bands are already on the page here, so both setters have to lay out existing bands
    // again, not only those added later.
    f.page->SetColumnCount(static_cast<uint8_t>(c.columns));
    f.page->SetColumnGap(c.gap);
    EXPECT_FLOAT_EQ(data->Layout()->Width(), c.dataWidth) << c.columns;
    EXPECT_FLOAT_EQ(group->Layout()->Width(), c.dataWidth) << c.columns;
    // Being a column band depends on the kind of band, not on the count: it holds for the
    // single-column case too. Page header and title keep the full 190 throughout.
    EXPECT_TRUE(data->IsColumnType());
    EXPECT_EQ(header->Layout()->Width(), 190.0f);
    EXPECT_EQ(title->Layout()->Width(), 190.0f);
    EXPECT_FALSE(header->IsColumnType());
  }
}

// Out-of-range settings are corrected silently rather than refused. A count of 0 becomes 1, which
// keeps the column width from being divided by zero, and a negative gap becomes 0.
TEST(ReportPage, ColumnSettingsAreClamped) {
  Fixture f;
  f.page->SetColumnCount(0);
  EXPECT_EQ(f.page->ColumnCount(), 1);
  f.page->SetColumnGap(-2);
  EXPECT_EQ(f.page->ColumnGap(), 0.0f);
  f.page->SetColumnGap(3);
  EXPECT_EQ(f.page->ColumnGap(), 3.0f);
}

TEST(ReportPage, BandListAndLookups) {
  Fixture f;
  auto* memo = new TLumReportTestBox(&f.report);
  memo->SetParent(f.page);  // a page may hold non-band elements too
  auto* d1 = f.Add<TLumReportDataBand>("D1");
  auto* d2 = f.Add<TLumReportDataBand>("D2");
  auto* footer = f.Add<TLumReportPageFooterBand>("Footer");
  EXPECT_EQ(f.page->ChildCount(), 4);
  EXPECT_EQ(f.page->BandCount(), 3);
  // Band indexes skip other elements: the box is child 0 of the page, yet Bands(0) is D1.
  EXPECT_EQ(f.page->Bands(0), d1);
  // The look-up accepts a base class and returns the first match in page order, so D1 is found and
  // not D2.
  EXPECT_EQ(f.page->FindBand(TLumReportCustomDataBand::StaticClass()), d1);
  EXPECT_EQ(f.page->FindBand(TLumReportCustomPageFooterBand::StaticClass()), footer);
  EXPECT_EQ(f.page->FindBand(TLumReportChildBand::StaticClass()), nullptr);

  TTestData master(nullptr, "Master"), detail(nullptr, "Detail");
  // D1 comes first on the page but now has a master, so the main loop is taken from D2, the band
  // without one.
  d1->SetMasterBand(d2);
  d1->SetData(&detail);
  d2->SetData(&master);
  EXPECT_EQ(f.page->FindMainDataLoop(), &master);
  // Releasing the master clears D1's link to it. D1 then has no master and its own source becomes
  // the main loop.
  delete d2;
  EXPECT_EQ(d1->MasterBand(), nullptr);
  EXPECT_EQ(f.page->BandCount(), 2);
  EXPECT_EQ(f.page->FindMainDataLoop(), &detail);
}

TEST(ReportPage, PageIndexAndReport) {
  TLumCustomReport report(nullptr);
  auto* p1 = new TLumReportPage(&report);
  auto* p2 = new TLumReportPage(&report);
  EXPECT_EQ(report.PageCount(), 2);
  EXPECT_EQ(p2->PageIndex(), 1);
  // Moving a page shifts the others: p2 goes to 0 and p1 from 0 to 1.
  p2->SetPageIndex(0);
  EXPECT_EQ(report.Pages(0), p2);
  EXPECT_EQ(p1->PageIndex(), 1);
  // Pages listed once, even when added again.
  EXPECT_EQ(report.AddPage(p1), 1);
  EXPECT_EQ(report.PageCount(), 2);
  // Detaching only takes the page out of the list. The object lives on and reports index -1.
  p1->SetReport(nullptr);
  EXPECT_EQ(p1->PageIndex(), -1);
  EXPECT_EQ(report.PageCount(), 1);
  delete p2;
  EXPECT_EQ(report.PageCount(), 0);
  TLumReportPage lone(nullptr);
  EXPECT_EQ(lone.Report(), nullptr);
}

TEST(ReportBand, ParentMustBeAPage) {
  Fixture f;
  auto* a = f.Add<TLumReportDataBand>("DataBand1");
  auto* b = f.Add<TLumReportDataBand>("DataBand2");
  // The text names the refused parent, DataBand1, and not the band being moved. The check runs
  // before the old parent is given up, so DataBand2 stays on the page.
  EXPECT_EQ(MessageOf([&] { b->SetParent(a); }),
            "TLumReportDataBand (DataBand1) is not a TLumReportCustomPage.");
  EXPECT_EQ(b->Parent(), f.page);
  auto* box = new TLumReportTestBox(&f.report);
  box->SetName("Box");
  EXPECT_EQ(MessageOf([&] { a->SetParent(box); }),
            "TLumReportTestBox (Box) is not a TLumReportCustomPage.");
}

TEST(ReportBand, CreatedWithPageAsOwner) {
  Fixture f;
  f.page->SetColumnCount(2);
  // A page given as owner also becomes the parent, with no SetParent call. The band gets its
  // column width straight away: 190 / 2 = 95.
  auto* band = new TLumReportDataBand(f.page);
  EXPECT_EQ(band->Parent(), f.page);
  EXPECT_EQ(f.page->BandCount(), 1);
  EXPECT_EQ(band->Layout()->Width(), 95.0f);
}

TEST(ReportBand, ChildBandCycles) {
  Fixture f;
  auto* a = f.Add<TLumReportChildBand>("A");
  auto* b = f.Add<TLumReportChildBand>("B");
  auto* c = f.Add<TLumReportChildBand>("C");
  const std::string msg = "ChildBand circular reference detected and not allowed.";
  // The checks cover a ring of two (A, B, A), a band that names itself, and a ring of three closed
  // by C. Each refusal must leave the links as they were.
  a->SetChildBand(b);
  EXPECT_EQ(MessageOf([&] { b->SetChildBand(a); }), msg);
  EXPECT_EQ(b->ChildBand(), nullptr);
  EXPECT_EQ(MessageOf([&] { a->SetChildBand(a); }), msg);
  EXPECT_EQ(a->ChildBand(), b);  // old child kept
  b->SetChildBand(c);
  EXPECT_EQ(MessageOf([&] { c->SetChildBand(a); }), msg);
  EXPECT_EQ(c->ChildBand(), nullptr);
  // SetChildBand also sets the back link. MainBand climbs these back links to the top, so C
  // reaches A through B.
  EXPECT_EQ(b->ParentBand(), a);
  EXPECT_EQ(c->MainBand(), a);
}

TEST(ReportBand, MainBandFollowsTheWholeChain) {
  // The chain is built bottom-up: the grandchild must still end up with the
  // page footer as main band and the full page width.
  Fixture f;
  // Two columns make the two widths differ: 95 for a column band and 190 for a full-width one.
  // With one column the width checks would prove nothing.
  f.page->SetColumnCount(2);
  auto* footer = f.Add<TLumReportPageFooterBand>("Footer");
  auto* c1 = f.Add<TLumReportChildBand>("C1");
  auto* c2 = f.Add<TLumReportChildBand>("C2");
  // A child band that no band uses is its own main band and is laid out as a column band.
  EXPECT_EQ(c2->Layout()->Width(), 95.0f);
  c1->SetChildBand(c2);
  footer->SetChildBand(c1);
  EXPECT_EQ(c1->MainBand(), footer);
  EXPECT_EQ(c2->MainBand(), footer);
  EXPECT_EQ(c2->Layout()->Width(), 190.0f);
  EXPECT_FALSE(c2->IsColumnType());
  // Unhooking the chain gives it back its own main band.
  footer->SetChildBand(nullptr);
  EXPECT_EQ(c1->MainBand(), c1);
  // Only the link from the footer was cut. C1 still holds C2, so C1 is now the top of the chain
  // for both.
  EXPECT_EQ(c2->MainBand(), c1);
  EXPECT_EQ(c2->Layout()->Width(), 95.0f);
  // Releasing a band of the chain clears the links to it.
  c1->SetChildBand(c2);
  delete c1;
  EXPECT_EQ(c2->ParentBand(), nullptr);
  EXPECT_EQ(c2->MainBand(), c2);
}

TEST(ReportBand, FontFollowsPageUntilChanged) {
  Fixture f;
  f.page->Font()->SetName("Helvetica");
  auto* a = f.Add<TLumReportDataBand>("A");
  auto* b = f.Add<TLumReportDataBand>("B");
  EXPECT_TRUE(a->UseParentFont());
  EXPECT_EQ(a->Font()->Name(), "Helvetica");
  // Any change to the band's own font switches UseParentFont off. From here the page's changes
  // pass A by, and it keeps the Helvetica it had taken over earlier.
  a->Font()->SetSize(14);
  EXPECT_FALSE(a->UseParentFont());
  f.page->Font()->SetSize(8);
  f.page->Font()->SetName("Courier");
  EXPECT_EQ(a->Font()->Size(), 14);
  EXPECT_EQ(a->Font()->Name(), "Helvetica");
  EXPECT_EQ(b->Font()->Size(), 8);
  EXPECT_EQ(b->Font()->Name(), "Courier");
  EXPECT_TRUE(b->UseParentFont());
  // Switching the flag back on takes the page's current font at once, so the size drops from 14 to
  // 8 and the band's own values are lost.
  a->SetUseParentFont(true);
  EXPECT_EQ(a->Font()->Size(), 8);
  EXPECT_TRUE(a->UseParentFont());
  TLumReportFont other;
  other.SetName("Times");
  b->SetFont(&other);
  EXPECT_FALSE(b->UseParentFont());
  EXPECT_EQ(b->Font()->Name(), "Times");
}

TEST(ReportBand, DataLinks) {
  Fixture f;
  TTestData data(nullptr, "Orders");
  auto* band = f.Add<TLumReportDataBand>("Band");
  auto* header = f.Add<TLumReportDataHeaderBand>("Header");
  auto* footer = f.Add<TLumReportDataFooterBand>("Footer");
  // Only the data band is given a source. Header and footer get theirs through the links to it.
  band->SetData(&data);
  band->SetHeaderBand(header);
  band->SetFooterBand(footer);
  EXPECT_EQ(header->Data(), &data);
  EXPECT_EQ(footer->Data(), &data);
  delete footer;
  EXPECT_EQ(band->FooterBand(), nullptr);
  EXPECT_EQ(band->HeaderBand(), header);
}

TEST(ReportBand, DataSourceReleaseAndPageData) {
  Fixture f;
  auto* data = new TTestData(nullptr, "Src");
  // The page has its source before the band is added, and a data band without one takes it over on
  // joining. A title band does not.
  f.page->SetData(data);
  auto* band = f.Add<TLumReportDataBand>("Band");
  EXPECT_EQ(band->Data(), data);  // given by the page
  auto* title = f.Add<TLumReportTitleBand>("Title");
  EXPECT_EQ(title->GetData(), nullptr);
  // Releasing a source must clear the link in the page as well as in the band that took it from
  // the page.
  delete data;
  EXPECT_EQ(band->Data(), nullptr);
  EXPECT_EQ(f.page->Data(), nullptr);
}

TEST(ReportBand, BindingByName) {
  Fixture f;
  TTestData a(nullptr, "Alpha"), b(nullptr, "Beta");
  f.report.ReportData()->AddReportData(&a);
  f.report.ReportData()->AddReportData(&b);
  auto* band = f.Add<TLumReportDataBand>("Band");
  // Names are matched without regard to case. An unknown name clears the binding, so the band does
  // not stay on the source it had before.
  band->SetDataFromName("beta");
  EXPECT_EQ(band->Data(), &b);
  band->SetDataFromName("nobody");
  EXPECT_EQ(band->Data(), nullptr);
  band->SetData(&a);
  f.page->SetData(&b);
  // The names must be saved while the links still exist. Clearing the links afterwards leaves the
  // saved names alone, and restoring looks them up in the report's data list. Band and page use
  // different sources to show that each keeps its own name.
  f.page->SaveDataToNames();
  band->SetData(nullptr);
  f.page->SetData(nullptr);
  f.page->RestoreDataFromNames();
  EXPECT_EQ(band->Data(), &a);
  EXPECT_EQ(f.page->Data(), &b);
}

TEST(ReportBand, GroupHeaderSectionRules) {
  using S = TLumReportSections;
  struct Case {
    const char* what;
    void (*apply)(TLumReportGroupHeaderBand&);
    // Values expected after apply has run. All four properties are checked in each case because
    // setting one may change the others.
    S overflowWithFirst, reprinted, overflowedFooter;
    bool keepTogether;
  } cases[] = {
      {"defaults", [](TLumReportGroupHeaderBand&) {}, S{rsPage, rsColumn}, S{}, S{}, true},
      {"keep together off empties overflow",
       [](TLumReportGroupHeaderBand& g) { g.SetKeepTogetherWithChildren(false); }, S{}, S{}, S{},
       false},
      {"overflow switches keep together on",
       [](TLumReportGroupHeaderBand& g) {
         // Switching keep-together off empties the overflow set. Setting a non-empty overflow set
         // then switches it on again, so the last call wins.
         g.SetKeepTogetherWithChildren(false);
         g.SetOverflowWithFirstDataBand(S{rsColumn});
       },
       S{rsColumn}, S{}, S{}, true},
      {"overflowed footer sets reprinted header",
       [](TLumReportGroupHeaderBand& g) {
         // An overflowed footer can only need a header that is reprinted, so its sections are
         // added to ReprintedHeader as well.
         g.SetOverflowedFooterNeedsReprintedHeader(S{rsPage, rsColumn});
       },
       S{rsPage, rsColumn}, S{rsPage, rsColumn}, S{rsPage, rsColumn}, true},
      {"reprinted page only drops column",
       [](TLumReportGroupHeaderBand& g) {
         g.SetOverflowedFooterNeedsReprintedHeader(S{rsPage, rsColumn});
         // The rule holds the other way too: a section taken out of ReprintedHeader also leaves
         // the footer set. {rsPage, rsColumn} cut down to {rsPage} leaves {rsPage}.
         g.SetReprintedHeader(S{rsPage});
       },
       S{rsPage, rsColumn}, S{rsPage}, S{rsPage}, true},
      {"reprinted column only drops page",
       [](TLumReportGroupHeaderBand& g) {
         g.SetOverflowedFooterNeedsReprintedHeader(S{rsPage, rsColumn});
         g.SetReprintedHeader(S{rsColumn});
       },
       S{rsPage, rsColumn}, S{rsColumn}, S{rsColumn}, true},
      {"reprinted empty empties overflowed footer",
       [](TLumReportGroupHeaderBand& g) {
         g.SetOverflowedFooterNeedsReprintedHeader(S{rsPage});
         g.SetReprintedHeader(S{});
       },
       S{rsPage, rsColumn}, S{}, S{}, true},
  };
  for (const Case& c : cases) {
    // No report or page is needed, since these rules live in the group header alone.
    TLumReportGroupHeaderBand g(nullptr);
    c.apply(g);
    EXPECT_EQ(g.OverflowWithFirstDataBand(), c.overflowWithFirst) << c.what;
    EXPECT_EQ(g.ReprintedHeader(), c.reprinted) << c.what;
    EXPECT_EQ(g.OverflowedFooterNeedsReprintedHeader(), c.overflowedFooter) << c.what;
    EXPECT_EQ(g.KeepTogetherWithChildren(), c.keepTogether) << c.what;
  }
}

TEST(ReportBand, GroupFooterLinksAndPosition) {
  struct Case {
    int columns;
    // Stacking the footer at the bottom leaves no room below it, so a header set to rsNone moves
    // to rsPage with one column or to rsColumn with several. The third case shows that a value
    // already chosen is kept.
    TLumReportSection before, after;
  } cases[] = {{1, rsNone, rsPage}, {2, rsNone, rsColumn}, {3, rsPage, rsPage}};
  for (const Case& c : cases) {
    Fixture f;
    f.page->SetColumnCount(static_cast<uint8_t>(c.columns));
    TTestData data(nullptr, "D");
    auto* header = f.Add<TLumReportGroupHeaderBand>("GH");
    auto* footer = f.Add<TLumReportGroupFooterBand>("GF");
    header->SetData(&data);
    header->SetStartOnNewSection(c.before);
    // One call links both sides and hands the header's source to the footer.
    footer->SetGroupHeader(header);
    EXPECT_EQ(header->GroupFooter(), footer);
    EXPECT_EQ(footer->Data(), &data);
    footer->SetBandPosition(bpStackAtBottom);
    EXPECT_EQ(header->StartOnNewSection(), c.after) << c.columns;
    delete footer;
    EXPECT_EQ(header->GroupFooter(), nullptr);
  }
  // A column footer starts stacked at the bottom.
  TLumReportColumnFooterBand cf(nullptr);
  EXPECT_EQ(cf.BandPosition(), bpStackAtBottom);
}

TEST(ReportBand, ParentGroupHeaderCycles) {
  Fixture f;
  auto* a = f.Add<TLumReportGroupHeaderBand>("A");
  auto* b = f.Add<TLumReportGroupHeaderBand>("B");
  auto* c = f.Add<TLumReportGroupHeaderBand>("C");
  const std::string msg = "ParentGroupHeader circular reference detected and not allowed.";
  EXPECT_EQ(MessageOf([&] { a->SetParentGroupHeader(a); }), msg);
  b->SetParentGroupHeader(a);
  c->SetParentGroupHeader(b);
  EXPECT_EQ(a->ChildGroupHeader(), b);
  // B is under A and C under B, so placing A under C would close the ring A, C, B, A. The check
  // has to climb the whole chain, not just compare direct parents.
  EXPECT_EQ(MessageOf([&] { a->SetParentGroupHeader(c); }), msg);
  EXPECT_EQ(a->ParentGroupHeader(), nullptr);
  // Through FixupReference as well.
  EXPECT_EQ(MessageOf([&] { a->FixupReference("parentgroupheader", "C", c); }), msg);
  // Moving B under C's sibling clears the old parent's child link.
  auto* d = f.Add<TLumReportGroupHeaderBand>("D");
  // A header has one child link, so moving B must clear A's before D's is set.
  b->SetParentGroupHeader(d);
  EXPECT_EQ(a->ChildGroupHeader(), nullptr);
  EXPECT_EQ(d->ChildGroupHeader(), b);
  delete d;
  EXPECT_EQ(b->ParentGroupHeader(), nullptr);
}

TEST(ReportBand, FixupReferenceByPropertyName) {
  Fixture f;
  auto* band = f.Add<TLumReportDataBand>("Band");
  auto* master = f.Add<TLumReportDataBand>("Master");
  auto* child = f.Add<TLumReportChildBand>("Child");
  auto* header = f.Add<TLumReportDataHeaderBand>("Header");
  // Property names are matched without regard to case, as these three spellings show. A wrong
  // class is passed over silently, while a reference cycle throws.
  band->FixupReference("CHILDBAND", "Child", child);
  band->FixupReference("masterband", "Master", master);
  band->FixupReference("HeaderBand", "Header", header);
  band->FixupReference("FooterBand", "Header", header);  // wrong class: ignored
  EXPECT_EQ(band->ChildBand(), child);
  EXPECT_EQ(band->MasterBand(), master);
  EXPECT_EQ(band->HeaderBand(), header);
  EXPECT_EQ(band->FooterBand(), nullptr);
}

TEST(ReportBand, ValidationLines) {
  Fixture f;
  TTestData data(nullptr, "D");
  auto* title = f.Add<TLumReportTitleBand>("Title");
  auto* noData = f.Add<TLumReportDataBand>("NoData");
  auto* used = f.Add<TLumReportChildBand>("Used");
  auto* unused = f.Add<TLumReportChildBand>("Unused");
  auto* group = f.Add<TLumReportGroupHeaderBand>("Group");
  auto* memo = new TLumReportTestBox(&f.report);
  memo->SetParent(title);
  // This link is what keeps "Used" out of the list.
  title->SetChildBand(used);
  group->SetData(&data);
  std::vector<std::string> errors;
  f.page->Validate(errors);
  // Lines come in page order. The group has a source, so only its missing expression is reported.
  // Texts are compared exactly, including the absent full stop in the last one.
  std::vector<std::string> expected = {
      "Band \"NoData\" has no data assigned.",
      "Child band \"Unused\" is not used by other bands.",
      "Group header \"Group\" needs a group expression",
  };
  EXPECT_EQ(errors, expected);
  (void)noData;
  (void)unused;

  TLumReportDataBand loose(nullptr);
  loose.SetName("Loose");
  errors.clear();
  loose.Validate(errors);
  // A band without a page reports that first and then still runs its remaining checks.
  expected = {"No page for band \"Loose\".", "Band \"Loose\" has no data assigned."};
  EXPECT_EQ(errors, expected);
}

TEST(ReportBand, DesiredHeightAndBeforePrint) {
  Fixture f;
  auto* band = f.Add<TLumReportDataBand>("Band");
  EXPECT_EQ(band->CalcDesiredHeight(), 0.0f);
  auto* a = new TLumReportTestBox(&f.report);
  a->Layout()->SetPos({5, 0, 10, 10});
  a->SetParent(band);
  auto* b = new TLumReportTestBox(&f.report);
  b->Layout()->SetPos({2, 0, 10, 20});
  b->SetParent(band);
  // The height is that of the lowest bottom edge, not a sum: the boxes end at 5 + 10 = 15 and 2 +
  // 20 = 22.
  EXPECT_EQ(band->CalcDesiredHeight(), 22.0f);
  int calls = 0;
  band->SetOnBeforePrint([&](TLumReportElement*) { ++calls; });
  a->SetOnBeforePrint([&](TLumReportElement*) { calls += 10; });
  band->BeforePrint();
  // One call from the band plus ten from its box. Once the band is hidden its own handler still
  // runs but its children are skipped, so the count goes to 12 and not 22.
  EXPECT_EQ(calls, 11);
  band->SetVisible(false);
  band->BeforePrint();
  EXPECT_EQ(calls, 12);
}

TEST(ReportBand, AssignCopiesBandSettings) {
  Fixture f;
  auto* src = f.Add<TLumReportGroupHeaderBand>("Src");
  auto* child = f.Add<TLumReportChildBand>("Child");
  src->SetChildBand(child);
  src->SetGroupCondition("Country");
  src->SetVisibleOnPage(vpNotOnFirst);
  src->SetStartOnNewSection(rsColumn);
  // An own font size switches UseParentFont off in the source. Assign must carry over that flag
  // with the size, or the copy would fall back to the page's font.
  src->Font()->SetSize(20);
  auto* dst = f.Add<TLumReportGroupHeaderBand>("Dst");
  dst->Assign(src);
  EXPECT_EQ(dst->GroupCondition(), "Country");
  EXPECT_EQ(dst->VisibleOnPage(), vpNotOnFirst);
  EXPECT_EQ(dst->StartOnNewSection(), rsColumn);
  EXPECT_EQ(dst->Font()->Size(), 20);
  EXPECT_FALSE(dst->UseParentFont());
  // The link itself is copied, not the child band, so source and copy name the same child.
  EXPECT_EQ(dst->ChildBand(), child);
}

}  // namespace
}  // namespace lum::report
