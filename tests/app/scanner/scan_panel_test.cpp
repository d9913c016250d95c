// The scanner window over the scan-controller library in simulation: the tabs built at the
// first opening, the zoom area's geometry, the zoom search, zoom to cursors,
// the history of scan areas, the full-field button and the release of the window.
#include "app/scanner/scan_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/scanner/scan_controller.h"
#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_waveform.h"
#include "app/scanner/scanner_device.h"
#include "app/shell/app_attr.h"
#include "common/limits.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"
#include "uir/tpx_spar.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace sim = plat::pci::sim;

TEST(ScanFrame, GeometryForZoomOneAndTwoWithOffsets) {
  struct Row {
    float zoom, ox, oy;
    int sx, sy;
    bool line;
    tpxm::ScanFrame want;
  };
  const Row rows[] = {
      {1.0f, 0, 0, 1, 1, false, {0, 0, 130, 130}},      // the whole area
      {1.0f, 50, -50, 1, 1, false, {0, 0, 130, 130}},   // no room to move at zoom 1
      {2.0f, 0, 0, 1, 1, false, {33, 33, 65, 65}},      // centred: 32.5 rounded away from 0
      {2.0f, 50, 0, 1, 1, false, {65, 33, 65, 65}},     // right half
      {2.0f, 50, 50, 1, 1, false, {65, 0, 65, 65}},     // upper right quarter: Y grows upwards
      {2.0f, 50, 50, -1, -1, false, {0, 65, 65, 65}},   // both axes reversed
      {2.0f, 0, 0, 1, 1, true, {33, 62, 5, 65}},        // a line: 5 high across the middle
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.zoom << " " << r.ox << " " << r.oy << " " << r.line);
    const tpxm::ScanFrame f = scan_frame(130, r.zoom, r.ox, r.oy, r.sx, r.sy, r.line);
    EXPECT_EQ(f.left, r.want.left);
    EXPECT_EQ(f.top, r.want.top);
    EXPECT_EQ(f.height, r.want.height);
    EXPECT_EQ(f.width, r.want.width);
  }
}

class ScanPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, user_hive_.path());
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, machine_hive_.path());
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    sim::reset();
    ui::reset();
    ui::set_responder(&responder_);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    register_scanner_device_callbacks();
  }
  void TearDown() override {
    ui::set_responder(nullptr);
    ui::reset();
    ui::set_panel_dir("");
    sim::reset();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, "");
  }
  // The window opened with the scanner used: no card, simulated modules, so the library
  // falls back to its simulation.
  void open_used() {
    RSXpar.use_scanner = 1;
    RSXpar.rsx.frame_size = 8;
    RSXpar.rsx.frame_counter = 1;
    RSXpar.rsx.line_time = 0.004f;
    RSXpar.rsx.zoom_factor = 1.0f;
    RSXpar.rsx.scan_rate = 1;
    InitScanCallback(0, 0, nullptr, 0);
    ASSERT_GT(scan_panel, 0);
    ASSERT_GT(rsx_ctrl_panel, 0);
    ASSERT_EQ(act_rsx[0], 0);
  }
  int popups(const std::string& text) const {
    int n = 0;
    for (const auto& p : responder_.shown()) n += p.text == text ? 1 : 0;
    return n;
  }

  tpxm_test::FreshProgram fresh_;   // first: the state after load before everything below and after it
  qd_test::TempDir user_hive_, machine_hive_;
  ui::ScriptedResponder responder_;
};

