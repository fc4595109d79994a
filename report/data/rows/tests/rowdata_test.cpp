// Key texts of the master/detail link and ISO 8601 date-times.
#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "report/data/rows/lumreportrowdata.h"

namespace {

using lum::platform::Currency;
using lum::platform::TVariant;
using namespace lum::report;

TEST(RowData, KeysOfEqualValuesAreEqualAcrossKinds) {
  const std::pair<TVariant, TVariant> same[] = {
      {TVariant(int32_t{7}), TVariant(int64_t{7})},
      {TVariant(int64_t{7}), TVariant(7.0)},
      {TVariant(Currency::FromInt(7)), TVariant(int64_t{7})},
      {TVariant(Currency::FromDouble(2.5)), TVariant(2.5)},
      {TVariant("AB  "), TVariant("AB")},
      {TVariant(true), TVariant(true)},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(LinkKeyText(a), LinkKeyText(b)) << a.AsString();
  const std::pair<TVariant, TVariant> different[] = {
      {TVariant(int64_t{7}), TVariant(7.5)},
      {TVariant("7"), TVariant(int64_t{7})},
      {TVariant(" AB"), TVariant("AB")},
      {TVariant("ab"), TVariant("AB")},
  };
  for (const auto& [a, b] : different) EXPECT_NE(LinkKeyText(a), LinkKeyText(b)) << a.AsString();
  EXPECT_FALSE(LinkKeyText(TVariant::Null()));
  EXPECT_FALSE(LinkKeyOf({TVariant(int64_t{1}), TVariant::Null()}));
  // Parts cannot run into each other.
  EXPECT_NE(LinkKeyOf({TVariant("a"), TVariant("bc")}), LinkKeyOf({TVariant("ab"), TVariant("c")}));
}

TEST(RowData, IsoDateTimes) {
  using lum::platform::EncodeDateTime;
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"2024-02-29", true, EncodeDateTime(2024, 2, 29, 0, 0, 0, 0)},
      {"2024-02-29T13:45", true, EncodeDateTime(2024, 2, 29, 13, 45, 0, 0)},
      {"2024-02-29 13:45:10", true, EncodeDateTime(2024, 2, 29, 13, 45, 10, 0)},
      {"2024-02-29T13:45:10.25", true, EncodeDateTime(2024, 2, 29, 13, 45, 10, 250)},
      {"1899-12-29 12:00", true, EncodeDateTime(1899, 12, 29, 12, 0, 0, 0)},
      {"2023-02-29", false, 0},
      {"2024-2-9", false, 0},
      {"2024-02-29T25:00", false, 0},
      {"2024-02-29T13:45Z", false, 0},
      {"2024-02-29x", false, 0},
  };
  for (const Case& c : cases) {
    lum::platform::TDateTime dt = 0;
    EXPECT_EQ(TryParseIsoDateTime(c.text, dt), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(dt, c.value) << c.text;
    }
  }
}

}  // namespace
