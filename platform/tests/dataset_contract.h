// Read-side contract of a dataset storage, shared by the tests of every
// storage (the in-memory dataset here, the DBF table in its own tests): given
// an open dataset and the rows it must show, in order (a null variant for an
// empty value), checks navigation in both directions, Bof/Eof, record numbers
// and counts, bookmarks, field values through Value() and AsString(), and that
// reading never changes the position. Use inside a GoogleTest test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset.h"
#include "platform/variant.h"

namespace lum::platform::testing {

using TExpectedRows = std::vector<std::vector<TVariant>>;

inline void ExpectRow(TDataSet& ds, const std::vector<TVariant>& row, size_t index) {
  SCOPED_TRACE("row " + std::to_string(index + 1));
  ASSERT_EQ(static_cast<size_t>(ds.FieldCount()), row.size());
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& f = ds.Fields()[i];
    SCOPED_TRACE(f.FieldName());
    const TVariant& want = row[static_cast<size_t>(i)];
    TVariant have = f.Value();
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

inline void CheckDatasetReadContract(TDataSet& ds, const TExpectedRows& rows) {
  ASSERT_TRUE(ds.Active());
  const int n = static_cast<int>(rows.size());
  EXPECT_EQ(ds.FieldCount(), ds.FieldDefs().Count());
  EXPECT_EQ(ds.RecordCount(), n);

  // Forward walk.
  ds.First();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.Eof(), n == 0);
  EXPECT_EQ(ds.IsEmpty(), n == 0);
  std::vector<TBookmark> marks;
  for (int i = 0; i < n; ++i) {
    ASSERT_FALSE(ds.Eof()) << "ended after " << i << " of " << n << " records";
    EXPECT_EQ(ds.RecNo(), i + 1);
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

  // Reopening shows the same rows.
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);
  ds.Open();
  EXPECT_EQ(ds.Eof(), n == 0);
  if (n > 0) ExpectRow(ds, rows[0], 0);
}

}  // namespace lum::platform::testing