TEST_F(ScanPanel, FirstOpeningWithoutACardFallsBackToSimulationAndBuildsTheFourTabs) {
  open_used();
  EXPECT_EQ(rsx_mode_choice, kRsxSimulation);
  EXPECT_EQ(RSXpar.use_scanner, 1);
  EXPECT_EQ(ui::tab_panels(scan_panel, rsx_tab_ctrl),
            (std::vector<int>{rsx_ctrl_panel, rsx_about_panel, rsx_adjust_panel, cfx_panel}));
  int active = 0, colour = 0, pad = 0;
  ASSERT_EQ(ui::get_active_tab(scan_panel, rsx_tab_ctrl, &active), 0);
  EXPECT_EQ(active, rsx_ctrl_panel);
  ASSERT_EQ(ui::get_tab_label_color(scan_panel, rsx_tab_ctrl, rsx_about_panel, &colour), 0);
  EXPECT_EQ(colour, kTabOtherColor);
  ASSERT_EQ(ui::get_tab_attr(scan_panel, rsx_tab_ctrl, ui::kTabAttrLabelPad, &pad), 0);
  EXPECT_EQ(pad, 10);
  EXPECT_EQ(scan_visible, 1);
  EXPECT_EQ(zoom_area_size, 130);
  ASSERT_NE(scan_history, nullptr);
  EXPECT_EQ(scan_history->count(), 0);

  // The operator picks the box tab: its label lights up, the scan tab's goes grey.
  ASSERT_EQ(ui::operate_tab(scan_panel, rsx_tab_ctrl, cfx_panel), 0);
  EXPECT_EQ(cfx_tab_active, 1);
  ASSERT_EQ(ui::get_tab_label_color(scan_panel, rsx_tab_ctrl, cfx_panel, &colour), 0);
  EXPECT_EQ(colour, kTabSelectedColor);
  ASSERT_EQ(ui::get_tab_label_color(scan_panel, rsx_tab_ctrl, rsx_ctrl_panel, &colour), 0);
  EXPECT_EQ(colour, kTabOtherColor);

  // The use switch off: controllers released, only the information tab left.
  ASSERT_EQ(ui::operate_value(scan_panel, SCAN_USE, 0), 0);
  EXPECT_EQ(RSXpar.use_scanner, 0);
  EXPECT_EQ(no_of_active_rsx, 0);
  EXPECT_EQ(ui::tab_panels(scan_panel, rsx_tab_ctrl), std::vector<int>{rsx_about_panel});
}

TEST_F(ScanPanel, WithoutTheScannerASmallWindowWithTheUseSwitch) {
  InitScanCallback(0, 0, nullptr, 0);
  ASSERT_GT(scan_panel, 0);
  EXPECT_TRUE(ui::tab_panels(scan_panel, rsx_tab_ctrl).empty());
  const auto size = [] {
    int h = 0, w = 0;
    EXPECT_EQ(ui::get_panel_attr(scan_panel, ui::kAttrHeight, &h), 0);
    EXPECT_EQ(ui::get_panel_attr(scan_panel, ui::kAttrWidth, &w), 0);
    return std::pair{h, w};
  };
  EXPECT_EQ(size(), (std::pair{60, 300}));
  EXPECT_EQ(act_rsx[0], -1);
  // Switched on (the library in simulation): the window takes the room of its four tabs.
  rsx_mode_choice = kRsxSimulation;
  ASSERT_EQ(ui::operate_value(scan_panel, SCAN_USE, 1), 0);
  EXPECT_EQ(RSXpar.use_scanner, 1);
  EXPECT_EQ(ui::tab_panels(scan_panel, rsx_tab_ctrl).size(), 4u);
  EXPECT_GT(size().first, 400);
  EXPECT_EQ(size().second, 620);
}

TEST_F(ScanPanel, ZoomAreaFollowsTheSettings) {
  open_used();
  ASSERT_EQ(RSX_set_parameter(0, kRsxParZoomFactor, 2.0f), 0);
  ASSERT_EQ(RSX_set_parameter(0, kRsxParOffsetX, 50.0f), 0);
  ASSERT_EQ(RSX_get_parameters(0, &RSXpar.rsx), 0);
  show_scan_area();
  const auto attr = [](int panel, int ctrl, int a) {
    int v = 0;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0);
    return v;
  };
  EXPECT_EQ(attr(zoom_panel, RSXZOOM_FRAME, ui::kAttrLeft), 65);
  EXPECT_EQ(attr(zoom_panel, RSXZOOM_FRAME, ui::kAttrTop), 33);
  EXPECT_EQ(attr(zoom_panel, RSXZOOM_FRAME, ui::kAttrWidth), 65);
  EXPECT_EQ(attr(rsx_ctrl_panel, RSCAN_AREA, ui::kAttrLeft), 335 + 65);
  EXPECT_EQ(attr(rsx_ctrl_panel, RSCAN_AREA, ui::kAttrTop), 262 + 33);
}

