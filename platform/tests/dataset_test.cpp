// The dataset framework, exercised through the in-memory dataset: navigation
// state machine, typed fields and nulls, editing, blobs, bookmarks, filters,
// key search, events, and misuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset.h"
#include "platform/datetime.h"
#include "platform/memdataset.h"
#include "platform/streams.h"
#include "platform/tests/dataset_contract.h"

using namespace lum::platform;

namespace {

// NAME string(10), QTY integer, PRICE float.
std::unique_ptr<TMemDataset> MakePeople(const std::vector<std::vector<TVariant>>& rows) {
  auto ds = std::make_unique<TMemDataset>();
  // The definitions come before Open because the field objects exist only while the dataset is
  // open and follow the definitions it was opened with.
  ds->FieldDefs().Add("NAME", ftString, 10);
  ds->FieldDefs().Add("QTY", ftInteger);
  ds->FieldDefs().Add("PRICE", ftFloat);
  ds->Open();
  for (const auto& r : rows) ds->AppendRecord(r);
  // Appending leaves the last row current, so the tests would otherwise start at the end.
  ds->First();
  return ds;
}

std::vector<std::string> Names(TDataSet& ds) {
  // Collects the NAME column in the order the dataset shows it, so an active filter shortens the
  // result. The walk moves the cursor and leaves it at the end; a caller that needs a certain
  // record must go there again.
  std::vector<std::string> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName("NAME").AsString());
    ds.Next();
  }
  return out;
}

// Runs f and returns the message of the EDatabaseError it raises, or a marker text when it raises
// nothing. Tests that don't pin the wording compare with the marker by EXPECT_NE. An exception of
// an unrelated type is not caught here and fails the test.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "<no EDatabaseError>";
}

TEST(DataSetNavigation, WalksEmptyOneAndManyRecords) {
  const std::vector<std::vector<std::vector<TVariant>>> tables = {
      {},
      {{"a", int32_t{1}, 1.5}},
      {{"a", int32_t{1}, 1.5}, {"b", int32_t{2}, 2.5}, {"c", int32_t{3}, 3.5}},
  };
  for (const auto& rows : tables) {
    SCOPED_TRACE(rows.size());
    auto ds = MakePeople(rows);
    // Reopening makes the walk start from the state Open leaves, not from the First call in
    // MakePeople, and shows that the rows outlive Close.
    ds->Close();
    ds->Open();
    const int n = static_cast<int>(rows.size());
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(ds->Eof(), n == 0);
    EXPECT_EQ(ds->IsEmpty(), n == 0);
    EXPECT_EQ(ds->RecordCount(), n);
    // Forward.
    std::vector<int> seen;
    while (!ds->Eof()) {
      seen.push_back(ds->FieldByName("QTY").AsInteger());
      EXPECT_EQ(ds->RecNo(), static_cast<int>(seen.size()));
      ds->Next();
    }
    ASSERT_EQ(static_cast<int>(seen.size()), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i + 1);
    // At the end the last record stays current.
    if (n > 0) {
      EXPECT_EQ(ds->FieldByName("QTY").AsInteger(), n);
      EXPECT_EQ(ds->MoveBy(1), 0);
    } else {
      // An open dataset without records still has its field objects; they read as null.
      EXPECT_TRUE(ds->FieldByName("QTY").IsNull());
    }
    // Backward from the end.
    ds->Last();
    EXPECT_TRUE(ds->Eof());
    // Bof and Eof tell how the cursor got here, not just where it is: with a single record, Last
    // sets Eof but leaves Bof false although that record is also the first.
    EXPECT_EQ(ds->Bof(), n == 0);
    int back = 0;
    while (!ds->Bof()) {
      // With three rows this reads 3, 2, 1. The Prior that finds nothing before row 1 sets Bof and
      // ends the loop, with row 1 still current.
      EXPECT_EQ(ds->FieldByName("QTY").AsInteger(), n - back);
      ++back;
      ds->Prior();
    }
    EXPECT_EQ(back, n);
    if (n > 0) {
      EXPECT_EQ(ds->FieldByName("QTY").AsInteger(), 1);
    }
    // Relative moves are clipped at the ends and report what they did.
    ds->First();
    // With three rows the cursor goes from row 1 to row 3 and reports 2, then back and reports -2.
    // With one row both moves report 0.
    EXPECT_EQ(ds->MoveBy(10), n == 0 ? 0 : n - 1);
    EXPECT_EQ(ds->MoveBy(-10), n == 0 ? 0 : -(n - 1));
  }
}

