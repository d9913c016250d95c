// Test support for the histogram parameters panel: the System Parameters panel opened for a
// module kind and mode, the histogram panel opened from it, the histogram, fit and MCS-image
// records and the display state cleared, the conversion's properties at their stand-in values.
#pragma once

#include <array>
#include <string>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_panel.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/settings_defaults.h"
#include "app/panels/histpara_controls.h"
#include "app/panels/histpara_panel.h"
#include "app/shell/program_start.h"
#include "tests/app/doubles/conversion_doubles.h"
#include "tests/app/panels/spar_fixture.h"
#include "tests/app/support/panel_checks.h"

namespace panels_test {

class HistparaTest : public SparTest {
 protected:
  void start_case() override {
    SparTest::start_case();
    saved_active_ = tpxm::mod_active;
    clean();
  }
  void TearDown() override {
    clean();
    tpxm::mod_active = saved_active_;
    SparTest::TearDown();
  }
  // The case's start beside the state after load.
  static void clean() {
    using namespace tpxm;
    FITset = FitSettings{};
    conv_histpar_panel = 0;
    mt_resolution = 50e-9;
    file_block_length = 1;
    file_MCSTA_possible = file_with_markers = 0;
    redisplay = 0;
    display_data = 0;
    calculate_ymax = 0;
    max_yval.fill(0.0);
    hst_hslide = {};
    MT_clock_from_file = 0;
    MCSTA_possible = 0;
    measure_data_available = measure_data3D_available = 0;
    no_diff_lists_files = 0;
    for (auto& m : FCSmod) m.no_of_used_chan = 0;
    tpxm_test::conv_mcs_times_answer = 0;
  }

  // Opens the System Parameters panel for a simulated module of `type` in `mode`, then the
  // histogram panel from it.
  int open_hist(int16_t type, int mode) {
    simulate(type);  // the module the system parameters go to
    open(type, mode);
    return tpxm::InitHistParaCallback(tpxm::spar_panel, SPAR_HISTPAR, plat::ui::kEventCommit,
                                      nullptr, 0, 0);
  }

  static int hattr(int panel, int ctrl, int a) { return tpxm_test::attr_of(panel, ctrl, a); }
  static double hval(int panel, int ctrl) {
    double v = -12345;
    EXPECT_EQ(plat::ui::get_ctrl_val(panel, ctrl, &v), 0) << "control " << ctrl;
    return v;
  }
  static int panel_attr(int panel, int a) {
    int v = -1;
    (void)plat::ui::get_panel_attr(panel, a, &v);
    return v;
  }
  // The operator enters `v` into the control and commits it.
  static void commit(int panel, int ctrl, const plat::ui::Value& v) {
    ASSERT_EQ(plat::ui::operate_value(panel, ctrl, v), 0) << "control " << ctrl;
  }
  static void press(int panel, int ctrl) {
    ASSERT_EQ(plat::ui::operate_commit(panel, ctrl), 0) << "control " << ctrl;
  }
  static bool logged(const std::string& call) { return tpxm_test::logged(call); }
  static int rout() { return static_cast<int>(tpxm::sp_number(tpxm::SP_ROUT)); }

  std::array<int, tpxm::kModuleSlots> saved_active_{};
};

}  // namespace panels_test
