// The graph-window records: their initialisation per record kind, the cursor tables, the
// re-synchronisation after a setup load, the titles, and the deletion and invalidation of plots
// with their handles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/data_file_writer.h"
#include "app/display/bar_display.h"
#include "app/display/graph_windows.h"
#include "app/display/intensity_plots.h"
#include "app/display/ogl_view.h"
#include "app/display/trace_display.h"
#include "app/display/window_intervals.h"
#include "app/display/fit_mcs_traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Control number of the graph on the window panels. The main graph's record gets the same number
// from init_grdata, whereas histogram and moment windows keep their graph in control 2, so tests
// of those pass the number themselves.
constexpr int kGraph = 13;

// gtest builds a new fixture for each test, so the member fresh is constructed before SetUp and
// destroyed after TearDown. The UI model lives outside the fixture and is therefore reset at both
// ends, so that no panel or plot carries over into another test.
class GraphWindowsTest : public testing::Test {
 protected:
  FreshProgram fresh;
  void SetUp() override {
    ui::reset();
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    // Panels come from files below the source directory. Without the environment variable the path
    // is relative to the working directory, and window_panel fails there unless that is the source
    // root.
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
  }
  void TearDown() override {
    ui::reset();
    ui::set_panel_dir("");
  }
  // A panel for record r with the window graph as control 13 (the panel file's GRAPH panel).
  int window_panel(int r) {
    // The handle goes into the record because the code under test reaches its graph through
    // grdata[r].panel. The check is an EXPECT since gtest's ASSERT macros need a function
    // returning void.
    const int p = ui::load_panel(0, "tpx_meas.uir", 17);
    EXPECT_GT(p, 0);
    grdata[static_cast<size_t>(r)].panel = p;
    return p;
  }
  static int plots(int panel, int ctrl = kGraph) {
    std::vector<int> v;
    (void)ui::get_graph_plots(panel, ctrl, &v);
    return static_cast<int>(v.size());
  }
  // Puts a three-point curve on the graph. Most tests drop the handle because they only compare
  // the number of plots before and after a deletion.
  static int add_plot(int panel, int ctrl = kGraph) {
    return ui::plot_waveform(panel, ctrl, std::vector<double>{1, 2, 3}, 0, 1, 0xFF0000);
  }
};

TEST_F(GraphWindowsTest, MainGraphTakesAnActiveModuleALimitedBankAndTheDefaults) {
  mod_active = {1, 0, 1, 0};
  act_mod = 2;
  max_bank = 2;
  // Modules 0 and 2 are active, so the stored module 1 has to be replaced. The result 2 shows that
  // act_mod is taken and not simply the first active module, which would be 0.
  GRpar[0].module = 1;  // not active
  // Banks count from 0, so with two banks the stored 5 is lowered to 1.
  GRpar[0].bank = 5;
  // Style 0 means no style of its own: main_disp_style is copied into the scale record, remembered
  // in size_style_saved and left in resize_pending.
  GRpar[0].disp1.size_style = 0;
  AppAttr.main_disp_style = 2;
  // Bit 0 belongs to the main graph. It is set in the cursor mask and clear in the cursor-panel
  // mask, so a mix-up of the two masks would show.
  AppAttr.cursor_on_mask = 0b101;
  AppAttr.cursor_panel_mask = 0b010;
  init_grdata(kMainGraph);
  const graph_window& w = grdata[kMainGraph];
  EXPECT_EQ(w.module, 2);
  EXPECT_EQ(GRpar[0].module, 2);
  EXPECT_EQ(w.bank, 1);
  EXPECT_EQ(w.open, 1);
  EXPECT_EQ(GRpar[0].active, 1);
  EXPECT_EQ(w.scale, &GRpar[0].disp1);
  EXPECT_EQ(w.scale->size_style, 2);
  EXPECT_EQ(w.size_style_saved, 2);
  EXPECT_EQ(w.resize_pending, 2);
  EXPECT_EQ(w.cursors_on, 1);
  EXPECT_EQ(w.cursor_panel_on, 0);
  EXPECT_EQ(w.graph_ctrl, kGraph);
  for (int i = 0; i < kTracesPerKind; ++i) EXPECT_EQ(w.traces[static_cast<size_t>(i)], &traces[static_cast<size_t>(i)]);
}

