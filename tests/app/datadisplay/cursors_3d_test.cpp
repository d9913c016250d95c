// The 3D cursors in the UI model: default positions with and without data and the zoom
// rectangle; the nine markers of the curve stack and the three of the intensity image; limits
// stored; a refused graph-cursor call; the stored positions back after a redraw or a resize;
// the positions kept in both sets of the window; the value controls on the 3D display window
// and on the cursor panel; the cursors' colours.
#include "app/datadisplay/cursors_3d.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_mode.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/points_3d.h"
#include "app/display/trace3d.h"
#include "app/measure/display_axes.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int kValueControls = 22;  // numeric controls 1..22 on the value panels

// Builds one graph window over synthetic 3D data and lets the tests drive the cursor functions
// through the globals those functions read: the active window, the display mode, the trace and the
// work records. The UI model keeps the graph cursors, so a test can compare three places after a
// call: the graph, cur3d_work and the window's stored positions. Graph cursors count from 1 and
// cur3d_work from 0, so graph cursor n belongs to cur3d_work[n - 1].
class Cursors3dTest : public ParamSetsTest {
 protected:
  void SetUp() override {
    ParamSetsTest::SetUp();
    ui::reset();
    panel_ = ui::new_panel(0, "graph", 0, 0, 400, 300);
    graph_ = ui::new_ctrl(panel_, ui::ControlType::kGraph, "", 0, 0);
    // The curve stack needs nine: four markers for A (1 to 4), four for B (5 to 8) and the data
    // point (9). With fewer, placing B or the data point is refused.
    ASSERT_EQ(ui::set_num_cursors(panel_, graph_, 9), 0);
    // The range is wide enough for the positions placed here and spans 1010 units on both axes, a
    // number the resize test uses for its half pixels.
    ASSERT_EQ(ui::set_axis_range(panel_, graph_, ui::kRangeManual, -10, 1000, ui::kRangeManual, -10, 1000), 0);
    // The last two values are height and width: 200 pixels high, 100 wide. One pixel is therefore
    // 10.1 units in X and 5.05 in Y.
    ASSERT_EQ(ui::set_plot_area(panel_, graph_, ui::Rect{0, 0, 200, 100}), 0);
    graph_window& w = window();
    w.trace3d = &trace3d_records[0];
    w.style3d = &GRpar[0].style3d;
    w.scale = &GRpar[0].disp2;
    // Point 0 stands for X value 2 and, with a unit of 0.5, point 10 is shown as 2 + 10 * 0.5 = 7
    // in the value controls.
    w.x_first = 2;
    w.x_last = 101;
    w.x_mult = 1;
    w.x_unit = 0.5;
    // The functions under test take panel and graph ids but find the window's data through this
    // pointer, so it must be set before a cursor is placed.
    active_gr = &w;
    xscale_multiplier = 1;
    disp3d = 1;
    section = 0;
    measure_data3D_available = 1;
    // Rows start at 10 and not at 0, so a result that forgets to add the first row differs from
    // the right one.
    show(10, 19, 0, 99);
    trace3d& t = trace();
    t.x0 = 0;
    t.y0 = 0;
    t.x_step = 1;
    t.y_step = 0;
    t.x_offset = 0;
    t.y_offset = 0;
    t.compression = 1;
    t.max_count = 100000;
  }
  // Undoes SetUp in reverse order: the UI model goes first, then the parameter sets of the base
  // fixture.
  void TearDown() override {
    ui::reset();
    ParamSetsTest::TearDown();
  }
  static graph_window& window() { return grdata[kMainGraph]; }
  static trace3d& trace() { return trace3d_records[0]; }
  // Both ends of each range are included: curves 10 to 19 give a count of 10 and, counted from
  // curve 0, a total of 20. The last curve must not lie below the first, because the subtraction
  // is unsigned.
  static void show(uint32_t first_curve, uint32_t last_curve, uint16_t first_point, uint16_t last_point) {
    trace().first_curve = first_curve;
    trace().last_curve = last_curve;
    trace().curve_count = last_curve - first_curve + 1;
    trace().total_curves = last_curve + 1;
    trace().first_point = first_point;
    trace().last_point = last_point;
  }
  // Changes the record that the window's style3d pointer refers to, so the next cursor call sees
  // the new style without further setup.
  static void style(int s) { GRpar[0].style3d.style = s; }
  // Reads graph cursor n, counted from 1, back from the UI model. The check is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  ui::GraphCursor cursor(int n) const {
    ui::GraphCursor c;
    EXPECT_EQ(ui::get_graph_cursor(panel_, graph_, n, &c), 0);
    return c;
  }
  // Reads the slot of the window's present zoom level; set the zoom before calling it, or it
  // returns the position of another level.
  static cursor_position stored(int c) {
    return window().cursor_pos[static_cast<size_t>(c)][static_cast<size_t>(window().zoom)];
  }
  // A panel with the numeric value controls 1..22.
  static int value_panel(const char* title) {
    const int p = ui::new_panel(0, title, 0, 0, 300, 300);
    // Control ids are given out from 1 in order of creation. The check ties the loop index to the
    // id, since the tests address the controls by their fixed numbers.
    for (int i = 1; i <= kValueControls; ++i) EXPECT_EQ(ui::new_ctrl(p, ui::ControlType::kNumeric, "", i * 10, 0), i);
    return p;
  }
  static double value(int panel, int ctrl) {
    double v = 0;
    EXPECT_EQ(ui::get_ctrl_val(panel, ctrl, &v), 0);
    return v;
  }
  int panel_ = 0, graph_ = 0;
};

