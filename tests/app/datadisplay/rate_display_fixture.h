// Test fixture of the rate display and the indicators: the real main panel, rates panel and
// scan-clock panel of tpx_meas.uir on the UI model, a scripted module library in place of the
// rate, sync, FIFO-usage and scan-clock calls, a report recorder, and descriptions to record
// into.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "app/datadisplay/main_panel_indicators.h"
#include "app/datadisplay/rate_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/measure_state.h"
#include "app/panels/evtpara_panel.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/main_window.h"
#include "app/shell/tpx_status.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "uir/tpx_meas.h"

namespace rates_test {

// The colours of the LEDs and bars.
constexpr int kGreen = 0x00FF00;
constexpr int kYellow = 0xFFFF00;
constexpr int kRed = 0xFF0000;

// What the scripted library answers and what it was asked, in order.
struct LibraryScript {
  std::deque<int16_t> read_rc;        // results of the next rate reads (then 0)
  rate_values next{};                 // what a successful TPX read gives
  EVTRateValues next_evt{};           // what a successful EVT-136 read gives
  int16_t sync_state[4] = {};
  int16_t sync_rc = 0;
  float usage = 0.0f;
  int16_t usage_rc = 0;
  int16_t scan_state = 0;
  int16_t scan_rc = 0;
  std::vector<std::string> calls;     // "read_rates 0", "clear_rates 1", "fifo_usage 8", ...

  // TPX and EVT-136 reads draw from the same queue in call order, so with two active modules the
  // order of reading decides who gets which result. {-30, 0} fails the first read and passes the
  // second, and later reads return 0.
  int16_t next_rc() {
    if (read_rc.empty()) return 0;
    const int16_t rc = read_rc.front();
    read_rc.pop_front();
    return rc;
  }
  // The whole string has to match, so "read_rates 0" does not count "evt_read_rates 0" or a read
  // of another module.
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }
};
// The scripted calls below capture nothing, so they reach their answers and their log through this
// one object. Being inline, it is shared by the sources that include the header.
inline LibraryScript g_lib;

inline const tpxm::RateModuleCalls kScriptedLibrary{
    [](int16_t m, rate_values* r) -> int16_t {
      g_lib.calls.push_back("read_rates " + std::to_string(m));
      const int16_t rc = g_lib.next_rc();
      // A negative result leaves the caller's record untouched. The tests of failing reads depend
      // on this when they expect the last good rates to remain.
      if (rc >= 0) *r = g_lib.next;
      return rc;
    },
    [](int16_t m, EVTRateValues* r) -> int16_t {
      g_lib.calls.push_back("evt_read_rates " + std::to_string(m));
      const int16_t rc = g_lib.next_rc();
      if (rc >= 0) *r = g_lib.next_evt;
      return rc;
    },
    [](int16_t m) -> int16_t {
      g_lib.calls.push_back("clear_rates " + std::to_string(m));
      return 0;
    },
    [](int16_t m, int16_t* s) -> int16_t {
      // The mask keeps the index inside the four entries. A failing call still writes a state,
      // namely 0, so the LED goes dark instead of keeping its last state.
      g_lib.calls.push_back("sync_state " + std::to_string(m));
      *s = g_lib.sync_rc < 0 ? 0 : g_lib.sync_state[m & 3];
      return g_lib.sync_rc;
    },
    [](int16_t m, float* u) -> int16_t {
      g_lib.calls.push_back("fifo_usage " + std::to_string(m));
      // Usage is handed over for a result of exactly 0, whereas the rate reads above accept any
      // result that is not negative.
      if (g_lib.usage_rc == 0) *u = g_lib.usage;
      return g_lib.usage_rc;
    },
    [](int16_t m, int16_t* s) -> int16_t {
      g_lib.calls.push_back("scan_clk_state " + std::to_string(m));
      *s = g_lib.scan_rc < 0 ? 0 : g_lib.scan_state;
      return g_lib.scan_rc;
    }};

