// Graph cursors: the snap rule in plot-area pixels, refusal outside the axis ranges, attachment
// by index, styles, the active cursor and the operator's drags, clicks and keys.
#include <cmath>
#include <limits>

#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::g_rec;

// A graph whose plot area is 201 pixels wide and 51 high over X 0..1000 and Y 0..10: an X pixel
// is 5 units, a Y pixel 0.2, so distances in pixels and in fractions of the ranges differ.
class GraphCursorTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    p = load_every();
    // The Rect is top, left, height, width. 201 pixel columns have 200 steps between them, hence
    // 1000 / 200 = 5 X units a step, and 51 rows give 10 / 50 = 0.2.
    ASSERT_EQ(set_plot_area(p, kGraph, {0, 0, 51, 201}), 0);
    ASSERT_EQ(set_axis_range(p, kGraph, kRangeManual, 0, 1000, kRangeManual, 0, 10), 0);
    ASSERT_EQ(set_num_cursors(p, kGraph, 2), 0);
    ASSERT_EQ(install_ctrl_callback(p, kGraph, ui_test::CtrlCallback, nullptr), 0);
  }
  GraphCursor cursor(int n = 1) const {
    GraphCursor c;
    EXPECT_EQ(get_graph_cursor(p, kGraph, n, &c), 0);
    return c;
  }
  // A snap_plot of 0 lets the cursor take points of any plot. A failed ASSERT leaves just this
  // helper, and the calling test goes on.
  void snapping(int n = 1, int snap_plot = 0) const {
    ASSERT_EQ(set_cursor_attr(p, kGraph, n, kCursorAttrMode, kCursorSnap), 0);
    ASSERT_EQ(set_cursor_attr(p, kGraph, n, kCursorAttrSnapPlot, snap_plot), 0);
  }
  // Eleven points at X 0, 100, ..., 1000, all at Y 5.
  int flat_waveform() const {
    // The round brackets matter: (11, 5) makes eleven samples of 5, while braces would make the
    // two samples 11 and 5.
    return plot_waveform(p, kGraph, std::vector<uint16_t>(11, 5), 1, 0, 0, 100, {});
  }
  static constexpr int kGraph = EVERY_CURVE;
  int p = 0;
};

