// Printable elements: defaults, setters and their couplings, memo option
// texts, property hashes, pictures of images and check boxes, Base64
// helpers, and each element's own members through the JSON streamer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/streams.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportelements.h"
#include "report/model/lumreportimages.h"
#include "report/model/tests/model_test_util.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::report {
namespace {

using test::MessageOf;

// A report with one page and one data band to put elements on.
struct Design {
  // Held by value while page, band and the elements from Add are raw pointers that nothing here
  // deletes. They are all constructed with the address of this report, so none of those pointers
  // should be used once the Design has gone out of scope.
  TLumCustomReport report{nullptr};
  TLumReportPage* page;
  TLumReportDataBand* band;
  Design() {
    page = new TLumReportPage(&report);
    page->SetName("Page1");
    band = new TLumReportDataBand(&report);
    band->SetName("DataBand1");
    band->SetParent(page);
  }
  template <typename T>
  T* Add(const std::string& name) {
    auto* e = new T(&report);
    e->SetName(name);
    // Attaching to the band affects the element: in the font test a memo shows the band's font
    // right after Add. Set on the band first whatever a test expects the new element to pick up.
    e->SetParent(band);
    return e;
  }
};

// Every pixel gets the same fill, so a test may probe whichever pixel it likes, usually the last
// one. The unique_ptr can be moved into SetImage or dereferenced for EncodePNG.
std::unique_ptr<TLumReportPicture> FilledPicture(int w, int h, platform::TRGBAPixel fill) {
  auto p = std::make_unique<TLumReportPicture>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->SetPixel(x, y, fill);
  return p;
}

// ---- memo --------------------------------------------------------------------

TEST(Memo, Defaults) {
  // Built without report or band, so the values come from the memo alone. UseParentFont is true
  // although GetParentFont is null, and the font must then fall back to ReportDefaultFont at size
  // 10.
  TLumReportMemo m(nullptr);
  EXPECT_EQ(m.CullThreshold(), 75);
  EXPECT_EQ(m.LineSpacing(), 1.0f);
  EXPECT_EQ(m.LinkColor(), 255u);
  EXPECT_TRUE(m.UseParentFont());
  EXPECT_TRUE(m.Options().Empty());
  EXPECT_EQ(m.Text(), "");
  EXPECT_EQ(m.TextAlignment()->Horizontal(), taLeftJustified);
  EXPECT_EQ(m.TextAlignment()->Vertical(), tlTop);
  EXPECT_EQ(m.TextAlignment()->LeftMargin(), 1.0f);
  EXPECT_EQ(m.TextAlignment()->RightMargin(), 1.0f);
  EXPECT_EQ(m.TextAlignment()->TopMargin(), 0.0f);
  EXPECT_EQ(m.TextAlignment()->BottomMargin(), 0.0f);
  EXPECT_EQ(m.Font()->Name(), ReportDefaultFont);
  EXPECT_EQ(m.Font()->Size(), 10);
  EXPECT_EQ(m.ElementTypeName(), "Memo");
  EXPECT_EQ(m.GetParentFont(), nullptr);
}

// The coupling sits in the setters: with the stretch mode set first, SetOptions filters
// moDisableWordWrap out for the three modes that stretch. moHideZeros is passed along to prove
// that only that one option is removed and the rest of the set survives.
TEST(Memo, StretchingMemoDropsDisableWordWrap) {
  struct Case {
    TLumReportStretchMode mode;
    bool keepsNoWrap;
  } cases[] = {{smDontStretch, true},
               {smActualHeight, false},
               {smActualHeightStretchOnly, false},
               {smMaxHeight, false}};
  for (const auto& c : cases) {
    // A fresh memo for each mode, so that neither the mode nor the options of the previous case
    // can influence the next.
    TLumReportMemo m(nullptr);
    m.SetStretchMode(c.mode);
    m.SetOptions({moDisableWordWrap, moHideZeros});
    EXPECT_EQ(m.Options().Contains(moDisableWordWrap), c.keepsNoWrap) << int(c.mode);
    EXPECT_TRUE(m.Options().Contains(moHideZeros));
  }
}

TEST(Memo, CullThresholdRange) {
  TLumReportMemo m(nullptr);
  // 0 and 101 lie just outside the accepted range of 1 to 100. -1 and 256 do not fit in a byte, so
  // the message shows them unchanged only if the number is checked and printed before it is
  // narrowed.
  for (int bad : {0, 101, -1, 256}) {
    EXPECT_EQ(MessageOf([&] { m.SetCullThreshold(bad); }),
              "Invalid cull threshold: " + std::to_string(bad));
    // The check comes before the store: after each refusal the default of 75 is still there.
    EXPECT_EQ(m.CullThreshold(), 75);
  }
  // Both ends of the range are inclusive.
  m.SetCullThreshold(1);
  EXPECT_EQ(m.CullThreshold(), 1);
  m.SetCullThreshold(100);
  EXPECT_EQ(m.CullThreshold(), 100);
}

TEST(Memo, FontFollowsBandUntilSetExplicitly) {
  Design d;
  // Set before Add, so the memo has to take over these values when it joins the band, without a
  // ParentFontChanged call.
  d.band->Font()->SetName("LiberationSans-Bold");
  d.band->Font()->SetSize(14);
  auto* m = d.Add<TLumReportMemo>("Memo1");
  EXPECT_TRUE(m->UseParentFont());
  // GetParentFont hands out the band's font object itself, whereas Font() is the memo's own object
  // filled with the same values. That is why the memo can later keep size 8 while the band goes to
  // 20.
  EXPECT_EQ(m->GetParentFont(), d.band->Font());
  EXPECT_EQ(m->Font()->Name(), "LiberationSans-Bold");
  EXPECT_EQ(m->Font()->Size(), 14);

  // A font change of the band reaches a memo that follows it.
  d.band->Font()->SetColor(0x112233);
  m->ParentFontChanged();
  EXPECT_EQ(m->Font()->Color(), 0x112233u);
  // Copying the band font into the memo must not count as a change of the memo's own font.
  // Otherwise the first notification would clear the flag, just as SetSize does below, and the
  // memo would stop following.
  EXPECT_TRUE(m->UseParentFont());

  // Changing the memo's own font stops following.
  m->Font()->SetSize(8);
  EXPECT_FALSE(m->UseParentFont());
  d.band->Font()->SetSize(20);
  // The notification still arrives but is ignored while the flag is off: the size stays 8 and does
  // not become 20.
  m->ParentFontChanged();
  EXPECT_EQ(m->Font()->Size(), 8);

  // Switching back on copies the band font again.
  m->SetUseParentFont(true);
  EXPECT_EQ(m->Font()->Size(), 20);
  EXPECT_TRUE(m->UseParentFont());

  TLumReportFont f;
  f.SetName("Courier");
  // Assigning a whole font counts as an own change too, so the flag drops again although it was
  // switched on just before.
  m->SetFont(&f);
  EXPECT_FALSE(m->UseParentFont());
  EXPECT_EQ(m->Font()->Name(), "Courier");
}

TEST(Memo, AssignCopiesEverythingAndRemembersOriginal) {
  // src sits on a band and follows its font until SetFont is called. Every value set on it differs
  // from the memo default, so a member that Assign forgot would show up as that default in the
  // copy.
  Design d;
  auto* src = d.Add<TLumReportMemo>("Memo1");
  src->SetText("Hello [NAME]");
  src->SetCullThreshold(40);
  src->SetLineSpacing(2.5f);
  src->SetLinkColor(0xABCDEF);
  src->SetOptions({moAllowHTML, moSuppressRepeated});
  src->TextAlignment()->SetHorizontal(taCentered);
  src->TextAlignment()->SetBottomMargin(3);
  src->Layout()->SetWidth(42);
  TLumReportFont f;
  f.SetName("Courier");
  src->SetFont(&f);

  // The copy has no report and no band, so its font and the cleared UseParentFont flag can only
  // come from src. Original() keeps a plain pointer to src; copy is declared after d and is
  // therefore destroyed first, while src still exists.
  TLumReportMemo copy(nullptr);
  copy.Assign(src);
  EXPECT_EQ(copy.Original(), src);
  EXPECT_EQ(copy.Text(), "Hello [NAME]");
  EXPECT_EQ(copy.CullThreshold(), 40);
  EXPECT_EQ(copy.LineSpacing(), 2.5f);
  EXPECT_EQ(copy.LinkColor(), 0xABCDEFu);
  EXPECT_EQ(copy.Options(), (TLumReportMemoOptions{moAllowHTML, moSuppressRepeated}));
  EXPECT_EQ(copy.TextAlignment()->Horizontal(), taCentered);
  EXPECT_EQ(copy.TextAlignment()->BottomMargin(), 3.0f);
  EXPECT_EQ(copy.Font()->Name(), "Courier");
  EXPECT_FALSE(copy.UseParentFont());
  EXPECT_EQ(copy.Layout()->Width(), 42.0f);

  // A non-memo source copies only the element parts.
  TLumReportShape shape(nullptr);
  shape.Layout()->SetHeight(9);
  // The second Assign goes into the same copy. The text left from the first one shows that a
  // source of another class overwrites the layout but does not reset the memo's own members.
  copy.Assign(&shape);
  EXPECT_EQ(copy.Layout()->Height(), 9.0f);
  EXPECT_EQ(copy.Text(), "Hello [NAME]");
}

TEST(MemoOptions, ToText) {
  // Built from EnumCount and not from a list, so an option added to the enumeration lands in this
  // set by itself and the long text below has to be extended with it.
  TLumReportMemoOptions all;
  for (int i = 0; i < EnumCount<TLumReportMemoOption>(); ++i)
    all.Include(static_cast<TLumReportMemoOption>(i));
  struct Case {
    TLumReportMemoOptions set;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{moAllowHTML, moHideZeros}, "moHideZeros,moAllowHTML"},
      {{moResetAggregateOnColumn}, "moResetAggregateOnColumn"},
      {all,
       "moSuppressRepeated,moHideZeros,moDisableExpressions,moAllowHTML,moDisableWordWrap,"
       "moNoResetAggregateOnPrint,moResetAggregateOnGroup,moResetAggregateOnPage,"
       "moResetAggregateOnColumn,moKerning,moRightToLeft,moLeftToRight"},
  };
  // The text follows the order of the enumeration, not the order of insertion: {moAllowHTML,
  // moHideZeros} is written as moHideZeros,moAllowHTML. Reading the text back must give the same
  // set, and the empty set matches the empty string.
  for (const auto& c : cases) {
    EXPECT_EQ(MemoOptionsToString(c.set), c.text);
    EXPECT_EQ(StringToMemoOptions(c.text), c.set) << c.text;
  }
}