TEST_F(Cursors3dTest, DefaultsWithAndWithoutDataAndTheZoomRectangle) {
  const struct {
    const char* name;
    int16_t data;
    int zoom;
    // A quarter, three quarters and half of the shown range, in whole numbers: of 100 points 25,
    // 75 and 50, and of ten rows from row 10 on 10 + 2, 10 + 7 and 10 + 5. Without data the three
    // cursors stand on the first point and first row.
    std::array<cursor_position, 3> want;  // A, B, data point as (point, row)
  } cases[] = {
      {"with_data", 1, 0, {{{25, 12}, {75, 17}, {50, 15}}}},
      {"with_data_zoomed", 1, 2, {{{25, 12}, {75, 17}, {50, 15}}}},
      {"without_data", 0, 0, {{{0, 10}, {0, 10}, {0, 10}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    measure_data3D_available = c.data;
    window().zoom = c.zoom;
    init_3d_cursors(panel_, 0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(stored(k).point, c.want[static_cast<size_t>(k)].point) << k;
      EXPECT_EQ(stored(k).row, c.want[static_cast<size_t>(k)].row) << k;
    }
    // The rectangle covers the whole shown range in each case, with or without data, and is
    // written to the slot of the zoom level in use.
    const zoom_rectangle& z = window().zoom_rect[static_cast<size_t>(c.zoom)];
    EXPECT_EQ(z.first_point, 0u);
    EXPECT_EQ(z.first_row, 10u);
    EXPECT_EQ(z.last_point, 99u);
    EXPECT_EQ(z.last_row, 19u);
    EXPECT_EQ(cursor(1).x, 0);  // computed only: no graph cursor moved
  }
}

TEST_F(Cursors3dTest, StackMarkersStandOnTheBaselinesAndTheDataPointOnTheValue) {
  // The arguments are row, then point, the reverse of the field order in cursor_position.
  ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorA, 13, 40), 0);
  const struct {
    int gc;
    int32_t row, point;
  } marks[] = {{1, 10, 40}, {2, 13, 0}, {3, 19, 40}, {4, 13, 99}};
  for (const auto& m : marks) {
    SCOPED_TRACE(m.gc);
    const cur3d& r = cur3d_work[static_cast<size_t>(m.gc - 1)];
    EXPECT_EQ(r.row, m.row);
    EXPECT_EQ(r.point, m.point);
    double x = 0, y = 0;
    // The last argument selects the baseline of the row; the data point further down is compared
    // with false, which takes the value into account.
    get_disp_point(trace(), m.row, m.point, x, y, true);
    EXPECT_DOUBLE_EQ(cursor(m.gc).x, x);
    EXPECT_DOUBLE_EQ(cursor(m.gc).y, y);
    EXPECT_DOUBLE_EQ(r.x, x);
  }
  ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorB, 15, 60), 0);
  // B repeats A's pattern four records later: its point is read from graph cursor 5 and its row
  // from graph cursor 6.
  EXPECT_EQ(cur3d_work[4].point, 60);
  EXPECT_EQ(cur3d_work[5].row, 15);
  ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorData, 14, 30), 0);
  double x = 0, y = 0;
  get_disp_point(trace(), 14, 30, x, y, false);
  EXPECT_DOUBLE_EQ(cursor(9).y, y);
  EXPECT_EQ(cur3d_work[8].row, 14);
  // The cursor numbers run from 0 to 2; the values just outside on either side return -1.
  EXPECT_EQ(set_3d_cursor(panel_, graph_, 3, 14, 30), -1);
  EXPECT_EQ(set_3d_cursor(panel_, graph_, -1, 14, 30), -1);
}

