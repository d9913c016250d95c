// Graph controls: plots in their source types, deletion, colour schemes, texts, axis ranges,
// snapping cursors and annotations as data.
#include <cstdint>
#include <limits>

#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::UiTest;

// Handles rise by one here and name their plot until it is deleted; after that they give
// kErrBadPlot. get_graph_plots lists them in the order in which the plots were made.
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
  EXPECT_EQ(got.y.doubles(), (std::vector<double>{1, 4, 2}));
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
    // The calls are wrapped so that they run inside the loop, under the name of their row. A row
    // has one thing wrong, to which its code can be laid: intensity_size gives three values for a
    // 2 by 2 image, intensity_unsorted_map has the step at 5 ahead of the one at 0.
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

// A value takes the colour of the highest step that is not above it: 9.99 still belongs to the
// step at 0, and 10 to the step at 10. Below the map the first colour holds and, for this kind of
// plot, above it the last one.
TEST_F(UiTest, IntensityColoursFollowTheColourMap) {
  Plot plot;
  plot.kind = PlotKind::kIntensity;
  plot.colors.map = {{0, 0x000000}, {10, 0x0000FF}, {100, 0xFF0000}};
  const struct {
    double value;
    int want;
  } kCases[] = {{-5, 0x000000}, {0, 0x000000}, {9.99, 0x000000}, {10, 0x0000FF}, {99, 0x0000FF}, {1e6, 0xFF0000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(intensity_color(plot, c.value), c.want);
  }
}

// The axes follow the data until one is given a fixed range. Four samples from 100 in steps of 2
// end at 100 + 3 * 2 = 106, and Y spans the lowest and the highest sample.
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
  // Of the samples 3, -1, 7 and 2, the -1 cannot be shown on a log scale, so the lowest value left
  // is 2, and not the 1 given as the bottom.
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
  // The data still spans 100 to 106, wholly outside 0 to 50; a fixed axis does not look at it.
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
    // set_axis refuses a log axis that starts at 0, where set_axis_range would keep the old bottom
    // and return kOk.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_axis(p, EVERY_CURVE, c.axis, c.a), kErrBadArgument);
  }
}

// The axes are still automatic, so the plots have to be made before the cursors are moved: they
// give X 0 to 3 and Y 0 to 10, and the positions in the table lie inside that.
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
      // set_graph_cursor takes a whole cursor, so the present one is read first and one field
      // changed; a fresh GraphCursor would drop the snap mode.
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
  // add_annotation returns the new note's number, counted from 1, while the vector read back
  // counts from 0: once number 1 is deleted, "stop" is notes[0].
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
  // The copy is tested in both directions: deleting its plots must leave the original's line, and
  // deleting the original's annotations must leave the one in the copy.
  const int copy = duplicate_ctrl(p, EVERY_CURVE, p, "Copy", 0, 0);
  ASSERT_EQ(delete_graph_plot(p, copy, -1), 0);
  std::vector<int> plots;
  ASSERT_EQ(get_graph_plots(p, EVERY_CURVE, &plots), 0);
  EXPECT_EQ(plots.size(), 1u);
  ASSERT_EQ(delete_annotation(p, EVERY_CURVE, -1), 0);
  ASSERT_EQ(get_annotations(p, copy, &notes), 0);
  EXPECT_EQ(notes.size(), 1u);
}


// The stored form of a plot: its kind, the type and values of the samples that matter.
struct Stored {
  PlotKind kind;
  SampleType type;
  std::vector<double> values;
};

// Images keep their samples in z, the other kinds in y, so the kind has to be known before the
// samples are picked. The values come back as double, which holds every uint16_t, uint32_t and
// float exactly, so comparing them with the literals loses nothing.
Stored stored(int p, int plot) {
  Plot got;
  EXPECT_EQ(get_plot(p, EVERY_CURVE, plot, &got), 0);
  const bool image = got.kind == PlotKind::kIntensity || got.kind == PlotKind::kScaledIntensity;
  const Samples& s = image ? got.z : got.y;
  return {got.kind, s.type(), s.doubles()};
}

