// Contract of a dataset storage, shared by the tests of every storage (the
// in-memory dataset here, the DBF table in its own tests).
// CheckDatasetReadContract: given an open dataset and the rows it must show,
// in order (a null variant for no value, an empty text where the storage may
// show either), checks navigation in both
// directions, Bof/Eof, record numbers and counts, bookmarks, Locate and
// Lookup on every field, field values through Value() and AsString(), and
// that reading never changes the position.
// CheckDatasetEditContract: appends, edits and deletes through the dataset,
// posted and cancelled, then the read contract over the result (reopened).
// Use inside a GoogleTest test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/dataset.h"
#include "platform/variant.h"

namespace lum::platform::testing {

using TExpectedRows = std::vector<std::vector<TVariant>>;

// How a storage numbers its records. A table file keeps a deleted record in
// place: the records it shows carry their numbers in the file, and the count
// is that of the file.
struct TRecordNumbering {
  std::vector<int> recNos;  // RecNo of each shown row; empty: 1..n
  int recordCount = -1;     // RecordCount; -1: the number of shown rows
};

// An empty text: a storage may show it as no value (a table file's blank
// character field) or as an empty text (a table file's memo of no bytes).
inline bool IsEmptyText(const TVariant& v) {
  return v.VarType() == varString && v.AsString().empty();
}

inline void ExpectRow(TDataSet& ds, const std::vector<TVariant>& row, size_t index) {
  SCOPED_TRACE("row " + std::to_string(index + 1));
  ASSERT_EQ(static_cast<size_t>(ds.FieldCount()), row.size());
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& f = ds.Fields()[i];
    SCOPED_TRACE(f.FieldName());
    const TVariant& want = row[static_cast<size_t>(i)];
    TVariant have = f.Value();
    if (IsEmptyText(want)) {
      EXPECT_EQ(f.AsString(), "");
      EXPECT_TRUE(have.IsNull() || IsEmptyText(have)) << "have " << have.AsString();
      continue;
    }
    EXPECT_EQ(f.IsNull(), want.IsClear());
    EXPECT_EQ(have.IsNull(), want.IsClear());
    if (!want.IsClear()) {
      EXPECT_EQ(VarCompareValue(have, want), 0)
          << "have " << have.AsString() << ", want " << want.AsString();
    } else {
      EXPECT_EQ(f.AsString(), "");
    }
  }
}

inline bool SameValue(const TVariant& a, const TVariant& b) {
  if (IsEmptyText(a) || IsEmptyText(b))
    return (IsEmptyText(a) || a.IsClear()) && (IsEmptyText(b) || b.IsClear());
  if (a.IsClear() || b.IsClear()) return a.IsClear() && b.IsClear();
  return VarCompareValue(a, b) == 0;
}

inline bool IsTextField(const TField& f) {
  return f.DataType() == ftString || f.DataType() == ftFixedChar || f.DataType() == ftWideString;
}

