// The zoom levels and sliders of the 2D display window on the UI model: Zoom, Zoom back and
// Zoom reset with their ranges, display points, cursors and buttons; the Y and X slider
// callbacks; the cursors held in the sliders; the automatic maximum.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/datadisplay/cursors_2d.h"
#include "app/datadisplay/display_2d_axes.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/panel_checks.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
using Log = std::vector<std::string>;

// The 2D display window (graph X 0..1000 channels, Y 0..500, cursors 1 and 2 at channels 100
// and 201, counts 50 and 450), its sliders and its window record with the main graph's 16-bit
// scale, made the active window.
class Zoom2d : public ::testing::Test {
 protected:
  // gtest's ASSERT macros return from their function and so cannot stand in a constructor; build()
  // is a void method for that reason. The members are constructed before this body runs, so the
  // program state is fresh and responder_ exists when build() hands out its address.
  Zoom2d() { build(); }
  ~Zoom2d() override {
    // The responder is taken away here, in the destructor's body, because responder_ is destroyed
    // right after it and the UI model would be left with a dangling pointer.
    ui::set_responder(nullptr);
    ui::reset();
  }
  // The upper end of the 2D display graph's count axis.
  static double count_axis_top() {
    // Read back from the graph and not from the scale record or the slider, so a test that uses it
    // proves the new maximum reached the axis itself.
    double lo = 0, hi = 0;
    (void)ui::get_axis_range(grdata[1].panel, grdata[1].graph_ctrl, ui::kAxisLeftY, &lo, &hi);
    return hi;
  }
  // Can be run repeatedly: the table tests call it again for each row after a new FreshProgram. It
  // starts with a reset of the UI model, so panels of the row before are gone and the ids start
  // over.
  void build() {
    ui::reset();
    reset_display_calls();
    ui::set_responder(&responder_);
    disp2d_panel = ui::new_panel(0, "2D display", 0, 0, 300, 600);
    // Control ids follow the order of creation, as the check of the graph's id below shows too.
    // The loop therefore makes as many controls as the highest id the tests need, with no gaps,
    // whatever their real type is on the panel.
    for (int id = 1; id <= D2D_DP_STYLE; ++id) (void)ui::new_ctrl(disp2d_panel, ui::ControlType::kNumeric, "", id, 0);
    graph_window& g = grdata[1];
    g.panel = ui::new_panel(disp2d_panel, "Graph", 0, 0, 400, 500);
    (void)ui::new_ctrl(g.panel, ui::ControlType::kDecoration, "", 0, 0);
    g.graph_ctrl = ui::new_ctrl(g.panel, ui::ControlType::kGraph, "", 0, 0);
    // The decoration made just before takes id 1, which pushes the graph to id 2. Leaving it out
    // would shift the graph's id and stop the set-up here.
    ASSERT_EQ(g.graph_ctrl, 2) << "the graph of the 2D display panel";
    (void)ui::set_ctrl_attr(g.panel, g.graph_ctrl, ui::kAttrWidth, 500);
    (void)ui::set_ctrl_attr(g.panel, g.graph_ctrl, ui::kAttrHeight, 400);
    EXPECT_EQ(ui::set_axis_range(g.panel, g.graph_ctrl, ui::kRangeManual, 0, 1000, ui::kRangeManual, 0, 500), 0);
    // Three cursors, because limit_2d_cursor is called with 1 to 3: the first two carry x1, y1 and
    // x2, y2, the third carries dp_x, dp_y.
    EXPECT_EQ(ui::set_num_cursors(g.panel, g.graph_ctrl, 3), 0);
    g.x_disp_last = 1000;
    g.x_step = 1;
    g.x_mult = 1;
    // Both pointers lead to the same record, so a count written through one is seen through the
    // other, and the tests can read all results from g2d().scale.
    g.scale16 = g.scale = &GRpar[0].disp1;
    g.scale->count_ceiling.set_count(65535);
    g.scale->maxcnt.set_count(500);
    active_gr = active_wnd = calc_gr = &g;
    dis2d_active = 1;
    // A routed scan without a scanning module: the mode check keeps the X axis it finds, so
    // the axes of the display follow the geometry set here.
    meas_mode = kModeScanSyncOut;
    measure_data_available = 1;
    disp_attr[0].x_per_point = 1;
    // The Y slider can reach 1000 but stands at 500. That leaves room for a maximum of 800 inside
    // the slider, while 5000 has to widen it; the automatic maximum test uses both.
    gr2d_vslide.full_max = 1000;
    gr2d_vslide.upper = 500;
    gr2d_hslide.full_max = 1000;
    gr2d_hslide.upper = 1000;
    // The order is x1, y1, x2, y2, dp_x, dp_y. The loop below moves the graph's own cursors 1 and
    // 2 to the same places, since the record and the graph hold their positions separately.
    cur2d[0] = {100, 50, 201, 450, 0, 0};
    for (int k = 1; k <= 2; ++k) {
      const cursor_2d& c = cur2d[0];
      EXPECT_EQ(ui::move_graph_cursor(g.panel, g.graph_ctrl, k, k == 1 ? c.x1 : c.x2, k == 1 ? c.y1 : c.y2), 0);
    }
    // Both directions take part in a zoom. A test that clears one of them expects that direction's
    // range to stay as it was.
    dx_active = dy_active = 1;
  }
  static graph_window& g2d() { return grdata[1]; }
  ui::GraphCursor cursor(int k) const {
    ui::GraphCursor c;
    EXPECT_EQ(ui::get_graph_cursor(g2d().panel, g2d().graph_ctrl, k, &c), 0);
    return c;
  }
  FreshProgram fresh_;
  ui::ScriptedResponder responder_;
};

