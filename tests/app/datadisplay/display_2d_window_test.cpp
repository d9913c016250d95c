// The 2D display window on its real panels: opening over a graph window or the 3D display
// window and the return to exactly that opener with the zoom and cursor state as it was, the
// redisplay of the curves, the failure paths, the panel, control and graph callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/display/display_attributes.h"
#include "tests/app/datadisplay/display_2d_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

TEST_F(Display2dWindow, OpensOverTheGraphWindowAndReturnsWithItsZoomState) {
  graph_window_zoom_state();
  GRpar[0].disp1.auto_max = 1;
  const auto cur = cur2d;
  const auto lo = tab1, hi = tab2;
  const auto attrs = disp_attr;

  const int h = open();
  ASSERT_GT(h, 0);
  EXPECT_EQ(h, disp2d_panel);
  EXPECT_GT(gr2d_panel, 0);
  EXPECT_EQ(dis2d_active, 1);
  EXPECT_EQ(d2d_visible, 1);
  EXPECT_TRUE(shown(disp2d_panel));
  EXPECT_FALSE(shown(meas_panel));
  EXPECT_EQ(meas_visible, 0);
  EXPECT_EQ(active_gr, &g2d());
  EXPECT_EQ(active_wnd, &g2d());
  EXPECT_EQ(calc_gr, &g2d());
  EXPECT_EQ(ui::get_panel_menu_bar(disp2d_panel), meas_bar);
  EXPECT_TRUE(dimmed_item(meas_bar, MEASBAR_DISPLAY_DISP2D));
  // The graph window's sizing check came along; the window took the opener's place.
  int checked = 0;
  EXPECT_EQ(ui::get_menu_bar_attr(disp2d_bar, DISPBAR_DISPLAY_ASPECT, ui::kMenuChecked, &checked), 0);
  EXPECT_EQ(checked, 1);
  int top = 0, width = 0;
  EXPECT_EQ(ui::get_panel_attr(disp2d_panel, ui::kAttrTop, &top), 0);
  EXPECT_EQ(ui::get_panel_attr(disp2d_panel, ui::kAttrWidth, &width), 0);
  EXPECT_EQ(top, 30);
  EXPECT_EQ(width, 1024);
  // Both curves drawn, the statistics button there.
  EXPECT_EQ(plots().size(), 2u);
  expect_looks(disp2d_panel, {{DIS2D_STAT, kShown}, {DIS2D_GRAPH_AREA, kHidden}});
  EXPECT_GT(traces[0].plot, 0);
  EXPECT_GT(traces[1].plot, 0);

  // Two zoom steps inside the window, and the return, in a mode whose X axis the mode check
  // keeps as the zoom and the return set it (the mode of a 2D display from then on).
  meas_mode = kModeScanSyncOut;
  press(DIS2D_ZOOM);
  press(DIS2D_ZOOM);
  EXPECT_EQ(zoomlevel, 3);
  EXPECT_TRUE(responder.shown().empty());
  disp3d = 0;

  reset_display_calls();
  press(DIS2D_RETURN);
  EXPECT_EQ(dis2d_active, 0);
  EXPECT_EQ(display_calls.log.back(), "Meas2DReturn(0)");
  EXPECT_EQ(active_gr, &grdata[kMainGraph]);
  EXPECT_EQ(active_wnd, &grdata[kMainGraph]);
  EXPECT_EQ(zoomlevel, 1);
  for (size_t l = 0; l < kZoomLevels; ++l) {
    SCOPED_TRACE(l);
    EXPECT_EQ(cur2d[l].x1, cur[l].x1);
    EXPECT_EQ(cur2d[l].y2, cur[l].y2);
    EXPECT_EQ(cur2d[l].dp_x, cur[l].dp_x);
    EXPECT_EQ(tab1[l], lo[l]);
    EXPECT_EQ(tab2[l], hi[l]);
    if (l == 1) continue;  // the shown level: taken again from the main graph as set up, below
    EXPECT_EQ(disp_attr[l].maxcnt, attrs[l].maxcnt);
    EXPECT_EQ(disp_attr[l].x_per_point, attrs[l].x_per_point);
  }
  display_attributes shown{};
  get_display_attributes(&shown, &grdata[kMainGraph]);
  EXPECT_EQ(disp_attr[1].maxcnt, shown.maxcnt);
  EXPECT_EQ(disp_attr[1].x_per_point, shown.x_per_point);
  EXPECT_EQ(scale_x_min, lo[1][0]);
  EXPECT_EQ(scale_x_max, hi[1][0]);
  EXPECT_EQ(grvslide[0].lower, lo[1][1]);
  EXPECT_EQ(grvslide[0].upper, hi[1][1]);
  // The Y slider's range went back into the main graph's count scale (the record of the mode),
  // its automatic maximum as before.
  ASSERT_NE(grdata[kMainGraph].scale, nullptr);
  EXPECT_EQ(grdata[kMainGraph].scale->auto_max, 1);
  EXPECT_EQ(grdata[kMainGraph].scale->maxcnt.count(), static_cast<uint32_t>(hi[1][1]));
  EXPECT_FALSE(dimmed_item(meas_bar, MEASBAR_DISPLAY_DISP2D));
}

