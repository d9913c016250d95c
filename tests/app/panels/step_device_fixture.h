// Test fixture of the stepping device: the external-device panels' fixture with a stepping
// measurement mode, stepping on, and a device initialised from a configuration on demand.
#pragma once

#include <string>

#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"
#include "tests/app/panels/panels_fixture.h"
#include "tests/app/support/mtr_config.h"

namespace panels_test {

constexpr int kCancel = 1, kForceUse = 2;  // buttons of the step-motor error popup

class StepDeviceTest : public PanelsTest {
 protected:
  void start_case() override {
    PanelsTest::start_case();
    tpxm::meas_mode = tpxm::kModeFtxy;
    tpxm::no_of_steps = 2;
    set_sp(tpxm::SP_EXTST, 1);
    set_f(tpxm::SP_WL_STA, 400.0f);
    set_f(tpxm::SP_WL_STE, 1.0f);
  }
  static void set_sp(int16_t id, int32_t v) {
    tpxm::parameter_value p{};
    p.i = v;
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, id, p), 0);
  }
  static void set_f(int16_t id, float f) {
    tpxm::parameter_value p{};
    p.f = f;
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, id, p), 0);
  }
  static float sp_f(int16_t id) { return tpxm::read_parameter(tpxm::syst_params, id).f; }
  static int ext() { return tpxm::read_parameter(tpxm::syst_params, tpxm::SP_EXTST).i; }
  static bool held() { return mtrdata.init_marker == MTR_INIT_MARKER; }
  // Initialises the device from a configuration of `text`.
  void init(const std::string& text = tpxm_test::mtr_config_text()) {
    tpxm::init_MTR_device(tpxm_test::write_mtr_config(dir_, text).c_str());
  }
  static std::string mtr_text(int16_t code) {
    char text[200] = {};
    EXPECT_EQ(MTR_get_error_string(code, text, sizeof text), 0);
    return text;
  }
  // Polls as the main timer does until the move ends; the polls that saw it running.
  static int poll_until_standing() {
    int polls = 0;
    while (tpxm::check_step_status(), tpxm::step_status != 0 && polls < 1000000) ++polls;
    return polls;
  }
};

}  // namespace panels_test
