/*
 * Checks on simulated modules what a parameter request turns into: the return code, the value that
 * reads back and the private state derived from it. Requests go in through TPX_set_parameter and
 * come back through TPX_get_parameter, while priv0 and the globals of the tpx namespace show what
 * the interface does not return. The library keeps its state between calls, so a test that walks
 * over module types or rows of settings ends one session with tpx::close before the next
 * init_with. One large table covers single requests; the later tests cover links between
 * parameters, between modules and with files on disk.
 */
#include "tpxlib/param_apply.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"
#include "tpxlib/tpx_params.h"

namespace tpx_test {
namespace {

using Apply = LibTest;

// Starts from a value that no test expects, so a read that fails without writing stands out. The
// check is an EXPECT because the fatal ASSERT macros of GoogleTest need a function that returns
// void.
float get(int16_t mod, int16_t id) {
  float v = -12345;
  EXPECT_EQ(TPX_get_parameter(mod, id, &v), 0);
  return v;
}

// The tolerance is 1e-4 absolute up to a magnitude of 1 and relative above it: 0.05 may differ by
// 0.0001, 4096 by about 0.41.
void expect_close(float got, double want) {
  EXPECT_NEAR(got, want, 1e-4 * std::max(1.0, std::fabs(want)));
}

// Dereferences slot 0, so module 0 must have been initialised first.
tpx::TPXPriv& priv0() { return *tpx::tpx_priv[0]; }

struct Step {
  int16_t id;
  float value;
};

// One request on a simulated module: the steps before it, then the request, its result and
// the value stored (read back through the interface).
struct ValueCase {
  const char* name;
  int16_t type;
  std::vector<Step> before;
  int16_t id;
  float value;
  // Expected return code. In the table 0 covers clamped and rounded requests too, while -11 marks
  // a refusal, for which stored is the value from before.
  int16_t rc;
  double stored;
  int32_t clock_option = -1;  // macro-time clock option of the adjust values, -1: default
  int32_t mem_size = 0;       // histogram memory in words, 0: the module's
};

TEST_F(Apply, StoredValuesByModuleTypeParameterAndRequest) {
  // A threshold moves in DAC steps: on type 184 a request of -250 is 127.5 steps of 500 / 255 and
  // lands on -128 steps, about -250.98. A limit can come from another parameter: with parameter 1
  // at 20 (64 steps of 80 / 255) on type 164, a request of 30 for parameter 0 is held to the same
  // 64 steps. Memory limits too: 8192 * 1024 words hold 8192 curves of 1024 points, so an image of
  // 128 x 128 = 16384 curves does not fit and 64 x 64 is stored.
  const ValueCase kCases[] = {
      // thresholds and levels
      {"cfd_low_wide_range", 184, {}, 0, -250.0f, 0, -128 * 500.0 / 255},
      {"cfd_low_wide_range_clamped", 184, {}, 0, 20.0f, 0, 0.0},
      {"cfd_low_narrow_below_high", 164, {{1, 20.0f}}, 0, 30.0f, 0, 64 * 80.0 / 255},
      {"cfd_low_narrow_clamped_to_5", 164, {}, 0, -40.0f, 0, 16 * 80.0 / 255},
      {"cfd_high_not_below_low", 164, {{0, 40.0f}}, 1, 10.0f, 0, 128 * 80.0 / 255},
      {"cfd_zc_wide", 184, {}, 2, 50.0f, 0, 66 * 96.0 / 127},
      {"cfd_zc_narrow_clamped", 164, {}, 2, -50.0f, 0, -10.0},
      {"cfd_holdoff", 184, {}, 3, 7.0f, 0, 1275.0 / 182},
      {"cfd_holdoff_clamped", 184, {}, 3, 100.0f, 0, 1275.0 / 64},
      {"sync_holdoff", 184, {}, 6, 4.0f, 0, 1020.0 / 255},
      {"sync_threshold_narrow_is_5", 164, {}, 7, 40.0f, 0, 5.0},
      {"sync_threshold_wide", 116, {}, 7, -30.0f, 0, -15 * 500.0 / 255},
      // sync divider
      {"sync_div_8_serial_dac", 116, {}, 5, 8.0f, 0, 4.0},
      {"sync_div_16_serial_dac", 116, {}, 5, 16.0f, 0, 4.0},
      {"sync_div_16_register_dac", 164, {}, 5, 16.0f, 0, 16.0},
      {"sync_div_3_refused", 164, {{5, 2.0f}}, 5, 3.0f, -11, 2.0},
      {"sync_div_0_refused", 116, {{5, 1.0f}}, 5, 0.0f, -11, 1.0},
      // TAC
      {"tac_range_50", 164, {}, 8, 50.0f, 0, 50.0},
      {"tac_range_60", 164, {}, 8, 60.0f, 0, 50.0 * 3350 / 2792},
      {"tac_range_5000", 164, {}, 8, 5000.0f, 0, 5000.0},
      {"tac_range_5000_serial_dac", 116, {}, 8, 5000.0f, 0, 417280.0 / 83},
      {"tac_range_10_is_50", 164, {}, 8, 10.0f, 0, 50.0},
      {"tac_gain_0_is_1", 184, {}, 9, 0.0f, 0, 1.0},
      {"tac_gain_20_is_15", 184, {}, 9, 20.0f, 0, 15.0},
      {"tac_offset_8_bit", 116, {}, 10, 40.5f, 0, 103 / 2.55},
      {"tac_offset_12_bit", 164, {}, 10, 50.5f, 0, 2068 / 40.95},
      {"tac_limit_low_not_above_high", 184, {{12, 31.0f}}, 11, 60.0f, 0, 79 / 2.55},
      {"tac_limit_high_not_below_low", 184, {{11, 51.0f}}, 12, 20.0f, 0, 130 / 2.55},
      // ADC resolution
      {"adc_5_low_adc_missing", 164, {}, 13, 5.0f, 0, 12.0},
      {"adc_3_low_adc_missing", 164, {}, 13, 3.0f, 0, 10.0},
      {"adc_13_refused", 164, {{13, 8.0f}}, 13, 13.0f, -11, 8.0},
      {"adc_odd_raised", 184, {}, 13, 7.0f, 0, 8.0},
      {"adc_low_allowed", 184, {}, 13, 2.0f, 0, 2.0},
      {"adc_negative_refused", 184, {{13, 8.0f}}, 13, -2.0f, -11, 8.0},
      {"adc_forced_in_fifo_mode", 164, {{27, 2.0f}}, 13, 6.0f, 0, 12.0},
      {"adc_forced_8_in_mode_3", 164, {{27, 3.0f}}, 13, 12.0f, 0, 8.0},
      // delays, timers, flags
      {"latch_delay_multiple_of_10", 116, {}, 14, 24.0f, 0, 20.0},
      {"latch_delay_limited", 164, {}, 14, 300.0f, 0, 255.0},
      {"display_time_limited", 184, {}, 16, 0.0f, 0, 0.1},
      {"repeat_not_below_collection", 184, {{15, 2.0f}}, 17, 1.0f, 0, 2.0},
      {"stop_on_ovfl_limited", 184, {}, 19, 5.0f, 0, 1.0},
      {"dither_accepted", 184, {}, 20, 64.0f, 0, 64.0},
      {"dither_refused", 184, {{20, 32.0f}}, 20, 33.0f, -11, 32.0},
      {"count_incr_limited", 184, {}, 21, 0.0f, 0, 1.0},
      {"mem_bank_two_banks", 164, {}, 22, 1.0f, 0, 1.0},
      {"mem_bank_without_sequencer", 116, {}, 22, 1.0f, 0, 0.0},
      {"mem_bank_one_bank", 184, {}, 22, 1.0f, 0, 0.0},
      {"scan_control_always_0", 184, {}, 24, 7.0f, 0, 0.0},
      {"routing_mode_high_byte_only", 184, {}, 25, 0x12FF, 0, 0x1200},
      {"tac_enable_hold_always_0", 184, {}, 26, 5.0f, 0, 0.0},
      // modes
      {"mode_4_without_image_mode", 116, {}, 27, 4.0f, 0, 0.0},
      {"mode_7_limited", 116, {}, 27, 7.0f, 0, 5.0},
      {"mode_5_small_memory", 172, {}, 27, 5.0f, 0, 0.0},
      {"mode_negative_small_memory", 164, {}, 27, -1.0f, 0, 0.0},
      {"mode_image_on_194", 194, {}, 27, 4.0f, 0, 4.0},
      {"mode_9_limited_on_194", 194, {}, 27, 9.0f, 0, 4.0},
      // scan and image geometry
      {"scan_size_limited_by_memory", 184, {{13, 12.0f}}, 28, 1e7f, 0, 4096.0},
      {"scan_size_at_least_1", 184, {}, 28, 0.0f, 0, 1.0},
      {"scan_rout_limited_to_16", 116, {}, 30, 40.0f, 0, 16.0},
      {"scan_rout_limited_to_128", 184, {}, 30, 400.0f, 0, 128.0},
      {"scan_polarity_masked", 184, {}, 32, 0xFFFF, 0, 0x107},
      {"flyback_low_half_cleared_for_one_column", 184, {}, 33, 0x00050007, 0, 0.0},
      {"flyback_kept_for_larger_scans", 184, {{28, 4.0f}, {29, 4.0f}}, 33, 0x00050007, 0, 0x00050007},
      {"borders_as_given", 184, {}, 34, 0x00050007, 0, 0x00050007},
      {"pixel_time_limited", 184, {}, 35, 100.0f, 0, 80.0},
      {"line_compression_0", 184, {}, 37, 0.0f, 0, 1.0},
      {"line_compression_3", 184, {}, 37, 3.0f, 0, 4.0},
      {"line_compression_100", 184, {}, 37, 100.0f, 0, 128.0},
      {"line_compression_129", 184, {}, 37, 129.0f, 0, 128.0},
      {"trigger_limited_not_masked_in_simulation", 184, {}, 38, 0xFFFF, 0, 0x3312},
      {"pixel_clock_divider_limited", 184, {}, 39, 2000.0f, 0, 1022.0},
      {"rate_time_0_is_1", 184, {}, 40, 0.0f, 0, 1.0},
      {"rate_time_short", 184, {}, 40, 0.01f, 0, 0.05},
      {"rate_time_0_1", 184, {}, 40, 0.1f, 0, 0.1},
      {"rate_time_0_2", 184, {}, 40, 0.2f, 0, 0.25},
      {"rate_time_fixed", 164, {}, 40, 0.1f, 0, 1.0},
      {"rate_time_fixed_short", 114, {}, 40, 1.0f, 0, 0.05},
      {"macro_clock_option_1", 112, {}, 41, 4.0f, 0, 3.0, 1},
      {"macro_clock_limited_on_184", 184, {}, 41, 4.0f, 0, 1.0, 1},
      {"macro_clock_option_0", 112, {}, 41, 1.0f, 0, 2.0, 0},
      {"macro_clock_other_option", 114, {}, 41, 3.0f, 0, 2.0, 2},
      {"macro_clock_without_choice", 164, {}, 41, 2.0f, 0, 0.0},
      {"add_select_limited", 184, {}, 42, 3.0f, 0, 1.0},
      {"adc_zoom_limited", 184, {}, 43, 40.0f, 0, 31.0},
      {"xy_gain_3_is_2", 194, {}, 44, 3.0f, 0, 2.0},
      {"xy_gain_0_is_1", 194, {}, 44, 0.0f, 0, 1.0},
      {"image_size_fits", 184, {{13, 10.0f}}, 45, 100.0f, 0, 128.0},
      {"image_size_memory_of_8192_blocks", 184, {{13, 10.0f}}, 45, 100.0f, 0, 64.0, -1, 8192 * 1024},
      {"image_y_follows_x", 184, {{45, 16.0f}}, 46, 100.0f, 0, 16.0},
      {"image_rout_limited", 184, {}, 47, 40.0f, 0, 16.0},
      {"sample_delay_limited", 194, {}, 50, 9.0f, 0, 6.0},
      {"detector_type_limited", 184, {}, 51, 0.0f, 0, 1.0},
      {"detector_type_without_bit_file", 194, {}, 51, 1204.0f, 0, 1.0},
      {"x_axis_limited", 194, {}, 52, 7.0f, 0, 4.0},
      {"chan_enable_limited", 184, {}, 53, 2e7f, 0, 0xFFFFFF},
      {"chan_spec_limited", 184, {}, 55, 1e7f, 0, 0x3FF1F},
      // EVT modules
      {"evt_level_2_mv_steps", 136, {}, 0, -100.7f, 0, -100.0},
      {"evt_level_positive_clamped", 136, {}, 3, 10.0f, 0, 0.0},
      {"evt_bipolar_level", 136, {}, 7, 50.0f, 0, 66 * 96.0 / 127},
      {"evt_sync_div_3_refused", 136, {{5, 2.0f}}, 5, 3.0f, -11, 2.0},
      {"evt_sync_div_limited", 136, {}, 5, 9.0f, 0, 4.0},
      {"evt_bin_0", 136, {}, 26, 0.0f, 0, 82.305},
      {"evt_tac_range_0", 136, {{13, 10.0f}, {26, 0.0f}}, 8, 0.0f, 0, 2 * 0.082305 * 1024},
      {"evt_tac_range_even_bins", 136, {{13, 2.0f}, {26, 0.0f}}, 8, 1.0f, 0, 4 * 0.082305 * 4},
      {"evt_tac_offset", 136, {}, 10, -300.0f, 0, -100.0},
      {"evt_adc_odd_raised", 136, {}, 13, 9.0f, 0, 10.0},
      {"evt_adc_limited", 136, {}, 13, 20.0f, 0, 14.0},
      {"evt_collect_time_limited", 136, {}, 15, 1e9f, 0, 100000.0},
      {"evt_collect_time_steps", 136, {}, 15, 0.00026f, 0, 0.0003},
      {"evt_repeat_not_below_collection", 136, {{15, 5.0f}}, 17, 1.0f, 0, 5.0},
      {"evt_mem_bank_even", 136, {}, 22, 5.0f, 0, 4.0},
      {"evt_mode_below_6", 136, {}, 27, 5.0f, 0, 8.0},
      {"evt_mode_10_without_add_on", 136, {}, 27, 10.0f, 0, 8.0},
      {"evt_mode_above_9_on_121", 121, {}, 27, 10.0f, 0, 8.0},
      {"evt_mode_9", 121, {}, 27, 9.0f, 0, 9.0},
      {"evt_trigger_121_bits", 121, {}, 38, 0x1001, 0, 0x1002},
      {"evt_trigger_136_bits", 136, {}, 38, 0x1001, 0, 0x1001},
      {"evt_rate_time", 136, {}, 40, 0.3f, 0, 1.0},
      {"evt_rate_time_off", 136, {}, 40, 0.0f, 0, 0.0},
      {"evt_detector_type_bit_0_cleared", 136, {}, 51, 7.0f, 0, 6.0},
      {"evt_detector_type_mode_6", 136, {{27, 6.0f}}, 51, 7.0f, 0, 0.0},
      {"evt_chan_slope_masked", 136, {}, 54, 0x3FF3FF, 0, 0xFF0FF},
      {"evt_chan_spec_limited", 136, {}, 55, 3e8f, 0, 0xFF3FF1F},
      {"evt_routing_mode_bits", 136, {{5, 4.0f}}, 25, 0xFFFF, 0, 0xF0F9},
  };
  // The EVT range follows the time bin: in evt_tac_range_even_bins a request of 1.0 over 4
  // channels of 0.082305 is about 3.04 bins per channel, and the even count 4 is used, which gives
  // 4 * 0.082305 * 4, about 1.317.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tpx::library_attach();
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(c.type) + "\r\nPCI_CARD_NO = 0\r\n"), 0);
    // Patched after the initialisation, which sets up the private state, and before the steps,
    // whose limits may depend on it.
    if (c.clock_option >= 0) priv0().adjust_last_word = c.clock_option;
    if (c.mem_size != 0) priv0().mem_size = c.mem_size;
    for (const Step& s : c.before) ASSERT_EQ(TPX_set_parameter(0, s.id, s.value), 0);
    EXPECT_EQ(TPX_set_parameter(0, c.id, c.value), c.rc);
    // Read back after refusals as well. In sync_div_3_refused the step stores 2, the request for 3
    // returns -11, and 2 must still be there.
    expect_close(get(0, c.id), c.stored);
    tpx::close();
  }
}