// A nonzero evt_module makes the main graph use disp3 in place of disp1. The scale there already
// has style 3, so no saved style and no pending resize are expected.
TEST_F(GraphWindowsTest, EvtModulesShowThirtyTwoBitScalesAndAFreeStyleResetsNothing) {
  evt_module = 121;
  GRpar[0].disp3.size_style = 3;
  init_grdata(kMainGraph);
  EXPECT_EQ(grdata[kMainGraph].scale, &GRpar[0].disp3);
  EXPECT_EQ(grdata[kMainGraph].size_style_saved, 0);
  EXPECT_EQ(grdata[kMainGraph].resize_pending, 0);
}

// Parameters are indexed by window number n, records by graph_window_record(n). Each window is
// shifted by 20 per number from the main graph's position: window 7 lands at top 240 and left 190.
TEST_F(GraphWindowsTest, ANeverConfiguredWindowIsAClosedCascadedCopyOfTheMainGraph) {
  GRpar[0].module = 1;
  mod_active = {1, 1, 0, 0};
  GRpar[0].wattr = {100, 50, 300, 400, 1};
  GRpar[0].disp2.maxcnt.set_count(777);
  GRpar[0].style3d.mode3d = 2;
  grdata[kMainGraph].disp_page = 4;
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    // Module -1 marks parameters that were never configured. Only then are the main graph's
    // settings copied; the next test shows that a configured window keeps its own open state.
    GRpar[static_cast<size_t>(n)].module = -1;
    const int r = graph_window_record(n);
    init_grdata(r);
    const graph_window& w = grdata[static_cast<size_t>(r)];
    const graph_par& p = GRpar[static_cast<size_t>(n)];
    EXPECT_EQ(w.open, 0);
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(w.module, 1);
    EXPECT_EQ(w.disp_page, 4);
    EXPECT_EQ(p.disp2.maxcnt.count(), 777u);
    EXPECT_EQ(p.style3d.mode3d, 2);
    EXPECT_EQ(p.wattr.top, 100 + 20 * n);
    EXPECT_EQ(p.wattr.left, 50 + 20 * n);
    EXPECT_EQ(p.wattr.state_bits & 1, 0);
    EXPECT_EQ(w.scale, &p.disp2);
    EXPECT_EQ(w.trace3d->trace_no.number(), n);
    EXPECT_EQ(w.wnd_no.number(), n);
    EXPECT_EQ(w.kind, 1);
    // The windows of kind 1 share one block of traces, which follows directly after the main
    // graph's block of kind 0.
    EXPECT_EQ(w.traces[0], &traces[kTracesPerKind]);
  }
}

TEST_F(GraphWindowsTest, AConfiguredWindowKeepsItsOpenFlagAndTakesItsCursorBit) {
  mod_active = {1, 0, 0, 0};
  act_mod = 0;
  // Module 1 is inactive, so act_mod 0 replaces it, yet the window still counts as configured and
  // its active flag carries over into open.
  GRpar[3].module = 1;  // inactive: replaced
  GRpar[3].active = 1;
  // Bit n of the mask belongs to window n, not to the record index.
  AppAttr.cursor_on_mask = 1 << 3;
  init_grdata(graph_window_record(3));
  const graph_window& w = grdata[static_cast<size_t>(graph_window_record(3))];
  EXPECT_EQ(w.open, 1);
  EXPECT_EQ(w.module, 0);
  EXPECT_EQ(w.cursors_on, 1);
}

