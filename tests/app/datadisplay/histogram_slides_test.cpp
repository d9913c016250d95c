// The slides and axes of the histogram windows on their real panels: the Y and X ranges by kind,
// the moved slides written back to the scale records, the X axis with its points, format and
// follow-ups, the growing FIDA range and the MCS range that follows a measurement.
#include "app/datadisplay/histogram_slides.h"
#include "app/datadisplay/histogram_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/count_scale.h"
#include "app/datadisplay/dpar_controls.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/program_state.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/datadisplay/dpar_test_panel.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Turns a window kind into an index counted from kFcsWnd, shared by HSTpar, the slide arrays,
// hst_panel and, offset by kFirstHistWindow, grdata. A kind below kFcsWnd would wrap to a huge
// size_t, so the helpers take histogram kinds only.
size_t block(int kind) { return static_cast<size_t>(kind - kFcsWnd); }
graph_window& window(int kind) { return grdata[static_cast<size_t>(kFirstHistWindow) + block(kind)]; }
scale_par& scale(int kind) { return HSTpar[block(kind)].disp; }
ext_slide& vslide(int kind) { return hst_vslide[block(kind)]; }
ext_slide& hslide(int kind) { return hst_hslide[block(kind)]; }
// The traces are indexed by the kind itself, not by block(): kind * kTracesPerKind skips the
// traces of the kinds that come before.
trace_2d& trace(int kind, int i) { return traces[static_cast<size_t>(kind * kTracesPerKind + i)]; }

// The five histogram windows loaded from the panel file with their slides built, as the window
// loading does it; the main graph's time axis 0 .. 50 ns in 1000 points.
class HistogramSlides : public ::testing::Test {
 protected:
  // As a member it is constructed before the constructor body and destroyed after the destructor
  // body, so the resets below run within its lifetime.
  FreshProgram fresh_;
  HistogramSlides() {
    ui::reset();
    reset_display_calls();
    // The panel file is looked up under the source tree; without the environment variable the
    // current directory has to be the source root.
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    register_histogram_window_callbacks();
    time_axis(0.0, 50e-9, 1000, -9);
  }
  ~HistogramSlides() override {
    ui::reset();
    ui::set_panel_dir("");
  }
  // Fills the main graph's axis by hand. With first 0, last 50e-9, 1000 points and exponent -9,
  // x_step is 5e-11 s and x_mult is 1e9, so the FILDA slide runs to 50 in steps of 0.05. The
  // active graph is pointed at this window as well.
  static void time_axis(double first, double last, int points, int exp) {
    graph_window& m = grdata[kMainGraph];
    m.x_first = first;
    m.x_last = last;
    m.points = points;
    m.x_step = (last - first) / points;
    m.x_exp = exp;
    m.x_mult = std::pow(10.0, -exp);
    m.x_prec = 1;
    active_gr = &m;
  }
  static void load(int kind) {
    const int p = ui::load_panel(0, "tpx_meas.uir", HSTWND);
    // A failed assertion returns from load() only, not from the calling test, so a missing panel
    // file brings follow-up failures in the test itself.
    ASSERT_GT(p, 0);
    hst_panel[block(kind)] = p;
    init_hst_vslide(kind);
    init_hst_hslide(kind);
    // axis() and plots() find the graph through this handle, so it must be set before a test reads
    // anything back from the window.
    window(kind).panel = p;
    init_grdata(kFirstHistWindow + static_cast<int>(block(kind)));
  }
  // A row of a table starts from the program as after load.
  static void fresh_row() {
    // The panel directory is not set again here, so it has to outlast ui::reset() for the next
    // load() to find its file. The time axis is not restored either; a row that needs it calls
    // time_axis() afterwards.
    ui::reset();
    register_histogram_window_callbacks();
    program_state_reset();
    reset_display_calls();
  }
  // The handlers for moved slides take no kind but work on active_wnd, so a test has to choose the
  // window before it calls them.
  static void activate(int kind) { active_wnd = &window(kind); }
  static ui::AxisSettings axis(int kind, int which) {
    ui::AxisSettings a;
    EXPECT_EQ(ui::get_axis(window(kind).panel, window(kind).graph_ctrl, which, &a), 0);
    return a;
  }
  static int plots(int kind) {
    std::vector<int> p;
    EXPECT_EQ(ui::get_graph_plots(window(kind).panel, window(kind).graph_ctrl, &p), 0);
    return static_cast<int>(p.size());
  }
};

