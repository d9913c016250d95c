// Graph controls: plots, axis ranges, snapping cursors and annotations as data.
#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::UiTest;

TEST_F(UiTest, GraphsHoldTheirPlots) {
  const int p = load_every();
  const int wave = plot_waveform(p, EVERY_CURVE, {1, 4, 2}, 10, 0.5, 0xFF0000);
  const int line = plot_line(p, EVERY_CURVE, 0, 0, 1, 1, 0x00FF00);
  const int text = plot_text(p, EVERY_CURVE, 2, 3, "peak", 0);
  ASSERT_GT(wave, 0);
  EXPECT_EQ(line, wave + 1);
  std::vector<int> plots;
  ASSERT_EQ(get_graph_plots(p, EVERY_CURVE, &plots), 0);
  EXPECT_EQ(plots, (std::vector<int>{wave, line, text}));
  Plot got;
  ASSERT_EQ(get_plot(p, EVERY_CURVE, wave, &got), 0);
  EXPECT_EQ(got.kind, PlotKind::kWaveform);
  EXPECT_EQ(got.y, (std::vector<double>{1, 4, 2}));
  EXPECT_DOUBLE_EQ(got.dx, 0.5);
  ASSERT_EQ(set_plot_color(p, EVERY_CURVE, text, 0x123456), 0);
  ASSERT_EQ(get_plot(p, EVERY_CURVE, text, &got), 0);
  EXPECT_EQ(got.text, "peak");
  EXPECT_EQ(got.color, 0x123456);
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, line), 0);
  EXPECT_EQ(delete_graph_plot(p, EVERY_CURVE, line), kErrBadPlot);
  EXPECT_EQ(get_plot(p, EVERY_CURVE, line, &got), kErrBadPlot);
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
  ASSERT_EQ(get_graph_plots(p, EVERY_CURVE, &plots), 0);
  EXPECT_TRUE(plots.empty());
  // Handles are not given out again after a delete.
  EXPECT_GT(plot_xy(p, EVERY_CURVE, {1}, {2}, 0), text);
}

TEST_F(UiTest, PlotArgumentsAreChecked) {
  const int p = load_every();
  const struct {
    const char* name;
    std::function<int()> plot;
    int want;
  } kCases[] = {
      {"empty_waveform", [&] { return plot_waveform(p, EVERY_CURVE, {}, 0, 1, 0); }, kErrBadArgument},
      {"zero_step", [&] { return plot_waveform(p, EVERY_CURVE, {1}, 0, 0, 0); }, kErrBadArgument},
      {"xy_sizes_differ", [&] { return plot_xy(p, EVERY_CURVE, {1, 2}, {1}, 0); }, kErrBadArgument},
      {"polygon_of_one", [&] { return plot_polygon(p, EVERY_CURVE, {1}, {1}, 0, 0); }, kErrBadArgument},
      {"intensity_size", [&] { return plot_intensity(p, EVERY_CURVE, {1, 2, 3}, 2, 2, 0, 1, 0, 1, {{0, 0}}); },
       kErrBadArgument},
      {"intensity_unsorted_map",
       [&] { return plot_intensity(p, EVERY_CURVE, {1, 2}, 2, 1, 0, 1, 0, 1, {{5, 1}, {0, 2}}); }, kErrBadArgument},
      {"not_a_graph", [&] { return plot_line(p, EVERY_LEVEL, 0, 0, 1, 1, 0); }, kErrAttrNotForType},
      {"unknown_control", [&] { return plot_line(p, 99, 0, 0, 1, 1, 0); }, kErrBadControl},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.plot(), c.want);
  }
}

TEST_F(UiTest, IntensityColoursFollowTheColourMap) {
  Plot plot;
  plot.color_map = {{0, 0x000000}, {10, 0x0000FF}, {100, 0xFF0000}};
  const struct {
    double value;
    int want;
  } kCases[] = {{-5, 0x000000}, {0, 0x000000}, {9.99, 0x000000}, {10, 0x0000FF}, {99, 0x0000FF}, {1e6, 0xFF0000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(intensity_color(plot, c.value), c.want);
  }
}

TEST_F(UiTest, AxisRangesAutoscaleToTheData) {
  const int p = load_every();
  double lo = 0, hi = 0;
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisX, &lo, &hi), 0);
  EXPECT_EQ(lo, 0);   // nothing plotted: the set range
  EXPECT_EQ(hi, 10);
  ASSERT_GT(plot_waveform(p, EVERY_CURVE, {3, -1, 7, 2}, 100, 2, 0), 0);
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisX, &lo, &hi), 0);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 106);
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisLeftY, &lo, &hi), 0);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 7);
  // A log axis leaves out what it cannot show.
  ASSERT_EQ(set_axis(p, EVERY_CURVE, kAxisLeftY, {1, 1000, true, true, "Counts"}), 0);
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisLeftY, &lo, &hi), 0);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 7);
  // The autoscaled range follows plots that come and go.
  const int wide = plot_xy(p, EVERY_CURVE, {90, 120}, {50, 60}, 0);
  ASSERT_GT(wide, 0);
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisX, &lo, &hi), 0);
  EXPECT_EQ(lo, 90);
  EXPECT_EQ(hi, 120);
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, wide), 0);
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisX, &lo, &hi), 0);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 106);
  // A fixed axis keeps its range.
  ASSERT_EQ(set_axis(p, EVERY_CURVE, kAxisX, {0, 50, false, false, "Time"}), 0);
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisX, &lo, &hi), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 50);
  AxisSettings a;
  ASSERT_EQ(get_axis(p, EVERY_CURVE, kAxisX, &a), 0);
  EXPECT_EQ(a.label, "Time");
  const struct {
    const char* name;
    int axis;
    AxisSettings a;
  } kBad[] = {{"reversed", kAxisX, {5, 1, false, false, ""}},
              {"empty", kAxisX, {1, 1, false, false, ""}},
              {"log_from_zero", kAxisLeftY, {0, 10, false, true, ""}},
              {"no_such_axis", 7, {0, 1, false, false, ""}}};
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_axis(p, EVERY_CURVE, c.axis, c.a), kErrBadArgument);
  }
}

