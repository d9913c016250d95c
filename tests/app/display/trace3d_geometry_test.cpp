// The 3D-trace layout of update_3dtrace on small measurements: every curve source in and out of
// image mode, the single edits, zoom, the curve-stack cut and the all-curves flag, the page and
// base block, the accumulator sizes and their failures, and the curve-stack numbers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/trace3d.h"
#include "app/display/trace_display.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/settings_defaults.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Drives update_3dtrace on one graph window, with all input and most results held in program
// globals. fresh() clears those globals and loads a small measurement; SetUp runs it for each
// test, and the tests with named rows run it again so that no row inherits state. put() and
// windows() supply the time resolution and the axis windows, lay_out() sends one reason with its
// value, and the checks read the trace record, the window, zArr and the trace3d_ globals.
// Successive lay_out() calls work on the same trace, so their order inside a row is part of the
// case.
constexpr int kW2 = kFirstGraphWindow;  // its trace is slot 1

// Every helper works on one window and its slot 1 records: grdata[kW2], GRpar[1] and zArr[1]. A
// test that looks at another slot has to index the globals itself.
class Trace3dTest : public ParamSetsTest {
 protected:
  // The base fixture comes first because fresh() already stores a parameter through syst_params.
  // TearDown() goes the other way round and clears the display state before the base fixture is
  // taken down.
  void SetUp() override {
    ParamSetsTest::SetUp();
    fresh();
  }
  void TearDown() override {
    reset();
    ParamSetsTest::TearDown();
  }
  // Every row starts here: the display state after load and a small measurement.
  static void fresh() {
    // The reset must come before the assignments below, since it covers the same window,
    // measurement and settings records that they fill.
    reset();
    errmsg_to_screen = 0;
    // A measurement of 6 x 3 routing channels, 64 time channels, 8 pages of 2 banks.
    ncx = 6;
    ncy = 3;
    // The memory layout is wider than the measurement, 8 x 4 against 6 x 3. A stride or block
    // number taken from ncx instead of max_ncx therefore gives a different result and fails.
    max_ncx = 8;
    max_ncy = 4;
    put(SP_ADC_RE, 64);
    max_page = 8;
    max_bank = 2;
    // Round, distinct sizes keep a block number readable: 1119 is bank 1, page index 1, and 19
    // curves into the page.
    blocks_per_page = 100;
    blocks_per_bank = 1000;
    max_curve = 50;
    max_image_x = 16;
    max_image_y = 8;
    // The window reaches its style and scale through these pointers. Both must be set before a
    // layout, because a window without its scale record is skipped entirely.
    w().style3d = &GRpar[1].style3d;
    w().scale = &GRpar[1].disp2;
    scale().maxcnt.set_count(1000);
    // Window numbers count from 1, so each axis starts on its first interval.
    style().ywin = style().xwin = style().twin = style().sxwin = style().sywin = 1;
    // The two intervals of an axis differ in width, for example 2 and 4 channels for routing X.
    // The product in combos thus shows which interval was taken.
    windows(kRoutingXAxis, {{0, 1}, {2, 5}});
    windows(kRoutingYAxis, {{0, 0}, {1, 2}});
    windows(kTimeAxis, {{0, 31}, {32, 63}});
    windows(kScanXAxis, {{0, 3}, {4, 15}});
    windows(kScanYAxis, {{0, 1}, {2, 7}});
  }
  // Also serves as the first half of fresh(), so a global changed by a new row needs a reset here
  // or a value in fresh(), or it leaks into the rows that follow.
  static void reset() {
    graph_windows_reset();
    trace3d_reset();
    window_intervals_reset();
    image_accumulators_reset();
    measure_state_reset();
    system_setter_reset();
    memory_config_reset();
    settings_records_reset();
    setter_cases_fifo_reset();
    // These plain globals are put back by hand; a page count or a draw flag left by one row would
    // change the source or the interruption seen in the next.
    no_of_steps = 1;
    display_3D_in_progress = display_interrupted = 0;
    errmsg_to_screen = 1;
  }
  // ASSERT_EQ in a helper returns from the helper only. A refused parameter marks the test as
  // failed, but the calling test carries on with the old value.
  static void put(int16_t id, int32_t v) { ASSERT_EQ(set_parameter(syst_params, id, value_of(v)), 0); }
  static graph_window& w() { return grdata[kW2]; }
  static trace3d& t() { return *grdata[kW2].trace3d; }
  static style3d_par& style() { return GRpar[1].style3d; }
  static scale_par& scale() { return GRpar[1].disp2; }
  // Stores a complete record for one axis, replacing all its earlier intervals. The length is
  // fixed at 64, so an axis of another length needs its own record, as in the row for the MCS
  // image.
  static void windows(int axis, const std::vector<window_interval>& win) {
    window_intervals r{};
    r.count = static_cast<int16_t>(win.size());
    r.length = 64;
    for (size_t i = 0; i < win.size(); ++i) r.win[i] = win[i];
    store_axis_windows(axis, r);
  }
  static void lay_out(int reason, int value = 0) { update_3dtrace(&w(), reason, value); }
  // Counts elements, not bytes. In the plain cases it is (curves + 1) x points: 6 curves of 64
  // points give 7 x 64 = 448.
  static uint64_t accumulator() { return zArr[1].size(); }
};