TEST_F(GraphWindowsTest, HistogramAndMomentWindowsPointAtTheirOwnScaleRecords) {
  // Records 3 to 7 are the histogram windows and 15 to 17 the moment windows; the curve windows'
  // records lie between them.
  for (int r : {3, 4, 5, 6, 7, 15, 16, 17}) {
    SCOPED_TRACE(r);
    init_grdata(r);
    const graph_window& w = grdata[static_cast<size_t>(r)];
    const bool mom = r >= kFirstMomWindow;
    const scale_par* s = mom ? &MOMpar[r - kFirstMomWindow].scale : &HSTpar[static_cast<size_t>(r - 3)].disp;
    // The two groups have different offsets between record and kind: record 4 is kind 3, record 15
    // is kind 7. The kind then selects the trace block, so record 4 starts at trace 3 *
    // kTracesPerKind.
    EXPECT_EQ(w.kind, mom ? r - 8 : r - 1);
    // These windows have a single scale record, so the general, 16-bit and 32-bit pointers must
    // agree. Code that switches the scale by count width then still finds a valid one.
    EXPECT_EQ(w.scale, s);
    EXPECT_EQ(w.scale16, s);
    EXPECT_EQ(w.scale32, s);
    EXPECT_EQ(w.style3d, nullptr);
    EXPECT_EQ(w.trace3d, nullptr);
    EXPECT_EQ(w.graph_ctrl, 2);
    EXPECT_EQ(w.value_factor, mom ? 1.0 : 0.0);
    EXPECT_EQ(w.traces[5], &traces[static_cast<size_t>(w.kind * kTracesPerKind + 5)]);
  }
}

TEST_F(GraphWindowsTest, CursorTablesStartWithTheirThreeNumbers) {
  // Row i describes cursor i + 1, and both links are mutual. Cursor 1 has partner 5 and twin 3;
  // cursor 5 points back with partner 1, cursor 3 with twin 1. Cursor 9 stands alone and refers to
  // itself. A change to one row needs the matching change in the row it points to.
  graph_window w{};
  init_grdata_cursors(&w);
  const int g[9][3] = {{5, 3, 1}, {6, 4, 2}, {7, 1, 1}, {8, 2, 2}, {1, 7, 1},
                       {2, 8, 2}, {3, 5, 1}, {4, 6, 2}, {9, 9, 0}};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(w.gcursors[i].partner, g[i][0]);
    EXPECT_EQ(w.gcursors[i].twin, g[i][1]);
    EXPECT_EQ(w.gcursors[i].hair, g[i][2]);
  }
  // The image cursors are not paired: each one names itself as partner and twin.
  const int c[3][3] = {{1, 1, 0}, {2, 2, 0}, {3, 3, 4}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(w.icursors[i].partner, c[i][0]);
    EXPECT_EQ(w.icursors[i].twin, c[i][1]);
    EXPECT_EQ(w.icursors[i].hair, c[i][2]);
  }
}

TEST_F(GraphWindowsTest, SelectingACurveWindowMakesItActiveAndRefreshesItsCursors) {
  graph_window& w = grdata[kFirstGraphWindow + 1];
  w.kind = 1;
  w.menu_bar = 21;
  w.panel = 33;
  w.disp_page = 4;
  reset_display_calls();
  select_graph_window(&w);
  EXPECT_EQ(active_gr, &w);
  EXPECT_EQ(calc_gr, &w);
  EXPECT_EQ(active_wnd, &w);
  EXPECT_EQ(gr_idx, kFirstGraphWindow + 1);
  // The display double records calls as text. The 21 and 33 are the menu bar and panel set above,
  // which shows that the cursor refresh is addressed to the selected window.
  EXPECT_EQ(display_calls.log, (std::vector<std::string>{"CursorCallback(21,1001,33)"}));
  // Selected again while the display-parameter panel fits it: nothing changes.
  reset_display_calls();
  select_graph_window(&w);
  EXPECT_TRUE(display_calls.log.empty());
  // A histogram window becomes the parameter panels' window only.
  graph_window& h = grdata[4];
  // Kind 3 is a histogram kind. Selecting it moves active_wnd only, so active_gr still refers to
  // the last curve window.
  h.kind = 3;
  select_graph_window(&h);
  EXPECT_EQ(active_wnd, &h);
  EXPECT_EQ(active_gr, &w);
  EXPECT_TRUE(display_calls.log.empty());
}