TEST_F(Zoom2d, ZoomBetweenTheCursors) {
  zoom_2d_in();
  EXPECT_EQ(zoomlevel, 1);
  // Level 0 kept its view and display points; its cursors went to the ends of the new view.
  EXPECT_EQ(tab1[0], (std::array<double, 2>{0, 0}));
  EXPECT_EQ(tab2[0], (std::array<double, 2>{1000, 500}));
  EXPECT_EQ(cur2d[0].x1, 100);
  EXPECT_EQ(cur2d[0].x2, 201);
  EXPECT_EQ(cur2d[0].y2, 450);
  // Level 1: between the cursors, with new cursors at a quarter and three quarters.
  EXPECT_EQ(tab1[1], (std::array<double, 2>{100, 50}));
  EXPECT_EQ(tab2[1], (std::array<double, 2>{201, 450}));
  EXPECT_EQ(scale_x_min, 100);
  EXPECT_EQ(scale_x_max, 201);
  EXPECT_EQ(gr2d_vslide.lower, 50);
  EXPECT_EQ(gr2d_vslide.upper, 450);
  // The new view is 101 channels wide, so a quarter is 25.25: 100 + 25.25 gives 125 and 100 +
  // 75.75 gives 176 after rounding to whole channels.
  EXPECT_EQ(cur2d[1].x1, 125);
  EXPECT_EQ(cur2d[1].x2, 176);
  // In Y the new cursors stand a fifth from the ends and not a quarter: the view is 400 counts
  // high, so 50 + 80 = 130 and 450 - 80 = 370.
  EXPECT_EQ(cur2d[1].y1, 130);
  EXPECT_EQ(cur2d[1].y2, 370);
  EXPECT_EQ(zoomed, 1);
  EXPECT_EQ(first_change, 1);
  expect_looks(disp2d_panel, {{D2D_ZOOM, kEnabled}, {D2D_ZOOM_BACK, kEnabled}, {D2D_ZOOM_RESET, kEnabled}});
  // The Y slider's range went into the scale record.
  EXPECT_EQ(g2d().scale->maxcnt.count(), 450u);
  EXPECT_EQ(g2d().scale->bline.count(), 50u);
  EXPECT_TRUE(responder_.shown().empty());
}

