// The main panel's set-up per mode: display state and control states over the modes, module
// families and FIFO, the edge cases of the mode table, the parameter-only refresh and the
// choice of graph windows.
#include "app/analysis/photon_state.h"
#include "app/shell/main_panel_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/display_mode.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/doubles/result_doubles.h"
#include "tests/app/measure/main_panel_fixture.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/support/panel_setup_log.h"
#include "uir/tpx_meas.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;

enum class Family { kTpx, kScanning, kEvt };

class MainPanelSetupTest : public tpxm_test::MainPanelTest {
 protected:
  void start_case() override {
    MainPanelTest::start_case();
  }
  void TearDown() override {
    MainPanelTest::TearDown();
  }
  void family(Family f) {
    module(f == Family::kEvt ? 121 : 164);
    evt_module = f == Family::kEvt ? 121 : 0;
    evt_mode = f == Family::kEvt ? 0x40 : 0;
    scan_module = f == Family::kScanning ? 1 : 0;
  }
  void mode(int m, bool fifo) {
    meas_mode = m;
    fifo_mode = fifo ? 1 : 0;
    moments_mode = m == 15 ? 1 : 0;
    image_mode = m >= 9 && m <= 13 ? 1 : 0;
    fifo_image_mode = 0;
    no_of_adc_bits = 10;
    D2_disp_mode = 0;
    disp3d = 0;
  }
  static void set_sys(int16_t id, int32_t v) {
    parameter_value pv{};
    pv.i = v;
    (void)set_parameter(syst_params, id, pv);
  }
  int attr(int ctrl, int a) const {
    int v = 0;
    (void)ui::get_ctrl_attr(meas_panel, ctrl, a, &v);
    return v;
  }
  bool dimmed(int ctrl) const { return attr(ctrl, ui::kAttrDimmed) != 0; }
  // Every graph window gets a panel with an empty title, so that windows_set_up() sees the
  // windows a set-up titles.
  static void untitle_windows() {
    for (int r = kMainGraph; r <= kLastGraphWindow; ++r) {
      graph_window& w = grdata[static_cast<size_t>(r)];
      if (w.panel <= 0) w.panel = ui::new_panel(0, "", 0, 0, 100, 100);
      (void)ui::set_panel_attr(w.panel, ui::kAttrTitle, std::string());
    }
  }
  // The grdata records whose graph window was set up (titled) since untitle_windows().
  static std::vector<int> windows_set_up() {
    std::vector<int> out;
    for (int r = kMainGraph; r <= kLastGraphWindow; ++r) {
      std::string t;
      (void)ui::get_panel_attr(grdata[static_cast<size_t>(r)].panel, ui::kAttrTitle, &t);
      if (!t.empty()) out.push_back(r);
    }
    return out;
  }
};

// By mode 0..15: the display state each family shows with and without a photon stream.
TEST_F(MainPanelSetupTest, DisplayStateOverModesFamiliesAndFifo) {
  struct Row {
    Family family;
    bool fifo;
    const char* disp3d;      // one digit per mode
    const char* each_step;   // display_after_each_step
    const char* ulong_2d;
  };
  const Row kRows[] = {
      {Family::kTpx, false, "0011110001011110", "0100001110100000", "0000000000000000"},
      {Family::kTpx, true, "0011110001001010", "0000000000000000", "1111111111111111"},
      {Family::kScanning, false, "0011110001111110", "0100001110000000", "0000000000000000"},
      {Family::kScanning, true, "0011110001101010", "0000000000000000", "1111111111111111"},
      {Family::kEvt, false, "0011110001011110", "0100001110100000", "1111111111111111"},
      {Family::kEvt, true, "0011110001001010", "0000000000000000", "1111111111111111"},
  };
  for (const Row& r : kRows) {
    for (int m = 0; m < 16; ++m) {
      SCOPED_TRACE("family " + std::to_string(static_cast<int>(r.family)) + " fifo " +
                   std::to_string(r.fifo) + " mode " + std::to_string(m));
      tpxm_test::FreshProgram fresh_row;
      start_case();
      family(r.family);
      mode(m, r.fifo);
      set_sys(SP_DAES, 0);
      initialize_meas_panel(1, -1);
      EXPECT_EQ(disp3d, r.disp3d[m] - '0');
      EXPECT_EQ(fast_disp, (m <= 1 || (m >= 6 && m <= 8)) ? 1 : 0);
      EXPECT_EQ(disp_mode, 0);
      EXPECT_EQ(display_after_each_step, r.each_step[m] - '0');
      EXPECT_EQ(ulong_2Ddisp, r.ulong_2d[m] - '0');
      // Controls by id.
      EXPECT_EQ(dimmed(MAIN_REPEAT), m == 1);
      const bool timed = (m < 9 || m == 12 || m == 15) && !r.fifo;
      EXPECT_EQ(dimmed(MAIN_OVERFL), !timed || r.family == Family::kEvt);
      EXPECT_EQ(dimmed(MAIN_STOPT), !timed);
      EXPECT_EQ(dimmed(MAIN_TIME_SEL), r.fifo);
      EXPECT_EQ(dimmed(MAIN_PAGE), r.fifo);
      EXPECT_FALSE(dimmed(MAIN_TAC_SEL));
      EXPECT_EQ(attr(MAIN_DISP_TIMER, ui::kAttrEnabled), 1);
    }
  }
}