TEST_F(Display2dWindow, SecondOpeningReusesThePanelsAndKeepsTheMenuBar) {
  const int first = open();
  ASSERT_GT(first, 0);
  const int graph_panel = gr2d_panel;
  press(DIS2D_RETURN);
  ASSERT_EQ(ui::display_panel(meas_panel), 0);
  const int other_bar = ui::new_menu_bar(0);
  EXPECT_EQ(manage_disp2d_panel(meas_panel, other_bar), first);
  EXPECT_EQ(gr2d_panel, graph_panel);
  EXPECT_EQ(ui::get_panel_menu_bar(disp2d_panel), meas_bar);
}

TEST_F(Display2dWindow, WithoutDataNoCurvesNoStatisticsButtonButTheAxesFollowTheLevel) {
  measure_data_available = 0;
  ASSERT_GT(open(), 0);
  EXPECT_TRUE(plots().empty());
  EXPECT_EQ(traces[0].plot, 0);
  expect_looks(disp2d_panel, {{DIS2D_STAT, kHidden}, {DIS2D_DP_X, kDimmed}, {DIS2D_DP_VALUE, kDimmed}});
  double x0 = 0, x1 = 0;
  ASSERT_EQ(ui::get_axis_range(g2d().panel, g2d().graph_ctrl, ui::kAxisX, &x0, &x1), 0);
  EXPECT_EQ(tab1[0][0], x0);
  EXPECT_EQ(tab2[0][0], x1);
  // A higher level's stored bounds are held inside the graph's range when redrawn.
  zoomlevel = 1;
  tab1[1] = {x0 - 5, 0};
  tab2[1] = {(x0 + x1) / 2, 10};
  display_2d_traces();
  ASSERT_EQ(ui::get_axis_range(g2d().panel, g2d().graph_ctrl, ui::kAxisX, &x0, &x1), 0);
  EXPECT_EQ(tab1[1][0], x0);
  EXPECT_EQ(tab2[1][0], x1);
}

TEST_F(Display2dWindow, RedisplayDrawsWhatIsInvalidAndDropsWhatIsInactive) {
  ASSERT_GT(open(), 0);
  ASSERT_EQ(plots().size(), 2u);
  const int kept = traces[0].plot;
  // Trace 1 switched off, trace 0 still valid, trace 2 switched on.
  traces[1].active = 0;
  traces[2].active = 1;
  traces[2].data16 = curves[0].data();
  reset_display_calls();
  display_2d_traces();
  EXPECT_EQ(traces[1].plot, 0);
  EXPECT_EQ(traces[1].valid, 0);
  EXPECT_EQ(traces[0].plot, kept);
  EXPECT_GT(traces[2].plot, 0);
  EXPECT_EQ(traces[2].valid, 1);
  EXPECT_EQ(plots(), (std::vector<int>{kept, traces[2].plot}));
}

TEST_F(Display2dWindow, DataPointCursorNotOnACurveGoesToTheTopAndBack) {
  measure_data_available = 0;  // no curves to attach to
  ASSERT_GT(open(), 0);
  measure_data_available = 1;
  for (trace_2d& t : traces) t.active = 0;
  cur2d[0].dp_x = 2e-8;
  cur2d[0].dp_y = 1;
  display_2d_traces();
  ui::GraphCursor c;
  ASSERT_EQ(ui::get_graph_cursor(g2d().panel, g2d().graph_ctrl, 3, &c), 0);
  EXPECT_EQ(c.x, 2e-8);
  EXPECT_EQ(c.y, cur2d[0].dp_y);
}