TEST_F(Zoom2d, ZoomSteps) {
  struct Row {
    const char* name;
    std::function<void()> given;
    std::function<void()> act;
    int want_level;
    std::vector<LookRow> looks;
    std::function<void()> check;
  };
  // The first row starts at level 3, which build() does not fill, so it supplies that level's
  // cursors and X scale itself. Level 4 is the deepest one reached here, and arriving there dims
  // the Zoom button.
  const Row kRows[] = {
      {"level_3_to_4_dims_zoom", [] { zoomlevel = 3; cur2d[3] = cur2d[0]; disp_attr[3].x_per_point = 1; },
       [] { zoom_2d_in(); }, 4, {{D2D_ZOOM, kDimmed}, {D2D_ZOOM_BACK, kEnabled}}, [] {}},
      {"x_only_keeps_the_y_range", [] { dy_active = 0; }, [] { zoom_2d_in(); }, 1, {},
       [] {
         // With dy_active at 0 the Y cursors at 50 and 450 are ignored and the full 0..500 carries
         // over; X is still cut at cursor 1.
         EXPECT_EQ(tab1[1][1], 0);
         EXPECT_EQ(tab2[1][1], 500);
         EXPECT_EQ(tab1[1][0], 100);
       }},
      {"y_only_to_the_last_shown_x_keeps_the_axis_end", [] {
         dx_active = 0;
         g2d().x_disp_last = 800;
       },
       [] { zoom_2d_in(); }, 1, {},
       [] {
         EXPECT_EQ(tab1[1][0], 0);
         EXPECT_EQ(tab2[1][0], 1000);  // the new end is the last shown X: the axis end stays
         EXPECT_EQ(cur2d[1].x1, 200);  // a quarter of 0 .. 800
       }},
      {"back_from_level_1_dims_back_and_reset", [] {}, [] {
         zoom_2d_in();
         zoom_2d_back();
       },
       0, {{D2D_ZOOM, kEnabled}, {D2D_ZOOM_BACK, kDimmed}, {D2D_ZOOM_RESET, kDimmed}},
       [] {
         EXPECT_EQ(scale_x_min, 0);
         EXPECT_EQ(scale_x_max, 1000);
         EXPECT_EQ(gr2d_vslide.lower, 0);
         EXPECT_EQ(gr2d_vslide.upper, 500);
         // zoomed tells the direction of the last step: 1 after zooming in, as the first test
         // checks, and 2 after going back.
         EXPECT_EQ(zoomed, 2);
       }},
      {"reset_from_level_2", [] {}, [] {
         zoom_2d_in();
         // These cursors lie inside level 1's view (100..201 by 50..450), so the second zoom is
         // valid. The reset then has to return from level 2 to level 0 in one call.
         cur2d[1] = {120, 100, 180, 400, 0, 0};
         zoom_2d_in();
         zoom_2d_reset();
       },
       0, {{D2D_ZOOM_BACK, kDimmed}, {D2D_ZOOM_RESET, kDimmed}},
       [] {
         EXPECT_EQ(scale_x_min, 0);
         EXPECT_EQ(scale_x_max, 1000);
         EXPECT_EQ(gr2d_vslide.upper, 500);
         EXPECT_EQ(first_disp_point, 0);
         EXPECT_EQ(last_disp_point, 1000);  // from the X slider
       }},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // build() does not set zoomlevel or the tab1 and tab2 ranges. Without a fresh program state
    // the level 4 left by the first row would be the starting level of the second.
    FreshProgram fresh;
    build();
    r.given();
    r.act();
    EXPECT_EQ(zoomlevel, r.want_level);
    for (const LookRow& l : r.looks) expect_looks(disp2d_panel, {l});
    r.check();
  }
}

TEST_F(Zoom2d, ZoomBackPlacesTheLevelsCursors) {
  zoom_2d_in();
  zoom_2d_back();
  // Taken from the graph, not from cur2d: level 0's record keeps its cursors during the zoom, so
  // the record alone would not show that the graph's cursors were moved back.
  EXPECT_EQ(cursor(1).x, 100);
  EXPECT_EQ(cursor(2).x, 201);
  EXPECT_EQ(cursor(2).y, 450);
}