// Each row prepares the scale record, runs update_HST_Vslide() and compares the slide's range,
// position and number settings. Rows with a check also look at the record, because some clamps are
// written back and others are not: a FIDA maximum of 2 becomes 1 in the record, while an FCS log
// minimum of 0.0001 is raised to 0.001 in the slide alone.
TEST_F(HistogramSlides, YSlidesByKind) {
  struct Row {
    const char* name;
    int kind;
    std::function<void(scale_par&)> given;
    double full_min, full_max, lower, upper;
    int precision;
    double min_gap, increment, min_log;
    int direction;
    std::function<void(const scale_par&)> check;
  };
  // The values follow the member order of Row. In log scale full_min equals min_log instead of 0,
  // since a log axis cannot start at zero. A maximum too close to the minimum is pushed up by
  // min_gap: a FIDA maximum of 0 shows as 2e-5. Of the axis_rev values, 2 turns the Y slide's
  // direction to -1 and 1 leaves it at 1.
  const Row kRows[] = {
      {"fcs_linear", kFcsWnd, [](scale_par& s) { s.maxcnt.set_value(5.0); s.bline.set_value(0.5); },
       0.0, 500.0, 0.5, 5.0, 3, 0.002, 0.1, 0.001, 1, nullptr},
      {"fcs_log_min_below_range", kFcsWnd,
       [](scale_par& s) { s.log_y = 1; s.maxcnt.set_value(5.0); s.lbline.set_value(0.0001); },
       0.001, 500.0, 0.001, 5.0, 3, 0.002, 0.1, 0.001, 1,
       [](const scale_par& s) { EXPECT_DOUBLE_EQ(s.lbline.value(), 0.0001) << "the record keeps its minimum"; }},
      {"fida_stored_max_2", kFidaWnd, [](scale_par& s) { s.maxcnt.set_value(2.0); s.bline.set_value(0.1); },
       0.0, 1.0, 0.1, 1.0, 7, 2e-5, 0.01, 1e-7, 1,
       [](const scale_par& s) { EXPECT_DOUBLE_EQ(s.maxcnt.value(), 1.0); }},
      {"filda_log", kFildaWnd, [](scale_par& s) { s.log_y = 1; s.maxcnt.set_value(0.5); s.lbline.set_value(1e-8); },
       1e-7, 1.0, 1e-7, 0.5, 7, 2e-5, 0.01, 1e-7, 1, nullptr},
      {"fida_max_below_span", kFidaWnd, [](scale_par& s) { s.maxcnt.set_value(0.0); },
       0.0, 1.0, 0.0, 2e-5, 7, 2e-5, 0.01, 1e-7, 1, nullptr},
      {"fida_y_reversed", kFidaWnd, [](scale_par& s) { s.maxcnt.set_value(0.5); s.axis_rev = 2; },
       0.0, 1.0, 0.0, 0.5, 7, 2e-5, 0.01, 1e-7, -1, nullptr},
      {"fida_x_reversed_only", kFidaWnd, [](scale_par& s) { s.maxcnt.set_value(0.5); s.axis_rev = 1; },
       0.0, 1.0, 0.0, 0.5, 7, 2e-5, 0.01, 1e-7, 1, nullptr},
      // MCS: whole counts, the increment chosen from the spans
      {"mcs_log_full_scale", kMcsWnd,
       [](scale_par& s) {
         s.log_y = 1;
         s.count_ceiling.set_count(65535);
         s.maxcnt.set_count(65535);
         s.lbline.set_count(1);
       },
       1.0, 65535.0, 1.0, 65535.0, 0, 2.0, 1.0, 1.0, 1, nullptr},
      {"mcsta_linear_max_above_scale", kMcstaWnd,
       [](scale_par& s) {
         // The maximum of 5000 lies above the ceiling of 1000, so both the slide and the record
         // come back with 1000, while the minimum of 500 is already in range and stays.
         s.count_ceiling.set_count(1000);
         s.maxcnt.set_count(5000);
         s.bline.set_count(500);
       },
       0.0, 1000.0, 500.0, 1000.0, 0, 2.0, 50.0, 1.0, 1,
       [](const scale_par& s) { EXPECT_EQ(s.maxcnt.count(), 1000u); }},
      // bounds that cross: the unsigned clamp takes them in either order
      {"mcs_full_scale_below_span", kMcsWnd,
       [](scale_par& s) {
         // The ceiling of 1 is smaller than the minimum gap of 2. The maximum of 7 ends at 2, one
         // past full_max, and the minimum of 5 drops to 0, so the gap is kept at the cost of the
         // range.
         s.count_ceiling.set_count(1);
         s.maxcnt.set_count(7);
         s.bline.set_count(5);
       },
       0.0, 1.0, 0.0, 2.0, 0, 2.0, 1.0, 1.0, 1,
       [](const scale_par& s) { EXPECT_EQ(s.maxcnt.count(), 2u); }},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // The order matters: the reset would wipe the record, so the row's values are set after it,
    // and the panel has to be loaded before the slide can update its controls.
    fresh_row();
    load(r.kind);
    r.given(scale(r.kind));
    update_HST_Vslide(r.kind);
    const ext_slide& sl = vslide(r.kind);
    EXPECT_DOUBLE_EQ(sl.full_min, r.full_min);
    EXPECT_DOUBLE_EQ(sl.full_max, r.full_max);
    EXPECT_DOUBLE_EQ(sl.max_span, r.full_max - r.full_min);
    EXPECT_DOUBLE_EQ(sl.lower, r.lower);
    EXPECT_DOUBLE_EQ(sl.upper, r.upper);
    EXPECT_EQ(sl.precision, r.precision);
    EXPECT_DOUBLE_EQ(sl.min_gap, r.min_gap);
    EXPECT_DOUBLE_EQ(sl.increment, r.increment);
    EXPECT_DOUBLE_EQ(sl.min_log, r.min_log);
    EXPECT_EQ(sl.direction, r.direction);
    // Relies on the order of the kinds: the two count windows, MCS and MCS_TA, come after the
    // three value windows.
    EXPECT_EQ(sl.whole_counts, r.kind >= kMcsWnd ? 1 : 0);
    // the slider's controls show the record
    double box_max = 0, shown = 0;
    ASSERT_EQ(ui::get_ctrl_attr(sl.panel, sl.lower_box, ui::kAttrMaxValue, &box_max), 0);
    EXPECT_DOUBLE_EQ(box_max, r.full_max);
    ASSERT_EQ(ui::get_ctrl_val(sl.panel, sl.upper_box, &shown), 0);
    EXPECT_DOUBLE_EQ(shown, r.upper);
    if (r.check) r.check(scale(r.kind));
  }
}

