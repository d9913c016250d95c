// The window records of the data axes: the layouts of every axis kind, the count and length
// changes, border edits, the records inside the MCS-image and moments parameters, the trace
// checks, and a property run of random operations that must keep every record valid.
#include "app/display/window_intervals.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/datadisplay/mom_buffers.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/settings_defaults.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
using Borders = std::vector<std::pair<uint32_t, uint32_t>>;

// The window records and the settings they depend on are global, so they are reset before and
// after each test, inside the set-up and tear-down of the parameter sets. A test puts parameters
// with put, writes a record with record, calls one operation and compares the result of borders.
class WindowIntervalsTest : public ParamSetsTest {
 protected:
  void SetUp() override {
    ParamSetsTest::SetUp();
    reset();
  }
  void TearDown() override {
    reset();
    ParamSetsTest::TearDown();
  }
  // Also called between the rows of a table, so that each row starts from the same state.
  static void reset() {
    window_intervals_reset();
    traces_reset();
    settings_records_reset();
    measure_state_reset();
    system_setter_reset();
    module_version_reset();
    panel_handles_reset();
    for (MomWindowPar& m : MOMpar) m = MomWindowPar{};
    reset_display_calls();
  }
  // A failing ASSERT leaves only this helper, not the test that called it; the test is marked as
  // failed and runs on.
  static void put(int16_t id, int32_t v) { ASSERT_EQ(set_parameter(syst_params, id, value_of(v)), 0); }
  // A record of `axis` with these fields and window starts.
  static void record(int axis, int count, int equal, uint32_t length, const Borders& win = {}) {
    // Starts from the stored record, so the fields not given here and the windows beyond win keep
    // their values. On a reset record those borders are 0.
    window_intervals w = axis_windows(axis);
    w.count = static_cast<int16_t>(count);
    w.equal = static_cast<int16_t>(equal);
    w.length = length;
    for (size_t i = 0; i < win.size(); ++i) w.win[i] = {win[i].first, win[i].second};
    // Goes through the store call because the records of the MCS time and moments axes lie inside
    // other parameter structures.
    store_axis_windows(axis, w);
  }
  // The borders of the windows in use.
  static Borders borders(int axis) {
    const window_intervals w = axis_windows(axis);
    Borders out;
    // Limited to the array size, since a record under test may hold a count of 9.
    for (int i = 0; i < w.count && i < kMaxWindows; ++i)
      out.emplace_back(w.win[static_cast<size_t>(i)].first, w.win[static_cast<size_t>(i)].last);
    return out;
  }
  static int count_of(int axis) { return axis_windows(axis).count; }
};

// One row of the operations table. The axis is the one whose record is compared, which can differ
// from the axis passed to the operation: in moments mode an edit of the time axis changes the
// moments record.
struct LayoutCase {
  const char* name;
  std::function<void()> given;  // the records and parameters before the operation
  std::function<void()> act;
  int axis;
  Borders want;
};