TEST_F(Display2dWindow, OpenersOfThe3dWindow) {
  const struct {
    const char* name;
    int section;
    bool restores;  // the 2D state of before comes back at Return
  } kRows[] = {{"row", 1, true}, {"column", 2, true}, {"decay", 3, false}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    FreshProgram fresh_row;
    start_case();
    meas_mode = 3;  // a sequence: 3D data
    dd3_panel = ui::new_panel(0, "3D display", 30, 10, 728, 1024);
    ASSERT_EQ(ui::display_panel(dd3_panel), 0);
    dd3_visible = 1;
    graph_window& g3 = grdata[2];
    g3.panel = ui::load_panel(dd3_panel, "tpx_meas.uir", GRAPH);
    g3.graph_ctrl = GRAPH_GRAPH;
    g3.scale16 = &GRpar[0].disp1;
    g3.scale32 = &GRpar[0].disp3;
    g3.scale3d = g3.scale = &GRpar[0].disp2;
    g3.style3d = &GRpar[0].style3d;
    g3.zoom = 2;
    g3.zoom_attr[2].maxcnt = 4321;
    active_gr = active_wnd = calc_gr = &g3;
    gr_idx = 2;
    disp3d = 1;
    measure_data3D_available = 1;
    graph_window_zoom_state();
    const auto cur = cur2d;
    const auto first = fd_point;
    std::vector<uint32_t> c32(4096, 0);
    traces[0].data32 = c32.data();
    section = r.section;
    ASSERT_GT(manage_disp2d_panel(dd3_panel, meas_bar), 0);
    EXPECT_FALSE(shown(dd3_panel));
    EXPECT_EQ(dd3_visible, 0);
    EXPECT_EQ(ulong_2Ddisp, 1);
    EXPECT_TRUE(has(display_calls.log, "initialize_disp2d_cursors()"));
    // Only the first active trace is read from the 3D data; the second stays undrawn.
    EXPECT_EQ(traces[1].plot, 0);
    if (r.section != 3) {
      EXPECT_EQ(zoomlevel, 0);
      EXPECT_EQ(disp_attr[0].maxcnt, 4321);
    }
    cur2d[0].x1 = -77;
    fd_point[0] = -77;
    reset_display_calls();
    press(DIS2D_RETURN);
    EXPECT_EQ(display_calls.log.back(), "Disp3DReturn()");
    EXPECT_EQ(active_gr, &grdata[2]);
    if (r.restores) {
      EXPECT_EQ(zoomlevel, 1);
      EXPECT_EQ(cur2d[0].x1, cur[0].x1);
      EXPECT_EQ(fd_point[0], first[0]);
    } else {
      EXPECT_EQ(cur2d[0].x1, -77);
    }
    traces[0].data32 = nullptr;
  }
}

TEST_F(Display2dWindow, OpenedFromItselfHidesItselfAndReturnsThe3dWay) {
  ASSERT_GT(open(), 0);
  reset_display_calls();
  EXPECT_EQ(manage_disp2d_panel(disp2d_panel, meas_bar), disp2d_panel);
  EXPECT_FALSE(shown(disp2d_panel));
  press(DIS2D_RETURN);
  EXPECT_EQ(display_calls.log.back(), "Disp3DReturn()");
}

TEST_F(Display2dWindow, ExitReturnsThroughTheWindow) {
  ASSERT_GT(open(), 0);
  reset_display_calls();
  EXPECT_EQ(Disp2DControlCallback(disp2d_panel, kDataPanelReturn, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(dis2d_active, 0);
  EXPECT_EQ(display_calls.log.back(), "Meas2DReturn(0)");
}

TEST_F(Display2dWindow, PanelFileMissing) {
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  ReportRecorder rec;
  graph_window* const opener = active_gr;
  EXPECT_LT(open(), 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"DIS2D"});
  EXPECT_TRUE(shown(meas_panel));
  EXPECT_EQ(dis2d_active, 0);
  EXPECT_EQ(active_gr, opener);
  EXPECT_EQ(disp2d_panel, 0);  // loaded again at the next opening
}

TEST_F(Display2dWindow, ShowFailingDiscardsTheWindowAndTheNextOpeningLoadsItAgain) {
  ReportRecorder rec;
  graph_window* const opener = active_gr;
  ui::fail_next_display("DIS2D");
  open();
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "DISP_PANEL");
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"DIS2D"});
  EXPECT_EQ(disp2d_panel, 0);
  EXPECT_TRUE(shown(meas_panel));
  EXPECT_EQ(dis2d_active, 0);
  EXPECT_EQ(active_gr, opener);
  const int h = open();
  EXPECT_GT(h, 0);
  EXPECT_TRUE(shown(h));
}

