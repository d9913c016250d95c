// The intensity colour scale: map values by scale kind on the panel and off it, the colour
// controls' labels and places, the colour bar's values read back from the graph, and the
// redraw of the intensity image by display kind.
#include "app/datadisplay/color_scale.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/datadisplay/dpar_controls.h"
#include "app/display/image_accumulators.h"
#include "app/display/intensity_plots.h"
#include "app/datadisplay/display_mode.h"
#include "app/measure/measure_state.h"
#include "app/display/trace3d.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/datadisplay/dpar_test_panel.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int kW2 = kFirstGraphWindow;

// The helpers work on shared globals, grdata[kW2] and ColorMap[1], so the state a test leaves
// behind is seen by the next call. Tests that loop over rows therefore call reset_all() and build
// the panel again for each row.
class ColorScale : public ScaleTest {
 protected:
  // W2, a 3D window, with a count scale from `lower` to `maxcnt` under a ceiling of 65535.
  static graph_window& window(bool log, uint32_t lower, uint32_t maxcnt, int col_no) {
    graph_window& w = grdata[kW2];
    w.kind = 1;
    // Slot 1 ties this window to ColorMap[1] and intensityPlotHandle[1], which the tests read and
    // set directly.
    w.wnd_no = WindowSlot::of(1).value();
    give_records(w, 1);
    scale_par& s = *w.scale;
    // A log scale keeps its lower limit in lbline and a linear one in bline. Only the limit in use
    // is set, so a test that switches log_y afterwards has to set lbline itself.
    s.log_y = log ? 1 : 0;
    (log ? s.lbline : s.bline).set_count(lower);
    s.maxcnt.set_count(maxcnt);
    s.count_ceiling.set_count(65535);
    w.style3d->col_no = col_no;
    // Every entry gets its own colour, 0x010101 for entry 0, 0x020202 for entry 1 and up to
    // 0x0B0B0B for entry 10, so a check can tell from a colour which entry it came from.
    for (int i = 0; i < kMapEntries; ++i) w.style3d->colors[static_cast<size_t>(i)] = 0x010101 * (i + 1);
    return w;
  }
  // Values come in storage order, which is not ascending: entry 0 is the lower end, entry 1 the
  // upper end, and entries 2 onwards fill the space between them.
  static std::vector<float> values(int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(ColorMap[1][static_cast<size_t>(i)].value);
    return v;
  }
  // The helpers that return a value use EXPECT, because the ASSERT macros only compile in
  // functions returning void. A failed read is reported and the empty string or 0 is then
  // compared.
  static std::string label(int entry) {
    std::string s;
    EXPECT_EQ(ui::get_ctrl_attr(dpar3_panel, col_ctrl_id[static_cast<size_t>(entry)], ui::kAttrLabelText, &s), 0);
    return s;
  }
  static int ctrl_attr(int entry, int a) {
    int v = 0;
    EXPECT_EQ(ui::get_ctrl_attr(dpar3_panel, col_ctrl_id[static_cast<size_t>(entry)], a, &v), 0);
    return v;
  }
};

// W2's graph and the graph of the 3D display as real graphs, W2's trace showing 2 x 2 counts of
// its accumulator: where an intensity redraw puts its image ("own", "3d", "" for nowhere).
struct ImageTargets {
  int own_panel = 0, own_graph = 0, d3_panel = 0, d3_graph = 0;

