// The run frame, the formula environment, variables and aggregates, on
// small reports built in code over the in-memory dataset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fonts/lumttf.h"
#include "platform/memdataset.h"
#include "report/data/lumreportdb.h"
#include "report/engine/lumreportdump.h"
#include "report/engine/lumreportengine.h"
#include "report/engine/lumreportrun.h"
#include "report/engine/tests/engine_test_util.h"
#include "report/model/lumreport.h"

using namespace lum;
using namespace lum::report;
using platform::TVariant;

namespace {

using test::LoadBundledFonts;

// A report over a table D(GRP string, QTY integer): A4, margins 10, a data
// band 10 high with a memo, and whatever a test adds.
struct Fixture {
  std::unique_ptr<platform::TMemDataset> ds = std::make_unique<platform::TMemDataset>();
  std::unique_ptr<TLumReportDatasetData> data = std::make_unique<TLumReportDatasetData>(nullptr);
  std::unique_ptr<TLumCustomReport> report = std::make_unique<TLumCustomReport>(nullptr);
  TLumReportPage* page = nullptr;
  TLumReportDataBand* band = nullptr;

  explicit Fixture(const std::vector<std::pair<const char*, int>>& rows) {
    LoadBundledFonts();
    InstallReportEngine();
    ReportDefaultFont = "LiberationSans";
    ds->FieldDefs().Add("GRP", platform::ftString, 10);
    ds->FieldDefs().Add("QTY", platform::ftInteger);
    ds->Open();
    for (const auto& [g, q] : rows) ds->AppendRecord({TVariant(g), TVariant(int32_t{q})});
    ds->Close();
    data->SetName("D");
    data->SetDataSet(ds.get());
    page = AddPage();
    band = new TLumReportDataBand(page);
    band->SetName("DataBand1");
    band->Layout()->SetHeight(10);
    band->SetData(data.get());
  }
  TLumReportPage* AddPage() {
    auto* p = new TLumReportPage(report.get());
    TLumReportPageSize a4(nullptr);
    a4.SetPaperName("A4");
    a4.SetWidth(210);
    a4.SetHeight(297);
    p->SetPageSize(&a4);
    p->Margins()->SetTop(10);
    p->Margins()->SetBottom(10);
    p->Margins()->SetLeft(10);
    p->Margins()->SetRight(10);
    return p;
  }
  TLumReportMemo* AddMemo(TLumReportCustomBand* b, const std::string& name,
                          const std::string& text) {
    auto* m = new TLumReportMemo(b);
    m->SetName(name);
    m->Layout()->SetWidth(100);
    m->Layout()->SetHeight(5);
    m->SetText(text);
    return m;
  }
  TLumReportVariable* AddVariable(const std::string& name, expr::TResultType type,
                                  const std::string& expression) {
    TLumReportVariable* v = report->Variables()->AddVariable(name, type);
    v->SetExpression(expression);
    return v;
  }
  // The texts printed by the memo copies of that name, in page order.
  std::vector<std::string> Printed(const std::string& memo) const {
    std::vector<std::string> out;
    for (const auto& p : report->RTObjects())
      for (TLumReportCustomBand* b : p->BandList().List())
        for (int i = 0; i < b->ChildCount(); ++i)
          if (auto* m = dynamic_cast<TLumReportCustomMemo*>(b->Child(i));
              m && m->RTName() == memo) {
            std::string text;
            for (const auto& tb : m->TextBlockList().List()) text += tb->Text;
            out.push_back(text);
          }
    return out;
  }
};

template <typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(ReportRun, EnvironmentNamesAndValueTexts) {
  Fixture f({{"A", 1}, {"B", 2}});
  f.report->SetTitle("Stock");
  f.AddMemo(f.band, "M",
            "[TITLE] [RecNo('')] [RecNo('D')] [RecNo('X')] [PageNo] [ColNo] [D.QTY * 21] "
            "[D.QTY > 1] [FieldIsNull('D.GRP')] [FieldIsNull('D.NOPE')] [FieldIsNull('GRP')] "
            "[encodedate(2024, 1, 31)] [D.QTY / 4]");
  f.report->RunReport();
  EXPECT_EQ(f.Printed("M"), (Strings{"Stock 1 1 -1 1 1 21 False False True False 2024-01-31 0.25",
                                     "Stock 2 2 -1 1 1 42 True False True False 2024-01-31 0.5"}));
  // One pass without variables: PageCount is 0 throughout.
  EXPECT_FALSE(f.report->TwoPass());
}

TEST(ReportRun, RepeatedRunsGiveTheSamePagesAndKeepDesignPagesApart) {
  Fixture f({{"A", 1}, {"B", 2}, {"C", 3}});
  f.AddMemo(f.band, "M", "[D.GRP] of [PageCount]");
  f.report->SetTwoPass(true);
  f.report->RunReport();
  const std::string first = DumpRenderedPages(*f.report);
  EXPECT_EQ(f.Printed("M"), (Strings{"A of 1", "B of 1", "C of 1"}));
  EXPECT_EQ(f.report->PageCount(), 1);  // rendered pages are not design pages
  EXPECT_EQ(f.report->ReportState(), rsDesign);
  f.report->RunReport();
  EXPECT_EQ(DumpRenderedPages(*f.report), first);
}

TEST(ReportRun, FailedRunRestoresVariablesAndStaysInLayout) {
  Fixture f({{"A", 1}, {"B", 2}});
  TLumReportVariable* v = f.report->Variables()->AddVariable("V", expr::rtInteger);
  v->SetResultValue(expr::TLumExpressionResult::Integer(7));
  TLumReportMemo* m = f.AddMemo(f.band, "M", "[V]");
  // The band changes the variable while printing; the second record fails.
  f.band->SetOnBeforePrint(
      [v](TLumReportElement*) { v->SetResultValue(expr::TLumExpressionResult::Integer(99)); });
  m->SetVisibleExpr("if(D.QTY > 1, NoSuchName, true)");
  // The message names the element and its formula.
  EXPECT_EQ(
      MessageOf([&] { f.report->RunReport(); }),
      "M: visibility formula \"if(D.QTY > 1, NoSuchName, true)\": Unknown identifier: NoSuchName");
  EXPECT_EQ(v->ResultValue().ResInteger, 7);
  EXPECT_EQ(f.report->ReportState(), rsLayout);
  EXPECT_EQ(f.report->Runtime(), nullptr);
  // Formulas are not evaluated outside a run.
  expr::TLumExpressionResult r;
  EXPECT_FALSE(m->EvaluateExpression("1 + 1", r));
  EXPECT_EQ(m->EvaluateExpressionAsText("1 + 1"), "");
}

TEST(ReportVariables, GrandTotalIsKnownOnTheFirstRecord) {
  Fixture f({{"A", 10}, {"A", 5}, {"B", 7}});
  TLumReportVariable* total = f.AddVariable("Total", expr::rtInteger, "sum(D.QTY)");
  f.AddMemo(f.band, "M", "[D.QTY] of [Total]");
  size_t stored = 99;
  RunReportEngine(*f.report, {}, [&](const TLumReportRun& run) {
    EXPECT_TRUE(run.TwoPass());  // a computed variable makes the run two-pass
    stored = run.FindVariable(*total)->AggregateValues.size();
  });
  EXPECT_FALSE(f.report->TwoPass());  // the design stays as it was
  EXPECT_EQ(f.Printed("M"), (Strings{"10 of 22", "5 of 22", "7 of 22"}));
  EXPECT_EQ(stored, 0u);  // no reset: nothing stored
}

TEST(ReportVariables, GroupResetsStoreOneResultPerPeriodAndReplayThem) {
  Fixture f({{"A", 10}, {"A", 5}, {"B", 7}});
  TLumReportVariable* total = f.AddVariable("GroupTotal", expr::rtInteger, "sum(D.QTY)");
  total->SetResetType(rtGroup);
  total->SetResetValueExpression("D.GRP");
  f.AddMemo(f.band, "M", "[D.GRP] [GroupTotal]");
  std::vector<expr::TLumExpressionResult> stored;
  RunReportEngine(*f.report, {}, [&](const TLumReportRun& run) {
    stored = run.FindVariable(*total)->AggregateValues;
  });
  EXPECT_EQ(f.Printed("M"), (Strings{"A 15", "A 15", "B 7"}));
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].ResInteger, 15);
  EXPECT_EQ(stored[1].ResInteger, 7);
  // The run's state went with the run: the design variable keeps its own.
  EXPECT_EQ(total->ResetValue(), "");
}