TEST_F(Zoom2d, EqualCursorsInAShownDirectionAreRefused) {
  for (const bool x_equal : {true, false}) {
    SCOPED_TRACE(x_equal);
    FreshProgram fresh;
    build();
    ui::ScriptedResponder responder;
    // build() has just installed responder_, so the local one must be set after it. A responder of
    // its own for each pass makes the count of exactly one message independent of the pass before.
    ui::set_responder(&responder);
    cur2d[0] = x_equal ? cursor_2d{100, 50, 100, 450, 0, 0} : cursor_2d{100, 50, 200, 50, 0, 0};
    zoom_2d_in();
    EXPECT_EQ(zoomlevel, 0);
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].title, "");
    EXPECT_EQ(responder.shown()[0].text, "Deltas must be non-zero...");
    EXPECT_EQ(tab2[0], (std::array<double, 2>{0, 0}));  // nothing stored
    EXPECT_EQ(gr2d_vslide.upper, 500);
    // The local responder ends with this pass, so the fixture's one is put back before the pointer
    // goes stale.
    ui::set_responder(&responder_);
  }
}

TEST_F(Zoom2d, YSliderChange) {
  struct Row {
    const char* name;
    std::function<void()> given;
    std::function<void()> check;
  };
  const Row kRows[] = {
      {"linear_scale",
       [] {},
       [] {
         const scale_par& s = *g2d().scale;
         EXPECT_EQ(s.maxcnt.count(), 400u);
         EXPECT_EQ(s.bline.count(), 10u);
         EXPECT_EQ(s.lbline.count(), 0u);
         // Just bit 2 is looked at, so other change flags may be set or clear without failing the
         // row.
         EXPECT_EQ(para_changed & 2, 2);
         EXPECT_EQ(gr2d_vslide.increment, 1);  // the lower limit 10 steps by 1
         EXPECT_EQ(count_axis_top(), 400.0);
       }},
      {"log_scale_sets_its_own_minimum", [] { g2d().scale->log_y = 1; },
       [] {
         EXPECT_EQ(g2d().scale->lbline.count(), 10u);
         EXPECT_EQ(g2d().scale->bline.count(), 0u);
       }},
      {"automatic_maximum_cleared", [] { g2d().scale->auto_max = 1; },
       [] { EXPECT_EQ(g2d().scale->auto_max, 0); }},
      {"a_section_changes_no_parameters", [] { section = 1; }, [] { EXPECT_EQ(para_changed & 2, 0); }},
      {"the_panel_shown_is_refilled", [] { dpar_visible = 1; },
       [] {
         EXPECT_NE(std::find(display_calls.log.begin(), display_calls.log.end(), "init_dpar_panel()"),
                   display_calls.log.end());
       }},
      {"cursors_held_in_the_new_range", [] {},
       [] {
         EXPECT_EQ(cur2d[0].y2, 400);
         // Cursor 1 at 50 already lies inside 10..400 and stays, while cursor 2 at 450 is pulled
         // down to the new upper end.
         EXPECT_EQ(cur2d[0].y1, 50);
       }},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    FreshProgram fresh;
    build();
    r.given();
    // The new limits are written straight into the slider record, as if the operator had moved it,
    // and update2dyscale then has to carry them to the scale, the axis, the cursors and level 0's
    // stored range.
    gr2d_vslide.lower = 10;
    gr2d_vslide.upper = 400;
    update2dyscale();
    EXPECT_EQ(tab1[0][1], 10);
    EXPECT_EQ(tab2[0][1], 400);
    r.check();
  }
}