TEST_F(Cursors3dTest, IntensityImageHasThreeCursorsOnTheAxisRange) {
  style(1);
  x_min = 0;
  x_max = 990;
  y_min = 0;
  y_max = 900;
  ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorB, 13, 33), 0);
  // The position is scaled by last minus first, not by the count: point 33 of 0 to 99 falls on
  // 330, and row 13, three rows above the first of ten, on 900 * 3 / 9 = 300.
  EXPECT_DOUBLE_EQ(cursor(2).x, 990.0 * 33 / 99);
  EXPECT_DOUBLE_EQ(cursor(2).y, 900.0 * 3 / 9);
  EXPECT_EQ(cur3d_work[1].row, 13);
  EXPECT_EQ(cur3d_work[1].point, 33);
  EXPECT_EQ(cursor(5).x, 0);  // no markers
}

TEST_F(Cursors3dTest, PositionsOutsideTheShownDataAreLimitedAndStored) {
  show(0, 127, 0, 99);
  window().cursor_pos[kCursorA][0] = {5, 5};
  ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorA, 500, 5), 0);
  // Row 500 becomes the last row shown, 127. The limited value goes to the work record of A's row
  // marker and also to the stored position, so a later redraw does not bring back 500.
  EXPECT_EQ(cur3d_work[1].row, 127);
  EXPECT_EQ(stored(kCursorA).row, 127);
  EXPECT_EQ(stored(kCursorA).point, 5);  // in range: left as it was
  // Here both values are out of range, one below and one above: row -3 becomes 0 and point 400
  // becomes 99.
  ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorData, -3, 400), 0);
  EXPECT_EQ(stored(kCursorData).row, 0);
  EXPECT_EQ(stored(kCursorData).point, 99);
}

TEST_F(Cursors3dTest, RefusedGraphCursorEndsThePlacement) {
  // Three cursors are too few for the stack, where B starts at graph cursor 5 and the data point
  // is 9. The UI model's negative result must reach the caller.
  ASSERT_EQ(ui::set_num_cursors(panel_, graph_, 3), 0);
  EXPECT_LT(set_3d_cursor(panel_, graph_, kCursorB, 12, 20), 0);
  EXPECT_LT(set_3d_cursor(panel_, graph_, kCursorData, 12, 20), 0);
  // the OpenGL style has no graph cursors to place: nothing to refuse
  style(2);
  EXPECT_EQ(set_3d_cursor(panel_, graph_, kCursorB, 12, 20), 0);
}

