// The rate display cycle against a scripted module library: bars and values of every layout,
// the failing-read count and its report, the simulation replay of recorded extremes, the sync
// LEDs, the rate extremes, the rates timer of TPX-114 systems, the rates switch and the fit of
// the main panel's texts.
#include "app/datadisplay/rate_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/datadisplay/data_display.h"
#include "app/display/graph_windows.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "tests/app/datadisplay/rate_display_fixture.h"
#include "uir/tpx_spar.h"

namespace rates_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The bar is the decimal logarithm of the rate, held at 0 for rates below 1: 1000 gives 3 and
// 2.5e6 gives about 6.4. A NaN also gives 0, so it does not reach the control.
TEST(RateBars, ShowDecadesOfCountsPerSecond) {
  const struct {
    float rate;
    double bar;
  } kCases[] = {{0.5f, 0.0}, {0.0f, 0.0}, {0.999f, 0.0}, {1.0f, 0.0}, {1000.0f, 3.0},
                {2.5e6f, std::log10(2.5e6)}, {-5.0f, 0.0}, {kNaN, 0.0}, {1e12f, 12.0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rate);
    EXPECT_NEAR(rate_bar_value(c.rate), c.bar, 1e-6);
  }
}

TEST_F(RateDisplayTest, CycleShowsTheActiveModulesRatesInEveryLayout) {
  const struct {
    const char* name;
    int layout;
    int16_t type, evt;
    int rows;
    std::vector<float> shown;  // the values of the rows
    const char* read;          // the call made
  } kCases[] = {
      {"tpx", RATES, 130, 0, 4, {0.5f, 1000.0f, 20.0f, 1e6f}, "read_rates 0"},
      {"new generation tpx", RATES_X30, 150, 0, 4, {0.5f, 1000.0f, 20.0f, 1e6f}, "read_rates 0"},
      {"evt-121", RATES_EVT121, 121, 121, 2, {0.5f, 1000.0f}, "read_rates 0"},
      {"evt-136: sync and the two tdc totals", RATES_EVT, 136, 136, 3, {7.0f, 300.0f, 4000.0f},
       "evt_read_rates 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    load_layout(c.layout);
    module_type = c.type;
    evt_module = c.evt;
    evt_mode = 48;
    g_lib = LibraryScript{};
    g_lib.next = rate_values{0.5f, 1000.0f, 20.0f, 1e6f};
    // Entries 16, 17 and 18 are what the EVT-136 layout shows as its three rows. The plain record
    // is filled as well, so a layout reading the wrong record shows 0.5 instead of 7.
    g_lib.next_evt.rate[16] = 7.0f;
    g_lib.next_evt.rate[17] = 300.0f;
    g_lib.next_evt.rate[18] = 4000.0f;
    rates_accum_count = 0;
    display_rates_and_sync();
    EXPECT_EQ(g_lib.count(c.read), 1);
    // Layouts have two to four rows, and rows beyond that count have no control to read. The bar
    // is checked through rate_bar_value, the number beside it against the rate itself.
    for (int k = 0; k < c.rows; ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(bar(k), rate_bar_value(c.shown[static_cast<size_t>(k)]), 1e-6);
      EXPECT_NEAR(shown_rate(k), c.shown[static_cast<size_t>(k)], 1e-3);
    }
    if (c.shown[0] < 1.0f) {
      EXPECT_NEAR(bar(0), 0.0, 1e-9) << "0.5/s shows an empty bar";
    }
    EXPECT_EQ(rates_accum_count, 0);
  }
}

TEST_F(RateDisplayTest, OtherActiveModulesAreReadButNotShown) {
  mod_active = {1, 0, 1, 0};
  no_of_active_tpx = 2;
  act_mod = 2;
  g_lib.next = rate_values{100.0f, 0, 0, 0};
  display_rates_and_sync();
  // The log fixes the order: sync states go by module number, while the rates begin with the
  // current module 2 and then take module 0.
  EXPECT_EQ(g_lib.calls, (std::vector<std::string>{"sync_state 0", "sync_state 2",
                                                   "read_rates 2", "read_rates 0"}));
  EXPECT_NEAR(shown_rate(0), 100.0, 1e-3);
}

// Eleven failing cycles in a row: the eleventh restarts the counting, zeroes the rates and
// reports once; the next failure starts a new count.
TEST_F(RateDisplayTest, ElevenFailingCyclesReportOnceAndStartAnew) {
  for (const int16_t rc : {int16_t{-30}, int16_t{-1}}) {
    SCOPED_TRACE(rc);
    rate_read_failures = 0;
    // Both error codes run in the same fixture, so reports and counters of the first pass have to
    // go before the second.
    reports.reports.clear();
    rates[0] = rate_values{5.0f, 6.0f, 7.0f, 8.0f};
    g_lib = LibraryScript{};
    // Twelve failures are queued for thirteen cycles. Ten only count, the eleventh reports and
    // restarts, the twelfth counts as 1 again, and the thirteenth finds the queue empty and reads
    // well.
    for (int i = 0; i < 12; ++i) g_lib.read_rc.push_back(rc);
    for (int cycle = 1; cycle <= 10; ++cycle) display_rates_and_sync();
    EXPECT_TRUE(reports.ids().empty());
    EXPECT_EQ(rate_read_failures, 10);
    EXPECT_EQ(rates[0].sync_rate, 5.0f) << "the last good rates stay";
    EXPECT_EQ(g_lib.count("clear_rates 0"), 0);
    display_rates_and_sync();
    EXPECT_EQ(reports.ids(), (std::vector<std::string>{"READ_RATE"}));
    // The counters in the module are cleared in the reporting cycle and not before, as the 0 calls
    // after ten cycles show.
    EXPECT_EQ(g_lib.count("clear_rates 0"), 1);
    EXPECT_EQ(rates[0].sync_rate, 0.0f);
    EXPECT_EQ(rates[0].adc_rate, 0.0f);
    EXPECT_EQ(rate_read_failures, 0);
    display_rates_and_sync();
    EXPECT_EQ(rate_read_failures, 1);
    EXPECT_EQ(reports.ids().size(), 1u);
    // a good read ends the count
    display_rates_and_sync();
    EXPECT_EQ(rate_read_failures, 0);
  }
}

TEST_F(RateDisplayTest, EvtBarsStayFrozenWhileTheReadFails) {
  load_layout(RATES_EVT);
  module_type = evt_module = 136;
  evt_mode = 48;
  g_lib.next_evt.rate[16] = 1000.0f;
  display_rates_and_sync();
  EXPECT_NEAR(bar(0), 3.0, 1e-6);
  g_lib.next_evt.rate[16] = 10.0f;
  // The next two reads fail and the third succeeds. The bar keeps the 3 it got from 1000/s through
  // both failures, then drops to 1 for 10/s.
  g_lib.read_rc = {-1, -1, 0};
  rates_evt[0].rate[16] = 10.0f;  // a failing read leaves whatever the record holds
  for (int i = 0; i < 2; ++i) {
    display_rates_and_sync();
    EXPECT_NEAR(bar(0), 3.0, 1e-6);
  }
  display_rates_and_sync();
  EXPECT_NEAR(bar(0), 1.0, 1e-6);
}

TEST_F(RateDisplayTest, DisplayOffReadsNothingButTheSyncLedsFollow) {
  disp_rates = 0;
  measure_in_progress = 1;
  meas_info_block* d = description(0);
  g_lib.sync_state[0] = 1;
  // A nonzero mark: a full cycle sets this count back to 0, so finding 3 afterwards shows where
  // the cycle stopped.
  rates_accum_count = 3;
  display_rates_and_sync();
  EXPECT_EQ(g_lib.calls, (std::vector<std::string>{"sync_state 0"}));
  EXPECT_EQ(val(meas_panel, sled_ctrl[0]), 1.0);
  // Both extremes still hold -1 although a measurement is running, so with the display off nothing
  // is recorded either.
  EXPECT_EQ(min_rate(d, 0), -1.0f);
  EXPECT_EQ(max_rate(d, 0), -1.0f);
  EXPECT_EQ(rates_accum_count, 3) << "the cycle ends before its count is reset";
}

TEST_F(RateDisplayTest, RunningMeasurementRecordsTheExtremes) {
  measure_in_progress = 1;
  meas_info_block* d = description(0);
  // Rate 0 starts below 1/s: its maximum becomes 0.5 but its minimum stays -1 until 3000 arrives
  // and sets both. Rate 3 starts at exactly 1, which is not above 1, so its minimum waits for 2.
  g_lib.next = rate_values{0.5f, 50.0f, 0.0f, 1.0f};
  display_rates_and_sync();
  g_lib.next = rate_values{3000.0f, 20.0f, 0.0f, 2.0f};
  display_rates_and_sync();
  EXPECT_EQ(min_rate(d, 0), 3000.0f) << "waits for a rate above 1/s";
  EXPECT_EQ(max_rate(d, 0), 3000.0f);
  EXPECT_EQ(min_rate(d, 1), 20.0f);
  EXPECT_EQ(max_rate(d, 1), 50.0f);
  EXPECT_EQ(min_rate(d, 2), -1.0f) << "never above 1/s: stays not seen";
  EXPECT_EQ(max_rate(d, 2), 0.0f);
  EXPECT_EQ(min_rate(d, 3), 2.0f);
  EXPECT_EQ(max_rate(d, 3), 2.0f);
}

TEST_F(RateDisplayTest, SavingMarkerEndsTheCycleAfterTheFifoStep) {
  fifo_mode = 1;
  // In FIFO mode an r_count of 0xFFFE together with a c_count of 0 marks that saving is going on.
  // The overflow flag set below shows how far the cycle gets, since the FIFO step clears it.
  r_count = 0xFFFE;
  c_count = 0;
  fifo_overflow[0] = 1;
  display_rates_and_sync();
  EXPECT_EQ(fifo_overflow[0], 0) << "the FIFO step ran";
  EXPECT_TRUE(g_lib.calls.empty()) << "no sync state, no rates";
  // the marker needs both counters
  c_count = 1;
  display_rates_and_sync();
  EXPECT_EQ(g_lib.count("read_rates 0"), 1);
}

// ---- the simulation replay ----

TEST_F(RateDisplayTest, SimulationReplaysTheRecordedExtremesTwoCyclesEach) {
  // Without hardware the rates come from the description that rate_meas_no selects. The minima are
  // shown for two cycles, then the maxima for two, and so on.
  hardware = 0;
  (void)description(0);
  // Block 3 is added beside the current description with extremes of its own, so the values shown
  // can only come from the number in rate_meas_no.
  ASSERT_NE(new_meas_info_block(0, 3), nullptr);
  meas_info_block* shown = m_meas_info[0][3];
  reset_StopInfo(shown, true, 0);
  put_meas_info_f32(shown, mi::kMinRates, 2000.0f);
  // Rates 0 and 1 get extremes and the others keep the -1 from the reset. Neither NaN nor -1 is a
  // rate that can be shown, and both come out as 0.
  put_meas_info_f32(shown, mi::kMinRates + 4, kNaN);
  put_meas_info_f32(shown, mi::kMaxRates, 90000.0f);
  put_meas_info_f32(shown, mi::kMaxRates + 4, 40.0f);
  rate_meas_no[0] = 3;
  const float kSync[] = {2000.0f, 2000.0f, 90000.0f, 90000.0f, 2000.0f};
  const float kCfd[] = {0.0f, 0.0f, 40.0f, 40.0f, 0.0f};
  for (int cycle = 0; cycle < 5; ++cycle) {
    SCOPED_TRACE(cycle);
    display_rates_and_sync();
    EXPECT_NEAR(shown_rate(0), kSync[cycle], 1e-3);
    EXPECT_NEAR(shown_rate(1), kCfd[cycle], 1e-3) << "NaN shows as 0";
    EXPECT_NEAR(shown_rate(2), 0.0, 1e-9) << "-1.0 shows as 0";
    EXPECT_EQ(val(meas_panel, sled_ctrl[0]), 1.0) << "SYNC replayed: LED on";
  }
  // Even the sync state is not asked for; the LED is lit from the replayed SYNC rate.
  EXPECT_TRUE(g_lib.calls.empty()) << "nothing is asked of the modules";

  // The switch restarts the phase at the minima.
  ASSERT_EQ(ui::operate_value(rate_panel, RATES_ON, 1), 0);
  EXPECT_EQ(rates_stay_time, 0);
  display_rates_and_sync();
  EXPECT_NEAR(shown_rate(0), 2000.0, 1e-3);
}

TEST_F(RateDisplayTest, SimulationWithoutADescriptionShowsZeroAndKeepsThePhase) {
  hardware = 0;
  mod_active = {1, 1, 0, 0};
  no_of_active_tpx = 2;
  (void)description(0);
  // The rows fail in different ways: no number at all, a number in the table without a block, the
  // first number past the table, and FIFO mode, which looks in another list that is empty here.
  const struct {
    const char* name;
    int16_t fifo;
    int32_t meas_no;
  } kCases[] = {
      {"no description", 0, -1},
      {"number past the descriptions", 0, 7},
      {"number past the table", 0, kMaxMeasInfoBlocks},
      {"fifo mode without histogram descriptions", 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fifo_mode = c.fifo;
    rate_meas_no[0] = c.meas_no;
    rates[0] = rate_values{5.0f, 5.0f, 5.0f, 5.0f};
    // A phase of 1 would move on in a successful replay, so it must still be 1 afterwards.
    rates_stay_time = 1;
    // The LED is touched only when the state changes. Remembering state 1 for both modules and
    // lighting the LEDs makes their going dark a change that can be seen.
    last_sync_state = {1, 1, 0, 0};
    for (int m : {0, 1}) (void)ui::set_ctrl_val(meas_panel, sled_ctrl[static_cast<size_t>(m)], 1);
    display_rates_and_sync();
    EXPECT_EQ(rates[0].sync_rate, 0.0f);
    EXPECT_NEAR(shown_rate(0), 0.0, 1e-9);
    EXPECT_EQ(rates_stay_time, 1) << "the phase advances only with a description";
    for (int m : {0, 1}) EXPECT_EQ(val(meas_panel, sled_ctrl[static_cast<size_t>(m)]), 0.0);
  }
}

TEST_F(RateDisplayTest, FifoReplayReadsTheNthHistogramDescription) {
  hardware = 0;
  fifo_mode = 1;
  // Two histogram descriptions with different SYNC minima. rate_meas_no of 2 must give 222, so the
  // numbers count from 1 in FIFO mode; counting from 0 would miss the list.
  for (float sync : {111.0f, 222.0f}) {
    auto block = std::make_unique<meas_info_block>();
    reset_StopInfo(block.get(), true, 0);
    put_meas_info_f32(block.get(), mi::kMinRates, sync);
    // The list takes ownership of the block, so the pointer must not be used after this.
    m_fcs_meas_info[0].push_back(std::move(block));
  }
  rate_meas_no[0] = 2;
  display_rates_and_sync();
  EXPECT_NEAR(shown_rate(0), 222.0, 1e-3);
}

// ---- the sync LEDs ----

TEST(SyncLed, ChangesOnlyWithTheState) {
  // In the results -1 means leave as it is. From 1 to 2 the colour turns red and lit is -1, as the
  // LED is on already; from 0 to 3 it has to be lit too. States outside 0 to 3 go dark like 0.
  const struct {
    int16_t last, state;
    bool change;
    int color, lit;
  } kCases[] = {
      {0, 1, true, kGreen, 1},  {1, 2, true, kRed, -1}, {2, 3, true, kRed, -1},
      {0, 3, true, kRed, 1},    {2, 0, true, -1, 0},    {1, -1, true, -1, 0},
      {1, 4, true, -1, 0},      {1, 1, false, -1, -1},  {0, 0, false, -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.last << " -> " << c.state);
    const SyncLedChange s = sync_led_change(c.last, c.state);
    EXPECT_EQ(s.change, c.change);
    EXPECT_EQ(s.on_color, c.color);
    EXPECT_EQ(s.lit, c.lit);
  }
}

TEST_F(RateDisplayTest, SyncLedFollowsTheModulesState) {
  const int led = sled_ctrl[0];
  const struct {
    int16_t state;
    double lit;
    int color;
  } kSteps[] = {{1, 1, kGreen}, {2, 1, kRed}, {2, 1, kRed}, {0, 0, kRed}, {1, 1, kGreen}};
  // The steps build on one another. State 0 turns the LED off but leaves its colour red, and the
  // following state 1 has to set both the colour and the light.
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.state);
    g_lib.sync_state[0] = s.state;
    display_sync_state();
    EXPECT_EQ(val(meas_panel, led), s.lit);
    EXPECT_EQ(attr(meas_panel, led, ui::kAttrOnColor), s.color);
    EXPECT_EQ(last_sync_state[0], s.state);
  }
  // without a change the LED is left alone, even when it was changed by someone else
  (void)ui::set_ctrl_val(meas_panel, led, 0);
  display_sync_state();
  // The state is still 1, so the LED switched off by hand stays off.
  EXPECT_EQ(val(meas_panel, led), 0.0);
  // a failing call shows state 0
  g_lib.sync_rc = -1;
  (void)ui::set_ctrl_val(meas_panel, led, 1);
  // The failing call counts as a change from 1 to 0. That is why the LED goes out here although
  // the script still holds state 1.
  display_sync_state();
  EXPECT_EQ(val(meas_panel, led), 0.0);
  EXPECT_EQ(last_sync_state[0], 0);
}