// Requests that no integer holds (NaN, infinities, huge values) are clamped or refused like
// any other: the sanitizer build reports a conversion that is not.
TEST_F(Apply, RequestsBeyondEveryRangeAreHeldToIt) {
  // NaN compares false with every limit, so a clamp made of plain comparisons can let it through.
  // 4294967296 is 2^32, one more than a uint32_t holds and exact as a float. Converting a value
  // that the integer type cannot hold is undefined behaviour in C++.
  const float kRequests[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 4294967296.0f};
  for (const int16_t type : {112, 116, 136, 164, 172, 184, 194}) {
    SCOPED_TRACE(type);
    tpx::close();
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(type) + "\r\nPCI_CARD_NO = 0\r\n"), 0);
    for (int16_t id = 0; id < tpx::kParCount; ++id) {
      for (const float r : kRequests) {
        const int16_t rc = TPX_set_parameter(0, id, r);
        EXPECT_TRUE(rc == 0 || rc == -10 || rc == -11 || rc == -15) << id << " " << r << " " << rc;
        float back = 0;
        if (TPX_get_parameter(0, id, &back) == 0) {
          EXPECT_FALSE(std::isnan(back)) << id << " " << r;
        }
      }
    }
  }
}

// Ids -1 and 56 lie just outside the range 0 to 55 and return -10. The record is compared as a
// whole, which also catches a change in a field other than the one the id names.
TEST_F(Apply, UnknownIdsOfTpxAndEvtModules) {
  const struct {
    int16_t type;
    int16_t id;
    int16_t rc;
  } kCases[] = {{184, 56, -10}, {184, -1, -10}, {136, 56, -10}, {136, -1, -10}, {121, 56, -10},
                // ids of the record that an EVT module has no use for are taken and ignored
                {136, 9, 0}, {121, 43, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.id));
    tpx::library_attach();
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(c.type) + "\r\nPCI_CARD_NO = 0\r\n"), 0);
    TPXdata before{}, after{};
    ASSERT_EQ(TPX_get_parameters(0, &before), 0);
    EXPECT_EQ(tpx::apply_parameter(0, c.id, 3.0f), c.rc);
    ASSERT_EQ(TPX_get_parameters(0, &after), 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    tpx::close();
  }
}