// One setup with its expected layout. combos is the product of the widths of the windows a to d in
// use, and a window the source does not use must read {0, 0}.
struct SourceRow {
  const char* name;
  std::function<void()> given;
  uint32_t total, points;
  int32_t combos, stride;
  trace3d_window a, b, c, d;
};

TEST_F(Trace3dTest, EachSourceTakesItsDimensionsWindowsAndStride) {
  const trace3d_window none{0, 0};
  // Sets up both image sizes with different numbers, 16 x 8 for the scan and 10 x 5 for the
  // camera. The expected curve count then tells which pair was read: along Y it is 8 or 5.
  const auto image = [](int16_t scan) {
    image_mode = 1;
    scan_mode = scan;
    scan_x = 16;
    scan_y = 8;
    meas_mode = 12;
    img_x = 10;
    img_y = 5;
  };
  const SourceRow kRows[] = {
      {"along_x", [] { style().ywin = 2; }, 6, 64, 2, 8, {1, 2}, none, none, none},
      {"along_x_image",
       [&] {
         image(1);
         // Routing X 0..1, routing Y 1..2 and scan Y 0..1 are summed, 2 x 2 x 2 = 8 blocks per
         // point. The stride is now the image row of 16, no longer the 8 routing channels.
         style().ywin = 2;
       },
       16, 64, 2 * 2 * 2, 16, {0, 1}, {1, 2}, {0, 1}, none},
      {"along_x_image_evt_inputs_with_a_frame",
       [&] {
         image(1);
         evt_module = 136;
         style().xwin = 2;  // inputs 2..5, of which 3 and 5 have a frame channel
         // Input 7 has a frame too but lies outside the window 2..5, so it must not count. Inputs
         // 3 and 5, one Y channel and two scan rows give 2 x 1 x 2.
         evt_inp_frame.fill(-1);
         evt_inp_frame[3] = 0;
         evt_inp_frame[5] = 1;
         evt_inp_frame[7] = 2;
       },
       16, 64, 2 * 1 * 2, 16, {2, 5}, {0, 0}, {0, 1}, none},
      {"along_y", [] { style().xwin = 2; }, 3, 64, 4, 1, {2, 5}, none, none, none},
      {"along_y_image_of_the_camera",
       [&] {
         image(0);
         // With scan_mode 0 the curves follow img_y, hence 5. Scan X window 4..15 is 12 wide,
         // which makes 2 x 1 x 12 = 24 combinations.
         style().sxwin = 2;
       },
       5, 64, 2 * 1 * 12, 1, {0, 1}, {0, 0}, {4, 15}, none},
      {"image_rows", [] { style().twin = 2; }, 3, 6, 1, 32, {32, 63}, none, none, none},
      {"image_rows_image",
       [&] {
         image(1);
         style().ywin = 2;
       },
       8, 16, 2 * 2, 32, {0, 1}, {1, 2}, {0, 31}, none},
      {"image_rows_of_the_mcs_image",
       [&] {
         image(1);
         fifo_image_mode = 1;
         t().mcs_source = 1;
         MIMGpar.time_bins = 128;
         // Built by hand because this axis has 128 channels, while windows() writes a length of
         // 64. For this source the stride is the width of the time window: 127 - 10 + 1 = 118.
         window_intervals m{};
         m.count = 2;
         m.length = 128;
         m.win[0] = {0, 9};
         m.win[1] = {10, 127};
         store_axis_windows(kMcsTimeAxis, m);
         style().twin = 2;
       },
       8, 16, 2 * 1, 118, {0, 1}, {0, 0}, {10, 127}, none},
      {"pages",
       [] {
         // The curves are the 5 steps. Routing windows 2..5 and 1..2 are summed into each, giving
         // 4 x 2 combinations.
         no_of_steps = 5;
         style().xwin = 2;
         style().ywin = 2;
       },
       5, 64, 4 * 2, -1, {2, 5}, {1, 2}, none, none},
      {"pages_of_a_flow_measurement", [] { flow_mode = 1; }, 8, 64, 2, -1, {0, 1}, {0, 0}, none, none},
      {"pages_image",
       [&] {
         image(1);
         no_of_steps = 4;
         style().sxwin = 2;
       },
       4, 64, 2 * 1 * 12 * 2, -1, {0, 1}, {0, 0}, {4, 15}, {0, 1}},
  };
  // Runs parallel to kRows by index. A row added or moved above needs the same change here, or the
  // loop pairs it with the wrong source or reads past the end.
  const int kSources[] = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3};
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const SourceRow& r = kRows[i];
    SCOPED_TRACE(r.name);
    fresh();
    style().mode3d = kSources[i];
    style().style = 1;  // all curves, no stack cut
    // A marker value: the page sequences must leave the stride untouched, so their rows expect -1
    // back, while the other sources overwrite it.
    w().block_stride = -1;
    // The row's own settings come after the defaults above and so may override them.
    r.given();
    lay_out(T3D_RECALC);
    EXPECT_EQ(t().x_source, kSources[i]);
    EXPECT_EQ(t().total_curves, r.total);
    EXPECT_EQ(t().points, r.points);
    EXPECT_EQ(t().combos, r.combos);
    EXPECT_EQ(w().block_stride, r.stride);
    // Windows are compared on every row, including the unused ones, so that a leftover range is
    // noticed.
    for (const auto& [got, want] : {std::pair{t().win_a, r.a}, {t().win_b, r.b}, {t().win_c, r.c}, {t().win_d, r.d}}) {
      EXPECT_EQ(got.first, want.first);
      EXPECT_EQ(got.last, want.last);
    }
  }
}

