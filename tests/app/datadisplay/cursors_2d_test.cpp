// The cursors of the 2D display on the UI model: read back, snapped and shown; the data point
// on the curve under it; the distances; and the cursor settings applied to the graphs and
// controls of the 2D display window, the 3D display window and the main window's cursor panel.
#include "app/datadisplay/cursors_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_mode.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/extended_slider.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/panel_checks.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int kGraph = 2;  // the graph control of the 2D display's graph panel

// The 2D display window with its cursor controls and its graph (X 0..1000, Y 0..500, three
// cursors), made the active window; the display parameters as after start.
class Cursors2d : public ::testing::Test {
 protected:
  // Test bodies that walk a table call build again for each row, so everything a test relies on
  // from the start must be set in build, not here.
  Cursors2d() { build(); }
  ~Cursors2d() override { ui::reset(); }

  // The window and the display parameters made afresh.
  static void build() {
    // The reset comes first because build also runs in the middle of a test; panels, controls and
    // plots of the previous round must be gone before the new ones are made.
    ui::reset();
    disp_params = create_parameter_set(nullptr, "display_parameters", disp_par_table.data(), nullptr, nullptr,
                                       kNoOfDispParameters);
    // Tests change the data point settings through dp_cur, so it must point into AppAttr before
    // one of them writes to it.
    dp_cur = &AppAttr.dp_cur;
    disp2d_panel = controls_panel("2D display", D2D_C1_ON, D2D_DP_STYLE);
    graph_window& g = grdata[1];
    g.panel = ui::new_panel(disp2d_panel, "Graph", 0, 0, 400, 500);
    // The button exists only to take id 1, so that the graph created next gets id 2 and kGraph
    // holds.
    EXPECT_EQ(ui::new_ctrl(g.panel, ui::ControlType::kCommandButton, "", 0, 0), 1);
    g.graph_ctrl = ui::new_ctrl(g.panel, ui::ControlType::kGraph, "", 0, 0);
    EXPECT_EQ(g.graph_ctrl, kGraph);
    (void)ui::set_ctrl_attr(g.panel, kGraph, ui::kAttrWidth, 500);
    (void)ui::set_ctrl_attr(g.panel, kGraph, ui::kAttrHeight, 400);
    // With the range set by hand the axes do not follow the curves plotted later, so cursor
    // positions and the limits 1000 and 500 stay fixed.
    EXPECT_EQ(ui::set_axis_range(g.panel, kGraph, ui::kRangeManual, 0, 1000, ui::kRangeManual, 0, 500), 0);
    EXPECT_EQ(ui::set_num_cursors(g.panel, kGraph, 3), 0);
    x_min = 0, x_max = 1000, y_min = 0, y_max = 500;  // as read back from the graph
    g.x_disp_first = 0;
    g.x_disp_last = 1000;
    // Both pointers have to name the 2D window, together with dis2d_active; the tests of the other
    // windows switch all three.
    active_gr = active_wnd = &g;
    dis2d_active = 1;
    measure_data_available = 1;
    // One X unit per data point at zoom level 0, so that an X position and a point index are the
    // same number: X 40 is point 40.
    disp_attr[0].x_per_point = 1;
  }

  // A panel carrying controls with the ids 1 .. last: the on/off switches of the cursors, and
  // numerics of doubles for all others.
  static int controls_panel(const char* title, int first, int last) {
    // Controls are created in rising order because their ids are given out in that order; each id
    // is checked, since the D2D_, D3D_ and plain number ids used by the tests depend on it.
    // `first` is the id where the cursor controls begin, and it also selects the layout: 2 means
    // the cursor panel, whose switches are 3, 8 and 15. With any other value the switches are
    // first, first + 5 and first + 15, and ids below `first` become numerics.
    const int p = ui::new_panel(0, title, 0, 0, 300, 600);
    const auto is_switch = [first](int id) {
      if (first == 2) return id == 3 || id == 8 || id == 15;  // the cursor panel's
      return id == first || id == first + 5 || id == first + 15;
    };
    for (int id = 1; id <= last; ++id) {
      const auto type = id >= first && is_switch(id) ? ui::ControlType::kToggleButton : ui::ControlType::kNumeric;
      EXPECT_EQ(ui::new_ctrl(p, type, "", 10 * (id % 20), 60 * (id / 20)), id);
      // Numerics are made to hold doubles before any value is written, because the tests write and
      // read them as doubles, fractions included.
      if (type == ui::ControlType::kNumeric) (void)ui::set_ctrl_attr(p, id, ui::kAttrDataType, int{ui::kTypeDouble});
    }
    return p;
  }
  static graph_window& g2d() { return grdata[1]; }
  // Places a graph cursor as a user's drag would leave it, without touching cur2d. The whole
  // cursor is written, so the colour and marker fall back to the defaults of GraphCursor. With
  // kCursorSnap the graph may move it to a curve at once; a free cursor stays at (x, y).
  static void put(int cursor, double x, double y, int crosshair = ui::kCrossLong, int mode = ui::kCursorFree) {
    ui::GraphCursor c;
    c.x = x;
    c.y = y;
    c.crosshair = crosshair;
    c.mode = mode;
    ASSERT_EQ(ui::set_graph_cursor(g2d().panel, kGraph, cursor, c), 0);
  }
  static ui::GraphCursor cursor(int panel, int graph, int n) {
    ui::GraphCursor c;
    EXPECT_EQ(ui::get_graph_cursor(panel, graph, n, &c), 0);
    return c;
  }
  static double shown(int panel, int ctrl) {
    double v = 0;
    EXPECT_EQ(ui::get_ctrl_val(panel, ctrl, &v), 0);
    return v;
  }
  // A failed ASSERT here leaves only this helper, not the calling test, which then runs on with
  // the old parameter value.
  static void par(int id, int v) { ASSERT_EQ(set_parameter(disp_params, static_cast<int16_t>(id), value_of(int32_t{v})), 0); }
  static parameter_value value_of(int32_t v) {
    parameter_value p{};
    p.i = v;
    return p;
  }
  // As a member it is constructed before the constructor body calls build, and destroyed after the
  // destructor body has reset the UI, so the window is always made and removed inside its
  // lifetime.
  FreshProgram fresh_;
};