TEST_F(RateDisplayTest, EvtModesUpToThirtyTwoAskNoSyncState) {
  evt_module = module_type = 121;
  // 32 is the last mode without a sync state and 48 is above the limit. The LED itself does not
  // matter here; the log shows whether the module was asked.
  for (const int32_t mode : {0, 32, 48}) {
    SCOPED_TRACE(mode);
    evt_mode = mode;
    g_lib.calls.clear();
    display_sync_state();
    EXPECT_EQ(g_lib.count("sync_state 0"), mode > 32 ? 1 : 0);
  }
}

// ---- the rate extremes ----

TEST(RateExtremes, MinimumWaitsForARateAboveOnePerSecond) {
  // -1 stands for not seen. With 5, 3, 0, 9 the minimum starts at 5 and then follows down to 0,
  // because the 1/s limit applies to the first value alone. With 0, 1, 0.7 it does not start.
  const struct {
    const char* name;
    std::vector<float> rates;
    float min, max;
  } kCases[] = {
      {"max takes the first rate", {0.5f}, -1.0f, 0.5f},
      {"min stays unseen at or below 1/s", {0.0f, 1.0f, 0.7f}, -1.0f, 1.0f},
      {"min follows every lower rate after one above 1/s", {5.0f, 3.0f, 0.0f, 9.0f}, 0.0f, 9.0f},
      {"NaN never becomes a maximum", {5.0f, kNaN}, kNaN, 5.0f},
      {"a NaN minimum takes the next rate", {5.0f, kNaN, 7.0f}, 7.0f, 7.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    float lo = -1.0f, hi = -1.0f;
    // The rates are fed one by one into the same pair, so each result depends on the order. After
    // a NaN the minimum is NaN and the next rate, 7, replaces it; the maximum ignores the NaN.
    for (float r : c.rates) next_extremes(r, &lo, &hi);
    // NaN is not equal to itself, so this case needs a test of its own instead of EXPECT_EQ.
    if (std::isnan(c.min)) EXPECT_TRUE(std::isnan(lo));
    else EXPECT_EQ(lo, c.min);
    EXPECT_EQ(hi, c.max);
  }
}

TEST_F(RateDisplayTest, Evt136RecordsSyncTheTdcTotalsAndTheAdcField) {
  evt_module = module_type = 136;
  mod_active = {1, 1, 0, 0};
  meas_info_block* d0 = description(0);
  meas_info_block* d1 = description(1);
  rates_evt[0].rate[16] = 10.0f;
  rates_evt[0].rate[17] = 20.0f;
  rates_evt[0].rate[18] = 30.0f;
  // Only the last field, 40, belongs to the result. The 1e6 values are there to appear as wrong
  // maxima if the other fields were taken from this record instead of the EVT one.
  rates[0] = rate_values{1e6f, 1e6f, 1e6f, 40.0f};
  rates_evt[1].rate[16] = 5.0f;
  // Called directly, without a display cycle, so nothing is read and the values written above are
  // what gets recorded: 10, 20, 30 and 40 for module 0.
  check_min_max_rates();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(max_rate(d0, k), 10.0f * static_cast<float>(k + 1));
    EXPECT_EQ(min_rate(d0, k), 10.0f * static_cast<float>(k + 1));
  }
  EXPECT_EQ(max_rate(d1, 0), 5.0f) << "every active module";
}