TEST_F(MainPanelSetupTest, ModeEdgeCases) {
  // Mode 1 dims the repeat switch; mode 0 leaves it usable; both show plain curves without an
  // ADC resolution.
  family(Family::kTpx);
  mode(1, false);
  no_of_adc_bits = 0;
  initialize_meas_panel(1, -1);
  EXPECT_TRUE(dimmed(MAIN_REPEAT));
  EXPECT_EQ(disp_mode, 1);
  mode(0, false);
  initialize_meas_panel(1, -1);
  EXPECT_FALSE(dimmed(MAIN_REPEAT));

  // Mode 10: 3D data with a scanning module, curves without one.
  mode(10, false);
  scan_module = 1;
  initialize_meas_panel(1, -1);
  EXPECT_EQ(disp3d, 1);
  EXPECT_EQ(grdata[kMainGraph].kind, 1);
  scan_module = 0;
  no_of_adc_bits = 0;
  initialize_meas_panel(1, -1);
  EXPECT_EQ(disp3d, 0);
  EXPECT_EQ(disp_mode, 1);
  EXPECT_EQ(grdata[kMainGraph].kind, 0);

  // The moments mode keeps the display it has.
  mode(15, false);
  disp3d = 1;
  initialize_meas_panel(1, -1);
  EXPECT_EQ(disp3d, 1);
}

TEST_F(MainPanelSetupTest, EvtAbsoluteTimeShowsNoTacAndNoSync) {
  family(Family::kEvt);
  mode(0, false);
  evt_mode = 0x20;
  FCSmod[0].tcspc_ref_chan = -5;
  initialize_meas_panel(1, -1);
  EXPECT_TRUE(dimmed(MAIN_TAC_SEL));
  EXPECT_TRUE(dimmed(MAIN_TAC_VAL));
  EXPECT_TRUE(dimmed(MAIN_SYNC_X30_SEL));
  EXPECT_TRUE(dimmed(MAIN_SYNC_VAL));
  // the special inputs of the modules are configured: the TCSPC reference is one of the
  // fixed channels
  EXPECT_NE(int32_t(FCSmod[0].tcspc_ref_chan), -5);
  // TCSPC mode brings TAC and SYNC back.
  evt_mode = 0x40;
  initialize_meas_panel(1, -1);
  EXPECT_FALSE(dimmed(MAIN_TAC_SEL));
  EXPECT_FALSE(dimmed(MAIN_SYNC_VAL));
}

TEST_F(MainPanelSetupTest, FifoTimeSelectorFallsBackToTheDisplayTime) {
  family(Family::kTpx);
  mode(0, true);
  (void)ui::set_ctrl_val(meas_panel, MAIN_TIME_SEL, 0);
  fifo_stopt_possible = 0;
  initialize_meas_panel(1, -1);
  int sel = -1;
  (void)ui::get_ctrl_val(meas_panel, MAIN_TIME_SEL, &sel);
  EXPECT_EQ(sel, 1);
  EXPECT_EQ(fifo_time_sel, 1);
  EXPECT_TRUE(dimmed(MAIN_TIME_SEL));
  EXPECT_TRUE(dimmed(MAIN_STOPT));
  EXPECT_TRUE(dimmed(MAIN_DISP_PAGE));

  // With a stop on time the operator keeps the choice.
  (void)ui::set_ctrl_val(meas_panel, MAIN_TIME_SEL, 0);
  fifo_stopt_possible = 1;
  initialize_meas_panel(1, -1);
  (void)ui::get_ctrl_val(meas_panel, MAIN_TIME_SEL, &sel);
  EXPECT_EQ(sel, 0);
  EXPECT_FALSE(dimmed(MAIN_TIME_SEL));
  EXPECT_FALSE(dimmed(MAIN_STOPT));
}

