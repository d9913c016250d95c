// Graph axes: ranges by mode and their read-back, axis attributes, the graph's look, the
// numbers callers keep, the plot area and the refresh switch.
#include <cmath>
#include <limits>

#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::UiTest;

struct Range {
  double lo, hi;
  bool operator==(const Range&) const = default;
};

// A failed read is reported with EXPECT, because ASSERT returns without a value and cannot stand
// in a function that returns one. The caller then compares whatever r holds.
Range range_of(int p, int axis) {
  Range r{};
  EXPECT_EQ(get_axis_range(p, EVERY_CURVE, axis, &r.lo, &r.hi), 0);
  return r;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows run in order on one graph and share its state: x_unchanged expects X {0, 10} because
// both_manual left it there. Adding, dropping or moving a row changes what later rows must expect.
TEST_F(UiTest, AxisRangesAreSetByModeAndReadBackAsTheGraphHoldsThem) {
  const int p = load_every();
  ASSERT_GT(plot_xy(p, EVERY_CURVE, {2, 8}, {30, 70}, 0), 0);   // the data span
  const struct {
    const char* name;
    // The numbers beside a mode count where the mode is manual: x_unchanged passes 99 and 1,
    // y_unchanged passes two NaNs, and both calls return kOk.
    int x_mode;
    double x0, x1;
    int y_mode;
    double y0, y1;
    int want_rc;
    // The two axes are judged apart, so an error code does not mean that nothing changed.
    // reversed_y_refused passes X 0 to 1 and Y 9 to 2: the call returns kErrBadArgument and Y
    // stays {1, 2}, yet X moves from {2, 8} to {0, 1}.
    Range want_x, want_y;
  } kCases[] = {
      {"both_manual", kRangeManual, 0, 10, kRangeManual, 0, 100, kOk, {0, 10}, {0, 100}},
      {"x_unchanged", kRangeUnchanged, 99, 1, kRangeManual, 5, 50, kOk, {0, 10}, {5, 50}},
      {"y_unchanged", kRangeManual, -4, 4, kRangeUnchanged, kNaN, kNaN, kOk, {-4, 4}, {5, 50}},
      {"x_follows_the_data", kRangeAuto, 0, 0, kRangeUnchanged, 0, 0, kOk, {2, 8}, {5, 50}},
      {"empty_x_refused", kRangeManual, 3, 3, kRangeManual, 1, 2, kErrBadArgument, {2, 8}, {1, 2}},
      {"reversed_y_refused", kRangeManual, 0, 1, kRangeManual, 9, 2, kErrBadArgument, {0, 1}, {1, 2}},
      {"not_finite_refused", kRangeManual, kNaN, 1, kRangeUnchanged, 0, 0, kErrBadArgument, {0, 1}, {1, 2}},
      {"unknown_mode", 7, 0, 1, kRangeUnchanged, 0, 0, kErrBadArgument, {0, 1}, {1, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_axis_range(p, EVERY_CURVE, c.x_mode, c.x0, c.x1, c.y_mode, c.y0, c.y1), c.want_rc);
    EXPECT_EQ(range_of(p, kAxisX), c.want_x);
    EXPECT_EQ(range_of(p, kAxisLeftY), c.want_y);
  }
  EXPECT_EQ(set_axis_range(p, EVERY_LEVEL, kRangeManual, 0, 1, kRangeManual, 0, 1), kErrAttrNotForType);
}

// A bottom of zero or less has no place on a log scale, so the call takes the new top and joins it
// to the bottom already held: with {10, 1000} held, 0 to 5000 becomes {10, 5000}. Here too the
// rows build on each other.
TEST_F(UiTest, ALogAxisGivenABottomOfZeroOrLessKeepsItsOldBottom) {
  const int p = load_every();
  ASSERT_EQ(set_axis(p, EVERY_CURVE, kAxisLeftY, {10, 1000, false, true, ""}), 0);
  const struct {
    const char* name;
    double bottom, top;
    Range want;
  } kCases[] = {
      {"zero_bottom", 0, 5000, {10, 5000}},
      {"negative_bottom", -3, 200, {10, 200}},
      {"positive_bottom_taken", 0.5, 200, {0.5, 200}},
      {"old_bottom_above_the_new_top", 0, 0.2, {0.5, 200}},   // nothing changes
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The result is kOk in the last row as well, where the held bottom 0.5 lies above the new top
    // 0.2 and the range {0.5, 200} stays; a caller has to read the range back to learn that.
    EXPECT_EQ(set_axis_range(p, EVERY_CURVE, kRangeUnchanged, 0, 0, kRangeManual, c.bottom, c.top), kOk);
    EXPECT_EQ(range_of(p, kAxisLeftY), c.want);
  }
  AxisSettings got;
  ASSERT_EQ(get_axis(p, EVERY_CURVE, kAxisLeftY, &got), 0);
  EXPECT_TRUE(got.log);
}

TEST_F(UiTest, AxisAttributesAreStoredAndRead) {
  const int p = load_every();
  // Each row starts from default settings and changes the fields it is about, so it does not
  // inherit what the row before it stored: integer_axis does not carry over the exponent of -9
  // from time_axis_precision.
  const auto with = [](auto change) {
    AxisSettings a;
    change(a);
    return a;
  };
  const struct {
    const char* name;
    int axis;
    AxisSettings a;
    int want;
  } kCases[] = {
      {"divisions_automatic", kAxisX, with([](AxisSettings& a) { a.divisions = -1; }), kOk},
      {"divisions_eight", kAxisLeftY, with([](AxisSettings& a) { a.divisions = 8; }), kOk},
      {"time_axis_precision", kAxisX, with([](AxisSettings& a) { a.precision = -1; a.exponent = -9; }), kOk},
      {"integer_axis", kAxisX, with([](AxisSettings& a) { a.precision = 0; a.divisions = 42; }), kOk},
      {"reversed_with_grids", kAxisLeftY,
       with([](AxisSettings& a) { a.reversed = true; a.grid = true; a.minor_grid = true; }), kOk},
      {"named_without_labels", kAxisX, with([](AxisSettings& a) { a.label = "Time [ns]"; a.labels_visible = false; }), kOk},
      {"divisions_zero", kAxisX, with([](AxisSettings& a) { a.divisions = 0; }), kErrBadArgument},
      {"divisions_past_100", kAxisX, with([](AxisSettings& a) { a.divisions = 101; }), kErrBadArgument},
      {"precision_below_auto", kAxisX, with([](AxisSettings& a) { a.precision = -2; }), kErrBadArgument},
      {"precision_past_15", kAxisX, with([](AxisSettings& a) { a.precision = 16; }), kErrBadArgument},
      {"scientific_labels", kAxisX, with([](AxisSettings& a) { a.format = kFormatScientific; }), kOk},
      {"engineering_labels", kAxisX, with([](AxisSettings& a) { a.format = kFormatEngineering; a.precision = 2; }),
       kOk},
      {"hex_labels", kAxisX, with([](AxisSettings& a) { a.format = kFormatHex; }), kErrBadArgument},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A refused row must read these settings back. For precision_past_15 that is the axis as
    // named_without_labels left it, since the refusals in between stored nothing.
    AxisSettings before;
    ASSERT_EQ(get_axis(p, EVERY_CURVE, c.axis, &before), 0);
    EXPECT_EQ(set_axis(p, EVERY_CURVE, c.axis, c.a), c.want);
    AxisSettings got;
    ASSERT_EQ(get_axis(p, EVERY_CURVE, c.axis, &got), 0);
    const AxisSettings& want = c.want == kOk ? c.a : before;
    // Compared field by field, so that a failure names the field. These are the nine that the rows
    // change; a further one used in a row needs its own line here.
    EXPECT_EQ(got.divisions, want.divisions);
    EXPECT_EQ(got.precision, want.precision);
    EXPECT_EQ(got.exponent, want.exponent);
    EXPECT_EQ(got.format, want.format);
    EXPECT_EQ(got.reversed, want.reversed);
    EXPECT_EQ(got.grid, want.grid);
    EXPECT_EQ(got.minor_grid, want.minor_grid);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.labels_visible, want.labels_visible);
  }
}

TEST_F(UiTest, TheGraphsLookIsKeptInItsAttributes) {
  const int p = load_every();
  const struct {
    int attr;
    int value, want_rc;
  } kCases[] = {
      {kAttrPlotBgColor, 0x000000, kOk}, {kAttrGridColor, 0xC0C0C0, kOk}, {kAttrAxisLabelSize, 13, kOk},
      {kAttrAxisNameSize, 8, kOk},       {kAttrAxisLabelSize, 0, kErrBadArgument},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attr);
    int before = 0, got = 0;
    ASSERT_EQ(get_ctrl_attr(p, EVERY_CURVE, c.attr, &before), 0);
    EXPECT_EQ(set_ctrl_attr(p, EVERY_CURVE, c.attr, c.value), c.want_rc);
    ASSERT_EQ(get_ctrl_attr(p, EVERY_CURVE, c.attr, &got), 0);
    EXPECT_EQ(got, c.want_rc == kOk ? c.value : before);
  }
  EXPECT_EQ(set_ctrl_attr(p, EVERY_LEVEL, kAttrPlotBgColor, 0), kErrAttrNotForType);
  // Numbers without a meaning to the graph are kept as they come.
  double v = -1;
  // A number that was not set yet has no default: reading it is an error, which keeps it apart
  // from a stored 0. v starts at -1, so the 0 read later must come from the graph.
  EXPECT_EQ(get_graph_number(p, EVERY_CURVE, 1142, &v), kErrBadAttribute);
  ASSERT_EQ(set_graph_number(p, EVERY_CURVE, 1142, 0), 0);
  ASSERT_EQ(get_graph_number(p, EVERY_CURVE, 1142, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(set_graph_number(p, EVERY_CURVE, 1142, kNaN), kErrBadArgument);
}

// The margins around the derived area are fixed: widening the control from 260 to 400 adds the
// same 140 to the plot area. A set area replaces the derived one until an empty Rect is given.
TEST_F(UiTest, ThePlotAreaFollowsTheControlsSizeUnlessOneIsSet) {
  const int p = load_every();
  Rect a;
  ASSERT_EQ(get_plot_area(p, EVERY_CURVE, &a), 0);
  const Rect derived = plot_area_for(200, 260);
  EXPECT_EQ(a.height, derived.height);
  EXPECT_EQ(a.width, derived.width);
  EXPECT_LT(a.width, 260);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_CURVE, kAttrWidth, 400), 0);
  ASSERT_EQ(get_plot_area(p, EVERY_CURVE, &a), 0);
  EXPECT_EQ(a.width, derived.width + 140);
  ASSERT_EQ(set_plot_area(p, EVERY_CURVE, {5, 6, 70, 80}), 0);
  ASSERT_EQ(get_plot_area(p, EVERY_CURVE, &a), 0);
  EXPECT_EQ(a.top, 5);
  EXPECT_EQ(a.left, 6);
  EXPECT_EQ(a.height, 70);
  EXPECT_EQ(a.width, 80);
  // An empty Rect means derived again, and the size is worked out from the present width of 400,
  // not from the 260 the control was loaded with.
  ASSERT_EQ(set_plot_area(p, EVERY_CURVE, {}), 0);
  ASSERT_EQ(get_plot_area(p, EVERY_CURVE, &a), 0);
  EXPECT_EQ(a.width, derived.width + 140);
  EXPECT_EQ(set_plot_area(p, EVERY_CURVE, {0, 0, -1, 5}), kErrBadArgument);
  // A control too small for its margins has an empty plot area.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_CURVE, kAttrHeight, 10), 0);
  ASSERT_EQ(get_plot_area(p, EVERY_CURVE, &a), 0);
  EXPECT_EQ(a.height, 0);
}