// Each row sets the histogram parameters, updates the X slide and compares the result with the
// record, which must hold the clamped bounds afterwards. The FCS slide shows time_par times 1000,
// while the MCS slides show time_par divided by 1000, as the time of one bin.
TEST_F(HistogramSlides, XSlidesByKind) {
  struct Row {
    const char* name;
    int kind;
    std::function<void(hst_par_block&)> given;
    double full_min, full_max, lower, upper, increment, min_gap;
    int precision;
  };
  const Row kRows[] = {
      {"fcs_time_rounded", kFcsWnd,
       [](hst_par_block& b) {
         // 0.12345678 times 1000 is 123.45678, which the slide rounds to 123.4568. The stored end
         // of 1000 is beyond that and is cut to it, while the start of 10 stays.
         b.time_par = 0.12345678f;
         b.disp.x_log = 0;
         b.disp.x_first.set_value(10.0);
         b.disp.x_last.set_value(1000.0);
       },
       0.0, 123.4568, 10.0, 123.4568, 1.0, 1.0, 3},
      {"fcs_log", kFcsWnd,
       [](hst_par_block& b) {
         // With log X the range starts at 0.001, so a stored start of 0 is raised to that value.
         // The end of 500 lies inside the range and is kept.
         b.time_par = 1.0f;
         b.disp.x_log = 1;
         b.disp.x_first.set_value(0.0);
         b.disp.x_last.set_value(500.0);
       },
       0.001, 1000.0, 0.001, 500.0, 1.0, 1.0, 3},
      {"fcs_evt_log", kFcsWnd,
       [](hst_par_block& b) {
         // With this module value the same log range reaches down to 1e-5 instead of 0.001, with a
         // smallest gap of 0.001 instead of 1 and five decimals instead of three.
         evt_module = 136;
         b.time_par = 1.0f;
         b.disp.x_log = 1;
         b.disp.x_first.set_value(0.0);
         b.disp.x_last.set_value(1000.0);
       },
       1e-5, 1000.0, 1e-5, 1000.0, 1.0, 0.001, 5},
      // a range below the smallest span: the double clamp yields the upper bound
      {"fcs_range_below_span", kFcsWnd,
       [](hst_par_block& b) {
         // The full range is 0.5 but the smallest gap is 1, so the start ends at 0.5 - 1 = -0.5,
         // below full_min. The product of 0.0005f and 1000 misses 0.5 by about 2.4e-8, more than
         // the tolerance below, so this row also needs the rounding of the range.
         b.time_par = 0.0005f;
         b.disp.x_log = 0;
         b.disp.x_first.set_value(0.2);
         b.disp.x_last.set_value(3.0);
       },
       0.0, 0.5, -0.5, 0.5, 1.0, 1.0, 3},
      {"mcs_bins", kMcsWnd, [](hst_par_block& b) { b.time_par = 2.0f; },
       0.002, 2.0, 0.002, 2.0, 0.002, 0.002, 3},
      {"mcsta_no_exponent", kMcstaWnd, [](hst_par_block& b) { b.time_par = 0.01f; b.mode = 0; },
       1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 5},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    fresh_row();
    // fresh_row() has reset the program state, so the time axis is set up anew before the row's
    // own parameters.
    time_axis(0.0, 50e-9, 1000, -9);
    r.given(HSTpar[block(r.kind)]);
    load(r.kind);
    update_HST_Hslide(r.kind);
    const ext_slide& sl = hslide(r.kind);
    // Compared with a tolerance because time_par is a float: 0.01f is not exactly 0.01, and the
    // difference survives the conversion to the slide's unit.
    EXPECT_NEAR(sl.full_min, r.full_min, 1e-12);
    EXPECT_NEAR(sl.full_max, r.full_max, 1e-9);
    EXPECT_NEAR(sl.lower, r.lower, 1e-9);
    EXPECT_NEAR(sl.upper, r.upper, 1e-9);
    EXPECT_NEAR(sl.increment, r.increment, 1e-12);
    EXPECT_NEAR(sl.min_gap, r.min_gap, 1e-12);
    EXPECT_EQ(sl.precision, r.precision);
    EXPECT_DOUBLE_EQ(scale(r.kind).x_first.value(), sl.lower);
    EXPECT_DOUBLE_EQ(scale(r.kind).x_last.value(), sl.upper);
  }
}