TEST(ReportVariables, PlainExpressionFollowsTheRecordAndKeepsTheLastValue) {
  Fixture f({{"A", 10}, {"B", 21}});
  f.AddVariable("Twice", expr::rtInteger, "D.QTY * 2");
  f.AddMemo(f.band, "M", "[Twice]");
  auto* summary = new TLumReportSummaryBand(f.page);
  summary->Layout()->SetHeight(10);
  f.AddMemo(summary, "S", "last [Twice]");
  f.report->RunReport();
  EXPECT_EQ(f.Printed("M"), (Strings{"20", "42"}));
  EXPECT_EQ(f.Printed("S"), (Strings{"last 42"}));
}

TEST(ReportVariables, AnUnnamedOnlyDataSourceFeedsAggregatesOfBareFieldNames) {
  Fixture f({{"A", 10}, {"B", 5}});
  f.data->SetName("");
  f.AddVariable("Total", expr::rtInteger, "sum(QTY)");
  f.AddMemo(f.band, "M", "[GRP] [Total]");
  f.report->RunReport();
  EXPECT_EQ(f.Printed("M"), (Strings{"A 15", "B 15"}));
}

TEST(ReportVariables, IntegerCountCanBeReadBeforeItsFirstUpdate) {
  Fixture f({{"A", 1}, {"B", 2}});
  f.AddVariable("Cnt", expr::rtInteger, "count");
  auto* header = new TLumReportPageHeaderBand(f.page);
  header->Layout()->SetHeight(10);
  f.AddMemo(header, "H", "[Cnt] records");
  f.report->RunReport();
  EXPECT_EQ(f.Printed("H"), (Strings{"2 records"}));
}

