// The bar display of the main graph, the message over a graph, the fixed-aspect size and the
// dimming of the main panel's page controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/display/bar_display.h"
#include "app/display/display_controls.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/panel_checks.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int kGraph = 13;

// Puts the GRAPH panel behind grdata[kMainGraph] and active_gr. show_vbars() takes no arguments,
// so the tests steer it through these globals and the traces table.
class BarDisplayTest : public testing::Test {
 protected:
  FreshProgram fresh;
  int panel = 0;
  ui::Rect area;
  void SetUp() override {
    ui::reset();
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    panel = ui::load_panel(0, "tpx_meas.uir", 17);  // GRAPH
    ASSERT_GT(panel, 0);
    grdata[kMainGraph].panel = panel;
    active_gr = &grdata[kMainGraph];
    ASSERT_EQ(ui::get_plot_area(panel, kGraph, &area), 0);
  }
  void TearDown() override {
    ui::reset();
    ui::set_panel_dir("");
  }
  int attr(int ctrl, int a) const {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0) << "control " << ctrl;
    return v;
  }
  std::string label(int ctrl) const {
    std::string s;
    (void)ui::get_ctrl_attr(panel, ctrl, ui::kAttrLabelText, &s);
    return s;
  }
  // Sets the active flags and no_of_active_traces together so that they agree. Each shown trace
  // gets its own colour, 0x300000 for trace 2 for example, so a bar's colour tells which trace it
  // stands for.
  static void show_traces(std::initializer_list<int> shown) {
    for (auto& t : traces) t.active = 0;
    for (const int i : shown) {
      traces[static_cast<size_t>(i)].active = 1;
      traces[static_cast<size_t>(i)].colour = 0x100000 * (i + 1);
    }
    no_of_active_traces = static_cast<int32_t>(shown.size());
  }
  int bars() const {
    int n = 0;
    for (const int c : bar_ctrls) n += c != 0 ? 1 : 0;
    return n;
  }
};

TEST_F(BarDisplayTest, FirstBarStartsFurtherLeftForMoreTraces) {
  const int d = area.width / 8;
  const int mid = area.width / 2 + 10;
  // The first bar moves left by one step d for every two further traces. With 3 traces it stands
  // at mid - d and the others at mid and mid + d.
  const int kLeft[] = {mid, mid, mid - d, mid - d, mid - 2 * d, mid - 2 * d};
  // Nothing is reset between passes, so each pass adds one bar to those already there, and the
  // earlier ones must move to their new places.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    std::vector<int> rows;
    for (int i = 0; i < n; ++i) rows.push_back(i);
    for (auto& t : traces) t.active = 0;
    for (const int i : rows) traces[static_cast<size_t>(i)].active = 1;
    no_of_active_traces = n;
    show_vbars();
    EXPECT_EQ(attr(kBarCtrl, ui::kAttrLeft), kLeft[n - 1]);
    EXPECT_EQ(bars(), n);
    for (int k = 1; k < n; ++k)
      EXPECT_EQ(attr(bar_ctrls[static_cast<size_t>(k)], ui::kAttrLeft), kLeft[n - 1] + k * d);
    // Each value box lies below its bar.
    EXPECT_EQ(attr(kBarValueCtrl, ui::kAttrLeft), attr(kBarCtrl, ui::kAttrDigDispLeft));
    EXPECT_EQ(attr(kBarValueCtrl, ui::kAttrTop), attr(kBarCtrl, ui::kAttrDigDispTop));
  }
}