TEST_F(WindowIntervalsTest, OperationsGiveTheseWindows) {
  // Captures by value, because the returned function is called after the arguments of this call
  // are gone.
  const auto moments = [](uint32_t length, int count) {
    return [=] { record(kMomentsAxis, count, 1, length); };
  };
  const auto layout = [](int axis) { return [=] { (void)auto_set_window(axis); }; };
  // An even layout gives each window length / count points and leaves the rest unused: 4096 in 3
  // makes 1365 each, and point 4095 belongs to none. The width is at least 1, and borders stop at
  // the last point. Without the flag only the ends are laid out. Routing axes take the width of
  // window 0 instead, so 2 to 4 is followed by 5 to 7. Moments widths are rounded down to blocks
  // of length / 256 points: 4096 in 3 gives 1360, which is 85 blocks of 16.
  const LayoutCase kCases[] = {
      {"time_4096_in_3_even", [] { record(kTimeAxis, 3, 1, 4096); }, layout(kTimeAxis), kTimeAxis,
       {{0, 1364}, {1365, 2729}, {2730, 4094}}},
      {"time_4096_in_3_ends_only", [] { record(kTimeAxis, 3, 0, 4096); }, layout(kTimeAxis), kTimeAxis,
       {{0, 1364}, {0, 2729}, {0, 4094}}},
      {"length_2_in_4", [] { record(kTimeAxis, 4, 1, 2); }, layout(kTimeAxis), kTimeAxis,
       {{0, 0}, {1, 1}, {1, 1}, {1, 1}}},
      {"scan_axis_like_time", [] { record(kScanXAxis, 2, 1, 5); }, layout(kScanXAxis), kScanXAxis,
       {{0, 1}, {2, 3}}},
      {"routing_x_after_start",
       [] {
         // Init_window reads the count and the flag from the parameters. Window 0 starts as the
         // single channel 0, so the four windows get one channel each.
         ncx = 4;
         put(SP_XWIN_N, 4);
         put(SP_X_EQU, 1);
       },
       [] { init_window(kRoutingXAxis); }, kRoutingXAxis, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"routing_x_width_of_window_0", [] { record(kRoutingXAxis, 4, 1, 16, {{2, 4}}); },
       layout(kRoutingXAxis), kRoutingXAxis, {{2, 4}, {5, 7}, {8, 10}, {11, 13}}},
      {"routing_x_starts_kept", [] { record(kRoutingXAxis, 3, 0, 16, {{2, 4}, {10, 0}, {14, 0}}); },
       layout(kRoutingXAxis), kRoutingXAxis, {{2, 4}, {10, 12}, {14, 15}}},
      {"routing_y_window_0_brought_inside", [] { record(kRoutingYAxis, 2, 1, 4, {{6, 9}}); },
       layout(kRoutingYAxis), kRoutingYAxis, {{3, 3}, {3, 3}}},
      {"moments_4096_in_3", moments(4096, 3), layout(kMomentsAxis), kMomentsAxis,
       {{0, 1359}, {1360, 2719}, {2720, 4079}}},
      {"moments_1024_in_8", moments(1024, 8), layout(kMomentsAxis), kMomentsAxis,
       {{0, 127}, {128, 255}, {256, 383}, {384, 511}, {512, 639}, {640, 767}, {768, 895}, {896, 1023}}},
      {"moments_128_without_blocks", moments(128, 3), layout(kMomentsAxis), kMomentsAxis,
       {{0, 41}, {42, 83}, {84, 125}}},
      {"count_raised_copies_window_0",
       [] {
         // The same length as in the record below, so nothing is laid out again. Only the count
         // rises from 1 to 4, and the new windows take the borders of window 0.
         put(SP_ADC_RE, 4096);
         put(SP_TWIN_N, 4);
         record(kTimeAxis, 1, 1, 4096, {{10, 20}});
       },
       [] { (void)update_window(kTimeAxis); }, kTimeAxis, {{10, 20}, {10, 20}, {10, 20}, {10, 20}}},
      {"length_change_lays_out_again",
       [] {
         // The length drops from 4096 to 1024, which replaces the borders: 1024 / 2 = 512 points
         // each. The flag parameter counts here, not the 0 in the record.
         put(SP_ADC_RE, 1024);
         put(SP_TWIN_N, 2);
         put(SP_T_EQU, 1);
         record(kTimeAxis, 2, 0, 4096, {{10, 20}, {30, 40}});
       },
       [] { (void)update_window(kTimeAxis); }, kTimeAxis, {{0, 511}, {512, 1023}}},
      {"moments_start_edit_on_a_block",
       [] {
         // A block is 4096 / 256 = 16 points, so the start 100 goes down to 96. The old end 15 now
         // lies before the start and is raised to it.
         wpar_moments_mode = 1;
         record(kMomentsAxis, 1, 1, 4096, {{0, 15}});
       },
       [] { update_interval(kTimeAxis, 0, true, 100); }, kMomentsAxis, {{96, 96}}},
      {"moments_end_edit_ends_a_block",
       [] {
         // An end goes up to the last point of its block: 100 lies in 96 to 111, so it becomes
         // 111, and the start 32 is kept.
         wpar_moments_mode = 1;
         record(kMomentsAxis, 1, 1, 4096, {{32, 47}});
       },
       [] { update_interval(kTimeAxis, 0, false, 100); }, kMomentsAxis, {{32, 111}}},
      {"mcs_time_edit_through_column_1",
       [] {
         // In MCS mode an edit given for the routing Y axis reaches the MCS time record. Only the
         // start of window 1 moves, from 128 to 200.
         wpar_mcs_mode = 1;
         record(kMcsTimeAxis, 2, 1, 256, {{0, 127}, {128, 255}});
       },
       [] { update_interval(kRoutingYAxis, 1, true, 200); }, kMcsTimeAxis, {{0, 127}, {200, 255}}},
      {"end_edit_not_before_start", [] { record(kTimeAxis, 1, 1, 64, {{20, 30}}); },
       [] { update_interval(kTimeAxis, 0, false, 5); }, kTimeAxis, {{20, 20}}},
      {"start_edit_past_the_end", [] { record(kTimeAxis, 1, 1, 64, {{20, 30}}); },
       [] { update_interval(kTimeAxis, 0, true, 100); }, kTimeAxis, {{63, 63}}},
      {"edit_of_unused_window_changes_nothing", [] { record(kTimeAxis, 2, 1, 64, {{0, 31}, {32, 63}}); },
       [] {
         update_interval(kTimeAxis, 2, true, 7);
         // Windows 0 and 1 are in use, and the comparison of the row stops there. The start of
         // window 2 is therefore checked here.
         window_intervals w = axis_windows(kTimeAxis);
         EXPECT_EQ(w.win[2].first, 0u);
       },
       kTimeAxis, {{0, 31}, {32, 63}}},
      {"loaded_count_0_is_1", [] { record(kMcsTimeAxis, 0, 1, 256); }, layout(kMcsTimeAxis),
       kMcsTimeAxis, {{0, 255}}},
      {"loaded_count_9_is_8", [] { record(kTimeAxis, 9, 1, 16); }, layout(kTimeAxis), kTimeAxis,
       {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}},
      {"length_0", [] { record(kTimeAxis, 3, 1, 0, {{5, 9}}); }, layout(kTimeAxis), kTimeAxis,
       {{0, 0}, {0, 0}, {0, 0}}},
      {"length_0_routing", [] { record(kRoutingXAxis, 2, 0, 0, {{3, 5}, {7, 8}}); },
       layout(kRoutingXAxis), kRoutingXAxis, {{0, 0}, {0, 0}}},
      {"length_1", [] { record(kTimeAxis, 2, 0, 1, {{0, 4}, {3, 4}}); }, layout(kTimeAxis), kTimeAxis,
       {{0, 0}, {0, 0}}},
      {"kept_start_beyond_a_shorter_axis", [] { record(kTimeAxis, 2, 0, 100, {{0, 0}, {300, 400}}); },
       layout(kTimeAxis), kTimeAxis, {{0, 49}, {99, 99}}},
      {"mcs_image_defaults", [] {}, [] { default_MIMGpar(); }, kMcsTimeAxis, {{0, 255}}},
      {"mcs_time_length_from_its_record",
       [] {
         record(kMcsTimeAxis, 2, 1, 256, {{0, 127}, {128, 255}});
         // The axis takes its length from this field: 64 bins in 2 windows give 32 points each, in
         // place of the 128 before.
         MIMGpar.time_bins = 64;
       },
       [] { (void)update_window(kMcsTimeAxis); }, kMcsTimeAxis, {{0, 31}, {32, 63}}},
      {"moments_length_from_the_adc",
       [] {
         // Differs from the recorded 4096, so the windows are laid out anew as 1024 / 2 = 512
         // points and the old 5 to 20 is dropped.
         put(SP_ADC_RE, 1024);
         record(kMomentsAxis, 2, 1, 4096, {{5, 20}});
       },
       [] { (void)update_window(kMomentsAxis); }, kMomentsAxis, {{0, 511}, {512, 1023}}},
      {"moments_window_0_aligned_without_layout",
       [] {
         // The length is unchanged, so there is no layout, yet window 0 is still widened to whole
         // blocks of 16: the start 5 goes down to 0 and the end 20 up to 31.
         put(SP_ADC_RE, 4096);
         record(kMomentsAxis, 1, 1, 4096, {{5, 20}});
       },
       [] { (void)update_window(kMomentsAxis); }, kMomentsAxis, {{0, 31}}},
      {"intervals_lowered_without_flag", [] { record(kTimeAxis, 2, 0, 64, {{10, 70}, {80, 90}}); },
       [] { update_intervals(kTimeAxis); }, kTimeAxis, {{10, 63}, {63, 63}}},
      {"intervals_laid_out_with_flag", [] { record(kTimeAxis, 2, 1, 64, {{10, 70}, {80, 90}}); },
       [] { update_intervals(kTimeAxis); }, kTimeAxis, {{0, 31}, {32, 63}}},
      {"moments_intervals_aligned_then_lowered",
       [] { record(kMomentsAxis, 2, 1, 512, {{5, 9}, {500, 600}}); },
       [] { update_intervals(kMomentsAxis); }, kMomentsAxis, {{4, 9}, {500, 511}}},
  };
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Many rows rely on borders, modes and parameters that they do not set being at their reset
    // values.
    reset();
    c.given();
    c.act();
    EXPECT_EQ(borders(c.axis), c.want);
  }
}