TEST_F(GraphWindowsTest, HideAfterASetupLoadFollowsTheParametersAndTheBank) {
  const int p = window_panel(kFirstGraphWindow);
  (void)ui::display_panel(p);
  // Parameters and records disagree on purpose: window 1 is open but its parameters say closed,
  // window 2 is the reverse. The call must bring the records into line with the parameters.
  GRpar[1].active = 0;
  GRpar[2].active = 1;
  grdata[kFirstGraphWindow].open = 1;
  grdata[kFirstGraphWindow + 1].zoom = 3;
  no_of_active_3dtraces = 1;
  mem_bank = 1;
  hide_3d_wnd(0);  // a flag of 0 or above does nothing
  EXPECT_EQ(grdata[kFirstGraphWindow].open, 1);
  hide_3d_wnd(-1);
  EXPECT_EQ(grdata[kFirstGraphWindow].open, 0);
  // Starts at 1 so that an unanswered query cannot pass for a hidden panel.
  int visible = 1;
  (void)ui::get_panel_attr(p, ui::kAttrVisible, &visible);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(grdata[kFirstGraphWindow + 1].open, 1);
  // A window opened by the load drops its old zoom and has its cursors set up anew, since both
  // belonged to the earlier setup.
  EXPECT_EQ(grdata[kFirstGraphWindow + 1].zoom, 0);
  EXPECT_EQ(grdata[kFirstGraphWindow + 1].cursor_reinit, 1);
  // The bank is written to the record and to the parameters, which have to stay equal.
  EXPECT_EQ(grdata[kMainGraph].bank, 1);
  EXPECT_EQ(GRpar[0].bank, 1);
}

TEST_F(GraphWindowsTest, TitlesNameTheModuleOrWindowTheModeAndTheSetup) {
  // Steps from the main graph straight to the first curve window, leaving out the histogram
  // records in between.
  for (int r = kMainGraph; r <= kLastGraphWindow; r = r == 0 ? kFirstGraphWindow : r + 1) window_panel(r);
  for (int n = 1; n < 8; ++n) grdata[static_cast<size_t>(graph_window_record(n))].wnd_no = WindowSlot::of(n).value();
  // Runs after the panels are loaded, so the titles below also depend on initialisation leaving
  // the panel handles in the records.
  init_grdata(-1);
  // Only the file name may appear in the title, not the directory.
  setup_name = "/data/setups/auto.set";
  module_type_text = "TPX-150";
  meas_mode = 0;
  disp3d = 0;
  auto title = [](int r) {
    std::string t;
    (void)ui::get_panel_attr(grdata[static_cast<size_t>(r)].panel, ui::kAttrTitle, &t);
    return t;
  };
  set_graph_title(&grdata[kMainGraph]);
  EXPECT_EQ(title(kMainGraph), "TPX-150  SING Mode - auto.set");
  disp3d = 1;
  meas_mode = 2;
  // Only window 1 gets a mode with an axis text. W8 is expected without that part, which shows
  // that the text comes from each window's own style.
  GRpar[1].style3d.mode3d = 1;
  grdata[kFirstGraphWindow].style3d = &GRpar[1].style3d;
  // A null window titles the whole set of graph windows. With disp3d on, the module type gives way
  // to a number one above the window number: window 1 is W2, window 7 is W8.
  set_graph_title(nullptr);
  EXPECT_EQ(title(kMainGraph), "W1 -  FTXY Mode - auto.set");
  EXPECT_EQ(title(kFirstGraphWindow), "W2 -  FTXY Mode  - F(t,y) - auto.set");
  EXPECT_EQ(title(kLastGraphWindow), "W8 -  FTXY Mode - auto.set");
}