// The result is the number of bits needed to number n items: the smallest k with 2^k >= n, and 0
// for n up to 1. So 5 gives 3, as 4 is too few and 8 is enough, and 1025 gives 11.
TEST_F(Apply, BitCounts) {
  const std::pair<int64_t, int16_t> kCases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {1024, 10}, {1025, 11}};
  for (const auto& [n, k] : kCases) EXPECT_EQ(tpx::get_bits_no(n), k) << n;
}

// A collection time too long for one run of the timer is split into cycles: 100 takes two, 40 and
// 0.5 take one. A repeat count is expected only where two cycles and stop on time come together;
// the same 100 without the stop expects 0.
TEST_F(Apply, LongCollectionLeavesTheStopToTheTimerHandling) {
  const struct {
    float collect;
    int16_t stop;
    int16_t cycles;
    int32_t repeat_count;
  } kCases[] = {{100.0f, 1, 2, 1}, {40.0f, 1, 1, 0}, {100.0f, 0, 2, 0}, {0.5f, 1, 1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.collect);
    tpx::library_attach();
    ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
    // Stop on time goes first, so that it is in force when the collection time is worked out.
    ASSERT_EQ(TPX_set_parameter(0, 18, c.stop), 0);
    ASSERT_EQ(TPX_set_parameter(0, 15, c.collect), 0);
    EXPECT_EQ(priv0().timer_count_a, c.cycles);
    EXPECT_EQ(priv0().timer_load_a, c.cycles);
    EXPECT_EQ(priv0().repeat_count, c.repeat_count);
    expect_close(get(0, 15), c.collect);
    tpx::close();
  }
}