const std::vector<uint16_t> kU16{0, 7, 65535, 12};
// 4294967295 fits uint32_t but not float, which would round it to 4294967296, and 70000 does not
// fit 16 bits; data kept in a narrower type would show.
const std::vector<uint32_t> kU32{0, 70000, 4294967295u, 12};
const std::vector<float> kFloat{-1.5f, 0.25f, 3e9f, 12};
// 1e300 is beyond the range of float, so a double stored as float could not come back.
const std::vector<double> kDouble{-1.5, 0.25, 1e300, 12};
const ColorScheme kScheme{{{0, 0x000080}, {100, 0xFF0000}}, 0xFFFFFF};

// The overloads differ in the type of their vector, and the stored type must follow it.
// plot_intensity called with a ColorScheme makes a kScaledIntensity plot, which is why the last
// row expects that kind.
TEST_F(UiTest, TypedPlotsKeepOneCopyOfTheirDataInTheSourceType) {
  const int p = load_every();
  const std::vector<float> x{0, 1, 2, 3};
  const struct {
    const char* name;
    std::function<int()> plot;
    Stored want;
  } kCases[] = {
      {"waveform_u16", [&] { return plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 1, {}); },
       {PlotKind::kWaveform, SampleType::kU16, {0, 7, 65535, 12}}},
      {"waveform_u32", [&] { return plot_waveform(p, EVERY_CURVE, kU32, 1, 0, 0, 1, {}); },
       {PlotKind::kWaveform, SampleType::kU32, {0, 70000, 4294967295.0, 12}}},
      {"waveform_float", [&] { return plot_waveform(p, EVERY_CURVE, kFloat, 1, 0, 0, 1, {}); },
       {PlotKind::kWaveform, SampleType::kFloat, {-1.5, 0.25, 3e9, 12}}},
      {"waveform_double", [&] { return plot_waveform(p, EVERY_CURVE, kDouble, 1, 0, 0, 1, {}); },
       {PlotKind::kWaveform, SampleType::kDouble, {-1.5, 0.25, 1e300, 12}}},
      {"polygon_u16", [&] { return plot_polygon(p, EVERY_CURVE, x, kU16, 0, 0); },
       {PlotKind::kPolygon, SampleType::kU16, {0, 7, 65535, 12}}},
      {"polygon_u32", [&] { return plot_polygon(p, EVERY_CURVE, x, kU32, 0, 0); },
       {PlotKind::kPolygon, SampleType::kU32, {0, 70000, 4294967295.0, 12}}},
      {"polygon_double", [&] { return plot_polygon(p, EVERY_CURVE, x, kDouble, 0, 0); },
       {PlotKind::kPolygon, SampleType::kDouble, {-1.5, 0.25, 1e300, 12}}},
      {"scaled_u16", [&] { return plot_scaled_intensity(p, EVERY_CURVE, kU16, 2, 2, 1, 0, 1, 0, kScheme); },
       {PlotKind::kScaledIntensity, SampleType::kU16, {0, 7, 65535, 12}}},
      {"scaled_u32", [&] { return plot_scaled_intensity(p, EVERY_CURVE, kU32, 4, 1, 1, 0, 1, 0, kScheme); },
       {PlotKind::kScaledIntensity, SampleType::kU32, {0, 70000, 4294967295.0, 12}}},
      {"intensity_float", [&] { return plot_intensity(p, EVERY_CURVE, kFloat, 1, 4, kScheme); },
       {PlotKind::kScaledIntensity, SampleType::kFloat, {-1.5, 0.25, 3e9, 12}}},
  };
  int last = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int h = c.plot();
    EXPECT_GT(h, last);   // handles from 1, rising, never 0
    last = h;
    const Stored got = stored(p, h);
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.type, c.want.type);
    EXPECT_EQ(got.values, c.want.values);
  }
  // The polygon's X stays float.
  Plot poly;
  // Handle 5 belongs to the row polygon_u16, the fifth plot of a fresh graph. Putting another row
  // ahead of it moves that handle to a different plot.
  ASSERT_EQ(get_plot(p, EVERY_CURVE, 5, &poly), 0);
  EXPECT_EQ(poly.x.type(), SampleType::kFloat);
}