TEST_F(ScanPanel, LineTimeSearchStepsByTheDirectionRule) {
  open_used();
  const auto start_at = [](float seconds) {
    EXPECT_EQ(RSX_set_parameter(0, kRsxParLineTime, seconds), 0);
    EXPECT_EQ(RSX_prepare_scan_curve(0), 0);
    update_scan_panel(0);
    return qd::RoundFraction(1000.0 * scan_info.line_period, 1000);
  };
  ASSERT_GT(start_at(0.05f), 0);
  ASSERT_GT(line_time_incr, 0);   // 1 % of the longest line time
  struct Row {
    const char* what;
    double change;   // ms, from the present line time
    int direction;   // of the line time realised
  };
  const Row rows[] = {
      {"arrow up: one increment", +1.0, +1},
      {"arrow down: one increment", -1.0, -1},
      {"typed a little above: below an increment goes down", +0.001, -1},
      {"typed two increments above", +2.0, +1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const double n = start_at(0.05f);
    const double change = r.change == 0.001 ? r.change : r.change * line_time_incr;
    const double p = line_time_step(n + change, n);
    EXPECT_EQ(p > n ? 1 : p < n ? -1 : 0, r.direction) << n << " -> " << p;
  }
  // Down from the shortest line time: nothing the library can realise; the tries end with it.
  const double shortest = start_at(0.0f);
  EXPECT_DOUBLE_EQ(line_time_step(shortest - line_time_incr, shortest), shortest);
}

TEST_F(ScanPanel, ZoomArrowStopsAtTheEndsAndAZeroIncrementEnds) {
  open_used();
  const float max_zoom = static_cast<float>(rsx_adjpar.max_zoom);
  struct Row {
    float start, v;
    int d;
    float incr;
    int tries;
  };
  const Row rows[] = {
      {1.0f, 0.9f, -1, 0.1f, 1},                 // at 1.0 going down
      {max_zoom, max_zoom + 0.1f, 1, 0.1f, 1},   // at the maximum going up
      {2.0f, 2.0f, 1, 0.0f, kZoomTries},         // no increment: the tries end it
      {2.0f, 2.5f, 0, 0.1f, 1},                  // typed: one setting
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.start << " " << r.v);
    ASSERT_EQ(RSX_set_parameter(0, kRsxParZoomFactor, r.start), 0);
    ASSERT_EQ(RSX_get_parameters(0, &RSXpar.rsx), 0);
    zoom_incr = r.incr;
    EXPECT_EQ(zoom_step(r.v, r.d), r.tries);
  }
  // Through the control: the arrow at 1.0 going down keeps zoom 1 and shows it.
  ASSERT_EQ(RSX_set_parameter(0, kRsxParZoomFactor, 1.0f), 0);
  ASSERT_EQ(RSX_get_parameters(0, &RSXpar.rsx), 0);
  zoom_incr = 0.1f;
  ASSERT_EQ(ui::set_ctrl_val(rsx_ctrl_panel, RSCAN_ZOOM, 0.9), 0);
  (void)ScanCtrlCallback(rsx_ctrl_panel, RSCAN_ZOOM, ui::kEventValueChanged, nullptr, 0, 0);
  EXPECT_FLOAT_EQ(+RSXpar.rsx.zoom_factor, 1.0f);
  EXPECT_EQ(rsx_edit_ctrl, RSCAN_ZOOM);
  (void)ScanCtrlCallback(rsx_ctrl_panel, RSCAN_ZOOM, ui::kEventCommit, nullptr, 0, 0);
  EXPECT_EQ(rsx_edit_ctrl, 0);
}

