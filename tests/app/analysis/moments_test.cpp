/*
 * Checks how raw moment blocks in a module's frame become display curves: gate counters, mean and
 * variance for each step and channel. A test shapes the frame with measure(), writes blocks with
 * put(), then converts one step with prepare_mom_values() or all steps with prepare_mom_curves().
 * The used_m0, used_m1 and used_m2 marks hold the length of each display buffer and stay 0 until
 * it exists. Settings, frame and buffers are global, so they are cleared before and after each
 * test.
 */
#include "app/analysis/moments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/datadisplay/mom_buffers.h"
#include "app/display/calc_graph.h"
#include "app/measure/meas_layout.h"

namespace {

using namespace tpxm;

// A moments measurement of `steps` steps and `channels` channels on the given modules, with
// or without counters, its display buffers not yet built.
class MomentsTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }

  static void clear() {
    mom_disp_reset();
    mom_buffers_reset();
    for (int& a : mod_active) a = 0;
    ncx = 1;
    no_of_steps = 1;
    calc_gr->time_per_chan = 1.0;
  }

  // The settings have to be in place before allocate_mom_buffer(), which shapes the frame from
  // them. Existing display buffers and their marks are left alone, which the test with a growing
  // step count needs.
  static void measure(std::vector<int> modules, int steps, int channels, bool counters,
                      int gates = 8) {
    for (int& a : mod_active) a = 0;
    for (const int m : modules) mod_active[m] = 1;
    no_of_steps = steps;
    ncx = channels;
    MOMpar[0].flags = counters ? 3 : 1;
    MOMpar[0].gate_count = static_cast<int16_t>(gates);
    allocate_mom_buffer(1);
  }

  // Writes block (s, c) of module m: counters k * 10 + s when counters are on, then the moments.
  static void put(int m, int s, int c, uint32_t m0, uint64_t m1, uint64_t m2) {
    // The position follows the frame's own layout, not ncx: with two channels, step 1 of channel 1
    // is block 3. The frame can thus still be filled after the settings have changed.
    uint32_t* b = mom_frame[m] + (static_cast<size_t>(s) * mbuf_cfg.channels + c) *
                                     static_cast<size_t>(mbuf_cfg.words_per_chan);
    if (mbuf_cfg.with_counters != 0) {
      // The added 1 keeps each counter above 0, so a stored value can be told from a cleared one.
      for (uint32_t k = 0; k < 8; ++k) b[k] = k * 10 + static_cast<uint32_t>(s) + 1;
      b += 8;
    }
    b[0] = m0;
    // The 64-bit sums are stored as two words, the low one first.
    b[1] = static_cast<uint32_t>(m1);
    b[2] = static_cast<uint32_t>(m1 >> 32);
    b[3] = static_cast<uint32_t>(m2);
    b[4] = static_cast<uint32_t>(m2 >> 32);
  }
};

TEST_F(MomentsTest, MeanAndVarianceInTheTimeUnitWithAndWithoutCounters) {
  for (const bool counters : {true, false}) {
    SCOPED_TRACE(counters ? "counters" : "no counters");
    clear();
    measure({0}, 3, 2, counters);
    calc_gr->time_per_chan = 0.5;
    // photon times 2, 4 and 9 (64-bit sums beyond 32 bits in channel 1)
    put(0, 1, 0, 3, 15, 101);
    // Two photons at 2^31 sum to 2^32, which leaves the low word 0, and their squares to 2^63. The
    // mean is 2^31 and the variance 2^63 / 2 - 2^62 = 0.
    const uint64_t big = uint64_t{1} << 31;
    put(0, 1, 1, 2, 2 * big, 2 * big * big);
    prepare_mom_values(0, 1);

    // The mark is the number of steps, 3, although only step 1 was converted.
    ASSERT_EQ(used_m1[0][0], 3);
    ASSERT_EQ(used_m2[0][1], 3);
    EXPECT_DOUBLE_EQ(m1_disp_buffer[0][0][1], 5.0 * 0.5);
    // 101 / 3 - 5 * 5 is about 8.67; a variance scales with the square of the time unit, hence
    // 0.25.
    EXPECT_DOUBLE_EQ(m2_disp_buffer[0][0][1], (101.0 / 3 - 25.0) * 0.25);
    EXPECT_DOUBLE_EQ(m1_disp_buffer[0][1][1], double(big) * 0.5);
    EXPECT_DOUBLE_EQ(m2_disp_buffer[0][1][1], 0.0);
    EXPECT_DOUBLE_EQ(m1_disp_buffer[0][0][0], 0.0);
    if (counters) {
      for (int k = 0; k < 8; ++k) {
        // Each channel has eight counter entries, so those of channel 1 start at 8.
        ASSERT_EQ(used_m0[0][8 + k], 3) << k;
        EXPECT_EQ(m0_disp_buffer[0][8 + k][1], uint32_t(k * 10 + 2)) << k;
      }
    } else {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(used_m0[0][i], 0) << i;
    }
  }
}