TEST_F(Trace3dTest, SelectedWindowNumbersStayWithinTheCounts) {
  style().mode3d = 0;
  // There are two Y intervals, starting at 0 and 1. Numbers 0 and -4 fall back to the first, and 9
  // is held at the last.
  for (const auto& [ywin, first] : {std::pair{0, 0u}, {2, 1u}, {9, 1u}, {-4, 0u}}) {
    style().ywin = ywin;
    lay_out(T3D_RECALC);
    EXPECT_EQ(t().win_a.first, first) << ywin;
  }
}

TEST_F(Trace3dTest, OneSequencePositionIsFoldedIntoTheBaseBlock) {
  style().mode3d = 3;
  no_of_steps = 3;
  w().bank = 1;
  // Four X positions are several combinations, so no position may enter the base block yet. It
  // holds only the bank and the page.
  style().xwin = 2;  // [2, 5]: four positions
  lay_out(T3D_RECALC);
  lay_out(T3D_FIRST_CURVE, 2);  // the sequence's curves are its pages: page 2 is shown
  EXPECT_EQ(w().disp_page, 2);
  // Pages count from 1 for the user but from 0 in memory, so page 2 adds one page of 100 blocks to
  // the bank's 1000.
  EXPECT_EQ(trace3d_base_block[1], 1 * 1000 + 100 * 1);
  // xwin is still 2 although just one interval is left; the number is held at 1, and {3, 3} is
  // used.
  windows(kRoutingXAxis, {{3, 3}});
  windows(kRoutingYAxis, {{2, 2}});
  lay_out(T3D_RECALC);
  EXPECT_EQ(t().combos, 1);
  // With a single position the offset can be added once: 3 + 2 x 8 = 19, so the block is 1119.
  EXPECT_EQ(trace3d_base_block[1], 1000 + 100 * 1 + 3 + 2 * 8);
  image_mode = 1;
  windows(kScanXAxis, {{5, 5}});
  windows(kScanYAxis, {{1, 1}});
  lay_out(T3D_RECALC);
  // In an image each routing position owns 50 blocks, so 19 positions skip 950. The pixel adds 5 +
  // 1 x 16 = 21, and the sum is 2071.
  EXPECT_EQ(trace3d_base_block[1], 1000 + 100 * 1 + 50 * (3 + 2 * 8) + 5 + 1 * 16);
}

// A row runs given, then calls in order, then check. given may make layouts of its own to create a
// history, and check may go on with more of them.
struct EditRow {
  const char* name;
  std::function<void()> given;
  std::vector<std::pair<int, int>> calls;  // reason, value
  std::function<void()> check;
};