TEST_F(MainPanelSetupTest, OptionsFollowTheParameters) {
  family(Family::kTpx);
  mode(0, false);
  set_sys(SP_REPEAT, 1);
  (void)set_parameter_index(syst_params, SP_OVERFL, 2);
  stepping_used = 1;
  initialize_meas_panel(1, -1);
  EXPECT_EQ(correct_overflow, 1);
  int v = 0;
  (void)ui::get_ctrl_val(meas_panel, MAIN_REPEAT, &v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(attr(MAIN_STEPDEV, ui::kAttrVisible), 1);
  stepping_used = 0;
  initialize_meas_panel(1, -1);
  EXPECT_EQ(attr(MAIN_STEPDEV, ui::kAttrVisible), 0);
  EXPECT_EQ(attr(MAIN_STEP_ACTIVE, ui::kAttrVisible), 0);

  // A running measurement dims the measured page; after a user break a 3D display lets the
  // operator page through the data.
  measure_in_progress = 1;
  initialize_meas_panel(1, -1);
  EXPECT_TRUE(dimmed(MAIN_PAGE));
  EXPECT_TRUE(dimmed(MAIN_DISP_PAGE));
  measure_in_progress = 0;
  system_status = 700;
  mode(2, false);
  initialize_meas_panel(1, -1);
  EXPECT_FALSE(dimmed(MAIN_DISP_PAGE));
  system_status = 100;
}

TEST_F(MainPanelSetupTest, RateTimerOfType114FollowsTheRateDisplay) {
  family(Family::kTpx);
  mode(0, false);
  module_type = 114;
  initialize_meas_panel(1, -1);
  EXPECT_EQ(attr(MAIN_RATE_TIMER, ui::kAttrEnabled), disp_rates != 0 ? 1 : 0);
  // With the asynchronous timers those run, not the controls.
  rate_async_timer = ui::new_async_timer(1.0, -1, false, nullptr, nullptr);
  disp_async_timer = ui::new_async_timer(0.5, -1, false, nullptr, nullptr);
  (void)ui::set_ctrl_attr(meas_panel, MAIN_DISP_TIMER, ui::kAttrEnabled, 0);
  initialize_meas_panel(1, -1);
  EXPECT_EQ(attr(MAIN_DISP_TIMER, ui::kAttrEnabled), 0);
}

TEST_F(MainPanelSetupTest, ParameterRefreshOnlyTouchesNoWindowAndNoMode) {
  family(Family::kTpx);
  mode(0, false);
  disp3d = 1;
  grdata[kFirstGraphWindow].open = 1;
  grdata[kFirstGraphWindow + 1].open = 1;
  tpxm_test::watch_titles();
  calc_gr = nullptr;
  initialize_meas_panel(0, 8);
  EXPECT_EQ(disp3d, 1) << "the mode table is not applied";
  EXPECT_EQ(calc_gr, nullptr) << "no window is set up";
  EXPECT_TRUE(tpxm_test::titled());
  EXPECT_EQ(std::ranges::find(tpxm_test::display_calls.log, "show_hst_wnd(-1,0,0)"),
            tpxm_test::display_calls.log.end()) << "the indicators are not set up again";
  // The title and the parameter fields are refreshed all the same.
  std::string title;
  (void)ui::get_panel_attr(meas_panel, ui::kAttrTitle, &title);
  EXPECT_EQ(title, std::string(module_type_text != nullptr ? module_type_text : "") + "  Simulation");
  hardware = 1;
  initialize_meas_panel(0, -1);
  (void)ui::get_panel_attr(meas_panel, ui::kAttrTitle, &title);
  EXPECT_EQ(title.find("Simulation"), std::string::npos);
  hardware = 0;
}

TEST_F(MainPanelSetupTest, GraphPartSelectsTheWindows) {
  family(Family::kTpx);
  mode(2, false);   // 3D display
  grdata[kMainGraph].kind = 1;
  grdata[kFirstGraphWindow].open = 1;       // W2, kind 0
  grdata[kFirstGraphWindow].kind = 0;
  grdata[kFirstGraphWindow + 1].open = 1;   // W3, kind 1
  grdata[kFirstGraphWindow + 1].kind = 1;
  initialize_meas_panel(1, -1);
  ASSERT_EQ(disp3d, 1);
  struct Case {
    int graph_part;
    std::vector<int> want;
  };
  const Case kCases[] = {
      {0, {0}},
      {1, {8}},
      {2, {9}},
      {5, {}},   // W6 is not open
      {8, {0, 8, 9}},
      {0x20, {8}},
      {0x40, {0, 9}},
      {0x60, {0, 8, 9}},
      {-1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.graph_part);
    // The kinds as the windows have them; the set-up of the main graph marks it.
    grdata[kMainGraph].kind = 1;
    untitle_windows();
    initialize_meas_panel(-1, c.graph_part);
    EXPECT_EQ(windows_set_up(), c.want);
  }
  // With fewer than two windows open, 8 sets up the main graph alone.
  grdata[kFirstGraphWindow + 1].open = 0;
  grdata[kFirstGraphWindow].open = 0;
  untitle_windows();
  initialize_meas_panel(-1, 8);
  EXPECT_EQ(windows_set_up(), std::vector<int>{0});
  // In 2D only the main graph is set up, whatever the part, with a count axis.
  mode(0, false);
  initialize_meas_panel(1, -1);
  grdata[kFirstGraphWindow].open = 1;
  const int graph_panel = ui::load_panel(meas_panel, "tpx_meas.uir", GRAPH);
  init_grdata(kMainGraph);  // its scale records
  grdata[kMainGraph].panel = graph_panel;
  untitle_windows();
  initialize_meas_panel(-1, 1);
  EXPECT_EQ(windows_set_up(), std::vector<int>{0});
  ui::AxisSettings y;
  ASSERT_EQ(ui::get_axis(grdata[kMainGraph].panel, GRAPH_GRAPH, ui::kAxisLeftY, &y), 0);
  EXPECT_EQ(y.label, "Count");
}

TEST_F(MainPanelSetupTest, WindowsOfTheModeAndDisplayData) {
  family(Family::kTpx);
  mode(0, true);
  initialize_meas_panel(1, -1);
  HSTpar = {};
  HSTpar[kHstFcs].enable = 2;   // the FCS window
  tpxm_test::reset_display_calls();
  initialize_meas_panel(-1, 8);
  const auto& log = tpxm_test::display_calls.log;
  EXPECT_NE(std::ranges::find(log, "show_hst_wnd(2,1,0)"), log.end());
  EXPECT_NE(std::ranges::find(log, "show_hst_wnd(3,0,0)"), log.end());
  EXPECT_EQ(display_data, 1);
  HSTpar[kHstFcs].enable = 0;
  initialize_meas_panel(-1, 8);
  EXPECT_EQ(display_data, 0);
}

TEST_F(MainPanelSetupTest, WindowSizeChoiceIsReadOnceFromTheTickedItem) {
  family(Family::kTpx);
  mode(0, false);
  const int bar = ui::new_menu_bar(meas_panel);
  ASSERT_GT(bar, 0);
  const int menu = ui::new_menu(bar, "Window", 0);
  for (int i = 0; i < 6; ++i) (void)ui::new_menu_item(bar, menu, "item", 0, 0, nullptr, nullptr);
  ASSERT_TRUE(ui::menu_item_exists(bar, 4));
  grdata[kMainGraph].menu_bar = bar;
  (void)ui::set_menu_bar_attr(bar, 4, ui::kMenuChecked, 1);
  AppAttr.main_disp_style = 0;
  initialize_meas_panel(1, 8);
  EXPECT_EQ(AppAttr.main_disp_style, 2);
  AppAttr.main_disp_style = 1;
  initialize_meas_panel(-1, 8);
  int checked = 0;
  (void)ui::get_menu_bar_attr(bar, 3, ui::kMenuChecked, &checked);
  EXPECT_EQ(checked, 1);
  (void)ui::get_menu_bar_attr(bar, 4, ui::kMenuChecked, &checked);
  EXPECT_EQ(checked, 0);
}

}  // namespace