TEST_F(UiTest, TypedPlotsKeepTheirLook) {
  const int p = load_every();
  // The fields are plot style, point style, line style, point frequency and colour, in this order;
  // the style rows of the next test fill them by position.
  WaveformStyle style{kPlotConnectedPoints, kPointSolidDiamond, kLineDashDot, 5, 0x123456};
  const int wave = plot_waveform(p, EVERY_CURVE, kU16, 2.5, -3, 10, 0.5, style);
  Plot w;
  ASSERT_EQ(get_plot(p, EVERY_CURVE, wave, &w), 0);
  EXPECT_EQ(w.gain, 2.5);
  EXPECT_EQ(w.offset, -3);
  EXPECT_EQ(w.x0, 10);
  EXPECT_EQ(w.dx, 0.5);
  EXPECT_EQ(w.plot_style, kPlotConnectedPoints);
  EXPECT_EQ(w.point_style, kPointSolidDiamond);
  EXPECT_EQ(w.line_style, kLineDashDot);
  EXPECT_EQ(w.point_freq, 5);
  EXPECT_EQ(w.color, 0x123456);
  // Two steps at 5 are allowed and both are kept: the map has to be sorted, not strictly rising.
  const ColorScheme colors{{{1, 0x0000FF}, {5, 0x00FF00}, {5, 0x00FFFF}}, 0xFF00FF, true, true};
  // Here the gain of an axis comes before its offset, 0.5 and 100 for X, -2 and 7 for Y, the other
  // way round from x0 and dx in plot_waveform. A negative gain is accepted.
  const int image = plot_scaled_intensity(p, EVERY_CURVE, kU32, 2, 2, 0.5, 100, -2, 7, colors);
  Plot i;
  ASSERT_EQ(get_plot(p, EVERY_CURVE, image, &i), 0);
  EXPECT_EQ(i.columns, 2);
  EXPECT_EQ(i.rows, 2);
  EXPECT_EQ(i.dx, 0.5);
  EXPECT_EQ(i.x0, 100);
  EXPECT_EQ(i.dy, -2);
  EXPECT_EQ(i.y0, 7);
  EXPECT_EQ(i.colors.map.size(), 3u);
  EXPECT_EQ(i.colors.color_above, 0xFF00FF);
  EXPECT_TRUE(i.colors.interpolate_colors);
  EXPECT_TRUE(i.colors.interpolate_pixels);
  ASSERT_EQ(create_meta_font("Labels", "Arial", 12, false, false), 0);
  const int text = plot_text(p, EVERY_CURVE, 1, 2, "peak", "Labels", 0x00FF00, 0xFFFF00);
  Plot t;
  ASSERT_EQ(get_plot(p, EVERY_CURVE, text, &t), 0);
  EXPECT_EQ(t.text, "peak");
  EXPECT_EQ(t.font, "Labels");
  EXPECT_EQ(t.color, 0x00FF00);
  EXPECT_EQ(t.text_bg_color, 0xFFFF00);
  const int poly = plot_polygon(p, EVERY_CURVE, std::vector<float>{0, 1, 2, 3}, kU32, 0x111111, 0x222222);
  // set_plot_color replaces color alone; the fill colour keeps the 0x222222 given when the polygon
  // was plotted.
  ASSERT_EQ(set_plot_color(p, EVERY_CURVE, poly, 0x333333), 0);
  Plot g;
  ASSERT_EQ(get_plot(p, EVERY_CURVE, poly, &g), 0);
  EXPECT_EQ(g.color, 0x333333);
  EXPECT_EQ(g.fill_color, 0x222222);
}