TEST_F(BarDisplayTest, BarsComeAndGoWithTheShownTracesAndTakeTheirNumbersAndColours) {
  // A leftover plot: show_vbars() must take it off the graph and clear the trace's handle and
  // valid flag.
  traces[0].plot = 7;
  traces[0].valid = 1;
  (void)ui::plot_waveform(panel, kGraph, std::vector<double>{1, 2}, 0, 1, 0xFF0000);
  show_traces({0, 1, 2, 3});
  show_vbars();
  EXPECT_EQ(traces[0].plot, 0);
  EXPECT_EQ(traces[0].valid, 0);
  std::vector<int> plots;
  (void)ui::get_graph_plots(panel, kGraph, &plots);
  EXPECT_TRUE(plots.empty());
  ASSERT_EQ(bars(), 4);
  // The ids are kept here because the slots are set to 0 when their controls are deleted.
  const int third = bar_ctrls[2], fourth_value = bar_value_ctrls[3];
  EXPECT_TRUE(ui::ctrl_exists(panel, third));

  // Bars are packed, not tied to trace indices: trace 2 moves to the second bar, labelled with its
  // index + 1, and slots 2 and 3 are emptied.
  show_traces({0, 2});
  show_vbars();
  EXPECT_EQ(bars(), 2);
  EXPECT_FALSE(ui::ctrl_exists(panel, third));
  EXPECT_FALSE(ui::ctrl_exists(panel, fourth_value));
  EXPECT_EQ(bar_ctrls[2], 0);
  EXPECT_EQ(bar_value_ctrls[3], 0);
  EXPECT_EQ(label(bar_ctrls[0]), "Trace 1");
  EXPECT_EQ(label(bar_ctrls[1]), "Trace 3");
  EXPECT_EQ(attr(bar_ctrls[1], ui::kAttrFillColor), traces[2].colour);

  show_traces({0, 1, 2, 3});
  show_vbars();
  EXPECT_EQ(bars(), 4);
  EXPECT_TRUE(ui::ctrl_exists(panel, bar_ctrls[3]));
  EXPECT_TRUE(ui::ctrl_exists(panel, bar_value_ctrls[3]));
  expect_looks(panel, {{kBarCtrl, kShown}, {kBarValueCtrl, kShown}});

  // With no trace shown, the first bar and its value box are expected to be hidden, not deleted
  // like the further ones.
  show_traces({});
  show_vbars();
  expect_looks(panel, {{kBarCtrl, kHidden}, {kBarValueCtrl, kHidden}});
}

TEST_F(BarDisplayTest, SlideColourOnlyForATraceWithABar) {
  show_traces({1, 3});
  show_vbars();
  traces[3].colour = 0x00FF00;
  // The argument is a trace index, not a bar index: trace 3 is the second one shown, so its colour
  // goes to bar_ctrls[1].
  set_slide_color(3);
  EXPECT_EQ(attr(bar_ctrls[1], ui::kAttrFillColor), 0x00FF00);
  traces[0].colour = 0x0000FF;
  set_slide_color(0);  // not shown
  // Bar 0 belongs to trace 1 here, so it must not take the colour of trace 0.
  EXPECT_NE(attr(bar_ctrls[0], ui::kAttrFillColor), 0x0000FF);
  // Shown, but its bar was never made: nothing changes and nothing fails.
  traces[5].active = 1;
  // Trace 5 would be the third bar, but show_vbars() has not run since it became active, so slot 2
  // is still 0.
  set_slide_color(5);
  set_slide_color(8);
  EXPECT_EQ(bar_ctrls[2], 0);
}

TEST_F(BarDisplayTest, MessageOverTheGraphShowsYellowAndHidesInTheBackground) {
  (void)ui::set_ctrl_attr(panel, kGraph, ui::kAttrPlotBgColor, 0x202020);
  show_dmes(panel, kGraph, GRAPH_MSG, 1);
  EXPECT_EQ(attr(GRAPH_MSG, ui::kAttrTextColor), 0);
  EXPECT_EQ(attr(GRAPH_MSG, ui::kAttrTextBgColor), 0xFFFF00);
  expect_looks(panel, {{GRAPH_MSG, kShown}});
  // Hiding also gives text and background the plot's own colour; 0x202020 was set above so that
  // the match can be recognised.
  show_dmes(panel, kGraph, GRAPH_MSG, 0);
  EXPECT_EQ(attr(GRAPH_MSG, ui::kAttrTextColor), 0x202020);
  EXPECT_EQ(attr(GRAPH_MSG, ui::kAttrTextBgColor), 0x202020);
  expect_looks(panel, {{GRAPH_MSG, kHidden}});
}