  // Needs a window that already has its records, since it writes through w.trace3d. It replaces
  // the panel and graph of both W2 and grdata[2], so call it after window().
  void watch(graph_window& w) {
    own_panel = ui::new_panel(0, "W2", 0, 0, 200, 200);
    own_graph = ui::new_ctrl(own_panel, ui::ControlType::kGraph, "", 0, 0);
    d3_panel = ui::new_panel(0, "3D", 0, 0, 200, 200);
    d3_graph = ui::new_ctrl(d3_panel, ui::ControlType::kGraph, "", 0, 0);
    w.panel = own_panel;
    w.graph_ctrl = own_graph;
    w.x_step = w.y_step = 1;
    grdata[2].panel = d3_panel;
    grdata[2].graph_ctrl = d3_graph;
    trace3d& t = *w.trace3d;
    // First and last are inclusive, so 0 to 1 in both directions gives 2 curves of 2 points, which
    // is why the accumulator is sized for 4 counts.
    t.points = 2;
    t.first_curve = t.first_point = 0;
    t.curve_count = 2;
    t.last_curve = t.last_point = 1;
    // A failed ASSERT leaves only watch(), not the test that called it; the test still fails but
    // runs on.
    ASSERT_TRUE(size_accumulator(t.trace_no, 4));
  }
  // The names are joined, so an image drawn in both graphs gives "own3d" and matches none of the
  // expected strings. A redraw in the right place plus a stray one is therefore caught too.
  std::string drawn() const {
    const auto image_on = [](int panel, int graph) {
      std::vector<int> plots;
      (void)ui::get_graph_plots(panel, graph, &plots);
      for (int h : plots) {
        ui::Plot p;
        // Only a scaled intensity plot counts as an image; other plots in the graph are passed
        // over.
        if (ui::get_plot(panel, graph, h, &p) == 0 && p.kind == ui::PlotKind::kScaledIntensity) return true;
      }
      return false;
    };
    std::string where;
    if (image_on(own_panel, own_graph)) where += "own";
    if (image_on(d3_panel, d3_graph)) where += "3d";
    return where;
  }
};

// One scale and what two routines make of it. The panel routine fits the values to the number of
// colours, while the plain one fills all 11 entries whatever that number is.
struct MapRow {
  const char* name;
  bool log;
  uint32_t lower, maxcnt;
  int col_no;
  int n;
  std::vector<float> panel_values;  // set_style_attrs, entries 0..n-1
  std::vector<std::string> labels;  // entries 0..n-1 on the panel
  std::vector<float> plain_values;  // init_intense_color_variables, entries 0..10
};