// ---- the rates timer ----

TEST_F(RateDisplayTest, RatesTimerSumsTheReadsForTheNextCycle) {
  // In these systems the timer does the reading and the display cycle takes the mean of what was
  // summed since the last one: (100 + 200 + 300 + 400) / 4 gives 250.
  module_type = 114;
  mod_active = {1, 1, 0, 0};
  no_of_active_tpx = 2;
  const struct {
    const char* name;
    std::vector<rate_values> reads;
    std::vector<int16_t> rcs;
    float shown_sync;
    int16_t failures;
  } kCases[] = {
      {"four reads: their mean",
       {{100, 1, 0, 0}, {200, 1, 0, 0}, {300, 1, 0, 0}, {400, 1, 0, 0}}, {0, 0, 0, 0}, 250.0f, 0},
      {"one read as it is", {{70, 1, 0, 0}}, {0}, 70.0f, 0},
      {"none: a failed cycle", {{70, 1, 0, 0}, {80, 1, 0, 0}}, {-30, -30}, 42.0f, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // With no successful read in between there is no mean to show. The 42 stays in the display and
    // the cycle adds one failure, however many timer reads failed.
    rates[0] = rate_values{42.0f, 0, 0, 0};
    rate_read_failures = 0;
    g_lib = LibraryScript{};
    for (size_t i = 0; i < c.reads.size(); ++i) {
      g_lib.next = c.reads[i];
      // Assigned anew for each tick, so the first result goes to the current module 0 and the 0 to
      // module 1. Both modules get the same rates, and adding module 1 into the sum would show in
      // the call counts or the mean.
      g_lib.read_rc = {c.rcs[i], 0};  // the active module, then the other one
      EXPECT_EQ(RatesTimerCallback(meas_panel, MAIN_RATE_TIMER, ui::kEventTimerTick, nullptr, 0, 0), 1);
    }
    EXPECT_EQ(g_lib.count("read_rates 1"), static_cast<int>(c.reads.size())) << "read, not summed";
    // The log is emptied between the ticks and the cycle, so a read made by the cycle itself would
    // be counted below.
    g_lib.calls.clear();
    display_rates_and_sync();
    EXPECT_EQ(g_lib.count("read_rates 0"), 0) << "the cycle reads nothing itself";
    EXPECT_NEAR(shown_rate(0), c.shown_sync, 1e-3);
    EXPECT_EQ(rate_read_failures, c.failures);
    // The cycle uses up the sum, so the next row starts from nothing.
    EXPECT_EQ(rates_accum_count, 0);
  }
}

TEST_F(RateDisplayTest, RatesTimerReadsFiveTimesASecondWhileTheDisplayIsOn) {
  module_type = 114;
  parameter_value on{};
  on.i = 1;
  ASSERT_EQ(set_parameter(disp_params, DI_RATE, on), 0);
  // the start-up's interval and the set-up's enabling for TPX-114 systems
  ASSERT_EQ(ui::set_ctrl_attr(meas_panel, MAIN_RATE_TIMER, ui::kAttrInterval, 0.2), 0);
  ASSERT_EQ(ui::set_ctrl_attr(meas_panel, MAIN_RATE_TIMER, ui::kAttrEnabled, 1), 0);
  for (int on_off : {1, 0}) {
    SCOPED_TRACE(on_off);
    ASSERT_EQ(ui::operate_value(rate_panel, RATES_ON, on_off), 0);
    EXPECT_EQ(attr(meas_panel, MAIN_RATE_TIMER, ui::kAttrEnabled), on_off);
    g_lib.calls.clear();
    // Ten steps of 0.1 s make one second, which at an interval of 0.2 s is five ticks. Events are
    // handled after every step, so that no tick is left waiting behind another.
    for (int i = 0; i < 10; ++i) {
      clock.advance(0.1);
      (void)ui::process_system_events();
    }
    EXPECT_EQ(g_lib.count("read_rates 0"), on_off != 0 ? 5 : 0);
  }
}

TEST_F(RateDisplayTest, RatesTimerDoesNothingInSimulation) {
  hardware = 0;
  // The callback still returns 1, as it does with hardware, but leaves before it reads or sums
  // anything.
  EXPECT_EQ(RatesTimerCallback(meas_panel, MAIN_RATE_TIMER, ui::kEventTimerTick, nullptr, 0, 0), 1);
  EXPECT_TRUE(g_lib.calls.empty());
  EXPECT_EQ(rates_accum_count, 0);
}

// ---- the rates switch ----

TEST_F(RateDisplayTest, SwitchOnZeroesTheRatesAndClearsEvtCounters) {
  const struct {
    const char* name;
    int16_t evt;
    std::vector<std::string> calls;
  } kCases[] = {{"tpx", 0, {}}, {"evt", 121, {"clear_rates 0", "clear_rates 2"}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    evt_module = c.evt;
    module_type = c.evt != 0 ? c.evt : int16_t{130};
    mod_active = {1, 0, 1, 0};
    disp_rates = 0;
    // A nonzero phase and different rates per module make the effect of switching on visible,
    // including what must stay: module 1 is inactive and keeps its 2.
    rates_stay_time = 3;
    rates = {rate_values{1, 1, 1, 1}, rate_values{2, 2, 2, 2}, rate_values{3, 3, 3, 3}, rate_values{4, 4, 4, 4}};
    g_lib.calls.clear();
    ASSERT_EQ(ui::operate_value(rate_panel, RATES_ON, 1), 0);
    EXPECT_EQ(disp_rates, 1);
    EXPECT_EQ(read_parameter(disp_params, DI_RATE).i, 1);
    EXPECT_EQ(rates_stay_time, 0);
    EXPECT_EQ(rates[0].sync_rate, 0.0f);
    EXPECT_EQ(rates[2].adc_rate, 0.0f);
    EXPECT_EQ(rates[1].sync_rate, 2.0f) << "an inactive module keeps its record";
    // EVT systems clear the counters in the active modules 0 and 2, in that order. For TPX modules
    // switching on makes no module call at all.
    EXPECT_EQ(g_lib.calls, c.calls);
  }
}

TEST_F(RateDisplayTest, SwitchOffDefaultsTheValuesAndEmptiesTheBarsOfItsLayout) {
  const struct {
    int layout;
    int16_t type, evt;
    int rows;
  } kCases[] = {{RATES, 130, 0, 4}, {RATES_X30, 150, 0, 4}, {RATES_EVT121, 121, 121, 2},
                {RATES_EVT, 136, 136, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layout);
    load_layout(c.layout);
    module_type = c.type;
    evt_module = c.evt;
    // Values unlike the defaults are put in first, so that the switch has something to undo in
    // each row of the layout.
    for (int k = 0; k < c.rows; ++k) {
      ASSERT_EQ(ui::set_ctrl_val(rate_panel, RATES_SYNC_BAR + k, 4.0), 0);
      ASSERT_EQ(ui::set_ctrl_val(rate_panel, RATES_SYNC_VAL + k, 9999.0), 0);
    }
    // operate_value acts like a user and runs the panel's callback, whereas set_ctrl_val above
    // just stores a value.
    ASSERT_EQ(ui::operate_value(rate_panel, RATES_ON, 0), 0);
    EXPECT_EQ(disp_rates, 0);
    EXPECT_EQ(read_parameter(disp_params, DI_RATE).i, 0);
    for (int k = 0; k < c.rows; ++k) {
      EXPECT_EQ(bar(k), 0.0);
      // The expected number is read from the control's own default, so the test holds for whatever
      // default the panel file gives.
      EXPECT_EQ(shown_rate(k), attr(rate_panel, RATES_SYNC_VAL + k, ui::kAttrDefaultValue));
    }
  }
}

TEST_F(RateDisplayTest, SwitchDimsTheTdcRegisterControlsOfEvtSystemsWhileOn) {
  register_evtpara_callbacks();
  evtpara_panel = ui::load_panel(0, "tpx_spar.uir", EVTPARA);
  ASSERT_GT(evtpara_panel, 0);
  const int kFive[] = {EVTPARA_REG_NO, EVTPARA_REG_VAL, EVTPARA_TIME_BIN, EVTPARA_RESET, EVTPARA_INIT};
  for (const int16_t evt : {int16_t{121}, int16_t{0}}) {
    for (const int on : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "evt " << evt << " on " << on);
      evt_module = evt;
      // Undimmed before each pass, so that a dimmed control is the work of this switch and not
      // left from the pass before. Without an EVT module the controls must stay as they are here.
      for (int c : kFive) (void)ui::set_ctrl_attr(evtpara_panel, c, ui::kAttrDimmed, 0);
      ASSERT_EQ(ui::operate_value(rate_panel, RATES_ON, on), 0);
      for (int c : kFive) EXPECT_EQ(attr(evtpara_panel, c, ui::kAttrDimmed), evt != 0 ? on : 0) << c;
    }
  }
}

TEST_F(RateDisplayTest, SwitchActsOnTheCommitOnly) {
  ASSERT_EQ(ui::set_ctrl_val(rate_panel, RATES_ON, 0), 0);
  // The value is already 0 on the panel, but this event is not the commit. The callback returns 0
  // and disp_rates keeps its 1.
  EXPECT_EQ(Rbut_fun(rate_panel, RATES_ON, ui::kEventValueChanged, nullptr, 0, 0), 0);
  EXPECT_EQ(disp_rates, 1);
}

// ---- the main panel's texts ----

TEST_F(RateDisplayTest, TextsFollowTheSwitchLabelUpToSixteenPoints) {
  // Four lists with one control each: text and label sizes for the larger group, then the same for
  // the smaller one. Using a single control in each keeps the four results apart.
  txt_ctrl_list = {MAIN_REPEAT};
  lbl_ctrl_list = {MAIN_STOPT};
  txt1_ctrl_list = {MAIN_TIME_SEL};
  lbl1_ctrl_list = {MAIN_TAC_SEL};
  // The small size is the switch's label size but at most 16, and the big size is one more. A
  // label of 20 is cut to 16 and gives 17 and 16; 11 gives 12 and 11.
  const struct {
    int label_size, big, small;
  } kCases[] = {{20, 17, 16}, {16, 17, 16}, {11, 12, 11}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label_size);
    ASSERT_EQ(ui::set_ctrl_attr(rate_panel, RATES_ON, ui::kAttrLabelPointSize, c.label_size), 0);
    fit_rate_texts();
    EXPECT_EQ(attr(meas_panel, MAIN_REPEAT, ui::kAttrTextPointSize), c.big);
    EXPECT_EQ(attr(meas_panel, MAIN_STOPT, ui::kAttrLabelPointSize), c.big);
    EXPECT_EQ(attr(meas_panel, MAIN_TIME_SEL, ui::kAttrTextPointSize), c.small);
    EXPECT_EQ(attr(meas_panel, MAIN_TAC_SEL, ui::kAttrLabelPointSize), c.small);
  }
  graph_windows_reset();
}

