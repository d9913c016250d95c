// Test support for the EVT layout of the System Parameters panel and the input configuration
// panel: a simulated EVT-136 with its add-on board, the EVT mode applied through the parameter
// model, the panel opened as the menu command does, the main window loaded for its quick
// displays, and a decay trace that makes the decay recalculation ask.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/analysis/photon_state.h"
#include "app/display/traces.h"
#include "app/measure/module_version.h"
#include "app/panels/evt_inputs.h"
#include "app/panels/evt_spar_controls.h"
#include "app/panels/inpconf_panel.h"
#include "platform/pci/sim.h"
#include "tests/app/panels/spar_ctrl_fixture.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/sim/tpx_models.h"
#include "tpxlib/tpx_library.h"

namespace panels_test {

class EvtCtrlTest : public SparCtrlTest {
 protected:
  void start_case() override {
    SparCtrlTest::start_case();
    tpxm::multi_photon = 0;
    tpxm::no_diff_lists_files = 0;
  }
  void TearDown() override {
    tpxm::hardware = 0;
    tpx::set_lock_dir("");
    tpxm::measure_in_progress = 0;
    tpxm::multi_photon = 0;
    tpxm::evt_dither = 0;
    SparCtrlTest::TearDown();
  }

  // Opens the EVT layout for one simulated EVT module of `type` (an EVT-136 with its add-on
  // board by default) in `mode` (group | base mode), applied through the parameter model, with
  // `hard_hist` as the module's hardware histogramming and the main window loaded; forgets the
  // calls the opening made.
  void open_evt(int mode, int16_t hard_hist = 0, int16_t type = 136) {
    using namespace tpxm;
    start_row();
    if (on_bus_)
      start_on_bus(type);
    else
      simulate(type);
    tpxm_test::create_module_sets();
    dspar1_module = 1;
    mod_version = 3;
    no_of_active_tpx = 1;
    max_curve = 128;
    (void)spar_apply(SP_MODE, mode);
    evt_hard_hist = hard_hist;
    meas_panel = plat::ui::load_panel_by_name(0, "tpx_meas.uir", "MAIN");
    ASSERT_GT(meas_panel, 0);
    InitSparCallback(meas_bar, 0, nullptr, 0);
    ASSERT_GT(spar_panel, 0);
    ASSERT_EQ(sp_i(SP_MODE), mode) << "the parameter model took the mode";
    forget_calls();
  }

  // Hardware mode over the simulated bus with one virtual EVT module of `type` (an EVT-136 with
  // its add-on board) as slot 0; open_evt then opens the panel for it.
  void use_bus() { on_bus_ = true; }
  void start_on_bus(int16_t type) {
    tpx::close();
    tpx::library_detach();
    plat::pci::sim::reset();
    tpx::set_lock_dir(locks_.path());
    tpx_sim::ModuleSpec s;
    s.type = type;
    s.slot = 1;
    s.serial = "A1";
    s.version = 0x0900;
    s.addon_board = type == 136;
    (void)tpx_sim::add_module(s);
    tpx::library_attach();
    if (type == 136) tpx::add_on_hver[0] = 1;
    const std::string path = dir_.file("tpxm.ini");
    qd_test::write_bytes(path, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 0\r\n[TPX_MODULE]\r\n");
    std::string p = path;
    ASSERT_EQ(TPX_init(p.data()), 0);
    ASSERT_EQ(TPX_get_module_info(0, &tpxm::mod_info[0]), 0);
    tpxm::mod_active[0] = 1;
    tpxm::no_of_active_tpx = 1;
    tpxm::act_mod = 0;
    tpxm::hardware = 1;
    tpxm_test::set_type_properties(type);
  }

  // A valid decay trace of module 0 with photons behind it: the decay recalculation asks.
  static void decay_trace_with_photons() {
    tpxm::traces[0].active = 1;
    tpxm::traces[0].valid = 1;
    tpxm::traces[0].module = 0;
    tpxm::FCSmod[0].no_of_used_chan = 1;
  }
  // How often the decay recalculation asked since the last call.
  int recalculation_asked() {
    int n = 0;
    for (const std::string& p : popups())
      if (p == "|Recalculate Decay traces?") ++n;
    return n;
  }

  bool on_bus_ = false;
  qd_test::TempDir locks_;

  static bool panel_attr_visible(int panel) {
    int v = 0;
    (void)plat::ui::get_panel_attr(panel, plat::ui::kAttrVisible, &v);
    return v != 0;
  }
  static double main_value(int ctrl) {
    double v = -1;
    EXPECT_EQ(plat::ui::get_ctrl_val(tpxm::meas_panel, ctrl, &v), 0);
    return v;
  }
};

}  // namespace panels_test