TEST_F(ColorScale, MapValuesOnAndOffThePanel) {
  // Linear panel values divide the range by n - 1: 65535 / 5 = 13107 for 6 colours. The plain
  // routine steps in whole counts and runs on past the maximum: 0 to 10 with 4 colours gives 3, 6,
  // 9, 12 where the panel has 3.33 and 6.67. A log scale widens to whole decades, so 20 to 50
  // becomes 10 to 100 with 2 colours. For a maximum of 65535 the label reads 100000 but the map
  // value stays 65535. Colour counts are held within 2 to 11.
  const MapRow kRows[] = {
      {"linear_16_bit_6_colours", false, 0, 65535, 6, 6,
       {0, 65535, 13107, 26214, 39321, 52428},
       {"0", "65535", "13107", "26214", "39321", "52428"},
       {0, 65535, 13107, 26214, 39321, 52428, 65535, 78642, 91749, 104856, 117963}},
      {"linear_0_to_10_4_colours", false, 0, 10, 4, 4,
       {0, 10, 10.0f / 3, 20.0f / 3},
       {"0", "10", "3.3", "6.7"},
       {0, 10, 3, 6, 9, 12, 15, 18, 21, 24, 27}},
      {"log_10_to_65535", true, 10, 65535, 6, 5,
       {10, 65535, 100, 1000, 10000},
       {"10", "100000", "100", "1000", "10000"},
       {10, 65535, 100, 1000, 10000, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f}},
      {"log_one_decade", true, 20, 50, 6, 2, {10, 100}, {"10", "100"},
       {10, 100, 100, 1000, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f}},
      {"log_lower_limit_0_taken_as_1", true, 0, 100, 6, 3, {1, 100, 10}, {"1", "100", "10"},
       {1, 100, 10, 100, 1000, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f}},
      {"colours_from_a_setup_above_11", false, 0, 1000, 40, 11,
       {0, 1000, 100, 200, 300, 400, 500, 600, 700, 800, 900},
       {"0", "1000", "100", "200", "300", "400", "500", "600", "700", "800", "900"},
       {0, 1000, 100, 200, 300, 400, 500, 600, 700, 800, 900}},
      {"colours_from_a_setup_of_0", false, 0, 1000, 0, 2, {0, 1000}, {"0", "1000"},
       {0, 1000, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}},
      {"lower_above_the_maximum", false, 500, 100, 3, 3, {500, 100, 300}, {"500", "100", "300"},
       {500, 100, 500, 500, 500, 500, 500, 500, 500, 500, 500}},
  };
  for (const MapRow& r : kRows) {
    SCOPED_TRACE(r.name);
    // The fixture is set up once per test, not per row, so each row clears the globals before it
    // builds its own panel and window.
    reset_all();
    (void)make_dpar_test_panel();
    graph_window& w = window(r.log, r.lower, r.maxcnt, r.col_no);
    set_style_attrs(&w);
    EXPECT_EQ(w.colours, r.n);
    EXPECT_EQ(ColMap, &ColorMap[1]);
    // The floats are compared exactly, so the expected thirds are written as float divisions such
    // as 10.0f / 3 and not as rounded decimals.
    EXPECT_EQ(values(r.n), r.panel_values);
    std::vector<std::string> labels;
    for (int i = 0; i < r.n; ++i) labels.push_back(label(i));
    EXPECT_EQ(labels, r.labels);
    // On a log scale the number of colours follows from the decades and goes to col_no_log. From
    // 10 to 65535 that is 10, 100, 1000, 10000 and the top end, so 5.
    if (r.log) {
      EXPECT_EQ(w.style3d->col_no_log, r.n);
    }
    double shown = 0;
    ASSERT_EQ(ui::get_ctrl_val(dpar3_panel, DPAR_COL_NO, &shown), 0);
    EXPECT_EQ(shown, r.n);
    // Starts at -1, which neither expected state equals. The control is dimmed on a log scale
    // because the decades, not the user, set the number there.
    int dimmed = -1;
    ASSERT_EQ(ui::get_ctrl_attr(dpar3_panel, DPAR_COL_NO, ui::kAttrDimmed, &dimmed), 0);
    EXPECT_EQ(dimmed, r.log ? 1 : 0);

    // Emptying the map first proves that the values and colours checked next were written by
    // init_intense_color_variables and are not left over from set_style_attrs.
    ColorMap[1] = color_map{};
    init_intense_color_variables(&w);
    EXPECT_EQ(values(kMapEntries), r.plain_values);
    for (int i = 0; i < kMapEntries; ++i) EXPECT_EQ(ColorMap[1][static_cast<size_t>(i)].color, 0x010101 * (i + 1)) << i;
  }
}