TEST_F(WindowIntervalsTest, UnchangedLengthKeepsTheBorders) {
  put(SP_ADC_RE, 256);
  put(SP_TWIN_N, 2);
  put(SP_T_EQU, 1);
  // The record has the flag 0 while the parameter is 1. The update takes over the flag, but only a
  // change of length would lay the windows out again.
  record(kTimeAxis, 2, 0, 256, {{3, 9}, {40, 50}});
  (void)update_window(kTimeAxis);
  EXPECT_EQ(borders(kTimeAxis), (Borders{{3, 9}, {40, 50}}));
  EXPECT_EQ(axis_windows(kTimeAxis).equal, 1);
  // a lower count only takes windows out of use
  put(SP_TWIN_N, 1);
  (void)update_window(kTimeAxis);
  EXPECT_EQ(borders(kTimeAxis), (Borders{{3, 9}}));
}

TEST_F(WindowIntervalsTest, InitWindowTakesLengthsAndParametersOfEachAxis) {
  struct Row {
    const char* name;
    std::function<void()> given;
    int axis;
    uint32_t length;
    // The borders recorded before the call, 3 to 4 and 5 to 6, must not show up. With the flag off
    // both starts stay at 0 and only the ends advance: length 99 gives 99 / 2 = 49 points, so the
    // ends are 48 and 97. On the routing axes the cleared window 0 is one channel wide, and both
    // windows remain 0 to 0.
    Borders want;  // two windows without the flag, from cleared borders
  };
  const Row kRows[] = {
      {"routing_x_channels", [] { ncx = 12; }, kRoutingXAxis, 12, {{0, 0}, {0, 0}}},
      {"routing_x_evt", [] { evt_module = 136; }, kRoutingXAxis, 20, {{0, 0}, {0, 0}}},
      {"routing_x_evt_version_3",
       [] {
         evt_module = 136;
         mod_version = 3;
       },
       kRoutingXAxis, 6, {{0, 0}, {0, 0}}},
      {"routing_y", [] { ncy = 5; }, kRoutingYAxis, 5, {{0, 0}, {0, 0}}},
      {"time", [] { put(SP_ADC_RE, 1024); }, kTimeAxis, 1024, {{0, 511}, {0, 1023}}},
      {"scan_x_of_the_image",
       [] {
         // Without scan mode the image size sets the length. The 99 in scan_x is there to show up
         // if the wrong one is taken.
         img_x = 32;
         scan_x = 99;
       },
       kScanXAxis, 32, {{0, 15}, {0, 31}}},
      {"scan_x_of_the_scan",
       [] {
         scan_mode = 1;
         scan_x = 99;
       },
       kScanXAxis, 99, {{0, 48}, {0, 97}}},
      {"scan_y_of_the_image", [] { img_y = 8; }, kScanYAxis, 8, {{0, 3}, {0, 7}}},
      {"scan_y_of_the_scan",
       [] {
         scan_mode = 1;
         scan_y = 7;
       },
       kScanYAxis, 7, {{0, 2}, {0, 5}}},
  };
  // Indexed by the axis number, so the order has to be routing X, routing Y, time, scan X, scan Y,
  // here and in the flags below.
  constexpr int16_t kCountIds[] = {SP_XWIN_N, SP_YWIN_N, SP_TWIN_N, SP_SXWIN_N, SP_SYWIN_N};
  constexpr int16_t kFlagIds[] = {SP_X_EQU, SP_Y_EQU, SP_T_EQU, SP_SX_EQU, SP_SY_EQU};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    reset();
    r.given();
    put(kCountIds[r.axis], 2);
    put(kFlagIds[r.axis], 0);
    // Count, flag and length all differ from the wanted values, so a field that init_window leaves
    // alone is noticed.
    record(r.axis, 1, 1, 0, {{3, 4}, {5, 6}});
    init_window(r.axis);
    const window_intervals w = axis_windows(r.axis);
    EXPECT_EQ(w.length, r.length);
    EXPECT_EQ(w.count, 2);
    EXPECT_EQ(w.equal, 0);
    EXPECT_EQ(w.count_param, kCountIds[r.axis]);
    EXPECT_EQ(w.equal_param, kFlagIds[r.axis]);
    EXPECT_EQ(borders(r.axis), r.want);
  }
}

