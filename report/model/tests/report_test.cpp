// The report object: lookup, validation, data collection, references,
// variables, rendering hand-over and the export manager.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/datetime.h"
#include "platform/image.h"
#include "report/model/tests/model_test_util.h"

namespace lum::report {
namespace {

using test::AddBand;
using test::MessageOf;

using test::TLumReportTestBox;
using test::TLumReportTestGroup;
using test::TTestData;

// The lookup ignores case and goes two levels below a page: to the bands and to a band's direct
// children. The tree here has Memo1, Group and an unnamed box below Band, and Nested one level
// further down, below Group, where the lookup no longer reaches.
TEST(Report, FindRecursive) {
  TLumCustomReport report(nullptr);
  auto* page = new TLumReportPage(&report);
  page->SetName("Page1");
  auto* band = new TLumReportDataBand(&report);
  band->SetName("Band");
  band->SetParent(page);
  auto* memo = new TLumReportTestBox(&report);
  memo->SetName("Memo1");
  memo->SetParent(band);
  auto* group = new TLumReportTestGroup(&report);
  group->SetName("Group");
  group->SetParent(band);
  auto* nested = new TLumReportTestBox(&report);
  nested->SetName("Nested");
  nested->SetParent(group);
  auto* unnamed = new TLumReportTestBox(&report);
  unnamed->SetParent(band);

  EXPECT_EQ(report.FindRecursive("band"), band);
  EXPECT_EQ(report.FindRecursive("MEMO1"), memo);
  EXPECT_EQ(report.FindRecursive("Group"), group);
  EXPECT_EQ(report.FindRecursive("Nested"), nullptr);  // deeper than a band's children
  EXPECT_EQ(report.FindRecursive("Page1"), nullptr);   // pages are not searched
  EXPECT_EQ(report.FindRecursive(""), nullptr);        // even though an element has no name
}

TEST(Report, PagesWithoutList) {
  TLumCustomReport report(nullptr);
  EXPECT_EQ(report.PageCount(), 0);
  EXPECT_EQ(MessageOf([&] { report.Pages(3); }), "Invalid page index : 3");
  // The page enters the report's page list through its owner argument, so its pointer is not
  // needed. With one page, index 0 is valid and 1 is the first index out of range.
  new TLumReportPage(&report);
  EXPECT_THROW(report.Pages(1), platform::EListError);
}

// A page of the size every printed report has.
TLumReportPage* NewA4Page(TLumCustomReport& report) {
  // The owner argument puts the page into the report, which owns it from then on; callers get the
  // pointer only to fill the page and must not delete it.
  auto* page = new TLumReportPage(&report);
  page->PageSize()->SetWidth(210);
  page->PageSize()->SetHeight(297);
  return page;
}

// Validate without an argument gathers all findings before it throws. The message is a line with
// the count followed by one line for each error, and each line, the last included, ends in CR LF.
TEST(Report, ValidateMessages) {
  TLumCustomReport report(nullptr);
  try {
    report.Validate();
    FAIL() << "no error";
  } catch (const EInvalidReportError& e) {
    EXPECT_EQ(e.Message(),
              "Invalid report, detected 1 errors:\r\nNeed at least 1 report page.\r\n");
  }
  auto* page = NewA4Page(report);
  auto* band = new TLumReportDataBand(&report);
  band->SetName("B1");
  band->SetParent(page);
  // Two bands lead to three errors: B1 and G1 both lack data, and a group header needs a group
  // condition as well. For G1 the data error is listed before the condition error.
  auto* gh = new TLumReportGroupHeaderBand(&report);
  gh->SetName("G1");
  gh->SetParent(page);
  EXPECT_EQ(MessageOf([&] { report.Validate(); }),
            "Invalid report, detected 3 errors:\r\n"
            "Band \"B1\" has no data assigned.\r\n"
            "Band \"G1\" has no data assigned.\r\n"
            "Group header \"G1\" needs a group expression\r\n");
  // One source can serve several bands. It has no owner, and being declared after the report it is
  // destroyed before it, while both bands are still bound.
  TTestData data(nullptr, "D");
  band->SetData(&data);
  gh->SetData(&data);
  gh->SetGroupCondition("x");
  EXPECT_NO_THROW(report.Validate());
}

// Both sides must be above 0 and at most 5080: 5080 itself passes and 5081 is refused. One bad
// side is enough, as 210 x 0 shows. NaN has its own case because every ordered comparison with it
// is false, so a check that only asks for "too small or too large" would let it through.
TEST(Report, PaperSizesThatNoPageCanHaveAreRefused) {
  struct Case {
    float width, height;
    bool valid;
  } cases[] = {
      {210, 297, true},
      {5080, 5080, true},
      {0, 0, false},
      {-210, -297, false},
      {210, 0, false},
      {5081, 297, false},
      {std::numeric_limits<float>::infinity(), 297, false},
      {210, std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // A new report for each case keeps the sizes apart. A page without bands is otherwise valid,
    // so an error found here can come only from the paper size.
    TLumCustomReport report(nullptr);
    auto* page = new TLumReportPage(&report);
    page->SetName("Invoice");
    page->PageSize()->SetWidth(c.width);
    page->PageSize()->SetHeight(c.height);
    // This overload adds its findings to the list and leaves the decision to the caller, where the
    // overload without an argument throws.
    std::vector<std::string> errors;
    report.Validate(errors);
    if (c.valid) {
      // The streamed part is evaluated only when the expectation fails, and then the list has a
      // first entry to print.
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_EQ(errors.size(), 1u);
      // A reverse search that starts at position 0 can match only there, which makes this a prefix
      // test. The text after the bracket is left open, so a change in how the numbers are printed
      // does not break the test.
      EXPECT_EQ(errors[0].rfind("Page \"Invoice\" has an invalid paper size (", 0), 0u)
          << errors[0];
    }
  }
}

// Sources are listed in the order they are met, page by page, with the page's own source ahead of
// those of its bands, and a source already listed is not added again. Page 1 gives B and then A,
// page 2 gives C, and the A of its header band is a repeat, so three entries remain.
TEST(Report, CollectReportData) {
  TLumCustomReport report(nullptr);
  TTestData a(nullptr, "A"), b(nullptr, "B"), c(nullptr, "C");
  auto* p1 = new TLumReportPage(&report);
  auto* p2 = new TLumReportPage(&report);
  p1->SetData(&b);
  auto* d1 = new TLumReportDataBand(&report);
  d1->SetParent(p1);
  d1->SetData(&a);
  auto* d2 = new TLumReportDataBand(&report);
  d2->SetParent(p2);
  d2->SetData(&c);
  auto* d3 = new TLumReportDataHeaderBand(&report);
  d3->SetParent(p2);
  d3->SetData(&a);
  report.CollectReportData();
  TLumReportDataCollection* list = report.ReportData();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Items(0)->Data(), &b);
  EXPECT_EQ(list->Items(1)->Data(), &a);
  EXPECT_EQ(list->Items(2)->Data(), &c);
  EXPECT_EQ(list->FindReportData("c"), &c);
  EXPECT_EQ(list->FindReportData("x"), nullptr);
}

// The names of a design read without its sources bind the sources a run
// supplies: by the band's own name, else its group header's or its page's.
TEST(Report, BindDataByNameFollowsTheDesignNames) {
  TLumCustomReport report(nullptr);
  TTestData orders(nullptr, "Orders"), customers(nullptr, "Customers"), other(nullptr, "Other");
  auto* p1 = NewA4Page(report);
  p1->SetDataName("orders");
  auto* lines = AddBand<TLumReportDataBand>(report, p1, "Lines");
  auto* custs = AddBand<TLumReportDataBand>(report, p1, "Custs", "Customers");
  auto* head = AddBand<TLumReportDataHeaderBand>(report, p1, "Head", "ORDERS");
  auto* fixed = AddBand<TLumReportDataBand>(report, p1, "Fixed");
  // Bound directly to a source while its page carries the name "orders". Binding by name must
  // leave such a band alone, although it has no name of its own and would otherwise take the
  // page's.
  fixed->SetData(&other);
  AddBand<TLumReportTitleBand>(report, p1, "Title");
  auto* p2 = NewA4Page(report);
  // The footer comes before its header: the header's name still reaches it.
  auto* footer = AddBand<TLumReportGroupFooterBand>(report, p2, "Foot");
  auto* group = AddBand<TLumReportGroupHeaderBand>(report, p2, "Group", "Orders");
  group->SetGroupCondition("x");
  footer->SetGroupHeader(group);
  auto* loose = AddBand<TLumReportDataBand>(report, p2, "Loose");

  TTestData unnamed(nullptr, "");
  EXPECT_EQ(report.BindDataByName(nullptr), 0);
  EXPECT_EQ(report.BindDataByName(&unnamed), 0) << "an empty name matches no unnamed page";
  // Names match without regard to case. The five are the page by its own name, Lines through the
  // page, Head and Group by their own names, and Foot through Group. Custs has another name of its
  // own, which goes before the page's, and Loose finds no name on itself or on its page.
  EXPECT_EQ(report.BindDataByName(&orders), 5);
  EXPECT_EQ(report.BindDataByName(&customers), 1);
  for (auto [element, data] :
       std::initializer_list<std::pair<TLumReportComponent*, void*>>{{p1, &orders},
                                                                     {lines, &orders},
                                                                     {custs, &customers},
                                                                     {head, &orders},
                                                                     {fixed, &other},
                                                                     {group, &orders},
                                                                     {footer, &orders},
                                                                     {p2, nullptr},
                                                                     {loose, nullptr}}) {
    // Pages and bands hand out their source through different accessors, so the common base
    // pointer is cast to both types and the one that fits decides which accessor is called.
    auto* page = dynamic_cast<TLumReportCustomPage*>(element);
    auto* band = dynamic_cast<TLumReportCustomBand*>(element);
    EXPECT_EQ(page ? static_cast<void*>(page->Data()) : static_cast<void*>(band->GetData()), data)
        << (band ? band->Name() : "page");
  }
  // Binding does not rename: the design keeps the names it gave.
  EXPECT_EQ(p1->DataName(), "orders");
  EXPECT_EQ(lines->DataName(), "");
  EXPECT_EQ(head->DataName(), "ORDERS");

  // A second source of the same name replaces the first everywhere it went.
  TTestData orders2(nullptr, "ORDERS");
  // The same five targets as for the first source. Being bound already does not protect them,
  // because they got their source by name, while Fixed keeps the one it was given directly.
  EXPECT_EQ(report.BindDataByName(&orders2), 5);
  EXPECT_EQ(lines->Data(), &orders2);
  EXPECT_EQ(footer->Data(), &orders2);
  EXPECT_EQ(fixed->Data(), &other);

  // Run-time validation still wants every source itself.
  std::vector<std::string> errors;
  // Only Loose is reported. The second page has no source either, but that is no error for a page,
  // and Foot counts as bound through its group header.
  report.Validate(errors);
  EXPECT_EQ(errors, std::vector<std::string>{"Band \"Loose\" has no data assigned."});
  loose->SetDataFromName("Nowhere");
  errors.clear();
  report.Validate(errors);
  EXPECT_EQ(errors, std::vector<std::string>{"Band \"Loose\" has no data assigned."})
      << "a band naming a source that is not bound is still invalid for a run";
}

// AddReportData keeps duplicates, unlike CollectReportData, and lookups by object and by name both
// return the last match. The list is first, second, first: "orders" fits all three entries and
// gives index 2, while second is found at index 1.
TEST(Report, DataLookupsPreferTheLastListedSource) {
  TLumCustomReport report(nullptr);
  TTestData first(nullptr, "Orders"), second(nullptr, "ORDERS");
  TLumReportDataCollection* list = report.ReportData();
  list->AddReportData(&first);
  list->AddReportData(&second);
  list->AddReportData(&first);  // listed twice: the later position is found
  EXPECT_EQ(list->FindReportData("orders"), &first);
  EXPECT_EQ(list->IndexOfReportData(&first), 2);
  EXPECT_EQ(list->IndexOfReportData(&second), 1);
  EXPECT_EQ(list->IndexOfReportData("Orders"), 2);
}

// Deleting a source clears the pointer in its entry but keeps the entry, so later indexes do not
// move. Code that walks the list must therefore expect a null Data(), as the search by name does
// here.
TEST(Report, ReleasedDataIsForgotten) {
  TLumCustomReport report(nullptr);
  auto* data = new TTestData(nullptr, "Gone");
  report.ReportData()->AddReportData(data);
  delete data;
  EXPECT_EQ(report.ReportData()->Items(0)->Data(), nullptr);
  EXPECT_EQ(report.ReportData()->FindReportData("Gone"), nullptr);
}

TEST(Report, ReferencesResolvedLater) {
  TLumCustomReport report(nullptr);
  auto* page = new TLumReportPage(&report);
  auto* band = new TLumReportDataBand(&report);
  band->SetName("Band");
  band->SetParent(page);
  report.ClearReferenceList();
  // AddReference only notes the component, the property and the name of the target, so a target
  // may be created afterwards. ReferenceLine shows such a note as Component.Property=Target.
  report.AddReference(band, "ChildBand", "Later");
  report.AddReference(band, "MasterBand", "Unknown");
  EXPECT_EQ(report.ReferenceLine(0), "Band.ChildBand=Later");
  auto* child = new TLumReportChildBand(&report);
  child->SetName("Later");
  child->SetParent(page);
  // By now Later exists and is linked. Unknown still has no match, which leaves the property null
  // and raises no error.
  report.FixupReferences();
  EXPECT_EQ(band->ChildBand(), child);
  EXPECT_EQ(band->MasterBand(), nullptr);
  // A component released before resolution is looked up by name instead.
  report.ClearReferenceList();
  auto* temp = new TLumReportDataBand(&report);
  temp->SetName("Temp");
  temp->SetParent(page);
  report.AddReference(temp, "MasterBand", "Band");
  delete temp;
  // The list outlives the component it mentions, so the stored pointer must not be used once Temp
  // is gone. The search by name finds no Temp either, and the entry is passed over without an
  // error.
  EXPECT_NO_THROW(report.FixupReferences());
}

// The text must read as a number and that number must be zero. A sign, leading zeros, decimals and
// an exponent are accepted, so 0E5, zero times ten to the fifth, counts. Empty text, blanks and
// text that is no number give false and do not throw.
TEST(Report, IsStringValueZero) {
  struct Case {
    const char* text;
    bool zero;
  } cases[] = {{"0", true},    {"-0", true},  {"0.0", true},    {"0E5", true},
               {"000", true},  {"1", false},  {"0.001", false}, {"", false},
               {"abc", false}, {"0x", false}, {"  ", false}};
  for (const Case& c : cases)
    EXPECT_EQ(TLumCustomReport::IsStringValueZero(c.text), c.zero) << '"' << c.text << '"';
}

TEST(ReportVariables, NameChecks) {
  TLumReportVariables vars;
  TLumReportVariable* total = vars.AddVariable("total", lum::expr::rtInteger);
  // Duplicates are found without regard to case, and a refused name leaves the old one in place.
  // The variable being renamed is left out of the comparison, so it can be given its own name
  // again.
  EXPECT_EQ(MessageOf([&] { total->SetName("TOTAL"); }), "Duplicate variable name : TOTAL");
  EXPECT_EQ(total->Name(), "total");
  EXPECT_NO_THROW(total->SetName("total"));
  TLumReportVariable* other = vars.Add();
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"1abc", "Invalid variable name: \"1abc\""},
      {"a b", "Invalid variable name: \"a b\""},
      {"a..b", "Invalid variable name: \"a..b\""},
      {"a.", "Invalid variable name: \"a.\""},
      {"Total", "Duplicate variable name : Total"},
      {"data.sum_1", "<no exception>"},
      {"_x", "<no exception>"},
  };
  // One variable goes through all the names. Refused names leave it unchanged and accepted ones
  // replace each other, so it ends as _x, which the index lookup below relies on.
  for (const Case& c : cases)
    EXPECT_EQ(MessageOf([&] { other->SetName(c.name); }), c.message) << c.name;
  EXPECT_EQ(vars.IndexOfVariable("_X"), 1);
  EXPECT_EQ(vars.FindVariable("TOTAL"), total);
  EXPECT_EQ(vars.FindVariable("none"), nullptr);
}