TEST_F(GraphWindowsTest, McsInvalidationRemovesPlotsOnlyOfOpenWindowsShowingMcsData) {
  const int open = window_panel(kFirstGraphWindow);
  const int closed = window_panel(kFirstGraphWindow + 1);
  const int other = window_panel(kFirstGraphWindow + 2);
  grdata[kFirstGraphWindow].open = 1;
  grdata[kFirstGraphWindow + 2].open = 1;
  // The 3D trace records are indexed by window number. Windows 1 and 2 show MCS data, windows 1
  // and 3 are open, so only window 1 meets both conditions.
  for (int i : {1, 2}) trace3d_records[static_cast<size_t>(i)].mcs_source = 1;
  for (int p : {open, closed, other}) (void)add_plot(p);
  for (int r = kFirstGraphWindow; r < kFirstGraphWindow + 3; ++r) grdata[static_cast<size_t>(r)].trace3d_valid = 1;
  // The 8 is just a nonzero marker that makes a cleared handle visible.
  Plot3DHandle[1][0] = Plot3DHandle[2][0] = Plot3DHandle[3][0] = 8;
  intensityPlotHandle[1] = 5;
  invalidate_3dmcs_traces(-1, 1);
  EXPECT_EQ(plots(open), 0);
  EXPECT_EQ(Plot3DHandle[1][0], 0);
  EXPECT_EQ(intensityPlotHandle[1], 0);
  EXPECT_EQ(grdata[kFirstGraphWindow].trace3d_valid, 0);
  EXPECT_EQ(plots(closed), 1);  // closed
  EXPECT_EQ(Plot3DHandle[2][0], 8);
  EXPECT_EQ(grdata[kFirstGraphWindow + 1].trace3d_valid, 1);
  EXPECT_EQ(plots(other), 1);   // no MCS data
  EXPECT_EQ(grdata[kFirstGraphWindow + 2].trace3d_valid, 1);
  EXPECT_EQ(OGLPlotHandle, 0);  // no OpenGL control: no OpenGL call
  invalidate_3dmcs_traces(2, 0);  // by number the closed window too, its plots kept
  EXPECT_EQ(grdata[kFirstGraphWindow + 1].trace3d_valid, 0);
  EXPECT_EQ(plots(closed), 1);
  invalidate_3dmcs_traces(8, 1);  // beyond the windows: nothing
}

TEST_F(GraphWindowsTest, DeletingAllPlotsCoversTheMainGraphAndTheOpenWindows) {
  const int main = window_panel(kMainGraph);
  // Handle rows follow the window number: this record is window 5 and uses Plot3DHandle[5], while
  // the closed one below is window 2.
  const int open = window_panel(kFirstGraphWindow + 4);
  const int closed = window_panel(kFirstGraphWindow + 1);
  grdata[kFirstGraphWindow + 4].open = 1;
  for (int p : {main, open, closed}) (void)add_plot(p);
  Plot3DHandle[5][0] = Plot3DHandle[2][0] = 8;
  delete_all_plots(0, 1);
  EXPECT_EQ(plots(main), 0);
  EXPECT_EQ(plots(open), 0);
  EXPECT_EQ(Plot3DHandle[5][0], 0);
  EXPECT_EQ(plots(closed), 1);
  EXPECT_EQ(Plot3DHandle[2][0], 8);
}

