// The intervals of a cut block: the closing photons and their sums gathered from the end bits,
// with and without tests, for sparse, dense and empty words and blocks ending inside a word;
// and the bins of the interval means, eight at a time and one at a time, against the double
// quotient rounded as mean_bin rounds it: counts and sums around halves and wholes, at the
// float division's range and beyond it, intervals reaching back before the block, and bins at
// and past the limit.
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