TEST_F(Cursors2d, ReadBack) {
  struct Row {
    const char* name;
    std::function<void()> given;  // the stored position is (10, 100)
    double x, y;                  // where the graph cursor is
    int crosshair, force;
    double want_x, want_y;
    bool shows_x, shows_y;
  };
  const Row kRows[] = {
      {"dragged_on_a_channel_axis", [] {}, 20.4, 200.2, ui::kCrossLong, 0, 20, 201, true, true},
      {"arrow_left_floors_and_keeps_y", [] { arrow_pressed = 1; }, 9.3, 250, ui::kCrossLong, 0, 9, 100, true, true},
      {"arrow_right_ceils", [] { arrow_pressed = 1; }, 10.2, 100, ui::kCrossLong, 0, 11, 100, true, true},
      {"other_cursors_arrow_rounds_x_and_keeps_y", [] { arrow_pressed = 2; }, 20.4, 300, ui::kCrossLong, 0, 20,
       100, true, true},
      {"held_at_the_last_shown_x", [] { g2d().x_disp_last = 800; }, 900, 100, ui::kCrossLong, 0, 800, 100, true,
       true},
      {"y_floored_below_the_stored", [] {}, 10, 50.7, ui::kCrossLong, 0, 10, 50, true, true},
      {"time_axis_keeps_x_and_shows_it_scaled",
       [] {
         // A nonzero exponent marks a scaled axis, where rounding to whole numbers would destroy
         // the position: 20.4 is stored as it is and only the control shows it multiplied by 1e9.
         g2d().x_exp = -9;
         xscale_multiplier = 1e9;
       },
       20.4, 100, ui::kCrossLong, 0, 20.4, 100, true, true},
      {"vertical_line_shows_x_only", [] {}, 30, 100, ui::kCrossVertical, 0, 30, 100, true, false},
      {"horizontal_line_shows_y_only", [] {}, 10, 300, ui::kCrossHorizontal, 0, 10, 300, false, true},
      {"unchanged_shows_nothing", [] {}, 10, 100, ui::kCrossLong, 0, 10, 100, false, false},
      {"unchanged_forced_shows", [] {}, 10, 100, ui::kCrossLong, 1, 10, 100, true, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // The order is x1, y1, x2, y2 and then the data point. It is rewritten for each row because
    // set_cursor_value stores the new position here.
    cur2d[0] = {10, 100, 500, 400, 0, 0};
    change = arrow_pressed = 0;
    g2d().x_exp = 0;
    g2d().x_disp_last = 1000;
    xscale_multiplier = 1;
    // -7 is a value no row expects, so a control that still shows it was not written.
    for (int c : {D2D_C1_X, D2D_C1_Y}) (void)ui::set_ctrl_val(disp2d_panel, c, -7.0);
    // Runs after the defaults above, which would otherwise undo it, and before the call that reads
    // it.
    r.given();
    put(1, r.x, r.y, r.crosshair);
    set_cursor_value(1, r.force);
    EXPECT_DOUBLE_EQ(cur2d[0].x1, r.want_x);
    EXPECT_EQ(cur2d[0].y1, r.want_y);
    // A forced call raises `change` even if the position is the same, so that the distances are
    // shown again too.
    EXPECT_EQ(change, r.shows_x || r.shows_y || r.force ? 1 : 0);
    EXPECT_EQ(arrow_pressed, 0);
    // The snapped position must also go back to the graph; otherwise the drawn cursor and the
    // stored one would differ, and the next read would see a move.
    const ui::GraphCursor now = cursor(g2d().panel, kGraph, 1);
    EXPECT_DOUBLE_EQ(now.x, r.want_x);
    EXPECT_EQ(now.y, r.want_y);
    EXPECT_DOUBLE_EQ(shown(disp2d_panel, D2D_C1_X), r.shows_x ? r.want_x * xscale_multiplier : -7.0);
    EXPECT_EQ(shown(disp2d_panel, D2D_C1_Y), r.shows_y ? r.want_y : -7.0);
  }
}

TEST_F(Cursors2d, AnArrowThatDidNotMoveTheCursorEndsItsMove) {
  cur2d[0] = {10, 100, 500, 400, 0, 0};
  arrow_pressed = 1;
  put(1, 10, 100);
  set_cursor_value(1, 0);
  // The arrow flag must be cleared even when the graph cursor did not move, for example at the
  // edge of the axis. Left set, it would make a later drag keep its old Y.
  EXPECT_EQ(arrow_pressed, 0);
  EXPECT_EQ(change, 0);
  arrow_pressed = 1;
  // Even with force set, a number outside the pair leaves all state alone, so the pending arrow
  // remains.
  set_cursor_value(3, 1);  // not a cursor of the pair
  EXPECT_EQ(arrow_pressed, 1);
}

// Two decay curves on the graph: trace 0 flat at 100, trace 1 flat at 300, 1001 points each.
class DataPoint : public Cursors2d {
 protected:
  DataPoint() : low16(1001, 100), high16(1001, 300), low32(1001, 100), high32(1001, 300) {
    for (int t = 0; t < 2; ++t) {
      trace_2d& tr = traces[static_cast<size_t>(t)];
      tr.active = 1;
      tr.data16 = t == 0 ? low16.data() : high16.data();
      tr.data32 = t == 0 ? low32.data() : high32.data();
      // The plot is drawn from the 16-bit data for both widths. The 32-bit arrays serve only as
      // the source of the value shown, which is why changing them does not move the cursor.
      tr.plot = ui::plot_waveform(g2d().panel, kGraph, t == 0 ? low16 : high16, 1, 0, 0, 1, ui::WaveformStyle{});
      EXPECT_GT(tr.plot, 0);
    }
  }
  // The global traces point into this object's vectors, which die right after this body; the
  // pointers are cleared while the vectors still exist.
  ~DataPoint() override {
    for (trace_2d& tr : traces) tr.data16 = nullptr, tr.data32 = nullptr;
  }

 public:
  // Public because the table's lambdas reach them through a DataPoint reference from a class
  // derived from it, which protected access does not allow.
  std::vector<uint16_t> low16, high16;
  std::vector<uint32_t> low32, high32;
};

// The snapping cursor picks the curve: Y 180 is 80 from the curve at 100 and 120 from the one at
// 300, so it takes the lower; Y 230 is 130 and 70 away, so it takes the upper. set_data_point then
// finds the trace and index from the plot the cursor is attached to, reads the value from the
// trace's data, and stores and shows the result.
TEST_F(DataPoint, TheCurveUnderTheCursor) {
  struct Row {
    const char* name;
    std::function<void(DataPoint&)> given;
    double x, y;  // where the snapping cursor is put; -1: as `given` puts it
    double want_x, want_y, want_value;
    int want_last_idx, want_last_trace;
  };
  const Row kRows[] = {
      {"nearer_the_lower_curve", [](DataPoint&) {}, 40, 180, 40, 100, 100, 40, 0},
      {"nearer_the_upper_curve", [](DataPoint&) {}, 40, 230, 40, 300, 300, 40, 1},
      {"32_bit_data_unsigned",
       [](DataPoint& f) {
         // Chooses data32 as the source. The value shown becomes 400 while the cursor stays at the
         // plotted 300.
         ulong_2Ddisp = 1;
         f.high32[40] = 400;
       },
       40, 230, 40, 300, 400, 40, 1},  // the snapping cursor stays on the drawn point
      {"above_the_y_range_at_the_top_showing_0",
       [](DataPoint& f) {
         // A free cursor put on point 40 of the upper curve, whose data rose above the range.
         f.high16[40] = 60000;
         // Free mode keeps the cursor from snapping away; the call below ties it to point 40 of
         // the upper curve. The data there, 60000, lies above y_max, so the cursor is held at 500
         // and the value shown is 0.
         put(3, 40, 230);
         ASSERT_EQ(ui::set_graph_cursor_index(g2d().panel, kGraph, 3, traces[1].plot, 40), 0);
       },
       -1, -1, 40, 500, 0, 40, 1},
      {"kept_only_at_level_0",
       [](DataPoint&) {
         // At another level the position goes into that level's cur2d entry, while last_idx and
         // last_trace keep their previous values.
         zoomlevel = 1;
         disp_attr[1].x_per_point = 1;
       },
       40, 230, 40, 300, 300, -5, -5},
      {"an_inactive_trace_gives_0", [](DataPoint&) { traces[1].active = 0; }, 40, 230, 40, 300, 0, -5, -5},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    zoomlevel = 0;
    ulong_2Ddisp = 0;
    traces[1].active = 1;
    // Rows alter point 40 of these arrays, so they are refilled before `given` runs.
    std::fill(high16.begin(), high16.end(), uint16_t{300});
    std::fill(high32.begin(), high32.end(), 300u);
    // -5 is neither an index nor a trace number, so finding it afterwards proves that nothing was
    // stored.
    last_idx = last_trace = -5;
    if (r.x >= 0) put(3, r.x, r.y, ui::kCrossLong, ui::kCursorSnap);
    r.given(*this);
    set_data_point(1);
    const ui::GraphCursor c = cursor(g2d().panel, kGraph, 3);
    EXPECT_EQ(c.x, r.want_x);
    EXPECT_EQ(c.y, r.want_y);
    EXPECT_EQ(cur2d[static_cast<size_t>(zoomlevel)].dp_x, r.want_x);
    EXPECT_EQ(shown(disp2d_panel, D2D_DP_X), r.want_x);
    EXPECT_EQ(shown(disp2d_panel, D2D_DP_VALUE), r.want_value);
    EXPECT_EQ(last_idx, r.want_last_idx);
    EXPECT_EQ(last_trace, r.want_last_trace);
  }
}

// dp_x_arrow announces a step and the following set_dp_x_value carries it out, using the value
// passed only as the sign of a change in the control. With an increment of 10 the control goes
// from 40 to 50, yet the cursor moves to point 41, and the control is then set to the point
// reached. A value that arrives without an announced step counts as typed.
TEST_F(DataPoint, ArrowsStepOnePointAPressWhateverTheIncrement) {
  (void)ui::set_ctrl_attr(disp2d_panel, D2D_DP_X, ui::kAttrIncrValue, 10.0);
  // The snapping mode attaches the cursor to the lower curve, which gives it a point index to step
  // from.
  put(3, 40, 100, ui::kCrossLong, ui::kCursorSnap);
  const auto index = [] {
    int plot = 0, i = 0;
    EXPECT_EQ(ui::get_graph_cursor_index(g2d().panel, kGraph, 3, &plot, &i), 0);
    return i;
  };
  ASSERT_EQ(index(), 40);
  for (int press = 1; press <= 3; ++press) {
    dp_x_arrow(1);
    set_dp_x_value(shown(disp2d_panel, D2D_DP_X) + 10);  // the control stepped by its own increment
    EXPECT_EQ(index(), 40 + press);
  }
  dp_x_arrow(0);
  // After the announced step back the cursor goes from point 43 to 42; the 0 passed is not taken
  // as a position.
  set_dp_x_value(0);
  EXPECT_EQ(index(), 42);
  EXPECT_EQ(first_change, 1);
  // Typed without steps: the point nearest the X typed, on the same curve.
  set_dp_x_value(70.4);
  EXPECT_EQ(index(), 70);
  EXPECT_EQ(cursor(g2d().panel, kGraph, 3).y, 100);
  // The last of the 1001 points is number 1000, so the limit of the axis and the end of the curve
  // coincide.
  set_dp_x_value(5000);  // held in the axis range
  EXPECT_EQ(shown(disp2d_panel, D2D_DP_X), 1000);
  EXPECT_EQ(index(), 1000);
}

TEST_F(Cursors2d, DataPointWithoutACurveTriesTopThenBottom) {
  // One curve only above 400: a free cursor at (40, 100) attaches to nothing; moved to the top
  // as a snapping cursor it finds the curve.
  std::vector<uint16_t> high(1001, 450);
  traces[0].active = 1;
  traces[0].data16 = high.data();
  traces[0].plot = ui::plot_waveform(g2d().panel, kGraph, high, 1, 0, 0, 1, ui::WaveformStyle{});
  put(3, 40, 100, ui::kCrossLong, ui::kCursorSnap);
  ASSERT_EQ(ui::delete_graph_plot(g2d().panel, kGraph, traces[0].plot), 0);  // nothing to attach to
  // The new plot gets its handle stored, since the trace is found through it, but the cursor does
  // not attach itself to a plot added later.
  traces[0].plot = ui::plot_waveform(g2d().panel, kGraph, high, 1, 0, 0, 1, ui::WaveformStyle{});
  cur2d[0].dp_x = 40;
  zoomed = 1;
  set_data_point(0);
  EXPECT_EQ(zoomed, 0);
  EXPECT_EQ(cursor(g2d().panel, kGraph, 3).y, 450);
  EXPECT_EQ(shown(disp2d_panel, D2D_DP_VALUE), 450);
  // The trace must let go of the local vector before it goes out of scope.
  traces[0].data16 = nullptr;

  // No curve at all: the cursor ends at the bottom, the value shown is 0.
  ASSERT_EQ(ui::delete_graph_plot(g2d().panel, kGraph, -1), 0);
  (void)ui::set_ctrl_val(disp2d_panel, D2D_DP_VALUE, 9.0);
  // The value control was just set to 9, so reading 0 at the end shows that it was really written.
  // With no plot left, the try at the top (500) and then the one at the bottom (0) both fail, and
  // the cursor stays where the last one put it.
  put(3, 60, 300, ui::kCrossLong, ui::kCursorSnap);
  set_data_point(1);
  EXPECT_EQ(cursor(g2d().panel, kGraph, 3).y, 0);
  EXPECT_EQ(shown(disp2d_panel, D2D_DP_VALUE), 0);
}

// Without force a cursor that moved less than half a point in X is taken as unmoved: |40 - 40.3|
// is 0.3, below the 0.5 that one unit per point allows. The 9 in the value control shows whether a
// read took place. Without measured data even a forced call leaves it.
TEST_F(DataPoint, AnUnmovedCursorIsNotReadAgain) {
  cur2d[0].dp_x = 40.3;
  cur2d[0].dp_y = 180;
  put(3, 40, 180);  // within half a point, Y unchanged
  (void)ui::set_ctrl_val(disp2d_panel, D2D_DP_VALUE, 9.0);
  set_data_point(0);
  EXPECT_EQ(shown(disp2d_panel, D2D_DP_VALUE), 9.0);
  measure_data_available = 0;
  set_data_point(1);
  EXPECT_EQ(shown(disp2d_panel, D2D_DP_VALUE), 9.0);
}

TEST_F(Cursors2d, DistancesShownOnceAfterAChange) {
  // The X distance is (510 - 10) * 2 = 1000, scaled by the multiplier; the Y distance is 400 - 100
  // = 300, unscaled.
  cur2d[0] = {10, 100, 510, 400, 0, 0};
  xscale_multiplier = 2;
  dx_active = dy_active = 1;
  change = 1;
  set_deltas();
  EXPECT_EQ(shown(disp2d_panel, D2D_DX), 1000);
  EXPECT_EQ(shown(disp2d_panel, D2D_DY), 300);
  EXPECT_EQ(change, 0);
  // Shown anew, the X distance would be (600 - 10) * 2 = 1180; the control keeps 1000 because the
  // previous call cleared `change`.
  cur2d[0].x2 = 600;
  set_deltas();
  EXPECT_EQ(shown(disp2d_panel, D2D_DX), 1000);  // no change: not shown again
  change = 1;
  // An inactive distance is not written even though `change` is set.
  dx_active = 0;
  set_deltas();
  EXPECT_EQ(shown(disp2d_panel, D2D_DX), 1000);
}

TEST_F(Cursors2d, YIncrementOfTheValueControls) {
  ASSERT_EQ(ui::set_axis_range(g2d().panel, kGraph, ui::kRangeUnchanged, 0, 0, ui::kRangeManual, 0, 1000), 0);
  // The arguments 0 and 50 differ from the graph's 0 to 1000 on purpose: a step of 10 can only
  // come from the graph, since the same arguments give the cursor panel a step of 1.
  set_y_increment(disp2d_panel, 0, 50);  // the 2D display takes its graph's range
  EXPECT_EQ(attr_of(disp2d_panel, D2D_C1_Y, ui::kAttrIncrValue), 10);
  EXPECT_EQ(attr_of(disp2d_panel, D2D_C2_Y, ui::kAttrIncrValue), 10);
  cur_panel = controls_panel("Cursors", 2, 25);
  set_y_increment(cur_panel, 0, 50);
  EXPECT_EQ(attr_of(cur_panel, 5, ui::kAttrIncrValue), 1);
  EXPECT_EQ(attr_of(cur_panel, 10, ui::kAttrIncrValue), 1);
  // An empty range must not lead to a step of 0, which would make the arrows of the control
  // useless; the increment still reads 1.
  set_y_increment(cur_panel, 10, 10);
  EXPECT_EQ(attr_of(cur_panel, 5, ui::kAttrIncrValue), 1);
}

// The cursor settings applied to the 2D display window, the 3D display window (its graph with
// ten cursors, W2 showing 3D data) and the main window's cursor panel.
class CursorAttributes : public Cursors2d {
 protected:
  // Increments can be fractions or products of doubles, so they are read into a double here.
  static double attr_of_d(int panel, int ctrl, int attr) {
    double v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, attr, &v), 0) << ctrl;
    return v;
  }
  ext_slide grvslide_for_test{};
  static int cursor_attr(const graph_window& g, int cursor, int attr) {
    int v = -1;
    EXPECT_EQ(ui::get_cursor_attr(g.panel, g.graph_ctrl, cursor, attr, &v), 0) << cursor;
    return v;
  }
  // W2 in 3D display style `style`, shown in the 3D display window.
  static void in_3d(int style) {
    graph_window& w = grdata[kFirstGraphWindow];
    w.kind = 1;
    w.style3d = &GRpar[1].style3d;
    w.style3d->style = style;
    w.x_prec = 3;
    w.cursor_incr = 0.5;
    active_gr = active_wnd = &w;
    disp3d = 1;
    dis2d_active = 0;
    measure_data3D_available = 1;
    dd3_panel = controls_panel("3D display", D3D_C1_ON, D3D_DP_ROW);
    graph_window& g = grdata[2];
    g.panel = ui::new_panel(dd3_panel, "3D graph", 0, 0, 300, 400);
    g.graph_ctrl = ui::new_ctrl(g.panel, ui::ControlType::kGraph, "", 0, 0);
    ASSERT_EQ(ui::set_num_cursors(g.panel, g.graph_ctrl, 10), 0);
  }
};

