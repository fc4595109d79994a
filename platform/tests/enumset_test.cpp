#include "platform/enumset.h"

#include <gtest/gtest.h>

using lum::platform::TSet;

namespace {

enum TColour : int { clRed, clGreen, clBlue, clPast = 40 };
using TColours = TSet<TColour, 3>;
enum class TWide : unsigned { w0 = 0, w31 = 31 };

// Built and queried at compile time, as the option sets of the model are.
constexpr TColours kWarm{clRed};
static_assert(kWarm.Contains(clRed) && !kWarm.Contains(clBlue));
static_assert(TColours{clRed, clGreen}.Include(clBlue).Exclude(clRed).Bits() == 0b110u);

}  // namespace

TEST(EnumSet, MembersAreBitsByOrdinal) {
  TColours s{clGreen};
  EXPECT_EQ(s.Bits(), 0b010u);
  s.Include(clBlue).Include(clGreen);
  EXPECT_EQ(s.Bits(), 0b110u);
  EXPECT_TRUE(s.Contains(clBlue));
  EXPECT_FALSE(s.Contains(clRed));
  s.Exclude(clGreen).Exclude(clRed);
  EXPECT_EQ(s, TColours{clBlue});
  EXPECT_NE(s, TColours{});
  EXPECT_TRUE(s.Exclude(clBlue).Empty());
  // The whole word is usable: member 31 is the top bit.
  TSet<TWide> wide{TWide::w0, TWide::w31};
  EXPECT_EQ(wide.Bits(), 0x80000001u);
  EXPECT_EQ(TSet<TWide>::FromBits(0xFFFFFFFFu).Bits(), 0xFFFFFFFFu);
}

// Ordinals outside 0..N-1 (from a file, a cast or a computation) are never
// held and never shift past the word.
TEST(EnumSet, MembersOutsideTheRangeAreNeverHeld) {
  const auto past = static_cast<TColour>(3);
  const auto negative = static_cast<TColour>(-1);
  for (TColour m : {past, clPast, negative}) {
    TColours s{m};
    EXPECT_TRUE(s.Empty()) << m;
    s.Include(clRed).Include(m);
    EXPECT_EQ(s.Bits(), 0b001u) << m;
    EXPECT_FALSE(s.Contains(m)) << m;
    EXPECT_EQ(s.Exclude(m).Bits(), 0b001u) << m;
  }
  EXPECT_EQ(TColours::FromBits(0xFFu).Bits(), 0b111u);
  EXPECT_FALSE(TSet<TColour>{clPast}.Contains(clPast));  // 40 is past 32 bits too
}
