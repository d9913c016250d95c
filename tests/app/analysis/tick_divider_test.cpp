// The bin division by a precomputed reciprocal equals the plain division for every width and
// count it is chosen for, at the edges where a rounded reciprocal would be off by one.
#include "app/analysis/tick_divider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using tpxm::make_tick_divider;
using tpxm::TickDivKind;

struct DividerCase {
  uint64_t width;
  uint64_t max_count;
  TickDivKind kind;
};

const DividerCase kDividerCases[] = {
    {0, 100, TickDivKind::kOne},
    {1, 0xFFFFFFFFu, TickDivKind::kOne},
    {2, 150, TickDivKind::kReciprocal},
    {3, 0xFFFFFFFFu, TickDivKind::kReciprocal},
    {7, 0xFFFFFFFFu, TickDivKind::kReciprocal},
    {10, 1000, TickDivKind::kReciprocal},
    {641, 0xFFFFFFFFu, TickDivKind::kReciprocal},
    {65537, 0xFFFFFFFFu, TickDivKind::kReciprocal},
    {0x7FFFFFFFu, 0xFFFFFFFFu, TickDivKind::kReciprocal},
    {0x80000000u, 0xFFFFFFFFu, TickDivKind::kReciprocal},
    {0xFFFFFFFFu, 0xFFFFFFFFu, TickDivKind::kReciprocal},
    {10, 0x100000000u, TickDivKind::kDivide},
    {0x100000001u, 0x300000000u, TickDivKind::kDivide},
};

TEST(TickDivider, EqualsThePlainDivisionForEveryCount) {
  std::mt19937_64 rng(5);
  for (const DividerCase& c : kDividerCases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " max " << c.max_count);
    const tpxm::TickDivider d = make_tick_divider(c.width, c.max_count);
    ASSERT_EQ(d.kind, c.kind);
    const uint64_t w = c.width == 0 ? 1 : c.width;
    std::vector<uint64_t> counts{0, 1, c.max_count, c.max_count - 1};
    // around multiples of the width, where the quotient steps
    for (uint64_t q : {uint64_t{1}, uint64_t{2}, c.max_count / w / 2, c.max_count / w}) {
      for (int64_t dx : {-1, 0, 1}) {
        const uint64_t x = q * w + uint64_t(dx);
        if (x <= c.max_count) counts.push_back(x);
      }
    }
    std::uniform_int_distribution<uint64_t> any(0, c.max_count);
    for (int k = 0; k < 2000; ++k) counts.push_back(any(rng));
    for (uint64_t x : counts) ASSERT_EQ(tpxm::divide_ticks(d, x), x / w) << x;
  }
}

}  // namespace
