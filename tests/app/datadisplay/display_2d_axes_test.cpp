// The 2D display's rules over numbers (cursor snapping and holding, the zoom step's view and
// cursors, X divisions, increments, tolerant rounding) and the transfer of a level's display
// attributes to the active window and its graph.
#include "app/datadisplay/display_2d_axes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/scale_slides.h"
#include "app/measure/measure_state.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
using Log = std::vector<std::string>;

// NaN fails every ordered comparison, so a limit written as a plain range test can let it through.
// It is used only as an input, since an expected NaN would never compare equal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Display2dAxes, RoundingWithTolerance) {
  // A fraction of up to about a hundredth is dropped and a larger one goes to the next whole
  // number: 2.005 gives 2, 2.02 gives 3. Up means towards plus infinity, so -2.5 gives -2.
  const struct {
    double x, want;
  } kCases[] = {{2.005, 2}, {2.02, 3}, {0.5, 1},  {-2.5, -2}, {0.009, 0}, {0.011, 1},
                {3, 3},     {0, 0},    {-0.5, 0}, {-0.009, 0}, {1e9 + 0.5, 1e9 + 1}};
  // The comparison is exact, but -0.0 equals 0, so a negative zero from -0.5 or -0.009 passes too.
  for (const auto& c : kCases) EXPECT_EQ(round_up(c.x), c.want) << c.x;
}

TEST(Display2dAxes, YIncrementOfARange) {
  // The rows fit a hundredth of the range taken up to the next power of ten: 101 gives 1.01 and so
  // 10, 65535 gives 655.35 and so 1000. Zero, negative and NaN ranges end at 1, so a step is never
  // zero.
  const struct {
    double range, want;
  } kCases[] = {{1000, 10}, {50, 1}, {0, 1}, {-5, 1}, {kNaN, 1}, {100, 1}, {101, 10}, {65535, 1000}, {0.5, 1}};
  for (const auto& c : kCases) EXPECT_EQ(y_increment_for(c.range), c.want) << c.range;
}

TEST(Display2dAxes, CursorReadBack) {
  const AxisView view{0, 1000, 0, 500};
  // A dragged X goes to the nearest channel, while an arrow key goes on to the next one in its
  // direction: from 20, 19.3 gives 19 and 20.2 gives 21. The upper hold is the smaller of the axis
  // maximum and last_x, hence 1000 in one row and 800 in another.
  const struct {
    const char* name;
    bool channel, arrow;
    double stored_x, stored_y, x, y;
    double last_x;
    double want_x, want_y;
  } kCases[] = {
      {"channel_axis_drag_snaps_to_the_nearest", true, false, 10, 100, 20.4, 200.2, 1000, 20, 201},
      {"channel_axis_drag_up", true, false, 10, 100, 20.6, 99.5, 1000, 21, 99},
      {"arrow_left_floors_and_holds_y", true, true, 20, 100, 19.3, 250.7, 1000, 19, 100},
      {"arrow_right_ceils", true, true, 20, 100, 20.2, 100, 1000, 21, 100},
      {"time_axis_keeps_x", false, false, 1e-9, 100, 2.5e-9, 100.5, 1000, 2.5e-9, 101},
      {"held_at_the_axis_maximum", true, false, 10, 100, 1200, 100, 2000, 1000, 100},
      {"held_at_the_last_shown_x", true, false, 10, 100, 900, 100, 800, 800, 100},
      {"held_at_the_axis_minimum", true, false, 10, 100, -30, 100, 1000, 0, 100},
      {"y_held_in_range", true, false, 10, 100, 10, 600.5, 1000, 10, 500},
      {"y_below_the_range", true, false, 10, 100, 10, -3, 1000, 10, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snap_cursor_x(c.x, c.stored_x, c.channel, c.arrow, view, c.last_x), c.want_x);
    // Y goes to a whole count in the direction of the move: from a stored 100, 200.2 gives 201 but
    // 99.5 gives 99. There is no channel flag here, so Y snaps on a time axis as well.
    EXPECT_EQ(snap_cursor_y(c.y, c.stored_y, c.arrow, view), c.want_y);
  }
}

