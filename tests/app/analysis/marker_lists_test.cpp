// The marker lists: one distance word per marker event on the marker channels that follow the
// routing channels.
#include "app/analysis/marker_lists.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/fail_nth_alloc.h"

namespace {

// Marker channels sit directly behind the routing channels, so marker i is channel 8 + i here and
// the fixture allocates 12 channel records.
constexpr int kRchan = 8;
constexpr uint32_t kOv = 4096;

struct Stamp {
  uint32_t ovfl, time;
};
// The value initialisation zeroes whatever other fields the stamp has, so only the overflow count
// and the time differ between cases.
tpxm::phot_stamp stamp(Stamp s) {
  tpxm::phot_stamp p{};
  p.ovfl_cnt = s.ovfl;
  p.mtime = s.time;
  return p;
}

struct MarkerCase {
  const char* name;
  std::array<Stamp, 4> last;  // each marker's previous event
  std::vector<Stamp> events;  // the marker events, all with `bits`
  int bits;
  int fail_growth;  // the growth (1-based) that fails, 0 none
  int result;       // of the last call
  std::array<std::vector<uint32_t>, 4> words;
  std::array<Stamp, 4> last_after;
};

int g_calls = 0, g_fail_at = 0;
// The site is tested first, so allocations from elsewhere do not advance the count. With g_fail_at
// at 0 nothing fails, because the count is already 1 at its first comparison.
bool fail_nth(std::string_view site, size_t) { return site == "analysis" && ++g_calls == g_fail_at; }

class MarkerListTest : public ::testing::TestWithParam<MarkerCase> {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    saved_rchan_ = tpxm::max_fifo_rchan;
    saved_ov_ = tpxm::ov_base;
    tpxm::max_fifo_rchan = kRchan;
    tpxm::ov_base = kOv;
    st_.chan = static_cast<tpxm::chan_list_rec*>(std::calloc(kRchan + 4, sizeof(tpxm::chan_list_rec)));
    // calloc leaves low_water at 0, which is not the unset value, so each record needs it written
    // explicitly.
    for (int c = 0; c < kRchan + 4; ++c) st_.chan[c].low_water = tpxm::kLowWaterUnset;
  }
  void TearDown() override {
    // The refusal hook outlives the test body; it is lifted here so that it cannot reach the next
    // test.
    qd_test::allow_allocations();
    for (int c = 0; c < kRchan + 4; ++c) tpxm::free_chan_buffers(&st_, &st_.chan[c]);
    std::free(st_.chan);
    tpxm::max_fifo_rchan = saved_rchan_;
    tpxm::ov_base = saved_ov_;
  }
  tpxm::fcs_module_state st_{};
  int saved_rchan_ = 0;
  uint32_t saved_ov_ = 0;
};

TEST_P(MarkerListTest, AppendsTheDistanceOfEveryMarkedChannel) {
  const MarkerCase& c = GetParam();
  for (int i = 0; i < 4; ++i) st_.chan[kRchan + i].last_phot = stamp(c.last[size_t(i)]);
  g_calls = 0;
  g_fail_at = c.fail_growth;
  qd_test::refuse_allocations(fail_nth);
  int r = 0;
  for (const Stamp& e : c.events) {
    const tpxm::phot_stamp p = stamp(e);
    // Each event overwrites r, so a case with several events checks only the code of the last one.
    r = tpxm::add_markers_to_list(0, &st_, &p, c.bits);
  }
  EXPECT_EQ(r, c.result);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("marker " + std::to_string(i));
    const tpxm::chan_list_rec& rec = st_.chan[kRchan + i];
    EXPECT_EQ(std::vector<uint32_t>(rec.diff_list, rec.diff_list + rec.list_cnt),
              c.words[size_t(i)]);
    EXPECT_EQ(rec.photon_cnt, c.words[size_t(i)].size());
    EXPECT_EQ(rec.last_phot.ovfl_cnt, c.last_after[size_t(i)].ovfl);
    EXPECT_EQ(rec.last_phot.mtime, c.last_after[size_t(i)].time);
  }
  // The routing channels stay untouched.
  for (int ch = 0; ch < kRchan; ++ch) EXPECT_EQ(st_.chan[ch].list_cnt, 0u);
}

// In the overflow case marker 0 goes from (0, 10) to (2, 50): 4096 - 10 + 4096 + 50 = 8232, two
// whole overflows plus 40. Marker 3 already stands at overflow 2 and gets 50 - 5 = 45. The failure
// cases fix the order of work: bits are taken from the lowest up, and the stamp moves before the
// word is stored. With growth 2 failing, marker 0 has its word, marker 1 has the new stamp but no
// word, and marker 2 is untouched.
const MarkerCase kMarkerCases[] = {
    {"line_and_frame_together", {}, {{0, 100}}, 0b0110, 0, 0,
     {{{}, {100}, {100}, {}}}, {{{0, 0}, {0, 100}, {0, 100}, {0, 0}}}},
    {"all_four_over_overflows", {{{0, 10}, {1, 20}, {0, 4000}, {2, 5}}}, {{2, 50}}, 0b1111, 0, 0,
     {{{kOv - 10 + kOv + 50}, {kOv - 20 + 50}, {kOv - 4000 + kOv + 50}, {45}}},
     {{{2, 50}, {2, 50}, {2, 50}, {2, 50}}}},
    {"the_same_time_twice_skips_the_second", {}, {{0, 100}, {0, 100}, {0, 130}}, 0b0001, 0, 0,
     {{{100, 30}, {}, {}, {}}}, {{{0, 130}, {0, 0}, {0, 0}, {0, 0}}}},
    {"a_smaller_overflow_count_is_skipped", {{{3, 10}, {}, {}, {}}}, {{2, 4000}}, 0b0001, 0, 0,
     {{{}, {}, {}, {}}}, {{{3, 10}, {0, 0}, {0, 0}, {0, 0}}}},
    {"bits_above_3_are_ignored", {}, {{0, 7}}, 0xF0 | 0b1000, 0, 0,
     {{{}, {}, {}, {7}}}, {{{0, 0}, {0, 0}, {0, 0}, {0, 7}}}},
    {"growth_failure_returns_its_code_and_moves_the_marker_on", {}, {{0, 100}}, 0b0011, 1, -3,
     {{{}, {}, {}, {}}}, {{{0, 100}, {0, 0}, {0, 0}, {0, 0}}}},
    {"growth_failure_leaves_the_higher_bits", {}, {{0, 100}}, 0b0111, 2, -3,
     {{{100}, {}, {}, {}}}, {{{0, 100}, {0, 100}, {0, 0}, {0, 0}}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, MarkerListTest, ::testing::ValuesIn(kMarkerCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