// A float is written with 16 decimals and an exponent of four digits, and a positive one gets a
// blank where the minus sign would stand: -0.25 becomes -2.5 times ten to the -1. The final 1 for
// 1e300 comes from the nearest double. Currency keeps four decimals, so 1.23456 is rounded to
// 1.2346. The large negative integer does not fit into 32 bits.
TEST(ReportVariables, ValueText) {
  using namespace lum::expr;
  struct Case {
    TResultType type;
    const char* in;
    const char* out;  // the value's text afterwards
  } cases[] = {
      {rtBoolean, "true", "True"},
      {rtBoolean, "False", "False"},
      {rtInteger, "12", "12"},
      {rtInteger, "-9000000000", "-9000000000"},
      {rtFloat, "1.5", " 1.5000000000000000E+0000"},
      {rtFloat, "-0.25", "-2.5000000000000000E-0001"},
      {rtFloat, "1e300", " 1.0000000000000001E+0300"},
      {rtDateTime, "20240131T235959", "20240131T235959"},
      {rtDateTime, "00000000T120000", "00000000T120000"},
      {rtString, "hello", "hello"},
      {rtCurrency, "1.23456", "1.2346"},
      {rtCurrency, "-7", "-7"},
  };
  for (const Case& c : cases) {
    TLumReportVariables vars;
    TLumReportVariable* v = vars.AddVariable("v", c.type);
    v->SetValue(c.in);
    EXPECT_EQ(v->Value(), c.out) << ResultTypeName(c.type) << " " << c.in;
    // The text reads back to the same value.
    TLumReportVariable* w = vars.AddVariable("w", c.type);
    // The blank in front of a positive float has to be accepted on the way in, or the text a
    // variable gives out could not be stored and loaded again.
    w->SetValue(v->Value());
    EXPECT_EQ(w->Value(), v->Value()) << c.in;
  }
}