TEST_F(UiTest, TypedPlotArgumentsAreChecked) {
  const int p = load_every();
  const std::vector<float> x3{0, 1, 2};
  // An empty vector matches 0 columns by 2 rows in size, so image_no_columns has to be refused for
  // its column count.
  const std::vector<uint16_t> none;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The style rows put one field out of its range: plot style 4, point style 20, line style 5, or
  // a point frequency of 0. image_size offers 4 samples for 3 * 2 = 6 cells, and
  // image_rows_overflow passes -2 rows.
  const struct {
    const char* name;
    std::function<int()> plot;
    int want;
  } kCases[] = {
      {"empty_waveform", [&] { return plot_waveform(p, EVERY_CURVE, none, 1, 0, 0, 1, {}); }, kErrBadArgument},
      {"zero_step", [&] { return plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 0, {}); }, kErrBadArgument},
      {"nan_gain", [&] { return plot_waveform(p, EVERY_CURVE, kU16, kNaN, 0, 0, 1, {}); }, kErrBadArgument},
      {"plot_style", [&] { return plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 1, {4, 0, 0, 1, 0}); }, kErrBadArgument},
      {"point_style", [&] { return plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 1, {0, 20, 0, 1, 0}); }, kErrBadArgument},
      {"line_style", [&] { return plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 1, {0, 0, 5, 1, 0}); }, kErrBadArgument},
      {"point_freq", [&] { return plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 1, {0, 0, 0, 0, 0}); }, kErrBadArgument},
      {"polygon_sizes_differ", [&] { return plot_polygon(p, EVERY_CURVE, x3, kU16, 0, 0); }, kErrBadArgument},
      {"polygon_of_one", [&] { return plot_polygon(p, EVERY_CURVE, std::vector<float>{1}, std::vector<uint16_t>{1}, 0, 0); },
       kErrBadArgument},
      {"image_size", [&] { return plot_scaled_intensity(p, EVERY_CURVE, kU16, 3, 2, 1, 0, 1, 0, kScheme); }, kErrBadArgument},
      {"image_no_columns", [&] { return plot_scaled_intensity(p, EVERY_CURVE, none, 0, 2, 1, 0, 1, 0, kScheme); },
       kErrBadArgument},
      {"image_rows_overflow", [&] { return plot_scaled_intensity(p, EVERY_CURVE, kU16, 2, -2, 1, 0, 1, 0, kScheme); },
       kErrBadArgument},
      {"image_zero_gain", [&] { return plot_scaled_intensity(p, EVERY_CURVE, kU16, 2, 2, 0, 0, 1, 0, kScheme); },
       kErrBadArgument},
      {"empty_map", [&] { return plot_scaled_intensity(p, EVERY_CURVE, kU16, 2, 2, 1, 0, 1, 0, {}); }, kErrBadArgument},
      {"unsorted_map",
       [&] { return plot_scaled_intensity(p, EVERY_CURVE, kU16, 2, 2, 1, 0, 1, 0, {{{5, 0}, {1, 0}}, 0}); },
       kErrBadArgument},
      {"not_a_graph", [&] { return plot_waveform(p, EVERY_LEVEL, kU16, 1, 0, 0, 1, {}); }, kErrAttrNotForType},
      {"unknown_control", [&] { return plot_polygon(p, 99, x3, std::vector<uint16_t>{1, 2, 3}, 0, 0); }, kErrBadControl},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.plot(), c.want);
  }
  // A refused call must not leave a half-made plot behind, so after the loop the graph is as empty
  // as at the start.
  std::vector<int> plots;
  ASSERT_EQ(get_graph_plots(p, EVERY_CURVE, &plots), 0);
  EXPECT_TRUE(plots.empty());
}

// fail_next_plot arms the graph for one call: the same plot is tried twice, getting the armed code
// first and then a handle.
TEST_F(UiTest, AFailedPlotCallReturnsItsCodeAndAddsNothing) {
  const int p = load_every();
  // This plot stays throughout. Finding it alone in the list after a failure shows that the failed
  // call neither added nor removed a plot; for that, each round has to delete the plot it made.
  const int first = plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 1, {});
  ASSERT_GT(first, 0);
  const struct {
    const char* name;
    std::function<int()> plot;
  } kCalls[] = {
      {"waveform", [&] { return plot_waveform(p, EVERY_CURVE, kU32, 1, 0, 0, 1, {}); }},
      {"polygon", [&] { return plot_polygon(p, EVERY_CURVE, std::vector<float>{0, 1, 2, 3}, kU32, 0, 0); }},
      {"scaled_image", [&] { return plot_scaled_intensity(p, EVERY_CURVE, kU16, 2, 2, 1, 0, 1, 0, kScheme); }},
      {"text", [&] { return plot_text(p, EVERY_CURVE, 0, 0, "a", "", 0, kColorTransparent); }},
      {"line_of_doubles", [&] { return plot_line(p, EVERY_CURVE, 0, 0, 1, 1, 0); }},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fail_next_plot(p, EVERY_CURVE, kErrOutOfMemory), 0);
    EXPECT_EQ(c.plot(), kErrOutOfMemory);
    std::vector<int> plots;
    ASSERT_EQ(get_graph_plots(p, EVERY_CURVE, &plots), 0);
    EXPECT_EQ(plots, std::vector<int>{first});
    // only the next call fails
    const int h = c.plot();
    EXPECT_GT(h, first);
    ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, h), 0);
  }
  EXPECT_EQ(fail_next_plot(p, EVERY_LEVEL, -1), kErrAttrNotForType);
}