TEST(DataSetNavigation, NeedsAnActiveDataset) {
  TMemDataset ds;
  ds.FieldDefs().Add("A", ftInteger);
  EXPECT_EQ(ErrorOf([&] { ds.First(); }), SInactiveDataset);
  EXPECT_EQ(ErrorOf([&] { ds.Next(); }), SInactiveDataset);
  EXPECT_EQ(ErrorOf([&] { ds.Edit(); }), SInactiveDataset);
  EXPECT_FALSE(ds.Active());
  // A closed dataset answers Eof with true instead of raising, so a loop that runs until Eof
  // simply does nothing.
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldCount(), 0);  // field objects exist only while open
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_EQ(ds.FieldDefs().Count(), 1);  // definitions survive
}

TEST(DataSetNavigation, EventsFireInOrder) {
  // The log is declared before the dataset and so outlives the handlers that write to it.
  std::vector<std::string> log;
  TMemDataset ds;
  ds.FieldDefs().Add("A", ftInteger);
  auto rec = [&](const char* what) { return [&log, what](TDataSet*) { log.push_back(what); }; };
  ds.BeforeOpen = rec("BeforeOpen");
  ds.AfterOpen = rec("AfterOpen");
  ds.BeforeScroll = rec("BeforeScroll");
  ds.AfterScroll = rec("AfterScroll");
  ds.BeforeClose = rec("BeforeClose");
  ds.AfterClose = rec("AfterClose");
  ds.BeforePost = rec("BeforePost");
  ds.AfterPost = rec("AfterPost");
  ds.OnNewRecord = [&](TDataSet* d) {
    log.push_back("OnNewRecord");
    d->FieldByName("A").SetAsInteger(7);  // defaults may be filled here
  };
  ds.Open();
  ds.Append();
  ds.Post();
  ds.Next();
  ds.Close();
  // Open gives the first three entries, Append the next three, with OnNewRecord between the two
  // scroll events. Post adds its own pair and no scroll. Next reports a scroll pair although the
  // appended row is already the last, and Close adds the final pair.
  const std::vector<std::string> want = {
      "BeforeOpen", "AfterOpen", "AfterScroll",  "BeforeScroll", "OnNewRecord", "AfterScroll",
      "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll",  "BeforeClose", "AfterClose"};
  EXPECT_EQ(log, want);
  ds.Open();
  // The value filled in by OnNewRecord was posted with the row and is still there after reopening.
  EXPECT_EQ(ds.FieldByName("A").AsInteger(), 7);
}

// ---------------------------------------------------------------------------

struct TypedCase {
  TFieldType type;
  // Zero for types whose definition needs no length.
  int size;
  TVariant value;    // written with SetValue
  // Null for binary content, which is compared with the text of the written value instead, so that
  // embedded zero bytes count.
  const char* text;  // AsString afterwards
  // The variant type read back, which may differ from the one written: the text "123" stored in an
  // integer field comes back as varInteger.
  TVarType valueType;
};