TEST_F(Trace3dTest, ReasonsAndTheirEdgeCases) {
  const EditRow kRows[] = {
      {"single_curve",
       [] {
         ncy = 1;
         style().mode3d = 1;
       },
       {{T3D_RECALC, 0}, {T3D_FIRST_CURVE, 5}, {T3D_CURVE_COUNT, 7}},
       [] {
         // Asking for curve 5 and for 7 curves must both be held at the one curve there is; the
         // usual minimum of 2 does not apply here.
         EXPECT_EQ(t().first_curve, 0u);
         EXPECT_EQ(t().curve_count, 1u);
         EXPECT_EQ(t().last_curve, 0u);
         EXPECT_EQ(accumulator(), 2u * 64);
       }},
      {"one_point_curves",
       [] {
         put(SP_ADC_RE, 1);
         style().mode3d = 0;
       },
       {{T3D_RECALC, 0}, {T3D_FIRST_POINT, 9}, {T3D_LAST_POINT, 9}},
       [] {
         EXPECT_EQ(t().first_point, 0);
         EXPECT_EQ(t().last_point, 0);
         // Seven curves of one point would need 7 elements, but the array has 14, twice the plain
         // formula.
         EXPECT_EQ(accumulator(), 2u * (6 + 1) * 1);
       }},
      {"rows_of_an_image", [] { style().mode3d = 2; }, {{T3D_RECALC, 0}},
       [] { EXPECT_EQ(accumulator(), (3u + 1) * 6); }},
      {"first_curve_then_count",
       [] {
         ncx = 40;
         style().mode3d = 0;
       },
       {{T3D_RECALC, 0}, {T3D_CURVE_COUNT, 10}, {T3D_FIRST_CURVE, 35}},
       [] {
         // First curve and first point are given counting from 1 and stored from 0, so 35 becomes
         // 34. Ten curves from there would end at 43; the end is cut to 39 and the count drops to
         // 6.
         EXPECT_EQ(t().first_curve, 34u);
         EXPECT_EQ(t().last_curve, 39u);  // cut at the last curve
         EXPECT_EQ(t().curve_count, 6u);
       }},
      {"count_moves_the_first_curve_down",
       [] {
         ncx = 40;
         style().mode3d = 0;
       },
       {{T3D_RECALC, 0}, {T3D_CURVE_COUNT, 5}, {T3D_FIRST_CURVE, 38}, {T3D_CURVE_COUNT, 20}},
       [] {
         // After first curve 38 just three curves remain. A count of 20 cannot fit behind index
         // 37, so the count wins and the start moves back to 40 - 20 = 20.
         EXPECT_EQ(t().first_curve, 20u);
         EXPECT_EQ(t().last_curve, 39u);
       }},
      {"count_at_least_2", [] { style().mode3d = 0; }, {{T3D_RECALC, 0}, {T3D_CURVE_COUNT, 0}},
       [] { EXPECT_EQ(t().curve_count, 2u); }},
      {"points_edited", [] { style().mode3d = 0; },
       {{T3D_RECALC, 0}, {T3D_LAST_POINT, 20}, {T3D_FIRST_POINT, 30}, {T3D_LAST_POINT, 5}},
       [] {
         // Last point 20 is stored as 19, then first point 30 as 29 pushes it up to 29. The final
         // request for 5 would be 4, which lies before the first point, and is raised to 29.
         EXPECT_EQ(t().first_point, 29);  // the last point is raised to it
         EXPECT_EQ(t().last_point, 29);   // not before the first
       }},
      {"first_point_keeps_one_after_it", [] { style().mode3d = 0; }, {{T3D_RECALC, 0}, {T3D_FIRST_POINT, 99}},
       [] {
         // Point 99 is beyond the 64 points, so the start is held at index 62, one before the
         // last.
         EXPECT_EQ(t().first_point, 62);
         EXPECT_EQ(t().last_point, 63);
       }},
      {"stack_cut_by_a_recalculation_sets_no_flag",
       [] {
         ncx = 300;
         style().mode3d = 0;
       },
       {{T3D_RECALC, 0}},
       [] {
         // Style 0 draws at most 128 curves. Nothing showed all 300 before, so the cut is not
         // remembered as a reduced full view.
         EXPECT_EQ(t().curve_count, 128u);
         EXPECT_EQ(t().last_curve, 127u);
         EXPECT_EQ(w().all_curves, 0);
       }},
      {"style_change_cuts_all_curves_and_keeps_the_flag",
       [] {
         ncx = 300;
         style().mode3d = 0;
         style().style = 1;
         lay_out(T3D_RECALC);
         EXPECT_EQ(t().curve_count, 300u);
         style().style = 0;
       },
       {{T3D_ATTRIBUTES, 0}},
       [] {
         EXPECT_EQ(t().curve_count, 128u);
         EXPECT_EQ(t().last_curve, 127u);
         // The flag remembers that the whole range was on view before the cut. Going back to style
         // 1 uses it to restore curves 0 to 299 instead of staying at 128.
         EXPECT_EQ(w().all_curves, 1);
         style().style = 1;
         lay_out(T3D_ATTRIBUTES);
         EXPECT_EQ(t().curve_count, 300u);
         EXPECT_EQ(t().first_curve, 0u);
         EXPECT_EQ(t().last_curve, 299u);
         style().style = 2;  // a new layout forgets it
         lay_out(T3D_CURVE_COUNT, 10);
         EXPECT_EQ(w().all_curves, 0);
       }},
      {"stack_cut_of_a_part_sets_no_flag",
       [] {
         ncx = 300;
         style().mode3d = 0;
         style().style = 1;
         lay_out(T3D_RECALC);
         lay_out(T3D_CURVE_COUNT, 200);
         style().style = 0;
       },
       {{T3D_ATTRIBUTES, 0}},
       [] {
         // The 200 curves were the user's own choice out of 300. Setting the flag here would later
         // widen the view to curves that were not asked for.
         EXPECT_EQ(t().curve_count, 128u);
         EXPECT_EQ(w().all_curves, 0);
       }},
      {"sequence_near_the_end_of_memory",
       [] {
         flow_mode = 1;
         disp3d = 1;
         style().mode3d = 3;
         w().disp_page = 7;
       },
       {{T3D_RECALC, 0}},
       [] {
         EXPECT_EQ(t().total_curves, 8u);
         // Starting at page 7 of 8 leaves pages 7 and 8, so the count is 2 and the indices are 6
         // and 7.
         EXPECT_EQ(t().curve_count, 2u);
         EXPECT_EQ(t().first_curve, 6u);
         EXPECT_EQ(t().last_curve, 7u);  // the last page of memory
         EXPECT_EQ(w().disp_page, 7);
         EXPECT_EQ(t().first_page, 7);
       }},
      {"sequence_count_within_the_pages",
       [] {
         flow_mode = 1;
         style().mode3d = 3;
       },
       {{T3D_RECALC, 0}, {T3D_FIRST_CURVE, 6}, {T3D_CURVE_COUNT, 8}},
       [] {
         EXPECT_EQ(w().disp_page, 6);
         EXPECT_EQ(t().curve_count, 3u);  // pages 6 to 8
         EXPECT_EQ(t().last_curve, 7u);
       }},
      {"sequence_page_follows_the_first_curve",
       [] {
         no_of_steps = 6;
         style().mode3d = 3;
       },
       {{T3D_RECALC, 0}, {T3D_CURVE_COUNT, 2}, {T3D_FIRST_CURVE, 4}},
       [] {
         // In a sequence the first curve and the displayed page are one setting, kept in three
         // places: disp_page and first_page count from 1, trace3d_page from 0.
         EXPECT_EQ(w().disp_page, 4);
         EXPECT_EQ(t().first_page, 4);
         EXPECT_EQ(trace3d_page, 3);
       }},
      {"zoom_reset_gives_level_0_the_full_ranges",
       [] {
         style().mode3d = 0;
         w().zoom = 2;
         // A rectangle reads first point, first row, last point, last row.
         w().zoom_rect[0] = {5, 1, 10, 2};
         w().zoom_rect[1] = {0, 0, 64, 3};  // its last point is the point count: kept
       },
       {{T3D_RECALC, 0}, {T3D_ZOOM, -1}},
       [] {
         EXPECT_EQ(w().zoom, 0);
         // Points 5 to 10 of the level 0 rectangle stay, while its rows 1 to 2 are replaced by all
         // six curves and written back.
         EXPECT_EQ(t().first_point, 5);
         EXPECT_EQ(t().last_point, 10);
         EXPECT_EQ(t().first_curve, 0u);
         EXPECT_EQ(t().last_curve, 5u);
         EXPECT_EQ(t().curve_count, 6u);
         EXPECT_EQ(w().zoom_rect[0].last_row, 5u);
       }},
      {"zoom_rectangle_corrected_and_written_back",
       [] {
         style().mode3d = 0;
         w().zoom = 1;
         w().zoom_rect[1] = {63, 2, 900, 1};  // first point at the end starts at 0
       },
       {{T3D_RECALC, 0}, {T3D_ZOOM, 0}},
       [] {
         // Start 63 is the last index and falls back to 0, end 900 is cut to 63, and last row 1 is
         // raised to first row 2. The rectangle must hold the same values as the trace afterwards.
         EXPECT_EQ(t().first_point, 0);
         EXPECT_EQ(t().last_point, 63);
         EXPECT_EQ(t().first_curve, 2u);
         EXPECT_EQ(t().last_curve, 2u);
         EXPECT_EQ(w().zoom_rect[1].first_point, 0u);
         EXPECT_EQ(w().zoom_rect[1].last_point, 63u);
         EXPECT_EQ(w().zoom_rect[1].last_row, 2u);
       }},
      {"recalculation_when_zoomed_takes_the_rectangle",
       [] {
         style().mode3d = 0;
         w().zoom = 1;
         w().zoom_rect[1] = {4, 1, 8, 3};
       },
       {{T3D_RECALC, 0}},
       [] {
         EXPECT_EQ(t().first_point, 4);
         EXPECT_EQ(t().last_point, 8);
         // Rows 1 to 3 inclusive make three curves.
         EXPECT_EQ(t().curve_count, 3u);
       }},
      {"page_and_bank",
       [] {
         style().mode3d = 0;
         w().disp_page = 99;
         w().bank = 5;
       },
       {{T3D_RECALC, 0}},
       [] {
         // A page that is too high is held at the last one, whereas a bank out of range goes back
         // to 0. Page index 7 in bank 0 gives block 700.
         EXPECT_EQ(w().disp_page, 8);
         EXPECT_EQ(w().bank, 0);
         EXPECT_EQ(trace3d_page, 7);
         EXPECT_EQ(trace3d_base_block[1], 700);
       }},
      {"running_measurement_shows_its_page",
       [] {
         style().mode3d = 0;
         w().bank = 1;
         measure_in_progress = 1;
         act_page = 4;
       },
       {{T3D_RECALC, 0}},
       [] {
         // act_page already counts from 0, so it is used without subtracting 1 and takes the place
         // of disp_page.
         EXPECT_EQ(trace3d_page, 4);
         EXPECT_EQ(trace3d_base_block[1], 1000 + 400);
       }},
      {"window_change_keeps_ranges_and_copies",
       [] {
         style().mode3d = 0;
         style().offs_x = 3;
         lay_out(T3D_RECALC);
         style().offs_x = 5;
         style().ywin = 2;
       },
       {{T3D_WINDOWS, 0}},
       [] {
         // T3D_WINDOWS takes the new Y window but not the new offset: the trace keeps its copy of
         // 3 until a reason that rereads the style.
         EXPECT_EQ(t().x_offset, 3);
         EXPECT_EQ(t().win_a.first, 1u);
         EXPECT_EQ(t().combos, 2);
       }},
      {"geometry_only",
       [] {
         style().mode3d = 0;
         lay_out(T3D_RECALC);
         style().mode3d = 2;
         scale().maxcnt.set_count(500);
         display_3D_in_progress = 1;
       },
       {{T3D_GEOMETRY, 0}},
       [] {
         // The source stays 0 although the style now asks for 2, yet the new maximum is taken.
         // This reason also leaves a running draw alone, unlike T3D_ATTRIBUTES.
         EXPECT_EQ(t().x_source, 0);
         EXPECT_EQ(t().max_count, 500);
         EXPECT_EQ(display_interrupted, 0);
       }},
      {"a_draw_in_progress_is_interrupted",
       [] {
         style().mode3d = 0;
         display_3D_in_progress = 1;
       },
       {{T3D_ATTRIBUTES, 0}}, [] { EXPECT_EQ(display_interrupted, 1); }},
      {"negative_reason_does_nothing",
       [] {
         display_3D_in_progress = 1;
         w().disp_page = 99;
       },
       {{-1, 0}},
       [] {
         EXPECT_EQ(display_interrupted, 0);
         EXPECT_EQ(w().disp_page, 99);
       }},
      {"mcs_source_follows_the_mode",
       [] {
         t().mcs_source = 5;
         trace3d_records[2].mcs_source = 3;
       },
       {{T3D_ATTRIBUTES, 0}},
       [] {
         // Without fifo_image_mode the value becomes -1; with it, the trace takes 1.
         EXPECT_EQ(t().mcs_source, -1);
         fifo_image_mode = 1;
         lay_out(T3D_ATTRIBUTES);
         EXPECT_EQ(t().mcs_source, 1);
         EXPECT_EQ(trace3d_records[2].mcs_source, 3);  // another window's trace
       }},
      {"y_reversal_and_style_shared",
       [] {
         scale().axis_rev = 2;
         style().style = 2;
       },
       {{T3D_ATTRIBUTES, 0}},
       [] {
         EXPECT_EQ(trace3d_yrev, 1);
         EXPECT_EQ(trace3d_style, 2);
       }},
      {"direct_image_of_a_whole_frame",
       [] {
         // One point per curve and 8 x 4 channels, equal to max_ncx x max_ncy, make the displayed
         // frame match the memory layout without gaps. That is what the direct path depends on.
         put(SP_ADC_RE, 1);
         ncx = 8;
         ncy = 4;
         style().mode3d = 2;
         style().style = 1;
       },
       {{T3D_RECALC, 0}},
       [] {
         EXPECT_EQ(w().direct_image, 1);
         lay_out(T3D_FIRST_POINT, 2);  // a part of the frame
         EXPECT_EQ(w().direct_image, 0);
         // Going back to point 1 restores the whole frame first, so the next check depends on the
         // style alone.
         lay_out(T3D_FIRST_POINT, 1);
         style().style = 0;  // the curve stack never reads the page straight
         lay_out(T3D_ATTRIBUTES);
         EXPECT_EQ(w().direct_image, 0);
       }},
  };
  for (const EditRow& r : kRows) {
    SCOPED_TRACE(r.name);
    fresh();
    r.given();
    for (const auto& [reason, value] : r.calls) lay_out(reason, value);
    r.check();
  }
}

