/*
 * Pins down the clamping, range checking, rounding and 64-bit conversion helpers with tables of
 * inputs and exact results. The functions keep no state here, so the cases are independent of each
 * other. Most of the care goes into the edges: swapped bounds, NaN, ties, and values beyond the
 * range of the target integer.
 */
#include "common/limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qd {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Limits, ClampsTakeBoundsInEitherOrder) {
  // The INT32_MIN and INT32_MAX rows would expose a clamp that compares by subtracting, since the
  // difference overflows. The float version still gives 1 for INT32_MAX, although the input is
  // rounded on conversion.
  const struct { int32_t v, a, b, want; } kCases[] = {
      {5, 10, 0, 5}, {-3, 10, 0, 0}, {12, 10, 0, 10}, {5, 0, 10, 5}, {-3, 0, 10, 0},
      {12, 0, 10, 10}, {7, 7, 7, 7}, {INT32_MIN, -1, 1, -1}, {INT32_MAX, -1, 1, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.v << " in " << c.a << ".." << c.b);
    EXPECT_EQ(lim(c.v, c.a, c.b), c.want);
    EXPECT_EQ(liml(c.v, c.a, c.b), c.want);
    EXPECT_EQ(liml64(c.v, c.a, c.b), c.want);
    EXPECT_EQ(limf(float(c.v), float(c.a), float(c.b)), float(c.want));
    EXPECT_EQ(limd(c.v, c.a, c.b), double(c.want));
  }
}

TEST(Limits, UnsignedClampsCompareUnsigned) {
  // Read as a signed number, 0x80000000 is negative and would clamp to 0 instead of the upper
  // bound.
  EXPECT_EQ(limlu(0x80000000u, 0, 0x7FFFFFFFu), 0x7FFFFFFFu);
  EXPECT_EQ(limlu(0x80000000u, 0x7FFFFFFFu, 0), 0x7FFFFFFFu);
  EXPECT_EQ(liml64u(UINT64_MAX, 1, 1ull << 40), 1ull << 40);
  EXPECT_EQ(liml64u(0, 1ull << 40, 5), 5u);
}

TEST(Limits, NaNClampsToTheSmallerBound) {
  EXPECT_EQ(limd(kNaN, 3.0, -2.0), -2.0);
  EXPECT_EQ(limd(kNaN, -2.0, 3.0), -2.0);
  EXPECT_EQ(limf(std::nanf(""), 9.0f, 1.0f), 1.0f);
}

TEST(Limits, RangeChecksFallBackToTheDefault) {
  EXPECT_EQ(check_val_i(7, 1, 5, 3), 3);
  EXPECT_EQ(check_val_i(5, 1, 5, 3), 5);
  EXPECT_EQ(check_val_i(1, 1, 5, 3), 1);
  EXPECT_EQ(check_val_i(2, 5, 1, 3), 3);  // bounds are not reordered
  EXPECT_EQ(check_val_l(-9, -10, 0, 1), -9);
  EXPECT_EQ(check_val_lu(0xFFFFFFFFu, 0, 10, 4), 4u);
  EXPECT_EQ(check_val_d(kNaN, -1, 1, 0.5), 0.5);
  EXPECT_EQ(check_val_f(std::nanf(""), -1, 1, 0.25f), 0.25f);
  EXPECT_EQ(check_val_d(0.75, 0, 1, 0.5), 0.75);
}