TEST_F(RateDisplayTest, TextsFitMovesTheModuleButtonAndThePageLabels) {
  // The expected positions are worked out from what the panel holds before anything is moved, so
  // they do not depend on fixed pixel numbers.
  const int area = attr(meas_panel, MAIN_MODULE_AREA, ui::kAttrLeft);
  const int page = attr(meas_panel, MAIN_DISP_PAGE, ui::kAttrLeft);
  const int width = attr(meas_panel, MAIN_DISP_PAGE, ui::kAttrLabelWidth);
  // left of the module area, and labels ending further left than 10 pixels before the field
  ASSERT_EQ(ui::set_ctrl_attr(meas_panel, MAIN_INFO, ui::kAttrLeft, area - 30), 0);
  // This label ends 40 pixels before its field, more than the 10 allowed, so it is moved right
  // until the gap is 10.
  ASSERT_EQ(ui::set_ctrl_attr(meas_panel, MAIN_DISP_PAGE, ui::kAttrLabelLeft, page - width - 40), 0);
  ASSERT_EQ(ui::set_ctrl_attr(meas_panel, MAIN_PAGE, ui::kAttrLabelLeft, page - width - 60), 0);
  fit_rate_texts();
  EXPECT_EQ(attr(meas_panel, MAIN_INFO, ui::kAttrLeft), area + 5);
  EXPECT_EQ(attr(meas_panel, MAIN_DISP_PAGE, ui::kAttrLabelLeft), page - 10 - width);
  // Both labels end up at the same left edge, which is worked out from the field and label width
  // of MAIN_DISP_PAGE.
  EXPECT_EQ(attr(meas_panel, MAIN_PAGE, ui::kAttrLabelLeft), page - 10 - width);
  // already right of the area, labels close enough: left alone
  ASSERT_EQ(ui::set_ctrl_attr(meas_panel, MAIN_INFO, ui::kAttrLeft, area + 20), 0);
  const int own = attr(meas_panel, MAIN_PAGE, ui::kAttrLabelWidth);
  // Here the label ends 5 pixels before the field, closer than 10, so the second fit must not push
  // it back. The button, 20 pixels right of the area's edge, likewise stays and is not pulled to
  // 5.
  ASSERT_EQ(ui::set_ctrl_attr(meas_panel, MAIN_PAGE, ui::kAttrLabelLeft, page - own - 5), 0);
  fit_rate_texts();
  EXPECT_EQ(attr(meas_panel, MAIN_INFO, ui::kAttrLeft), area + 20);
  EXPECT_EQ(attr(meas_panel, MAIN_PAGE, ui::kAttrLabelLeft), page - own - 5);
}

}  // namespace
}  // namespace rates_test