TEST_F(ScanPanel, ZoomToCursorsMakesTheRectangleSquareAndCentresTheScanOnIt) {
  open_used();
  was_scan_measure = 1;   // the image shows the present settings
  CursorArea a{10, 20, 40, 70, 256, 256, 256, 256, true, 0, 0};   // 30 x 50
  CursorArea placed{};
  ASSERT_TRUE(zoom_to_area(a, &placed));
  EXPECT_EQ(RSXpar.rsx.frame_size, 8);
  EXPECT_EQ(was_scan_measure, 0);
  EXPECT_FLOAT_EQ(scan_ref_zoom, 1.0f);
  // Asked for 256 / 50, which the library takes; preparing the curve then realises a zoom
  // near it.
  EXPECT_NEAR(RSXpar.rsx.zoom_factor, 256.0 / 50, 0.3);
  const int side = 50;
  EXPECT_EQ(placed.x2 - placed.x1, side);
  EXPECT_EQ(placed.y2 - placed.y1, side);
  EXPECT_EQ(placed.x1, 10 + (50 - side) / 2);
  EXPECT_EQ(placed.y1, 20 + (50 - side) / 2);
  EXPECT_NEAR(RSXpar.rsx.offset_x, 100.0 * (placed.x1 + side / 2.0 - 128) / 128, 0.01);
  EXPECT_NEAR(RSXpar.rsx.offset_y, 100.0 * (placed.y1 + side / 2.0 - 128) / 128, 0.01);

  // Unusable cursors: the popup, and nothing changes.
  const RSXdata before = RSXpar.rsx;
  for (CursorArea bad : {CursorArea{10, 20, 10, 70, 256, 256, 256, 256, true, 0, 0},
                         CursorArea{10, 20, 40, 70, 256, 256, 1, 256, true, 0, 0},
                         CursorArea{10, 20, 40, 70, 256, 256, 256, 256, false, 0, 0}})
    EXPECT_FALSE(zoom_to_area(bad, nullptr));
  EXPECT_EQ(popups("Deltas must be non-zero..."), 3);
  EXPECT_FLOAT_EQ(RSXpar.rsx.zoom_factor, before.zoom_factor);
}

TEST_F(ScanPanel, HistoryKeeps49AreasAndBackSkipsTheJustMeasuredOne) {
  open_used();
  was_scan_measure = 1;
  RSXpar.rsx.zoom_factor = 4.0f;   // room for the offsets
  for (int i = 0; i < 50; ++i) {
    RSXpar.rsx.offset_x = 0.5f * static_cast<float>(i);
    (void)update_scan_history();
  }
  EXPECT_EQ(scan_history->count(), kScanHistoryItems);
  RSXparams oldest{};
  ASSERT_EQ(scan_history->get(&oldest, ui::kListEnd), 0);
  EXPECT_FLOAT_EQ(oldest.rsx.offset_x, 0.5f);   // the first one dropped
  (void)update_scan_history();                    // the same area again: no new item
  EXPECT_EQ(scan_history->count(), kScanHistoryItems);

  // Right after a measurement the head is what was measured: back goes one further.
  ASSERT_EQ(ui::operate_commit(rsx_ctrl_panel, RSCAN_HISTORY_BACK), 0);
  EXPECT_EQ(scan_history->count(), kScanHistoryItems - 2);
  EXPECT_EQ(was_scan_measure, 0);
  EXPECT_NEAR(RSXpar.rsx.offset_x, 24.0, 1e-4);

  // The full field empties the history.
  ASSERT_EQ(ui::operate_commit(rsx_ctrl_panel, RSCAN_FULL_FIELD), 0);
  EXPECT_EQ(scan_history->count(), 0);
  EXPECT_FLOAT_EQ(RSXpar.rsx.zoom_factor, 1.0f);
  EXPECT_FLOAT_EQ(RSXpar.rsx.offset_x, 0.0f);
  EXPECT_FLOAT_EQ(scan_ref_zoom, 1.0f);

  // The system-parameter setter's -1 clears it and dims zoom to cursors.
  was_scan_measure = 1;
  (void)update_scan_history();
  EXPECT_EQ(scan_history->count(), 1);
  was_scan_measure = -1;
  (void)update_scan_history();
  EXPECT_EQ(scan_history->count(), 0);
  int dimmed = 0;
  ASSERT_EQ(ui::get_ctrl_attr(rsx_ctrl_panel, RSCAN_ZOOM_CURSORS, ui::kAttrDimmed, &dimmed), 0);
  EXPECT_EQ(dimmed, 1);
}