TEST_F(HistogramSlides, McstaRangeIsFourToTheNBins) {
  load(kMcstaWnd);
  HSTpar[kHstMcsta].time_par = 0.5f;
  for (int n = 0; n <= 7; ++n) {
    SCOPED_TRACE(n);
    // The exponent n sits in mode from bit 3 upward, and the low bits are set to prove that they
    // are masked out. For n = 3 the range is 64 bins of 0.0005 s, or 0.032 s.
    HSTpar[kHstMcsta].mode = static_cast<uint16_t>(n << 3 | 0x6);  // the trigger bits stay out
    update_HST_Hslide(kMcstaWnd);
    EXPECT_DOUBLE_EQ(hslide(kMcstaWnd).full_max, std::pow(4.0, n) * 0.0005);
    // The window is loaded once, so each pass starts from the slide of the pass before. A slide
    // that showed its whole range must follow the new range, here growing fourfold each time.
    EXPECT_DOUBLE_EQ(hslide(kMcstaWnd).upper, hslide(kMcstaWnd).full_max) << "the whole range stays shown";
  }
}

// Below 1e-5 both the slide and the axis switch to engineering format. The second case sits
// exactly on the limit and must still get the plain format.
TEST_F(HistogramSlides, McstaFormatsFollowTheLowerValue) {
  const struct {
    double lower;
    int slide_format, axis_format, axis_precision;
  } kCases[] = {
      {5e-6, ui::kFormatEngineering, ui::kFormatEngineering, 2},
      {1e-5, kSlideFormatWithPrecision, ui::kFormatFloating, -1},
      {0.002, kSlideFormatWithPrecision, ui::kFormatFloating, -1},
  };
  load(kMcstaWnd);
  HSTpar[kHstMcsta].time_par = 0.001f;  // 1 us bins
  // An exponent of 5 gives 4^5 = 1024 bins of 1 us, a range of about 0.001024 s. The third case
  // therefore starts with a lower value beyond the upper one.
  HSTpar[kHstMcsta].mode = 5 << 3;
  update_HST_Hslide(kMcstaWnd);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lower);
    ext_slide& sl = hslide(kMcstaWnd);
    // The value goes into both the slide and the record, so the outcome does not depend on which
    // of the two the update reads.
    sl.lower = c.lower;
    sl.upper = sl.full_max;
    scale(kMcstaWnd).x_first.set_value(c.lower);
    update_HST_Hslide(kMcstaWnd);
    EXPECT_EQ(sl.number_format, c.slide_format);
    // The axis takes its format in this second step, so the slide has to be updated first.
    update_hst_xscale(kMcstaWnd);
    const ui::AxisSettings a = axis(kMcstaWnd, ui::kAxisX);
    EXPECT_EQ(a.format, c.axis_format);
    EXPECT_EQ(a.precision, c.axis_precision);
  }
}

// Walks one slide through a series of changes, each step building on the position left by the one
// before. The slide counts in units of the main graph's exponent, here nanoseconds, while the
// graph's X axis stays in seconds.
TEST_F(HistogramSlides, FildaKeepsItsFullViewAndClampsAPart) {
  load(kFildaWnd);
  update_HST_Hslide(kFildaWnd);
  ext_slide& sl = hslide(kFildaWnd);
  EXPECT_DOUBLE_EQ(sl.full_min, 0.0);
  EXPECT_DOUBLE_EQ(sl.full_max, 50.0);
  EXPECT_DOUBLE_EQ(sl.increment, 0.05);
  EXPECT_EQ(sl.precision, 2);
  EXPECT_DOUBLE_EQ(sl.lower, 0.0) << "a fresh slide shows its whole range";
  EXPECT_DOUBLE_EQ(sl.upper, 50.0);

  // the whole range stays shown when the time axis changes
  time_axis(0.0, 25e-9, 1000, -9);
  update_HST_Hslide(kFildaWnd);
  EXPECT_DOUBLE_EQ(sl.lower, 0.0);
  EXPECT_DOUBLE_EQ(sl.upper, 25.0);
  EXPECT_DOUBLE_EQ(scale(kFildaWnd).x_last.value(), 25.0);
  update_hst_xscale(kFildaWnd);
  // In full view the shown points run from 0 to the number of points, not to the last index.
  EXPECT_EQ(window(kFildaWnd).hst_first, 0);
  EXPECT_EQ(window(kFildaWnd).hst_last, 1000);
  EXPECT_EQ(axis(kFildaWnd, ui::kAxisX).precision, 1) << "the main graph's precision in full view";
  EXPECT_DOUBLE_EQ(axis(kFildaWnd, ui::kAxisX).max, 25e-9);

  // a part stays that part, clamped into the new range
  sl.lower = 5.0;
  sl.upper = 20.0;
  update_hst_xscale(kFildaWnd);
  // The step is now 25 ns / 1000 = 0.025 ns, so 5 ns falls on point 200 and 20 ns on point 800.
  EXPECT_EQ(window(kFildaWnd).hst_first, 200);
  EXPECT_EQ(window(kFildaWnd).hst_last, 800);
  EXPECT_EQ(axis(kFildaWnd, ui::kAxisX).precision, sl.precision);
  time_axis(0.0, 10e-9, 1000, -9);
  update_HST_Hslide(kFildaWnd);
  // The start of 5 fits the shorter range and stays; the end of 20 is cut to the new end of 10.
  EXPECT_DOUBLE_EQ(sl.lower, 5.0);
  EXPECT_DOUBLE_EQ(sl.upper, 10.0);

  // log X starts the range one step in; no time points leave the slide to the next update
  scale(kFildaWnd).x_log = 1;
  update_HST_Hslide(kFildaWnd);
  EXPECT_DOUBLE_EQ(sl.full_min, 0.01);
  // A copy, while sl is a reference to the live slide. The comparisons below can be exact because
  // the update must not touch the slide at all.
  const ext_slide before = sl;
  grdata[kMainGraph].points = 0;
  update_HST_Hslide(kFildaWnd);
  EXPECT_EQ(sl.full_min, before.full_min);
  EXPECT_EQ(sl.full_max, before.full_max);
  EXPECT_EQ(sl.lower, before.lower);
}