// Walks one session through three states, so the order of the requests matters. A quarter of the
// repeat time 10 is 2.5, which covers a collection time of 1 but not one of 20.
TEST_F(Apply, CollectionTimeRenewsTheRepeatTime) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  ASSERT_EQ(TPX_set_parameter(0, 18, 1.0f), 0);
  ASSERT_EQ(TPX_set_parameter(0, 17, 10.0f), 0);
  ASSERT_EQ(TPX_set_parameter(0, 15, 1.0f), 0);  // 10 / 4 >= 1: the repeat values stay
  expect_close(get(0, 17), 10.0);
  expect_close(priv0().time_ref_a, 10.0);
  ASSERT_EQ(TPX_set_parameter(0, 15, 20.0f), 0);  // the repeat time follows, the reference is 4 x
  expect_close(get(0, 17), 20.0);
  expect_close(priv0().time_ref_a, 80.0);
  ASSERT_EQ(TPX_set_parameter(0, 18, 0.0f), 0);  // without stop on time the reference is the longest
  expect_close(priv0().time_ref_a, 100000.0);
}

TEST_F(Apply, SimulatedRatesFollowTheLimits) {
  ASSERT_EQ(init_with("SIMULATION = 164\r\nPCI_CARD_NO = 0\r\n"), 0);
  ASSERT_EQ(TPX_set_parameter(0, 0, 10.0f), 0);
  ASSERT_EQ(TPX_set_parameter(0, 1, 40.0f), 0);
  // The expected limit is built from the values read back, not from the requests: 10 and 40 are
  // stored as 32 and 128 steps of 80 / 255, so their distance is about 30.12 rather than 30, more
  // than the tolerance would forgive.
  expect_close(priv0().sim_sync_max, 100000.0 * (get(0, 1) - get(0, 0)));
  expect_close(priv0().sync_rate, 500000.0);
  expect_close(priv0().cfd_rate, 450000.0);
  ASSERT_EQ(TPX_set_parameter(0, 11, 10.0f), 0);
  ASSERT_EQ(TPX_set_parameter(0, 12, 60.0f), 0);
  expect_close(priv0().sim_tac_max, 80000.0 * (get(0, 12) - get(0, 11)));
  expect_close(priv0().sim_adc_max, 0.9 * priv0().sim_tac_max);
  expect_close(priv0().tac_rate, 350000.0);
  expect_close(priv0().adc_rate, 245000.0);
}