TEST_F(MomentsTest, OnePhotonHasNoVarianceWhateverItsTime) {
  measure({0}, 1, 1, false);
  // The square of the last time, 1.6e19, still fits into 64 bits.
  for (const uint64_t t : {uint64_t{0}, uint64_t{7}, uint64_t{4000000000}}) {
    put(0, 0, 0, 1, t, t * t);
    prepare_mom_values(0, 0);
    EXPECT_EQ(m2_disp_buffer[0][0][0], 0.0) << t;
    EXPECT_EQ(m1_disp_buffer[0][0][0], double(t)) << t;
  }
}

// Converting step 0 begins a new curve: the old steps are wiped before the new value is stored.
// Counter 3 goes from 34 at step 3 to 0, and step 0 holds 31 and the new mean 8 / 2 = 4.
TEST_F(MomentsTest, StepZeroClearsThenStores) {
  measure({0}, 4, 1, true);
  for (int s = 0; s < 4; ++s) put(0, s, 0, 2, 6, 20);
  prepare_mom_curves(0);
  EXPECT_EQ(m0_disp_buffer[0][3][3], 34u);
  EXPECT_EQ(m1_disp_buffer[0][0][3], 3.0);

  put(0, 0, 0, 2, 8, 40);
  prepare_mom_values(0, 0);
  EXPECT_EQ(m0_disp_buffer[0][3][0], 31u);
  EXPECT_EQ(m1_disp_buffer[0][0][0], 4.0);
  for (int s = 1; s < 4; ++s) {
    EXPECT_EQ(m0_disp_buffer[0][3][s], 0u) << s;
    EXPECT_EQ(m1_disp_buffer[0][0][s], 0.0) << s;
    EXPECT_EQ(m2_disp_buffer[0][0][s], 0.0) << s;
  }
}

// With a photon count of 0 the mean and variance are skipped before the wipe of step 0, so the old
// 3 and 5 stay. Step 1 had the variance 52 / 2 - 25 = 1.
TEST_F(MomentsTest, NoPhotonsLeaveTheChannelUntouchedEvenAtStepZero) {
  measure({0}, 2, 1, true);
  put(0, 0, 0, 2, 6, 20);
  put(0, 1, 0, 2, 10, 52);
  prepare_mom_curves(0);
  put(0, 0, 0, 0, 0, 0);
  prepare_mom_values(0, 0);
  EXPECT_EQ(m1_disp_buffer[0][0][0], 3.0);
  EXPECT_EQ(m1_disp_buffer[0][0][1], 5.0);
  EXPECT_EQ(m2_disp_buffer[0][0][1], 1.0);
  EXPECT_EQ(m0_disp_buffer[0][0][1], 0u);  // the counters are cleared and stored regardless
  EXPECT_EQ(m0_disp_buffer[0][0][0], 1u);
}