// A distance needs both cursors on and both able to give that coordinate: a vertical line has no
// Y, a horizontal one no X, so one of each leaves neither distance. Zooming needs a distance, data
// and a level below 4; going back and resetting need a level above 0.
TEST_F(CursorAttributes, CursorPairOnThe2dDisplay) {
  struct Row {
    const char* name;
    std::function<void()> given;
    int k;
    std::vector<LookRow> looks;
    int crosshair, marker;  // graph cursor k
    int dx, dy;
  };
  // A function instead of a stored id, because build makes a new panel for each row.
  const auto d2 = [] { return disp2d_panel; };
  const Row kRows[] = {
      {"cursor_off_dims_its_controls_and_hides_it", [] { par(DI_2DC1, 0); }, 1,
       {{D2D_C1_COLOR, kDimmed}, {D2D_C1_STYLE, kDimmed}, {D2D_C1_X, kDimmed}, {D2D_C1_Y, kDimmed},
        {D2D_DX, kDimmed}, {D2D_DY, kDimmed}, {D2D_ZOOM, kDimmed}, {D2D_ZOOM_BACK, kDimmed}},
       ui::kCrossNone, ui::kPointNone, 0, 0},
      {"long_crosses", [] {}, 1,
       {{D2D_C1_COLOR, kEnabled}, {D2D_C1_STYLE, kEnabled}, {D2D_C1_X, kEnabled}, {D2D_C1_Y, kEnabled},
        {D2D_DX, kEnabled}, {D2D_DY, kEnabled}, {D2D_ZOOM, kEnabled}, {D2D_ZOOM_BACK, kDimmed},
        {D2D_ZOOM_RESET, kDimmed}},
       ui::kCrossLong, ui::kPointSmallSolidSquare, 1, 1},
      {"vertical_line", [] { par(DI_2DC1S, 1); }, 1,
       {{D2D_C1_X, kEnabled}, {D2D_C1_Y, kDimmed}, {D2D_DX, kEnabled}, {D2D_DY, kDimmed}},
       ui::kCrossVertical, ui::kPointSimpleDot, 1, 0},
      {"horizontal_line", [] { par(DI_2DC2S, 2); }, 2,
       {{D2D_C2_X, kDimmed}, {D2D_C2_Y, kEnabled}, {D2D_DX, kDimmed}, {D2D_DY, kEnabled}},
       ui::kCrossHorizontal, ui::kPointSimpleDot, 0, 1},
      {"vertical_against_a_horizontal_line_dims_both_and_the_zoom",
       [] {
         // Set in the control and not in DI_2DC2S: the style of the other cursor is taken from
         // what its control shows, so the X distance goes off although the parameter is unchanged.
         par(DI_2DC1S, 1);
         (void)ui::set_ctrl_val(disp2d_panel, D2D_C2_STYLE, 2);
       },
       1, {{D2D_DX, kDimmed}, {D2D_DY, kDimmed}, {D2D_ZOOM, kDimmed}, {D2D_ZOOM_RESET, kDimmed}},
       ui::kCrossVertical, ui::kPointSimpleDot, 0, 0},
      {"other_cursor_off", [] { par(DI_2DC2, 0); }, 1, {{D2D_DX, kDimmed}, {D2D_DY, kDimmed}}, ui::kCrossLong,
       ui::kPointSmallSolidSquare, 0, 0},
      {"zoom_at_level_4", [] { zoomlevel = 4; }, 1,
       {{D2D_ZOOM, kDimmed}, {D2D_ZOOM_BACK, kEnabled}, {D2D_ZOOM_RESET, kEnabled}}, ui::kCrossLong,
       ui::kPointSmallSolidSquare, 1, 1},
      {"zoom_without_data", [] { measure_data_available = 0; }, 1, {{D2D_ZOOM, kDimmed}}, ui::kCrossLong,
       ui::kPointSmallSolidSquare, 1, 1},
      {"zoom_at_level_2", [] { zoomlevel = 2; }, 2,
       {{D2D_ZOOM, kEnabled}, {D2D_ZOOM_BACK, kEnabled}, {D2D_ZOOM_RESET, kEnabled}}, ui::kCrossLong,
       ui::kPointSmallSolidSquare, 1, 1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // Each row starts over, in the same order as the fixture: the fresh program first, then build.
    // Otherwise parameters and the zoom level of one row would reach the next.
    FreshProgram fresh;
    build();
    r.given();
    set_cursor_attributes(d2(), r.k);
    for (const LookRow& l : r.looks) expect_looks(d2(), {l});
    EXPECT_EQ(cursor_attr(g2d(), r.k, ui::kCursorAttrCrossHair), r.crosshair);
    EXPECT_EQ(cursor_attr(g2d(), r.k, ui::kCursorAttrPointStyle), r.marker);
    EXPECT_EQ(dx_active, r.dx);
    EXPECT_EQ(dy_active, r.dy);
    // zoom_possible follows the distances alone; at level 4 or without data it stays 1 although
    // the zoom button is dimmed.
    EXPECT_EQ(zoom_possible, r.dx || r.dy ? 1 : 0);
  }
}
// Small numbers such as 4 and 15 are palette entries and are converted; 0, 16 and larger values
// pass unchanged as RGB. The graph cursor, the colour control and the On switch must all end up
// with the same converted colour.
TEST_F(CursorAttributes, ColoursTheOldPaletteAndRgb) {
  const struct {
    int colour, want;
  } kCases[] = {{4, ui::dos_color_to_rgb(4)}, {15, ui::dos_color_to_rgb(15)}, {0, 0}, {16, 16}, {0x123456, 0x123456}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.colour);
    par(DI_2DC1C, c.colour);
    set_cursor_attributes(disp2d_panel, 1);
    EXPECT_EQ(cursor_attr(g2d(), 1, ui::kCursorAttrColor), c.want);
    EXPECT_EQ(static_cast<int>(shown(disp2d_panel, D2D_C1_COLOR)), c.want);
    EXPECT_EQ(attr_of(disp2d_panel, D2D_C1_ON, ui::kAttrOnColor), c.want);
  }
  // If the conversion returned its argument, the cases above would pass without any conversion
  // taking place.
  EXPECT_NE(ui::dos_color_to_rgb(4), 4);
}