// With a step of 2, curves give 20.6 / 2 = 10.3, rounded to 10, and 81.2 / 2 = 40.6, rounded to
// 41. The section values fit taking 1 off first and cutting the fraction: 19.6 / 2 = 9.8 gives 9
// and 80.2 / 2 = 40.1 gives 40. The axis range is the slider value divided by step times
// multiplier, 2e9.
TEST_F(Zoom2d, XSliderChangeSetsTheDisplayPoints) {
  const struct {
    const char* name;
    int32_t section;
    double lower, upper;
    int32_t first, last;
  } kCases[] = {
      {"curves_round", 0, 20.6, 81.2, 10, 41},
      {"row_section_truncates_from_1", 1, 20.6, 81.2, 9, 40},
      {"column_section_truncates_from_1", 2, 20.6, 81.2, 9, 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh;
    build();
    g2d().x_step = 2;
    g2d().x_mult = 1e9;
    section = c.section;
    gr2d_hslide.lower = c.lower;
    gr2d_hslide.upper = c.upper;
    update2dxscale();
    EXPECT_EQ(first_disp_point, c.first);
    EXPECT_EQ(last_disp_point, c.last);
    EXPECT_DOUBLE_EQ(scale_x_min, c.lower / 2e9);
    EXPECT_DOUBLE_EQ(tab2[0][0], c.upper / 2e9);
  }
}

TEST_F(Zoom2d, CursorsHeldInTheSliders) {
  gr2d_hslide.lower = 150;
  gr2d_hslide.upper = 600;
  gr2d_vslide.lower = 100;
  gr2d_vslide.upper = 400;
  // dp_x at 300 is inside the X slider and must stay; dp_y at 40 is below the Y slider's 100 and
  // must rise to it. Each coordinate is limited by itself.
  cur2d[0].dp_x = 300;
  cur2d[0].dp_y = 40;
  for (int k = 1; k <= 3; ++k) limit_2d_cursor(k);
  EXPECT_EQ(cur2d[0].x1, 150);
  EXPECT_EQ(cur2d[0].y1, 100);
  EXPECT_EQ(cur2d[0].x2, 201);
  EXPECT_EQ(cur2d[0].y2, 400);
  EXPECT_EQ(cur2d[0].dp_x, 300);
  EXPECT_EQ(cur2d[0].dp_y, 100);
  EXPECT_EQ(cursor(1).x, 150);
  EXPECT_EQ(cursor(2).y, 400);
  // A place the graph refuses (outside its axes): the stored place is the graph's.
  ASSERT_EQ(ui::set_axis_range(g2d().panel, g2d().graph_ctrl, ui::kRangeManual, 0, 180, ui::kRangeUnchanged, 0, 0), 0);
  // The slider is opened to 1000 so that it no longer limits the 900 set below. What stops the
  // cursor is then the graph's axis, which ends at 180.
  gr2d_hslide.upper = 1000;
  cur2d[0].x2 = 900;
  limit_2d_cursor(2);
  EXPECT_EQ(cur2d[0].x2, cursor(2).x);
}

TEST_F(Zoom2d, AutomaticMaximumFollowsTheCurves) {
  struct Row {
    const char* name;
    uint32_t trace_max;
    uint32_t want_max;
    bool changed;  // a new maximum is applied to the graph and kept for the zoom level
  };
  const Row kRows[] = {
      {"same_maximum_nothing", 500, 500, false},
      {"within_the_slider", 800, 800, true},
      {"above_the_slider_widens_it", 5000, 5000, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    FreshProgram fresh;
    build();
    first_disp_point = 5;
    last_disp_point = 80;
    // one shown curve whose largest shown point is the row's maximum; a larger one outside
    std::vector<uint16_t> curve(100, 3);
    // Point 40 lies inside the shown points 5 to 80 and point 90 outside, so a maximum of 60000
    // would mean that hidden points were searched.
    curve[40] = static_cast<uint16_t>(r.trace_max);
    curve[90] = 60000;
    traces[0].active = 1;
    traces[0].data16 = curve.data();
    // -7 marks the field as untouched: in the row where the maximum is the same it has to survive
    // the call.
    disp_attr[0].maxcnt = -7;
    update_2d_auto_max();
    // The trace points into the local vector, so the pointer is cleared before the vector is freed
    // at the end of the row.
    traces[0].data16 = nullptr;
    EXPECT_EQ(g2d().scale->maxcnt.count(), r.want_max);
    EXPECT_EQ(disp_attr[0].maxcnt, r.changed ? static_cast<int32_t>(r.want_max) : -7);
    if (r.changed) {
      EXPECT_EQ(gr2d_vslide.upper, r.want_max);
      // For 800 the slider's full range of 1000 is already enough. For 5000 it has to grow, and
      // the exact new range is left open.
      EXPECT_GE(gr2d_vslide.full_max, r.want_max);
      EXPECT_EQ(count_axis_top(), r.want_max);
    }
  }
}

}  // namespace
}  // namespace tpxm_test