TEST(MemoOptions, FromText) {
  struct Case {
    const char* text;
    // Unknown words are skipped and known ones kept, so "bogus,moHideZeros" gives {moHideZeros}.
    // The cases also fix the syntax: commas and blanks separate, either kind of quote is stripped,
    // empty entries and repeats do no harm, and letter case is ignored. A word must match in full,
    // so moHideZero is unknown.
    TLumReportMemoOptions lenient;  // StringToMemoOptions
    bool strictOk;                  // TryStringToMemoOptions
  } cases[] = {
      {"moAllowHTML, moHideZeros", {moHideZeros, moAllowHTML}, true},
      {"moallowhtml", {moAllowHTML}, true},
      {"  moHideZeros  moAllowHTML ", {moHideZeros, moAllowHTML}, true},
      {"'moHideZeros',\"moAllowHTML\"", {moHideZeros, moAllowHTML}, true},
      {"moHideZeros,,moHideZeros", {moHideZeros}, true},
      {"bogus,moHideZeros", {moHideZeros}, false},
      {"moHideZero", {}, false},
      {"", {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringToMemoOptions(c.text), c.lenient) << c.text;
    // Seeded with an option that none of the texts contains, so an untouched result can be told
    // from a cleared one. On failure the strict reader must leave this value alone, even when some
    // words were valid; on success it replaces it, with the empty set for "".
    TLumReportMemoOptions out{moDisableExpressions};
    EXPECT_EQ(TryStringToMemoOptions(c.text, out), c.strictOk) << c.text;
    EXPECT_EQ(out, c.strictOk ? c.lenient : TLumReportMemoOptions{moDisableExpressions}) << c.text;
  }
}

// ---- shape ---------------------------------------------------------------------

TEST(Shape, DefaultsAndPropertyHash) {
  TLumReportShape s(nullptr);
  EXPECT_EQ(s.ShapeType(), stEllipse);
  EXPECT_EQ(s.Orientation(), orNorth);
  EXPECT_EQ(s.CornerRadius(), 5.0f);
  EXPECT_EQ(s.Color(), 0u);
  s.Layout()->SetWidth(10);
  s.Layout()->SetHeight(5);
  // Width and height are each padded to six characters and joined without a separator: "10.000"
  // followed by " 5.000", so the blank is padding. Then come shape type and orientation as
  // ordinals, the colour in decimal and the radius with at least three integer digits, 5 becoming
  // 005.
  EXPECT_EQ(s.CreatePropertyHash(), "10.000 5.000-0-0-0-005");
  s.SetShapeType(stTriangle);
  s.SetOrientation(orSouthWest);
  s.SetColor(0xFF0000);
  s.SetCornerRadius(2.5f);
  // 0xFF0000 is 16711680 in decimal, and 2.5 becomes 002.5: zeros are padded in front, while the
  // fraction shows only the digits it needs.
  EXPECT_EQ(s.CreatePropertyHash(), "10.000 5.000-4-5-16711680-002.5");
  s.SetColor(ReportColorNone);
  s.SetCornerRadius(123.4567f);
  // ReportColorNone has the top bit set and must be printed as unsigned; a signed 32-bit
  // conversion would give a negative number. The radius is rounded to three decimals, 123.4567 to
  // 123.457.
  EXPECT_EQ(s.CreatePropertyHash(), "10.000 5.000-4-5-2147483648-123.457");

  TLumReportShape copy(nullptr);
  copy.Assign(&s);
  // Comparing hashes covers size, type, orientation, colour and radius in one step.
  EXPECT_EQ(copy.CreatePropertyHash(), s.CreatePropertyHash());
}

// ---- check box -------------------------------------------------------------------

TEST(Checkbox, NewBoxIsThreeMillimetresAndUsesBuiltInPictures) {
  Design d;
  auto* c = d.Add<TLumReportCheckbox>("Checkbox1");
  EXPECT_EQ(c->Layout()->Width(), 3.0f);
  EXPECT_EQ(c->Layout()->Height(), 3.0f);
  // -1 stands for no item of the report's image list, which makes GetImage fall back to the
  // built-in pictures.
  EXPECT_EQ(c->TrueImageID(), -1);
  EXPECT_EQ(c->FalseImageID(), -1);
  TLumReportPicture* on = c->GetImage(true);
  TLumReportPicture* off = c->GetImage(false);
  ASSERT_NE(on, nullptr);
  ASSERT_NE(off, nullptr);
  // The two built-in pictures differ in width by one pixel, 118 against 119, so code that places
  // them must ask each for its own size.
  EXPECT_EQ(on->Width(), 118);
  EXPECT_EQ(on->Height(), 118);
  EXPECT_EQ(off->Width(), 119);
  EXPECT_EQ(off->Height(), 118);
  // Decoded once and shared.
  EXPECT_EQ(on, DefaultCheckboxImage(true));
  EXPECT_EQ(off, DefaultCheckboxImage(false));
  // Grey border, white inside, a black tick only in the ticked picture.
  auto px = [](TLumReportPicture* p, int x, int y) {
    // Packs a pixel as 0xRRGGBBAA with alpha in the lowest byte, so 0x808080FF reads as opaque
    // grey.
    auto v = p->Pixel(x, y);
    return (v.r << 24) | (v.g << 16) | (v.b << 8) | v.a;
  };
  EXPECT_EQ(px(on, 0, 0), 0x808080FFu);
  // (118, 117) is the last pixel of the 119 by 118 picture, so the border is checked at the far
  // corner as well.
  EXPECT_EQ(px(off, 118, 117), 0x808080FFu);
  EXPECT_EQ(px(on, 10, 10), 0xFFFFFFFFu);
  // This point lies on the tick. The same coordinates are white in the unticked picture, which
  // tells the two apart.
  EXPECT_EQ(px(on, 50, 88), 0x000000FFu);
  EXPECT_EQ(px(off, 50, 88), 0xFFFFFFFFu);
  // GetRTImage takes no argument: it chooses between the two pictures by the stored test result.
  c->SetTestResult(true);
  EXPECT_EQ(c->GetRTImage(), on);
}

TEST(Checkbox, ReportPicturesOverrideBuiltIns) {
  Design d;
  auto* c = d.Add<TLumReportCheckbox>("Checkbox1");
  TLumReportImageItem* item = d.report.Images()->AddImageItem();
  item->SetImage(FilledPicture(2, 2, {1, 2, 3, 255}));
  c->SetTrueImageID(item->ID());
  c->SetFalseImageID(77);  // no such item: built-in picture
  // The pointers must be equal, so the check box hands out the list item's own picture and not a
  // copy. The two identifiers are resolved independently: one can hit the list while the other
  // falls back.
  EXPECT_EQ(c->GetImage(true), item->Image());
  EXPECT_EQ(c->GetImage(false), DefaultCheckboxImage(false));
}

TEST(Checkbox, PropertyHashAndAssign) {
  TLumReportCheckbox c(nullptr);
  c.SetTrueImageID(3);
  c.SetFalseImageID(-1);
  // The parts run together without separators: " 3.000", " 3.000", the true identifier 3, the
  // false identifier -1 and the test result 0. Only the final digit changes when the result
  // becomes true.
  EXPECT_EQ(c.CreatePropertyHash(), " 3.000 3.0003-10");
  c.SetTestResult(true);
  EXPECT_EQ(c.CreatePropertyHash(), " 3.000 3.0003-11");
  c.SetExpression("[ACTIVE]");
  TLumReportCheckbox copy(nullptr);
  copy.Assign(&c);
  EXPECT_EQ(copy.Expression(), "[ACTIVE]");
  EXPECT_EQ(copy.TrueImageID(), 3);
  EXPECT_EQ(copy.FalseImageID(), -1);
}

// ---- image -----------------------------------------------------------------------

TEST(Image, OwnPictureOrReportList) {
  Design d;
  auto* img = d.Add<TLumReportImage>("Image1");
  EXPECT_EQ(img->ImageID(), -1);
  EXPECT_EQ(img->GetImage(), nullptr);

  img->SetImageID(2);  // the report has no item with identifier 2
  EXPECT_EQ(img->GetImage(), nullptr);

  // From here the element holds a picture itself, and GetImage returns that one without looking in
  // the report's list.
  img->SetImage(FilledPicture(1, 1, {9, 9, 9, 255}));
  EXPECT_EQ(img->ImageID(), -1) << "an own picture resets the identifier";
  EXPECT_EQ(img->GetImage(), img->Image());

  const std::vector<uint8_t> png = platform::EncodePNG(*FilledPicture(4, 3, {0, 128, 255, 255}));
  img->LoadPNGFromStream(std::span<const uint8_t>(png));
  // Loading stores the picture in the report's list and points the element at it. The count is 1,
  // so the picture set directly above never entered the list. GetImage now has to return the 4 by
  // 3 picture and no longer the 1 by 1 one.
  EXPECT_EQ(d.report.Images()->Count(), 1);
  EXPECT_EQ(img->ImageID(), d.report.Images()->Item(0)->ID());
  ASSERT_NE(img->GetImage(), nullptr);
  EXPECT_EQ(img->GetImage()->Width(), 4);
  // (3, 2) is the bottom right pixel of the 4 by 3 picture, so the decoder has to get through
  // every row.
  EXPECT_EQ(img->GetImage()->Pixel(3, 2).g, 128);

  // A second load gets the next identifier.
  img->LoadPNGFromStream(std::span<const uint8_t>(png));
  EXPECT_EQ(img->ImageID(), d.report.Images()->Item(1)->ID());
  EXPECT_NE(d.report.Images()->Item(0)->ID(), d.report.Images()->Item(1)->ID());
}

TEST(Image, LoadWithoutReportOrWithBadDataFails) {
  TLumReportImage lonely(nullptr);
  lonely.SetName("Image9");
  const uint8_t junk[] = {1, 2, 3};
  // The data is junk too, yet the message is about the missing report: that check comes before any
  // decoding.
  EXPECT_EQ(MessageOf([&] { lonely.LoadPNGFromStream(std::span<const uint8_t>(junk)); }),
            "Image element Image9 has no report to hold its picture.");
  // The cast picks the stream overload, since a bare nullptr does not name it. This element also
  // has no report, so the message shows that the null stream is tested first.
  EXPECT_EQ(MessageOf([&] { lonely.LoadPNGFromStream(static_cast<platform::TStream*>(nullptr)); }),
            "No valid TStream instance was supplied.");

  Design d;
  auto* img = d.Add<TLumReportImage>("Image1");
  // The wording of a decoding error is left open; the test only demands that one is thrown and
  // that the identifier stays at -1 afterwards.
  EXPECT_NE(MessageOf([&] { img->LoadPNGFromStream(std::span<const uint8_t>(junk)); }),
            "<no exception>");
  EXPECT_EQ(img->ImageID(), -1);
}

TEST(Image, AssignCopiesThePicture) {
  Design d;
  auto* src = d.Add<TLumReportImage>("Image1");
  TLumReportImageItem* item = d.report.Images()->AddImageItem();
  item->SetImage(FilledPicture(2, 1, {5, 6, 7, 255}));
  src->SetImageID(item->ID());
  src->SetStretched(true);
  src->SetFieldName("PHOTO");

  // Without a report the copy could not look up the identifier, so Assign must give it a picture
  // of its own.
  TLumReportImage copy(nullptr);
  copy.Assign(src);
  ASSERT_NE(copy.Image(), nullptr);
  // A different object with the same pixels: the copy does not depend on the list item staying
  // alive.
  EXPECT_NE(copy.Image(), item->Image());
  EXPECT_EQ(copy.Image()->Width(), 2);
  EXPECT_EQ(copy.Image()->Pixel(1, 0).b, 7);
  EXPECT_TRUE(copy.Stretched());
  EXPECT_EQ(copy.FieldName(), "PHOTO");
  // SetImage resets the identifier to -1, but after Assign it has to be there next to the own
  // picture.
  EXPECT_EQ(copy.ImageID(), item->ID());
}

// ---- Base64 helpers ------------------------------------------------------------

TEST(Base64, StreamToText) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},
               {"M", "TQ=="},
               {"Ma", "TWE="},
               {"Man", "TWFu"},
               {std::string("\x00\xff\xfe", 3), "AP/+"}};
  for (const auto& c : cases) {
    platform::TStringStream s(c.bytes);
    // Placed at the end on purpose: a helper that read from the current position would return an
    // empty text for every case.
    s.SetPosition(static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(LumReportStreamToMIMEEncodeString(&s), c.text);
    EXPECT_EQ(s.Position(), static_cast<int64_t>(c.bytes.size())) << "position restored";
  }
  EXPECT_EQ(MessageOf([] { LumReportStreamToMIMEEncodeString(nullptr); }),
            "No valid TStream instance was supplied.");
}