TEST(DataSetFields, TypedValuesRoundTrip) {
  const TDateTime day = EncodeDate(2024, 1, 31);
  // Some results differ from plain storage. A fixed-char field of size 3 holding "x" reads without
  // padding, and the currency field keeps the text 1.23456 although its Value() is a varCurrency.
  // Dates count in days, so adding 0.5 gives noon and 0.25 alone is 06:00:00.
  const TypedCase cases[] = {
      {ftString, 5, TVariant("abcdefg"), "abcde", varString},  // cut to the size
      {ftFixedChar, 3, TVariant("x"), "x", varString},
      {ftSmallint, 0, TVariant(int32_t{-32768}), "-32768", varInteger},
      {ftWord, 0, TVariant(int32_t{65535}), "65535", varInteger},
      {ftInteger, 0, TVariant("123"), "123", varInteger},
      {ftAutoInc, 0, TVariant(int32_t{5}), "5", varInteger},
      {ftLargeint, 0, TVariant(int64_t{1} << 40), "1099511627776", varInt64},
      {ftFloat, 0, TVariant(0.1), "0.1", varDouble},
      {ftCurrency, 0, TVariant(1.23456), "1.23456", varCurrency},
      {ftBCD, 0, TVariant(Currency::FromRaw(123456789)), "12345.6789", varCurrency},
      {ftBoolean, 0, TVariant(true), "True", varBoolean},
      {ftDate, 0, TVariant::FromDateTime(day), "2024-01-31", varDate},
      {ftDateTime, 0, TVariant::FromDateTime(day + 0.5), "2024-01-31 12:00:00", varDate},
      {ftTime, 0, TVariant::FromDateTime(0.25), "06:00:00", varDate},
      {ftBytes, 4, TVariant(std::string("a\0b\0", 4)), nullptr, varString},
      {ftVarBytes, 6, TVariant(std::string("xyz")), "xyz", varString},
      {ftMemo, 0, TVariant(std::string("line1\r\nline2")), "line1\r\nline2", varString},
      {ftBlob, 0, TVariant(std::string("\x89PNG\0\x01", 6)), nullptr, varString},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.type));
    TMemDataset ds;
    ds.FieldDefs().Add("F", c.type, c.size);
    ds.Open();
    TField& f = ds.FieldByName("F");
    ds.Append();
    EXPECT_TRUE(f.IsNull());
    f.SetValue(c.value);
    ds.Post();
    ds.Close();
    ds.Open();
    // The field has to be looked up again: Close released the field objects, so the reference f
    // must not be used after it.
    TField& g = ds.FieldByName("F");
    EXPECT_FALSE(g.IsNull());
    EXPECT_EQ(g.Value().VarType(), c.valueType);
    if (c.text != nullptr)
      EXPECT_EQ(g.AsString(), c.text);
    else
      EXPECT_EQ(g.AsString(), c.value.AsString());  // binary content comes back whole
    EXPECT_EQ(g.IsBlob(), IsBlobFieldType(c.type));
  }
}

TEST(DataSetFields, NullsReadAsZeroValues) {
  TMemDataset ds;
  ds.FieldDefs().Add("S", ftString, 4);
  ds.FieldDefs().Add("I", ftInteger);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("B", ftBoolean);
  ds.FieldDefs().Add("D", ftDate);
  ds.FieldDefs().Add("M", ftMemo);
  ds.Open();
  // An empty value list still posts a row, with its fields left null.
  ds.AppendRecord({});
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& f = ds.Fields()[i];
    SCOPED_TRACE(f.FieldName());
    EXPECT_TRUE(f.IsNull());
    EXPECT_TRUE(f.Value().IsNull());
    EXPECT_EQ(f.AsString(), "");
  }
  // The typed getters answer a null with the zero of their type instead of raising, so a caller
  // has to ask IsNull to tell a missing number from a stored 0.
  EXPECT_EQ(ds.FieldByName("I").AsInteger(), 0);
  EXPECT_EQ(ds.FieldByName("F").AsFloat(), 0.0);
  EXPECT_FALSE(ds.FieldByName("B").AsBoolean());
  EXPECT_EQ(ds.FieldByName("D").AsDateTime(), 0.0);
  // Clearing a value makes it null again; empty text clears numbers.
  ds.Edit();
  ds.FieldByName("I").SetAsInteger(0);
  // A zero that was written is a value, not a null.
  EXPECT_FALSE(ds.FieldByName("I").IsNull());
  ds.FieldByName("I").SetAsString("");
  EXPECT_TRUE(ds.FieldByName("I").IsNull());
  ds.Post();
}