TEST_F(Cursors3dTest, RedrawPlacesTheDefaultsOnceDataExistThenTheStoredPositions) {
  measure_data3D_available = 0;
  set_3d_cursors(panel_, graph_);
  // Without data the request for defaults stays pending, so the first redraw that finds data
  // places them and clears the flag.
  EXPECT_EQ(window().cursor_reinit, 1);
  measure_data3D_available = 1;
  set_3d_cursors(panel_, graph_);
  EXPECT_EQ(window().cursor_reinit, 0);
  EXPECT_EQ(cur3d_work[0].point, 25);
  EXPECT_EQ(cur3d_work[5].row, 17);
  EXPECT_EQ(window().icursors[2].row, 15);  // stored into the window's sets
  // the curve stack's X range is the window's data, not the axis
  EXPECT_EQ(x_min, 2);
  EXPECT_EQ(x_max, 101);
  // Written behind the functions' back: with the flag cleared, the next redraw must take this
  // position and not the default point 75, row 17.
  window().cursor_pos[kCursorB][0] = {70, 18};
  set_3d_cursors(panel_, graph_);
  EXPECT_EQ(cur3d_work[4].point, 70);
  EXPECT_EQ(cur3d_work[5].row, 18);
  // a resize reads half a pixel of the plot area and puts them back
  window().cursor_pos[kCursorB][0] = {71, 16};
  update_3d_cursors(panel_, graph_);
  EXPECT_DOUBLE_EQ(window().half_px_x, 0.5 * 1010 / 100);  // 100 pixels wide
  EXPECT_DOUBLE_EQ(window().half_px_y, 0.5 * 1010 / 200);  // 200 high
  EXPECT_EQ(cur3d_work[4].point, 71);
}

TEST_F(Cursors3dTest, StoringKeepsOnlyThePositionFieldsOfBothSets) {
  init_grdata_cursors(&window());
  const std::array<cur3d, 9> g_before = window().gcursors;
  const std::array<cur3d, 3> i_before = window().icursors;
  // Row 10 + i and point 20 + i make each record recognisable, while the zeros and the 1.5 and 2.5
  // would show up if fields other than row and point were copied.
  for (size_t i = 0; i < 9; ++i) cur3d_work[i] = cur3d{0, 0, 0, static_cast<int32_t>(10 + i), static_cast<int32_t>(20 + i), 1.5, 2.5};
  store_3dcursors_state();
  std::array<cur3d, 9> g_want = g_before;
  // In the stack, A's row comes from record 1 and its point from record 0, B's from records 5 and
  // 4, and the data point's from record 8. The same six values go to both sets, so a change
  // between nine and three cursors keeps the positions.
  g_want[1].row = 11;
  g_want[0].point = 20;
  g_want[5].row = 15;
  g_want[4].point = 24;
  g_want[8].row = 18;
  g_want[8].point = 28;
  std::array<cur3d, 3> i_want = i_before;
  i_want[0].row = 11;
  i_want[0].point = 20;
  i_want[1].row = 15;
  i_want[1].point = 24;
  i_want[2].row = 18;
  i_want[2].point = 28;
  const auto same = [](const cur3d& a, const cur3d& b) {
    return a.partner == b.partner && a.twin == b.twin && a.hair == b.hair && a.row == b.row && a.point == b.point &&
           a.x == b.x && a.y == b.y;
  };
  for (size_t i = 0; i < 9; ++i) EXPECT_TRUE(same(window().gcursors[i], g_want[i])) << i;
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(same(window().icursors[i], i_want[i])) << i;
  // three cursors: the records of graph cursors 1 to 3
  section = 1;
  store_3dcursors_state();
  // Now B is record 1 and the data point record 2: row 11, point 21 for B, and row 12 for the data
  // point, which also reaches the nine-cursor set.
  EXPECT_EQ(window().icursors[1].row, 11);
  EXPECT_EQ(window().icursors[1].point, 21);
  EXPECT_EQ(window().gcursors[8].row, 12);
}