TEST(Base64, TextToStream) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"TWFu", "Man"},
      {"TW\r\nFu", "Man"},
      {"T W F u", "Man"},
      {"TQ==", "M"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"!T@W#E$", "Ma"},
      {"", ""},
      {"AP/+", std::string("\x00\xff\xfe", 3)},
  };
  // Characters outside the alphabet are skipped and padding is optional. "!T@W#E$" shrinks to TWE,
  // three groups of six bits: 16 of the 18 bits make the two bytes of "Ma" and the other two are
  // dropped.
  for (const auto& c : cases) {
    platform::TMemoryStream s;
    // Longer than every expected result, so a helper that overwrote without truncating would leave
    // a tail for ReadAll to find.
    s.WriteString("previous content that must go");
    LumReportMIMEEncodeStringToStream(c.text, &s);
    EXPECT_EQ(s.Position(), 0) << c.text;
    EXPECT_EQ(s.ReadAll(), c.bytes) << c.text;
  }
  EXPECT_EQ(MessageOf([] { LumReportMIMEEncodeStringToStream("TWFu", nullptr); }),
            "No valid TStream instance was supplied.");
}

TEST(Base64, PictureThroughTextAndBack) {
  // What a data field holding a picture goes through at run time.
  Design d;
  auto* img = d.Add<TLumReportImage>("Image1");
  const std::vector<uint8_t> png = platform::EncodePNG(*FilledPicture(3, 2, {200, 100, 50, 255}));
  platform::TBytesStream in(png);
  std::string text = LumReportStreamToMIMEEncodeString(&in);
  platform::TMemoryStream out;
  // This leaves the stream at position 0, which is why it can go straight into LoadPNGFromStream
  // without a seek.
  LumReportMIMEEncodeStringToStream(text, &out);
  img->LoadPNGFromStream(&out);
  ASSERT_NE(img->GetImage(), nullptr);
  EXPECT_EQ(img->GetImage()->Pixel(2, 1).r, 200);
}