TEST(DataSetFields, ConversionAndRangeErrors) {
  TMemDataset ds;
  // The component name becomes the prefix of the error messages expected below.
  ds.SetName("People");
  ds.FieldDefs().Add("SMALL", ftSmallint);
  ds.FieldDefs().Add("WHEN", ftDate);
  ds.FieldDefs().Add("NAME", ftString, 8);
  ds.Open();
  // Insert state is needed for the writes below; in browse state they would be refused with
  // SNotEditing before the value mattered. The new row is still null, so the first two errors come
  // from the field types and not from their contents.
  ds.Append();
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("SMALL").AsDateTime(); }),
            "People: Invalid type conversion to DateTime in field SMALL");
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("WHEN").AsInteger(); }),
            "People: Invalid type conversion to Integer in field WHEN");
  // 40000 is above 32767, the largest value of a 16-bit signed integer.
  EXPECT_NE(ErrorOf([&] { ds.FieldByName("SMALL").SetAsInteger(40000); }), "<no EDatabaseError>");
  EXPECT_NE(ErrorOf([&] { ds.FieldByName("SMALL").SetAsString("12x"); }), "<no EDatabaseError>");
  EXPECT_NE(ErrorOf([&] { ds.FieldByName("WHEN").SetAsString("2024-13-01"); }),
            "<no EDatabaseError>");
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("nope"); }), "People: Field not found : \"nope\"");
  // FindField answers an unknown name with null, where FieldByName raises.
  EXPECT_EQ(ds.FindField("nope"), nullptr);
  EXPECT_EQ(ds.FindField("name"), &ds.FieldByName("NAME"));  // case-insensitive
  // A text field converts on reading: "12" works as a number and "yes" as a boolean, while "yes"
  // read as a float raises.
  ds.FieldByName("NAME").SetAsString("12");
  EXPECT_EQ(ds.FieldByName("NAME").AsInteger(), 12);
  ds.FieldByName("NAME").SetAsString("yes");
  EXPECT_TRUE(ds.FieldByName("NAME").AsBoolean());
  EXPECT_NE(ErrorOf([&] { ds.FieldByName("NAME").AsFloat(); }), "<no EDatabaseError>");
  ds.Cancel();
}

TEST(DataSetFields, WritesNeedEditOrInsertState) {
  auto ds = MakePeople({{"a", int32_t{1}, 1.0}});
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("QTY").SetAsInteger(2); }), SNotEditing);
  // A borrowed pointer; ds goes on owning the dataset.
  auto* memo = ds.get();
  memo->Close();
  memo->FieldDefs().Add("NOTE", ftMemo);
  memo->Open();  // definitions changed: the rows are gone
  EXPECT_EQ(memo->RecordCount(), 0);
  memo->AppendRecord({"x", int32_t{1}, 1.0, "note"});
  // AppendRecord has already posted its row, so the dataset is back in browse state and a blob
  // stream for writing is refused just like a field write. The stored note stays as it was.
  EXPECT_EQ(ErrorOf([&] { memo->CreateBlobStream(&memo->FieldByName("NOTE"), bmWrite); }),
            SNotEditing);
  EXPECT_EQ(memo->FieldByName("NOTE").AsString(), "note");
}

// ---------------------------------------------------------------------------

TEST(DataSetEditing, InsertAppendEditCancelDelete) {
  auto ds = MakePeople({{"a", int32_t{1}, 1.0}, {"c", int32_t{3}, 3.0}});
  // Insert goes before the current record and becomes current.
  ds->Next();
  // The current record is "c", number 2. The new row takes that number and pushes "c" to 3.
  ds->Insert();
  ds->FieldByName("NAME").SetAsString("b");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "b");
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"a", "b", "c"}));
  // Cancel of an edit restores the stored values.
  ds->First();
  ds->Edit();
  ds->FieldByName("NAME").SetAsString("zzz");
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "a");
  // Cancel of an insert returns to the record that was current.
  ds->Next();
  // The insert starts from "b", and that is where Cancel has to return.
  ds->Insert();
  ds->FieldByName("NAME").SetAsString("nope");
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "b");
  // Moving posts a pending edit.
  ds->Edit();
  ds->FieldByName("QTY").SetAsInteger(20);
  ds->Next();
  EXPECT_EQ(ds->State(), dsBrowse);
  // Next posted the edit of "b" and moved on to "c", so going back reads the value from storage.
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("QTY").AsInteger(), 20);
  // Delete moves to the next record, or to the prior one at the end.
  ds->Delete();
  // The rows are a, b, c with "b" current. Deleting "b" shows "c"; deleting "c", now the last,
  // falls back to "a"; the third Delete empties the dataset, and a fourth raises.
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "c");
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "a");
  ds->Delete();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Eof() && ds->Bof());
  EXPECT_EQ(ErrorOf([&] { ds->Delete(); }), SDatasetEmpty);
  // Edit of an empty dataset appends.
  ds->Edit();
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("NAME").SetAsString("new");
  ds->Post();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"new"}));
}