TEST_F(Trace3dTest, WindowsWithoutTheirRecordsAreLeftAlone) {
  graph_window& hist = grdata[3];  // a histogram window: no 3D trace
  update_3dtrace(&hist, T3D_RECALC, 0);
  update_3dtrace(nullptr, T3D_RECALC, 0);
  // With no scale the layout must stop before it writes anything, which the untouched curve total
  // of 0 shows.
  w().scale = nullptr;
  lay_out(T3D_RECALC);
  EXPECT_EQ(t().total_curves, 0u);
}

TEST_F(Trace3dTest, EachWindowHasItsTraceOfItsSlot) {
  // The main graph and windows 1 and 2 share record 0. The loop covers the other slots, where the
  // slot number is also the record's index.
  EXPECT_EQ(grdata[kMainGraph].trace3d, &trace3d_records[0]);
  EXPECT_EQ(grdata[1].trace3d, &trace3d_records[0]);
  EXPECT_EQ(grdata[2].trace3d, &trace3d_records[0]);
  for (int i = 1; i < kNoOfGraphPars; ++i) {
    EXPECT_EQ(grdata[static_cast<size_t>(graph_window_record(i))].trace3d, &trace3d_records[static_cast<size_t>(i)]);
    EXPECT_EQ(trace3d_records[static_cast<size_t>(i)].trace_no.number(), i);
  }
  EXPECT_EQ(grdata[3].trace3d, nullptr);
  EXPECT_EQ(grdata[15].trace3d, nullptr);
  // Slot numbers outside the range give an empty result instead of an index.
  EXPECT_FALSE(WindowSlot::of(8).has_value());
  EXPECT_FALSE(WindowSlot::of(-1).has_value());
}

