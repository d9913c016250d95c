// The block walks of the counting calculators (FIDA, FILDA, MCS): the lane divider and the
// block cut against plain arithmetic, and the calculators' results with blocks against the
// photon-by-photon walk on the same streams, at block edges, tails, long distances and widths
// beyond the blocks' range.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/analysis/count_walk.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/mcs_trace.h"
#include "tests/app/analysis/count_fixture.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using tpxm::BlockCut;
using tpxm::kCountBlock;
using tpxm::LaneDivider;

TEST(LaneDivider, FloorsExactlyUpToThirtyOneBits) {
  const uint64_t top = (uint64_t{1} << 31) - 1;
  for (uint64_t w : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{7}, uint64_t{20},
                     uint64_t{200}, uint64_t{65535}, uint64_t{65536}, uint64_t{65537},
                     uint64_t{1000003}, (uint64_t{1} << 30) - 1, uint64_t{1} << 30,
                     (uint64_t{1} << 30) + 1, top}) {
    const LaneDivider div(w);
    ASSERT_TRUE(div.fits) << w;
    std::vector<uint64_t> ts = {0, 1, w - 1, w, w + 1, top, top - 1, top - top % w,
                                top - top % w - 1};
    std::mt19937_64 rng(w);
    for (int k = 0; k < 200; ++k) ts.push_back(rng() % (top + 1));
    for (int k = 1; k < 200; ++k) {  // around multiples of w
      const uint64_t m = (rng() % (top / w + 1)) * w;
      for (uint64_t t : {m, m - 1, m + 1})
        if (t <= top) ts.push_back(t);
    }
    for (uint64_t t : ts)
      ASSERT_EQ(div(static_cast<uint32_t>(t)), t / w) << "t " << t << " w " << w;
  }
  EXPECT_FALSE(LaneDivider(0).fits);
  EXPECT_FALSE(LaneDivider(uint64_t{1} << 31).fits);
}

// The float floor is exact below its limit for every width under 2^21: at and just below each
// multiple of the width (all of them where they are few, else a sample) and at random times;
// wider widths have none.
TEST(LaneDivider, FloatFloorsExactlyBelowItsLimit) {
  std::mt19937_64 rng(5);
  for (uint64_t w : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{5}, uint64_t{7},
                     uint64_t{20}, uint64_t{200}, uint64_t{255}, uint64_t{4095}, uint64_t{65535},
                     uint64_t{65536}, uint64_t{99991}, uint64_t{1000003},
                     (uint64_t{1} << 20) + 1, (uint64_t{1} << 21) - 1}) {
    const LaneDivider div(w);
    ASSERT_EQ(div.quick_limit, (uint32_t{1} << 22) - w) << w;
    const uint64_t limit = div.quick_limit;
    const uint64_t multiples = (limit - 1) / w;
    std::vector<uint64_t> ks;
    if (multiples <= 100000) {
      for (uint64_t k = 1; k <= multiples; ++k) ks.push_back(k);
    } else {
      for (int i = 0; i < 100000; ++i) ks.push_back(1 + rng() % multiples);
      ks.push_back(multiples);
    }
    for (uint64_t k : ks) {
      for (uint64_t t : {k * w - 1, k * w, k * w + 1}) {
        if (t < limit) {
          ASSERT_EQ(div.quick(static_cast<uint32_t>(t)), t / w) << "t " << t << " w " << w;
        }
      }
    }
    for (int i = 0; i < 1000; ++i) {
      const uint64_t t = rng() % limit;
      ASSERT_EQ(div.quick(static_cast<uint32_t>(t)), t / w) << "t " << t << " w " << w;
    }
  }
  EXPECT_EQ(LaneDivider(uint64_t{1} << 21).quick_limit, 0u);
  EXPECT_EQ(LaneDivider(0).quick_limit, 0u);
}