TEST(ReportVariables, DateTimeText) {
  TLumReportVariables vars;
  TLumReportVariable* v = vars.AddVariable("d", lum::expr::rtDateTime);
  // A date-time is a number of days whose fraction is the time of day, so 0.5 is 12:00 and 0.75,
  // below, is 18:00. Without whole days the date part is written as eight zeros.
  v->SetResultValue(lum::expr::TLumExpressionResult::DateTime(0.5));
  EXPECT_EQ(v->Value(), "00000000T120000");
  v->SetValue("20240131T235959");
  double expected = platform::EncodeDateTime(2024, 1, 31, 23, 59, 59, 0);
  // The tolerance is in days: 1e-9 of 86400 seconds is about 0.09 milliseconds, far below the one
  // second that the text can express.
  EXPECT_NEAR(v->ResultValue().ResDateTime, expected, 1e-9);
  EXPECT_EQ(DateTimeToISO8601(0.75), "00000000T180000");
  // Blank text reads as zero and, unlike a malformed date, raises no error.
  EXPECT_EQ(ISO8601ToDateTime("   "), 0.0);
}

TEST(ReportVariables, BadValueTexts) {
  using namespace lum::expr;
  struct Case {
    TResultType type;
    const char* text;
    const char* message;  // nullptr: any conversion error
  } cases[] = {
      {rtFloat, "abc", "abc is not a valid floating point value"},
      {rtCurrency, "1,5x", "1,5x is not a valid floating point value"},
      {rtInteger, "x", nullptr},
      {rtInteger, "1.5", nullptr},
      {rtBoolean, "maybe", nullptr},
      {rtDateTime, "2024013", "2024013 is an invalid ISO datetime value"},
      {rtDateTime, "20241331T000000", "20241331T000000 is an invalid ISO datetime value"},
      {rtDateTime, "20240230T000000", "20240230T000000 is an invalid ISO datetime value"},
      {rtDateTime, "20240101T246000", "20240101T246000 is an invalid ISO datetime value"},
      {rtDateTime, "2024ab01T000000", "2024ab01T000000 is an invalid ISO datetime value"},
      {rtDateTime, "20240001T000000", "20240001T000000 is an invalid ISO datetime value"},
      {rtDateTime, "00000000T12:000", "00000000T12:000 is an invalid ISO datetime value"},
  };
  for (const Case& c : cases) {
    TLumReportVariables vars;
    TLumReportVariable* v = vars.AddVariable("v", c.type);
    // What a new variable of this type holds. A refused text must leave it as it was, so the whole
    // text has to be parsed before anything is stored.
    std::string before = v->Value();
    try {
      v->SetValue(c.text);
      // ADD_FAILURE notes the failure and lets the remaining cases run, where FAIL would leave the
      // test at once.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const platform::EConvertError& e) {
      if (c.message) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
    EXPECT_EQ(v->Value(), before) << c.text;
  }
}

// SetValue takes empty text as "no change", not as 0 and not as an error. SetAsString differs:
// given empty text it turns an integer variable into an empty string.
TEST(ReportVariables, EmptyOrSameTextIsIgnored) {
  TLumReportVariables vars;
  TLumReportVariable* v = vars.AddVariable("v", lum::expr::rtInteger);
  v->SetValue("5");
  v->SetValue("");
  EXPECT_EQ(v->Value(), "5");
}

// Reading through an accessor of another type is refused and never converts, while writing through
// one switches the variable to that type. The steps build on each other, since each write sets the
// type that the next read is checked against.
TEST(ReportVariables, TypedAccessorsCheckTheType) {
  TLumReportVariables vars;
  TLumReportVariable* v = vars.AddVariable("v", lum::expr::rtString);
  v->SetAsString("abc");
  EXPECT_EQ(v->AsString(), "abc");
  try {
    (void)v->AsInteger();
    ADD_FAILURE() << "no error";
  } catch (const platform::EConvertError& e) {
    EXPECT_EQ(e.Message(), "Result type is rtString, expected rtInteger");
  }
  v->SetAsInteger(42);  // writing changes the type (the text goes)
  EXPECT_EQ(v->DataType(), lum::expr::rtInteger);
  EXPECT_EQ(v->AsInteger(), 42);
  v->SetAsString("");
  EXPECT_EQ(v->AsString(), "");
  v->SetAsFloat(1.5);
  EXPECT_EQ(v->AsFloat(), 1.5);
  // The variable holds a float now. A date-time is a floating-point number too, but the declared
  // type decides, not the way the value is stored.
  EXPECT_THROW((void)v->AsDateTime(), platform::EConvertError);
  v->SetAsBoolean(true);
  EXPECT_TRUE(v->AsBoolean());
  EXPECT_THROW((void)v->AsCurrency(), platform::EConvertError);
}

TEST(ReportVariables, TypeAndResetType) {
  TLumReportVariables vars;
  TLumReportVariable* v = vars.AddVariable("v", lum::expr::rtString);
  v->SetValue("text");
  v->SetDataType(lum::expr::rtInteger);
  v->SetDataType(lum::expr::rtString);
  EXPECT_EQ(v->Value(), "");  // the text was cleared when leaving rtString
  struct Case {
    TLumReportResetType type;
    const char* expression;
  } cases[] = {{rtPage, "PageNo"}, {rtColumn, "ColNo"}, {rtGroup, "ColNo"}, {rtNone, "ColNo"}};
  // The cases act on the same variable one after the other, so each starts with the expression the
  // one before left behind. Keep the order when adding cases.
  for (const Case& c : cases) {
    v->SetResetType(c.type);
    EXPECT_EQ(v->ResetValueExpression(), c.expression);
  }
  TLumReportVariable* w = vars.Add();
  // The list now holds two variables named v, a state that SetName would refuse to create.
  w->Assign(v);
  EXPECT_EQ(w->Name(), "v");  // copied without checks
  TLumReportFont font;
  // Assign can be called with an object of an unrelated class, so the mismatch shows up only at
  // run time, as a conversion error.
  EXPECT_THROW(w->Assign(&font), platform::EConvertError);
}

// An exporter that records what it saw.
class TTestExporter : public TLumReportExporter {
 public:
  using TLumReportExporter::TLumReportExporter;
  // The description is created on the first call and stays at one address until the program ends,
  // which matters because the export manager and the renderer lookup are given that address. PDF
  // is the name the manager searches by and refuses to register twice.
  static const TLumExporterClass& StaticClass() {
    static const TLumExporterClass meta{
        "TTestExporter",
        &TLumReportExporter::StaticClass(),
        "PDF",
        "PDF file",
        ".pdf",
        false,
        {},
        [](platform::TComponent* o) -> TLumReportExporter* { return new TTestExporter(o); }};
    return meta;
  }
  // Tells the class of an exporter held through a base pointer. TImageExporter below does not
  // override it and so passes for a TTestExporter when a renderer is looked up.
  const TLumExporterClass* ExporterClass() const override { return &StaticClass(); }
  int Exports = 0;
  // Starts as rsDesign so that a later rsRender can only have been noted during an export.
  TLumReportState StateSeen = rsDesign;
  bool Fail = false;

 protected:
  // Counts the export and notes the report's state before it may throw, so a failed export is
  // recorded as well.
  void DoExecute(const std::vector<std::unique_ptr<TLumReportCustomPage>>& pages) override {
    ++Exports;
    StateSeen = Report()->ReportState();
    EXPECT_FALSE(pages.empty());
    if (Fail) throw platform::EInvalidOperation("export failed");
  }
};

// With no rendered pages the exporter's DoExecute is not reached, yet the exporter is still
// attached to the report and both events fire once. A null exporter is accepted without an error.
TEST(ReportRender, NothingToExport) {
  TLumCustomReport report(nullptr);
  TTestExporter exporter(nullptr);
  int before = 0, after = 0;
  report.OnBeforeRenderReport = [&](TLumCustomReport*) { ++before; };
  report.OnAfterRenderReport = [&](TLumCustomReport*) { ++after; };
  EXPECT_NO_THROW(report.RenderReport(&exporter));
  EXPECT_EQ(exporter.Exports, 0);
  EXPECT_EQ(exporter.Report(), &report);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_NO_THROW(report.RenderReport(nullptr));
}

TEST(ReportRender, StatesAndFailure) {
  TLumCustomReport report(nullptr);
  // Puts a finished page in place by hand, so there is something to export without a layout run.
  // The report takes it over through the unique_ptr; the page has no owner component, which keeps
  // it out of the design pages.
  report.AddRTObject(std::make_unique<TLumReportPage>(nullptr));
  TTestExporter exporter(nullptr);
  report.RenderReport(&exporter);
  EXPECT_EQ(exporter.Exports, 1);
  EXPECT_EQ(exporter.StateSeen, rsRender);
  EXPECT_EQ(report.ReportState(), rsDesign);
  // On failure the exception still reaches the caller, but first the state goes back to rsDesign
  // and then the after event fires. The handler checks that order by looking at the state itself.
  exporter.Fail = true;
  int after = 0;
  report.OnAfterRenderReport = [&](TLumCustomReport* r) {
    ++after;
    EXPECT_EQ(r->ReportState(), rsDesign);
  };
  EXPECT_THROW(report.RenderReport(&exporter), platform::EInvalidOperation);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(report.ReportState(), rsDesign);
}

TEST(ReportRender, AutoRunUsesTheInstalledRunner) {
  TLumCustomReport report(nullptr);
  auto* page = NewA4Page(report);
  (void)page;
  TTestExporter exporter(nullptr);
  // With this set, RenderReport runs the layout before it exports, so the report does not need
  // rendered pages beforehand. The design must be valid for that, hence the page with a real paper
  // size.
  exporter.SetAutoRun(true);
  // Without an engine the run is refused with a clear message.
  EXPECT_EQ(MessageOf([&] { report.RenderReport(&exporter); }),
            "No report layout engine is available to run the report.");
  int runs = 0;
  SetReportRunner([&](TLumCustomReport& r, const TLumReportRunInput&) {
    ++runs;
    // Takes the place of a layout engine: one output page is enough for the exporter to be called.
    r.AddRTObject(std::make_unique<TLumReportPage>(nullptr));
  });
  report.RenderReport(&exporter);
  // The runner is shared by all reports and refers to the local counter, so it must not outlive
  // this test. The first check above also needs a start without a runner.
  SetReportRunner(nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(exporter.Exports, 1);
  // An invalid design is refused before the engine runs.
  TLumCustomReport empty(nullptr);
  // This report has no page and no runner is installed at this point, so either could be the
  // complaint. Getting EInvalidReportError shows that validation comes first.
  EXPECT_THROW(empty.RunReport(), EInvalidReportError);
}

// The inner block ends the report's life before the exporter's. The exporter's pointer must then
// be cleared, and Execute without a report must return without an error.
TEST(ReportRender, ExporterForgetsReleasedReport) {
  TTestExporter exporter(nullptr);
  {
    TLumCustomReport report(nullptr);
    exporter.SetReport(&report);
  }
  EXPECT_EQ(exporter.Report(), nullptr);
  EXPECT_NO_THROW(exporter.Execute());
}

TEST(ReportExport, ManagerRegistrations) {
  TLumReportExportManager m(nullptr);
  EXPECT_EQ(MessageOf([&] { m.RegisterExport(nullptr); }), "Attempt to register empty exporter");
  m.RegisterExport(&TTestExporter::StaticClass());
  // Registration is refused by exporter name, and the message quotes that name, not the class
  // name.
  EXPECT_EQ(MessageOf([&] { m.RegisterExport(&TTestExporter::StaticClass()); }),
            "Attempt to register duplicate exporter: \"PDF\"");
  EXPECT_EQ(m.ExporterCount(), 1);
  EXPECT_EQ(m.IndexOfExporter("pdf"), 0);
  EXPECT_EQ(m.IndexOfExporter(&TTestExporter::StaticClass()), 0);
  // The lookup wants the class itself: the parent of a registered class is not found.
  EXPECT_EQ(m.IndexOfExporter(&TLumReportExporter::StaticClass()), -1);
  EXPECT_EQ(m.Exporter(0), &TTestExporter::StaticClass());
  EXPECT_THROW(m.Exporter(1), platform::EListError);
  m.UnRegisterExport(&TTestExporter::StaticClass());
  EXPECT_EQ(m.ExporterCount(), 0);
}

// A handler set for one exporter class goes before the manager's own callback. The result is true
// unless the handler that was called sets cancel, and having no handler at all also counts as
// consent.
TEST(ReportExport, ConfigPrecedence) {
  TLumReportExportManager m(nullptr);
  m.RegisterExport(&TTestExporter::StaticClass());
  TTestExporter exporter(nullptr);
  EXPECT_TRUE(m.ConfigExporter(&exporter));  // no callback anywhere
  std::string called;
  m.SetOnConfigCallback([&](platform::TComponent* sender, TLumReportExporter* e, bool& cancel) {
    called = "manager";
    EXPECT_EQ(sender, &m);
    EXPECT_EQ(e, &exporter);
    cancel = true;
  });
  EXPECT_FALSE(m.ConfigExporter(&exporter));
  EXPECT_EQ(called, "manager");
  m.SetExporterConfigHandler(
      &TTestExporter::StaticClass(),
      [&](platform::TComponent*, TLumReportExporter*, bool&) { called = "registration"; });
  // The manager's callback is still set and would cancel. The result is true, so only the handler
  // of the registration was asked.
  EXPECT_TRUE(m.ConfigExporter(&exporter));
  EXPECT_EQ(called, "registration");
}

// Records the pictures handed to RenderImage.
class TImageExporter : public TTestExporter {
 public:
  using TTestExporter::TTestExporter;
  // The target rectangle of each picture, with the picture's width and height in pixels.
  std::vector<std::pair<TLumReportRect, std::pair<int, int>>> Images;
  void RenderImage(const TLumReportRect& rect, const platform::TRGBAImage& image) override {
    Images.push_back({rect, {image.Width(), image.Height()}});
  }
};

TEST(ReportExport, RenderUnknownElement) {
  // The factory has a mapping only for registered classes. Declared first and so destroyed last,
  // this keeps the class registered while the box and the exporter exist.
  test::TestClassesRegistered reg;
  TImageExporter exporter(nullptr);
  TLumReportTestBox box(nullptr);
  // Rectangles are given as top, left, width and height, and points as top and left. With the
  // offset {1, 2} used below, the picture lands at top 10 + 1 = 11 and left 20 + 2 = 22.
  box.Layout()->SetPos({10, 20, 25.4f, 12.7f});
  // Nothing registered for the class: nothing happens.
  exporter.RenderUnknownElement({1, 2}, &box, 96);
  EXPECT_TRUE(exporter.Images.empty());

  TLumReportClassMapping* m = gElementFactory().Mapping(
      gElementFactory().IndexOfElementClass(&TLumReportTestBox::StaticClass()));
  int drawn = 0;
  // The callback receives an image that already has its final size and only has to draw into it;
  // the exporter then passes the result to RenderImage.
  m->ImageRenderCallback = [&](TLumReportElement* e, platform::TRGBAImage* img) {
    EXPECT_EQ(e, &box);
    ++drawn;
    img->Fill({255, 0, 0, 255});
  };
  exporter.RenderUnknownElement({1, 2}, &box, 96);
  ASSERT_EQ(exporter.Images.size(), 1u);
  EXPECT_EQ(drawn, 1);
  // Sizes are in millimetres and 25.4 of them make an inch, so at 96 dpi the box is 96 pixels wide
  // and, with 12.7, 48 pixels high.
  EXPECT_EQ(exporter.Images[0].second, (std::pair<int, int>{96, 48}));
  EXPECT_FLOAT_EQ(exporter.Images[0].first.Top, 11);
  EXPECT_FLOAT_EQ(exporter.Images[0].first.Left, 22);
  EXPECT_FLOAT_EQ(exporter.Images[0].first.Width, 25.4f);

  // A renderer for the exporter class wins over the image renderer.
  int rendered = 0;
  // Registered for TTestExporter and found for the TImageExporter in use, because that one reports
  // the same class. The renderer gets the offset as it was passed in, without the element's own
  // position added, so Left is 2 here and not 22.
  m->AddRenderer(&TTestExporter::StaticClass(), [&](const TLumReportPoint& off, TLumReportElement*,
                                                    TLumReportExporter* ex, int dpi) {
    EXPECT_EQ(off.Left, 2.0f);
    EXPECT_EQ(ex, &exporter);
    EXPECT_EQ(dpi, 72);
    ++rendered;
  });
  EXPECT_NE(gElementFactory().FindRenderer(&TTestExporter::StaticClass(),
                                           &TLumReportTestBox::StaticClass()),
            nullptr);
  exporter.RenderUnknownElement({1, 2}, &box, 72);
  EXPECT_EQ(rendered, 1);
  // Still the one picture from before: when a renderer is found, the image callback is not used as
  // well.
  EXPECT_EQ(exporter.Images.size(), 1u);
}

// The base class answers with empty strings, not null pointers, so its texts can be used without a
// check.
TEST(ReportExport, BaseClassAnswers) {
  const TLumExporterClass& c = TLumReportExporter::StaticClass();
  EXPECT_STREQ(c.Name, "TLumReportExporter");
  EXPECT_STREQ(c.Description, "");
  EXPECT_STREQ(c.DefaultExtension, "");
  EXPECT_FALSE(c.MultiFile);
  EXPECT_FALSE(c.DefaultConfig);
}

}  // namespace
}  // namespace lum::report