TEST_F(Cursors3dTest, ValueControlsOnTheDisplayWindowAndOnTheCursorPanel) {
  dd3_panel = value_panel("3D display");
  cur_panel = value_panel("Cursors");
  grdata[2].panel = panel_;  // the 3D display window's graph panel
  const struct {
    const char* name;
    int panel;
    int target;
    int data_row;
  } cases[] = {
      {"display_window", panel_, dd3_panel, kCurDataRow3d},
      {"cursor_panel", 0, cur_panel, kCurDataRowPanel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so that the second panel cannot pass on values left by the first.
    cur3d_work = {};
    cur3d_work[0].point = 10;  // A's X from graph cursor 1
    cur3d_work[1].row = 0;     // A's row from graph cursor 2
    cur3d_work[4].point = 30;
    cur3d_work[5].row = 4;
    cur3d_work[8].row = 3;
    cur3d_work[8].point = 7;
    display_cursors_state(c.panel);
    EXPECT_DOUBLE_EQ(value(c.target, kCurAX), 2 + 10 * 0.5);
    EXPECT_EQ(value(c.target, kCurARow), 1);  // rows shown 1-based
    EXPECT_DOUBLE_EQ(value(c.target, kCurBX), 2 + 30 * 0.5);
    EXPECT_EQ(value(c.target, kCurBRow), 5);
    // B minus A in shown units: 17 - 7 = 10 in X, and 5 - 1 = 4 rows.
    EXPECT_DOUBLE_EQ(value(c.target, kCurDiffX), 10);
    EXPECT_EQ(value(c.target, kCurDiffRow), 4);
    EXPECT_DOUBLE_EQ(value(c.target, kCurDataX), 2 + 7 * 0.5);
    EXPECT_EQ(value(c.target, c.data_row), 4);
    const double count = get_3Dpoint(trace(), 3, 7);
    EXPECT_EQ(value(c.target, kCurDataCount), count);
    int precision = -1;
    ASSERT_EQ(ui::get_ctrl_attr(c.target, kCurDataCount, ui::kAttrPrecision, &precision), 0);
    // The decimals follow the size of the count but stop at three.
    EXPECT_EQ(precision, std::min(get_precision(count), 3));
  }
  // three cursors read A, B and the data point from graph cursors 1 to 3; no data shows 0
  section = 1;
  measure_data3D_available = 0;
  cur3d_work[1].row = 6;
  cur3d_work[2].row = 2;
  display_cursors_state(0);
  EXPECT_EQ(value(cur_panel, kCurBRow), 7);
  EXPECT_EQ(value(cur_panel, kCurDataRowPanel), 3);
  EXPECT_EQ(value(cur_panel, kCurDataCount), 0);
}

TEST_F(Cursors3dTest, CursorColoursFromTheDisplayParameters) {
  dd3_panel = value_panel("3D display");
  grdata[2].panel = panel_;
  // The colour function has to find the graph as well as the value panel: it sets the control on
  // dd3_panel and the cursors on this graph.
  grdata[2].graph_ctrl = graph_;
  // A failed ASSERT inside the lambda leaves the lambda but not the test, so the checks after it
  // still run.
  const auto put = [](int16_t id, int v) {
    parameter_value p{};
    p.i = v;
    ASSERT_EQ(set_parameter(disp_params, id, p), 0);
  };
  put(DI_3DC1C, 4);          // a DOS colour
  put(DI_3DC2C, 0x123456);   // an RGB colour
  set_cursor_color(kCursorA);
  set_cursor_color(kCursorB);
  const int dos4 = ui::dos_color_to_rgb(4);
  EXPECT_EQ(value(dd3_panel, kCurAColor), dos4);
  EXPECT_EQ(value(dd3_panel, kCurBColor), 0x123456);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(cursor(n).color, dos4) << n;
  for (int n = 5; n <= 8; ++n) EXPECT_EQ(cursor(n).color, 0x123456) << n;
  // the intensity image colours one cursor each
  style(1);
  put(DI_3DC2C, 0x654321);
  set_cursor_color(kCursorB);
  // B is graph cursor 2 in this style. Cursor 6, one of its markers in the stack, keeps the
  // earlier colour.
  EXPECT_EQ(cursor(2).color, 0x654321);
  EXPECT_EQ(cursor(6).color, 0x123456);
}

TEST_F(Cursors3dTest, DisplayAttributesOfALevelAndTheRowMarkersOfAnInclinedStack) {
  graph_window& w = window();
  scale_par& s = *w.scale;
  s.maxcnt.set_count(900);
  s.lbline.set_count(3);
  s.bline.set_count(2);
  s.log_y = 1;
  s.trace_style = 2;
  s.point_style = 5;
  s.point_freq = 4;
  GRpar[0].style3d.offs_x = 11;
  GRpar[0].style3d.offs_y = 12;
  w.x_disp_first = 1;
  w.x_disp_last = 21;
  w.disp_points = 11;
  w.kind = 1;
  const struct {
    const char* name;
    int32_t incline, disp_points;
    bool active;
    double x_per_point;
    // The value -1 in the last case is the mark set before each call: for a window that is not the
    // active one, the markers stay untouched.
    int hair;  // of the row markers 2, 4, 6 and 8 afterwards
  } cases[] = {
      {"flat_stack", 0, 11, true, 2, ui::kCrossHorizontal},
      {"inclined_stack", 30, 11, true, 2, ui::kCrossShort},
      {"one_point", 30, 1, true, 20, ui::kCrossShort},
      {"not_the_active_window", 30, 11, false, 2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (cur3d& r : cur3d_work) r.hair = -1;
    GRpar[0].style3d.incline = c.incline;
    w.disp_points = c.disp_points;
    active_gr = c.active ? &w : &grdata[kFirstGraphWindow];
    display_attributes a{};
    // A leftover value shows that the call clears this field and does not skip it.
    a.spare = 9;
    get_display_attributes(&a, &w);
    EXPECT_EQ(a.maxcnt, 900);
    EXPECT_EQ(a.lbline, 3);
    EXPECT_EQ(a.bline, 2);
    EXPECT_EQ(a.log_y, 1);
    EXPECT_EQ(a.trace_style, 2);
    EXPECT_EQ(a.point_style, 5);
    EXPECT_EQ(a.spare, 0);
    EXPECT_EQ(a.point_freq, 4);
    EXPECT_EQ(a.offs_x, 11);
    EXPECT_EQ(a.offs_y, 12);
    EXPECT_EQ(a.incline, c.incline);
    EXPECT_DOUBLE_EQ(a.x_per_point, c.x_per_point);
    for (size_t i : {1, 3, 5, 7}) EXPECT_EQ(cur3d_work[i].hair, c.hair) << i;
    EXPECT_EQ(cur3d_work[0].hair, -1);  // the point markers keep theirs
  }
  active_gr = &w;
}

// Intensity image cursors dragged or keyed: points 0..99 on X 0..99 and rows 10..19 on Y
// 10..19, so a data position's graph position is (point, row).
TEST_F(Cursors3dTest, IntensityCursorsStepToTheDataPositionTheyReach) {
  style(1);
  ASSERT_EQ(ui::set_num_cursors(panel_, graph_, 3), 0);
  ASSERT_EQ(ui::set_axis_range(panel_, graph_, ui::kRangeManual, 0, 99, ui::kRangeManual, 10, 19), 0);
  x_min = 0;
  x_max = 99;
  y_min = 10;
  y_max = 19;
  // Set by hand because this test does not call update_3d_cursors. A cursor moved by less than
  // this distance counts as not moved.
  window().half_px_x = window().half_px_y = 0.1;
  const struct {
    const char* name;
    int cursor;           // graph cursor moved
    // A pending key holds the number of the graph cursor it applies to, and -1 means no key.
    int x_key, y_key;     // pending keys for it
    int shift;
    double x, y;          // where the graph put it
    int32_t point, row;   // the data position it takes
  } cases[] = {
      {"right_to_the_first_point_beyond", 1, -1, -1, 0, 40.3, 12, 41, 12},
      {"shift_right_one_step", 1, 1, -1, 1, 60, 12, 26, 12},
      {"right_end_jumps_to_the_last_point", 1, -1, -1, 0, 99, 12, 99, 12},
      {"left", 2, -1, -1, 0, 10.5, 17, 10, 17},
      {"up_a_row_and_a_half", 1, -1, -1, 0, 25, 15.5, 25, 16},
      {"within_half_a_pixel_goes_back", 1, -1, -1, 0, 25.05, 12.05, 25, 12},
      {"data_point_both_ways", 3, -1, -1, 0, 30.2, 14.2, 31, 15},
      {"data_point_vertical_key_keeps_x", 3, -1, 3, 0, 30.2, 14.2, 20, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same places, A at point 25, row 12, B at 75, 17 and the data point
    // at 20, 13; the direction of a movement is judged from there.
    ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorA, 12, 25), 0);
    ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorB, 17, 75), 0);
    ASSERT_EQ(set_3d_cursor(panel_, graph_, kCursorData, 13, 20), 0);
    active_cursor = c.cursor;
    x_arrow_pressed = c.x_key;
    y_arrow_pressed = c.y_key;
    shift_pressed = c.shift;
    ASSERT_EQ(ui::move_graph_cursor(panel_, graph_, c.cursor, c.x, c.y), 0);
    test_color_cursor(panel_, graph_);
    const cur3d& r = cur3d_work[static_cast<size_t>(c.cursor - 1)];
    EXPECT_EQ(r.point, c.point);
    EXPECT_EQ(r.row, c.row);
    EXPECT_DOUBLE_EQ(cursor(c.cursor).x, c.point);
    EXPECT_DOUBLE_EQ(cursor(c.cursor).y, c.row);
    EXPECT_EQ(stored(c.cursor - 1).point, c.point);
    EXPECT_EQ(stored(c.cursor - 1).row, c.row);
    // Both keys are used up by the call, or the next movement would be taken for a key press.
    EXPECT_EQ(x_arrow_pressed, -1);
    EXPECT_EQ(y_arrow_pressed, -1);
  }
}