// With refresh off the plots still change at once and return their handles, while the drawing and
// the notice to observers are held back. Turning it on settles them with a single redraw and a
// single kCtrlGraph change.
TEST_F(UiTest, AThousandChangesWithRefreshOffDrawOnceWhenItComesOn) {
  const int p = load_every();
  int views_told = 0;
  const int observer = add_observer([&](const Change& c) {
    if (c.kind == ChangeKind::kCtrlGraph && c.ctrl == EVERY_CURVE) ++views_told;
  });
  const auto redraws = [&] {
    int n = -1;
    EXPECT_EQ(get_graph_redraws(p, EVERY_CURVE, &n), 0);
    return n;
  };
  // Counting from here leaves out whatever redraws the loading of the panel made.
  const int start = redraws();
  ASSERT_EQ(set_graph_refresh(p, EVERY_CURVE, false), 0);
  const std::vector<uint16_t> y{1, 2, 3};
  for (int i = 0; i < 1000; ++i) {
    const int h = plot_waveform(p, EVERY_CURVE, y, 1, 0, 0, 1, {});
    ASSERT_GT(h, 0);
    // The odd rounds delete the plot they made, so 1500 changes leave 500 plots; additions and
    // deletions alike have to stay undrawn.
    if (i % 2 == 1) {
      ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, h), 0);
    }
  }
  ASSERT_EQ(set_axis_range(p, EVERY_CURVE, kRangeManual, 0, 5, kRangeManual, 0, 5), 0);
  (void)process_system_events();
  // Running the loop must not draw either: a graph with refresh off waits for the switch, not for
  // the next pass as a delayed deletion does.
  EXPECT_EQ(redraws(), start);
  EXPECT_EQ(views_told, 0);
  bool on = true;
  ASSERT_EQ(get_graph_refresh(p, EVERY_CURVE, &on), 0);
  EXPECT_FALSE(on);
  ASSERT_EQ(set_graph_refresh(p, EVERY_CURVE, true), 0);
  EXPECT_EQ(redraws(), start + 1);
  EXPECT_EQ(views_told, 1);
  // On again draws nothing; a change with refresh on draws once.
  ASSERT_EQ(set_graph_refresh(p, EVERY_CURVE, true), 0);
  EXPECT_EQ(redraws(), start + 1);
  ASSERT_GT(plot_line(p, EVERY_CURVE, 0, 0, 1, 1, 0), 0);
  EXPECT_EQ(redraws(), start + 2);
  // The observer refers to the local views_told, so it has to be gone before that variable is.
  remove_observer(observer);
}