// The flag is raised by the step from active to inactive, not by the inactive state, so a repeated
// call with the same settings leaves it alone.
TEST_F(CursorAttributes, NotWarnedEachTimeTheXDistanceGoesOff) {
  set_cursor_attributes(disp2d_panel, 1);
  ASSERT_EQ(dx_active, 1);
  EXPECT_EQ(not_warned, 0);
  par(DI_2DC1S, 2);
  set_cursor_attributes(disp2d_panel, 1);
  EXPECT_EQ(not_warned, 1);
  not_warned = 0;
  set_cursor_attributes(disp2d_panel, 1);  // already off: no new warning
  EXPECT_EQ(not_warned, 0);
  // Back to crosses, so that dx_active becomes 1 again and switching the other cursor off is a new
  // transition.
  par(DI_2DC1S, 0);
  set_cursor_attributes(disp2d_panel, 1);
  par(DI_2DC2, 0);
  set_cursor_attributes(disp2d_panel, 1);
  EXPECT_EQ(not_warned, 1);
}

// On the curve stack (style 0) cursor k is drawn as four graph cursors, 4k - 3 to 4k, so k = 2
// gives 5 to 8. They have a fixed look, hence the dimmed style control, and a line style does not
// take a distance away as it does in 2D.
TEST_F(CursorAttributes, GroupsOfFourOnTheCurveStack) {
  struct Row {
    const char* name;
    int style;        // of the 3D display
    std::function<void()> given;
    int k;
    std::vector<int> coloured;  // graph cursors that took the colour
    int dx, dy;
    Look style_ctrl;
  };
  const Row kRows[] = {
      {"cursor_2_is_graph_cursors_5_to_8", 0, [] {}, 2, {5, 6, 7, 8}, 1, 1, kDimmed},
      {"a_line_style_enables_both_distances", 0, [] { par(DI_2DC2S, 2); }, 2, {5, 6, 7, 8}, 1, 1, kDimmed},
      {"the_other_cursor_off_dims_both", 0, [] { par(DI_2DC1, 0); }, 2, {5, 6, 7, 8}, 0, 0, kDimmed},
      {"the_intensity_image_has_one_cursor_each", 1, [] {}, 2, {2}, 1, 1, kEnabled},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    FreshProgram fresh;
    build();
    in_3d(r.style);
    // Above the palette numbers, so it reaches the graph unconverted and can be compared directly.
    par(DI_3DC2C, 0x00AA00);
    r.given();
    set_cursor_attributes(dd3_panel, r.k);
    const graph_window& g = grdata[2];
    // All ten are checked, because colouring a cursor outside the group would overwrite the other
    // cursor or the data point.
    for (int c = 1; c <= 10; ++c) {
      const bool want = std::find(r.coloured.begin(), r.coloured.end(), c) != r.coloured.end();
      EXPECT_EQ(cursor_attr(g, c, ui::kCursorAttrColor) == 0x00AA00, want) << c;
    }
    if (r.coloured.size() == 4) {
      EXPECT_EQ(cursor_attr(g, 5, ui::kCursorAttrCrossHair), ui::kCrossShort);
      EXPECT_EQ(cursor_attr(g, 8, ui::kCursorAttrPointStyle), ui::kPointSmallSolidSquare);
    }
    expect_looks(dd3_panel, {{D3D_C2_STYLE, r.style_ctrl}, {D3D_C2_X, kEnabled}, {D3D_C2_Y, kEnabled}});
    // The 3 is x_prec of W2, the window whose data is shown, not a setting of the 3D display's own
    // graph.
    EXPECT_EQ(attr_of(dd3_panel, D3D_C2_X, ui::kAttrPrecision), 3);
    EXPECT_EQ(dx_active, r.dx);
    EXPECT_EQ(dy_active, r.dy);
  }
}