TEST_F(ColorScale, ColourControlsStandAtEqualSteps) {
  (void)make_dpar_test_panel();
  graph_window& w = window(false, 0, 65535, 6);
  init_intense_color_variables(&w);
  set_style_attrs(&w);
  // Entry 0 at 230, entry 1 at 30: a step of -40 for 5 intervals.
  for (int i = 2; i < kMapEntries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ctrl_attr(i, ui::kAttrVisible), i < 6 ? 1 : 0);
    if (i >= 6) continue;
    // Entry 1 holds the far end, so entry i stands i - 1 steps from entry 0: entry 2 at 230 - 40 =
    // 190 and entry 5 at 230 - 160 = 70, one step short of entry 1 at 30.
    EXPECT_EQ(ctrl_attr(i, ui::kAttrTop), kColour0Top - 40 * (i - 1));
    EXPECT_EQ(ctrl_attr(i, ui::kAttrLeft), kColourLeft);
    EXPECT_EQ(ctrl_attr(i, ui::kAttrWidth), 40);
    EXPECT_EQ(ctrl_attr(i, ui::kAttrHeight), 16);
    double colour = 0;
    ASSERT_EQ(ui::get_ctrl_val(dpar3_panel, col_ctrl_id[static_cast<size_t>(i)], &colour), 0);
    EXPECT_EQ(colour, 0x010101 * (i + 1));
  }
  // Fewer colours hide the controls above them again.
  w.style3d->col_no = 3;
  set_style_attrs(&w);
  EXPECT_EQ(ctrl_attr(2, ui::kAttrVisible), 1);
  // With 3 colours there are 2 intervals over the same 200 units, so the one control in between
  // moves to the middle, 230 - 100 = 130.
  EXPECT_EQ(ctrl_attr(2, ui::kAttrTop), kColour0Top - 100);
  EXPECT_EQ(ctrl_attr(3, ui::kAttrVisible), 0);
}

TEST_F(ColorScale, OtherWindowKindsAreLeftAlone) {
  (void)make_dpar_test_panel();
  graph_window& w = window(false, 0, 65535, 6);
  // Changed after window() has filled in valid records, so the window kind is the only thing that
  // can make set_style_attrs return without effect.
  w.kind = 0;
  set_style_attrs(&w);
  EXPECT_EQ(ColMap, nullptr);
  EXPECT_EQ(w.colours, 0);
}

struct BarRow {
  const char* name;
  std::function<void(graph_window&)> given;
  int rows;
  // An empty column skips the comparison of the single values; the row count, the last value, the
  // colours and the axis are still checked.
  std::vector<float> column;  // the bar's values, row 0 first
};