TEST_F(WindowIntervalsTest, StartUpEntryInitialisesTheFiveAxes) {
  ncx = 4;
  ncy = 2;
  img_x = 10;
  put(SP_ADC_RE, 64);
  for (int16_t id : {SP_XWIN_N, SP_YWIN_N, SP_TWIN_N, SP_SXWIN_N, SP_SYWIN_N}) put(id, 1);
  // Old records with three windows and a length of 1000, which the start-up call has to replace
  // completely.
  for (int axis = 0; axis < kNoOfDataAxes; ++axis) record(axis, 3, 1, 1000, {{7, 9}});
  kProgramStartupCalls.init_windows();
  EXPECT_EQ(borders(kRoutingXAxis), (Borders{{0, 0}}));
  EXPECT_EQ(borders(kRoutingYAxis), (Borders{{0, 0}}));
  EXPECT_EQ(borders(kTimeAxis), (Borders{{0, 63}}));
  EXPECT_EQ(borders(kScanXAxis), (Borders{{0, 9}}));
}

TEST_F(WindowIntervalsTest, CountSetterOfTheRecordsWithoutParameters) {
  // The count is limited to 1 to 8: 0 and -3 become 1, and 9 becomes 8.
  for (const auto& [given, want] : {std::pair{0, 1}, {4, 4}, {9, 8}, {-3, 1}}) {
    for (int axis : {kMcsTimeAxis, kMomentsAxis}) {
      set_window_count(axis, given);
      EXPECT_EQ(count_of(axis), want) << axis << " " << given;
    }
  }
  set_window_count(kTimeAxis, 5);  // the axes with parameters are set through them
  // Still the 0 of the reset record, so the call has changed nothing.
  EXPECT_EQ(count_of(kTimeAxis), 0);
}