TEST_F(ScanPanel, DragsOnTheZoomPanelBecomeParkOffsetsAndTheScanArea) {
  open_used();
  ASSERT_EQ(RSX_park_beam(0, 1, 0, nullptr, nullptr), 0);
  check_rsx_status();
  ASSERT_NE(rsx_state & kRsxStateParked, 0);
  struct Corner {
    int top, left;
    float x, y;
  };
  // The marker (10 x 10) centred on a corner of the 130 x 130 panel.
  for (const Corner c : {Corner{-5, 125, 100, 100}, Corner{125, -5, -100, -100}, Corner{60, 60, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.top << " " << c.left);
    ASSERT_EQ(ui::operate_ctrl_drag(zoom_panel, RSXZOOM_PARK_MARK, c.top, c.left), 0);
    check_rsx_status();
    EXPECT_EQ(ui::ctrl_moved, 0);   // taken
    EXPECT_NEAR(RSXpar.rsx.park_offs_x, c.x, 1e-3);
    EXPECT_NEAR(RSXpar.rsx.park_offs_y, c.y, 1e-3);
    EXPECT_EQ(RSXpar.rsx.park_center & 1, 0);
  }

  // The frame sized to a rectangle: its larger side gives the zoom.
  ASSERT_EQ(ui::operate_ctrl_resize(zoom_panel, RSXZOOM_FRAME, 30, 65), 0);
  check_rsx_status();
  EXPECT_EQ(ui::ctrl_resized, 0);
  EXPECT_NEAR(RSXpar.rsx.zoom_factor, 2.0, 0.2);

  // A frame of no size changes nothing; a report of another panel is left for its owner.
  const float zoom = RSXpar.rsx.zoom_factor;
  ASSERT_EQ(ui::set_ctrl_attr(zoom_panel, RSXZOOM_FRAME, ui::kAttrHeight, 0), 0);
  ASSERT_EQ(ui::set_ctrl_attr(zoom_panel, RSXZOOM_FRAME, ui::kAttrWidth, 0), 0);
  ui::ctrl_resized = ui::ctrl_report(zoom_panel, RSXZOOM_FRAME);
  ui::ctrl_moved = ui::ctrl_report(scan_panel, SCAN_USE);
  check_rsx_status();
  EXPECT_FLOAT_EQ(RSXpar.rsx.zoom_factor, zoom);
  EXPECT_EQ(ui::ctrl_resized, 0);
  EXPECT_EQ(ui::ctrl_moved, ui::ctrl_report(scan_panel, SCAN_USE));
}

TEST_F(ScanPanel, SetupWithTheScannerOnAMachineWithoutControllerRemovesTheScannerTabs) {
  init_RSX_device();   // no window yet: nothing
  EXPECT_EQ(act_rsx[0], -1);
  open_used();
  rsx_mode_choice = kRsxHardware;   // no card: no controller in hardware
  RSXpar.use_scanner = 1;
  init_RSX_device();
  EXPECT_EQ(RSXpar.use_scanner, 0);
  EXPECT_EQ(ui::tab_panels(scan_panel, rsx_tab_ctrl), std::vector<int>{rsx_about_panel});
  int on = -1;
  ASSERT_EQ(ui::get_ctrl_val(scan_panel, SCAN_USE, &on), 0);
  EXPECT_EQ(on, 0);
  // Back to the simulation: the scanner tabs return, the scan tab selected.
  rsx_mode_choice = kRsxSimulation;
  RSXpar.use_scanner = 1;
  init_RSX_device();
  EXPECT_EQ(RSXpar.use_scanner, 1);
  EXPECT_EQ(ui::tab_panels(scan_panel, rsx_tab_ctrl).size(), 4u);
  int active = 0;
  ASSERT_EQ(ui::get_active_tab(scan_panel, rsx_tab_ctrl, &active), 0);
  EXPECT_EQ(active, rsx_ctrl_panel);
}

TEST_F(ScanPanel, FreeScanControlsLeavesNothingBehind) {
  open_used();
  const int window = scan_panel;
  free_scan_ctrls();
  EXPECT_FALSE(ui::panel_exists(window));
  EXPECT_EQ(scan_panel, 0);
  EXPECT_EQ(zoom_panel, 0);
  EXPECT_EQ(rsx_ctrl_panel, 0);
  EXPECT_EQ(rsx_tab_ctrl, -1);
  EXPECT_FALSE(ui::tab_ctrl_exists(window, SCAN_CANVAS));
  EXPECT_TRUE(ui::top_level_panels(false).empty());
  set_rsx_scale_on_resize(1);   // nothing loaded: nothing happens
}

}  // namespace