TEST(DataSetEditing, RequiredFieldsAndReadOnly) {
  TMemDataset ds;
  // The last argument makes the field required, which is checked when the row is posted and not
  // when it is appended.
  ds.FieldDefs().Add("ID", ftInteger, 0, true);
  ds.FieldDefs().Add("NAME", ftString, 5);
  ds.Open();
  ds.Append();
  ds.FieldByName("NAME").SetAsString("x");
  EXPECT_EQ(ErrorOf([&] { ds.Post(); }), "Field ID is required, but not supplied.");
  EXPECT_EQ(ds.State(), dsInsert);  // still editable after the refusal
  ds.FieldByName("ID").SetAsInteger(1);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
  ds.SetReadOnly(true);
  // The refusal comes when Edit or Append is called, before any field can be changed.
  EXPECT_EQ(ErrorOf([&] { ds.Edit(); }), SDatasetReadOnly);
  EXPECT_EQ(ErrorOf([&] { ds.Append(); }), SDatasetReadOnly);
}

TEST(DataSetEditing, BlobChangesArePendingUntilPost) {
  TMemDataset ds;
  ds.FieldDefs().Add("M", ftMemo);
  ds.Open();
  ds.AppendRecord({"first"});
  // The cast relies on M being defined as a memo. The pointer can be kept through the edits below
  // because the dataset is not closed in between.
  auto* m = static_cast<TBlobField*>(&ds.FieldByName("M"));
  ds.Edit();
  {
    // The block releases the stream before the field is read back.
    auto w = ds.CreateBlobStream(m, bmWrite);
    w->WriteString("second");
  }
  EXPECT_EQ(m->AsString(), "second");  // the edit sees its own change
  ds.Cancel();
  EXPECT_EQ(m->AsString(), "first");
  ds.Edit();
  TStringStream src("third");
  m->LoadFromStream(src);
  ds.Post();
  TMemoryStream out;
  // The text already in the stream shows that SaveToStream adds at the current position and does
  // not replace what is there: the result is ">third", while BlobSize counts only the five bytes
  // of the field.
  out.WriteString(">");
  m->SaveToStream(out);
  EXPECT_EQ(std::string(out.View()), ">third");
  EXPECT_EQ(m->BlobSize(), 5);
  ds.Edit();
  m->Clear();
  ds.Post();
  EXPECT_TRUE(m->IsNull());
  EXPECT_TRUE(m->Value().IsNull());
}

// ---------------------------------------------------------------------------

TEST(DataSetBookmarks, ReturnToMarkedRecord) {
  auto ds = MakePeople({{"a", int32_t{1}, 1.0}, {"b", int32_t{2}, 2.0}, {"c", int32_t{3}, 3.0}});
  ds->Next();
  TBookmark b = ds->GetBookmark();
  ASSERT_EQ(static_cast<int>(b.size()), ds->BookmarkSize());
  ds->Last();
  TBookmark c = ds->GetBookmark();
  // The two comparisons must have opposite signs, so their product is negative; this holds
  // whichever record sorts first.
  EXPECT_LT(ds->CompareBookmarks(b, c) * ds->CompareBookmarks(c, b), 0);
  EXPECT_EQ(ds->CompareBookmarks(b, b), 0);
  ds->GotoBookmark(b);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "b");
  EXPECT_FALSE(ds->Eof());
  // A bookmark stays valid when records before it go away.
  ds->First();
  ds->Delete();
  // With "a" gone, "c" moves from number 3 to number 2, yet its bookmark still finds it. A
  // bookmark therefore can't be a plain record number.
  ds->GotoBookmark(c);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "c");
  ds->GotoBookmark(b);
  ds->Delete();
  // The bookmark of a deleted record raises instead of landing on a neighbour.
  EXPECT_NE(ErrorOf([&] { ds->GotoBookmark(b); }), "<no EDatabaseError>");
  // Bookmarks order by position, also past the first 255 rows.
  for (int i = 0; i < 300; ++i) ds->AppendRecord({"n", int32_t{i}, 0.0});
  // Appending leaves the new row current, so this marks the last of the 300 rows. A position above
  // 255 needs more than one byte, which would expose a comparison that takes the bytes in the
  // wrong order.
  TBookmark late = ds->GetBookmark();
  EXPECT_LT(ds->CompareBookmarks(c, late), 0);
  EXPECT_GT(ds->CompareBookmarks(late, c), 0);
  // Deleting from the end leaves only "c", so the record marked by late no longer exists while the
  // one marked by c does.
  while (ds->RecordCount() > 1) {
    ds->Last();
    ds->Delete();
  }
  EXPECT_GT(ds->CompareBookmarks(late, c), 0);  // gone: sorts last
  // Record numbers can be set directly.
  ds->AppendRecord({"d", int32_t{4}, 4.0});
  ds->SetRecNo(1);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "c");
  ds->SetRecNo(99);  // out of range: stays
  EXPECT_EQ(ds->RecNo(), 1);
}

