// Test support for the System Parameters panel and its shared routines: the measurement
// fixture (parameter sets, the module library over the simulated bus) with a user hive of the
// test's own, the UI model reset with a scripted operator and the installed panel files, the
// module-kind flags of a module type, and snapshots of the panel's controls.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/datadisplay/mom_buffers.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/spar_panel.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/panel_checks.h"
#include "tests/app/support/report_files.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace panels_test {

// The module-kind flags start-up derives from a module type (the FPGA versions of today's
// modules).
struct ModuleKind {
  int16_t type;
  int16_t scan, new_adc, long_serdac, x30, m116, m118, fifo_image, big_mem, stopt;
};
inline constexpr ModuleKind kKinds[] = {
    {112, 0, 0, 1, 1, 0, 0, 0, 0, 1}, {113, 0, 1, 1, 1, 1, 0, 0, 1, 1},
    {116, 1, 1, 1, 1, 1, 0, 1, 1, 1}, {118, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {164, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {166, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {184, 1, 1, 0, 1, 0, 0, 1, 4, 1}, {194, 1, 1, 1, 1, 0, 0, 0, 4, 1},
};

inline void set_kind(int16_t type) {
  using namespace tpxm;
  for (const ModuleKind& k : kKinds) {
    if (k.type != type) continue;
    module_type = k.type;
    scan_module = k.scan;
    new_adc_module = k.new_adc;
    long_serdac = k.long_serdac;
    tpx_x30 = k.x30;
    module_116 = k.m116;
    module_118 = k.m118;
    fifo_image_module = k.fifo_image;
    big_mem_module = k.big_mem;
    fifo_stopt_possible = k.stopt;
    evt_module = 0;
    return;
  }
  ADD_FAILURE() << "no kind for type " << type;
}

// The operation-mode flags the parameter model derives, for the modes these tests use:
// histogram modes, the FIFO modes 10 and 11 (FIFO on the new modules), 13 the FIFO image mode.
inline void set_mode(int mode) {
  using namespace tpxm;
  parameter_value v{};
  v.i = mode;
  ASSERT_EQ(set_parameter(syst_params, SP_MODE, v), 0);
  meas_mode = mode == 4 ? 5 : mode == 7 ? 8 : mode;
  fifo_mode = (mode == 10 || mode == 11 || mode == 13) && (mode != 10 || scan_module == 0) ? 1 : 0;
  fifo_image_mode = mode == 13 ? 1 : 0;
  scan_mode = (mode == 9 || ((mode == 10 || mode == 11) && fifo_mode == 0)) && scan_module != 0;
  image_mode = mode == 12 || scan_mode != 0 ? 1 : mode == 13 ? -1 : 0;
  flow_mode = mode == 14 ? 1 : 0;
  moments_mode = mode == 15 ? 1 : 0;
}

class SparTest : public tpxm_test::MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, dir_.path());
    plat::ui::reset();
    for (auto& m : tpxm::MOMpar) m = tpxm::MomWindowPar{};
    tpxm_test::reset_display_calls();
    plat::ui::set_responder(&responder_);
    const std::string msg = tpxm_test::installed_message_file();
    plat::ui::set_panel_dir(msg.substr(0, msg.rfind('/')));
    tpxm::register_main_panel_callbacks();
    tpxm::register_spar_panel_callbacks();
    tpxm::max_bank = 2;
    tpxm::max_page = 4;
    tpxm::max_curve = 16;
    tpxm::max_frame = 1;
    tpxm::blocks_per_page = 16;
  }
  void TearDown() override {
    plat::ui::reset();
    plat::ui::set_responder(nullptr);
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    MeasureTest::TearDown();
  }
  // A row of a table, or a second opening, starts from the state after load and the case's
  // start.
  void start_row() {
    tpxm::program_state_reset();
    start_case();
  }

  // Opens the panel as the menu command does, for one module of `type` in `mode`.
  void open(int16_t type, int mode, int modules = 1) {
    set_kind(type);
    tpxm::no_of_active_tpx = static_cast<int16_t>(modules);
    set_mode(mode);
    tpxm::InitSparCallback(tpxm::meas_bar, 0, nullptr, 0);
    ASSERT_GT(tpxm::spar_panel, 0);
  }

  static int attr(int ctrl, int a) { return tpxm_test::attr_of(tpxm::spar_panel, ctrl, a); }
  static bool shown(int ctrl) { return tpxm_test::is_shown(tpxm::spar_panel, ctrl); }
  static bool dimmed(int ctrl) { return tpxm_test::is_dimmed(tpxm::spar_panel, ctrl); }
  static double value(int ctrl) {
    double v = -12345;
    EXPECT_EQ(plat::ui::get_ctrl_val(tpxm::spar_panel, ctrl, &v), 0) << "control " << ctrl;
    return v;
  }
  static std::string label(int ctrl) {
    std::string s;
    (void)plat::ui::get_ctrl_attr(tpxm::spar_panel, ctrl, plat::ui::kAttrLabelText, &s);
    return s;
  }
  // The items of a list control as "label=value".
  static std::vector<std::string> items(int ctrl) {
    int n = 0;
    (void)plat::ui::get_num_list_items(tpxm::spar_panel, ctrl, &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      std::string l;
      plat::ui::Value v;
      (void)plat::ui::get_label_from_index(tpxm::spar_panel, ctrl, i, &l);
      (void)plat::ui::get_value_from_index(tpxm::spar_panel, ctrl, i, &v);
      out.push_back(l + "=" + std::to_string(std::get<int>(v)));
    }
    return out;
  }

  static void set_sp(int16_t id, double value) {
    (void)tpxm::set_parameter(tpxm::syst_params, id,
                              tpxm::sp_value_of_type(tpxm::parameter_type(tpxm::syst_params, id),
                                                     value));
  }

  plat::ui::ScriptedResponder responder_;
};

}  // namespace panels_test