TEST_F(Trace3dTest, AccumulatorBeyondTheLimitLeavesNothingToDraw) {
  ReportRecorder rec;
  style().mode3d = 0;
  style().style = 1;
  lay_out(T3D_RECALC);
  ASSERT_EQ(accumulator(), 7u * 64);
  ASSERT_EQ(t().combos, 1);
  // 70000 curves of 65536 points: more than 2^29 counts
  scan_mode = 1;
  // 70001 x 65536 is about 4.59e9, which is more than 32 bits hold. Wrapped, it would be about
  // 2.9e8 and pass under the limit of 5.4e8, so this also tests the width of the product.
  scan_x = 70000;
  put(SP_ADC_RE, 65536);
  lay_out(T3D_RECALC);
  // combos 0 is the sign that there is nothing to draw. The size and the array must agree with it,
  // or a draw could index an empty array.
  EXPECT_EQ(t().combos, 0);
  EXPECT_EQ(zArr_size[1], 0);
  EXPECT_TRUE(zArr[1].empty());
  lay_out(T3D_ATTRIBUTES);  // the same layout again: not reported twice
  lay_out(T3D_WINDOWS);     // a window change does not revive it
  EXPECT_EQ(t().combos, 0);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"NOT_ALLOC"});
  // a layout that fits has its array again
  scan_x = 10;
  lay_out(T3D_RECALC);
  EXPECT_EQ(accumulator(), 11u * 65536);
  EXPECT_EQ(t().combos, 1);
  // Recovery adds no message, so the list still holds the single earlier report.
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"NOT_ALLOC"});
}