inline std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Locate and Lookup on every field: each value lands on the first row that
// holds it; Lookup answers that row's value of another field and keeps the
// position; a value no row holds and a failed Locate keep the position too.
inline void CheckLocateAndLookup(TDataSet& ds, const TExpectedRows& rows) {
  const size_t n = rows.size(), fields = static_cast<size_t>(ds.FieldCount());
  if (n == 0) {
    ds.First();
    EXPECT_FALSE(ds.Locate(ds.Fields()[0].FieldName(), TVariant::Null(), TLocateOptions{}));
    return;
  }
  auto firstHolding = [&](auto match) {
    for (size_t j = 0; j < n; ++j)
      if (match(rows[j])) return j;
    return n;
  };
  for (size_t c = 0; c < fields; ++c) {
    TField& key = ds.Fields()[static_cast<int>(c)];
    const std::string name = key.FieldName();
    if (key.IsBlob() && !IsTextField(key) && key.DataType() != ftMemo) continue;
    const size_t other = (c + 1) % fields;
    const std::string otherName = ds.Fields()[static_cast<int>(other)].FieldName();
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE("Locate " + name + " = value of row " + std::to_string(i + 1));
      const TVariant& v = rows[i][c];
      const size_t j = firstHolding([&](const auto& r) { return SameValue(r[c], v); });
      ds.Last();
      const TBookmark before = ds.GetBookmark();
      TVariant found = ds.Lookup(name, v, otherName);
      EXPECT_EQ(ds.CompareBookmarks(ds.GetBookmark(), before), 0) << "Lookup moved";
      EXPECT_TRUE(SameValue(found, rows[j][other]))
          << "Lookup gave " << found.AsString() << ", want " << rows[j][other].AsString();
      ASSERT_TRUE(ds.Locate(name, v, TLocateOptions{}));
      EXPECT_FALSE(ds.Eof());
      ExpectRow(ds, rows[j], j);
    }
    if (IsTextField(key)) {
      // A value no row holds; then a case-insensitive prefix of a row's text.
      ds.First();
      const TBookmark first = ds.GetBookmark();
      EXPECT_FALSE(ds.Locate(name, TVariant("\x7f~absent~"), TLocateOptions{}));
      EXPECT_EQ(ds.CompareBookmarks(ds.GetBookmark(), first), 0) << "a failed Locate moved";
      EXPECT_TRUE(ds.Lookup(name, TVariant("\x7f~absent~"), otherName).IsNull());
      for (size_t i = 0; i < n; ++i) {
        if (rows[i][c].IsClear() || rows[i][c].AsString().empty()) continue;
        std::string prefix = rows[i][c].AsString().substr(0, 1);
        for (char& ch : prefix)
          ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const size_t j = firstHolding([&](const auto& r) {
          return !r[c].IsClear() && LowerAscii(r[c].AsString()).rfind(LowerAscii(prefix), 0) == 0;
        });
        SCOPED_TRACE("Locate " + name + " by prefix " + prefix);
        ASSERT_TRUE(ds.Locate(name, TVariant(prefix), {loCaseInsensitive, loPartialKey}));
        ExpectRow(ds, rows[j], j);
      }
    }
  }
  // Two key fields at once.
  if (fields >= 2) {
    for (size_t i = 0; i < n; ++i) {
      const size_t j = firstHolding([&](const auto& r) {
        return SameValue(r[0], rows[i][0]) && SameValue(r[1], rows[i][1]);
      });
      const std::string names = ds.Fields()[0].FieldName() + ";" + ds.Fields()[1].FieldName();
      SCOPED_TRACE("Locate " + names + " = values of row " + std::to_string(i + 1));
      ASSERT_TRUE(
          ds.Locate(names, TVariant::FromArray({rows[i][0], rows[i][1]}), TLocateOptions{}));
      ExpectRow(ds, rows[j], j);
    }
  }
}

inline void CheckDatasetReadContract(TDataSet& ds, const TExpectedRows& rows,
                                     const TRecordNumbering& numbering = {}) {
  ASSERT_TRUE(ds.Active());
  const int n = static_cast<int>(rows.size());
  auto recNo = [&](int i) {
    return numbering.recNos.empty() ? i + 1 : numbering.recNos[static_cast<size_t>(i)];
  };
  ASSERT_TRUE(numbering.recNos.empty() || numbering.recNos.size() == rows.size());
  EXPECT_EQ(ds.FieldCount(), ds.FieldDefs().Count());
  EXPECT_EQ(ds.RecordCount(), numbering.recordCount >= 0 ? numbering.recordCount : n);

  // Forward walk.
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.Eof(), n == 0);
  EXPECT_EQ(ds.IsEmpty(), n == 0);
  std::vector<TBookmark> marks;
  for (int i = 0; i < n; ++i) {
    ASSERT_FALSE(ds.Eof()) << "ended after " << i << " of " << n << " records";
    EXPECT_EQ(ds.RecNo(), recNo(i));
    ExpectRow(ds, rows[static_cast<size_t>(i)], static_cast<size_t>(i));
    ExpectRow(ds, rows[static_cast<size_t>(i)], static_cast<size_t>(i));  // reading twice is stable
    marks.push_back(ds.GetBookmark());
    EXPECT_FALSE(marks.back().empty());
    ds.Next();
  }
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.MoveBy(1), 0);
  if (n > 0) {
    ExpectRow(ds, rows.back(), static_cast<size_t>(n - 1));  // the last record stays current
  } else {
    EXPECT_TRUE(ds.GetBookmark().empty());
  }

  // Backward walk.
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  for (int i = n - 1; i >= 0; --i) {
    ASSERT_FALSE(ds.Bof());
    ExpectRow(ds, rows[static_cast<size_t>(i)], static_cast<size_t>(i));
    ds.Prior();
  }
  EXPECT_TRUE(ds.Bof());

  // Bookmarks return to their record and order like the records.
  for (int i = n - 1; i >= 0; --i) {
    ds.GotoBookmark(marks[static_cast<size_t>(i)]);
    ExpectRow(ds, rows[static_cast<size_t>(i)], static_cast<size_t>(i));
    EXPECT_EQ(ds.CompareBookmarks(marks[static_cast<size_t>(i)], marks[static_cast<size_t>(i)]), 0);
    if (i > 0) {
      EXPECT_LT(
          ds.CompareBookmarks(marks[static_cast<size_t>(i - 1)], marks[static_cast<size_t>(i)]), 0);
    }
  }

  CheckLocateAndLookup(ds, rows);

  // Reopening shows the same rows.
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);
  ds.Open();
  EXPECT_EQ(ds.Eof(), n == 0);
  if (n > 0) ExpectRow(ds, rows[0], 0);
}