TEST_F(WindowIntervalsTest, SelectedWindowNumberLimitedToTheCount) {
  // Three windows are in use. The fourth holds 99, so choosing it for the numbers 4 or 9 would be
  // seen.
  record(kTimeAxis, 3, 1, 30, {{0, 9}, {10, 19}, {20, 29}, {99, 99}});
  // The number counts from 1: 0 is taken as 1, and numbers above the count as the last window in
  // use, which starts at 20.
  for (const auto& [n, first] : {std::pair{0, 0u}, {1, 0u}, {2, 10u}, {3, 20u}, {4, 20u}, {9, 20u}})
    EXPECT_EQ(selected_window(axis_windows(kTimeAxis), n).first, first) << n;
}

TEST_F(WindowIntervalsTest, TracesAboveTheCountAreFoundAndLowered) {
  traces[3].t_win = 5;
  traces[8].t_win = 7;  // a trace of another kind is not looked at
  // Returns 1 when a decay trace selects a window above the count: trace 3 uses window 5, which is
  // too high for 4 windows but fits 5.
  EXPECT_EQ(check_traces(kTimeAxis, 4), 1);
  EXPECT_EQ(check_traces(kTimeAxis, 5), 0);
  EXPECT_EQ(check_traces(kTimeAxis, 0), 1);   // the count is taken as 1
  EXPECT_EQ(check_traces(kRoutingXAxis, 1), 0);
  traces[0].sy_win = 3;
  EXPECT_EQ(check_traces(kScanYAxis, 2), 1);
  EXPECT_EQ(check_traces(7, 1), 0);

  put(SP_TWIN_N, 2);
  put(SP_XWIN_N, 1);
  // Above the X count of 1, but the update of the time axis must leave it alone. It is lowered
  // only by the last call of this test.
  traces[2].x_win = 4;
  update_traces(kTimeAxis);
  EXPECT_EQ(traces[3].t_win, 2);
  EXPECT_EQ(traces[8].t_win, 7);
  EXPECT_EQ(traces[2].x_win, 4);
  EXPECT_TRUE(display_calls.log.empty());  // no panel shown
  // an axis outside 1..4 is routing X
  tpar_visible = 1;
  dpar_visible = 1;
  update_traces(9);
  EXPECT_EQ(traces[2].x_win, 1);
  // With both panels shown, lowering the traces refreshes the trace panel first and the display
  // parameter panel second, once each.
  EXPECT_EQ(display_calls.log, (std::vector<std::string>{"init_trace_panel()", "init_dpar_panel()"}));
}