// The mean's bin by multiplication equals the double quotient's wherever either can count:
// every count of the short path, sums around the halves and wholes, and sums at its limit.
TEST(MeanBin, FewPhotonsByMultiplicationAsByDivision) {
  std::mt19937 rng(3);
  for (uint32_t c = 1; c <= tpxm::kFewPhotons + 1; ++c) {
    std::vector<uint32_t> sums = {0, 1, c / 2, c, (uint32_t{1} << 29) - 1, uint32_t{1} << 29};
    for (uint32_t k : {uint32_t{0}, uint32_t{1}, uint32_t{2047}, uint32_t{4094}, uint32_t{4095},
                       uint32_t{4096}, uint32_t{5000}}) {
      for (uint32_t s2 : {2 * k * c + c - 1, 2 * k * c + c, 2 * k * c + c + 1, 2 * k * c,
                          2 * k * c + 1})
        sums.push_back(s2 / 2);  // means around k and k + 1/2
    }
    for (int i = 0; i < 40; ++i) sums.push_back(rng() % (4097 * c));
    for (uint32_t s : sums) {
      const uint32_t slow = tpxm::mean_bin(s, c);
      const uint32_t fast = tpxm::mean_bin_few(s, c);
      if (slow < tpxm::kMeanBins || fast < tpxm::kMeanBins) {
        ASSERT_EQ(fast, slow) << "sum " << s << " count " << c;
      }
    }
  }
  // a half rounds down
  EXPECT_EQ(tpxm::mean_bin_few(21, 2), 10u);
  EXPECT_EQ(tpxm::mean_bin_few(23, 2), 11u);
  EXPECT_EQ(tpxm::mean_bin_few(32, 3), 11u);
}

struct CutCase {
  uint32_t n;
  uint64_t w;
  uint32_t t0;
  double mean;
};

using Cut = bool (*)(const uint32_t*, const uint16_t*, uint32_t, uint32_t, const LaneDivider&,
                     BlockCut*);

// A case's block: Poisson distances, random micro times and the divider of its width.
class CutBlock : public ::testing::TestWithParam<CutCase> {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  struct Input {
    std::vector<uint32_t> e;
    Adcs adc;
    LaneDivider div;
  };
  static Input input(const CutCase& c) {
    const Dists d = poisson_stream(c.n + c.w, c.n, c.mean);
    return {std::vector<uint32_t>(d.begin(), d.end()), random_adcs(c.n, c.n, 65535),
            LaneDivider(c.w)};
  }
};

// The cut of every length around the lanes and the words of end bits equals the plain
// arithmetic: prefix times, floors and the bits where the floor moves.
TEST_P(CutBlock, EqualsPlainArithmetic) {
  const CutCase& c = GetParam();
  const Input in = input(c);
  const std::vector<uint32_t>& e = in.e;
  const Adcs& adc = in.adc;
  const LaneDivider& div = in.div;
  std::vector<std::pair<std::string, Cut>> cuts = {
      {"four lanes", tpxm::cut_block_lanes4<false>}, {"four lanes", tpxm::cut_block_lanes4<true>}};
#if QD_CUT_AVX2
  if (__builtin_cpu_supports("avx2")) {
    cuts.push_back({"eight lanes", tpxm::cut_block_lanes8<false>});
    cuts.push_back({"eight lanes", tpxm::cut_block_lanes8<true>});
  }
#endif
  for (size_t k = 0; k < cuts.size(); ++k) {
    SCOPED_TRACE(cuts[k].first);
    const bool with_adc = k % 2 == 1;
    auto cut = std::make_unique<BlockCut>();
    std::fill(std::begin(cut->ends), std::end(cut->ends), ~uint64_t{0});  // stale bits
    ASSERT_TRUE(cuts[k].second(e.data(), with_adc ? adc.data() : nullptr, c.n, c.t0, div,
                               cut.get()));
    uint64_t t = c.t0;
    uint64_t q_prev = 0;
    uint32_t sum = 0;
    for (uint32_t j = 0; j < c.n; ++j) {
      t += e[j];
      ASSERT_LT(t, uint64_t{1} << 31);
      ASSERT_EQ(cut->t[j], t) << j;
      ASSERT_EQ(cut->q[j], t / c.w) << j;
      const bool end = (cut->ends[j / 64] >> (j % 64) & 1) != 0;
      ASSERT_EQ(end, t / c.w != q_prev) << j;
      q_prev = t / c.w;
      sum += adc[j];
      if (with_adc) {
        ASSERT_EQ(cut->sum[j], sum) << j;
      }
    }
    for (uint32_t j = c.n; j < (c.n + 63) / 64 * 64; ++j)
      ASSERT_EQ(cut->ends[j / 64] >> (j % 64) & 1, 0u) << "beyond the block " << j;
  }
}

