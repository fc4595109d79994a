// Enumerations, sets, colours and the styling records: defaults, change
// notices, Assign/Equals and their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/model/tests/model_test_util.h"

namespace lum::report {
namespace {

using test::TLumReportTestBox;

// The position of a name in the list is taken as the numeric value of the member, so the list must
// hold each member in order from 0. An ASSERT that fails here leaves only this helper; the calling
// test goes on with its next enumeration.
template <typename E>
void ExpectNames(std::initializer_list<const char*> names) {
  // A member added to the enumeration without a name in the list stops here. The check past the
  // last member further down also needs this, since it takes i to equal the member count after the
  // loop.
  ASSERT_EQ(EnumCount<E>(), static_cast<int>(names.size())) << TLumEnumNames<E>::TypeName;
  int i = 0;
  for (const char* n : names) {
    EXPECT_EQ(EnumName(static_cast<E>(i)), n);
    // Read back case-insensitively.
    std::string upper(n);
    // std::toupper is undefined for negative values, so the character passes through unsigned char
    // first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A fresh E{} already equals member 0, so for the first name the returned flag, not the value,
    // shows that the lookup worked.
    E v{};
    ASSERT_TRUE(TryEnumFromName(upper, v)) << n;
    EXPECT_EQ(static_cast<int>(v), i);
    ++i;
  }
  // Beyond the last member there is no name, and a stranger word is refused.
  EXPECT_EQ(EnumName(static_cast<E>(i)), "");
  // A refused word must leave the output as it was, not merely return false.
  E keep = static_cast<E>(0);
  EXPECT_FALSE(TryEnumFromName("noSuchMember", keep));
  EXPECT_EQ(static_cast<int>(keep), 0);
}

// Inserting or reordering a member shifts the values behind it and fails here. Spelling counts
// exactly on output: value 5 of the pen styles must come out as "psinsideFrame" with its small i,
// although reading ignores case.
TEST(ReportTypes, EnumerationMembersInOrder) {
  ExpectNames<TLumReportFrameLine>({"flTop", "flBottom", "flLeft", "flRight"});
  ExpectNames<TLumReportFrameShape>(
      {"fsNone", "fsRectangle", "fsRoundedRect", "fsDoubleRect", "fsShadow"});
  ExpectNames<TLumPenStyle>({"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot",
                             "psinsideFrame", "psPattern", "psClear"});
  ExpectNames<TLumReportStretchMode>({"smDontStretch", "smActualHeight",
                                      "smActualHeightStretchOnly", "smActualHeightShrinkOnly",
                                      "smMaxHeight"});
  ExpectNames<TLumReportVisibleOnPage>({"vpAll", "vpFirstOnly", "vpLastOnly", "vpFirstAndLastOnly",
                                        "vpNotOnFirst", "vpNotOnLast", "vpNotOnFirstAndLast"});
  ExpectNames<TLumReportHorzTextAlignment>(
      {"taLeftJustified", "taRightJustified", "taCentered", "taWidth"});
  ExpectNames<TLumReportVertTextAlignment>({"tlTop", "tlCenter", "tlBottom"});
  ExpectNames<TLumReportPaperOrientation>({"poPortrait", "poLandscape"});
  ExpectNames<TLumReportShapeType>(
      {"stEllipse", "stCircle", "stLine", "stSquare", "stTriangle", "stRoundedRect"});
  ExpectNames<TLumReportOrientation>({"orNorth", "orNorthEast", "orEast", "orSouthEast", "orSouth",
                                      "orSouthWest", "orWest", "orNorthWest"});
  ExpectNames<TLumReportFieldKind>({"rfkString", "rfkBoolean", "rfkInteger", "rfkFloat",
                                    "rfkDateTime", "rfkStream", "rfkCurrency"});
  ExpectNames<TLumReportColumnLayout>({"clVertical", "clHorizontal"});
  ExpectNames<TLumReportBandPosition>({"bpNormal", "bpStackAtBottom"});
  ExpectNames<TLumReportSection>({"rsNone", "rsPage", "rsColumn"});
  ExpectNames<TLumReportBandType>({"btUnknown", "btPageHeader", "btReportTitle", "btColumnHeader",
                                   "btDataHeader", "btGroupHeader", "btDataband", "btGroupFooter",
                                   "btDataFooter", "btColumnFooter", "btReportSummary",
                                   "btPageFooter", "btChild"});
  ExpectNames<TLumReportMemoOption>({"moSuppressRepeated", "moHideZeros", "moDisableExpressions",
                                     "moAllowHTML", "moDisableWordWrap",
                                     "moNoResetAggregateOnPrint", "moResetAggregateOnGroup",
                                     "moResetAggregateOnPage", "moResetAggregateOnColumn",
                                     "moKerning", "moRightToLeft", "moLeftToRight"});
  ExpectNames<TLumReportResetType>({"rtNone", "rtGroup", "rtPage", "rtColumn"});
  ExpectNames<TLumReportState>({"rsDesign", "rsLayout", "rsRender"});
  ExpectNames<TLumReportHTMLTag>({"htRegular", "htBold", "htItalic"});
}

TEST(ReportTypes, SetText) {
  // Each case goes both ways, from set to text and from that text back to an equal set.
  struct Case {
    TLumReportSections set;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{rsPage}, "rsPage"},
      {{rsColumn, rsPage}, "rsPage,rsColumn"},  // enumeration order, not insertion order
      {{rsNone, rsPage, rsColumn}, "rsNone,rsPage,rsColumn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetToString(c.set), c.text);
    // The target starts with rsNone in it, so a parser that added to the set instead of replacing
    // it would fail on "rsPage".
    TLumReportSections back{rsNone};
    ASSERT_TRUE(TrySetFromString(c.text, back)) << c.text;
    EXPECT_EQ(back, c.set) << c.text;
  }
  // Blanks around words are tolerated; an unknown word leaves the set alone.
  TLumReportSections s{rsNone};
  EXPECT_TRUE(TrySetFromString(" rsColumn , rsPage ", s));
  EXPECT_EQ(s, (TLumReportSections{rsPage, rsColumn}));
  // The first word is valid and the second is not. Had the call applied what it read before the
  // fault, s would have lost rsColumn, which the next check would show.
  EXPECT_FALSE(TrySetFromString("rsPage,rsBogus", s));
  EXPECT_EQ(s, (TLumReportSections{rsPage, rsColumn}));

  // The members are given in reverse, and the text still follows the enumeration.
  TLumReportMemoOptions o{moResetAggregateOnColumn, moSuppressRepeated};
  EXPECT_EQ(SetToString(o), "moSuppressRepeated,moResetAggregateOnColumn");
  // Bits beyond the set's members are dropped.
  EXPECT_EQ(TLumReportFrameLines::FromBits(0xFFu).Bits(), 0x0Fu);
}

TEST(ReportTypes, Colours) {
  // Red lands in the highest of the three bytes and blue in the lowest: 0x12, 0x34, 0x56 give
  // 0x123456.
  EXPECT_EQ(RGBToReportColor(0x12, 0x34, 0x56), 0x123456u);
  EXPECT_EQ(RGBToReportColor(0xFF, 0xFF, 0xFF), 0xFFFFFFu);
  // Only the low 32 bits count, so 2^32 + 255 comes out as 255.
  EXPECT_EQ(QWordToReportColor((uint64_t{1} << 32) + 255), 255u);
  // 2^31, which is 0x80000000, maps to the "no colour" value.
  EXPECT_EQ(QWordToReportColor(2147483648u), ReportColorNone);
}

TEST(ReportRecords, FrameDefaultsAndEquality) {
  // Frames work without an owning element, so the record can be tested on its own.
  TLumReportFrame a(nullptr), b(nullptr);
  EXPECT_TRUE(a.Lines().Empty());
  EXPECT_EQ(a.Shape(), fsNone);
  EXPECT_EQ(a.Pen(), psSolid);
  EXPECT_EQ(a.Width(), 1);
  EXPECT_EQ(a.Color(), ReportColorNone);
  EXPECT_EQ(a.BackgroundColor(), ReportColorNone);
  EXPECT_TRUE(a.Equals(&b));

  // Each field on its own breaks equality.
  struct Change {
    const char* what;
    // The lambdas capture nothing and therefore convert to plain function pointers. Each must set
    // a value other than the default, or the frame would still equal the untouched one.
    void (*apply)(TLumReportFrame&);
  } changes[] = {
      {"Color", [](TLumReportFrame& f) { f.SetColor(0); }},
      {"Pen", [](TLumReportFrame& f) { f.SetPen(psDot); }},
      {"Width", [](TLumReportFrame& f) { f.SetWidth(2); }},
      {"Shape", [](TLumReportFrame& f) { f.SetShape(fsShadow); }},
      {"Lines", [](TLumReportFrame& f) { f.SetLines({flLeft}); }},
      {"BackgroundColor", [](TLumReportFrame& f) { f.SetBackgroundColor(0xFF); }},
  };
  for (const Change& c : changes) {
    // A new frame for each change keeps the differences from piling up, so a field that Equals
    // ignored could not hide behind an earlier one.
    TLumReportFrame x(nullptr);
    c.apply(x);
    EXPECT_FALSE(x.Equals(&a)) << c.what;
    EXPECT_TRUE(x.Equals(&x)) << c.what;
  }
}

TEST(ReportRecords, TextAlignmentAndFontDefaults) {
  TLumReportTextAlignment t(nullptr);
  EXPECT_EQ(t.Horizontal(), taLeftJustified);
  EXPECT_EQ(t.Vertical(), tlTop);
  EXPECT_EQ(t.TopMargin(), 0.0f);
  EXPECT_EQ(t.BottomMargin(), 0.0f);
  // The side margins start at 1 while the top and bottom margins start at 0.
  EXPECT_EQ(t.LeftMargin(), 1.0f);
  EXPECT_EQ(t.RightMargin(), 1.0f);
  TLumReportFont f;
  EXPECT_EQ(f.Name(), "ArialMT");
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Color(), 0u);
}

TEST(ReportRecords, LayoutEquality) {
  TLumReportLayout a(nullptr), b(nullptr);
  a.SetPos({1, 2, 3, 4});
  b.SetPos({1, 2, 3, 4});
  EXPECT_TRUE(a.Equals(&b));
  // Comparing with null answers false and does not throw.
  EXPECT_FALSE(a.Equals(nullptr));
  // nextafter gives the first float above 4, so this fails if the comparison ever gains a
  // tolerance.
  b.SetHeight(std::nextafter(4.0f, 5.0f));  // the smallest difference counts
  EXPECT_FALSE(a.Equals(&b));
  // The height is 4 and Bottom is 5, which makes the top 1: SetPos takes the top first and the
  // height last. Right is the sum of the middle two, 2 + 3.
  EXPECT_EQ(a.Right(), 5.0f);
  EXPECT_EQ(a.Bottom(), 5.0f);
}

TEST(ReportRecords, SettersNotifyOnlyOnChange) {
  // One box serves the whole table, so each case starts from the state the earlier ones left.
  // "frame width unchanged" relies on the default 1 and has to run before the case that sets 3;
  // the visibility cases depend on their order in the same way.
  TLumReportTestBox box(nullptr);
  struct Case {
    const char* what;
    void (*apply)(TLumReportTestBox&);
    int notices;
  } cases[] = {
      {"layout top unchanged", [](TLumReportTestBox& e) { e.Layout()->SetTop(0); }, 0},
      {"layout top changed", [](TLumReportTestBox& e) { e.Layout()->SetTop(5); }, 1},
      {"layout NaN twice",
       [](TLumReportTestBox& e) {
         // NaN compares unequal even to itself, so the second call counts as a change too and two
         // notices are due.
         e.Layout()->SetLeft(std::numeric_limits<float>::quiet_NaN());
         e.Layout()->SetLeft(std::numeric_limits<float>::quiet_NaN());
       },
       2},
      {"frame width unchanged", [](TLumReportTestBox& e) { e.Frame()->SetWidth(1); }, 0},
      {"frame width changed", [](TLumReportTestBox& e) { e.Frame()->SetWidth(3); }, 1},
      {"frame lines", [](TLumReportTestBox& e) { e.Frame()->SetLines({flTop}); }, 1},
      {"frame pen unchanged", [](TLumReportTestBox& e) { e.Frame()->SetPen(psSolid); }, 0},
      {"visible unchanged", [](TLumReportTestBox& e) { e.SetVisible(true); }, 0},
      {"visible changed", [](TLumReportTestBox& e) { e.SetVisible(false); }, 1},
      {"visible expr", [](TLumReportTestBox& e) { e.SetVisibleExpr("1=1"); }, 1},
      {"within update",
       [](TLumReportTestBox& e) {
         // Three real changes between BeginUpdate and EndUpdate collapse into one notice.
         e.BeginUpdate();
         e.Layout()->SetWidth(7);
         e.Layout()->SetHeight(8);
         e.Frame()->SetShape(fsRectangle);
         e.EndUpdate();
       },
       1},
      {"assign layout is silent",
       [](TLumReportTestBox& e) {
         // Assigning straight to the layout record raises no notice, even though all four values
         // differ. Going through SetLayout on the element, as a later case does, raises one.
         TLumReportLayout l(nullptr);
         l.SetPos({9, 9, 9, 9});
         e.Layout()->Assign(&l);
       },
       0},
      {"assign frame notifies once",
       [](TLumReportTestBox& e) {
         // Two fields change here, yet Assign reports them together. Setting them one by one would
         // give two notices.
         TLumReportFrame f(nullptr);
         f.SetWidth(4);
         f.SetColor(3);
         e.Frame()->Assign(&f);
       },
       1},
      {"set layout notifies once",
       [](TLumReportTestBox& e) {
         TLumReportLayout l(nullptr);
         l.SetPos({1, 1, 1, 1});
         e.SetLayout(&l);
       },
       1},
  };
  for (const Case& c : cases) {
    // The counter is cleared for each case, so a notice is charged to the case that caused it.
    box.Changes = 0;
    c.apply(box);
    EXPECT_EQ(box.Changes, c.notices) << c.what;
  }
}

// Unlike the frame and layout setters, the font setters do not compare with the old value first.
TEST(ReportRecords, FontAlwaysNotifies) {
  TLumReportFont f;
  int n = 0;
  TLumReportFont* sender = nullptr;
  // The handler captures n and sender by reference and gets the font itself as its argument.
  f.SetOnChanged([&](TLumReportFont* s) {
    ++n;
    sender = s;
  });
  // These three calls repeat the defaults, and each is still reported.
  f.SetSize(10);
  f.SetName("ArialMT");
  f.SetColor(0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(sender, &f);
  TLumReportFont g;
  g.SetSize(12);
  g.SetName("Other");
  // Size and name both change, but Assign adds a single notice, from 3 to 4. The handler stays
  // attached to f.
  f.Assign(&g);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(f.Size(), 12);
  EXPECT_EQ(f.Name(), "Other");
}

TEST(ReportRecords, NegativeFrameWidth) {
  TLumReportFrame f(nullptr);
  f.SetWidth(3);
  try {
    // The value is refused before it is stored, which the check after the catch confirms: the
    // width is still 3. FAIL covers the case where nothing is thrown.
    f.SetWidth(-1);
    FAIL() << "no error";
  } catch (const EReportError& e) {
    EXPECT_STREQ(e.what(), "Invalid line width: -1");
  }
  EXPECT_EQ(f.Width(), 3);
}

TEST(ReportRecords, AssignFromOtherClassFails) {
  TLumReportFrame frame(nullptr);
  TLumReportFont font;
  TLumReportLayout layout(nullptr);
  EXPECT_THROW(frame.Assign(&font), platform::EConvertError);
  EXPECT_THROW(layout.Assign(&frame), platform::EConvertError);
  try {
    // The message names the source class first and the target second.
    font.Assign(&frame);
    FAIL() << "no error";
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TLumReportFrame to a TLumReportFont");
  }
}

TEST(ReportRecords, AssignKeepsOwner) {
  TLumReportTestBox a(nullptr), b(nullptr);
  a.Frame()->SetWidth(5);
  // Assign copies the styling values but not the link to the element, so the frame of b still
  // belongs to b.
  b.Frame()->Assign(a.Frame());
  EXPECT_EQ(b.Frame()->Width(), 5);
  EXPECT_EQ(b.Frame()->ReportElement(), &b);
}

TEST(ReportRecords, PaperNameWithoutRegistry) {
  TLumReportPage page(nullptr);
  page.PageSize()->SetWidth(100);
  page.PageSize()->SetHeight(200);
  // With no paper of that name registered, the name is simply stored and the size set before stays
  // as it was.
  page.PageSize()->SetPaperName("A4");
  EXPECT_EQ(page.PageSize()->PaperName(), "A4");
  EXPECT_EQ(page.PageSize()->Width(), 100.0f);
  EXPECT_EQ(page.PageSize()->Height(), 200.0f);
  // Confirms the premise of this test: the shared registry does not know "A4". Another test
  // registering it there would upset the checks above.
  EXPECT_EQ(PaperManager().IndexOfPaper("A4"), -1);
}

TEST(ReportRecords, PaperRegistryIsSortedAndCaseInsensitive) {
  // A local manager keeps these papers out of the shared registry that the previous test relies
  // on.
  TLumReportPaperManager m;
  m.RegisterPaper("Letter", 216, 279);
  m.RegisterPaper("A5", 148, 210);
  // "A5" was registered second but sorts before "Letter", so it has index 0, and "Letter" moves to
  // 1.
  EXPECT_EQ(m.IndexOfPaper("a5"), 0);
  EXPECT_EQ(m.IndexOfPaper("LETTER"), 1);
  EXPECT_EQ(m.GetPaperWidth(1), 216.0f);
  EXPECT_EQ(m.GetPaperHeight(0), 210.0f);
  // Two papers are registered, so index 2 is the first one out of range.
  EXPECT_THROW(m.GetPaperWidth(2), platform::EListError);
}

}  // namespace
}  // namespace lum::report
