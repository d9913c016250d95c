// The allocation seam: try_resize leaves the vector as it was when refused or short, and the
// test refusers pick the n-th use, the uses of one site, or what a predicate picks.
#include "common/alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fail_nth_alloc.h"

namespace {

// With no refuser installed, the seam lets the resize through, so only the vector's own contract
// is seen: kept elements stay in front, here the 7.
TEST(AllocSeam, TryResizeGrowsAndShrinksWithoutARefuser) {
  std::vector<int32_t> v = {7};
  ASSERT_TRUE(qd::try_resize(v, 4, "test"));
  EXPECT_EQ(v, (std::vector<int32_t>{7, 0, 0, 0}));  // new elements are zero
  ASSERT_TRUE(qd::try_resize(v, 2, "test"));
  EXPECT_EQ(v, (std::vector<int32_t>{7, 0}));
}

TEST(AllocSeam, AFailedResizeLeavesTheVectorAsItWas) {
  // The second case lets the seam pass, so the failure has to come from the size: SIZE_MAX / 2
  // elements of 8 bytes are more than a vector can hold.
  const struct {
    const char* name;
    size_t n;
    bool refuse;
  } kCases[] = {{"refused_by_the_seam", 16, true}, {"beyond_max_size", SIZE_MAX / 2, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> v = {1, 2, 3};
    const uint64_t* data = v.data();
    qd_test::RefuseAlloc refuse([&](std::string_view, size_t) { return c.refuse; });
    EXPECT_FALSE(qd::try_resize(v, c.n, "big"));
    EXPECT_EQ(v, (std::vector<uint64_t>{1, 2, 3}));
    // An unchanged data pointer shows that the storage was not replaced, so pointers taken before
    // the failed call still hold.
    EXPECT_EQ(v.data(), data);
  }
}

TEST(AllocSeam, TheSeamSeesTheSiteAndTheBytes) {
  std::vector<std::pair<std::string, size_t>> seen;
  qd_test::RefuseAlloc refuse([&](std::string_view site, size_t bytes) {
    seen.emplace_back(std::string(site), bytes);
    return false;
  });
  std::vector<uint16_t> v;
  ASSERT_TRUE(qd::try_resize(v, 10, "curves"));
  EXPECT_FALSE(qd::alloc_refused("records", 48));
  // The seam is told bytes, not elements: 10 elements of 2 bytes give 20. A direct alloc_refused
  // passes its 48 on as it is.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, size_t>>{{"curves", 20}, {"records", 48}}));
  EXPECT_EQ(refuse.calls(), 2);
  EXPECT_EQ(refuse.fired(), 0);
}

// Which of five uses (sites a, b, a, b, a) are refused.
TEST(AllocSeam, FailNthPicksItsUses) {
  // n counts from zero among the uses of the chosen site: n = 1 on site b skips the use at index 1
  // and refuses the one at index 3. A persistent refuser goes on refusing that site's later uses
  // but leaves other sites alone.
  const struct {
    const char* name;
    int n;
    const char* site;
    bool persistent;
    std::vector<bool> want;
  } kCases[] = {
      {"first_of_all", 0, "", false, {true, false, false, false, false}},
      {"third_of_all", 2, "", false, {false, false, true, false, false}},
      {"third_on", 2, "", true, {false, false, true, true, true}},
      {"second_of_b", 1, "b", false, {false, false, false, true, false}},
      {"first_of_a_on", 0, "a", true, {true, false, true, false, true}},
      {"beyond_the_uses", 5, "", true, {false, false, false, false, false}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    qd_test::FailNthAlloc fail(c.n, c.site, c.persistent);
    std::vector<bool> got;
    for (const char* site : {"a", "b", "a", "b", "a"}) got.push_back(qd::alloc_refused(site, 1));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(fail.fired(), static_cast<int>(std::count(c.want.begin(), c.want.end(), true)));
  }
}

TEST(AllocSeam, TheSeamInForceBeforeIsBack) {
  {
    qd_test::RefuseAlloc outer([](std::string_view, size_t) { return true; });
    {
      // n = 3 needs a fourth use, so this refuser lets the single use below pass, although the
      // outer one would refuse it.
      qd_test::FailNthAlloc inner(3);
      EXPECT_FALSE(qd::alloc_refused("x", 1));  // the inner refuser decides now
    }
    EXPECT_TRUE(qd::alloc_refused("x", 1));
  }
  EXPECT_FALSE(qd::alloc_refused("x", 1));
}

}  // namespace
