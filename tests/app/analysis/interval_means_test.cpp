// The intervals of a cut block: the closing photons and their sums gathered from the end bits,
// with and without tests, for sparse, dense and empty words and blocks ending inside a word;
// and the bins of the interval means, eight at a time and one at a time, against the double
// quotient rounded as mean_bin rounds it: counts and sums around halves and wholes, at the
// float division's range and beyond it, intervals reaching back before the block, and bins at
// and past the limit; the same bins from the micro times by windows, for counts around a
// window's 16 and 32 photons, full-range micro times and windows reaching what may be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/analysis/interval_means.h"

namespace tpxm_test {
namespace {

constexpr uint32_t kNone = 9999;

// Intervals given as (sum, count) pairs, laid out as a block's closing photons and running
// sums from a start before the block.
struct Intervals {
  std::vector<uint32_t> at;
  std::vector<uint32_t> sums;
  std::vector<std::pair<uint32_t, uint32_t>> given;
  tpxm::BlockIntervals view() const {
    return {at.data(), sums.data(), static_cast<uint32_t>(given.size())};
  }
};
Intervals lay_out(const std::vector<std::pair<uint32_t, uint32_t>>& given, uint32_t open_cnt,
                  uint32_t open_sum) {
  Intervals v;
  v.given = given;
  // the block's photons from 0 on: the photon before the first interval lies before it
  v.at.push_back(0u - open_cnt - 1);
  v.sums.push_back(0u - open_sum);
  for (const auto& [s, c] : given) {
    const bool first = v.at.size() == 1;
    v.at.push_back(v.at.back() + c + (first ? open_cnt : 0));
    v.sums.push_back(v.sums.back() + s + (first ? open_sum : 0));
  }
  return v;
}

uint32_t expected(uint32_t s, uint32_t c, uint32_t lim) {
  const uint32_t b = tpxm::mean_bin(s, c);
  return b < lim ? b : kNone;
}

struct MeansCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> intervals;  // (sum, count)
  uint32_t open_cnt;  // photons of the first interval before the block
};

// Means k and k + 1/2 and their neighbours for counts c.
std::vector<std::pair<uint32_t, uint32_t>> around(std::vector<uint32_t> counts,
                                                  std::vector<uint32_t> bins) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  for (uint32_t c : counts)
    for (uint32_t k : bins)
      for (uint64_t s2 : {2ull * k * c + c - 1, 2ull * k * c + c, 2ull * k * c + c + 1,
                          2ull * k * c, 2ull * k * c + 1})
        if (s2 / 2 < (uint64_t{1} << 32)) v.emplace_back(static_cast<uint32_t>(s2 / 2), c);
  return v;
}

std::vector<std::pair<uint32_t, uint32_t>> random_intervals(uint32_t seed, size_t n,
                                                            uint32_t max_count,
                                                            uint32_t max_adc) {
  std::mt19937 rng(seed);
  std::vector<std::pair<uint32_t, uint32_t>> v;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = 1 + rng() % max_count;
    uint32_t s = 0;
    for (uint32_t j = 0; j < c; ++j) s += rng() % (max_adc + 1);
    v.emplace_back(s, c);
  }
  return v;
}

std::vector<MeansCase> means_cases() {
  const uint32_t top = uint32_t{1} << 21;
  return {
      {"HalvesRoundDown", {{21, 2}, {23, 2}, {32, 3}, {1, 2}, {3, 2}, {0, 1}, {4095, 1},
                           {8191, 2}, {8193, 2}}, 0},
      {"AroundHalvesAndWholes", around({1, 2, 3, 7, 10, 16, 17, 255, 2047, 2048},
                                       {0, 1, 2047, 4094, 4095, 4096, 5000}), 0},
      {"PoissonLike", random_intervals(1, 203, 20, 4095), 0},
      {"FullRangeMicroTimes", random_intervals(2, 77, 40, 65535), 0},
      // at the float division's range: sums and counts at 2^21 and just below
      {"AtTheFloatRange", {{top - 1, 1}, {top - 1, top}, {top, 1}, {top, top}, {top - 1, top - 1},
                           {0, top}, {0, top + 1}, {5, 3}, {7, 2}}, 0},
      // a sum of 2^31 or more is a negative mean (its bin wraps), and counts from 2^31 on
      {"SignedOperands", {{uint32_t{1} << 31, 3}, {UINT32_MAX, 10}, {4000, uint32_t{1} << 31},
                          {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}}, 0},
      // the first interval reaches back before the block with many photons
      {"FirstIntervalFromBeforeTheBlock", random_intervals(3, 17, 12, 4095), 5},
      {"LongOpenInterval", random_intervals(4, 9, 12, 4095), top + 3},
      {"FewerThanEight", {{30, 3}, {31, 3}, {35, 7}}, 0},
  };
}

class IntervalMeans : public ::testing::TestWithParam<MeansCase> {};