// Sets the fields of the current record (in edit or insert state) to `values`
// in field order; a null variant clears the field.
inline void SetRow(TDataSet& ds, const std::vector<TVariant>& values) {
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const TVariant& v = values[static_cast<size_t>(i)];
    if (v.IsClear())
      ds.Fields()[i].Clear();
    else
      ds.Fields()[i].SetValue(v);
  }
}

// Edits of an open dataset showing `rows` (at least two) numbered as
// `numbering` says: a cancelled append leaves nothing, `added` is appended
// and shows last, an edit of the first row to `changed` is posted, one of the
// last row is cancelled, the second row is deleted. Then the read contract
// over the result, which reopens the dataset. `deletedKeepTheirNumber`: the
// storage marks a deleted record and goes on counting it (a table file)
// instead of renumbering the rest. `after` receives the rows shown at the end.
inline void CheckDatasetEditContract(TDataSet& ds, TExpectedRows rows,
                                     const TRecordNumbering& numbering,
                                     const std::vector<TVariant>& added,
                                     const std::vector<TVariant>& changed,
                                     bool deletedKeepTheirNumber, TExpectedRows* after = nullptr) {
  ASSERT_TRUE(ds.Active());
  ASSERT_GE(rows.size(), 2u);
  std::vector<int> recNos = numbering.recNos;
  for (int i = static_cast<int>(recNos.size()); i < static_cast<int>(rows.size()); ++i)
    recNos.push_back(i + 1);
  int count = numbering.recordCount >= 0 ? numbering.recordCount : static_cast<int>(rows.size());
  {
    SCOPED_TRACE("cancelled append");
    ds.Append();
    SetRow(ds, added);
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), count);
    ds.Last();
    ExpectRow(ds, rows.back(), rows.size() - 1);
  }
  {
    SCOPED_TRACE("posted append");
    ds.Append();
    SetRow(ds, added);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), count + 1);
    ExpectRow(ds, added, rows.size());
    rows.push_back(added);
    recNos.push_back(++count);
  }
  {
    SCOPED_TRACE("posted edit of the first row");
    ds.First();
    ds.Edit();
    SetRow(ds, changed);
    ds.Post();
    ExpectRow(ds, changed, 0);
    rows[0] = changed;
    ds.Next();
    ExpectRow(ds, rows[1], 1);
  }
  {
    SCOPED_TRACE("cancelled edit of the last row");
    ds.Last();
    ds.Edit();
    SetRow(ds, changed);
    ds.Cancel();
    ExpectRow(ds, rows.back(), rows.size() - 1);
  }
  {
    SCOPED_TRACE("deleted second row");
    ds.First();
    ds.Next();
    ds.Delete();
    rows.erase(rows.begin() + 1);
    ExpectRow(ds, rows[1], 1);  // the next row becomes current
    recNos.erase(recNos.begin() + 1);
    if (!deletedKeepTheirNumber) {
      count = static_cast<int>(rows.size());
      for (int i = 0; i < count; ++i) recNos[static_cast<size_t>(i)] = i + 1;
    }
  }
  SCOPED_TRACE("after the edits");
  CheckDatasetReadContract(ds, rows, TRecordNumbering{recNos, count});
  if (after) *after = rows;
}

}  // namespace lum::platform::testing