TEST_F(HistogramSlides, FidaRangeGrowsWithTheData) {
  const struct {
    int points;
    double range;
  } kCases[] = {{99, 100.0}, {150, 200.0}, {1234, 2000.0}, {200000, 100.0}};
  // A count under 100 still gets a range of 100, and 200000, above the largest count handled,
  // falls back to 100 too. The stored end of 100000 makes the upper bound show the range itself.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.points);
    fresh_row();
    trace(kFidaWnd, 0).active = 1;
    trace(kFidaWnd, 0).npoints = c.points;
    trace(kFidaWnd, 1).active = 0;
    trace(kFidaWnd, 1).npoints = 5000;  // not shown: not counted
    load(kFidaWnd);
    scale(kFidaWnd).x_last.set_value(100000.0);
    update_HST_Hslide(kFidaWnd);
    EXPECT_DOUBLE_EQ(hslide(kFidaWnd).full_max, c.range);
    EXPECT_DOUBLE_EQ(hslide(kFidaWnd).upper, c.range);
  }
  // the range only grows; the display's growth moves the record, the points and the axis
  trace(kFidaWnd, 0).npoints = 50;
  update_HST_Hslide(kFidaWnd);
  EXPECT_DOUBLE_EQ(hslide(kFidaWnd).full_max, 100.0);
  EXPECT_EQ(find_fida_max_points(), 100);
  // Set in the record alone: the slide's lower bound of 20 below shows that the extension takes it
  // from there.
  scale(kFidaWnd).x_first.set_value(20.0);
  // 310 points need 400: the next tenth-decade step is 10^2.5, about 316, rounded up to a whole
  // hundred. The end was at the full range of 100, so it moves along to 400.
  extend_fida_x_range(310, 0);
  EXPECT_DOUBLE_EQ(hslide(kFidaWnd).full_max, 400.0);
  EXPECT_DOUBLE_EQ(scale(kFidaWnd).x_last.value(), 400.0);
  EXPECT_DOUBLE_EQ(hslide(kFidaWnd).lower, 20.0);
  EXPECT_EQ(window(kFidaWnd).hst_first, 20);
  EXPECT_EQ(window(kFidaWnd).hst_last, 400);
  EXPECT_DOUBLE_EQ(axis(kFidaWnd, ui::kAxisX).max, 400.0);
}

// The FIDA range against the decade steps counted out: the first tenth-decade step 10^(d/10)
// that holds the count, rounded up to a whole leading digit of its decade.
TEST(FidaRange, MatchesTheDecadeStepsUpTo100000) {
  // Powers of ten are multiplied out instead of taken from pow(), so whole decades are exact and
  // ceil() cannot be tipped to the next digit by a rounding error.
  const auto decade = [](int d) {
    long double p = 1;
    for (int i = 0; i < d / 10; ++i) p *= 10;
    return p;
  };
  const auto step = [&](int d) { return decade(d) * (d % 10 == 0 ? 1.0L : std::pow(10.0L, (d % 10) / 10.0L)); };
  for (int64_t count = 1; count <= 100000; ++count) {
    // Counts under 100 are treated as 100, which matches the start at d = 20, the step 10^2.
    const long double c = static_cast<long double>(std::max<int64_t>(count, 100));
    int d = 20;
    while (step(d) < c) ++d;
    // For 1234 the loop stops at d = 31, about 1259; divided by 1000 and rounded up this gives 2,
    // so the range is 2000. A count of 200 gives 300, because the step at d = 23 is only about
    // 199.5.
    const long double want = decade(d) * std::ceil(step(d) / decade(d));
    ASSERT_DOUBLE_EQ(fida_x_range(count), static_cast<double>(want)) << count;
  }
}