// ---- own members through the streamer ------------------------------------------

std::string WriteJSON(TLumReportElement* e) {
  TLumReportJSONStreamer s;
  e->WriteElement(&s);
  // -1 asks for the compact form without line breaks or indentation. The substring checks below
  // rely on it.
  return s.SaveToString(-1);
}

TEST(ElementStreaming, MemoMembersInOrder) {
  Design d;
  auto* m = d.Add<TLumReportMemo>("Memo1");
  m->SetText("T");
  m->SetOptions({moHideZeros, moAllowHTML});
  std::string json = WriteJSON(m);
  // After the common members: own members in the documented order; no font
  // members while the band font is used.
  const char* expectedTail =
      R"("Text":"T","CullThreshold":75,"UseParentFont":true,"LineSpacing":1.0,"LinkColor":255,)"
      R"("Options":"moHideZeros,moAllowHTML","TextAlignment":{"Horizontal":"taLeftJustified",)"
      R"("Vertical":"tlTop","LeftMargin":1.0,"RightMargin":1.0,"TopMargin":0.0,"BottomMargin":0.0}})";
  // StretchMode is the last common member, so the match proves that the own members follow
  // directly. The closing braces in the tail prove that nothing comes after TextAlignment.
  EXPECT_NE(json.find(std::string(R"("StretchMode":"smDontStretch",)") + expectedTail),
            std::string::npos)
      << json;

  TLumReportFont f;
  f.SetName("Courier");
  f.SetSize(9);
  f.SetColor(0x010203);
  m->SetFont(&f);
  json = WriteJSON(m);
  // The font members appear between UseParentFont and LineSpacing once the memo has its own font.
  // The colour is written in decimal: 0x010203 is 65536 + 512 + 3 = 66051.
  EXPECT_NE(
      json.find(R"("UseParentFont":false,"FontName":"Courier","FontSize":9,"FontColor":66051,)"
                R"("LineSpacing")"),
      std::string::npos)
      << json;
}