// Both modes take the plot out of the graph's data at once and differ in when the change is drawn:
// kDrawImmediate within the call, kDrawDelayed in the loop's next pass.
TEST_F(UiTest, DeletionByHandleOrAllDrawsByItsMode) {
  const int p = load_every();
  const int a = plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 1, {});
  const int b = plot_polygon(p, EVERY_CURVE, std::vector<float>{0, 1, 2, 3}, kU32, 0, 0);
  const int c = plot_scaled_intensity(p, EVERY_CURVE, kU16, 2, 2, 1, 0, 1, 0, kScheme);
  int redraws = 0;
  // Gives the redraws since its own last call: exchange returns the old count and stores the new
  // one. The first call, whose result is dropped, takes the three plots above out of the
  // reckoning.
  const auto drawn = [&] {
    int now = 0;
    EXPECT_EQ(get_graph_redraws(p, EVERY_CURVE, &now), 0);
    return now - std::exchange(redraws, now);
  };
  (void)drawn();
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, b, kDrawImmediate), 0);
  EXPECT_EQ(drawn(), 1);
  // A delayed deletion shows with the loop's next pass.
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, a, kDrawDelayed), 0);
  EXPECT_EQ(drawn(), 0);
  (void)process_system_events();
  EXPECT_EQ(drawn(), 1);
  (void)process_system_events();
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(delete_graph_plot(p, EVERY_CURVE, a), kErrBadPlot);
  // There is no mode 2, and the refusal leaves c in the graph, as the list below shows.
  EXPECT_EQ(delete_graph_plot(p, EVERY_CURVE, c, 2), kErrBadArgument);
  std::vector<int> plots;
  ASSERT_EQ(get_graph_plots(p, EVERY_CURVE, &plots), 0);
  EXPECT_EQ(plots, std::vector<int>{c});
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1, kDrawDelayed), 0);
  // The list is read without running the loop: the plots are gone although their redraw is still
  // due.
  ASSERT_EQ(get_graph_plots(p, EVERY_CURVE, &plots), 0);
  EXPECT_TRUE(plots.empty());
  // Deleting every plot of an empty graph is no error; the handles go on rising.
  EXPECT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
  EXPECT_GT(plot_waveform(p, EVERY_CURVE, kU16, 1, 0, 0, 1, {}), c);
}

