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
#include "tests/app/panels/spar_ctrl_fixture.h"

namespace panels_test {

class EvtCtrlTest : public SparCtrlTest {
 protected:
  void SetUp() override {
    SparCtrlTest::SetUp();
    tpxm::evt_inputs_reset();
    tpxm::photon_state_reset();
    tpxm::multi_photon = 0;
    tpxm::no_diff_lists_files = 0;
  }
  void TearDown() override {
    tpxm::measure_in_progress = 0;
    tpxm::multi_photon = 0;
    tpxm::evt_dither = 0;
    tpxm::evt_inputs_reset();
    tpxm::photon_state_reset();
    SparCtrlTest::TearDown();
  }

  // Opens the EVT layout for one simulated EVT module of `type` (an EVT-136 with its add-on
  // board by default) in `mode` (group | base mode), applied through the parameter model, with
  // `hard_hist` as the module's hardware histogramming and the main window loaded; forgets the
  // calls the opening made.
  void open_evt(int mode, int16_t hard_hist = 0, int16_t type = 136) {
    using namespace tpxm;
    reset_panels();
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
    tpxm_test::reset_display_calls();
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
