/*
 * Checks that the generator repeats its sequence for a given seed, stays in its range, and gets
 * its state back when a ScopedSeed ends.
 */
#include "platform/random/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace plat::random {
namespace {

TEST(Random, SameSeedSameSequence) {
  ScopedSeed s(12345);
  std::array<int, 8> first{};
  for (int& v : first) v = next();
  // Starts over within the scope, so the second run of eight draws must match the first.
  seed(12345);
  for (int v : first) EXPECT_EQ(next(), v);
}

TEST(Random, ValuesStayWithin15BitsAndSpreadOverTheRange) {
  ScopedSeed s(1);
  int lo = kMax, hi = 0;
  std::set<int> seen;
  for (int i = 0; i < 20000; ++i) {
    const int v = next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kMax);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    seen.insert(v);
  }
  EXPECT_LT(lo, 100);
  EXPECT_GT(hi, kMax - 100);
  // 20000 draws over about 32768 values should give roughly 15000 different ones, so 10000 leaves
  // a wide margin.
  EXPECT_GT(seen.size(), 10000u);
  const double u = unit();
  EXPECT_GE(u, 0.0);
  EXPECT_LT(u, 1.0);
}

TEST(Random, ScopedSeedRestoresTheOuterSequence) {
  seed(7);
  const int a = next();
  seed(7);
  {
    ScopedSeed inner(99);
    next();
  }
  EXPECT_EQ(next(), a);
}

}  // namespace
}  // namespace plat::random