// While counts are being collected the window shows the last 1000 bins, so 5000 bins start at
// 4000. Once collection has ended it shows everything from the first bin, but no more than the
// last 100000 bins. A running measurement with 500 bins is too short to scroll and is shown whole.
TEST_F(HistogramSlides, McsRangeFollowsTheMeasurement) {
  const struct {
    const char* name;
    int bins, running;
    int16_t status;
    double lower_bins;  // first shown bin time, in bins
  } kCases[] = {
      {"running_5000", 5000, 1, STAT_RUN, 4000},
      {"collection_ended_5000", 5000, 1, STAT_END_COLL, 1},
      {"ended_5000", 5000, 0, STAT_IDLE, 1},
      {"ended_200000", 200000, 0, STAT_IDLE, 100000},
      {"running_500", 500, 1, STAT_RUN, 1},
  };
  load(kMcsWnd);
  HSTpar[kHstMcs].time_par = 1.0f;  // 1 ms bins
  update_HST_Hslide(kMcsWnd);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    measure_in_progress = c.running;
    system_status = c.status;
    trace(kMcsWnd, 0).active = 1;
    trace(kMcsWnd, 0).npoints = c.bins;
    // The time range comes from the active trace's points times the bin time, so 5000 bins of 1 ms
    // give 5 s; this call then applies it to the slide, the record and the axis.
    update_mt_x_range(get_mt_time_range());
    const ext_slide& sl = hslide(kMcsWnd);
    const double t = c.bins * 0.001;
    EXPECT_DOUBLE_EQ(sl.full_max, t);
    EXPECT_DOUBLE_EQ(sl.upper, t);
    EXPECT_NEAR(sl.lower, c.lower_bins * 0.001, 1e-9);
    EXPECT_DOUBLE_EQ(scale(kMcsWnd).x_first.value(), sl.lower);
    EXPECT_DOUBLE_EQ(scale(kMcsWnd).x_last.value(), t);
    // the axis ends one bin after the last
    const ui::AxisSettings a = axis(kMcsWnd, ui::kAxisX);
    EXPECT_NEAR(a.min, sl.lower, 1e-12);
    EXPECT_NEAR(a.max, t + 0.001, 1e-12);
    // Bin times count from one and data points from zero, so a start at 4000 bins is point 3999.
    EXPECT_EQ(window(kMcsWnd).hst_first, std::lround(c.lower_bins) - 1);
    EXPECT_EQ(window(kMcsWnd).hst_last, c.bins - 1);
  }
  // no MCS traces: 1000 bins
  trace(kMcsWnd, 0).active = 0;
  EXPECT_DOUBLE_EQ(get_mt_time_range(), 1.0);
}

TEST_F(HistogramSlides, McsWithoutBinTimeKeepsItsSlide) {
  load(kMcsWnd);
  HSTpar[kHstMcs].time_par = 1.0f;
  update_HST_Hslide(kMcsWnd);
  const ext_slide before = hslide(kMcsWnd);
  HSTpar[kHstMcs].time_par = 0.0f;
  update_HST_Hslide(kMcsWnd);
  EXPECT_EQ(hslide(kMcsWnd).full_min, before.full_min);
  // full_min normally holds the time of one bin, so zero stands for no bin time, and the range of
  // 5 s must be refused.
  hslide(kMcsWnd).full_min = 0.0;
  update_mt_x_range(5.0);
  EXPECT_EQ(hslide(kMcsWnd).full_max, before.full_max);
  EXPECT_EQ(hslide(kMcsWnd).lower, before.lower);
}

// Positions outside the range, as a dragged slide might leave them, are clamped first and then
// passed to the record, the axis and the shown points. Since information is shown, the cursor
// display is refreshed too.
TEST_F(HistogramSlides, MovedXSlideIsLiftedIntoItsRange) {
  load(kFidaWnd);
  update_HST_Hslide(kFidaWnd);
  activate(kFidaWnd);
  window(kFidaWnd).info_shown = 1;
  ext_slide& sl = hslide(kFidaWnd);
  sl.lower = -5.0;
  sl.upper = 250.0;
  update_hst_X_scale();
  EXPECT_DOUBLE_EQ(sl.lower, 0.0);
  EXPECT_DOUBLE_EQ(sl.upper, 100.0);
  EXPECT_DOUBLE_EQ(scale(kFidaWnd).x_first.value(), 0.0);
  EXPECT_DOUBLE_EQ(scale(kFidaWnd).x_last.value(), 100.0);
  EXPECT_DOUBLE_EQ(axis(kFidaWnd, ui::kAxisX).max, 100.0);
  EXPECT_EQ(window(kFidaWnd).hst_last, 100);
  EXPECT_TRUE(logged("update_hst_cursor_info(3,0)"));
  // curve windows have no histogram slides
  active_wnd = &grdata[kMainGraph];
  // The value outside the range serves as a marker: it must survive, because the handler does
  // nothing when the active window is the main graph.
  sl.upper = 250.0;
  update_hst_X_scale();
  EXPECT_DOUBLE_EQ(sl.upper, 250.0);
}