TEST_F(Display2dWindow, PanelEvents) {
  ASSERT_GT(open(), 0);
  // A click after the program lost the focus restores the floating styles.
  app_lost_focus = 1;
  (void)Panel2DCallback(disp2d_panel, 0, ui::kEventLeftClick, nullptr, 0, 0);
  EXPECT_EQ(app_lost_focus, 0);
  app_lost_focus = 1;
  (void)Panel2DCallback(disp2d_panel, 0, ui::kEventGotFocus, nullptr, 0, 0);
  EXPECT_EQ(app_lost_focus, 0);
  // The focus went to another program.
  ASSERT_EQ(ui::set_active_panel(0), 0);
  (void)Panel2DCallback(disp2d_panel, 0, ui::kEventLostFocus, nullptr, 0, 0);
  EXPECT_EQ(app_lost_focus, 1);
  // Closing with the frame leaves the window open.
  ASSERT_GE(ui::operate_close(disp2d_panel), 0);
  EXPECT_TRUE(shown(disp2d_panel));
  EXPECT_EQ(dis2d_active, 1);
  // A resize re-applies the sizing mode (2: the aspect item).
  g2d().scale->size_style = 2;
  graph_callback_calls.clear();
  (void)Panel2DCallback(disp2d_panel, 0, ui::kEventPanelSize, nullptr, 0, 0);
  ASSERT_EQ(graph_callback_calls.size(), 1u);
  EXPECT_EQ(graph_callback_calls[0].panel, gr2d_panel);
  EXPECT_EQ(graph_callback_calls[0].event, kEventApplySizing);
  EXPECT_EQ(graph_callback_calls[0].item, DISPBAR_DISPLAY_ASPECT);
}

TEST_F(Display2dWindow, StatisticsButtonTogglesTheStatisticsPanel) {
  ASSERT_GT(open(), 0);
  press(DIS2D_STAT);
  ASSERT_GT(stat_panel, 0);
  EXPECT_TRUE(shown(stat_panel));
  EXPECT_EQ(display_statistics, 1);
  press(DIS2D_STAT);
  EXPECT_FALSE(shown(stat_panel));
  EXPECT_EQ(display_statistics, 0);
}

TEST_F(Display2dWindow, DataOperationsButtonOpensTheDataOperationPanel) {
  ASSERT_GT(open(), 0);
  reset_display_calls();
  press(DIS2D_DATA_OPS);
  EXPECT_EQ(display_calls.log.front(),
            "InitProc2DCallback(" + std::to_string(meas_bar) + ",0," + std::to_string(disp2d_panel) + ")");
}

// The cursor controls of the window: each commit sets its display parameter and the graph.
TEST_F(Display2dWindow, CursorControls) {
  ASSERT_GT(open(), 0);
  const graph_window& g = g2d();
  const auto cursor = [&](int k) {
    ui::GraphCursor c;
    EXPECT_EQ(ui::get_graph_cursor(g.panel, g.graph_ctrl, k, &c), 0);
    return c;
  };
  const auto active_cursor = [&] {
    int k = 0;
    EXPECT_EQ(ui::get_active_graph_cursor(g.panel, g.graph_ctrl, &k), 0);
    return k;
  };
  // Cursor 1 off: its controls dimmed, the other cursor active.
  ASSERT_GE(ui::operate_value(disp2d_panel, DIS2D_C1_ON, 0), 0);
  EXPECT_EQ(read_parameter(disp_params, DI_2DC1).i, 0);
  expect_looks(disp2d_panel, {{DIS2D_C1_X, kDimmed}, {DIS2D_C1_Y, kDimmed}, {DIS2D_DX, kDimmed}});
  EXPECT_EQ(active_cursor(), 2);
  ASSERT_GE(ui::operate_value(disp2d_panel, DIS2D_C1_ON, 1), 0);
  EXPECT_EQ(active_cursor(), 1);
  // Style: a vertical line takes the X control only.
  ASSERT_GE(ui::operate_value(disp2d_panel, DIS2D_C2_STYLE, 1), 0);
  EXPECT_EQ(read_parameter(disp_params, DI_2DC2S).i, 1);
  expect_looks(disp2d_panel, {{DIS2D_C2_X, kEnabled}, {DIS2D_C2_Y, kDimmed}});
  EXPECT_EQ(cursor(2).crosshair, ui::kCrossVertical);
  EXPECT_EQ(active_cursor(), 2);
  // Colour: shown while it changes, stored on commit.
  ASSERT_GE(ui::operate_value(disp2d_panel, DIS2D_C1_COLOR, 0x00AA00), 0);
  EXPECT_EQ(read_parameter(disp_params, DI_2DC1C).i, 0x00AA00);
  int colour = 0;
  EXPECT_EQ(ui::get_cursor_attr(g.panel, g.graph_ctrl, 1, ui::kCursorAttrColor, &colour), 0);
  EXPECT_EQ(colour, 0x00AA00);
  // Typed X beyond the last shown X is held there; typed Y inside the Y range.
  ASSERT_GE(ui::operate_value(disp2d_panel, DIS2D_C1_X, 1e12), 0);
  EXPECT_DOUBLE_EQ(cur2d[0].x1 * xscale_multiplier, std::min(x_max, g.x_disp_last) * xscale_multiplier);
  EXPECT_DOUBLE_EQ(cursor(1).x, cur2d[0].x1);
  ASSERT_GE(ui::operate_value(disp2d_panel, DIS2D_C1_Y, -5), 0);
  EXPECT_EQ(cursor(1).y, y_min);
}