TEST(ElementStreaming, MemoReadsDefaultsAndKeepsValuesOnBadWords) {
  struct Case {
    const char* doc;
    std::function<void(const TLumReportMemo&)> check;
  } cases[] = {
      {R"({"Name":"M1"})",
       [](const TLumReportMemo& m) {
         EXPECT_EQ(m.Text(), "");
         EXPECT_EQ(m.CullThreshold(), 33);                        // kept
         EXPECT_TRUE(m.Options().Empty());                        // missing: empty set
         EXPECT_EQ(m.LineSpacing(), 2.0f);                        // kept
         EXPECT_EQ(m.TextAlignment()->Horizontal(), taCentered);  // no object: unchanged
       }},
      {R"({"Name":"M1","Text":5,"CullThreshold":0,"Options":"moHideZeros,moNoSuch",)"
       R"("LineSpacing":"wide","TextAlignment":7,"LinkColor":4294967296})",
       [](const TLumReportMemo& m) {
         EXPECT_EQ(m.Text(), "");
         EXPECT_EQ(m.CullThreshold(), 33);
         // One unknown word rejects the whole text: moHideZeros is not taken and the earlier set
         // stays. A missing member, in contrast, clears the set, as the first case shows.
         EXPECT_EQ(m.Options(), (TLumReportMemoOptions{moSuppressRepeated}));
         EXPECT_EQ(m.LineSpacing(), 2.0f);
         EXPECT_EQ(m.LinkColor(), 0u);  // low 32 bits
         EXPECT_EQ(m.TextAlignment()->Horizontal(), taCentered);
       }},
      {R"({"Name":"M1","CullThreshold":101,"Options":"moallowhtml",)"
       R"("TextAlignment":{"Vertical":"tlBottom"}})",
       [](const TLumReportMemo& m) {
         // Out-of-range thresholds in a document are ignored silently, whereas SetCullThreshold
         // throws for the same numbers.
         EXPECT_EQ(m.CullThreshold(), 33);
         EXPECT_EQ(m.Options(), (TLumReportMemoOptions{moAllowHTML}));
         // As soon as a TextAlignment object is present, members missing from it go back to their
         // defaults, so the centring set beforehand is lost. Without an object it stays.
         EXPECT_EQ(m.TextAlignment()->Horizontal(), taLeftJustified);  // missing: default
         EXPECT_EQ(m.TextAlignment()->Vertical(), tlBottom);
       }},
      {R"({"Name":"M1","UseParentFont":false,"FontName":"Courier","FontColor":"red"})",
       [](const TLumReportMemo& m) {
         EXPECT_FALSE(m.UseParentFont());
         EXPECT_EQ(m.Font()->Name(), "Courier");
         EXPECT_EQ(m.Font()->Size(), 11);  // kept: the band font copied before
         EXPECT_EQ(m.Font()->Color(), 0u);
       }},
  };
  for (const auto& c : cases) {
    Design d;
    d.band->Font()->SetSize(11);
    auto* m = d.Add<TLumReportMemo>("Memo1");
    // The values set here differ from the memo defaults, so the checks can tell a kept value from
    // a reset one.
    m->SetCullThreshold(33);
    m->SetLineSpacing(2.0f);
    m->SetOptions({moSuppressRepeated});
    m->TextAlignment()->SetHorizontal(taCentered);
    TLumReportJSONStreamer s;
    s.LoadFromString(c.doc);
    m->ReadElement(&s);
    SCOPED_TRACE(c.doc);
    c.check(*m);
    // Reading enters the nested TextAlignment object and has to leave it again, also when the
    // member is missing or is no object. Any level left open would misplace the reads that follow.
    EXPECT_EQ(s.StackDepth(), 0);
  }
}