// The range check comes ahead of snapping: the wave has a point within a pixel of (1000.5, 5), yet
// that position is refused and not pulled in. A drag behaves otherwise and is brought inside.
TEST_F(GraphCursorTest, APositionOutsideTheAxisRangesIsRefusedAndTheCursorStays) {
  const int wave = flat_waveform();
  snapping();
  // (310, 6) snaps to the point at X 300, which is index 3 with Y 5; the refused moves below must
  // leave both the position and the attachment.
  ASSERT_EQ(move_graph_cursor(p, kGraph, 1, 310, 6), 0);
  const struct {
    const char* name;
    double x, y;
  } kCases[] = {
      {"right_of_x", 1000.5, 5}, {"left_of_x", -1, 5},   {"above_y", 500, 10.01},
      {"below_y", 500, -0.1},    {"not_a_number", std::numeric_limits<double>::quiet_NaN(), 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(move_graph_cursor(p, kGraph, 1, c.x, c.y), kErrOutsideRange);
    const GraphCursor got = cursor();
    EXPECT_EQ(got.x, 300);
    EXPECT_EQ(got.y, 5);
    EXPECT_EQ(got.attached_plot, wave);
    EXPECT_EQ(got.attached_index, 3);
  }
  // On a log axis a position at 0 lies outside too.
  ASSERT_EQ(set_axis(p, kGraph, kAxisLeftY, {1, 100, false, true, ""}), 0);
  // Cursor 2 is used, and free, because a snapping one would take a point of the wave instead of
  // the position itself.
  ASSERT_EQ(set_cursor_attr(p, kGraph, 2, kCursorAttrMode, kCursorFree), 0);
  ASSERT_EQ(move_graph_cursor(p, kGraph, 2, 10, 10), 0);
  EXPECT_EQ(move_graph_cursor(p, kGraph, 2, 10, 0), kErrOutsideRange);
  EXPECT_EQ(cursor(2).y, 10);
}

// The table is built before its plots exist, so the rows hold functions that make them in the
// loop. In pixels_not_units, fractions of the ranges would choose the other point: 60 of 1000 is
// 0.06, while 2 of 10 is 0.2.
TEST_F(GraphCursorTest, ASnappingCursorTakesTheNearestPointInPixels) {
  using Maker = std::function<int()>;
  const auto xy = [&](std::vector<double> x, std::vector<double> y) -> Maker {
    // The inner function runs after the outer one has returned, so it copies x and y; references
    // would point at vectors that are gone.
    return [=, this] { return plot_xy(p, kGraph, x, y, 0); };
  };
  const auto wave = [&](std::vector<uint32_t> y, double x0, double dx) -> Maker {
    return [=, this] { return plot_waveform(p, kGraph, y, 1, 0, x0, dx, {}); };
  };
  const auto polygon = [&](std::vector<float> x, std::vector<uint16_t> y) -> Maker {
    return [=, this] { return plot_polygon(p, kGraph, x, y, 0, 0); };
  };
  const struct {
    const char* name;
    std::vector<Maker> plots;
    int snap_plot;         // index into the plots + 1, 0 any
    // In points_outside_the_ranges_are_passed_over, the point at X 1200 is 42 pixels from the
    // cursor put at 990 and the one at 700 is 58. The farther one is taken, because the nearer is
    // not shown.
    double x, y;           // where the cursor is put
    double want_x, want_y;
    // A line has no points to offer, so in nothing_to_snap_to the cursor takes the position it was
    // given and reports -1 for plot and index.
    int want_plot;         // index into the plots, -1 none
    int want_index;
  } kCases[] = {
      // (560, 5) lies 12 pixels away, (500, 7) 10: pixels decide, not fractions of the ranges.
      {"pixels_not_units", {wave({5}, 560, 1), xy({500}, {7})}, 0, 500, 5, 500, 7, 1, 0},
      {"waveform_point", {wave({1, 2, 3, 9}, 100, 100)}, 0, 290, 2.6, 300, 3, 0, 2},
      // The first vertex of a closed curve lies on its baseline.
      {"polygon_baseline_vertex", {polygon({300, 300, 400, 500, 500}, {0, 8, 9, 7, 0})}, 0, 310, 1, 300, 0, 0, 0},
      {"polygon_vertex", {polygon({300, 300, 400, 500, 500}, {0, 8, 9, 7, 0})}, 0, 420, 8.4, 400, 9, 0, 2},
      {"tie_goes_to_the_lower_handle", {xy({600}, {5}), xy({600}, {5})}, 0, 590, 5, 600, 5, 0, 0},
      {"tie_goes_to_the_lower_index", {xy({510, 490}, {5, 5})}, 0, 500, 5, 510, 5, 0, 0},
      {"points_outside_the_ranges_are_passed_over", {xy({1200, 700}, {5, 5})}, 0, 990, 5, 700, 5, 0, 1},
      {"only_the_snap_plot", {xy({500}, {5}), xy({900}, {1})}, 2, 500, 5, 900, 1, 1, 0},
      {"nothing_to_snap_to", {[&] { return plot_line(p, kGraph, 0, 0, 1000, 10, 0); }}, 0, 250, 2.5, 250, 2.5, -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(delete_graph_plot(p, kGraph, -1), 0);
    std::vector<int> handles;
    for (const Maker& m : c.plots) handles.push_back(m());
    // Handles are known once the plots are made, so the table's numbers are turned into them here:
    // snap_plot 2 is handles[1], and 0 passes through as any plot. In only_the_snap_plot this
    // sends the cursor to (900, 1) although a point of the other plot lies right under it.
    snapping(1, c.snap_plot == 0 ? 0 : handles[static_cast<size_t>(c.snap_plot - 1)]);
    ASSERT_EQ(move_graph_cursor(p, kGraph, 1, c.x, c.y), 0);
    const GraphCursor got = cursor();
    EXPECT_DOUBLE_EQ(got.x, c.want_x);
    EXPECT_DOUBLE_EQ(got.y, c.want_y);
    int plot = 0, index = 0;
    ASSERT_EQ(get_graph_cursor_index(p, kGraph, 1, &plot, &index), 0);
    EXPECT_EQ(plot, c.want_plot < 0 ? -1 : handles[static_cast<size_t>(c.want_plot)]);
    EXPECT_EQ(index, c.want_index);
  }
}

// Indexes count from 0, so the wave's eleven points end at 10 and 11 is refused. A refused call
// leaves the attachment at index 3, which the loop reads back after each row.
TEST_F(GraphCursorTest, ACursorPutOnAPlotIndexAttachesToItExactly) {
  const int wave = flat_waveform();
  const int line = plot_line(p, kGraph, 0, 0, 1, 1, 0);
  int plot = 0, index = 0;
  ASSERT_EQ(get_graph_cursor_index(p, kGraph, 1, &plot, &index), 0);
  EXPECT_EQ(plot, -1);   // a free cursor sits on no point
  EXPECT_EQ(index, -1);
  ASSERT_EQ(set_graph_cursor_index(p, kGraph, 1, wave, 3), 0);   // whatever its mode
  EXPECT_EQ(cursor().x, 300);
  EXPECT_EQ(cursor().y, 5);
  const struct {
    const char* name;
    int plot, index, want;
  } kCases[] = {{"no_such_plot", wave + 10, 0, kErrBadPlot},
                {"index_past_the_end", wave, 11, kErrIndexRange},
                {"negative_index", wave, -1, kErrIndexRange},
                {"plot_without_points", line, 0, kErrBadArgument}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_graph_cursor_index(p, kGraph, 1, c.plot, c.index), c.want);
    ASSERT_EQ(get_graph_cursor_index(p, kGraph, 1, &plot, &index), 0);
    EXPECT_EQ(plot, wave);
    EXPECT_EQ(index, 3);
  }
  // A point outside the shown range is refused; nothing moves.
  ASSERT_EQ(set_axis_range(p, kGraph, kRangeManual, 0, 250, kRangeUnchanged, 0, 0), 0);
  // Index 4 lies at X 400, beyond the new end of 250. The cursor stays at 300, which is now
  // outside too: a change of range does not move it.
  EXPECT_EQ(set_graph_cursor_index(p, kGraph, 1, wave, 4), kErrOutsideRange);
  EXPECT_EQ(cursor().x, 300);
  // When its plot goes, or it becomes free, it sits on nothing and stays where it was.
  ASSERT_EQ(set_graph_cursor_index(p, kGraph, 1, wave, 1), 0);
  ASSERT_EQ(delete_graph_plot(p, kGraph, wave), 0);
  ASSERT_EQ(get_graph_cursor_index(p, kGraph, 1, &plot, &index), 0);
  EXPECT_EQ(plot, -1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(cursor().x, 100);
  const int again = flat_waveform();
  ASSERT_EQ(set_graph_cursor_index(p, kGraph, 1, again, 2), 0);
  ASSERT_EQ(set_cursor_attr(p, kGraph, 1, kCursorAttrMode, kCursorFree), 0);
  ASSERT_EQ(get_graph_cursor_index(p, kGraph, 1, &plot, &index), 0);
  EXPECT_EQ(plot, -1);
}

// The rows run on one cursor, and the reads after the loop expect the last accepted value of an
// attribute: short_cross, simple_dot, navy and hidden. An accepted row of the same kind placed
// after these changes what is read.
TEST_F(GraphCursorTest, StylesColoursAndTheActiveCursorAreKept) {
  const struct {
    const char* name;
    int attr, value, want_rc;
  } kCases[] = {
      {"long_cross", kCursorAttrCrossHair, kCrossLong, kOk},
      {"vertical_line", kCursorAttrCrossHair, kCrossVertical, kOk},
      {"horizontal_line", kCursorAttrCrossHair, kCrossHorizontal, kOk},
      {"no_cross", kCursorAttrCrossHair, kCrossNone, kOk},
      {"short_cross", kCursorAttrCrossHair, kCrossShort, kOk},
      {"cross_hair_5", kCursorAttrCrossHair, 5, kErrBadArgument},
      {"no_marker", kCursorAttrPointStyle, kPointNone, kOk},
      {"small_solid_square", kCursorAttrPointStyle, kPointSmallSolidSquare, kOk},
      {"simple_dot", kCursorAttrPointStyle, kPointSimpleDot, kOk},
      {"marker_23", kCursorAttrPointStyle, 23, kErrBadArgument},
      {"transparent", kCursorAttrColor, kColorTransparent, kOk},
      {"navy", kCursorAttrColor, 0x000080, kOk},
      {"colour_past_rgb", kCursorAttrColor, 0x1000001, kErrBadArgument},
      {"snap", kCursorAttrMode, kCursorSnap, kOk},
      {"mode_0", kCursorAttrMode, 0, kErrBadArgument},
      {"hidden", kCursorAttrVisible, 0, kOk},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int before = 0, got = 0;
    ASSERT_EQ(get_cursor_attr(p, kGraph, 2, c.attr, &before), 0);
    EXPECT_EQ(set_cursor_attr(p, kGraph, 2, c.attr, c.value), c.want_rc);
    ASSERT_EQ(get_cursor_attr(p, kGraph, 2, c.attr, &got), 0);
    EXPECT_EQ(got, c.want_rc == kOk ? c.value : before);
  }
  EXPECT_EQ(set_cursor_attr(p, kGraph, 2, 99, 0), kErrBadAttribute);
  EXPECT_EQ(set_cursor_attr(p, kGraph, 3, kCursorAttrColor, 0), kErrIndexRange);
  const GraphCursor got = cursor(2);
  EXPECT_EQ(got.crosshair, kCrossShort);
  EXPECT_EQ(got.point_style, kPointSimpleDot);
  EXPECT_EQ(got.color, 0x000080);
  EXPECT_FALSE(got.visible);
  // The active cursor: the first of a new set, kept within the cursors there are.
  int active = -1;
  ASSERT_EQ(get_active_graph_cursor(p, kGraph, &active), 0);
  EXPECT_EQ(active, 1);
  ASSERT_EQ(set_active_graph_cursor(p, kGraph, 2), 0);
  EXPECT_EQ(set_active_graph_cursor(p, kGraph, 3), kErrIndexRange);
  ASSERT_EQ(get_active_graph_cursor(p, kGraph, &active), 0);
  EXPECT_EQ(active, 2);
  // Fewer cursors pull the active number down with them: 2 becomes 1 when one cursor is left, and
  // 0 stands for none.
  ASSERT_EQ(set_num_cursors(p, kGraph, 1), 0);
  ASSERT_EQ(get_active_graph_cursor(p, kGraph, &active), 0);
  EXPECT_EQ(active, 1);
  ASSERT_EQ(set_num_cursors(p, kGraph, 0), 0);
  ASSERT_EQ(get_active_graph_cursor(p, kGraph, &active), 0);
  EXPECT_EQ(active, 0);
}

// A free cursor steps by one pixel, 5 in X or 0.2 in Y; a snapping one goes to the neighbouring
// point of its plot and does not follow Up. For a free cursor Shift makes no difference, while
// Ctrl stops the move.
TEST_F(GraphCursorTest, KeysMoveTheActiveCursorAPixelOrAPointAndCommit) {
  const int wave = flat_waveform();
  const struct {
    const char* name;
    bool snap;
    // With X 150 to 850 the points from 200 to 800 are shown: Home and End go to these two, and
    // Right at index 8 stays at 800 because the point at 900 is hidden.
    double x0, x1;         // the X range
    int start_index;       // snapping: the point it starts on; free: it starts at (500, 5)
    int key;
    double want_x, want_y;
    bool moved;
  } kCases[] = {
      {"free_right", false, 0, 1000, 0, kKeyRight, 505, 5, true},
      {"free_left", false, 0, 1000, 0, kKeyLeft, 495, 5, true},
      {"free_up", false, 0, 1000, 0, kKeyUp, 500, 5.2, true},
      {"free_down", false, 0, 1000, 0, kKeyDown, 500, 4.8, true},
      {"free_shift_right", false, 0, 1000, 0, kKeyRight | kKeyShift, 505, 5, true},
      {"free_home", false, 0, 1000, 0, kKeyHome, 0, 5, true},
      {"free_end", false, 0, 1000, 0, kKeyEnd, 1000, 5, true},
      {"free_ctrl_right_is_no_move", false, 0, 1000, 0, kKeyRight | kKeyCtrl, 500, 5, false},
      {"snap_right", true, 0, 1000, 5, kKeyRight, 600, 5, true},
      {"snap_left", true, 0, 1000, 5, kKeyLeft, 400, 5, true},
      {"snap_up_stays", true, 0, 1000, 5, kKeyUp, 500, 5, false},
      {"snap_home_first_shown", true, 150, 850, 5, kKeyHome, 200, 5, true},
      {"snap_end_last_shown", true, 150, 850, 5, kKeyEnd, 800, 5, true},
      {"snap_right_at_the_last_shown", true, 150, 850, 8, kKeyRight, 800, 5, false},
      {"snap_left_at_the_first", true, 0, 1000, 0, kKeyLeft, 0, 5, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The range is set first, because a cursor cannot be put on a position or a point outside it.
    ASSERT_EQ(set_axis_range(p, kGraph, kRangeManual, c.x0, c.x1, kRangeUnchanged, 0, 0), 0);
    ASSERT_EQ(set_cursor_attr(p, kGraph, 1, kCursorAttrMode, c.snap ? kCursorSnap : kCursorFree), 0);
    if (c.snap) {
      ASSERT_EQ(set_graph_cursor_index(p, kGraph, 1, wave, c.start_index), 0);
    } else {
      ASSERT_EQ(move_graph_cursor(p, kGraph, 1, 500, 5), 0);
    }
    g_rec.calls.clear();
    EXPECT_EQ(operate_key(p, kGraph, c.key), 0);
    const GraphCursor got = cursor();
    // Steps of 0.2 lead to 5.2 and 4.8, which have no exact binary form, hence the small
    // tolerance.
    EXPECT_NEAR(got.x, c.want_x, 1e-9);
    EXPECT_NEAR(got.y, c.want_y, 1e-9);
    // The key reaches the callback first, with its code; a move is committed.
    ASSERT_FALSE(g_rec.calls.empty());
    EXPECT_EQ(g_rec.calls[0].event, kEventKeyPress);
    EXPECT_EQ(g_rec.calls[0].e1, c.key);
    // moved also decides the events: a key that leaves the cursor in place, like Right at the last
    // shown point, is reported without a commit.
    const std::vector<int> want =
        c.moved ? std::vector<int>{kEventKeyPress, kEventCommit} : std::vector<int>{kEventKeyPress};
    EXPECT_EQ(ui_test::events_of(p, kGraph), want);
  }
  // A callback that swallows the key keeps the cursor where it is.
  ASSERT_EQ(move_graph_cursor(p, kGraph, 1, 500, 5), 0);
  g_rec.calls.clear();
  g_rec.swallow_event = kEventKeyPress;
  // The result is 1 where the callback swallowed the key and 0 where the graph went on to deal
  // with it.
  EXPECT_EQ(operate_key(p, kGraph, kKeyRight), 1);
  EXPECT_EQ(cursor().x, 500);
  EXPECT_EQ(ui_test::events_of(p, kGraph), std::vector<int>{kEventKeyPress});
  // The keys move the active cursor only.
  g_rec.swallow_event = -1;
  // Cursor 2 is still free, so its step from 100 is one pixel, to 105, and not the next point at
  // 200.
  ASSERT_EQ(set_active_graph_cursor(p, kGraph, 2), 0);
  ASSERT_EQ(move_graph_cursor(p, kGraph, 2, 100, 1), 0);
  EXPECT_EQ(operate_key(p, kGraph, kKeyRight), 0);
  EXPECT_EQ(cursor(1).x, 500);
  EXPECT_EQ(cursor(2).x, 105);
}

// A drag is brought inside the ranges where move_graph_cursor would refuse: X 2000 becomes 1000,
// and snapping then takes index 10 at (1000, 5).
TEST_F(GraphCursorTest, ADragEndsWithTheCursorActiveInsideTheRangesAndACommit) {
  const int wave = flat_waveform();
  snapping(2);
  g_rec.calls.clear();
  EXPECT_EQ(operate_cursor_drag(p, kGraph, 2, 2000, 7), 0);   // dragged beyond the right end
  const GraphCursor got = cursor(2);
  EXPECT_EQ(got.x, 1000);
  EXPECT_EQ(got.y, 5);
  EXPECT_EQ(got.attached_plot, wave);
  EXPECT_EQ(got.attached_index, 10);
  int active = 0;
  ASSERT_EQ(get_active_graph_cursor(p, kGraph, &active), 0);
  EXPECT_EQ(active, 2);
  EXPECT_EQ(ui_test::events_of(p, kGraph), std::vector<int>{kEventCommit});
  ASSERT_EQ(set_ctrl_attr(p, kGraph, kAttrDimmed, 1), 0);
  EXPECT_EQ(operate_cursor_drag(p, kGraph, 1, 10, 1), kErrNotOperable);
  EXPECT_EQ(cursor(1).x, 0);
}

// The position is given in axis units and reaches the callback in pixels. X 500 is 100 pixels from
// the left, and Y 5 is (10 - 5) / 0.2 = 25 pixels from the top, since Y grows upwards.
TEST_F(GraphCursorTest, AClickReachesTheCallbackThenBringsTheActiveCursor) {
  g_rec.calls.clear();
  EXPECT_EQ(operate_graph_click(p, kGraph, 500, 5), 0);
  ASSERT_EQ(g_rec.calls.size(), 2u);
  // Positions in the panel's client area: the control sits at top 60, left 360.
  EXPECT_EQ(g_rec.calls[0].event, kEventLeftClick);
  EXPECT_EQ(g_rec.calls[0].e1, 60 + 25);
  EXPECT_EQ(g_rec.calls[0].e2, 360 + 100);
  EXPECT_EQ(g_rec.calls[1].event, kEventCommit);
  EXPECT_EQ(cursor().x, 500);
  EXPECT_EQ(cursor().y, 5);
  g_rec.calls.clear();
  g_rec.swallow_event = kEventLeftClick;
  EXPECT_EQ(operate_graph_click(p, kGraph, 100, 1), 1);
  EXPECT_EQ(cursor().x, 500);
  EXPECT_EQ(ui_test::events_of(p, kGraph), std::vector<int>{kEventLeftClick});
}

}  // namespace