TEST(ReportVariables, AggregateErrorsNameTheExpression) {
  {
    Fixture f({{"A", 1}});
    f.AddVariable("Bad", expr::rtFloat, "1 + sum(D.QTY)");
    EXPECT_EQ(MessageOf([&] {
                f.report->RunReport();
              }).rfind("ExprVariable has Aggregate but not on highest level: ", 0),
              0u);
  }
  {
    // No field names the data, and the report has two data sources.
    Fixture f({{"A", 1}});
    TLumReportDatasetData other(nullptr);
    other.SetName("E");
    other.SetDataSet(f.ds.get());
    f.page->SetData(&other);
    f.AddVariable("Bad", expr::rtFloat, "sum(2)");
    EXPECT_EQ(MessageOf([&] { f.report->RunReport(); }),
              "ExprVariable has Aggregate but cannot determine data source: sum(2)");
  }
}

// A formula without fields cannot tell which of several data sources feeds
// it; the variable's DataName does (case-insensitively).
TEST(ReportVariables, DataNameFeedsAnAggregateWithoutFields) {
  Fixture f({{"A", 1}, {"B", 2}, {"C", 3}});
  platform::TMemDataset otherRows;
  otherRows.FieldDefs().Add("X", platform::ftInteger);
  otherRows.Open();
  for (int x : {7, 8}) otherRows.AppendRecord({TVariant(int32_t{x})});
  otherRows.Close();
  TLumReportDatasetData other(nullptr);
  other.SetName("E");
  other.SetDataSet(&otherRows);
  TLumReportPage* second = f.AddPage();
  auto* otherBand = new TLumReportDataBand(second);
  otherBand->Layout()->SetHeight(10);
  otherBand->SetData(&other);
  auto* summary = new TLumReportSummaryBand(second);
  summary->Layout()->SetHeight(10);
  f.AddVariable("CountD", expr::rtInteger, "count")->SetDataName("D");
  f.AddVariable("CountE", expr::rtInteger, "count")->SetDataName("e");
  f.AddVariable("SumE", expr::rtInteger, "sum(3)")->SetDataName("E");
  f.AddMemo(f.band, "M", "[CountD]");
  f.AddMemo(summary, "S", "[CountD] [CountE] [SumE]");
  f.report->RunReport();
  EXPECT_EQ(f.Printed("M"), (Strings{"3", "3", "3"}));
  EXPECT_EQ(f.Printed("S"), (Strings{"3 2 6"}));
}