class RateDisplayTest : public shell_test::PanelTest {
 protected:
  // The resets come first, then the script and callbacks, then the panels, then the settings a
  // test starts from: one active TPX module with hardware present, rates on and no measurement
  // running. Tests change these settings before calling the cycle.
  RateDisplayTest() {
    tpxm::rate_display_reset();
    tpxm::main_panel_indicators_reset();
    tpxm::block_bookkeeping_reset();
    tpxm::stop_info_reset();
    tpxm::meas_info_reset();
    tpxm::fifo_run_state_reset();
    tpxm::fifo_readout_reset();
    tpxm::arm_trigger_tests_reset();
    tpxm::evtpara_panel_reset();
    tpxm::main_panel_setup_reset();
    tpxm::mode_state_reset();
    tpxm::command_line_reset();
    g_lib = LibraryScript{};
    tpxm::set_rate_module_calls(&kScriptedLibrary);
    tpxm::register_main_panel_callbacks();
    tpxm::meas_panel = plat::ui::load_panel(0, "tpx_meas.uir", MAIN);
    // EXPECT is used because the ASSERT macros contain a return and do not fit in a constructor.
    // The main panel is loaded before the rates panel, which needs it as parent.
    EXPECT_GT(tpxm::meas_panel, 0);
    tpxm::rate_panel = plat::ui::load_panel(tpxm::meas_panel, "tpx_meas.uir", RATES);
    EXPECT_GT(tpxm::rate_panel, 0);
    (void)plat::ui::display_panel(tpxm::meas_panel);
    (void)plat::ui::display_panel(tpxm::rate_panel);
    tpxm::hardware = 1;
    tpxm::disp_rates = 1;
    tpxm::act_mod = 0;
    tpxm::module_type = 130;
    tpxm::evt_module = 0;
    tpxm::evt_mode = 0;
    tpxm::fifo_mode = tpxm::fifo_image_mode = 0;
    tpxm::measure_in_progress = 0;
    tpxm::r_count = 0;
    tpxm::c_count = 0;
    tpxm::mod_active = {1, 0, 0, 0};
    tpxm::no_of_active_tpx = 1;
  }
  ~RateDisplayTest() override {
    // The descriptions are released while the tables that hold them are still in place;
    // meas_info_reset follows further down.
    for (int m = 0; m < 4; ++m) tpxm::free_meas_info(m);
    tpxm::rate_display_reset();
    tpxm::main_panel_indicators_reset();
    tpxm::stop_info_reset();
    tpxm::block_bookkeeping_reset();
    tpxm::fifo_run_state_reset();
    tpxm::meas_info_reset();
    tpxm::measure_state_reset();
    tpxm::rate_panel = 0;
  }

  // The rates panel in the layout of the system (RATES, RATES_X30, RATES_EVT121, RATES_EVT).
  void load_layout(int resource) {
    (void)plat::ui::discard_panel(tpxm::rate_panel);
    // The old panel is discarded first and the global handle replaced, so the readers below work
    // on the new layout. ASSERT is possible here since the function returns void.
    tpxm::rate_panel = plat::ui::load_panel(tpxm::meas_panel, "tpx_meas.uir", resource);
    ASSERT_GT(tpxm::rate_panel, 0);
    (void)plat::ui::display_panel(tpxm::rate_panel);
  }
  // Module m's current description (number cur_meas_info_no) with its stop information reset.
  static tpxm::meas_info_block* description(int m) {
    // The reset leaves the rate extremes at -1, the mark for not seen yet, which the tests of the
    // extremes take as their starting point.
    EXPECT_EQ(tpxm::allocate_meas_info(m), 0);
    tpxm::meas_info_block* d = tpxm::m_meas_info[static_cast<size_t>(m)][tpxm::cur_meas_info_no];
    tpxm::reset_StopInfo(d, true, 0);
    return d;
  }
  static double val(int panel, int ctrl) {
    // If the read fails, -1 is returned along with the failure, so a caller's comparison does not
    // pass on a stray 0.
    double v = -1;
    EXPECT_EQ(plat::ui::get_ctrl_val(panel, ctrl, &v), 0) << "control " << ctrl;
    return v;
  }
  static int attr(int panel, int ctrl, int a) {
    int v = -1;
    EXPECT_EQ(plat::ui::get_ctrl_attr(panel, ctrl, a, &v), 0) << "control " << ctrl;
    return v;
  }
  // Bars and values are addressed by row. This needs the control numbers of the rows to be
  // consecutive from the first one in every layout that is used.
  static double bar(int k) { return val(tpxm::rate_panel, RATES_SYNC_BAR + k); }
  static double shown_rate(int k) { return val(tpxm::rate_panel, RATES_SYNC_VAL + k); }
  static float min_rate(const tpxm::meas_info_block* d, int k) {
    // The extremes are 4-byte floats in a row, so rate k sits 4 * k bytes after the first.
    return tpxm::get_meas_info_f32(d, tpxm::mi::kMinRates + 4 * k);
  }
  static float max_rate(const tpxm::meas_info_block* d, int k) {
    return tpxm::get_meas_info_f32(d, tpxm::mi::kMaxRates + 4 * k);
  }
  static uint16_t stop_flags(const tpxm::meas_info_block* d) {
    return tpxm::get_meas_info_u16(d, tpxm::mi::kStopFlags);
  }

  tpxm_test::ReportRecorder reports;
};

}  // namespace rates_test