TEST(Display2dAxes, ZoomStep) {
  const AxisView view{0, 1000, 0, 4000};
  // The X distance of 101 is odd on purpose: its quarter is 25.25, so the new cursors show how
  // channels are rounded.
  const cursor_2d between{100, 500, 201, 3000, 0, 0};
  struct Row {
    const char* name;
    cursor_2d c;
    bool dx, dy, channel;
    double last_x;
    bool allowed;
    AxisView want_view;
    cursor_2d want_cursors;
  };
  // New cursors stand a quarter of the X range and a fifth of the Y range inside the new view. For
  // 100 to 201, 125.25 becomes 125 and 175.75 becomes 176; for 500 to 3000, Y becomes 1000 and
  // 2500. Equal cursor positions refuse the zoom only on an axis whose flag is set.
  const Row kRows[] = {
      {"between_channels_100_and_201", between, true, true, true, 1000, true, {100, 201, 500, 3000},
       {125, 1000, 176, 2500, 0, 0}},
      {"x_only_keeps_the_y_range", between, true, false, true, 1000, true, {100, 201, 0, 4000},
       {125, 800, 176, 3200, 0, 0}},
      {"y_only_lowers_x_to_the_last_shown", between, false, true, true, 700, true, {0, 700, 500, 3000},
       {175, 1000, 525, 2500, 0, 0}},
      {"time_axis_takes_exact_quarters", {1e-9, 10, 5e-9, 20, 0, 0}, true, true, false, 1, true,
       {1e-9, 5e-9, 10, 20}, {2e-9, 12, 4e-9, 18, 0, 0}},
      {"cursors_in_either_order", {201, 3000, 100, 500, 0, 0}, true, true, true, 1000, true,
       {100, 201, 500, 3000}, {125, 1000, 176, 2500, 0, 0}},
      {"equal_x_shown", {100, 500, 100, 3000, 0, 0}, true, true, true, 1000, false, {}, {}},
      {"equal_y_shown", {100, 500, 200, 500, 0, 0}, false, true, true, 1000, false, {}, {}},
      {"equal_x_not_shown", {100, 500, 100, 3000, 0, 0}, false, true, true, 1000, true, {0, 1000, 500, 3000},
       {250, 1000, 750, 2500, 0, 0}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(zoom_allowed(r.c, r.dx, r.dy), r.allowed);
    // Refused rows leave their expected view and cursors empty, so they must not reach the
    // comparisons below.
    if (!r.allowed) continue;
    const AxisView z = zoom_view(r.c, r.dx, r.dy, view, r.last_x);
    EXPECT_EQ(z.x_min, r.want_view.x_min);
    EXPECT_EQ(z.x_max, r.want_view.x_max);
    EXPECT_EQ(z.y_min, r.want_view.y_min);
    EXPECT_EQ(z.y_max, r.want_view.y_max);
    cursor_2d c{};
    // The cursors are computed from the zoomed view, not the old one, so zoom_view has to come
    // first.
    zoom_cursors(z, r.channel, &c);
    // X gets a few units of rounding slack because quarters of values such as 1e-9 have no exact
    // binary form.
    EXPECT_DOUBLE_EQ(c.x1, r.want_cursors.x1);
    EXPECT_DOUBLE_EQ(c.x2, r.want_cursors.x2);
    EXPECT_EQ(c.y1, r.want_cursors.y1);
    EXPECT_EQ(c.y2, r.want_cursors.y2);
  }
}

TEST(Display2dAxes, XDivisions) {
  // A channel axis gets one division per channel up to 100 and 10 beyond that, after rounding the
  // width: 99.6 counts as 100. A time axis counts the point steps, held between 1 and 10: 1e-6 to
  // 5e-6 in steps of 1e-6 gives 4. A zero increment must give 1 instead of being divided by.
  const struct {
    const char* name;
    bool channel;
    double lo, hi, first_x, incr, last_x, level_max;
    int want;
  } kCases[] = {
      {"40_channels", true, 100, 140, 0, 1, 1000, 140, 40},
      {"150_channels", true, 100, 250, 0, 1, 1000, 250, 10},
      {"99.6_channels_round_to_100", true, 0, 99.6, 0, 1, 1000, 100, 100},
      {"99.4_channels", true, 0, 99.4, 0, 1, 1000, 100, 99},
      {"time_axis_points_between", false, 1e-6, 5e-6, 0, 1e-6, 1e-3, 5e-6, 4},
      {"time_axis_at_most_10", false, 0, 50e-6, 0, 1e-6, 1e-3, 50e-6, 10},
      {"time_axis_one_point", false, 1e-6, 1.2e-6, 0, 1e-6, 1e-3, 2e-6, 1},
      {"short_time_axis_ending_early_gets_one_more", false, 1e-9, 5e-9, 0, 1e-9, 5e-9, 6e-9, 5},
      {"short_time_axis_to_its_end", false, 1e-9, 5e-9, 0, 1e-9, 5e-9, 5e-9, 4},
      {"no_increment", false, 0, 1e-6, 0, 0, 1e-3, 1e-6, 1},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(x_divisions(c.channel, c.lo, c.hi, c.first_x, c.incr, c.last_x, c.level_max), c.want) << c.name;
}

TEST(Display2dAxes, IncrementLimit) {
  // The limit rises above 65535 only when the count is larger and the record is not the 16-bit
  // one; 100000 passes through for the wide record and is cut to 65535 for the other.
  const struct {
    uint32_t maxcnt;
    bool record16;
    uint32_t want;
  } kCases[] = {{500, false, 65535}, {500, true, 65535}, {100000, true, 65535}, {100000, false, 100000},
                {65535, false, 65535}};
  for (const auto& c : kCases) EXPECT_EQ(increment_limit(c.maxcnt, c.record16), c.want) << c.maxcnt;
}

// Applying a level's display attributes to the active window.
class DisplayAttributesApplied : public ::testing::Test {
 protected:
  // The member fresh_ is built before this body runs and destroyed after the destructor's body, so
  // the interface and the call log are reset while the fresh program state exists.
  DisplayAttributesApplied() {
    ui::reset();
    reset_display_calls();
  }
  ~DisplayAttributesApplied() override {
    ui::reset();
    reset_display_calls();
  }
  // The main graph with its records; its 32-bit record in force when `wide`.
  static graph_window& main_graph(bool wide) {
    // The scale pointers lead into GRpar[0], which is shared. A second call in the same test picks
    // the record again but leaves the counts written earlier in place.
    graph_window& w = grdata[kMainGraph];
    graph_par& g = GRpar[0];
    w.scale16 = &g.disp1;
    w.scale32 = &g.disp3;
    w.scale3d = &g.disp2;
    w.scale = wide ? w.scale32 : w.scale16;
    // The display setting the mode check reads picks the same record.
    if (disp_params == nullptr) create_program_parameter_sets();
    (void)set_parameter(disp_params, DI_2DDIS, value_of<int32_t>(wide ? 1 : 0));
    w.style3d = &g.style3d;
    active_gr = active_wnd = &w;
    return w;
  }
  static display_attributes record(int32_t maxcnt) {
    // The non-zero values differ from one another, so an attribute copied into the wrong field
    // shows up.
    display_attributes a{};
    a.maxcnt = maxcnt;
    a.lbline = 10;
    a.bline = 0;
    a.log_y = 0;
    a.trace_style = 2;
    a.point_style = 5;
    a.point_freq = 3;
    a.offs_x = -4;
    a.offs_y = 6;
    a.incline = 30;
    return a;
  }
  FreshProgram fresh_;
};

TEST_F(DisplayAttributesApplied, RecordsTakeTheLevelsAttributes) {
  graph_window& w = main_graph(false);
  display_attributes a = record(1000);
  set_display_attributes(0, &a, 0);
  const scale_par& s = *w.scale;
  EXPECT_EQ(s.maxcnt.count(), 1000u);
  EXPECT_EQ(s.lbline.count(), 10u);
  EXPECT_EQ(s.bline.count(), 0u);
  EXPECT_EQ(s.trace_style, 2);
  EXPECT_EQ(s.point_style, 5);
  EXPECT_EQ(s.point_freq, 3);
  EXPECT_EQ(w.style3d->offs_x, -4);
  EXPECT_EQ(w.style3d->offs_y, 6);
  EXPECT_EQ(w.style3d->incline, 30);
  EXPECT_EQ(s.count_ceiling.count(), 65535u);
  EXPECT_EQ(grvslide[0].increment, 100);  // the range 1000 under 65535
}

TEST_F(DisplayAttributesApplied, IncrementLimitByRecord) {
  const struct {
    bool wide;
    int32_t maxcnt;
    uint32_t want;
  } kCases[] = {{false, 100000, 65535}, {true, 100000, 100000}, {true, 500, 65535}, {false, 500, 65535}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.maxcnt);
    graph_window& w = main_graph(c.wide);
    // A marker no row expects. The first and last rows share the 16-bit record and both want
    // 65535, so without it the last row could pass on the value left by the first.
    w.scale->count_ceiling.set_count(1);
    display_attributes a = record(c.maxcnt);
    set_display_attributes(0, &a, 0);
    EXPECT_EQ(w.scale->count_ceiling.count(), c.want);
  }
}

// A panel for grdata record `record` whose graph is control `ctrl`.
void graph_at(size_t record, int ctrl) {
  graph_window& g = grdata[record];
  g.panel = ui::new_panel(0, "", 0, 0, 300, 400);
  // Control numbers are expected to run from 1 in order of creation, so ctrl - 1 decorations go in
  // first: for 13, twelve of them. The assertion at the end confirms this, but it leaves only this
  // helper, not the calling test.
  for (int id = 1; id < ctrl; ++id) (void)ui::new_ctrl(g.panel, ui::ControlType::kDecoration, "", 0, 0);
  g.graph_ctrl = ui::new_ctrl(g.panel, ui::ControlType::kGraph, "", 0, 0);
  ASSERT_EQ(g.graph_ctrl, ctrl);
}
// The name of the count axis of record `record`'s graph.
std::string count_axis_of(size_t record) {
  ui::AxisSettings a;
  (void)ui::get_axis(grdata[record].panel, grdata[record].graph_ctrl, ui::kAxisLeftY, &a);
  return a.label;
}

TEST_F(DisplayAttributesApplied, RedrawByMode) {
  struct Row {
    const char* name;
    int mode, refresh;
    std::function<void()> given;
    int graph;               // the record whose graph is set up again
    const char* count_axis;  // its count axis after
    Log calls;
  };
  // Mode 0 redraws the main graph, where disp3d selects the axis name; modes 1 and 2 redraw
  // records 1 and 2. The parameter panel is refilled only with refresh set and a panel handle
  // present.
  const Row kRows[] = {
      {"own_graph_in_2d", 0, 0, [] {}, kMainGraph, "Count", {}},
      {"own_graph_in_3d", 0, 0, [] { disp3d = 1; }, kMainGraph, "Z axis - Count", {}},
      {"2d_display_graph", 1, 0, [] {}, 1, "Count", {}},
      {"3d_display_graph", 2, 0, [] {}, 2, "Z axis - Count", {}},
      {"panel_refilled", 0, 1, [] { dpar_panel = 5; }, kMainGraph, "Count", {"init_dpar_panel()"}},
      {"panel_not_loaded", 0, 1, [] {}, kMainGraph, "Count", {}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // Rows change globals such as disp3d and dpar_panel. The last row expects no refill, so the
    // handle set by the row before it must be gone.
    FreshProgram fresh;
    ui::reset();
    reset_display_calls();
    main_graph(false);
    graph_at(size_t{kMainGraph}, 13);
    graph_at(1, 2);
    graph_at(2, 11);
    for (const size_t k : {size_t{1}, size_t{2}}) {
      grdata[k].scale = grdata[k].scale3d = &GRpar[0].disp2;
      grdata[k].style3d = &GRpar[0].style3d;
    }
    // Set before the call so that the closing check has a known pointer to compare with.
    calc_gr = &grdata[kFirstGraphWindow];
    r.given();
    display_attributes a = record(1000);
    set_display_attributes(r.mode, &a, r.refresh);
    EXPECT_EQ(count_axis_of(static_cast<size_t>(r.graph)), r.count_axis);
    Log calls;
    // The cursor fitting call is neither required nor forbidden here; any other logged call must
    // match the row exactly.
    for (const std::string& c : display_calls.log)
      if (c != "fit_cursors_to_view()") calls.push_back(c);
    EXPECT_EQ(calls, r.calls);
    EXPECT_EQ(calc_gr, &grdata[kFirstGraphWindow]);  // as it was
  }
}

TEST_F(DisplayAttributesApplied, The2dGraphsRangesAreReadBack) {
  main_graph(false);
  graph_window& g = grdata[1];
  g.panel = ui::new_panel(0, "2D", 0, 0, 300, 400);
  g.graph_ctrl = ui::new_ctrl(g.panel, ui::ControlType::kGraph, "", 0, 0);
  // Four different limits reveal a swapped pair, and 900 differs from the record's maxcnt of 1000,
  // so y_max must come from the graph and not from the attributes passed in.
  ASSERT_EQ(ui::set_axis_range(g.panel, g.graph_ctrl, ui::kRangeManual, 2, 300, ui::kRangeManual, 5, 900), 0);
  display_attributes a = record(1000);
  set_display_attributes(1, &a, 0);
  EXPECT_EQ(x_min, 2);
  EXPECT_EQ(x_max, 300);
  EXPECT_EQ(y_min, 5);
  EXPECT_EQ(y_max, 900);
}

}  // namespace
}  // namespace tpxm_test