TEST_F(GraphWindowsTest, DeletingPlotsClearsTheHandlesOfTheGraphDeleted) {
  // In the flag columns, true means that the item survives the call. Decay handles go with the
  // measurement graph or the 2D panel, 3D curve handles with the measurement graph or the 3D
  // panel, and only the measurement graph makes the 3D trace invalid.
  const struct {
    const char* name;
    int which;
    bool main_plots, dd2_plots, dd3_plots, decay_handles, curve_handles, drawing_current;
  } kCases[] = {
      {"measurement_graph", 0, false, true, true, false, false, false},
      {"2d_display_panel", 1, true, false, true, false, true, true},
      {"3d_display_panel", 2, true, true, false, true, false, true},
      {"unknown", 3, true, true, true, true, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each case has to clear the panels of the one before
    // it.
    ui::reset();
    // W3 shows 3D trace 2; the handles of the main graph's trace stay.
    graph_window& w = grdata[kFirstGraphWindow + 1];
    const int main = window_panel(kFirstGraphWindow + 1);
    gr2d_panel = ui::new_panel(0, "2D", 0, 0, 100, 100);
    dd3_panel = ui::new_panel(0, "3D", 0, 0, 100, 100);
    // Graph 2 of the 2D display window's graph panel, graph 11 of the 3D display panel.
    for (int i = 1; i <= 2; ++i) (void)ui::new_ctrl(gr2d_panel, ui::ControlType::kGraph, "g", 0, 0);
    // Controls are numbered from 1 in order of creation, so eleven graphs are needed to obtain
    // number 11.
    for (int i = 1; i <= 11; ++i) (void)ui::new_ctrl(dd3_panel, ui::ControlType::kGraph, "g", 0, 0);
    (void)add_plot(main);
    (void)add_plot(gr2d_panel, 2);
    (void)add_plot(dd3_panel, 11);
    w.trace3d_valid = 1;
    for (int i : {0, 7}) traces[static_cast<size_t>(i)].plot = traces[static_cast<size_t>(i)].plotted = 1;
    traces[0].active = 1;  // trace 7 is not shown, yet its plot went with the graph too
    Plot3DHandle[2][5] = intensityPlotHandle[2] = 6;
    Plot3DHandle[0][5] = 6;
    delete_plots(&w, c.which, ui::kDrawDelayed);
    EXPECT_EQ(plots(main) == 1, c.main_plots);
    EXPECT_EQ(plots(gr2d_panel, 2) == 1, c.dd2_plots);
    EXPECT_EQ(plots(dd3_panel, 11) == 1, c.dd3_plots);
    for (int i : {0, 7}) {
      EXPECT_EQ(traces[static_cast<size_t>(i)].plot != 0, c.decay_handles) << i;
      EXPECT_EQ(traces[static_cast<size_t>(i)].plotted != 0, c.decay_handles) << i;
    }
    EXPECT_EQ(Plot3DHandle[2][5] != 0 && intensityPlotHandle[2] != 0, c.curve_handles);
    EXPECT_EQ(Plot3DHandle[0][5], 6);
    EXPECT_EQ(w.trace3d_valid, c.drawing_current ? 1 : 0);
  }
}

TEST_F(GraphWindowsTest, TheBarDisplayLosesItsValuesWithTheMeasurementGraphsPlots) {
  // The main graph's panel with its bar 3 and value display 2 (and control 1).
  const int main = ui::new_panel(0, "graph", 0, 0, 300, 400);
  // Placeholders that take numbers 1 to 3, so that the fixed value display and bar exist before
  // the run-time copies are added.
  for (int i = 1; i <= 3; ++i) (void)ui::new_ctrl(main, ui::ControlType::kNumeric, "c", 0, 0);
  grdata[kMainGraph].panel = main;
  disp_mode = 1;
  // Traces 1 and 3 are shown: bars 0 and 1, the second a copy made at run time.
  const int bar1 = ui::new_ctrl(main, ui::ControlType::kNumeric, "bar", 0, 0);
  const int value1 = ui::new_ctrl(main, ui::ControlType::kNumeric, "value", 0, 0);
  // Bars are indexed by their place among the shown traces, not by trace number: trace 3 is the
  // second one shown and so uses entry 1.
  bar_ctrls[1] = bar1;
  bar_value_ctrls[1] = value1;
  traces[1].active = traces[3].active = 1;
  for (int c : {kBarCtrl, kBarValueCtrl, bar1, value1}) ASSERT_EQ(ui::set_ctrl_val(main, c, 40), 0) << c;
  delete_plots(&grdata[kMainGraph], 0, ui::kDrawDelayed);
  for (int c : {kBarCtrl, kBarValueCtrl, bar1, value1}) {
    double v = -1;
    ASSERT_EQ(ui::get_ctrl_val(main, c, &v), 0);
    EXPECT_EQ(v, 0.0) << c;
  }
}

TEST_F(GraphWindowsTest, HistogramPlotsGoWithTheirHandlesAndOptionallyTheirData) {
  const struct {
    const char* name;
    int kind, clear;
    std::vector<int> kinds;  // whose traces lost their plots
  } kCases[] = {
      {"fcs_kept", 2, 0, {2}},
      {"mcs_cleared", 5, 1, {5}},
      {"all_cleared", -1, 1, {2, 3, 4, 5, 6}},
      {"moments_are_not_theirs", 7, 1, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui::reset();
    // The FCS window is open with a plot and its cursor; the FIDA window is closed.
    graph_window& fcs = grdata[3];
    fcs.panel = ui::new_panel(0, "FCS", 0, 0, 100, 100);
    // The second control takes number 2, the graph control of histogram windows.
    for (int i = 1; i <= 2; ++i) (void)ui::new_ctrl(fcs.panel, ui::ControlType::kGraph, "g", 0, 0);
    ASSERT_EQ(ui::set_num_cursors(fcs.panel, 2, 1), 0);
    (void)add_plot(fcs.panel, 2);
    fcs.open = 1;
    fcs.plotted = 1;
    // Kind 7 is a moment kind. It is filled as well to show that -1 stops at kind 6 and that
    // asking for 7 directly changes nothing.
    for (int k = 2; k <= 7; ++k) {
      trace_2d& t = traces[static_cast<size_t>(k * kTracesPerKind + 1)];
      t.plot = t.plotted = 1;
      t.valid = 1;
      t.npoints = t.fcs_last = 9;
    }
    // Handles are cleared by kind even where no window is open, as for kind 5 here. Plots and
    // cursor colour are checked on the open FCS window.
    delete_hst_plots(c.kind, ui::kDrawDelayed, c.clear);
    std::vector<int> lost;
    for (int k = 2; k <= 7; ++k) {
      const trace_2d& t = traces[static_cast<size_t>(k * kTracesPerKind + 1)];
      if (t.plot == 0 && t.plotted == 0) lost.push_back(k);
      // The data go only when clearing is requested and the trace lost its plot: "fcs_kept" drops
      // the handles of kind 2 but leaves its 9 points.
      const bool cleared = c.clear != 0 && t.plot == 0;
      EXPECT_EQ(t.valid == 0 && t.npoints == 0 && t.fcs_last == 0, cleared) << k;
    }
    EXPECT_EQ(lost, c.kinds);
    const bool fcs_deleted = c.kind == 2 || c.kind == -1;
    EXPECT_EQ(plots(fcs.panel, 2), fcs_deleted ? 0 : 1);
    EXPECT_EQ(fcs.plotted, fcs_deleted ? 0 : 1);
    int colour = 0;
    ASSERT_EQ(ui::get_cursor_attr(fcs.panel, 2, 1, ui::kCursorAttrColor, &colour), 0);
    // The cursor is not removed with the plots but turned transparent, so it no longer shows on
    // the empty graph.
    EXPECT_EQ(colour == ui::kColorTransparent, fcs_deleted);
  }
}

TEST_F(GraphWindowsTest, InvalidationOf3dTracesByWindowNumber) {
  const int open = window_panel(kFirstGraphWindow);
  const int closed = window_panel(kFirstGraphWindow + 1);
  grdata[kMainGraph].open = grdata[kFirstGraphWindow].open = 1;
  for (int p : {open, closed}) (void)add_plot(p);
  // Marks the traces as valid and the handles as set again before each call, since the call before
  // may have cleared them. Plots are not added again, so the plot counts carry on through the
  // test.
  auto current = [] {
    for (int r : {kMainGraph, kFirstGraphWindow, kFirstGraphWindow + 1}) grdata[static_cast<size_t>(r)].trace3d_valid = 1;
    Plot3DHandle[1][0] = Plot3DHandle[2][0] = intensityPlotHandle[1] = 8;
  };
  current();
  invalidate_3dtraces(-1, 0);  // every open window, plots kept
  EXPECT_EQ(grdata[kMainGraph].trace3d_valid, 0);
  EXPECT_EQ(grdata[kFirstGraphWindow].trace3d_valid, 0);
  EXPECT_EQ(grdata[kFirstGraphWindow + 1].trace3d_valid, 1);
  EXPECT_EQ(plots(open), 1);
  EXPECT_EQ(Plot3DHandle[1][0], 8);
  current();
  invalidate_3dtraces(-1, 1);  // with their plots
  EXPECT_EQ(plots(open), 0);
  EXPECT_EQ(Plot3DHandle[1][0], 0);
  EXPECT_EQ(intensityPlotHandle[1], 0);
  EXPECT_EQ(plots(closed), 1);
  EXPECT_EQ(Plot3DHandle[2][0], 8);
  current();
  invalidate_3dtraces(2, 1);  // by number the closed window too
  EXPECT_EQ(grdata[kFirstGraphWindow + 1].trace3d_valid, 0);
  EXPECT_EQ(plots(closed), 0);
  EXPECT_EQ(Plot3DHandle[2][0], 0);
  current();
  // Window numbers run from 0, the main graph, to 7, and -1 stands for the open ones; 8 and -2 lie
  // just outside on either side.
  for (int n : {8, -2}) invalidate_3dtraces(n, 1);  // beyond the windows: nothing
  EXPECT_EQ(grdata[kFirstGraphWindow].trace3d_valid, 1);
  EXPECT_EQ(Plot3DHandle[1][0], 8);
  EXPECT_EQ(OGLPlotHandle, 0);  // no OpenGL control: no OpenGL call
}

TEST_F(GraphWindowsTest, ActivatingA3dWindowLowersItsSelectionsAndShowsItsPanel) {
  const int p = window_panel(kFirstGraphWindow + 2);
  graph_window& w = grdata[kFirstGraphWindow + 2];
  init_grdata(kFirstGraphWindow + 2);
  // Axis a gets a + 1 windows, a different limit for each selection. Selections count from 1, so
  // the 8 set below is lowered to the axis's own count: 1 for xwin, 2 for ywin, up to 5 for sywin.
  for (int a = 0; a < kNoOfDataAxes; ++a) wind[static_cast<size_t>(a)].count = static_cast<int16_t>(a + 1);
  style3d_par& s = *w.style3d;
  s.xwin = s.ywin = s.twin = s.sxwin = s.sywin = 8;
  // Taken before activation because showing the window must not change its size.
  int height = 0;
  ASSERT_EQ(ui::get_panel_attr(p, ui::kAttrHeight, &height), 0);
  activate_3d_wnd(&w);
  EXPECT_EQ(calc_gr, &w);
  EXPECT_EQ(s.xwin, 1);
  EXPECT_EQ(s.ywin, 2);
  EXPECT_EQ(s.twin, 3);
  EXPECT_EQ(s.sxwin, 4);
  EXPECT_EQ(s.sywin, 5);
  int visible = 0, after = 0;
  ASSERT_EQ(ui::get_panel_attr(p, ui::kAttrVisible, &visible), 0);
  ASSERT_EQ(ui::get_panel_attr(p, ui::kAttrHeight, &after), 0);
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(after, height);
  EXPECT_EQ(ui::get_active_ctrl(p), kGraph);
  // Selections within the windows stay.
  s.xwin = 1;
  // With two windows on this axis a selection of 1 is allowed. It must stay 1, which shows that
  // the count is an upper limit and not a value to be assigned.
  s.ywin = 1;
  activate_3d_wnd(&w);
  EXPECT_EQ(s.xwin, 1);
  EXPECT_EQ(s.ywin, 1);
}

}  // namespace
}  // namespace tpxm_test