TEST(ElementStreaming, OwnMembersRoundTrip) {
  Design d;
  auto* m = d.Add<TLumReportMemo>("Memo1");
  m->SetText("Caf\xC3\xA9 [NAME]");
  m->SetCullThreshold(12);
  // 0.1 has no exact binary form, so the written text must carry enough digits to give back the
  // same float. The margin of 0.3 and the radius of 1.7 test the same.
  m->SetLineSpacing(0.1f);
  m->SetLinkColor(0x00FF00);
  m->SetOptions({moDisableExpressions, moResetAggregateOnPage});
  m->TextAlignment()->SetVertical(tlCenter);
  m->TextAlignment()->SetLeftMargin(0.3f);
  TLumReportFont f;
  f.SetName("LiberationSans-Italic");
  f.SetColor(ReportColorNone);
  m->SetFont(&f);
  auto* s = d.Add<TLumReportShape>("Shape1");
  s->SetShapeType(stRoundedRect);
  s->SetOrientation(orNorthWest);
  s->SetCornerRadius(1.7f);
  s->SetColor(0x123456);
  auto* i = d.Add<TLumReportImage>("Image1");
  i->SetStretched(true);
  i->SetFieldName("PHOTO");
  auto* c = d.Add<TLumReportCheckbox>("Checkbox1");
  c->SetExpression("[ACTIVE] = 'Y'");

  Design back;
  for (TLumReportElement* e : std::initializer_list<TLumReportElement*>{m, s, i, c}) {
    TLumReportJSONStreamer w;
    e->WriteElement(&w);
    TLumReportJSONStreamer r;
    r.LoadFromString(w.SaveToString());
    // Creates an element of the same class at run time, so one loop serves all four types.
    TLumReportElement* copy = e->ClassType()->Create(&back.report);
    // Done before reading: joining the band may bring in its font, and the document's own font
    // values must then have the last word.
    copy->SetParent(back.band);
    copy->ReadElement(&r);
    EXPECT_TRUE(copy->Equals(e)) << e->Name();
    // Comparing the text as well catches a member that is written but that Equals does not look
    // at.
    EXPECT_EQ(WriteJSON(copy), WriteJSON(e));
  }
  // Children keep the order of the loop above, so the memo is at 0 and the image at 2.
  auto* m2 = dynamic_cast<TLumReportMemo*>(back.band->Child(0));
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(m2->LineSpacing(), 0.1f);
  EXPECT_EQ(m2->Font()->Color(), ReportColorNone);
  EXPECT_EQ(m2->Options(), m->Options());
  auto* i2 = dynamic_cast<TLumReportImage*>(back.band->Child(2));
  ASSERT_NE(i2, nullptr);
  EXPECT_EQ(i2->ImageID(), -1);
  EXPECT_EQ(i2->FieldName(), "PHOTO");
}

TEST(ElementStreaming, ImageIndexIsThePositionInTheList) {
  Design d;
  TLumReportImages* list = d.report.Images();
  for (int k = 0; k < 3; ++k) list->AddImageItem()->SetImage(FilledPicture(1, 1, {0, 0, 0, 255}));
  list->Delete(0);  // identifiers 1 and 2 remain at positions 0 and 1
  auto* img = d.Add<TLumReportImage>("Image1");
  img->SetImageID(2);
  // Identifier 2 has moved to position 1, so writing the identifier instead of the position would
  // give 2. The comma in the pattern keeps 1 from matching a longer number such as 10.
  EXPECT_NE(WriteJSON(img).find(R"("ImageIndex":1,)"), std::string::npos) << WriteJSON(img);
  img->SetImageID(0);  // removed: no position
  EXPECT_NE(WriteJSON(img).find(R"("ImageIndex":-1,)"), std::string::npos);
}

}  // namespace
}  // namespace lum::report