TEST_F(BarDisplayTest, PageControlsDimWhileMeasuring) {
  // The main panel's two page controls at their ids.
  meas_panel = ui::new_panel(0, "Measurement", 0, 0, 300, 300);
  // Fillers use up the ids below MAIN_DISP_PAGE, as new controls are numbered in order; the
  // asserts also need MAIN_PAGE to be the very next id.
  for (int id = 1; id < MAIN_DISP_PAGE; ++id) (void)ui::new_ctrl(meas_panel, ui::ControlType::kDecoration, "", 0, 0);
  ASSERT_EQ(ui::new_ctrl(meas_panel, ui::ControlType::kNumeric, "", 0, 0), MAIN_DISP_PAGE);
  ASSERT_EQ(ui::new_ctrl(meas_panel, ui::ControlType::kNumeric, "", 0, 0), MAIN_PAGE);
  // dim alone decides the look of the page control; the display page control is enabled only with
  // dim 0 and disp3d 1.
  struct Row {
    int dim, disp3d;
    Look page, disp_page;
  };
  const Row kRows[] = {
      {1, 1, kDimmed, kDimmed}, {0, 1, kEnabled, kEnabled}, {0, 0, kEnabled, kDimmed}, {1, 0, kDimmed, kDimmed}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.dim << r.disp3d);
    disp3d = r.disp3d;
    dim_display_ctrls(r.dim);
    expect_looks(meas_panel, {{MAIN_PAGE, r.page}, {MAIN_DISP_PAGE, r.disp_page}});
  }
}

TEST_F(BarDisplayTest, FixedAspectSize) {
  // a and b bound the result; p and q are the plot's width and height. With area aspect 0.5 the
  // width is worked out as q / data + 124 + 24 + s, with 2.0 the height as p * data + 100 - s. In
  // width_led_too_wide, 500 / 0.5 + 148 - 5 = 1143 exceeds 600, so the width stays at 600; only
  // with both set is the other side then fitted too.
  struct Row {
    const char* name;
    int screen_h, screen_w;
    float area, data, screen;
    int a, b, p, q, both;
    int w, h;
  };
  // s = round(6 f^2) + round(12 |Hs - 768| / 256) - 6 with f = 0.75 A / screen width.
  const Row kRows[] = {
      // 768 high, A = 1024 of 1024 wide: f = 0.75, s = 3 + 0 - 6 = -3.
      {"width_led_fits", 768, 1024, 0.5f, 1.0f, 1.0f, 1024, 600, 900, 500, 0, 500 + 124 + 24 - 3, 600},
      // 1024 high: the screen term is 12, s = 3 + 12 - 6 = 9.
      {"screen_term_12", 1024, 1024, 0.5f, 1.0f, 1.0f, 1024, 600, 900, 500, 0, 500 + 124 + 24 + 9, 600},
      {"width_led_too_wide", 768, 1024, 0.5f, 0.5f, 1.0f, 600, 600, 500, 500, 0, 600, 600},
      // Too wide with both: the height follows from the plot width, 500 * 0.5 + 100 + 5 (s = -5).
      {"width_led_both", 768, 1024, 0.5f, 0.5f, 1.0f, 600, 600, 500, 500, 1, 600, 355},
      {"height_led_fits", 768, 1024, 2.0f, 0.5f, 1.0f, 1024, 900, 900, 800, 0, 1024, 450 + 100 + 3},
      {"height_led_too_high", 768, 1024, 2.0f, 2.0f, 1.0f, 1024, 900, 900, 800, 0, 1024, 900},
      // Too high with both: the width narrows to 800 / 2 + 124 + 24 - 3.
      {"height_led_both", 768, 1024, 2.0f, 2.0f, 1.0f, 1024, 900, 900, 800, 1, 400 + 124 + 24 - 3, 900},
      // A screen correction of 0: the area's own size.
      {"no_screen_aspect", 768, 1024, 0.5f, 1.0f, 0.0f, 1024, 600, 900, 500, 1, 1024, 600},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // The monitor takes its height before its width. Both enter s: the height through |Hs - 768|,
    // the width through f.
    ui::set_monitors({{0, 0, r.screen_h, r.screen_w, true}});
    area_aspect = r.area;
    data_aspect = r.data;
    screen_aspect = r.screen;
    int w = -1, h = -1;
    calc_fixed_aspect_size(&w, &h, r.a, r.b, r.p, r.q, r.both);
    EXPECT_EQ(w, r.w);
    EXPECT_EQ(h, r.h);
  }
}

}  // namespace
}  // namespace tpxm_test