TEST_F(UiTest, SnappingCursorsLandOnTheNearestPoint) {
  const int p = load_every();
  const int a = plot_waveform(p, EVERY_CURVE, {0, 10, 5, 0}, 0, 1, 0);
  const int b = plot_xy(p, EVERY_CURVE, {0.5, 2.5}, {2, 8}, 0);
  ASSERT_EQ(set_num_cursors(p, EVERY_CURVE, 2), 0);
  GraphCursor free;
  free.x = 1.3;
  free.y = 4;
  ASSERT_EQ(set_graph_cursor(p, EVERY_CURVE, 1, free), 0);
  GraphCursor snap;
  snap.mode = kCursorSnap;
  snap.snap_plot = a;
  ASSERT_EQ(set_graph_cursor(p, EVERY_CURVE, 2, snap), 0);
  const struct {
    const char* name;
    int cursor, plot;
    double x, y, want_x, want_y;
  } kCases[] = {
      {"free_stays", 1, 0, 1.3, 4, 1.3, 4},
      {"snap_to_waveform", 2, a, 1.2, 9, 1, 10},
      {"snap_to_next_sample", 2, a, 2.4, 5, 2, 5},
      {"snap_any_plot", 2, 0, 2.4, 7.5, 2.5, 8},
      {"snap_to_xy_only", 2, b, 0, 0, 0.5, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.cursor == 2) {
      GraphCursor g;
      ASSERT_EQ(get_graph_cursor(p, EVERY_CURVE, 2, &g), 0);
      g.snap_plot = c.plot;
      ASSERT_EQ(set_graph_cursor(p, EVERY_CURVE, 2, g), 0);
    }
    ASSERT_EQ(move_graph_cursor(p, EVERY_CURVE, c.cursor, c.x, c.y), 0);
    GraphCursor got;
    ASSERT_EQ(get_graph_cursor(p, EVERY_CURVE, c.cursor, &got), 0);
    EXPECT_DOUBLE_EQ(got.x, c.want_x);
    EXPECT_DOUBLE_EQ(got.y, c.want_y);
  }
  EXPECT_EQ(move_graph_cursor(p, EVERY_CURVE, 3, 0, 0), kErrIndexRange);
  EXPECT_EQ(set_num_cursors(p, EVERY_CURVE, 11), kErrBadArgument);
  ASSERT_EQ(set_num_cursors(p, EVERY_CURVE, 1), 0);
  EXPECT_EQ(move_graph_cursor(p, EVERY_CURVE, 2, 0, 0), kErrIndexRange);
}

TEST_F(UiTest, AnnotationsAndCopiesOfGraphs) {
  const int p = load_every();
  EXPECT_EQ(add_annotation(p, EVERY_CURVE, {1, 2, "start"}), 1);
  EXPECT_EQ(add_annotation(p, EVERY_CURVE, {3, 4, "stop"}), 2);
  ASSERT_EQ(delete_annotation(p, EVERY_CURVE, 1), 0);
  std::vector<Annotation> notes;
  ASSERT_EQ(get_annotations(p, EVERY_CURVE, &notes), 0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, "stop");
  EXPECT_EQ(delete_annotation(p, EVERY_CURVE, 5), kErrIndexRange);
  // A copy of a graph has its own data.
  ASSERT_GT(plot_line(p, EVERY_CURVE, 0, 0, 1, 1, 0), 0);
  const int copy = duplicate_ctrl(p, EVERY_CURVE, p, "Copy", 0, 0);
  ASSERT_EQ(delete_graph_plot(p, copy, -1), 0);
  std::vector<int> plots;
  ASSERT_EQ(get_graph_plots(p, EVERY_CURVE, &plots), 0);
  EXPECT_EQ(plots.size(), 1u);
  ASSERT_EQ(delete_annotation(p, EVERY_CURVE, -1), 0);
  ASSERT_EQ(get_annotations(p, copy, &notes), 0);
  EXPECT_EQ(notes.size(), 1u);
}

}  // namespace