TEST_F(ColorScale, ColourBarFromTheMap) {
  // Each interval between neighbouring colours gets 20 / (n - 1) steps in whole numbers, and one
  // closing row is added. 6 colours give 5 intervals of 4 steps, 21 rows, each step 13107 / 4 =
  // 3276.75. 7 colours give 6 intervals of 3 steps, as 20 / 6 is cut to 3, so only 19 rows.
  const BarRow kRows[] = {
      {"linear_6_colours", [](graph_window& w) { set_style_attrs(&w); }, 21,
       {0,     3276.75f, 6553.5f, 9830.25f, 13107, 16383.75f, 19660.5f, 22937.25f, 26214, 29490.75f, 32767.5f,
        36044.25f, 39321, 42597.75f, 45874.5f, 49151.25f, 52428, 55704.75f, 58981.5f, 62258.25f, 65535}},
      {"two_colours", [](graph_window& w) {
         w.style3d->col_no = 2;
         set_style_attrs(&w);
       },
       21, {}},
      {"seven_colours", [](graph_window& w) {
         w.scale->maxcnt.set_count(600);
         w.style3d->col_no = 7;
         set_style_attrs(&w);
       },
       19, {0, 100.0f / 3, 200.0f / 3, 100, 100 + 100.0f / 3, 100 + 200.0f / 3, 200, 200 + 100.0f / 3, 200 + 200.0f / 3,
            300, 300 + 100.0f / 3, 300 + 200.0f / 3, 400, 400 + 100.0f / 3, 400 + 200.0f / 3, 500,
            500 + 100.0f / 3, 500 + 200.0f / 3, 600}},
      {"eleven_colours", [](graph_window& w) {
         w.scale->maxcnt.set_count(1000);
         w.style3d->col_no = 11;
         set_style_attrs(&w);
       },
       21, {0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 800, 850, 900, 950, 1000}},
      {"equal_neighbours_step_by_1", [](graph_window& w) {
         w.style3d->col_no = 3;
         set_style_attrs(&w);
         // The first interval now has no height, and its ten rows count up by 1 from 0 to 9. The
         // second starts at 0 again and climbs to 65535 in ten steps of 6553.5, so the column is
         // not ascending here.
         ColorMap[1][2].value = 0;  // as entry 0
       },
       21, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 6553.5f, 13107, 19660.5f, 26214, 32767.5f, 39321, 45874.5f, 52428,
            58981.5f, 65535}},
  };
  for (const BarRow& r : kRows) {
    SCOPED_TRACE(r.name);
    reset_all();
    (void)make_dpar_test_panel();
    graph_window& w = window(false, 0, 65535, 6);
    // Bit 1 of interp interpolates colours and bit 2 pixels, so 3 turns both on.
    w.style3d->interp = 3;
    init_intense_color_variables(&w);
    r.given(w);
    RefreshColorScale(&w);
    ASSERT_GT(colorScaleHandle, 0);
    ui::Plot plot;
    ASSERT_EQ(ui::get_plot(dpar3_panel, DPAR_COLSCALE, colorScaleHandle, &plot), 0);
    EXPECT_EQ(plot.kind, ui::PlotKind::kScaledIntensity);
    EXPECT_EQ(plot.columns, 2);
    EXPECT_EQ(plot.rows, r.rows);
    const std::vector<double> z = plot.z.doubles();
    // The values lie row by row with two columns, so row r is at 2r and 2r + 1. The size is
    // asserted first because the loop indexes without a check.
    ASSERT_EQ(z.size(), static_cast<size_t>(2 * r.rows));
    std::vector<float> left, right;
    for (int row = 0; row < r.rows; ++row) {
      left.push_back(static_cast<float>(z[static_cast<size_t>(2 * row)]));
      right.push_back(static_cast<float>(z[static_cast<size_t>(2 * row + 1)]));
    }
    // Both columns carry the same value, so the colour changes only along the height of the bar.
    EXPECT_EQ(left, right);
    if (!r.column.empty()) {
      EXPECT_EQ(left, r.column);
    }
    // The top row must be exactly the value of entry 1, also where 20 does not divide evenly by
    // the number of intervals.
    EXPECT_EQ(left.back(), ColorMap[1][1].value);
    // The map in ascending order with the window's colours, black above, both interpolations.
    ASSERT_EQ(plot.colors.map.size(), static_cast<size_t>(w.colours));
    // Sorting by value moves entry 1, the maximum, from second place to last, hence 0x020202 at
    // the back.
    EXPECT_EQ(plot.colors.map.front().color, 0x010101);
    EXPECT_EQ(plot.colors.map.back().color, 0x020202);
    EXPECT_EQ(plot.colors.color_above, 0);
    EXPECT_TRUE(plot.colors.interpolate_colors);
    EXPECT_TRUE(plot.colors.interpolate_pixels);
    double lo = -1, hi = -1;
    ASSERT_EQ(ui::get_axis_range(dpar3_panel, DPAR_COLSCALE, ui::kAxisLeftY, &lo, &hi), 0);
    EXPECT_EQ(lo, 0);
    // The axis counts rows, not intensities: 21 rows span 0 to 20.
    EXPECT_EQ(hi, r.rows - 1);
  }
}

TEST_F(ColorScale, ARefreshReplacesTheBar) {
  (void)make_dpar_test_panel();
  graph_window& w = window(false, 0, 65535, 6);
  init_intense_color_variables(&w);
  RefreshColorScale(&w);
  const int first = colorScaleHandle;
  RefreshColorScale(&w);
  std::vector<int> plots;
  ASSERT_EQ(ui::get_graph_plots(dpar3_panel, DPAR_COLSCALE, &plots), 0);
  // The graph holds just the new plot, so repeated refreshes do not pile up bars.
  EXPECT_EQ(plots, std::vector<int>{colorScaleHandle});
  EXPECT_NE(colorScaleHandle, first);
}