TEST_F(Apply, GeometryFollowsInSimulation) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  ASSERT_EQ(TPX_set_parameter(0, 27, 2.0f), 0);
  ASSERT_EQ(TPX_set_parameter(0, 13, 8.0f), 0);
  EXPECT_EQ(priv0().block_length, 256);
  EXPECT_EQ(priv0().max_block_no, priv0().mem_size / 256);
  EXPECT_EQ(priv0().blocks_per_frame, 1);
  ASSERT_EQ(TPX_set_parameter(0, 28, 64.0f), 0);
  EXPECT_EQ(priv0().scan_bits_x, 6);
  // 64 columns in a single line make 64 blocks per frame, so scan_bits_x is 6 and the number of
  // pages falls by a factor of 64.
  EXPECT_EQ(priv0().blocks_per_frame, 64);
  EXPECT_EQ(priv0().max_page, priv0().max_block_no / 64);
  ASSERT_EQ(TPX_set_parameter(0, 30, 4.0f), 0);  // routing doubles the frames of a page twice
  EXPECT_EQ(priv0().frames_per_page, 4);
  // 6 bits for the 64 scan positions plus 2 bits for the 4 routing channels.
  EXPECT_EQ(priv0().page_shift, 8);
  ASSERT_EQ(TPX_set_parameter(0, 27, 1.0f), 0);  // FIFO mode: one page
  EXPECT_EQ(priv0().fifo_type, 5);
  EXPECT_EQ(priv0().max_page, 1);
  EXPECT_EQ(get(0, 13), 12.0f);
}

