// Test support for the status line and the main menu bar: the main panel with its menu bar
// loaded from the program's panel file and simulated modules in the program's slots; the
// model's change notifications of the status line and the LED colours are counted.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/analysis/analysis_run_flags.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/main_panel_indicators.h"
#include "app/datafiles/file_view_state.h"
#include "app/display/bar_display.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/scan_time.h"
#include "app/measure/state_machine.h"
#include "app/scanner/step_device.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/main_panel_events.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/status_line.h"
#include "app/shell/tauvis_link.h"
#include "tests/app/measure/module_menus_fixture.h"

namespace tpxm_test {

class StatusLineTest : public ModuleMenusTest {
 protected:
  void start_case() override {
    ModuleMenusTest::start_case();
    observer_ = plat::ui::add_observer([this](const plat::ui::Change& c) {
      if (c.kind == plat::ui::ChangeKind::kCtrlValue && c.panel == tpxm::meas_panel &&
          c.ctrl == MAIN_STATUS)
        ++line_writes_;
      if (c.kind == plat::ui::ChangeKind::kCtrlAttr && c.attr == plat::ui::kAttrOnColor)
        ++led_colour_writes_;
    });
  }
  void TearDown() override {
    plat::ui::remove_observer(observer_);
    ModuleMenusTest::TearDown();
  }

  // The text the status line shows.
  static std::string line() {
    std::string s;
    EXPECT_EQ(plat::ui::get_ctrl_val(tpxm::meas_panel, MAIN_STATUS, &s), 0);
    return s;
  }
  // A run in progress in state `status`.
  static void running(int16_t status) {
    tpxm::measure_in_progress = 1;
    tpxm::system_status = status;
  }
  static void set_sp(int16_t id, int32_t v) {
    tpxm::parameter_value p{};
    p.i = v;
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, id, p), 0);
  }

  int observer_ = 0;
  int line_writes_ = 0;
  int led_colour_writes_ = 0;
};

}  // namespace tpxm_test