// The cuts that keep only what a walk uses equal the full cut there: the end bits, sums, last
// time and last two floors; or every floor and the last time. In four lanes and in eight; in
// eight also every floor in the lanes' order, those after the lanes in place.
TEST_P(CutBlock, KeepingLessKeepsWhatTheWalksUse) {
  const CutCase& c = GetParam();
  const Input in = input(c);
  const std::vector<uint32_t>& e = in.e;
  const Adcs& adc = in.adc;
  const LaneDivider& div = in.div;
  using tpxm::CutKeeps;
  struct Pair {
    const char* name;
    Cut all;
    Cut part;
    bool adc;
    CutKeeps keeps;
  };
  constexpr CutKeeps kEnds = CutKeeps::kEnds;
  constexpr CutKeeps kFloors = CutKeeps::kFloors;
  constexpr CutKeeps kBins = CutKeeps::kBins;
  std::vector<Pair> pairs = {
      {"four lanes", tpxm::cut_block_lanes4<false>, tpxm::cut_block_lanes4<false, kEnds>, false,
       kEnds},
      {"four lanes", tpxm::cut_block_lanes4<true>, tpxm::cut_block_lanes4<true, kEnds>, true,
       kEnds},
      {"four lanes", tpxm::cut_block_lanes4<false>, tpxm::cut_block_lanes4<false, kFloors>,
       false, kFloors}};
#if QD_CUT_AVX2
  if (__builtin_cpu_supports("avx2")) {
    pairs.push_back({"eight lanes", tpxm::cut_block_lanes8<false>,
                     tpxm::cut_block_lanes8<false, kEnds>, false, kEnds});
    pairs.push_back({"eight lanes", tpxm::cut_block_lanes8<true>,
                     tpxm::cut_block_lanes8<true, kEnds>, true, kEnds});
    pairs.push_back({"eight lanes", tpxm::cut_block_lanes8<false>,
                     tpxm::cut_block_lanes8<false, kFloors>, false, kFloors});
    pairs.push_back({"eight lanes", tpxm::cut_block_lanes8<false>,
                     tpxm::cut_block_lanes8<false, kBins>, false, kBins});
  }
#endif
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.name) + (p.keeps == kEnds    ? ", ends"
                                        : p.keeps == kBins ? ", floors in lanes"
                                                           : ", floors"));
    auto full = std::make_unique<BlockCut>();
    auto part = std::make_unique<BlockCut>();
    std::fill(std::begin(part->ends), std::end(part->ends), ~uint64_t{0});  // stale bits
    const uint16_t* a = p.adc ? adc.data() : nullptr;
    ASSERT_TRUE(p.all(e.data(), a, c.n, c.t0, div, full.get()));
    ASSERT_TRUE(p.part(e.data(), a, c.n, c.t0, div, part.get()));
    EXPECT_EQ(part->t[c.n - 1], full->t[c.n - 1]);
    if (p.keeps == kEnds) {
      for (uint32_t k = 0; k < (c.n + 63) / 64; ++k) ASSERT_EQ(part->ends[k], full->ends[k]) << k;
      EXPECT_EQ(part->q[c.n - 1], full->q[c.n - 1]);
      if (c.n >= 2) {
        EXPECT_EQ(part->q[c.n - 2], full->q[c.n - 2]);
      }
    } else if (p.keeps == kBins) {
      // photon j of each half: 4 of the first half, then 4 of the second, and so on
      const uint32_t h = c.n / 32 * 16;
      for (uint32_t j = 0; j < h; ++j) {
        const uint32_t at = j / 4 * 8 + j % 4;
        ASSERT_EQ(part->q[at], full->q[j]) << j;
        ASSERT_EQ(part->q[at + 4], full->q[h + j]) << h + j;
      }
      for (uint32_t j = 2 * h >= 4 ? 2 * h - 4 : 0; j < c.n; ++j)
        ASSERT_EQ(part->q[j], full->q[j]) << j;
    } else {
      for (uint32_t j = 0; j < c.n; ++j) ASSERT_EQ(part->q[j], full->q[j]) << j;
    }
    if (p.adc) {
      for (uint32_t j = 0; j < c.n; ++j) ASSERT_EQ(part->sum[j], full->sum[j]) << j;
    }
  }
}