TEST_F(Apply, FifoModesSwitchDeadTimeCompensationAndComeBack) {
  // fifo_type depends on type and mode together: mode 1 gives 7 on type 116, 6 on 114 and 5 on
  // 184. In these rows scan_flag is set just for mode 5, where it equals the FIFO type 9.
  const struct {
    int16_t type;
    float mode;
    int16_t fifo_type;
    int16_t scan_flag;
  } kCases[] = {{116, 1, 7, 0}, {116, 5, 9, 9}, {184, 1, 5, 0}, {184, 5, 9, 9}, {194, 1, 5, 0},
                {114, 1, 6, 0}, {164, 2, 2, 0}, {164, 3, 3, 0}, {112, 3, 4, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.type) + " mode " + std::to_string(c.mode));
    tpx::library_attach();
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(c.type) + "\r\nPCI_CARD_NO = 0\r\n"), 0);
    // Switched on first, so that the 0 read in the FIFO mode shows a suspension and the 1 after it
    // a setting that returns without a new request.
    ASSERT_EQ(TPX_set_parameter(0, 23, 1.0f), 0);
    ASSERT_EQ(TPX_set_parameter(0, 27, c.mode), 0);
    EXPECT_EQ(priv0().fifo_type, c.fifo_type);
    EXPECT_EQ(priv0().scan_flag, c.scan_flag);
    EXPECT_EQ(get(0, 23), 0.0f);
    ASSERT_EQ(TPX_set_parameter(0, 27, 0.0f), 0);
    EXPECT_EQ(priv0().fifo_type, 0);
    EXPECT_EQ(get(0, 23), 1.0f);
    tpx::close();
  }
}

TEST_F(Apply, DeadTimeCompensationAskedForInAFifoModeWaitsForTheHistogramModes) {
  const struct {
    // In each row after equals in_fifo: the last request wins. The row {1, 0, 0} tells this apart
    // from restoring the value from before the FIFO mode, which would give 1.
    float before_fifo, in_fifo, after;
  } kCases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 1}, {0, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.before_fifo) + "/" + std::to_string(c.in_fifo));
    tpx::library_attach();
    ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
    ASSERT_EQ(TPX_set_parameter(0, 23, c.before_fifo), 0);
    ASSERT_EQ(TPX_set_parameter(0, 27, 1.0f), 0);
    ASSERT_EQ(TPX_set_parameter(0, 23, c.in_fifo), 0);
    // Reads 0 even if 1 was just requested; the request shows its effect when mode 0 comes back.
    EXPECT_EQ(get(0, 23), 0.0f);
    ASSERT_EQ(TPX_set_parameter(0, 27, 0.0f), 0);
    EXPECT_EQ(get(0, 23), c.after);
    tpx::close();
  }
}

TEST_F(Apply, MasterClockIsDrivenByOneModule) {
  // Has to precede the initialisation, which then finds three simulated modules of type 116.
  TPX_force_mode(0, 116, 3, 0, 0);
  ASSERT_EQ(init_with("SIMULATION = 116\r\n"), 0);
  tpx::master_clk_disabled = 0;
  ASSERT_EQ(TPX_set_parameter(1, 49, 3.0f), 0);
  EXPECT_EQ(tpx::master_clk_m_no, 1);
  // Module 2 takes over: the driver number moves and the earlier driver, module 1, is set back to
  // 0, so the clock keeps a single driver.
  ASSERT_EQ(TPX_set_parameter(2, 49, 1.0f), 0);
  EXPECT_EQ(tpx::master_clk_m_no, 2);
  EXPECT_EQ(get(0, 49), 0.0f);
  EXPECT_EQ(get(1, 49), 0.0f);
  EXPECT_EQ(get(2, 49), 1.0f);
  ASSERT_EQ(TPX_set_parameter(2, 49, 0.0f), 0);
  EXPECT_EQ(tpx::master_clk_m_no, -1);
  // distribution switched off: every module shows 2
  tpx::master_clk_disabled = 1;
  ASSERT_EQ(TPX_set_parameter(0, 49, 1.0f), 0);
  for (int16_t n = 0; n < 3; ++n) EXPECT_EQ(get(n, 49), 2.0f);
}

