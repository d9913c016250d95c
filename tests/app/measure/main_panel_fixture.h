// Test support for the main panel's parameter controls: the system fixture with the main panel
// and the System Parameters panel loaded from the installed panel files, the panel callbacks
// registered and the display doubles' record cleared; `module` puts a simulated module of a
// type into slot 0 with the module-type flags start-up gives it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/datadisplay/data_display.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/main_panel_controls.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/panels/spar_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/panel_setup_log.h"
#include "tests/app/support/report_files.h"
#include "tests/app/support/system_fixture.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm_test {

class MainPanelTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    reset_panel_state();
    plat::ui::set_responder(&responder_);
    const std::string msg = installed_message_file();
    plat::ui::set_panel_dir(msg.substr(0, msg.rfind('/')));
    tpxm::register_main_panel_callbacks();
    tpxm::register_spar_panel_callbacks();   // the System Parameters panel names its own
    tpxm::meas_panel = plat::ui::load_panel(0, "tpx_meas.uir", MAIN);
    ASSERT_GT(tpxm::meas_panel, 0);
    // The main graph is open, as after start-up.
    tpxm::grdata[tpxm::kMainGraph].open = 1;
  }
  void TearDown() override {
    plat::ui::set_responder(nullptr);
    reset_panel_state();
    SystemTest::TearDown();
  }
  static void reset_panel_state() {
    plat::ui::reset();
    reset_display_calls();
  }

  // A simulated module of `type` in slot 0, with the flags of its type.
  void module(int16_t type) {
    use_slots(type, {0});
    const bool evt = type == 121 || type == 136;
    tpxm::dspar1_module = evt ? 1 : 0;
    switch (type) {
      case 112: case 113: case 114: case 116: case 118: case 194:
        tpxm::long_serdac = 1;
        break;
      default: tpxm::long_serdac = 0; break;
    }
    switch (type) {
      case 112: case 113: case 114: case 116: case 118: case 166: case 174: case 184: case 194:
      case 121: case 136:
        tpxm::tpx_x30 = 1;
        break;
      default: tpxm::tpx_x30 = 0; break;
    }
    // start-up narrows the EVT thresholds to negative levels, in both sets
    if (evt) {
      using namespace tpxm;
      for (auto [sp, mp] : {std::pair{SP_CFD_LH, MP_CFD_LH}, std::pair{SP_CFD_HF, MP_CFD_HF},
                            std::pair{SP_CFD_ZC, MP_CFD_ZC}}) {
        limit(syst_params, static_cast<int16_t>(sp), -510, 0);
        limit(mod_par[0], static_cast<int16_t>(mp), -510, 0);
      }
    }
  }
  static void limit(tpxm::parameter_set* set, int16_t id, float min, float max) {
    set->records[id]->min.f = min;
    set->records[id]->max.f = max;
  }

  // The System Parameters panel in the layout of the module, shown.
  void show_spar() {
    tpxm::spar_panel =
        plat::ui::load_panel(0, "tpx_spar.uir", tpxm::evt_module != 0 ? DSPAR : SPAR);
    ASSERT_GT(tpxm::spar_panel, 0);
    ASSERT_EQ(plat::ui::display_panel(tpxm::spar_panel), 0);
    tpxm::spar_visible = 1;
  }

  // System parameter `id` set through the setter, as a number of its type.
  static void set_param(int16_t id, double value) {
    (void)tpxm::set_system_parameter(
        id, tpxm::sp_value_of_type(tpxm::parameter_type(tpxm::syst_params, id), value));
  }
  static double param(int16_t id) { return tpxm::sp_number(id); }

  static double value(int panel, int ctrl) {
    double v = -12345;
    EXPECT_EQ(plat::ui::get_ctrl_val(panel, ctrl, &v), 0) << "control " << ctrl;
    return v;
  }
  static int int_attr(int panel, int ctrl, int attr) {
    int v = -12345;
    EXPECT_EQ(plat::ui::get_ctrl_attr(panel, ctrl, attr, &v), 0) << "control " << ctrl;
    return v;
  }
  static double double_attr(int panel, int ctrl, int attr) {
    double v = -12345;
    EXPECT_EQ(plat::ui::get_ctrl_attr(panel, ctrl, attr, &v), 0) << "control " << ctrl;
    return v;
  }
  static bool visible(int panel, int ctrl) { return int_attr(panel, ctrl, plat::ui::kAttrVisible) != 0; }
  static bool dimmed(int panel, int ctrl) { return int_attr(panel, ctrl, plat::ui::kAttrDimmed) != 0; }
  static bool panel_shown(int panel) {
    int v = 0;
    return panel > 0 && plat::ui::get_panel_attr(panel, plat::ui::kAttrVisible, &v) == 0 && v != 0;
  }

  // The operator sets a main-panel control (a ring by item value) and so commits it.
  static void operate(int ctrl, double v) {
    int type = 0;
    ASSERT_EQ(plat::ui::get_ctrl_attr(tpxm::meas_panel, ctrl, plat::ui::kAttrCtrlType, &type), 0);
    const bool integral = type == static_cast<int>(plat::ui::ControlType::kRing) ||
                          type == static_cast<int>(plat::ui::ControlType::kCheckBox);
    const plat::ui::Value val = integral ? plat::ui::Value{static_cast<int>(v)} : plat::ui::Value{v};
    ASSERT_GE(plat::ui::operate_value(tpxm::meas_panel, ctrl, val), 0) << "control " << ctrl;
  }
  static void operate_index(int ctrl, int index) {
    ASSERT_GE(plat::ui::operate_index(tpxm::meas_panel, ctrl, index), 0) << "control " << ctrl;
  }

  // The doubles' record, each graph window's set-up as one entry.
  static std::vector<std::string> display_log() { return collapse_window_setup(display_calls.log); }

  plat::ui::ScriptedResponder responder_;
};

}  // namespace tpxm_test