TEST_F(HistogramSlides, MovedValueYSlideWritesTheScale) {
  // Linear and log scale keep separate minimums, bline and lbline. The moved slide must write the
  // one in use and leave the other at its starting value.
  for (const int log : {0, 1}) {
    SCOPED_TRACE(log);
    load(kFcsWnd);
    make_dpar_test_panel();
    activate(kFcsWnd);
    scale_par& s = scale(kFcsWnd);
    s.log_y = log;
    s.auto_max = 1;
    s.bline.set_value(0.0);
    s.lbline.set_value(0.001);
    ext_slide& sl = vslide(kFcsWnd);
    sl.lower = 0.25;
    sl.upper = 7.5;
    update_hst_yscale();
    EXPECT_DOUBLE_EQ(s.maxcnt.value(), 7.5);
    EXPECT_DOUBLE_EQ((log != 0 ? s.lbline : s.bline).value(), 0.25);
    EXPECT_DOUBLE_EQ((log != 0 ? s.bline : s.lbline).value(), log != 0 ? 0.0 : 0.001) << "the other minimum stays";
    // Moving the slide by hand switches the automatic maximum off; otherwise the next automatic
    // adjustment could replace the chosen value.
    EXPECT_EQ(s.auto_max, 0);
    const ui::AxisSettings y = axis(kFcsWnd, ui::kAxisLeftY);
    EXPECT_FALSE(y.autoscale);
    EXPECT_DOUBLE_EQ(y.min, 0.25);
    EXPECT_DOUBLE_EQ(y.max, 7.5);
    double v = -1;
    ASSERT_EQ(ui::get_ctrl_val(dpar_panel, DPAR_MAXCNT, &v), 0);
    EXPECT_DOUBLE_EQ(v, 7.5);
    ASSERT_EQ(ui::get_ctrl_val(dpar_panel, log != 0 ? DPAR_LBLINE : DPAR_BLINE, &v), 0);
    EXPECT_DOUBLE_EQ(v, 0.25);
  }
  // a panel that shows counts is left alone; count windows take no value callback
  ASSERT_EQ(ui::set_ctrl_attr(dpar_panel, DPAR_MAXCNT, ui::kAttrDataType, ui::kTypeInt), 0);
  ASSERT_EQ(ui::set_ctrl_val(dpar_panel, DPAR_MAXCNT, 3), 0);
  vslide(kFcsWnd).upper = 9.0;
  update_hst_yscale();
  EXPECT_DOUBLE_EQ(scale(kFcsWnd).maxcnt.value(), 9.0);
  int shown = 0;
  ASSERT_EQ(ui::get_ctrl_val(dpar_panel, DPAR_MAXCNT, &shown), 0);
  EXPECT_EQ(shown, 3);
  load(kMcsWnd);
  activate(kMcsWnd);
  scale(kMcsWnd).maxcnt.set_count(77);
  update_hst_yscale();
  EXPECT_EQ(scale(kMcsWnd).maxcnt.count(), 77u);
}

// Covers the count counterpart of update_hst_yscale(). An upper bound above the ceiling raises
// count_ceiling along with maxcnt; a later, smaller one lowers maxcnt to 500 and leaves the
// ceiling at 100000.
TEST_F(HistogramSlides, MovedCountYSlideWidensTheFullScale) {
  load(kMcsWnd);
  activate(kMcsWnd);
  scale_par& s = scale(kMcsWnd);
  s.count_ceiling.set_count(65535);
  s.maxcnt.set_count(1000);
  s.auto_max = 1;
  update_HST_Vslide(kMcsWnd);
  ext_slide& sl = vslide(kMcsWnd);
  EXPECT_EQ(sl.may_extend, 1) << "a typed maximum may widen the range";
  // the operator typed 100000 into the upper box: the slider widened its range
  sl.full_max = 100000.0;
  sl.upper = 100000.0;
  sl.lower = 4.0;
  update_mt_yscale();
  EXPECT_EQ(s.count_ceiling.count(), 100000u);
  EXPECT_EQ(s.maxcnt.count(), 100000u);
  EXPECT_EQ(s.bline.count(), 4u);
  EXPECT_EQ(s.auto_max, 0);
  const ui::AxisSettings y = axis(kMcsWnd, ui::kAxisLeftY);
  EXPECT_DOUBLE_EQ(y.max, 100000.0);
  EXPECT_EQ(y.divisions, 10);
  // a slide within the scale leaves it
  sl.upper = 500.0;
  update_mt_yscale();
  EXPECT_EQ(s.count_ceiling.count(), 100000u);
  EXPECT_EQ(s.maxcnt.count(), 500u);
}

TEST_F(HistogramSlides, McsYDivisionsByRange) {
  const struct {
    uint32_t maxcnt, lower;
    int log;
    int want;
  } kCases[] = {{4, 0, 0, 4},   {50, 0, 0, -1}, {500, 0, 0, 10}, {110, 10, 0, 10},
                {105, 10, 1, -1}, {10, 1, 1, 9}, {100, 0, 0, 10}, {9, 0, 0, 9}};
  load(kMcsWnd);
  // The result depends on the span from minimum to maximum. Spans of 4 and 9 get one division per
  // count, 100 and 500 get ten, and 50 and 95 get -1. The row with 110 and 10 shows that the span
  // counts, not the maximum.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.maxcnt);
    scale_par& s = scale(kMcsWnd);
    s.log_y = c.log;
    s.maxcnt.set_count(c.maxcnt);
    (c.log != 0 ? s.lbline : s.bline).set_count(c.lower);
    set_mt_yscale(kMcsWnd);
    EXPECT_EQ(axis(kMcsWnd, ui::kAxisLeftY).divisions, c.want);
  }
  // An empty span still yields one division, never zero.
  EXPECT_EQ(mt_y_divisions(0), 1);
}