// A refused value leaves the last accepted one, so the rows depend on their order: state 2 is
// refused and kWindowNormal stays, -1 is refused and 17 stays.
TEST_F(UiTest, PanelsKeepTheirWindowStateAndScrollBarWidth) {
  const int p = load_every();
  const struct {
    int attr, value, want_rc, want;
  } kCases[] = {
      {kAttrWindowState, kWindowMaximized, kOk, kWindowMaximized},
      {kAttrWindowState, kWindowNormal, kOk, kWindowNormal},
      {kAttrWindowState, 2, kErrBadArgument, kWindowNormal},
      {kAttrVScrollBarWidth, 17, kOk, 17},
      {kAttrVScrollBarWidth, -1, kErrBadArgument, 17},
  };
  int got = -1;
  ASSERT_EQ(get_panel_attr(p, kAttrVScrollBarWidth, &got), 0);
  EXPECT_EQ(got, 0);   // without a scroll bar
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(set_panel_attr(p, c.attr, c.value), c.want_rc);
    ASSERT_EQ(get_panel_attr(p, c.attr, &got), 0);
    EXPECT_EQ(got, c.want);
  }
  EXPECT_FALSE(resize_events_suppressed());
  set_resize_events_suppressed(true);
  EXPECT_TRUE(resize_events_suppressed());
  // The program's own resize delivers no event, switch or not.
  ui_test::g_rec.calls.clear();
  ASSERT_EQ(set_panel_size(p, 300, 500), 0);
  EXPECT_TRUE(ui_test::events_of(p, 0).empty());
  reset();
  EXPECT_FALSE(resize_events_suppressed());
}

}  // namespace