TEST(DataSetFilter, OnFilterRecordHidesRecords) {
  auto ds = MakePeople({{"a", int32_t{1}, 1.0},
                        {"b", int32_t{2}, 2.0},
                        {"c", int32_t{3}, 3.0},
                        {"d", int32_t{4}, 4.0}});
  // The handler reads the candidate through the ordinary field access, so the dataset must present
  // that record as current while it asks. Quantities 2 and 4 are accepted here.
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) {
    accept = d->FieldByName("QTY").AsInteger() % 2 == 0;
  };
  EXPECT_EQ(Names(*ds).size(), 4u);  // not filtered until switched on
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"b", "d"}));
  ds->Last();
  // Last lands on "d", and Prior passes over the hidden "c".
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "b");
  // A record edited out of the filter is left for the next visible one.
  ds->Edit();
  ds->FieldByName("QTY").SetAsInteger(5);
  ds->Post();
  // The new quantity 5 is odd, so "b" drops out of view as soon as it is posted, and the cursor
  // moves forward to "d".
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "d");
  ds->SetFiltered(false);
  // Hidden rows were not removed; the edited one shows again too.
  EXPECT_EQ(Names(*ds).size(), 4u);
}

TEST(DataSetLocate, KeysOptionsAndLookup) {
  auto ds = MakePeople(
      {{"Smith", int32_t{1}, 1.0}, {"Smithson", int32_t{2}, 2.0}, {"jones", int32_t{2}, 3.0}});
  struct Case {
    const char* fields;
    // One value for a single key field, or an array with one item per field in the order of the
    // names.
    TVariant values;
    TLocateOptions options;
    const char* want;  // NAME of the match, nullptr when none
  };
  // Two rows share quantity 2, so the first match wins unless another key decides: with "jo" as a
  // partial name, "Smithson" fails and "jones" is found. The text "3" matches the float 3.0
  // because values are converted for the comparison. No case expects "Smith", the starting row, so
  // a match can't be confused with a cursor that stayed.
  const Case cases[] = {
      {"NAME", TVariant("Smithson"), {}, "Smithson"},
      {"NAME", TVariant("smithson"), {}, nullptr},
      {"NAME", TVariant("smithson"), {loCaseInsensitive}, "Smithson"},
      {"NAME", TVariant("Smiths"), {loPartialKey}, "Smithson"},
      {"QTY", TVariant(int32_t{2}), {}, "Smithson"},
      {"QTY;NAME",
       TVariant::FromArray({TVariant(int32_t{2}), TVariant("jo")}),
       {loPartialKey},
       "jones"},
      // Partial matching applies to the last key field only.
      {"NAME;QTY",
       TVariant::FromArray({TVariant("Smi"), TVariant(int32_t{2})}),
       {loPartialKey},
       nullptr},
      {"PRICE", TVariant("3"), {}, "jones"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " " + (c.want ? c.want : "-"));
    ds->First();
    bool found = ds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.want != nullptr);
    // Not found: the position is kept.
    EXPECT_EQ(ds->FieldByName("NAME").AsString(), c.want ? c.want : "Smith");
  }
  // Two key fields with a single value are an error, not a search that finds nothing.
  EXPECT_NE(ErrorOf([&] { ds->Locate("NAME;QTY", TVariant("x"), {}); }), "<no EDatabaseError>");
  ds->First();
  TVariant r = ds->Lookup("QTY", TVariant(int32_t{2}), "NAME;PRICE");
  // Several result fields come back as an array in the order they were named. They belong to the
  // first row that matches, here "Smithson" with price 2.0.
  ASSERT_TRUE(r.IsArray());
  EXPECT_EQ(r.ArrayItem(0).AsString(), "Smithson");
  EXPECT_EQ(r.ArrayItem(1).AsDouble(), 2.0);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Smith");  // Lookup does not move
  EXPECT_TRUE(ds->Lookup("QTY", TVariant(int32_t{9}), "NAME").IsNull());
}