// A plotted curve has to go when its shape depends on the new range, that is with log X or an
// automatic maximum, provided there is data to draw again. When idle, redisplay is set to 4 to
// request the drawing; while a measurement runs it is left alone.
TEST_F(HistogramSlides, FcsAxisDeletesPlotsThatDependOnTheRange) {
  const struct {
    const char* name;
    int log_x, auto_max, data, running;
    bool deleted;
    int redisplay;
  } kCases[] = {
      {"log_x_idle", 1, 0, 1, 0, true, 4},
      {"auto_y_running", 0, 1, 1, 1, true, -1},
      {"no_data", 1, 1, 0, 0, false, -1},
      {"linear_fixed", 0, 0, 1, 0, false, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fresh_row();
    HSTpar[kHstFcs].time_par = 1.0f;
    scale(kFcsWnd).x_log = c.log_x;
    scale(kFcsWnd).auto_max = static_cast<int16_t>(c.auto_max);
    load(kFcsWnd);
    update_HST_Hslide(kFcsWnd);
    const graph_window& w = window(kFcsWnd);
    const int plot = ui::plot_waveform(w.panel, w.graph_ctrl, std::vector<double>{1, 2, 3}, 0, 1, 0);
    ASSERT_GT(plot, 0);
    trace(kFcsWnd, 0).plot = plot;
    measure_data_available = static_cast<int16_t>(c.data);
    measure_in_progress = c.running;
    // A marker value, so the check can tell an untouched request from one that was written.
    redisplay = -1;
    update_hst_xscale(kFcsWnd);
    EXPECT_EQ(trace(kFcsWnd, 0).plot == 0, c.deleted);
    EXPECT_EQ(redisplay, c.redisplay);
  }
}

// The limit is on the slide's value: 100 ms is 100000 and keeps plain labels, while 100.001 ms is
// 100001 and turns scientific. The huge stored end is cut to the full range, so the axis really
// reaches it.
TEST_F(HistogramSlides, XAxisLabelsTurnScientificAbove100000) {
  const struct {
    float time_ms;
    int format;
  } kCases[] = {{100.0f, ui::kFormatFloating}, {100.001f, ui::kFormatScientific}};
  load(kFcsWnd);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.time_ms);
    HSTpar[kHstFcs].time_par = c.time_ms;
    scale(kFcsWnd).x_last.set_value(1e9);
    update_HST_Hslide(kFcsWnd);
    update_hst_xscale(kFcsWnd);
    EXPECT_EQ(axis(kFcsWnd, ui::kAxisX).format, c.format);
    EXPECT_DOUBLE_EQ(axis(kFcsWnd, ui::kAxisX).max, hslide(kFcsWnd).upper);
  }
}

TEST_F(HistogramSlides, AutomaticMaximumTakesTheLargestShownValue) {
  load(kFidaWnd);
  update_HST_Vslide(kFidaWnd);
  update_HST_Hslide(kFidaWnd);
  scale_par& s = scale(kFidaWnd);
  s.auto_max = 1;
  s.maxcnt.set_value(1.0);
  std::vector<double> y(100, 0.0);
  y[7] = 0.25;
  y[90] = 0.5;  // outside the shown points
  trace_2d& t = trace(kFidaWnd, 0);
  t.active = 1;
  t.yval = y.data();
  t.npoints = 100;
  // Shows points 0 to 50, so the peak of 0.25 at point 7 counts and the larger 0.5 at point 90
  // does not.
  hslide(kFidaWnd).lower = 0;
  hslide(kFidaWnd).upper = 50;
  update_hst_xscale(kFidaWnd);
  EXPECT_DOUBLE_EQ(s.maxcnt.value(), 0.25);
  EXPECT_DOUBLE_EQ(vslide(kFidaWnd).upper, 0.25);
  // a window without a value keeps its maximum
  std::fill(y.begin(), y.end(), 0.0);
  update_hst_xscale(kFidaWnd);
  EXPECT_DOUBLE_EQ(s.maxcnt.value(), 0.25);
  // counts for MCS
  load(kMcsWnd);
  HSTpar[kHstMcs].time_par = 1.0f;
  scale(kMcsWnd).count_ceiling.set_count(65535);
  scale(kMcsWnd).maxcnt.set_count(65535);
  scale(kMcsWnd).auto_max = 1;
  update_HST_Vslide(kMcsWnd);
  update_HST_Hslide(kMcsWnd);
  std::vector<uint32_t> counts(1000, 3);
  // The one count that stands out from a floor of 3; MCS traces are searched through data32, not
  // yval.
  counts[10] = 420;
  trace_2d& m = trace(kMcsWnd, 0);
  m.active = 1;
  m.data32 = counts.data();
  m.npoints = 1000;
  update_hst_xscale(kMcsWnd);
  EXPECT_EQ(scale(kMcsWnd).maxcnt.count(), 420u);
  // The traces only borrow the vectors' memory. The pointers are cleared before the vectors go out
  // of scope, because the fixture is torn down after that.
  t.yval = nullptr;
  m.data32 = nullptr;
}

}  // namespace
}  // namespace tpxm_test