// A graph of one point and one row, its X axis reversed: every movement ends inside the range.
TEST_F(Cursors3dTest, OnePointOneRowMovementsEnd) {
  style(1);
  // First and last are equal for points and rows, so the scaling has a span of zero and there is
  // no neighbour to step to.
  show(10, 10, 5, 5);
  ASSERT_EQ(ui::set_num_cursors(panel_, graph_, 3), 0);
  ASSERT_EQ(ui::set_axis_range(panel_, graph_, ui::kRangeManual, 0, 99, ui::kRangeManual, 0, 19), 0);
  x_min = 99;  // reversed
  x_max = 0;
  y_min = 0;
  y_max = 19;
  window().half_px_x = window().half_px_y = 0.1;
  for (int a = 1; a <= 3; ++a)
    for (const double x : {0.0, 50.0, 99.0}) {
      // With three cursors, graph cursor a is cursor number a - 1.
      ASSERT_EQ(set_3d_cursor(panel_, graph_, a - 1, 10, 5), 0);
      active_cursor = a;
      x_arrow_pressed = a;
      ASSERT_EQ(ui::move_graph_cursor(panel_, graph_, a, x, 3), 0);
      test_color_cursor(panel_, graph_);
      // Whether the graph puts the cursor at either end or in the middle, the one existing
      // position is the result. A search that never reached its end would hang here instead of
      // failing.
      EXPECT_EQ(cur3d_work[static_cast<size_t>(a - 1)].point, 5);
      EXPECT_EQ(cur3d_work[static_cast<size_t>(a - 1)].row, 10);
    }
}

}  // namespace
}  // namespace tpxm_test