TEST_F(Trace3dTest, RefusedAccumulatorLeavesNothingToDraw) {
  ReportRecorder rec;
  style().mode3d = 0;
  {
    // The failure lasts for this block only, so the layout after it can allocate again.
    qd_test::FailNthAlloc fail(0, "zArr");
    lay_out(T3D_RECALC);
    EXPECT_EQ(fail.fired(), 1);
  }
  EXPECT_EQ(t().combos, 0);
  EXPECT_EQ(zArr_size[1], 0);
  EXPECT_TRUE(zArr[1].empty());
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"NOT_ALLOC"});
  // Unlike a size over the limit, a refused allocation is tried again by the next layout, even one
  // that changes no dimension.
  lay_out(T3D_ATTRIBUTES);
  EXPECT_EQ(t().combos, 1);
  EXPECT_EQ(accumulator(), 7u * 64);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"NOT_ALLOC"});
}

// Inputs and exact results for one stack of curves. The expected doubles depend on the canvas size
// and its margins, so changing either means working them all out again.
struct StackRow {
  const char* name;
  int32_t offs_x, offs_y, incline, detail;
  uint32_t curves;  // routing X channels, one curve each
  int32_t adc;      // points per curve
  int32_t log_y;
  uint32_t bline, lbline, maxcnt;
  // expected
  int16_t x_offset, y_offset, compression;
  double x0, x_step, y0, y_step, y_scale;
  int32_t min_count, max_count;
};