TEST_P(IntervalMeans, EqualTheRoundedDoubleQuotient) {
  const MeansCase& m = GetParam();
  std::vector<std::pair<uint32_t, uint32_t>> given = m.intervals;
  // the first interval's photons and sum before the block count in its own
  const uint32_t open_sum = m.open_cnt * 7;
  const Intervals v = lay_out(given, m.open_cnt, open_sum);
  given[0].first += open_sum;
  given[0].second += m.open_cnt;
  using Bins = void (*)(const tpxm::BlockIntervals&, uint32_t, uint32_t, uint32_t*);
  std::vector<std::pair<std::string, Bins>> ways = {
      {"dispatched", tpxm::interval_bins},
      {"plain", [](const tpxm::BlockIntervals& b, uint32_t lim, uint32_t none, uint32_t* bins) {
         tpxm::interval_bins_plain(b, 0, b.k, lim, none, bins);
       }}};
#if QD_CUT_AVX2
  if (__builtin_cpu_supports("avx2")) ways.push_back({"eight lanes", tpxm::interval_bins_lanes8});
#endif
  for (uint32_t lim : {uint32_t{4096}, uint32_t{2048}, uint32_t{1}, uint32_t{0}}) {
    for (const auto& [name, way] : ways) {
      SCOPED_TRACE(name + " below " + std::to_string(lim));
      std::vector<uint32_t> bins(given.size() + 8, 12345);
      way(v.view(), lim, kNone, bins.data());
      for (size_t i = 0; i < given.size(); ++i) {
        ASSERT_EQ(bins[i], expected(given[i].first, given[i].second, lim))
            << "interval " << i << ": sum " << given[i].first << ", count " << given[i].second;
      }
      for (size_t i = given.size(); i < bins.size(); ++i) ASSERT_EQ(bins[i], 12345u) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, IntervalMeans, ::testing::ValuesIn(means_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

#if QD_CUT_AVX2
// The intervals of a block of micro times, given by their photons in the block (the first
// interval's earlier photons before it), summed by windows.
struct WindowCase {
  const char* name;
  std::vector<uint32_t> counts;  // photons of each interval closed in the block
  uint32_t open_cnt;             // the first interval's photons before the block
  uint32_t top;                  // micro times uniform below it; 0: all 65535
  uint32_t tail;                 // photons after the last closed interval
  uint32_t room;                 // micro times readable past the block
};

std::vector<uint32_t> random_counts(uint32_t seed, size_t n, uint32_t max_count) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(n);
  for (auto& c : v) c = 1 + rng() % max_count;
  return v;
}

std::vector<WindowCase> window_cases() {
  return {
      {"PoissonLike", random_counts(1, 203, 20), 0, 4096, 9, 64},
      {"ReachingTheEndOfWhatMayBeRead", random_counts(2, 203, 20), 0, 4096, 3, 0},
      {"SixteenAndSeventeen", {16, 17, 15, 16, 17, 16, 1, 16, 17, 17, 17, 17, 17, 17, 17, 17, 2},
       0, 4096, 0, 40},
      {"UpToThirtyTwo", random_counts(3, 150, 32), 0, 4096, 5, 64},
      {"BeyondThirtyTwo", {3, 33, 5, 40, 7, 100, 9, 11, 2, 2, 2, 2, 2, 2, 2, 2, 64}, 0, 4096, 1,
       64},
      {"FullRangeMicroTimes", random_counts(4, 120, 30), 0, 65536, 2, 64},
      {"AllAtTheTop", random_counts(5, 60, 32), 0, 0, 2, 64},
      {"FirstIntervalFromBeforeTheBlock", random_counts(6, 30, 12), 5, 4096, 4, 64},
      {"LongOpenInterval", random_counts(7, 30, 12), 70000, 4096, 4, 64},
      {"FewerThanEight", {3, 9, 1}, 2, 4096, 0, 0},
      // a whole group of one-photon intervals ending the block: its windows would reach past it
      {"ShortIntervalsAtTheEnd", {12, 5, 9, 14, 3, 7, 20, 2, 11, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 4096,
       0, 0},
      {"OneInterval", {20}, 0, 4096, 7, 64},
      {"NoneClosed", {}, 3, 4096, 10, 64},
  };
}

class WindowMeans : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowMeans, EqualTheRoundedMeansOfTheMicroTimes) {
  if (!tpxm::cut_avx2()) GTEST_SKIP() << "no AVX2";
  const WindowCase& w = GetParam();
  std::mt19937 rng(static_cast<uint32_t>(w.counts.size()) + w.top);
  uint32_t n = w.tail;
  for (uint32_t c : w.counts) n += c;
  std::vector<uint16_t> adc(n + w.room);
  for (auto& a : adc) a = static_cast<uint16_t>(w.top == 0 ? 65535 : rng() % w.top);
  const uint32_t open_sum = w.open_cnt * 40000u;  // wraps for long open intervals
  const auto k = static_cast<uint32_t>(w.counts.size());
  std::vector<uint32_t> at(k + 1 + 16, 7);
  at[0] = 0u - w.open_cnt - 1;
  std::vector<std::pair<uint32_t, uint32_t>> given;  // (sum, count)
  uint32_t j = 0;
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t s = i == 0 ? open_sum : 0;
    for (uint32_t m = 0; m < w.counts[i]; ++m) s += adc[j++];
    at[i + 1] = j - 1;
    given.emplace_back(s, w.counts[i] + (i == 0 ? w.open_cnt : 0));
  }
  const std::vector<uint32_t> closing(at.begin(), at.begin() + k + 1);
  for (uint32_t lim : {uint32_t{4096}, uint32_t{1000}, uint32_t{0}}) {
    SCOPED_TRACE("below " + std::to_string(lim));
    std::vector<uint32_t> bins(k + 8, 12345);
    tpxm::window_bins_lanes8({adc.data(), n + w.room, at.data(), k, open_sum}, lim, kNone,
                             bins.data());
    for (uint32_t i = 0; i < k; ++i) {
      ASSERT_EQ(bins[i], expected(given[i].first, given[i].second, lim))
          << "interval " << i << ": sum " << given[i].first << ", count " << given[i].second;
    }
    EXPECT_EQ(std::vector<uint32_t>(at.begin(), at.begin() + k + 1), closing);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, WindowMeans, ::testing::ValuesIn(window_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowSum, EqualsTheSumWithAndWithoutRoomForAWindow) {
  if (!tpxm::cut_avx2()) GTEST_SKIP() << "no AVX2";
  std::vector<uint16_t> adc(40);
  std::mt19937 rng(9);
  for (auto& a : adc) a = static_cast<uint16_t>(rng());
  for (uint32_t c = 0; c <= 20; ++c) {
    for (uint32_t room : {c, uint32_t{15}, uint32_t{16}, uint32_t{40}}) {
      if (room < c) continue;
      EXPECT_EQ(tpxm::window_sum16(adc.data(), c, room), tpxm::adc_sum(adc.data(), 0, c))
          << c << " photons, room " << room;
    }
  }
}
#endif

struct EndsCase {
  const char* name;
  uint32_t n;
  double rate;  // the chance of an end at each photon
};

class GatherEnds : public ::testing::TestWithParam<EndsCase> {};

TEST_P(GatherEnds, FindEveryEndInOrder) {
  const EndsCase& g = GetParam();
  auto cut = std::make_unique<tpxm::BlockCut>();
  std::mt19937 rng(g.n);
  std::bernoulli_distribution end(g.rate);
  std::vector<uint32_t> want_at;
  std::vector<uint32_t> want_sums;
  std::fill(std::begin(cut->ends), std::end(cut->ends), uint64_t{0});
  for (uint32_t j = 0; j < g.n; ++j) {
    cut->sum[j] = static_cast<uint32_t>(rng());
    if (end(rng)) {
      cut->ends[j / 64] |= uint64_t{1} << (j % 64);
      want_at.push_back(j);
      want_sums.push_back(cut->sum[j]);
    }
  }
  using Gather = uint32_t (*)(const tpxm::BlockCut&, uint32_t, uint32_t*, uint32_t*);
  std::vector<std::pair<std::string, Gather>> ways = {{"dispatched", tpxm::gather_ends},
                                                      {"plain", tpxm::gather_ends_plain}};
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi"))
    ways.push_back({"without tests", tpxm::gather_ends_straight});
#endif
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    std::vector<uint32_t> at(tpxm::kCountBlock + 8, 7);
    std::vector<uint32_t> sums(tpxm::kCountBlock + 8, 7);
    const uint32_t k = way(*cut, g.n, at.data(), sums.data());
    ASSERT_EQ(k, want_at.size());
    EXPECT_EQ(std::vector<uint32_t>(at.begin(), at.begin() + k), want_at);
    EXPECT_EQ(std::vector<uint32_t>(sums.begin(), sums.begin() + k), want_sums);
  }
#if defined(__x86_64__) && defined(__GNUC__)
  if (tpxm::gather_straight()) {
    SCOPED_TRACE("the photons only");
    std::vector<uint32_t> at(tpxm::kCountBlock + 8, 7);
    const uint32_t k = tpxm::gather_ends_words<false>(*cut, g.n, at.data(), nullptr);
    ASSERT_EQ(k, want_at.size());
    EXPECT_EQ(std::vector<uint32_t>(at.begin(), at.begin() + k), want_at);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Words, GatherEnds,
    ::testing::Values(EndsCase{"None", tpxm::kCountBlock, 0.0},
                      EndsCase{"Every", tpxm::kCountBlock, 1.0},
                      EndsCase{"EveryInAShortBlock", 70, 1.0},
                      EndsCase{"AboutSixAWord", tpxm::kCountBlock, 0.1},
                      EndsCase{"AboutEightAWord", 1000, 0.125},
                      EndsCase{"AboutTwelveAWord", 2047, 0.19},
                      EndsCase{"Sparse", 1500, 0.01}, EndsCase{"OnePhoton", 1, 1.0},
                      EndsCase{"InsideTheFirstWord", 37, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tpxm_test