TEST(DataSetDefinitions, SizesAndNames) {
  struct Case {
    TFieldType t;
    int size;
    int dataSize;
  };
  // The size in the record may exceed the declared one: a string of 10 takes 11 bytes and variable
  // bytes of 3 take 5. A memo takes none whatever size is given, and a negative string size counts
  // as 0, which leaves 1.
  const Case cases[] = {{ftString, 10, 11}, {ftSmallint, 0, 2}, {ftInteger, 0, 4},
                        {ftLargeint, 0, 8}, {ftBoolean, 0, 2},  {ftFloat, 0, 8},
                        {ftBCD, 0, 8},      {ftDate, 0, 8},     {ftBytes, 3, 3},
                        {ftVarBytes, 3, 5}, {ftMemo, 10, 0},    {ftString, -5, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(FieldDataSize(c.t, c.size), c.dataSize) << FieldTypeName(c.t);
  EXPECT_STREQ(FieldTypeName(ftWideMemo), "WideMemo");
  EXPECT_STREQ(FieldTypeName(static_cast<TFieldType>(200)), "Unknown");
  TMemDataset ds;
  ds.FieldDefs().Add("A", ftInteger);
  ds.FieldDefs().Add("B", ftString, 3);
  EXPECT_EQ(ds.FieldDefs().IndexOf("b"), 1);
  // FieldNo counts from 1, while IndexOf and the index operator count from 0.
  EXPECT_EQ(ds.FieldDefs()[1].FieldNo(), 2);
  EXPECT_THROW(ds.FieldDefs()[2], EListError);
  ds.FieldDefs().Delete(0);
  // Deleting a definition renumbers those after it: B goes from 2 to 1.
  EXPECT_EQ(ds.FieldDefs()[0].FieldNo(), 1);
}

}  // namespace

namespace {

TEST(DataSetSources, ListenersFollowTheDataset) {
  auto ds = MakePeople({{"a", int32_t{1}, 1.0}, {"b", int32_t{2}, 2.0}});
  TDataSource src;
  std::vector<std::string> log;
  src.AddListener([&](TDataSource* s, TDataEvent e, TField* f) {
    // Indexed by the numeric value of the event, so the order of these names must follow that of
    // TDataEvent.
    const char* names[] = {"field", "record", "set", "scroll", "state"};
    std::string line = names[e];
    if (f != nullptr) line += ":" + f->FieldName();
    if (e == deUpdateState) line += ":" + std::to_string(static_cast<int>(s->State()));
    log.push_back(line);
  });
  // The listener is added first so that the notice sent on attaching is logged as well.
  src.SetDataSet(ds.get());
  ds->Next();
  ds->Edit();
  ds->FieldByName("QTY").SetAsInteger(5);
  ds->Post();
  ds->Lookup("NAME", TVariant("a"), "QTY");  // searching does not scroll
  src.SetEnabled(false);
  ds->First();  // not told while disabled
  src.SetEnabled(true);
  ds->Close();
  // Attaching gives state 1 and Next a scroll. Edit gives state 2, the write names its field, and
  // Post reports state 1 before the record change. Lookup adds nothing. Disabling the source
  // reports state 0 although the dataset stays open, enabling reports 1 again, and Close ends with
  // 0.
  const std::vector<std::string> want = {"state:1",   "scroll",  "state:2",
                                         "field:QTY", "state:1", "record",
                                         "state:0",  // disabled
                                         "state:1",   "state:0"};
  EXPECT_EQ(log, want);
}

TEST(DataSetSources, EitherSideMayBeReleasedFirst) {
  auto ds = MakePeople({{"a", int32_t{1}, 1.0}});
  int told = 0;
  {
    TDataSource src;
    src.SetDataSet(ds.get());
    // Added after attaching, so the counter does not include the notice that SetDataSet sends.
    src.AddListener([&](TDataSource*, TDataEvent, TField*) { ++told; });
  }
  ds->Next();  // the released source is no longer told
  EXPECT_EQ(told, 0);
  TDataSource src;
  src.SetDataSet(ds.get());
  int id = src.AddListener([&](TDataSource*, TDataEvent, TField*) { ++told; });
  ds.reset();  // closes (state notice), then the source forgets it
  EXPECT_EQ(src.DataSet(), nullptr);
  EXPECT_EQ(src.State(), dsInactive);
  EXPECT_GT(told, 0);
  // The listener belongs to the source, so its id can still be removed after the dataset is gone.
  src.RemoveListener(id);
}

}  // namespace

namespace {

TEST(DataSetFilter, FindRecordSearchesWithoutFiltering) {
  auto ds = MakePeople({{"a", int32_t{1}, 1.0},
                        {"b", int32_t{2}, 2.0},
                        {"c", int32_t{3}, 3.0},
                        {"d", int32_t{4}, 4.0},
                        {"e", int32_t{5}, 5.0}});
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) {
    accept = d->FieldByName("QTY").AsInteger() % 2 == 0;
  };
  // The steps share one cursor and run in order, each starting where the one before it stopped.
  // Only "b" and "d" match, and a search that fails leaves the cursor in place: FindNext from "d"
  // returns false and stays on "d".
  struct Step {
    std::function<bool()> find;
    bool found;
    const char* at;
  };
  const Step steps[] = {
      {[&] { return ds->FindFirst(); }, true, "b"},  {[&] { return ds->FindNext(); }, true, "d"},
      {[&] { return ds->FindNext(); }, false, "d"},  {[&] { return ds->FindPrior(); }, true, "b"},
      {[&] { return ds->FindPrior(); }, false, "b"}, {[&] { return ds->FindLast(); }, true, "d"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(s.find(), s.found);
    EXPECT_EQ(ds->FieldByName("NAME").AsString(), s.at);
  }
  // Filtering stayed off: plain moves see every record.
  ds->Next();
  // The quantity of "e" is odd, so it would have been skipped if filtering were on.
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "e");
}

}  // namespace