// Generated reports write totals as long flat sums: one of 5,000 terms is a
// formula like any other, in a variable (whose data source is found from the
// field names) and in a memo.
TEST(ReportVariables, ALongFlatSumIsNoNesting) {
  Fixture f({{"A", 1}, {"B", 2}});
  std::string terms = "D.QTY";
  for (int i = 1; i < 5000; ++i) terms += " + D.QTY";
  f.AddVariable("Big", expr::rtInteger, "sum(" + terms + ")");
  std::string ones = "1";
  for (int i = 1; i < 5000; ++i) ones += "+1";
  f.AddMemo(f.band, "M", "[Big] [" + ones + "]");
  f.report->RunReport();
  EXPECT_EQ(f.Printed("M"), (Strings{"15000 5000", "15000 5000"}));
}

TEST(ReportVariables, SeveralDesignPagesRegisterEachNameOnce) {
  Fixture f({{"A", 1}, {"B", 2}});
  f.AddVariable("Total", expr::rtInteger, "sum(D.QTY)");
  f.AddMemo(f.band, "M", "[Total]");
  TLumReportPage* second = f.AddPage();
  auto* title = new TLumReportTitleBand(second);
  title->Layout()->SetHeight(10);
  f.AddMemo(title, "T", "total [Total]");
  f.report->RunReport();
  EXPECT_EQ(f.Printed("M"), (Strings{"3", "3"}));
  EXPECT_EQ(f.Printed("T"), (Strings{"total 3"}));
  EXPECT_EQ(f.report->RTPageCount(), 2);
}

TEST(ReportVariables, GroupFootersSeeTheClosedGroupAndItsTotals) {
  Fixture f({{"A", 1}, {"A", 2}, {"B", 4}});
  TLumReportVariable* group = f.AddVariable("GroupTotal", expr::rtInteger, "sum(D.QTY)");
  group->SetResetType(rtGroup);
  group->SetResetValueExpression("D.GRP");
  f.AddVariable("Total", expr::rtInteger, "sum(D.QTY)");
  auto* header = new TLumReportGroupHeaderBand(f.page);
  header->Layout()->SetHeight(10);
  header->SetData(f.data.get());
  header->SetGroupCondition("D.GRP");
  auto* footer = new TLumReportGroupFooterBand(f.page);
  footer->Layout()->SetHeight(10);
  footer->SetData(f.data.get());
  footer->SetGroupHeader(header);
  // Footers print in previous-values mode: the closed group's field, the
  // value of the group total before the record that changed the group, and
  // the grand total (the same before and after any record).
  f.AddMemo(footer, "F", "[D.GRP]: [GroupTotal] of [Total]");
  f.report->RunReport();
  EXPECT_EQ(f.Printed("F"), (Strings{"A: 3 of 7", "B: 4 of 7"}));
}

TEST(ReportVariables, SecondPassWithMorePeriodsKeepsTheLastStoredResult) {
  // A page header shown only in the second pass (PageCount is 0 in the first)
  // halves the records per page, so the second pass has more page periods
  // than the first stored: the periods past the end show the last result.
  // A record is taken in before its band is placed, so the record that moves
  // to a new page still counts for the page before: the first pass stores
  // {1,2,3} = 6, {4,5} = 9, {6} = 6.
  Fixture f({{"A", 1}, {"A", 2}, {"A", 3}, {"A", 4}, {"A", 5}, {"A", 6}});
  f.band->Layout()->SetHeight(100);
  TLumReportVariable* v = f.AddVariable("PageTotal", expr::rtInteger, "sum(D.QTY)");
  v->SetResetType(rtPage);
  auto* header = new TLumReportPageHeaderBand(f.page);
  header->Layout()->SetHeight(100);
  header->SetVisibleExpr("PageCount > 0");
  f.AddMemo(f.band, "M", "[D.QTY]: [PageTotal]");
  size_t stored = 0;
  RunReportEngine(*f.report, {}, [&](const TLumReportRun& run) {
    stored = run.FindVariable(*v)->AggregateValues.size();
  });
  EXPECT_EQ(stored, 3u);
  EXPECT_EQ(f.report->RTPageCount(), 6);
  EXPECT_EQ(f.Printed("M"), (Strings{"1: 6", "2: 6", "3: 9", "4: 6", "5: 6", "6: 6"}));
}
