// Test support for the start and continuation of a run in simulation: the simulated modules of
// the measurement fixture with a small memory layout, a simulated step-motor controller whose
// motor stands at 500 nm, and every module the start touches back at its start values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/flow_files.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"
#include "mtr/mtr_library.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/focus_drive.h"

namespace tpxm_test {

class StartTest : public MeasureTest {
 protected:
  FocusDrive focus_drive;
  void start_case() override {
    MeasureTest::start_case();
    create_module_sets();
    clean();
    focus_drive.reset();
    simulate(112, true);
    layout({0});
  }
  void TearDown() override {
    clean();
    MeasureTest::TearDown();
  }
  static void clean() {
    using namespace tpxm;
    mtr::library_reset();
  }
  // Slots in use with 64-point blocks, two per page, as the library configures them.
  void layout(const std::vector<int>& slots) {
    using namespace tpxm;
    mod_active.fill(0);
    TPXMemConfig mc{};
    for (int s : slots) {
      mod_active[s] = 1;
      ASSERT_EQ(TPX_get_module_info(static_cast<int16_t>(s), &mod_info[s]), 0);
      ASSERT_EQ(TPX_configure_memory(static_cast<int16_t>(s), 6, 1, &mc), 0);
    }
    no_of_active_tpx = static_cast<int16_t>(slots.size());
    act_mod = static_cast<int16_t>(slots.front());
    use_whole_memory(mc);
  }
  // A 400..800 nm device on motor 0 of a simulated controller, the motor at 500 nm, 1 nm
  // steps; the measurement steps it from `start` nm.
  void step_motor_from(float start) {
    using namespace tpxm;
    const std::string cfg = dir_.file("MTR.CFG");
    qd_test::write_bytes(cfg,
                         "MTR_CONFIG ; step-motor controller\r\n[MTR_BASE]\r\nmode = 690\r\n"
                         "use_mot = 1\r\nuse_dev = 1\r\n[MTR_DEVICE1]\r\nmin = 400\r\nmax = 800\r\n"
                         "turn_incr = 10\r\nunit = nm\r\nscale = Wavelength\r\n[MTR_MOTOR1]\r\n"
                         "min_lim = 1\r\nmax_lim = 1\r\nsteps = 1000\r\n");
    ASSERT_EQ(MTR_init(cfg.c_str()), 0);
    use_motor = 0;
    step_motor = &mtrdata.motor[0];
    step_device = &mtrdata.device[0];
    step_increment = 1.0f;
    stepping_used = 1;
    use_monochr = 1;
    set_sys(SP_WL_STA, start);
  }
  static void calibrate_at(float nm) {
    float pos = nm;
    ASSERT_EQ(MTR_calibrate(0, &pos), 0);
  }
  static void set_sys(int16_t id, double v) {
    using namespace tpxm;
    parameter_value p{};
    switch (syst_params->records[id]->type) {
      case 'F': p.f = static_cast<float>(v); break;
      case 'U': p.u = static_cast<uint32_t>(v); break;
      default: p.i = static_cast<int32_t>(v); break;
    }
    (void)set_parameter(syst_params, id, p);
  }
  static void set_trigger(int slot, int32_t word) {
    using namespace tpxm;
    parameter_value p{};
    p.i = word;
    (void)set_parameter(mod_par[slot], MP_TRIGGER, p);
  }
  // The module's state word has the armed bit.
  static bool armed(int16_t m) {
    int16_t state = 0;
    return TPX_test_state(m, &state) == 0 && (state & 0x80) != 0;
  }
};

}  // namespace tpxm_test