TEST_F(CursorAttributes, TheMainWindowsCursorPanel) {
  graph_window& w = grdata[kMainGraph];
  w.panel = ui::new_panel(0, "Main", 0, 0, 300, 400);
  w.graph_ctrl = ui::new_ctrl(w.panel, ui::ControlType::kGraph, "", 0, 0);
  ASSERT_EQ(ui::set_num_cursors(w.panel, w.graph_ctrl, 3), 0);
  w.x_mult = 1e9;
  // The window's slider supplies the Y step of the cursor controls, so it needs an increment
  // before the panel is filled.
  w.vslide = &grvslide_for_test;
  grvslide_for_test.increment = 50;
  active_gr = active_wnd = &w;
  dis2d_active = 0;
  disp_attr[0].x_per_point = 2e-9;
  par(DI_2DC1S, 1);
  dp_cur->mode = 2;
  dp_cur->style = 1;
  dp_cur->color = 0x0000FF;
  // The main window's set-up, before the cursor panel is loaded: the graph's cursors only.
  set_cursor_attributes(w.panel, 1);
  set_cursor_attributes(w.panel, 2);
  set_dp_cursor_attributes(w.panel);
  EXPECT_EQ(cursor_attr(w, 1, ui::kCursorAttrCrossHair), ui::kCrossVertical);
  EXPECT_EQ(cursor_attr(w, 2, ui::kCursorAttrCrossHair), ui::kCrossLong);
  EXPECT_EQ(cursor_attr(w, 3, ui::kCursorAttrColor), 0x0000FF);
  EXPECT_EQ(cursor_attr(w, 3, ui::kCursorAttrMode), ui::kCursorSnap);
  // With the panel loaded its controls follow, the X step from the window's multiplier.
  cur_panel = controls_panel("Cursors", 2, 25);
  // The window's panel is passed, but the controls that change are those on cur_panel.
  set_cursor_attributes(w.panel, 1);
  expect_looks(cur_panel, {{4, kEnabled}, {5, kDimmed}, {13, kEnabled}, {14, kDimmed}});
  // 1e9 * 2e-9 = 2 units of the scaled axis per data point.
  EXPECT_DOUBLE_EQ(attr_of_d(cur_panel, 4, ui::kAttrIncrValue), 2.0);
  EXPECT_DOUBLE_EQ(attr_of_d(cur_panel, 5, ui::kAttrIncrValue), 50);
  // Control 7 takes over the style from DI_2DC1S, 1 for the vertical line that also dims Y and its
  // distance.
  EXPECT_EQ(shown(cur_panel, 7), 1);
}