TEST_F(ColorScale, IntensityRedrawGoesToTheTargetGraph) {
  constexpr int kMain = 71, k3dPanel = 72;
  struct Row {
    const char* name;
    int display, panel;
    bool plotted;
    std::string want;
  };
  // Display 0 means the window's own graph and 2 the 3D display. For 1 the panel passed in
  // decides: meas_panel leads to the own graph, the parent panel of grdata[2] to the 3D display,
  // and 99 matches neither, so nothing is drawn.
  const Row kRows[] = {
      {"own_window", 0, 0, true, "own"},
      {"main_panel_decides", 1, kMain, true, "own"},
      {"3d_display_panel_decides", 1, k3dPanel, true, "3d"},
      {"another_panel_no_target", 1, 99, true, ""},
      {"3d_display_panel", 2, 0, true, "3d"},
      {"no_intensity_plot", 0, 0, false, ""},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    reset_all();
    meas_panel = kMain;
    graph_window& g = window(false, 0, 65535, 2);
    ImageTargets images;
    images.watch(g);
    grdata[2].parent_panel = k3dPanel;
    active_gr = &g;
    // Any nonzero handle marks the window as having an intensity plot; with 0 the redraw is
    // skipped even though the target graph exists.
    intensityPlotHandle[1] = r.plotted ? 5 : 0;
    RefreshColorDisplay(r.display, r.panel);
    EXPECT_EQ(images.drawn(), r.want);
  }
}

