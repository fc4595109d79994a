/*
 * Checks how a variant converts to text, numbers, currency and dates, and how two variants
 * compare. Tables pair a value with its expected result, or with a flag saying that the conversion
 * must throw. Across the tests three outcomes are kept apart: empty converts to zero, Null refuses
 * numeric conversion, and a number that doesn't fit raises an overflow error instead of a cast
 * error. Loose comparison through VarCompareValue and strict comparison through Identical are
 * tested separately because they disagree on purpose.
 */
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "platform/datetime.h"

using namespace lum::platform;

namespace {

struct StrCase {
  TVariant v;
  const char* want;
};

TEST(Variant, TextForms) {
  // The integer 9007199254740993 is 2^53 + 1, which a double can't hold, so the row fails if the
  // text goes through floating point. A date at midnight prints without a time.
  const StrCase cases[] = {
      {TVariant(), ""},
      {TVariant::Null(), ""},
      {TVariant(true), "True"},
      {TVariant(false), "False"},
      {TVariant(int32_t{-42}), "-42"},
      {TVariant(int64_t{9007199254740993}), "9007199254740993"},
      {TVariant(1.5), "1.5"},
      {TVariant(0.1), "0.1"},
      {TVariant(Currency::FromRaw(12345)), "1.2345"},
      {TVariant(Currency::FromRaw(-50000)), "-5"},
      {TVariant::FromDateTime(EncodeDate(2024, 1, 31)), "2024-01-31"},
      {TVariant::FromDateTime(EncodeDateTime(2024, 1, 31, 13, 5, 9, 0)), "2024-01-31 13:05:09"},
      {TVariant(std::string("abc")), "abc"},
  };
  for (const auto& c : cases) {
    // Empty and Null both give an empty text, so the type name is what identifies the failing row.
    SCOPED_TRACE(VarTypeName(c.v.VarType()));
    EXPECT_EQ(c.v.AsString(), c.want);
  }
}

// Every conversion of every kind of value: the expected number, or a throw.
struct NumCase {
  TVariant v;
  // A false Ok flag means that the conversion has to throw, and the value beside it is then
  // ignored.
  bool boolOk;
  bool b;
  bool intOk;
  int64_t i;
  bool dblOk;
  double d;
};

TEST(Variant, NumericConversions) {
  // Empty and the empty text convert to false and zero, while Null and a lone blank are refused.
  // Text goes through its number, so "1.5" becomes the integer 2 by rounding to even. The words
  // true and false work as booleans but not as numbers.
  const NumCase cases[] = {
      {TVariant(), true, false, true, 0, true, 0.0},
      {TVariant::Null(), false, false, false, 0, false, 0},
      {TVariant(true), true, true, true, 1, true, 1.0},
      {TVariant(int32_t{7}), true, true, true, 7, true, 7.0},
      {TVariant(int64_t{-3}), true, true, true, -3, true, -3.0},
      {TVariant(0.0), true, false, true, 0, true, 0.0},
      // Doubles to integers round half to even.
      {TVariant(2.5), true, true, true, 2, true, 2.5},
      {TVariant(3.5), true, true, true, 4, true, 3.5},
      {TVariant(-2.5), true, true, true, -2, true, -2.5},
      {TVariant(Currency::FromRaw(25000)), true, true, true, 2, true, 2.5},
      {TVariant(Currency::FromRaw(35000)), true, true, true, 4, true, 3.5},
      {TVariant(Currency::FromRaw(-15000)), true, true, true, -2, true, -1.5},
      {TVariant(Currency::FromRaw(12501)), true, true, true, 1, true, 1.2501},
      {TVariant("12"), true, true, true, 12, true, 12.0},
      {TVariant("1.5"), true, true, true, 2, true, 1.5},  // a number is a boolean
      {TVariant("true"), true, true, false, 0, false, 0},
      {TVariant("False"), true, false, false, 0, false, 0},
      {TVariant("abc"), false, false, false, 0, false, 0},
      // The empty text reads as empty; blanks do not.
      {TVariant(""), true, false, true, 0, true, 0.0},
      {TVariant(" "), false, false, false, 0, false, 0},
  };
  for (const auto& c : cases) {
    // The trace calls AsString, which throws for arrays, so an array can't be added to this table.
    SCOPED_TRACE(std::string(VarTypeName(c.v.VarType())) + " " + c.v.AsString());
    if (c.boolOk)
      EXPECT_EQ(c.v.AsBoolean(), c.b);
    else
      EXPECT_THROW(c.v.AsBoolean(), EVariantTypeCastError);
    if (c.intOk)
      EXPECT_EQ(c.v.AsInt64(), c.i);
    else
      EXPECT_THROW(c.v.AsInt64(), EVariantTypeCastError);
    if (c.dblOk)
      EXPECT_DOUBLE_EQ(c.v.AsDouble(), c.d);
    else
      EXPECT_THROW(c.v.AsDouble(), EVariantTypeCastError);
  }
}

TEST(Variant, CurrencyAndDateConversions) {
  // Doubles to currency round to the nearest 1/10000.
  EXPECT_EQ(TVariant(1.23456).AsCurrency().value, 12346);
  EXPECT_EQ(TVariant(int32_t{3}).AsCurrency().value, 30000);
  EXPECT_EQ(TVariant("2.5").AsCurrency().value, 25000);
  EXPECT_EQ(TVariant().AsCurrency().value, 0);
  // Null has no amount, whereas an empty variant and an empty text both count as zero.
  EXPECT_THROW(TVariant::Null().AsCurrency(), EVariantTypeCastError);
  EXPECT_EQ(TVariant("").AsCurrency().value, 0);
  EXPECT_THROW(TVariant("x").AsCurrency(), EVariantTypeCastError);
  // The type can be converted but the amount doesn't fit, hence the overflow error and not the
  // cast error.
  EXPECT_THROW(TVariant(1e300).AsCurrency(), EVariantOverflowError);

  TDateTime d = EncodeDate(2024, 1, 31);
  EXPECT_DOUBLE_EQ(TVariant("2024-01-31").AsDateTime(), d);
  EXPECT_DOUBLE_EQ(TVariant::FromDateTime(d + 0.5).AsDateTime(), d + 0.5);
  // A plain number is taken as a day number.
  EXPECT_DOUBLE_EQ(TVariant(int32_t{2}).AsDateTime(), 2.0);
  EXPECT_DOUBLE_EQ(TVariant().AsDateTime(), 0.0);
  EXPECT_DOUBLE_EQ(TVariant("").AsDateTime(), 0.0);
  EXPECT_THROW(TVariant("31/31/2024").AsDateTime(), EVariantTypeCastError);
}

TEST(Variant, OverflowsRaiseInsteadOfWrapping) {
  EXPECT_THROW(TVariant(int64_t{1} << 40).AsInteger(), EVariantOverflowError);
  // The smallest 32-bit value still fits although it arrives as 64 bits, so the range check must
  // include both ends.
  EXPECT_EQ(TVariant(int64_t{-2147483648LL}).AsInteger(), std::numeric_limits<int32_t>::min());
  EXPECT_THROW(TVariant(1e19).AsInt64(), EVariantOverflowError);
  // NaN and infinity are doubles, a type that converts, so they are reported as overflow too.
  EXPECT_THROW(TVariant(std::nan("")).AsInt64(), EVariantOverflowError);
  EXPECT_THROW(TVariant(INFINITY).AsInt64(), EVariantOverflowError);
  EXPECT_EQ(TVariant(Currency::FromRaw(std::numeric_limits<int64_t>::min())).AsInt64(),
            -922337203685478);  // ...477.5808 rounds away
}

TEST(Variant, CastErrorNamesBothTypes) {
  // The text of the exception is compared, source type first and target type second. FAIL ends the
  // test if nothing was thrown.
  try {
    TVariant::Null().AsInt64();
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Int64)");
  }
  try {
    TVariant("x").AsDouble();
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Double)");
  }
}