TEST_F(MomentsTest, StepOutsideTheFrameOrModuleWithoutFrameChangesNothing) {
  measure({0}, 2, 1, true);
  put(0, 1, 0, 2, 6, 20);
  const struct {
    const char* name;
    int module, step;
  } kCases[] = {{"step_at_end", 0, 2}, {"negative_step", 0, -1}, {"no_frame", 1, 0},
                {"no_module", 4, 0},    {"negative_module", -1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    prepare_mom_values(c.module, c.step);
    // Marks of 0 show that the call returned before it created a display buffer.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(used_m0[0][i], 0);
    EXPECT_EQ(used_m1[0][0], 0);
    EXPECT_EQ(m1_disp_buffer[0][0], nullptr);
  }
}

TEST_F(MomentsTest, AllModulesInOrderSkippingInactiveOnes) {
  measure({0, 1, 2}, 2, 1, false);
  for (int m = 0; m < 3; ++m) put(m, 1, 0, 1, 10u * (m + 1), 0);
  // The frame remains, so only the active flag can keep module 1 out.
  mod_active[1] = 0;  // its frame stays allocated
  prepare_mom_curves(-1);
  EXPECT_EQ(m1_disp_buffer[0][0][1], 10.0);
  EXPECT_EQ(m1_disp_buffer[1][0], nullptr);
  EXPECT_EQ(used_m1[1][0], 0);
  EXPECT_EQ(m1_disp_buffer[2][0][1], 30.0);
  EXPECT_EQ(m1_disp_buffer[3][0], nullptr);
}

TEST_F(MomentsTest, NoFrameConfiguredConvertsNothing) {
  measure({0}, 2, 1, false);
  put(0, 0, 0, 1, 5, 25);
  mbuf_cfg.words_per_chan = 0;
  prepare_mom_curves(-1);
  prepare_mom_values(0, 0);
  EXPECT_EQ(used_m1[0][0], 0);
}

// With a gate count of 3, only the first three counter buffers of a channel are created.
TEST_F(MomentsTest, CounterBuffersFollowTheTimeWindowsOfTheM0Settings) {
  measure({0}, 1, 2, true, 3);
  put(0, 0, 1, 1, 1, 1);
  prepare_mom_values(0, 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(used_m0[0][8 + k], k < 3 ? 1 : 0) << k;
}

// A mark must stay 0 when its buffer could not be allocated, or later calls would write through a
// null pointer. It also makes the next call try again.
TEST_F(MomentsTest, FailedAllocationStoresNothingAndKeepsTheMarkZero) {
  measure({0}, 3, 1, true);
  put(0, 0, 0, 2, 6, 20);
  set_mom_disp_alloc([](size_t, size_t) -> void* { return nullptr; });
  prepare_mom_values(0, 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(used_m0[0][k], 0);
  EXPECT_EQ(used_m1[0][0], 0);
  EXPECT_EQ(used_m2[0][0], 0);
  EXPECT_EQ(m1_disp_buffer[0][0], nullptr);

  set_mom_disp_alloc(nullptr);
  prepare_mom_values(0, 0);
  EXPECT_EQ(used_m1[0][0], 3);
  EXPECT_EQ(m1_disp_buffer[0][0][0], 3.0);
}

TEST_F(MomentsTest, NothingWrittenBeyondALengthMarkWhenTheStepsGrew) {
  measure({0}, 2, 1, true);
  for (int s = 0; s < 2; ++s) put(0, s, 0, 1, 4, 16);
  prepare_mom_curves(0);
  ASSERT_EQ(used_m1[0][0], 2);
  measure({0}, 6, 1, true);  // the marks stay set
  for (int s = 0; s < 6; ++s) put(0, s, 0, 1, 5, 25);
  prepare_mom_curves(0);
  // The buffer still has room for two steps, so the mark, not the new step count of 6, limits the
  // writing.
  EXPECT_EQ(used_m1[0][0], 2);
  EXPECT_EQ(used_m0[0][0], 2);
  EXPECT_EQ(m1_disp_buffer[0][0][1], 5.0);
}

TEST_F(MomentsTest, SettingsBeyondTheFrameReadOnlyWhatTheFrameHolds) {
  measure({0}, 2, 1, false);
  put(0, 1, 0, 1, 4, 16);
  ncx = 3;           // channels and steps changed without a new frame
  no_of_steps = 5;
  prepare_mom_curves(0);
  prepare_mom_values(0, 1);
  // The display buffer follows the new step count of 5, while reading stops at the frame's two
  // steps and single channel.
  EXPECT_EQ(used_m1[0][0], 5);
  EXPECT_EQ(m1_disp_buffer[0][0][1], 4.0);
  EXPECT_EQ(used_m1[0][1], 0);
}

TEST_F(MomentsTest, OnlyChannelsBelowTheRoutingChannelsAreConverted) {
  measure({0}, 1, 2, false);
  put(0, 0, 0, 1, 4, 16);
  put(0, 0, 1, 1, 6, 36);
  // The frame holds two channels, but the setting now allows one, and the smaller number decides.
  ncx = 1;
  prepare_mom_values(0, 0);
  prepare_mom_curves(0);
  EXPECT_EQ(m1_disp_buffer[0][0][0], 4.0);
  EXPECT_EQ(used_m1[0][1], 0);
}

}  // namespace