TEST_F(Trace3dTest, CurveStackNumbers) {
  // The baseline sits 20 pixels up; one pixel is 65535 / 273, about 240.05 units. In the first row
  // y_scale x 1000 counts is 53 pixels. With offset 1 instead of 3 for the same 60 curves it is
  // 173, larger by 60 x 2 pixels.
  constexpr double kY20 = 4801.0989010989015;  // 20 canvas pixels: 65535 x 20 / 273
  const StackRow kRows[] = {
      {"offsets_reduced_to_fit", 10, 4, 0, 0, 60, 64, 0, 0, 1, 1000,
       7, 3, 1, 0.4983388704318937, 0.03166528239202658, kY20, 0.0, 12.722912087912087, 0, 1000},
      {"growing_left_and_down", -5, -2, 20, 0, 10, 64, 0, 0, 1, 1000,
       -5, -2, 1, 4.634551495016611, 0.08383513289036545, 9488.770329707668, 414.3667410708452,
       24.725659340659337, 0, 1000},
      {"falling_slope", 3, 5, -20, 0, 10, 64, 0, 0, 1, 1000,
       3, 5, 1, 0.4983388704318937, 0.0872093023255814, 32387.917476911454, -431.0440402470711,
       16.56379120879121, 0, 1000},
      {"points_merged", 2, 1, 0, 0, 60, 256, 0, 0, 1, 1000,  // ceil(256 x 60 / 8192)
       2, 1, 2, 0.4983388704318937, 0.054765365448504987, kY20, 0.0, 41.52950549450549, 0, 1000},
      {"full_detail", 2, 1, 0, 1, 60, 256, 0, 0, 1, 1000,
       2, 1, 1, 0.4983388704318937, 0.027382682724252493, kY20, 0.0, 41.52950549450549, 0, 1000},
      {"logarithmic", 2, 1, 0, 0, 4, 64, 1, 0, 10, 100000,
       2, 1, 1, 0.4983388704318937, 0.13860049833887042, kY20, 0.0, 13741.771289835164, 10, 100000},
      {"maximum_65535_used_as_65534", 2, 1, 0, 0, 4, 64, 0, 35, 1, 65535,
       2, 1, 1, 0.4983388704318937, 0.13860049833887042, kY20, 0.0, 0.8383926358108368, 35, 65534},
      {"log_of_a_lower_end_0", 2, 1, 0, 0, 4, 64, 1, 0, 0, 1000,
       2, 1, 1, 0.4983388704318937, 0.13860049833887042, kY20, 0.0, 0.0, 0, 1000},
      {"log_of_a_single_decade_point", 2, 1, 0, 0, 4, 64, 1, 0, 7, 7,
       2, 1, 1, 0.4983388704318937, 0.13860049833887042, kY20, 0.0, 0.0, 7, 7},
      {"linear_maximum_0", 2, 1, 0, 0, 4, 64, 0, 0, 1, 0,
       2, 1, 1, 0.4983388704318937, 0.13860049833887042, kY20, 0.0, 0.0, 0, 0},
  };
  // The rows cover both ends of the scale: linear takes bline as its lower end and logarithmic
  // takes lbline. A zero maximum, an empty log range or a log from 0 must give y_scale 0, not a
  // division by zero or an infinity.
  for (const StackRow& r : kRows) {
    SCOPED_TRACE(r.name);
    fresh();
    ncx = static_cast<int32_t>(r.curves);
    put(SP_ADC_RE, r.adc);
    style().mode3d = 0;
    style().offs_x = r.offs_x;
    style().offs_y = r.offs_y;
    style().incline = r.incline;
    // Without detail, 256 x 60 / 8192 = 1.875 rounds up to 2 points merged into one, and x_step
    // doubles with it. Detail 1 keeps every point.
    style().detail = r.detail;
    style().body_color = 0x102030;
    style().curve_color = 0x405060;
    scale().log_y = r.log_y;
    scale().bline.set_count(r.bline);
    scale().lbline.set_count(r.lbline);
    scale().maxcnt.set_count(r.maxcnt);
    // Set beforehand so that the last check proves the layout clears it.
    w().direct_image = 1;
    lay_out(T3D_RECALC);
    EXPECT_EQ(t().x_offset, r.x_offset);
    EXPECT_EQ(t().y_offset, r.y_offset);
    EXPECT_EQ(style().offs_x, r.x_offset);  // a reduced offset is written back
    EXPECT_EQ(style().offs_y, r.y_offset);
    EXPECT_EQ(t().compression, r.compression);
    EXPECT_DOUBLE_EQ(t().x0, r.x0);
    EXPECT_DOUBLE_EQ(t().x_step, r.x_step);
    EXPECT_DOUBLE_EQ(t().y0, r.y0);
    // The slope and scale results are compared with a small tolerance, the others to within a few
    // units in the last place.
    EXPECT_NEAR(t().y_step, r.y_step, 1e-9);
    EXPECT_NEAR(t().y_scale, r.y_scale, 1e-9);
    EXPECT_EQ(t().min_count, r.min_count);
    EXPECT_EQ(t().max_count, r.max_count);
    EXPECT_EQ(t().fill_color, 0x102030);
    EXPECT_EQ(t().line_color, 0x405060);
    EXPECT_EQ(w().direct_image, 0);
  }
}

}  // namespace
}  // namespace tpxm_test
