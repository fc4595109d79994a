// Report data sources over the in-memory dataset: cursor protocol, record
// numbers, held and previous values, the field check on reopening, the
// errors, Base64 text of blob fields and the value handler of formulas.
#include "report/data/lumreportdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expr/lumexprident.h"
#include "platform/base64.h"
#include "platform/datetime.h"
#include "platform/memdataset.h"

using namespace lum;
using namespace lum::report;
using platform::TMemDataset;
using platform::TVariant;

namespace {

// NAME string(10), QTY integer.
struct Fixture {
  std::unique_ptr<TMemDataset> ds = std::make_unique<TMemDataset>();
  std::unique_ptr<TLumReportDatasetData> data = std::make_unique<TLumReportDatasetData>(nullptr);

  explicit Fixture(const std::vector<std::pair<const char*, int>>& rows) {
    ds->FieldDefs().Add("NAME", platform::ftString, 10);
    ds->FieldDefs().Add("QTY", platform::ftInteger);
    ds->Open();
    for (const auto& [n, q] : rows) ds->AppendRecord({TVariant(n), TVariant(int32_t{q})});
    ds->Close();
    data->SetDataSet(ds.get());
  }
  TLumReportDataField* Field(const char* name) { return data->DataFields()->FieldByName(name); }
};

template <typename F>
std::string ReportErrorOf(F&& f) {
  try {
    f();
  } catch (const EReportError& e) {
    return e.Message();
  }
  return "<no EReportError>";
}

TEST(ReportDataCursor, WalksEmptyOneAndManyRecords) {
  const std::vector<std::vector<std::pair<const char*, int>>> tables = {
      {}, {{"a", 1}}, {{"a", 1}, {"b", 2}, {"c", 3}}};
  for (const auto& rows : tables) {
    SCOPED_TRACE(rows.size());
    Fixture f(rows);
    const int n = static_cast<int>(rows.size());
    EXPECT_EQ(f.data->RecNo(), 0);
    EXPECT_FALSE(f.data->IsOpened());
    f.data->Open();
    EXPECT_TRUE(f.data->IsOpened());
    EXPECT_EQ(f.data->RecNo(), 1);
    EXPECT_EQ(f.data->Eof(), n == 0);
    ASSERT_EQ(f.data->DataFields()->Count(), 2);
    if (n == 0) {
      // Nothing was read: the held values are still untouched.
      EXPECT_TRUE(f.Field("QTY")->Value().IsEmpty());
      EXPECT_TRUE(f.Field("QTY")->PrevValue().IsEmpty());
    }
    int seen = 0;
    while (!f.data->Eof()) {
      ++seen;
      EXPECT_EQ(f.data->RecNo(), seen);
      EXPECT_EQ(f.Field("QTY")->Value().AsInt64(), rows[static_cast<size_t>(seen - 1)].second);
      if (seen == 1) {
        EXPECT_EQ(f.Field("QTY")->PrevValue().VarType(), platform::varString);
        EXPECT_EQ(f.Field("QTY")->PrevValue().AsString(), "");
      } else {
        EXPECT_EQ(f.Field("NAME")->PrevValue().AsString(),
                  rows[static_cast<size_t>(seen - 2)].first);
      }
      f.data->Next();
    }
    EXPECT_EQ(seen, n);
    // Past the end: RecNo is one more than the count, the last values stay,
    // and they are the previous values too (what a last group footer reads).
    EXPECT_EQ(f.data->RecNo(), n + 1);
    if (n > 0) {
      EXPECT_EQ(f.Field("NAME")->Value().AsString(), rows.back().first);
      EXPECT_EQ(f.Field("NAME")->PrevValue().AsString(), rows.back().first);
    }
    // First reads whatever the dataset gives, also on an empty dataset.
    f.data->First();
    EXPECT_EQ(f.data->RecNo(), 1);
    if (n == 0) {
      EXPECT_TRUE(f.Field("QTY")->Value().IsNull());
    } else {
      EXPECT_EQ(f.Field("NAME")->Value().AsString(), rows[0].first);
    }
    f.data->Close();
    EXPECT_EQ(f.data->RecNo(), -1);
    EXPECT_FALSE(f.data->IsOpened());
    EXPECT_FALSE(f.ds->Active());
  }
}

TEST(ReportDataCursor, EventsAndOpenTwice) {
  Fixture f({{"a", 1}, {"b", 2}});
  std::vector<std::string> log;
  auto rec = [&](const char* what) {
    return [&log, what](TLumReportData* sender) {
      EXPECT_NE(sender, nullptr);
      log.push_back(what);
    };
  };
  f.data->OnOpen = rec("open");
  f.data->OnFirst = rec("first");
  f.data->OnNext = rec("next");
  f.data->OnClose = rec("close");
  f.data->Open();
  f.data->Next();
  f.data->Open();  // already open: nothing at all
  EXPECT_EQ(f.data->RecNo(), 2);
  f.data->First();
  f.data->Close();
  EXPECT_EQ(log, (std::vector<std::string>{"open", "next", "first", "close"}));
}

TEST(ReportDataCursor, GetEOFHandlerCanEndButNotHide) {
  struct Case {
    bool handlerSays;
    int records;
    bool want;
  };
  const Case cases[] = {{true, 2, true}, {false, 2, false}, {false, 0, true}};
  for (const auto& c : cases) {
    std::vector<std::pair<const char*, int>> rows;
    for (int i = 0; i < c.records; ++i) rows.push_back({"x", i});
    Fixture f(rows);
    int asked = 0;
    f.data->OnGetEOF = [&](TLumReportData*, bool& isEOF) {
      ++asked;
      EXPECT_FALSE(isEOF);
      isEOF = c.handlerSays;
    };
    f.data->Open();
    EXPECT_EQ(f.data->Eof(), c.want);
    EXPECT_GT(asked, 0);
  }
}

TEST(ReportDataCursor, DatasetClosedElsewhereMeansClosed) {
  Fixture f({{"a", 1}});
  int opens = 0;
  f.data->OnOpen = [&](TLumReportData*) { ++opens; };
  f.data->Open();
  f.ds->Close();
  EXPECT_FALSE(f.data->IsOpened());
  f.data->Open();  // runs in full again
  EXPECT_EQ(opens, 2);
  EXPECT_TRUE(f.ds->Active());
  EXPECT_EQ(f.Field("NAME")->Value().AsString(), "a");
}

TEST(ReportDataErrors, MissingOrClosedDataset) {
  TLumReportDatasetData data(nullptr);
  int opens = 0;
  data.OnOpen = [&](TLumReportData*) { ++opens; };
  EXPECT_EQ(ReportErrorOf([&] { data.Open(); }), "No dataset has been assigned.");
  EXPECT_EQ(opens, 1);
  EXPECT_FALSE(data.IsOpened());
  EXPECT_EQ(ReportErrorOf([&] { data.First(); }), "No dataset has been assigned.");
  EXPECT_EQ(ReportErrorOf([&] { data.InitFieldDefs(); }), "No dataset has been assigned.");
  EXPECT_TRUE(data.Eof());

  Fixture f({{"a", 1}});
  EXPECT_EQ(ReportErrorOf([&] { f.data->First(); }), "Dataset has not been opened yet");
  f.data->Open();
  EXPECT_EQ(ReportErrorOf([&] { f.data->InitFieldDefs(); }),
            "Calling InitDataFields to change the Datafields collection after Open() is not "
            "allowed.");
}

TEST(ReportDataErrors, NoSuchFieldNamesTheSource) {
  Fixture f({{"a", 1}});
  f.data->Open();
  EXPECT_EQ(ReportErrorOf([&] { f.data->GetFieldType("nope"); }), ": No such field : \"nope\"");
  f.data->SetName("People");
  EXPECT_EQ(ReportErrorOf([&] { f.data->GetFieldType("nope"); }),
            "People: No such field : \"nope\"");
  EXPECT_EQ(ReportErrorOf([&] { f.data->GetFieldValue("nope"); }),
            "People: No such field : \"nope\"");
  // Names match case-insensitively.
  EXPECT_EQ(f.data->GetFieldType("qty"), rfkInteger);
  EXPECT_EQ(f.data->GetFieldValue("name").AsString(), "a");
  EXPECT_EQ(f.data->IndexOfField("Qty"), 1);
  // A listed field the dataset lacks reads as null (the dataset's error is swallowed).
  f.data->DataFields()->AddField("GHOST", rfkInteger);
  EXPECT_TRUE(f.data->GetFieldValue("GHOST").IsNull());
  // A field without a list has no source.
  TLumReportDataFields loose;
  EXPECT_EQ(ReportErrorOf([&] { loose.FieldByName("x"); }), ": No such field : \"x\"");
  EXPECT_TRUE(loose.AddField("x", rfkString)->GetValue().IsNull());
}

// ---- reopening: the field check -------------------------------------------------------

TEST(ReportDataReopen, SameShapeKeepsTheFieldList) {
  Fixture f({{"a", 1}});
  f.data->Open();
  TLumReportDataField* qty = f.Field("QTY");
  expr::TLumExprIdentifierDef def;
  qty->SetExprIdentifierDef(&def);
  f.data->Close();
  f.data->Open();
  EXPECT_EQ(f.Field("QTY"), qty);
  EXPECT_EQ(qty->ExprIdentifierDef(), &def);
}

TEST(ReportDataReopen, ChangedDatasetShapes) {
  struct Case {
    const char* what;
    std::function<void(TMemDataset&)> change;
    const char* error;  // nullptr: reopening succeeds
    int fieldsAfter;
  };
  const Case cases[] = {
      {"gained a column", [](TMemDataset& d) { d.FieldDefs().Add("EXTRA", platform::ftFloat); },
       nullptr, 3},
      {"renamed a column",
       [](TMemDataset& d) {
         d.FieldDefs().Delete(1);
         d.FieldDefs().Add("AMOUNT", platform::ftInteger);
       },
       "Unexpected field in dataset: \"AMOUNT\"", 2},
      {"integer became text",
       [](TMemDataset& d) {
         d.FieldDefs().Delete(1);
         d.FieldDefs().Add("QTY", platform::ftString, 5);
       },
       "Field type for field \"QTY\" changed. Expected \"Integer\", got \"String\"", 2},
      {"lost a column", [](TMemDataset& d) { d.FieldDefs().Delete(0); }, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({{"a", 1}});
    f.data->Open();
    f.data->Close();
    c.change(*f.ds);
    if (c.error != nullptr) {
      EXPECT_EQ(ReportErrorOf([&] { f.data->Open(); }), c.error);
      EXPECT_FALSE(f.data->IsOpened());
      EXPECT_EQ(f.data->RecNo(), -1);
    } else {
      f.data->Open();
      EXPECT_TRUE(f.data->IsOpened());
      // Rebuilt from scratch: new field objects in dataset order.
      if (f.data->DataFields()->Count() > 0) {
        EXPECT_EQ(f.data->DataFields()->Fields(0)->FieldName(), f.ds->FieldDefs()[0].Name());
      }
    }
    EXPECT_EQ(f.data->DataFields()->Count(), c.fieldsAfter);
  }
}

TEST(ReportDataReopen, FieldCheckOpensAnUndescribedDatasetAndClosesIt) {
  // A dataset whose definitions are only known once it is opened.
  class LateDefs : public TMemDataset {
   public:
    using TMemDataset::TMemDataset;
    int opens = 0;

   protected:
    void InternalOpen() override {
      ++opens;
      if (FieldDefs().Count() == 0) FieldDefs().Add("LATE", platform::ftDate);
      TMemDataset::InternalOpen();
    }
  };
  LateDefs ds;
  TLumReportDatasetData data(nullptr);
  data.SetDataSet(&ds);
  data.InitFieldDefs();
  EXPECT_EQ(ds.opens, 1);
  EXPECT_FALSE(ds.Active());
  ASSERT_EQ(data.DataFields()->Count(), 1);
  EXPECT_EQ(data.DataFields()->Fields(0)->FieldKind(), rfkDateTime);

  // A failing check closes the dataset it opened, too.
  LateDefs other;
  TLumReportDatasetData data2(nullptr);
  data2.SetDataSet(&other);
  data2.DataFields()->AddField("LATE", rfkString);
  EXPECT_EQ(ReportErrorOf([&] { data2.InitFieldDefs(); }),
            "Field type for field \"LATE\" changed. Expected \"String\", got \"DateTime\"");
  EXPECT_EQ(other.opens, 1);
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(data2.DataFields()->Count(), 1);
}

// ---- field kinds, blob text ----------------------------------------------------------------

// The kinds of real table fields are checked against the type letters of
// DBF files in report/engine/tests/reportdata_dbf_test.cpp; here the dataset
// types a table never has, by what a report does with them.
TEST(ReportDataKinds, KindNamesAndTypesNoTableHas) {
  using namespace platform;
  TMemDataset ds;
  ds.FieldDefs().Add("W", ftWord);
  ds.FieldDefs().Add("T", ftTime);
  ds.FieldDefs().Add("G", ftGuid, 38);
  ds.Open();
  ds.AppendRecord({TVariant(int32_t{65535}), TVariant::FromDateTime(0.5),
                   TVariant("{00000000-0000-0000-0000-000000000001}")});
  ds.Close();
  TLumReportDatasetData data(nullptr);
  data.SetDataSet(&ds);
  data.Open();
  EXPECT_EQ(data.GetFieldType("W"), rfkInteger);
  EXPECT_EQ(data.GetFieldType("T"), rfkDateTime);
  EXPECT_EQ(data.GetFieldType("G"), rfkString);
  EXPECT_EQ(data.DataFields()->FieldByName("W")->Value().AsInt64(), 65535);
  EXPECT_DOUBLE_EQ(data.DataFields()->FieldByName("T")->Value().AsDouble(), 0.5);
  const char* names[] = {"String", "Boolean", "Integer", "Float", "DateTime", "Stream", "Currency"};
  for (int k = rfkString; k <= rfkCurrency; ++k)
    EXPECT_STREQ(ReportFieldKindNames(static_cast<TLumReportFieldKind>(k)), names[k]);
  EXPECT_STREQ(ReportFieldKindNames(static_cast<TLumReportFieldKind>(99)), "");
}

TEST(ReportDataKinds, StreamFieldsReadAsBase64Text) {
  // RFC 4648 test vectors, plus bytes that are not text.
  struct Case {
    std::string bytes;
    const char* base64;
  };
  const Case cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\x00\xff\x10", 3), "AP8Q"}};
  for (platform::TFieldType type : {platform::ftBlob, platform::ftGraphic, platform::ftVarBytes}) {
    SCOPED_TRACE(platform::FieldTypeName(type));
    TMemDataset ds;
    ds.FieldDefs().Add("DATA", type, 10);
    ds.Open();
    for (const auto& c : cases) ds.AppendRecord({TVariant(c.bytes)});
    ds.Close();
    TLumReportDatasetData data(nullptr);
    data.SetDataSet(&ds);
    data.Open();
    EXPECT_EQ(data.GetFieldType("DATA"), rfkStream);
    for (const auto& c : cases) {
      ASSERT_FALSE(data.Eof());
      TVariant v = data.DataFields()->FieldByName("DATA")->Value();
      EXPECT_EQ(v.VarType(), platform::varString);
      EXPECT_EQ(v.AsString(), c.base64);
      data.Next();
    }
  }
}

// A text memo field (as a DBF table's memo column) reads as its text, held
// and in formulas, not as Base64.
TEST(ReportDataKinds, TextMemoFieldsReadAsText) {
  const std::string texts[] = {"Hello\r\nWorld",
                               "Gr\xc3\xbc\xc3\x9f"
                               "e",
                               ""};
  TMemDataset ds;
  ds.FieldDefs().Add("NOTES", platform::ftMemo, 10);
  ds.Open();
  for (const auto& t : texts) ds.AppendRecord({TVariant(t)});
  ds.Close();
  TLumReportDatasetData data(nullptr);
  data.SetDataSet(&ds);
  data.Open();
  EXPECT_EQ(data.GetFieldType("NOTES"), rfkString);
  expr::TLumExprIdentifierDef def;
  def.SetResultType(expr::rtString);
  TLumReportDataField* field = data.DataFields()->FieldByName("NOTES");
  field->SetExprIdentifierDef(&def);
  for (const auto& t : texts) {
    ASSERT_FALSE(data.Eof());
    EXPECT_EQ(field->Value().AsString(), t);
    EXPECT_EQ(data.GetFieldValue("NOTES").AsString(), t);
    expr::TLumExpressionResult r;
    r.ResultType = expr::rtString;
    field->GetRTValue(r, "NOTES");
    EXPECT_EQ(r.ResString, t);
    data.Next();
  }
}

// ---- values in formulas ------------------------------------------------------------------

TEST(ReportDataFormulas, RuntimeValueByResultType) {
  TMemDataset ds;
  ds.FieldDefs().Add("S", platform::ftString, 10);
  ds.FieldDefs().Add("I", platform::ftInteger);
  ds.FieldDefs().Add("F", platform::ftFloat);
  ds.FieldDefs().Add("B", platform::ftBoolean);
  ds.FieldDefs().Add("D", platform::ftDate);
  ds.FieldDefs().Add("C", platform::ftCurrency);
  ds.Open();
  const double day = platform::EncodeDate(2024, 1, 31);
  ds.AppendRecord({TVariant("x"), TVariant(int32_t{5}), TVariant(2.5), TVariant(true),
                   TVariant::FromDateTime(day), TVariant(1.23456)});
  ds.AppendRecord({});  // all null
  ds.Close();
  TLumReportDatasetData data(nullptr);
  data.SetDataSet(&ds);
  data.Open();
  bool usePrev = false;
  std::vector<std::unique_ptr<expr::TLumExprIdentifierDef>> defs;
  const expr::TResultType types[] = {expr::rtString,  expr::rtInteger,  expr::rtFloat,
                                     expr::rtBoolean, expr::rtDateTime, expr::rtCurrency};
  for (int i = 0; i < 6; ++i) {
    defs.push_back(std::make_unique<expr::TLumExprIdentifierDef>());
    defs.back()->SetResultType(types[i]);
    TLumReportDataField* f = data.DataFields()->Fields(i);
    f->SetExprIdentifierDef(defs.back().get());
    f->SetOnGetUsePrevValue([&usePrev] { return usePrev; });
  }
  auto read = [&](int i) {
    expr::TLumExpressionResult r;
    r.ResultType = types[i];
    data.DataFields()->Fields(i)->GetRTValue(r, "ignored");
    EXPECT_EQ(r.ResultType, types[i]);
    return r;
  };
  // First record.
  EXPECT_EQ(read(0).ResString, "x");
  EXPECT_EQ(read(1).ResInteger, 5);
  EXPECT_EQ(read(2).ResFloat, 2.5);
  EXPECT_TRUE(read(3).ResBoolean);
  EXPECT_EQ(read(4).ResDateTime, day);
  EXPECT_EQ(read(5).ResCurrency.value, 12346);  // rounded to the nearest 1/10000
  // Previous values on the first record: the empty text, read as each type's zero.
  usePrev = true;
  EXPECT_EQ(read(0).ResString, "");
  EXPECT_EQ(read(1).ResInteger, 0);
  EXPECT_EQ(read(5).ResCurrency.value, 0);
  // Second record: nulls read as zero values; previous values are the first record's.
  data.Next();
  EXPECT_EQ(read(1).ResInteger, 5);
  EXPECT_EQ(read(0).ResString, "x");
  usePrev = false;
  EXPECT_EQ(read(0).ResString, "");
  EXPECT_EQ(read(1).ResInteger, 0);
  EXPECT_EQ(read(2).ResFloat, 0.0);
  EXPECT_FALSE(read(3).ResBoolean);
  EXPECT_EQ(read(4).ResDateTime, 0.0);
  EXPECT_EQ(read(5).ResCurrency.value, 0);
  // Without an identifier the result is left alone.
  TLumReportDataField* s = data.DataFields()->Fields(0);
  s->SetExprIdentifierDef(nullptr);
  expr::TLumExpressionResult r = expr::TLumExpressionResult::String("keep");
  s->GetRTValue(r, "S");
  EXPECT_EQ(r.ResString, "keep");
}

TEST(ReportDataFormulas, FailedConversionPassesOn) {
  Fixture f({{"abc", 1}});
  f.data->Open();
  expr::TLumExprIdentifierDef def;
  def.SetResultType(expr::rtInteger);
  f.Field("NAME")->SetExprIdentifierDef(&def);
  expr::TLumExpressionResult r;
  r.ResultType = expr::rtInteger;
  EXPECT_THROW(f.Field("NAME")->GetRTValue(r, "NAME"), platform::EVariantTypeCastError);
}

// ---- fields list, assignment, dataset reference ----------------------------------------------

TEST(ReportDataFields, LaterDuplicateWinsAndAssignSkipsValues) {
  TLumReportDataFields list;
  list.AddField("A", rfkString);
  TLumReportDataField* second = list.AddField("a", rfkInteger);
  EXPECT_EQ(list.IndexOfField("A"), 1);
  EXPECT_EQ(list.FindField("A"), second);
  EXPECT_EQ(list.IndexOfField("b"), -1);
  EXPECT_EQ(second->DisplayWidth(), 0);

  Fixture f({{"v", 7}});
  f.data->Open();
  TLumReportDataField* qty = f.Field("QTY");
  expr::TLumExprIdentifierDef def;
  qty->SetExprIdentifierDef(&def);
  qty->SetDisplayWidth(12);
  qty->SetOnGetUsePrevValue([] { return true; });
  TLumReportDataField* copy = list.AddField("Z", rfkString);
  copy->Assign(qty);
  EXPECT_EQ(copy->FieldName(), "QTY");
  EXPECT_EQ(copy->FieldKind(), rfkInteger);
  EXPECT_EQ(copy->DisplayWidth(), 12);
  EXPECT_EQ(copy->ExprIdentifierDef(), &def);
  EXPECT_TRUE(copy->OnGetUsePrevValue());
  EXPECT_TRUE(copy->Value().IsEmpty());
  EXPECT_THROW(copy->Assign(&list), platform::EConvertAssign);
  EXPECT_THROW(list.Fields(5), platform::EListError);
}

TEST(ReportDataDataset, ReleasedDatasetIsForgotten) {
  Fixture f({{"a", 1}});
  f.data->Open();
  f.ds.reset();
  EXPECT_EQ(f.data->DataSet(), nullptr);
  EXPECT_FALSE(f.data->IsOpened());
  EXPECT_EQ(ReportErrorOf([&] { f.data->Open(); }), "No dataset has been assigned.");
  // The other way round: releasing the data source first leaves the dataset alone.
  TMemDataset ds;
  ds.FieldDefs().Add("A", platform::ftInteger);
  {
    TLumReportDatasetData data(nullptr);
    data.SetDataSet(&ds);
    data.SetDataSet(&ds);  // same again: nothing
    data.Open();
  }
  EXPECT_TRUE(ds.Active());
}

TEST(ReportDataDataset, DesigningReachesTheDataset) {
  TMemDataset ds;
  platform::TComponent* owned = new platform::TComponent(&ds);
  TLumReportDatasetData data(nullptr);
  data.SetDataSet(&ds);
  data.StartDesigning();
  EXPECT_TRUE(data.IsDesigning());
  EXPECT_TRUE(ds.IsDesigning());
  EXPECT_TRUE(owned->IsDesigning());
  data.EndDesigning();
  EXPECT_FALSE(data.IsDesigning());
  EXPECT_FALSE(ds.IsDesigning());
  EXPECT_FALSE(owned->IsDesigning());
}

}  // namespace

// Values read record by record come from remembered lookups; they must follow
// the lists they were taken from: the dataset's fields made anew behind the
// data's back, a report field renamed to a name the dataset lacks and back,
// and a report field added with the name of an earlier one (the last field of a
// name gives the kind).
TEST(ReportDataValues, RememberedLookupsFollowTheirLists) {
  Fixture f({{"a", 1}, {"b", 2}, {"c", 3}});
  f.data->Open();
  EXPECT_EQ(f.Field("QTY")->Value().AsInt64(), 1);
  f.data->Next();
  EXPECT_EQ(f.Field("NAME")->Value().AsString(), "b");

  // Closed and opened directly: new field objects, same record position at first.
  f.ds->Close();
  f.ds->Open();
  f.data->Next();
  EXPECT_EQ(f.Field("QTY")->Value().AsInt64(), 2);
  EXPECT_EQ(f.Field("QTY")->PrevValue().AsInt64(), 2);

  TLumReportDataField* qty = f.Field("QTY");
  qty->SetFieldName("NOPE");
  f.data->Next();
  EXPECT_TRUE(qty->Value().IsNull());
  qty->SetFieldName("QTY");
  f.data->First();
  EXPECT_EQ(qty->Value().AsInt64(), 1);

  // A second NAME field declared as a stream: both now read the Base64 text.
  f.data->DataFields()->AddField("NAME", rfkStream);
  f.data->First();
  TLumReportDataField* first = f.data->DataFields()->Fields(0);
  EXPECT_EQ(first->Value().AsString(), platform::EncodeBase64("a"));
  TVariant byName;
  f.data->GetValue("NAME", byName);
  EXPECT_EQ(first->Value().AsString(), byName.AsString());
}