// The multiplier counts only by its whole part and is left out below one, since a whole part of 0
// would give a step of 0. So 0.5 leaves the 4 of the level, and 3.7 gives 4 * 3 = 12 instead of
// 14.8.
TEST_F(CursorAttributes, TheXStepOfAMultiplierBelowOneIsTheLevelsIncrement) {
  xscale_multiplier = 0.5;
  disp_attr[0].x_per_point = 4;
  set_cursor_attributes(disp2d_panel, 1);
  EXPECT_DOUBLE_EQ(attr_of_d(disp2d_panel, D2D_C1_X, ui::kAttrIncrValue), 4);
  xscale_multiplier = 3.7;
  set_cursor_attributes(disp2d_panel, 1);
  EXPECT_DOUBLE_EQ(attr_of_d(disp2d_panel, D2D_C1_X, ui::kAttrIncrValue), 12);
}

// Mode 2 is on and mode 1 off, which the switch shows as mode - 1. Without data the cursor is
// hidden while its colour and style can still be set. On a horizontal line X is only an indicator.
// An x_mode of -1 means the control's mode is not checked in that row.
TEST_F(CursorAttributes, DataPointCursor) {
  struct Row {
    const char* name;
    int mode, style;
    bool data;
    std::vector<LookRow> looks;
    int crosshair, marker, x_mode;
  };
  const Row kRows[] = {
      {"on_long_cross", 2, 0, true,
       {{D2D_DP_COLOR, kEnabled}, {D2D_DP_STYLE, kEnabled}, {D2D_DP_X, kEnabled}, {D2D_DP_VALUE, kEnabled}},
       ui::kCrossLong, ui::kPointSmallSolidSquare, ui::kModeHot},
      {"on_vertical_line", 2, 1, true, {{D2D_DP_X, kEnabled}}, ui::kCrossVertical, ui::kPointSimpleDot, ui::kModeHot},
      {"on_horizontal_line", 2, 2, true, {{D2D_DP_X, kEnabled}}, ui::kCrossHorizontal, ui::kPointSimpleDot,
       ui::kModeIndicator},
      {"on_without_data", 2, 0, false, {{D2D_DP_X, kDimmed}, {D2D_DP_VALUE, kDimmed}, {D2D_DP_COLOR, kEnabled}},
       ui::kCrossNone, ui::kPointNone, -1},
      {"off", 1, 0, true,
       {{D2D_DP_COLOR, kDimmed}, {D2D_DP_STYLE, kDimmed}, {D2D_DP_X, kDimmed}, {D2D_DP_VALUE, kDimmed}},
       ui::kCrossNone, ui::kPointNone, -1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    FreshProgram fresh;
    build();
    // build has just set the flag to 1, so the row's own choice must come after it.
    measure_data_available = r.data ? 1 : 0;
    dp_cur->mode = r.mode;
    dp_cur->style = r.style;
    dp_cur->color = 0x00FF00;
    set_dp_cursor_attributes(disp2d_panel);
    for (const LookRow& l : r.looks) expect_looks(disp2d_panel, {l});
    EXPECT_EQ(shown(disp2d_panel, D2D_DP_ON), r.mode - 1);
    EXPECT_EQ(cursor_attr(g2d(), 3, ui::kCursorAttrCrossHair), r.crosshair);
    EXPECT_EQ(cursor_attr(g2d(), 3, ui::kCursorAttrPointStyle), r.marker);
    if (r.x_mode >= 0) {
      EXPECT_EQ(attr_of(disp2d_panel, D2D_DP_X, ui::kAttrCtrlMode), r.x_mode);
    }
    if (r.mode == 2) {
      EXPECT_EQ(cursor_attr(g2d(), 3, ui::kCursorAttrColor), 0x00FF00);
      EXPECT_EQ(cursor_attr(g2d(), 3, ui::kCursorAttrMode), ui::kCursorSnap);
    }
  }
}

TEST_F(CursorAttributes, DataPointCursorNoneChangesNothing) {
  // Mode 0 is neither on nor off: the call returns with controls and graph cursor untouched, shown
  // by the 7 that stays and by the default marker.
  dp_cur->mode = 0;
  (void)ui::set_ctrl_val(disp2d_panel, D2D_DP_COLOR, 7.0);
  set_dp_cursor_attributes(disp2d_panel);
  EXPECT_EQ(shown(disp2d_panel, D2D_DP_COLOR), 7);
  EXPECT_EQ(cursor_attr(g2d(), 3, ui::kCursorAttrPointStyle), ui::GraphCursor{}.point_style);
}

// On the curve stack the data point is graph cursor 9, behind the two groups of four. Number 3,
// which it has on the 2D display, must keep its default colour because it lies within the first
// group here.
TEST_F(CursorAttributes, DataPointCursorNineOnTheCurveStack) {
  in_3d(0);
  dp_cur->mode = 2;
  dp_cur->style = 4;
  dp_cur->color = 0xFF00FF;
  set_dp_cursor_attributes(dd3_panel);
  const graph_window& g = grdata[2];
  EXPECT_EQ(cursor_attr(g, 9, ui::kCursorAttrColor), 0xFF00FF);
  EXPECT_EQ(cursor_attr(g, 9, ui::kCursorAttrCrossHair), ui::kCrossShort);
  EXPECT_EQ(cursor_attr(g, 3, ui::kCursorAttrColor), ui::GraphCursor{}.color);
  EXPECT_EQ(attr_of(dd3_panel, D3D_DP_ROW, ui::kAttrCtrlMode), ui::kModeHot);
  expect_looks(dd3_panel, {{D3D_DP_ROW, kEnabled}});
}
}  // namespace
}  // namespace tpxm_test