// A block whose times reach 2^31 ticks, or with an escaped long distance, is of no use.
TEST(CutBlockFit, TimesFromThirtyOneBitsAndLongDistancesDoNotFit) {
  auto cut = std::make_unique<BlockCut>();
  const LaneDivider div(200);
  struct Case {
    std::vector<uint32_t> e;
    uint32_t t0;
    bool fits;
  };
  const uint32_t big = uint32_t{1} << 30;
  for (const Case& k : {Case{{big, big - 200, 5}, 150, true}, Case{{big, big - 149}, 150, false},
                        Case{{1, 2, 3, 4, 5, 6, 7, 8, tpxm::kLongDistance}, 0, false},
                        Case{std::vector<uint32_t>(15, big / 8), 199, true},
                        Case{std::vector<uint32_t>(16, big / 8), 0, false}}) {
    EXPECT_EQ(tpxm::cut_block(k.e.data(), nullptr, uint32_t(k.e.size()), k.t0, div, cut.get()),
              k.fits)
        << k.e.size() << " entries from " << k.t0;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CutBlock,
    ::testing::Values(CutCase{1, 20, 0, 20.0}, CutCase{3, 20, 19, 20.0}, CutCase{4, 20, 0, 20.0},
                      CutCase{5, 2, 1, 3.0}, CutCase{63, 200, 150, 20.0},
                      CutCase{64, 1, 0, 2.0}, CutCase{65, 7, 6, 5.0},
                      CutCase{129, 3, 0, 0.5}, CutCase{kCountBlock - 1, 200, 199, 20.0},
                      CutCase{kCountBlock, 20, 0, 20.0},
                      CutCase{kCountBlock, (uint64_t{1} << 31) - 1, 5, 9e5}));

// The float floors hold while the times stay below their limit (2^22 ticks less the width):
// blocks crossing it, and blocks beyond it, are cut by the integer floors instead.
INSTANTIATE_TEST_SUITE_P(
    FloatLimit, CutBlock,
    ::testing::Values(CutCase{kCountBlock, 200, 0, 2000.0}, CutCase{kCountBlock, 200, 150, 3000.0},
                      CutCase{kCountBlock, (uint64_t{1} << 21) - 1, 9, 1000.0},
                      CutCase{kCountBlock, uint64_t{1} << 21, 0, 20.0},
                      CutCase{500, 1000003, 1000002, 6000.0}));

// The eight-lane cut runs the block's two halves side by side in steps of 16 photons each, the
// rest photon by photon: the second half starting inside a word of end bits the first half
// shares, a first half of a length not a multiple of 64, no half at all, with dense and sparse
// ends.
INSTANTIATE_TEST_SUITE_P(
    Halves, CutBlock,
    ::testing::Values(CutCase{1000, 3, 2, 1.0}, CutCase{136, 200, 0, 20.0},
                      CutCase{1016, 20, 19, 20.0}, CutCase{1032, 1, 0, 0.7},
                      CutCase{2040, 50, 49, 7.0}, CutCase{31, 3, 1, 2.0},
                      CutCase{32, 20, 0, 20.0}, CutCase{63, 2, 0, 1.0}, CutCase{96, 5, 4, 3.0}));

// Two channels of one slot fed the same stream: channel 0 walked in blocks, channel 1 photon by
// photon (a call that processes events). Their results and the state they carry agree.
class CountBlocksTest : public CountFixture {
 protected:
  static constexpr int kSlot = 2;
  tpxm::fcs_module_state& st() { return tpxm::FCSmod[kSlot]; }

  void set_widths(uint64_t w) {
    tpxm::HSTpar[tpxm::kHstFida].time_par = ms_of(w, true);
    tpxm::HSTpar[tpxm::kHstFilda].time_par = ms_of(w, false);
    tpxm::HSTpar[tpxm::kHstMcs].time_par = ms_of(w, true);
  }
  // All three calculators on both channels: their results agree.
  void calculate_both() {
    for (int ch = 0; ch < 2; ++ch) {
      const int show = ch;  // channel 1: photon by photon
      results_[ch][0] = tpxm::calculate_fida(&st(), kSlot, ch, 0, show);
      results_[ch][1] = tpxm::calculate_filda(&st(), kSlot, ch, 0, show);
      results_[ch][2] = tpxm::calculate_mt(&st(), kSlot, ch, 0, show);
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(results_[0][k], results_[1][k]) << k;
  }
  void expect_same(const std::string& where) {
    SCOPED_TRACE(where);
    const tpxm::chan_list_rec& a = rec(kSlot, 0);
    const tpxm::chan_list_rec& b = rec(kSlot, 1);
    ASSERT_EQ(a.fida_used, b.fida_used);
    ASSERT_EQ(a.fida_bins, b.fida_bins);
    if (a.fida_used != 0) {
      EXPECT_EQ(std::vector<double>(a.fida_hist, a.fida_hist + a.fida_used),
                std::vector<double>(b.fida_hist, b.fida_hist + b.fida_used));
    }
    EXPECT_EQ(a.fida_acc, b.fida_acc);
    EXPECT_EQ(a.fida_cnt, b.fida_cnt);
    EXPECT_EQ(a.fida_pos, b.fida_pos);
    ASSERT_EQ(a.filda_hist != nullptr, b.filda_hist != nullptr);
    if (a.filda_hist != nullptr) {
      EXPECT_EQ(std::vector<double>(a.filda_hist, a.filda_hist + tpxm::kFildaBins),
                std::vector<double>(b.filda_hist, b.filda_hist + tpxm::kFildaBins));
    }
    EXPECT_EQ(a.filda_acc, b.filda_acc);
    EXPECT_EQ(a.filda_cnt, b.filda_cnt);
    EXPECT_EQ(a.filda_adc_sum, b.filda_adc_sum);
    EXPECT_EQ(a.filda_pos, b.filda_pos);
    ASSERT_EQ(a.mcs_len, b.mcs_len);
    if (a.mcs_trace != nullptr) {  // the whole trace: the words past the bins stay as they were
      EXPECT_EQ(std::vector<uint32_t>(a.mcs_trace, a.mcs_trace + a.mcs_len),
                std::vector<uint32_t>(b.mcs_trace, b.mcs_trace + b.mcs_len));
    }
    EXPECT_EQ(a.mcs_bins, b.mcs_bins);
    EXPECT_EQ(a.mcs_bin_cnt, b.mcs_bin_cnt);
    EXPECT_EQ(a.mcs_bin_ticks, b.mcs_bin_ticks);
    EXPECT_EQ(a.mcs_pos, b.mcs_pos);
  }

 private:
  int results_[2][3] = {};
};

enum class Feed { kOneCall, kPortions, kSmallBlocks };
const char* feed_name(Feed f) {
  return f == Feed::kOneCall ? "OneCall" : f == Feed::kPortions ? "Portions" : "SmallBlocks";
}

struct StreamCase {
  const char* name;
  uint64_t w;
  Dists d;
};

// Poisson photons at `mean` ticks with the changes `edit` makes.
template <class Edit>
Dists stream(uint64_t seed, size_t n, double mean, Edit edit) {
  Dists d = poisson_stream(seed, n, mean);
  edit(d);
  return d;
}
Dists stream(uint64_t seed, size_t n, double mean) {
  return stream(seed, n, mean, [](Dists&) {});
}

const uint64_t kLong = uint64_t{1} << 32;

std::vector<StreamCase> stream_cases() {
  constexpr uint32_t b = kCountBlock;
  return {
      {"Poisson", 200, stream(1, 3 * b + 3, 20.0)},
      {"FinePoisson", 20, stream(2, 3 * b + 1, 20.0)},
      // the last photon of a block passes over intervals, the next block starts after them
      {"PassedOverAtTheBlockEnd", 200, stream(3, 2 * b + 7, 20.0, [](Dists& d) {
         d[b - 1] += 5 * 200;
         d[b] = 0;
         d[2 * b - 1] += 200;
       })},
      // an interval ends exactly on the block's last photon and on the first of the next
      {"EndOnTheBlockEdges", 50, stream(4, 2 * b + 2, 10.0, [](Dists& d) {
         uint64_t t = 0;
         for (uint32_t j = 0; j + 1 < b; ++j) t += d[j];
         d[b - 1] = 50 - t % 50;
         d[b] = 50;
       })},
      {"LongDistances", 20000, stream(5, 2 * b + 9, 2000.0, [](Dists& d) {
         d[0] = kLong + 7;
         d[b] = kLong;
         d[b + 5] = kLong + 3 * 20000;
         d.back() = kLong + 1;
       })},
      {"SpanBeyondThirtyOneBits", 1000003, stream(6, b + 50, 3.0e6)},
      {"WidthBeyondThirtyOneBits", (uint64_t{1} << 31) + 20000, stream(7, 300, 1.5e9)},
      {"WidthOfOneTick", 1, stream(8, b + 100, 1.5)},
      // intervals of thousands of photons: FIDA grows its histogram inside a block
      {"CrowdedIntervals", 200, stream(9, 3 * b, 0.1, [](Dists& d) {
         for (size_t j = 1500; j < d.size(); j += 1700) d[j] += 200;
       })},
      {"TwoPhotons", 20, Dists{25, 3}},
      {"ShortTail", 20, stream(10, b + 1, 20.0)},
  };
}

class CountBlockStreams
    : public CountBlocksTest,
      public ::testing::WithParamInterface<std::tuple<StreamCase, Feed>> {};

TEST_P(CountBlockStreams, EqualThePhotonByPhotonWalk) {
  const StreamCase& c = std::get<0>(GetParam());
  const Feed how = std::get<1>(GetParam());
  count_slot(kSlot);
  tpxm::block_length = 4096;
  set_widths(c.w);
  const Adcs adc = random_adcs(c.d.size(), c.d.size(), 4096);
  if (how == Feed::kSmallBlocks) tpxm::calc_block_limit = kCountBlock + 5;
  if (how == Feed::kPortions) {
    std::mt19937 rng(21);
    for (size_t fed = 0; fed < c.d.size();) {
      const size_t next = std::min(c.d.size(), fed + 1 + rng() % 1500);
      for (int ch = 0; ch < 2; ++ch) feed_adc(kSlot, ch, c.d, adc, fed, next);
      fed = next;
      calculate_both();
      expect_same("after " + std::to_string(fed) + " photons");
    }
  } else {
    for (int ch = 0; ch < 2; ++ch) feed_adc(kSlot, ch, c.d, adc);
    calculate_both();
    expect_same("in the run");
  }
  // after the run: the recalculation from the first photon, with the open bin closed
  tpxm::measure_in_progress = 0;
  calculate_both();
  expect_same("after the run");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CountBlockStreams,
    ::testing::Combine(::testing::ValuesIn(stream_cases()),
                       ::testing::Values(Feed::kOneCall, Feed::kPortions, Feed::kSmallBlocks)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + feed_name(std::get<1>(info.param));
    });

// A stop requested before the call ends the walk in blocks where it ends photon by photon:
// after the first interval (or bin) closed in each portion.
TEST_F(CountBlocksTest, APendingStopEndsTheWalkAsPhotonByPhoton) {
  count_slot(kSlot);
  set_widths(200);
  const Dists d = poisson_stream(11, 3 * kCountBlock, 20.0);
  const Adcs adc = random_adcs(12, d.size(), 4096);
  for (int ch = 0; ch < 2; ++ch) feed_adc(kSlot, ch, d, adc);
  tpxm::calc_block_limit = kCountBlock + 5;
  tpxm::fifo_stop_action = 3;
  calculate_both();
  tpxm::fifo_stop_action = 0;
  expect_same("stopped");
  EXPECT_LT(rec(kSlot, 0).fida_pos, d.size());
  calculate_both();
  expect_same("continued");
}

}  // namespace
}  // namespace tpxm_test