// After any operation every record holds 1..8 windows inside its axis, and the moments
// windows cover whole blocks.
TEST_F(WindowIntervalsTest, RandomOperationsKeepEveryRecordValid) {
  // A fixed seed repeats the same operations on each run. The distribution is not fixed by the C++
  // standard, so another standard library may give another sequence.
  std::mt19937 rng(20240607);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Powers of two only, because the alignment check below uses length / 256 - 1 as a bit mask. The
  // index limit of 11 in shake belongs to the 12 entries.
  constexpr int32_t kAdc[] = {1, 4, 16, 64, 128, 256, 512, 1024, 2048, 4096, 16384, 65536};
  constexpr int16_t kCountIds[] = {SP_XWIN_N, SP_YWIN_N, SP_TWIN_N, SP_SXWIN_N, SP_SYWIN_N};
  constexpr int16_t kFlagIds[] = {SP_X_EQU, SP_Y_EQU, SP_T_EQU, SP_SX_EQU, SP_SY_EQU};
  // Changes the inputs but no record. A record keeps its old length, and stays valid against it,
  // until an update of its axis takes the new values.
  const auto shake = [&] {
    ncx = pick(0, 40);
    ncy = pick(0, 40);
    img_x = pick(0, 600);
    scan_x = pick(0, 600);
    img_y = pick(0, 600);
    scan_y = pick(0, 600);
    scan_mode = static_cast<int16_t>(pick(0, 1));
    put(SP_ADC_RE, kAdc[pick(0, 11)]);
    MIMGpar.time_bins = static_cast<uint16_t>(pick(0, 2000));
    for (int a = 0; a < kNoOfDataAxes; ++a) {
      put(kCountIds[a], pick(1, 8));
      put(kFlagIds[a], pick(0, 1));
    }
  };
  shake();
  // The check after each step covers all the axes, so every record has to be valid before the
  // first step.
  for (int a = 0; a < kNoOfDataAxes; ++a) init_window(a);
  default_MIMGpar();
  // The length 0 differs from any ADC value above, so the update that follows has to lay the
  // windows out, whatever count was drawn.
  record(kMomentsAxis, pick(0, 9), pick(0, 1), 0);
  (void)update_window(kMomentsAxis);
  for (int step = 0; step < 20000; ++step) {
    const int axis = pick(0, 6);
    const int op = pick(0, 5);
    // Tells the check how much block alignment the operation promises: all windows after a layout,
    // only window 0 after an update that may have kept the borders, and none after a single edit.
    bool aligned_all = false, aligned_first = false;
    switch (op) {
      case 0:
        (void)auto_set_window(axis);
        aligned_all = true;
        break;
      case 1:
        shake();
        (void)update_window(axis);
        aligned_first = true;
        break;
      case 2:
        update_intervals(axis);
        aligned_all = true;
        break;
      case 3: {
        // The two modes decide which record the edit reaches, so no alignment is asked for here.
        // The window may be out of use, and values up to 70000 exceed the longest axis of 65536
        // points.
        wpar_mcs_mode = pick(0, 1);
        wpar_moments_mode = pick(0, 1);
        const int a = pick(0, 4);
        update_interval(static_cast<int16_t>(a), static_cast<int16_t>(pick(0, 7)), pick(0, 1) != 0,
                        static_cast<uint32_t>(pick(0, 70000)));
        break;
      }
      case 4:
        // Only the MCS time and moments axes take their count directly. For the others this step
        // does nothing, and the records are just checked again.
        if (axis >= kMcsTimeAxis) {
          set_window_count(axis, pick(-1, 10));
          (void)auto_set_window(axis);
          aligned_all = true;
        }
        break;
      default:
        // a record changed behind the operations: only the count can be wrong then
        if (axis >= kMcsTimeAxis) {
          window_intervals w = axis_windows(axis);
          // Counts on both sides of 1 to 8, as a loaded file might hold. The layout call right
          // after has to correct them before the check reads the record.
          w.count = static_cast<int16_t>(pick(-2, 12));
          store_axis_windows(axis, w);
          (void)auto_set_window(axis);
          aligned_all = true;
        }
        break;
    }
    for (int a = 0; a <= kMomentsAxis; ++a) {
      const window_intervals w = axis_windows(a);
      ASSERT_GE(w.count, 1) << "step " << step << " axis " << a;
      ASSERT_LE(w.count, 8) << "step " << step << " axis " << a;
      // An empty axis allows only point 0. Without this case 0 - 1 would wrap to the largest
      // unsigned value, and any border would pass.
      const uint32_t top = w.length == 0 ? 0 : w.length - 1;
      // A length of 4096 has blocks of 16 points and the mask 15. Up to 256 points a block is a
      // single point, and with the mask 0 any border is aligned.
      const uint32_t mask = w.length > 256 ? w.length / 256 - 1 : 0;
      for (int i = 0; i < w.count; ++i) {
        const window_interval& iv = w.win[static_cast<size_t>(i)];
        ASSERT_LE(iv.first, iv.last) << "step " << step << " op " << op << " axis " << a << " window " << i;
        ASSERT_LE(iv.last, top) << "step " << step << " op " << op << " axis " << a << " window " << i;
        // Only the axis just worked on is checked, since an earlier edit may have left other
        // borders unaligned.
        const bool check = a == kMomentsAxis && a == axis && (aligned_all || (aligned_first && i == 0));
        if (check) {
          ASSERT_EQ(iv.first & mask, 0u) << "step " << step << " window " << i;
          // The end is the last point of a block, with all mask bits set: 1359 is 84 x 16 + 15.
          ASSERT_EQ(iv.last & mask, mask) << "step " << step << " window " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tpxm_test