TEST(Variant, Arrays) {
  TVariant a = TVariant::FromArray({TVariant(int32_t{1}), TVariant("x")});
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(a.ArrayCount(), 2u);
  EXPECT_EQ(a.ArrayItem(1).AsString(), "x");
  // Items are counted from 0, so index 2 is one past the end of a two-item array.
  EXPECT_THROW(a.ArrayItem(2), ERangeError);
  // Asking a plain value for its item count is an error; it isn't treated as an array of one.
  EXPECT_THROW(TVariant(1.0).ArrayCount(), EVariantError);
  EXPECT_THROW(a.AsInt64(), EVariantTypeCastError);
  EXPECT_THROW(a.AsString(), EVariantTypeCastError);
}

struct CmpCase {
  TVariant a, b;
  // ci makes text comparison ignore letter case.
  bool ci;
  int want;
};

TEST(Variant, CompareValue) {
  // Numbers of different types compare by value, and two 64-bit integers compare exactly: 2^53 + 1
  // and 2^53 would be equal as doubles. Against a number, text is read as a number where possible,
  // so "10" is above 9 although it sorts before it as text. Null equals empty and lies below zero.
  // Arrays are decided by the first item that differs.
  const CmpCase cases[] = {
      {TVariant(), TVariant::Null(), false, 0},
      {TVariant::Null(), TVariant(int32_t{0}), false, -1},
      {TVariant("a"), TVariant::Null(), false, 1},
      {TVariant(int32_t{2}), TVariant(int64_t{2}), false, 0},
      {TVariant(int32_t{2}), TVariant(2.0), false, 0},
      {TVariant(int64_t{9007199254740993}), TVariant(int64_t{9007199254740992}), false, 1},
      {TVariant(Currency::FromRaw(15000)), TVariant(1.5), false, 0},
      {TVariant("abc"), TVariant("abd"), false, -1},
      {TVariant("ABC"), TVariant("abc"), false, -1},
      {TVariant("ABC"), TVariant("abc"), true, 0},
      {TVariant("ab"), TVariant("abc"), false, -1},
      {TVariant("10"), TVariant(int32_t{9}), false, 1},  // text read as a number
      {TVariant("x"), TVariant(int32_t{9}), false, 1},   // text against text form "9"
      {TVariant(true), TVariant(int32_t{1}), false, 0},
      {TVariant::FromArray({TVariant(int32_t{1}), TVariant("b")}),
       TVariant::FromArray({TVariant(int32_t{1}), TVariant("a")}), false, 1},
  };
  for (const auto& c : cases) {
    // Arrays have no text form, so they get a fixed label. The test looks at a alone, so a row
    // with an array in b needs one in a as well.
    SCOPED_TRACE(c.a.IsArray() ? "array" : c.a.AsString() + " vs " + c.b.AsString());
    EXPECT_EQ(VarCompareValue(c.a, c.b, c.ci), c.want);
    // Swapping the operands has to flip the sign, since sorting relies on a comparison being
    // consistent in both directions. It also pins the results to exactly -1, 0 and 1.
    EXPECT_EQ(VarCompareValue(c.b, c.a, c.ci), -c.want);
  }
}

// Identical looks at the type before the value. A 32-bit and a 64-bit 1 differ here, as do empty
// and Null, although VarCompareValue calls such pairs equal.
TEST(Variant, IdenticalNeedsSameTypeAndValue) {
  EXPECT_TRUE(TVariant("a").Identical(TVariant("a")));
  EXPECT_FALSE(TVariant(int32_t{1}).Identical(TVariant(int64_t{1})));
  EXPECT_FALSE(TVariant().Identical(TVariant::Null()));
  EXPECT_TRUE(TVariant::Null().Identical(TVariant::Null()));
  EXPECT_FALSE(TVariant(1.0).Identical(TVariant::FromDateTime(1.0)));
}

}  // namespace