TEST(Limits, RoundingRules) {
  // The four functions part near whole numbers and at ties. round_dwn cuts toward zero but takes
  // 2.995 as 3; get_int does the same with a wider margin, so 2.98 gives 3 while 3.97 stays 3. At
  // a tie, round turns -2.5 into -2 and round_fraction turns it into -3. A result of -0.0 would
  // also pass, as it compares equal to 0.0.
  const struct { double x, dwn; int32_t gi; double rnd, frac; } kCases[] = {
      //  x        round_dwn  get_int  round   round_fraction
      {2.98, 2.0, 3, 3.0, 3.0},     {2.995, 3.0, 3, 3.0, 3.0},  {-2.995, -3.0, -3, -3.0, -3.0},
      {0.995, 1.0, 1, 1.0, 1.0},    {3.97, 3.0, 3, 4.0, 4.0},   {3.985, 3.0, 4, 4.0, 4.0},
      {-0.985, 0.0, -1, -1.0, -1.0}, {2.5, 2.0, 2, 2.0, 2.0},   {2.51, 2.0, 2, 3.0, 3.0},
      {-2.5, -2.0, -2, -2.0, -3.0}, {-2.7, -2.0, -2, -3.0, -3.0}, {4.0, 4.0, 4, 4.0, 4.0},
      {2.6, 2.0, 2, 3.0, 3.0},      {-1.3, -1.0, -1, -1.0, -1.0}, {-1.7, -1.0, -1, -2.0, -2.0},
      {0.0, 0.0, 0, 0.0, 0.0},      {-0.3, 0.0, 0, 0.0, 0.0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(round_dwn(c.x), c.dwn);
    EXPECT_EQ(get_int(c.x), c.gi);
    EXPECT_EQ(qd::round(c.x), c.rnd);
    EXPECT_EQ(round_fraction(c.x), c.frac);
  }
}

TEST(Limits, RoundToFractionAndTo64Bits) {
  // The value is scaled, rounded and scaled back: 123.456 becomes 123 and then 0.123.
  EXPECT_DOUBLE_EQ(RoundFraction(0.123456, 1000), 0.123);
  EXPECT_EQ(RoundFraction(2000000.4, 1000), 2000000.4);  // product above 1e9: unchanged
  EXPECT_DOUBLE_EQ(RoundFraction(-0.5004, 1000), -0.5);
  EXPECT_EQ(RoundRealToNearest64Integer(1.0e12 + 0.7), 1000000000001LL);
  EXPECT_EQ(RoundRealToNearest64Integer(-7.2), -7);
  EXPECT_EQ(RoundRealToNearest64Integer(-7.6), -8);
  EXPECT_EQ(UI64_2dbl((1ull << 32) + 1), 4294967297.0);
  // A double cannot hold 2^64 - 1; the nearest one is 2^64, which is the number expected here.
  EXPECT_EQ(UI64_2dbl(UINT64_MAX), 18446744073709551616.0);
  EXPECT_EQ(I64_2dbl(-(1ll << 40)), -1099511627776.0);
}

// Values that no integer of the target holds stop at its ends, and NaN gives 0: a plain cast
// of them is undefined.
TEST(Limits, ConversionsBeyondTheTargetRangeSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct { double x; int32_t gi; int64_t r64; } kCases[] = {
      {nan, 0, 0},
      {inf, INT32_MAX, INT64_MAX},
      {-inf, INT32_MIN, INT64_MIN},
      {3e9, INT32_MAX, 3000000000LL},
      {-3e9, INT32_MIN, -3000000000LL},
      {2147483647.5, INT32_MAX, 2147483648LL},
      {-2147483648.4, INT32_MIN, -2147483648LL},
      {1e19, INT32_MAX, INT64_MAX},
      {-1e19, INT32_MIN, INT64_MIN},
      {9223372036854775807.0, INT32_MAX, INT64_MAX},  // 2^63: one past the 64-bit range
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(get_int(c.x), c.gi);
    EXPECT_EQ(RoundRealToNearest64Integer(c.x), c.r64);
  }
  EXPECT_EQ(RoundFraction(nan, 1000), 0.0);
  // Only large positive products are passed through. A large negative one stops at INT32_MIN
  // before the division, so -inf with 10 gives -214748364.8.
  EXPECT_EQ(RoundFraction(-inf, 10), static_cast<double>(INT32_MIN) / 10);
  EXPECT_EQ(RoundFraction(-1e12, 1000), static_cast<double>(INT32_MIN) / 1000);
  EXPECT_EQ(RoundFraction(inf, 10), inf);  // above 1e9: unchanged
}

}  // namespace
}  // namespace qd
