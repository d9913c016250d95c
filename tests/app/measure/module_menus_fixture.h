// Test support for the module selection, the common settings and the trigger and clock menus:
// simulated modules in the program's slots with their sets and descriptions, the main panel
// with its menu bar loaded from the program's panel file and a user hive of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "app/datadisplay/rate_display.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/trace_display.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/module_selection.h"
#include "app/measure/trigger_clock_menus.h"
#include "app/panels/parameter_panels.h"
#include "app/params/setter_cases_fifo.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/report_recorder.h"
#include "tests/app/support/system_fixture.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {

class ModuleMenusTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, dir_.path());
    plat::ui::reset();
    plat::ui::set_responder(&responder_);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    plat::ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    reset_local();
    tpxm::errmsg_to_screen = 0;
    tpxm::register_main_panel_callbacks();   // the main panel names them
    tpxm::meas_panel = plat::ui::load_panel(0, tpxm::kMeasPanelFile, MAIN);
    ASSERT_GT(tpxm::meas_panel, 0);
    tpxm::meas_bar = plat::ui::get_panel_menu_bar(tpxm::meas_panel);
    ASSERT_GT(tpxm::meas_bar, 0);
  }
  void TearDown() override {
    reset_local();
    plat::ui::set_responder(nullptr);
    plat::ui::reset();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    SystemTest::TearDown();
  }
  static void reset_local() {
    reset_display_calls();
  }

  // `slots` of simulated `type` modules in use, the first one active, each with its set and a
  // working description.
  void modules(int16_t type, std::initializer_list<int> slots) {
    use_slots(type, slots);
    for (int s : slots) ASSERT_EQ(tpxm::allocate_meas_info(s), 0);
    tpxm::cur_meas_info = tpxm::m_meas_info[tpxm::act_mod][0];
  }

  static int menu_checked(int item) {
    int v = -1;
    EXPECT_EQ(plat::ui::get_menu_bar_attr(tpxm::meas_bar, item, plat::ui::kMenuChecked, &v), 0);
    return v;
  }
  static std::string menu_name(int item) {
    std::string s;
    EXPECT_EQ(plat::ui::get_menu_bar_attr(tpxm::meas_bar, item, plat::ui::kMenuItemName, &s), 0);
    return s;
  }
  static int ctrl_attr(int panel, int ctrl, int attr) {
    int v = -1;
    EXPECT_EQ(plat::ui::get_ctrl_attr(panel, ctrl, attr, &v), 0) << ctrl;
    return v;
  }
  static int ctrl_val(int panel, int ctrl) {
    int v = -1;
    EXPECT_EQ(plat::ui::get_ctrl_val(panel, ctrl, &v), 0) << ctrl;
    return v;
  }
  static int panel_attr(int panel, int attr) {
    int v = -1;
    EXPECT_EQ(plat::ui::get_panel_attr(panel, attr, &v), 0);
    return v;
  }

  // A stand-in of the system-parameter panel holding controls 1..80.
  static int spar_stand_in() {
    const int p = plat::ui::new_panel(0, "System Parameters", 0, 0, 600, 800);
    for (int i = 0; i < 80; ++i)
      if (plat::ui::new_ctrl(p, plat::ui::ControlType::kNumeric, "x", 0, 0) < 0) return -1;
    return p;
  }

  plat::ui::ScriptedResponder responder_;
  ReportRecorder reports_;
};

}  // namespace tpxm_test