TEST_F(Apply, OneModuleAloneCannotDriveTheMasterClock) {
  ASSERT_EQ(init_with("SIMULATION = 116\r\nPCI_CARD_NO = 0\r\n"), 0);
  tpx::master_clk_disabled = 0;
  // The request returns 0 for success yet stores 0, so a caller has to read the value back to
  // learn that the module does not drive the clock.
  ASSERT_EQ(TPX_set_parameter(0, 49, 1.0f), 0);
  EXPECT_EQ(get(0, 49), 0.0f);
  EXPECT_EQ(tpx::master_clk_m_no, -1);
}

TEST_F(Apply, SharedTriggerLineHasOneDriver) {
  TPX_force_mode(0, 116, 2, 0, 0);
  ASSERT_EQ(init_with("SIMULATION = 116\r\n"), 0);
  // Both requests carry 0x1000 and 0x2000. The later one takes the 0x2000 line, so module 0 drops
  // from 0x3001 to 0x1001 and keeps its other bits.
  ASSERT_EQ(TPX_set_parameter(0, 38, 0x3001), 0);
  ASSERT_EQ(TPX_set_parameter(1, 38, 0x3002), 0);
  EXPECT_EQ(get(0, 38), 0x1001);
  EXPECT_EQ(get(1, 38), 0x3002);
}

// The range request on an EVT module divides by the stored time bin, and the gain request on type
// 184 needs a stored range. With a zero in the record both must return -11 and write nothing.
TEST_F(Apply, ZeroDivisorsAreRefusedAndLeaveTheValue) {
  ASSERT_EQ(init_with("SIMULATION = 136\r\nPCI_CARD_NO = 0\r\n"), 0);
  const float range = get(0, 8);
  // Written straight into the record, because a request of 0 for parameter 26 stores a bin of
  // 82.305 instead.
  tpx::tpxdata[0]->tac_enable_hold = 0;  // the time bin before it is set
  EXPECT_EQ(TPX_set_parameter(0, 8, 20.0f), -11);
  EXPECT_EQ(get(0, 8), range);
  EXPECT_EQ(TPX_set_parameter(0, 26, -1.0f), -11);
  EXPECT_EQ(get(0, 26), 0.0f);
  tpx::close();

  tpx::library_attach();
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  ASSERT_EQ(TPX_set_parameter(0, 9, 3.0f), 0);
  tpx::tpxdata[0]->tac_range = 0;  // a record that never held a range
  EXPECT_EQ(TPX_set_parameter(0, 9, 5.0f), -11);
  EXPECT_EQ(get(0, 9), 3.0f);
  EXPECT_EQ(get(0, 8), 0.0f);
}

// A running measurement and an enabled sequencer each block parameters 51, 53 and 54 with -24. The
// records compared at the end show that the refused values were not stored.
TEST_F(Apply, EvtChannelParametersWaitForTheEndOfTheMeasurement) {
  ASSERT_EQ(init_with("SIMULATION = 136\r\nPCI_CARD_NO = 0\r\n"), 0);
  TPXdata before{}, after{};
  ASSERT_EQ(TPX_get_parameters(0, &before), 0);
  for (const bool sequencer : {false, true}) {
    SCOPED_TRACE(sequencer ? "sequencer" : "measurement");
    (sequencer ? priv0().seq_enabled : priv0().running) = 1;
    for (const int16_t id : {51, 53, 54}) {
      SCOPED_TRACE(id);
      // Cleared before each request, so the -24 found afterwards comes from this one.
      tpx::tpx_error = 0;
      EXPECT_EQ(TPX_set_parameter(0, id, 2.0f), -24);
      EXPECT_EQ(tpx::tpx_error, -24);
    }
    EXPECT_EQ(TPX_set_parameter(0, 55, 12.0f), 0);  // not a channel setting that waits
    priv0().running = priv0().seq_enabled = 0;
  }
  ASSERT_EQ(TPX_get_parameters(0, &after), 0);
  EXPECT_EQ(after.detector_type, before.detector_type);
  EXPECT_EQ(uint32_t{after.chan_enable}, uint32_t{before.chan_enable});
  EXPECT_EQ(uint32_t{after.chan_slope}, uint32_t{before.chan_slope});
}