// The colour controls of the panel: what a value change or a commit stores, redraws and asks of
// the completion, read back from the map, the bar and the recorded intensity redraws.
TEST_F(ColorScale, ColourControlsOnThePanel) {
  constexpr int kMain = 71;
  // What the handler should leave in DparWork. In the rows below value changes keep full set,
  // while commits clear it and ask for at most a light redraw.
  struct Want {
    bool full = false;
    int light = 0;
  };
  struct Row {
    const char* name;
    std::function<void(graph_window&)> given;  // W2, linear 0..65535 with 6 colours, in curves
    int control, event;
    double value;
    Want want;
    std::function<void(const graph_window&)> check;
    std::string image;  // where the intensity image was drawn again
  };
  // The 3D display shows W2's data in `style`.
  const auto shown_in = [](int style) {
    // The style is captured by value because the returned lambda runs long after shown_in has
    // returned. Style 1 is the intensity image and 2 the surface.
    return [style](graph_window& w) {
      w.style3d->style = style;
      disp3d = 1;
      measure_data3D_available = 1;
    };
  };
  // Looks up colorScaleHandle when it is called, which is in the check after the event, so it
  // reads the bar that the event drew.
  const auto bar = [] {
    ui::Plot plot;
    EXPECT_EQ(ui::get_plot(dpar3_panel, DPAR_COLSCALE, colorScaleHandle, &plot), 0);
    return plot;
  };
  const int kEntry3 = DPAR_COLOR0 + 3;
  const Row kRows[] = {
      {"colour_in_curves_recolours_map_and_bar", [](graph_window&) {}, kEntry3, ui::kEventValueChanged, 0x00FF00,
       {.full = true},
       [bar](const graph_window& w) {
         EXPECT_EQ(ColorMap[1][3].color, 0x00FF00);
         EXPECT_EQ(w.style3d->colors[3], 0x00FF00);
         ASSERT_GT(colorScaleHandle, 0);
         EXPECT_EQ(bar().colors.map[2].color, 0x00FF00);  // ascending: entries 0, 2, 3, ...
       },
       {}},
      {"colour_of_the_shown_intensity_image", shown_in(1), kEntry3, ui::kEventValueChanged, 0x00FF00, {.full = true},
       [](const graph_window&) { EXPECT_GT(colorScaleHandle, 0); }, "own"},
      {"colour_of_the_image_in_the_3d_display_panel",
       [shown_in](graph_window& w) {
         shown_in(1)(w);
         // With the 3D display panel visible the image is drawn there and no longer in the
         // window's own graph.
         dd3_panel = 72;
         dd3_visible = 1;
       },
       kEntry3, ui::kEventValueChanged, 0x00FF00, {.full = true}, [](const graph_window&) {},
       "3d"},
      {"colour_while_the_2d_display_panel_is_active",
       [shown_in](graph_window& w) {
         shown_in(1)(w);
         dis2d_active = 1;
       },
       kEntry3, ui::kEventValueChanged, 0x00FF00, {.full = true}, [](const graph_window&) {}, {}},
      {"colour_on_the_reduced_variant_leaves_the_bar",
       [](graph_window&) { dpar_panel = ui::new_panel(0, "Reduced", 0, 0, 10, 10); }, kEntry3,
       ui::kEventValueChanged, 0x00FF00, {.full = true},
       [](const graph_window&) {
         EXPECT_EQ(ColorMap[1][3].color, 0x00FF00);
         // The colour still reaches the map, but the bar is drawn only when dpar_panel is the full
         // panel, so the handle stays 0.
         EXPECT_EQ(colorScaleHandle, 0);
       },
       {}},
      {"colour_above_the_map", shown_in(1), DPAR_HICOL, ui::kEventValueChanged, 0xABCDEF, {.full = true},
       [](const graph_window& w) {
         EXPECT_EQ(w.style3d->hi_color, 0xABCDEF);
         // The colour above the map is not one of its entries, so the image is redrawn but the bar
         // is not.
         EXPECT_EQ(colorScaleHandle, 0);
       },
       "own"},
      {"colour_committed_on_the_surface", shown_in(2), kEntry3, ui::kEventCommit, 0x00FF00, {.light = 1},
       [](const graph_window&) {}, {}},
      {"colour_committed_on_the_image", shown_in(1), kEntry3, ui::kEventCommit, 0x00FF00, {},
       [](const graph_window&) {}, {}},
      {"colour_committed_without_3d_data",
       [shown_in](graph_window& w) {
         shown_in(2)(w);
         // Without 3D data a commit asks for no redraw, although the surface style is set.
         measure_data3D_available = 0;
       },
       DPAR_HICOL, ui::kEventCommit, 0, {}, [](const graph_window&) {}, {}},
      {"number_of_colours_above_11", [](graph_window&) {}, DPAR_COL_NO, ui::kEventCommit, 15, {.light = 1},
       [bar](const graph_window& w) {
         EXPECT_EQ(w.style3d->col_no, 11);
         EXPECT_EQ(w.colours, 11);
         double shown = 0;
         // The limited number is also written back to the control, so the user sees 11 and not the
         // 15 typed in.
         EXPECT_EQ(ui::get_ctrl_val(dpar3_panel, DPAR_COL_NO, &shown), 0);
         EXPECT_EQ(shown, 11);
         EXPECT_EQ(bar().rows, 21);
         EXPECT_EQ(bar().colors.map.size(), 11u);
       },
       {}},
      {"number_of_colours_below_2", [](graph_window&) {}, DPAR_COL_NO, ui::kEventCommit, 1, {.light = 1},
       [bar](const graph_window& w) {
         EXPECT_EQ(w.style3d->col_no, 2);
         EXPECT_EQ(bar().colors.map.size(), 2u);
       },
       {}},
      {"number_of_colours_of_a_log_scale_follows_the_decades",
       [](graph_window& w) {
         w.scale->log_y = 1;
         w.scale->lbline.set_count(10);
       },
       DPAR_COL_NO, ui::kEventCommit, 9, {.light = 1},
       [](const graph_window& w) {
         // The 9 entered is dropped on a log scale. The linear setting keeps its 6, ready for a
         // return to a linear scale, and the decades give 5.
         EXPECT_EQ(w.style3d->col_no, 6);
         EXPECT_EQ(w.style3d->col_no_log, 5);
         EXPECT_EQ(w.colours, 5);
       },
       {}},
      {"interpolate_colours_on", [](graph_window&) {}, DPAR_INTCOL, ui::kEventCommit, 1, {.light = 1},
       [bar](const graph_window& w) {
         EXPECT_EQ(w.style3d->interp, 1);
         EXPECT_TRUE(bar().colors.interpolate_colors);
       },
       {}},
      {"interpolate_colours_off",
       [](graph_window& w) { w.style3d->interp = 3; }, DPAR_INTCOL, ui::kEventCommit, 0, {.light = 1},
       [bar](const graph_window& w) {
         // Only the colour bit is cleared, 3 to 2, and pixel interpolation survives.
         EXPECT_EQ(w.style3d->interp, 2);
         EXPECT_FALSE(bar().colors.interpolate_colors);
         EXPECT_TRUE(bar().colors.interpolate_pixels);
       },
       {}},
      {"interpolate_pixels_in_the_image", [](graph_window& w) { w.style3d->style = 1; }, DPAR_INTPIX,
       ui::kEventCommit, 1, {.light = 1},
       [bar](const graph_window& w) {
         EXPECT_EQ(w.style3d->interp, 2);
         EXPECT_TRUE(bar().colors.interpolate_pixels);
       },
       {}},
      {"interpolate_pixels_on_the_surface", [](graph_window& w) { w.style3d->style = 2; }, DPAR_INTPIX,
       ui::kEventCommit, 1, {}, [](const graph_window& w) { EXPECT_EQ(w.style3d->interp, 2); }, {}},
      {"value_change_of_the_number_of_colours", [](graph_window&) {}, DPAR_COL_NO, ui::kEventValueChanged, 9,
       {.full = true},
       [](const graph_window& w) {
         // The number of colours is taken over on commit only; a value change leaves both the
         // setting and the bar as they were.
         EXPECT_EQ(w.style3d->col_no, 6);
         EXPECT_EQ(colorScaleHandle, 0);
       },
       {}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    reset_all();
    (void)make_dpar_test_panel();
    graph_window& w = window(false, 0, 65535, 6);
    ImageTargets images;
    images.watch(w);
    meas_panel = kMain;
    active_gr = active_wnd = &w;
    intensityPlotHandle[1] = 5;
    init_intense_color_variables(&w);
    // Runs after the common setup so that a row can override any part of it, and before the event
    // so that the handler sees the result.
    r.given(w);
    // The handler is given only the control and the event and reads the new value from the panel,
    // so the value has to be set first.
    ASSERT_EQ(ui::set_ctrl_val(dpar3_panel, r.control, r.value), 0);
    DparWork work;
    ASSERT_TRUE(colour_ctrl_event(dpar3_panel, r.control, r.event, work));
    EXPECT_EQ(work.full, r.want.full);
    EXPECT_EQ(work.light, r.want.light);
    EXPECT_EQ(work.reason, T3D_ATTRIBUTES);
    r.check(w);
    EXPECT_EQ(images.drawn(), r.image);
  }
}

TEST_F(ColorScale, OtherControlsAreNotColourControls) {
  (void)make_dpar_test_panel();
  graph_window& w = window(false, 0, 65535, 6);
  active_wnd = &w;
  DparWork work;
  // The braces turn the control ids into plain int, because a braced list in a range-for needs one
  // common type.
  for (int c : {int{DPAR_SCALE}, int{DPAR_MAXCNT}, int{DPAR_ASCALE}, int{DPAR_COLSCALE}, 0})
    for (int e : {int{ui::kEventCommit}, int{ui::kEventValueChanged}}) EXPECT_FALSE(colour_ctrl_event(dpar3_panel, c, e, work)) << c;
  // Refused events must not touch the work record: full is still set after all ten calls, where a
  // colour commit would have cleared it.
  EXPECT_TRUE(work.full);
}

}  // namespace
}  // namespace tpxm_test