// The graph's own events: arrow keys name the cursor they move, a release updates the values.
TEST_F(Display2dWindow, GraphCallback) {
  ASSERT_GT(open(), 0);
  const graph_window& g = g2d();
  const struct {
    int active, key, want;
  } kKeys[] = {{1, ui::kKeyLeft, 1}, {2, ui::kKeyRight | ui::kKeyShift, 2}, {3, ui::kKeyLeft, 0}, {1, ui::kKeyUp, 0}};
  for (const auto& [active, key, want] : kKeys) {
    arrow_pressed = 0;
    ASSERT_EQ(ui::set_active_graph_cursor(g.panel, g.graph_ctrl, active), 0);
    (void)graph(g.panel, g.graph_ctrl, ui::kEventKeyPress, nullptr, key, 0);
    EXPECT_EQ(arrow_pressed, want);
  }
  // A cursor dragged and released: its new place is stored and shown.
  arrow_pressed = 0;
  const double x = x_min + 0.4 * (x_max - x_min);
  ASSERT_EQ(ui::move_graph_cursor(g.panel, g.graph_ctrl, 1, x, cur2d[0].y1), 0);
  (void)graph(g.panel, g.graph_ctrl, ui::kEventCommit, nullptr, 0, 0);
  EXPECT_DOUBLE_EQ(cur2d[0].x1, x);
  double shown_x = 0;
  ASSERT_EQ(ui::get_ctrl_val(disp2d_panel, DIS2D_C1_X, &shown_x), 0);
  EXPECT_DOUBLE_EQ(shown_x, x * xscale_multiplier);
}

TEST_F(Display2dWindow, CursorsPlacedFromTheLevelOnEitherGraph) {
  ASSERT_GT(open(), 0);
  zoomlevel = 0;
  cur2d[0] = {1e-8, 4, 3e-8, 7, 2e-8, 2};
  update_2d_cursors(gr2d_panel);
  ui::GraphCursor c;
  ASSERT_EQ(ui::get_graph_cursor(g2d().panel, g2d().graph_ctrl, 2, &c), 0);
  EXPECT_EQ(c.x, 3e-8);
  EXPECT_EQ(c.y, 7);
  // Any other panel: the active graph window's graph.
  graph_window& main = grdata[kMainGraph];
  ASSERT_EQ(ui::set_num_cursors(main.panel, main.graph_ctrl, 3), 0);
  active_gr = &main;
  update_2d_cursors(main.panel);
  ASSERT_EQ(ui::get_graph_cursor(main.panel, main.graph_ctrl, 1, &c), 0);
  EXPECT_EQ(c.x, 1e-8);
  EXPECT_EQ(c.y, 4);
}

TEST_F(Display2dWindow, ZoomedLevelSetsTheXDivisions) {
  cur2d[0] = {1e-8, 2, 3e-8, 8, 2e-8, 5};
  ASSERT_GT(open(), 0);
  press(DIS2D_ZOOM);
  ASSERT_EQ(zoomlevel, 1);
  display_2d_traces();
  ui::AxisSettings a;
  ASSERT_EQ(ui::get_axis(g2d().panel, g2d().graph_ctrl, ui::kAxisX, &a), 0);
  const graph_window& g = g2d();
  const double hi = std::min(tab2[1][0], g.x_disp_last);
  EXPECT_EQ(a.divisions, std::clamp(x_divisions(g.x_exp == 0, tab1[1][0], hi, g.x_disp_first,
                                                 disp_attr[1].x_per_point, g.x_disp_last, tab2[1][0]),
                                     1, 100));
  EXPECT_NE(a.divisions, -1);
}

}  // namespace
}  // namespace tpxm_test