TEST_F(Apply, EvtHistogramModeOfTheAddOnBoard) {
  // Bit 12 added to the type number asks for the add-on board, and evt_addon confirms it below.
  // Without the board a request for mode 10 ends in mode 8, as the table above shows.
  TPX_force_mode(0, 136 | (1 << 12), 1, 0, 0);
  ASSERT_EQ(init_with("SIMULATION = 136\r\n"), 0);
  ASSERT_EQ(priv0().evt_addon, 136);
  ASSERT_EQ(TPX_set_parameter(0, 27, 10.0f), 0);
  EXPECT_EQ(get(0, 27), 10.0f);
  EXPECT_EQ(priv0().evt_hist, 136);
  EXPECT_EQ(priv0().fifo_type, 0);
  EXPECT_EQ(priv0().addon_ctrl & 8, 8);
  EXPECT_EQ(static_cast<int>(get(0, 51)) & 6, 6);  // both TDCs in the second detector mode
  // Half of 82.305, the bin that a request of 0 stores without the board.
  EXPECT_EQ(get(0, 26), 41.1525f);
  ASSERT_EQ(TPX_set_parameter(0, 27, 8.0f), 0);
  EXPECT_EQ(priv0().evt_hist, 0);
  EXPECT_EQ(priv0().fifo_type, 8);
  EXPECT_EQ(priv0().addon_ctrl & 8, 0);
  EXPECT_EQ(static_cast<int>(get(0, 25)) & 3, 1);
}

// Changes the current directory while alive.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(back_); }

 private:
  std::filesystem::path back_;
};

// Resolves links and dots, so two spellings of one path compare equal. canonical throws if the
// file is missing, so this suits only files that exist.
std::string real_path(const std::string& p) { return std::filesystem::canonical(p).string(); }

// The bit files lie in the parameter file's folder and are found there whatever the current
// directory is; the initialisation picks the default types from them.
TEST_F(Apply, DetectorTypeOfThe194FromItsBitFiles) {
  // The four digits read as family and revision: 1205 is revision 5 of family 12.
  for (const char* f : {"det#1203.bit", "det#1205.bit", "std#9901.bit", "gone#1400.bit"})
    qd_test::write_bytes(dir_.file(f), "x");
  // Declared before cd and so destroyed after it: the old current directory is back before this
  // object goes.
  qd_test::TempDir elsewhere;
  InDirectory cd(elsewhere.path());
  ASSERT_EQ(init_with("SIMULATION = 194\r\nPCI_CARD_NO = 0\r\n"), 0);
  EXPECT_EQ(tpx::det_type_std, 9901);  // family 99
  EXPECT_EQ(tpx::det_type_img, 1205);  // the first family from 1, its highest revision
  EXPECT_EQ(tpx::det_fname_std, real_path(dir_.file("std#9901.bit")));
  // Removed after the initialisation, which leaves the library with an entry whose file is gone;
  // the last request of the test uses it.
  ASSERT_TRUE(std::filesystem::remove(dir_.file("gone#1400.bit")));
  // The rows share one session and build on each other: 12 picks 1205, 1203 replaces it, and the
  // next two requests must leave 1203 in place. A family is requested by its two digits, an exact
  // type by all four.
  const struct {
    const char* name;
    float request;
    float stored;
    int16_t img, std;
  } kCases[] = {
      {"family_takes_its_highest_revision", 12, 1205, 1205, 9901},
      {"exact_type", 1203, 1203, 1203, 9901},
      {"no_match_changes_nothing", 1500, 1203, 1203, 9901},
      {"standard_family_leaves_the_parameter", 99, 1203, 1203, 9901},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TPX_set_parameter(0, 51, c.request), 0);
    EXPECT_EQ(get(0, 51), c.stored);
    EXPECT_EQ(tpx::det_type_img, c.img);
    EXPECT_EQ(tpx::det_type_std, c.std);
  }
  EXPECT_EQ(tpx::det_fname_img, real_path(dir_.file("det#1203.bit")));
  EXPECT_EQ(tpx::det_fname_std, real_path(dir_.file("std#9901.bit")));
  // an entry without its file changes no type but empties the slot's file name
  EXPECT_EQ(TPX_set_parameter(0, 51, 1400.0f), 0);
  EXPECT_EQ(tpx::det_type_img, 1203);
  EXPECT_EQ(tpx::det_fname_img, "");
}

// Without bit files a simulated TPX-194 still starts, its detector types unknown.
TEST_F(Apply, SimulatedTpx194StartsWithoutBitFiles) {
  ASSERT_EQ(init_with("SIMULATION = 194\r\nPCI_CARD_NO = 0\r\n"), 0);
  EXPECT_EQ(TPX_test_id(0), 194);
  EXPECT_EQ(tpx::det_type_std, -1);
  EXPECT_EQ(tpx::det_type_img, -1);
}

}  // namespace
}  // namespace tpx_test