// With interpolation the colour is worked out channel by channel between two steps: at 5, half of
// 0xFF is 127.5, which rounds to 0x80. The two steps at 10 make a sharp edge: below it the mix
// runs towards blue, and from 10 on it starts at green.
TEST_F(UiTest, ColorSchemesMapValuesAboveAndBetweenTheirSteps) {
  // Steps 10 and 20 share their value: the later one's colour holds from there.
  const std::vector<ColorStep> map{{0, 0x000000}, {10, 0x0000FF}, {10, 0x00FF00}, {20, 0xFF0000}};
  const ColorScheme plain{map, 0xFFFFFF, false};
  const ColorScheme mixed{map, 0xFFFFFF, true};
  const struct {
    double value;
    int want_plain, want_mixed;
  } kCases[] = {
      {-5, 0x000000, 0x000000},     // below the lowest step
      {0, 0x000000, 0x000000},
      {5, 0x000000, 0x000080},      // half way from black to blue
      {10, 0x00FF00, 0x00FF00},     // equal steps: the later
      {15, 0x00FF00, 0x808000},     // half way from green to red
      {20, 0xFF0000, 0xFF0000},     // the highest step itself
      {20.001, 0xFFFFFF, 0xFFFFFF}, // above the map
      {1e300, 0xFFFFFF, 0xFFFFFF},
      {std::numeric_limits<double>::quiet_NaN(), 0x000000, 0x000000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(scheme_color(plain, c.value), c.want_plain);
    EXPECT_EQ(scheme_color(mixed, c.value), c.want_mixed);
  }
  EXPECT_EQ(scheme_color({}, 3), 0);
  // A scaled image colours by its scheme, the colour above included.
  Plot image;
  // This kind uses color_above for 25, which lies above the last step at 20, unlike the kIntensity
  // plot tested earlier, where the last step's colour holds.
  image.kind = PlotKind::kScaledIntensity;
  image.colors = plain;
  EXPECT_EQ(intensity_color(image, 25), 0xFFFFFF);
}

TEST_F(UiTest, TextWidthsComeInUnitsOfTheXAxis) {
  const int p = load_every();
  // 101 pixels have 100 steps between them, so X 0 to 50 gives 0.5 units per pixel. Three letters
  // of 7 pixels make 21 * 0.5 = 10.5, and three of 14 pixels make 21.
  ASSERT_EQ(set_plot_area(p, EVERY_CURVE, {0, 0, 101, 101}), 0);
  ASSERT_EQ(set_axis_range(p, EVERY_CURVE, kRangeManual, 0, 50, kRangeUnchanged, 0, 0), 0);
  ASSERT_EQ(create_meta_font("Big", "Arial", 24, true, false), 0);
  const struct {
    const char* font;
    double want;   // pixels of the model's measure, two X units per pixel
  } kCases[] = {{"", 3 * 7 * 0.5}, {"Unknown", 3 * 7 * 0.5}, {"Big", 3 * 14 * 0.5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.font);
    double w = 0;
    ASSERT_EQ(get_graph_text_width(p, EVERY_CURVE, "abc", c.font, &w), 0);
    EXPECT_DOUBLE_EQ(w, c.want);
  }
  EXPECT_EQ(meta_font("Big").point_size, 24);
  EXPECT_TRUE(meta_font("Big").bold);
  EXPECT_EQ(create_meta_font("", "Arial", 12, false, false), kErrBadArgument);
  EXPECT_EQ(create_meta_font("Tiny", "Arial", 0, false, false), kErrBadArgument);
  // Both the control and the output pointer are wrong here; the code is that of a bad argument, so
  // the null pointer is judged ahead of the control's type.
  EXPECT_EQ(get_graph_text_width(p, EVERY_LEVEL, "abc", "", nullptr), kErrBadArgument);
}

// Autoscaling works on the values after gain and offset, not on the stored samples, and X ends at
// the last sample: 10 + 2 * 5 = 20.
TEST_F(UiTest, AutoscaleFollowsTypedDataThroughGainAndOffset) {
  const int p = load_every();
  ASSERT_GT(plot_waveform(p, EVERY_CURVE, std::vector<uint16_t>{3, 1, 7}, 2, -1, 10, 5, {}), 0);
  double lo = 0, hi = 0;
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisLeftY, &lo, &hi), 0);
  EXPECT_EQ(lo, 1);    // 1 * 2 - 1
  EXPECT_EQ(hi, 13);   // 7 * 2 - 1
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisX, &lo, &hi), 0);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 20);
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
  // A scaled image spans from its first cell centre to its last.
  ASSERT_GT(plot_scaled_intensity(p, EVERY_CURVE, std::vector<uint32_t>(6, 1), 3, 2, 0.5, 100, 4, -2, kScheme), 0);
  // Three columns reach from 100 to 100 + 2 * 0.5 = 101, two rows from -2 to -2 + 4 = 2. The
  // waveform had to be deleted first, or its 10 to 20 would widen X.
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisX, &lo, &hi), 0);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 101);
  ASSERT_EQ(get_axis_range(p, EVERY_CURVE, kAxisLeftY, &lo, &hi), 0);
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 2);
}

}  // namespace