namespace {

TEST(DataSetContract, InMemoryStorage) {
  const TDateTime day = EncodeDate(1999, 12, 31);
  // Tables of no, one and three rows, in which each column is null at least once. The values sit
  // at the edges: the largest 32-bit integer, 1e300, a memo with a zero byte inside, and the date
  // 0.0, which must read as a value and not as null.
  const lum::platform::testing::TExpectedRows tables[] = {
      {},
      {{TVariant("only"), TVariant(int32_t{1}), TVariant::Null(), TVariant(false),
        TVariant::FromDateTime(day), TVariant("memo")}},
      {{TVariant("a"), TVariant(int32_t{-1}), TVariant(0.5), TVariant(true), TVariant::Null(),
        TVariant::Null()},
       {TVariant::Null(), TVariant::Null(), TVariant(-2.25), TVariant::Null(),
        TVariant::FromDateTime(day + 1), TVariant(std::string("bin\0ary", 7))},
       {TVariant("c"), TVariant(int32_t{2147483647}), TVariant(1e300), TVariant(true),
        TVariant::FromDateTime(0.0), TVariant("x")}},
  };
  for (const auto& rows : tables) {
    SCOPED_TRACE(rows.size());
    TMemDataset ds;
    ds.FieldDefs().Add("S", ftString, 8);
    ds.FieldDefs().Add("I", ftInteger);
    ds.FieldDefs().Add("F", ftFloat);
    ds.FieldDefs().Add("B", ftBoolean);
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("M", ftMemo);
    ds.Open();
    for (const auto& r : rows) ds.AppendRecord(r);
    // The check closes and reopens the dataset and leaves it open, as the edit check below
    // requires.
    lum::platform::testing::CheckDatasetReadContract(ds, rows);
    // The edit check changes the first row and deletes the second, so it insists on at least two.
    if (rows.size() >= 2) {
      // The empty numbering stands for records 1 to n. The final false says that the numbers close
      // up after a delete: three rows, one appended and one deleted, end as 1, 2, 3.
      lum::platform::testing::CheckDatasetEditContract(
          ds, rows, {},
          {TVariant("new"), TVariant(int32_t{7}), TVariant::Null(), TVariant(true),
           TVariant::FromDateTime(day - 1), TVariant("added")},
          {TVariant::Null(), TVariant(int32_t{-7}), TVariant(3.5), TVariant(false),
           TVariant::Null(), TVariant("changed")},
          false);
    }
  }
}

}  // namespace
