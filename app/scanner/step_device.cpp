// The stepping device: initialisation from the configuration file and the system parameters,
// the scan range fitted to the device, the target of the next move, the declared position and
// the poll of a running move.
#include "app/scanner/step_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/datafiles/meas_info.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device_internal.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "mtr/mtr_capi.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

// Brings up the stepping device and keeps its position, target and move state. init_MTR_device
// loads the configuration, falls back to simulation or switches stepping off on failure, then
// selects device and motor and fits the scan range to the motor's step grid. SP_EXTST is the
// on/off flag through the whole sequence: failing steps clear it, and later steps read it again.
// Afterwards step_device and step_motor point into mtrdata, set_new_wl derives the next target,
// and check_step_status polls a running move.
constexpr int16_t kErrConfigFirst = -4;   // -4..-1: the configuration file is unusable
constexpr int16_t kErrModuleId = -6;      // no controller of the configured kind
constexpr int16_t kErrStepping = -14;     // a move runs
constexpr int16_t kErrInUse = -21;        // another program holds the controller
constexpr int16_t kErrEepChecksum = -24;  // the controller's EEPROM is damaged

float sp_float(int16_t id) { return read_parameter(syst_params, id).f; }
// Narrows the value to float, so callers that go on calculating read the parameter back.
void store_float(int16_t id, double value) {
  parameter_value v{};
  v.f = static_cast<float>(value);
  (void)set_parameter(syst_params, id, v);
}
// The maximum is raised to the minimum if it would lie below it, so the range is never inverted.
// For a step range of 0.25 to 0.1, both ends become 0.25.
void set_limits(int16_t id, double low, double high) {
  parameter_record* r = syst_params->records[id];
  r->min.f = static_cast<float>(low);
  r->max.f = static_cast<float>(std::max(low, high));
}
void stepping_off() {
  parameter_value v{};
  v.i = 0;
  (void)set_parameter(syst_params, SP_EXTST, v);
}
void release_controller() {
  (void)MTR_set_mode(mtrdata.mode, 0, -1);
  mtr_was_used = 0;
}
bool motor_configured() { return mtrdata.use_mot != 0; }
// Asks the library for its own record instead of using mtrdata, because this is called after an
// initialisation that failed.
bool configuration_uses_motor() {
  MTRdata d{};
  (void)MTR_get_parameters(&d);  // a library without a controller still hands its record over
  return d.use_mot != 0;
}

// What became of a failed initialisation.
enum class Failed { kOff, kKept, kLeave };

// The answer to a failed MTR_init, or to a failed switch to the hardware; `r` ends as the code
// still to be shown when the device goes off (0 none).
Failed after_failed_init(int16_t& r) {
  const bool on_hardware = hardware != 0;
  // The code stays in r so that the caller shows it when it switches stepping off.
  if (r >= kErrConfigFirst && r <= -1) return Failed::kOff;
  // Without hardware operation, or without a motor in the configuration, a missing controller
  // leads to simulation and no message. Otherwise the code is kept and stepping goes off.
  if (r == kErrModuleId) {
    if (on_hardware && configuration_uses_motor()) return Failed::kOff;
    r = MTR_set_mode(MTR_MODE_SIM_PCI, 0, 0);
    return r < 0 ? Failed::kOff : Failed::kKept;
  }
  int forced = manage_mtr_error(r);
  // A running move must not be disturbed, so the caller returns without changing the parameters.
  if (r == kErrStepping) return Failed::kLeave;
  if (forced == 1) {
    MTRdata d{};
    (void)MTR_get_parameters(&d);
    // The 1 asks for the card to be taken by force, as manage_mtr_error answered; the card number
    // comes from the library's record.
    r = MTR_set_mode(MTR_MODE_HARDWARE, 1, d.pci_card_no);
    if (r < 0) forced = manage_mtr_error(r);
  }
  // A damaged EEPROM is tolerated when use was forced, even though the code is still negative.
  if (r >= 0 || (forced == 1 && r == kErrEepChecksum)) return Failed::kKept;
  if (on_hardware && motor_configured()) {
    if (r == kErrInUse) r = 0;  // shown already
    return Failed::kOff;
  }
  // Reached when modules are not on hardware or no motor is configured: simulation is enough, and
  // failing to enter even that switches stepping off.
  r = MTR_set_mode(MTR_MODE_SIM_PCI, 0, 0);
  return r < 0 ? Failed::kOff : Failed::kKept;
}

// The device and motor of the configuration; false, with "NO_MOTOR" reported, when they give
// no step grid.
bool select_device_and_motor() {
  // use_dev counts from 1 and must not be 0 here; the caller checks this before the call.
  const int dev = mtrdata.use_dev;
  step_device = &mtrdata.device[dev - 1];
  const int mask = mtrdata.use_mot;
  // use_mot is a bit mask. Mask 1 gives motor 0, mask 2 motor 1, and with both bits set (3) motor
  // 0 is taken. With no motor in use, the index follows the device number.
  const int motor = mask == 0 ? dev - 1 : mask == 3 ? 0 : mask - 1;
  use_motor = std::clamp(motor, 0, MTR_MOTORS - 1);
  step_motor = &mtrdata.motor[use_motor];
  // The negated comparison also rejects a NaN, and zero steps would divide by zero below.
  if (step_motor->steps == 0 || !(step_device->turn_incr > 0.0f)) {
    step_increment = 0.0f;
    (void)error("NO_MOTOR");
    return false;
  }
  // One motor step in device units: 1.0 per turn and 400 steps per turn give 0.0025.
  step_increment = step_device->turn_incr / static_cast<float>(step_motor->steps);
  (void)MTR_get_position(static_cast<int16_t>(use_motor), &step_motor->position);
  return true;
}

// Fits start, step and stop of a stepped measurement into the device range on the step grid;
// false, with "BIG_STEP" reported, when the measurement's steps do not fit even one motor
// step apart.
bool fit_range() {
  const double inc = step_increment;
  const double low = std::min(step_device->min, step_device->max);
  const double high = std::max(step_device->min, step_device->max);
  const double span = high - low;
  // Counts intervals, not positions: 11 positions need 10 steps.
  const double steps = std::max(no_of_steps - 1, 0);
  // A tenth of a motor step absorbs floating-point rounding in the range comparisons.
  const double slack = std::fabs(inc) / 10;

  // Each parameter gets its limits before its value is stored, so the value is set against this
  // device's range and not a previous one.
  set_limits(SP_WL_STA, low, high);
  double start = std::clamp(static_cast<double>(sp_float(SP_WL_STA)), low, high);
  // Puts the start on a whole multiple of the increment: 10.3 with an increment of 0.25 is 41.2
  // increments, stored as 41, which is 10.25.
  start = qd::round_dwn(start / inc) * inc;
  store_float(SP_WL_STA, start);
  // Read back so that the stop is computed from the stored float and agrees with it.
  start = sp_float(SP_WL_STA);

  set_limits(SP_WL_STE, inc, span / 2);
  double step = qd::round_dwn(static_cast<double>(sp_float(SP_WL_STE)) / inc) * inc;
  store_float(SP_WL_STE, step);
  step = sp_float(SP_WL_STE);
  // The series is wider than the device allows. For a span of 100, 11 positions 20 apart need 200,
  // so the step drops to one motor step; if even that is too wide, the fit fails.
  if (std::fabs(step) * steps > span + slack) {
    step = inc;
    if (std::fabs(step) * steps > span + slack) return false;
    store_float(SP_WL_STE, step);
  }

  set_limits(SP_WL_STO, low, high);
  double stop = start + steps * step;
  // The width fits but the start lies too far along. In a range of 0 to 100, start 60 with ten
  // steps of 5 would end at 110, so the series restarts at the lower end with single motor steps;
  // with an increment of 0.25 it runs from 0 to 2.5.
  if (stop < low - slack || stop > high + slack) {
    step = inc;
    start = low;
    stop = low + steps * inc;
    if (stop < low - slack || stop > high + slack) return false;
    store_float(SP_WL_STA, start);
    store_float(SP_WL_STE, step);
  }
  store_float(SP_WL_STO, stop);
  return true;
}

// A device found unusable after the initialisation: the motors off, stepping off, the
// controller released.
void give_up_device() {
  // The motors are deactivated while the controller is still held; releasing it comes last.
  switch_off_motors();
  stepping_off();
  release_controller();
}

bool position_known() {
  return step_motor != nullptr && step_motor->position != MTR_UNKNOWN_POSITION;
}

}  // namespace

bool step_moving() { return step_motor != nullptr && step_motor->stepping != 0; }

void dim_start_command(bool dimmed) {
  (void)ui::set_menu_bar_attr(meas_bar, MEASBAR_START, ui::kMenuDimmed, dimmed ? 1 : 0);
}

// The marker shows that mtrdata holds an initialised record. Clearing it at the end makes a
// repeated call do nothing.
void switch_off_motors() {
  if (mtrdata.init_marker != MTR_INIT_MARKER) return;
  for (int m = 0; m < MTR_MOTORS; ++m) {
    // Bit m of use_mot stands for motor m, and each bit is cleared once its motor has been
    // deactivated.
    const auto bit = static_cast<uint8_t>(1u << m);
    if ((mtrdata.use_mot & bit) == 0) continue;
    (void)MTR_activate_motor(static_cast<int16_t>(m), 0);
    mtrdata.use_mot = static_cast<uint8_t>(mtrdata.use_mot & ~bit);
  }
  mtrdata.init_marker = 0;
}

// First gives up whatever the previous initialisation held, then starts anew from the file. A null
// config_file means release only. While can_init_mtr is 0 nothing is touched, not even the old
// device.
void init_MTR_device(const char* config_file) {
  if (can_init_mtr == 0) return;
  switch_off_motors();
  if (mtr_was_used != 0) release_controller();
  if (config_file == nullptr) return;

  int16_t r = MTR_init(config_file);
  // after_failed_init may change r, so below it holds the code still to be shown, not necessarily
  // what MTR_init returned.
  Failed outcome = r < 0 ? after_failed_init(r) : Failed::kKept;
  if (outcome == Failed::kLeave) return;
  // A library left in simulation while the modules run on hardware gets the configured card,
  // once; a failure is answered as one of the initialisation.
  if (outcome == Failed::kKept && hardware != 0 && mtrdata.mode != MTR_MODE_HARDWARE &&
      motor_configured() && read_parameter(syst_params, SP_EXTST).i != 0) {
    r = MTR_set_mode(MTR_MODE_HARDWARE, 0, mtrdata.pci_card_no);
    if (r < 0) outcome = after_failed_init(r);
    if (outcome == Failed::kLeave) return;
  }
  // There is no return here: the rest must still run to mirror the off state and clear
  // stepping_used.
  if (outcome == Failed::kOff) {
    if (r != 0) (void)manage_mtr_error(r);
    stepping_off();
  }
  bool on = read_parameter(syst_params, SP_EXTST).i != 0;
  // Remembered so that the next initialisation releases the controller first.
  if (on) mtr_was_used = 1;

  if (on && mtrdata.use_dev != 0) {
    if (!select_device_and_motor()) {
      give_up_device();
    } else if (!fit_range()) {
      (void)error("BIG_STEP");
      give_up_device();
    }
  } else if (on) {
    (void)error("NO_DEVICE");
    give_up_device();
  }
  // Read again because give_up_device may have switched stepping off since the last reading.
  on = read_parameter(syst_params, SP_EXTST).i != 0;
  sp_mirror_i16(mi::kExtStepping, static_cast<int16_t>(on ? 1 : 0));

  stepping_para_id = 0;
  // Without a motor, stepping can still act on a system parameter: the device's scale text selects
  // the CFD_LL or the CFD_ZC parameter. With neither name in it, there is nothing to step.
  if (on && !motor_configured()) {
    const MTRdevicedata* d = mtrdata.use_dev != 0 ? &mtrdata.device[mtrdata.use_dev - 1] : nullptr;
    // The extra zero byte terminates a scale text that fills its whole field. sizeof does not
    // evaluate d, so a null pointer is harmless in this declaration.
    char scale[sizeof d->scale + 1] = {};
    if (d != nullptr) std::memcpy(scale, d->scale, sizeof d->scale);
    if (std::strstr(scale, "CFD_LL") != nullptr)
      stepping_para_id = SP_CFD_LL;
    else if (std::strstr(scale, "CFD_ZC") != nullptr)
      stepping_para_id = SP_CFD_ZC;
    if (stepping_para_id == 0) (void)error("NO_MOTOR");
  }
  const bool stepping_mode =
      meas_mode == kModeFtxy || meas_mode == kModeFtex || meas_mode == kModeFiex;
  // Set only when stepping is on, the measurement mode is one of these three, and there is a motor
  // or a parameter to step.
  stepping_used = on && stepping_mode && (motor_configured() || stepping_para_id != 0) ? 1 : 0;
}

// The value is limited to the device range before the motor is calibrated with it. old_position is
// set to the same value, so the declaration does not look like a movement.
void set_curr_wl(float position) {
  if (step_motor == nullptr || step_device == nullptr) return;
  const float low = std::min(step_device->min, step_device->max);
  const float high = std::max(step_device->min, step_device->max);
  step_motor->position = qd::limf(position, low, high);
  old_position = step_motor->position;
  const int16_t r = MTR_calibrate(static_cast<int16_t>(use_motor), &step_motor->position);
  if (r < 0) (void)manage_mtr_error(r);
  step_device_was_used = 1;
}

void set_new_wl() {
  const float position = step_motor != nullptr ? step_motor->position : MTR_UNKNOWN_POSITION;
  // Without a device the range is made practically unlimited, so the limiting below leaves an
  // ordinary target unchanged.
  const float low = step_device != nullptr ? std::min(step_device->min, step_device->max) : -1e30f;
  const float high = step_device != nullptr ? std::max(step_device->min, step_device->max) : 1e30f;
  float target = new_wl;
  // Targets 0 and 1 are one scan step up or down from the position: at 10 with step 0.5 they give
  // 10.5 and 9.5. Target 4 has no case here and keeps the typed new_wl.
  switch (goto_idx) {
    case 0: target = position + sp_float(SP_WL_STE); break;
    case 1: target = position - sp_float(SP_WL_STE); break;
    case 2: target = sp_float(SP_WL_STA); break;
    case 3: target = sp_float(SP_WL_STO); break;
    default: break;
  }
  // Limit targets use the device's max and min unsorted, so a device with a reversed range still
  // shows the end its switch stands for.
  if (goto_idx == 5)
    new_wl = step_device != nullptr ? step_device->max : high;
  else if (goto_idx == 6)
    new_wl = step_device != nullptr ? step_device->min : low;
  else
    new_wl = qd::limf(target, low, high);

  // new_wl has been updated by now even when the panel is hidden; the rest is display.
  if (act_panel_visible == 0 || act_panel <= 0) return;
  const PanelWriter w(act_panel);
  if (measure_in_progress == 0) {
    // The target is editable only when it is the typed one and no move runs. During a measurement
    // the control's mode is left unchanged.
    const bool typed = goto_idx == 4 && !step_moving();
    w.attr(STEP_TARGET, ui::kAttrCtrlMode, typed ? ui::kModeHot : ui::kModeIndicator);
  }
  // A target shown while the position is unknown would mean nothing, so the control shows its
  // default. Limit targets do not depend on the position and are still shown.
  if (!position_known() && goto_idx <= 4) {
    (void)ui::default_ctrl(act_panel, STEP_TARGET);
    return;
  }
  w.value(STEP_TARGET, static_cast<double>(new_wl));
  if (goto_ctrl > 0) w.value(goto_ctrl, goto_idx);
}

// gate_button matters only for an unknown position: the button is then enabled for targets 5 and 6
// and dimmed for the rest. A known position leaves the button as the caller set it.
void show_position(bool gate_button) {
  if (act_panel <= 0) return;
  const PanelWriter w(act_panel);
  if (position_known()) {
    w.show(STEP_UNKNOWN, false);
    w.value(STEP_POSITION, static_cast<double>(step_motor->position));
    return;
  }
  (void)ui::default_ctrl(act_panel, STEP_POSITION);
  w.show(STEP_UNKNOWN, true);
  if (gate_button) w.dim(STEP_GO, goto_idx != 5 && goto_idx != 6);
}

void test_device_state() {
  if (step_motor == nullptr) {
    step_status = 0;
    return;
  }
  const auto mot = static_cast<int16_t>(use_motor);
  // A failed poll counts as stopped and also cancels the pending step-off, so no further move is
  // started after an error.
  auto poll = [&] {
    int16_t r = MTR_test_if_stepping(mot, &step_motor->position);
    if (r < 0) {
      (void)manage_mtr_error(r);
      r = 0;
      stepping_to_limit = 0;
    }
    step_motor->stepping = static_cast<uint8_t>(r != 0 ? 1 : 0);
  };
  poll();
  // The limit move has ended, so the motor is moved off the switch: an upper move holds 2 and
  // passes 1. The flag is cleared before the second poll, so this happens once per limit move.
  if (step_motor->stepping == 0 && stepping_to_limit != 0) {
    const int16_t r = MTR_step_off_limit(mot, static_cast<int16_t>(stepping_to_limit - 1));
    stepping_to_limit = 0;
    if (r < 0)
      (void)manage_mtr_error(r);
    else
      poll();
  }
  const bool shown = act_panel_visible != 0 && act_panel > 0;
  const PanelWriter w(shown ? act_panel : 0);
  if (step_motor->stepping != 0) {
    step_status = 1;
    int dimmed = 0;
    // A dimmed button marks a move whose abort is not offered yet. Once enabled, this branch is
    // skipped on later polls.
    if (shown && measure_in_progress == 0 &&
        ui::get_ctrl_attr(act_panel, STEP_GO, ui::kAttrDimmed, &dimmed) == 0 && dimmed != 0) {
      w.label(STEP_GO, "Abort");
      w.dim(STEP_GO, false);
    }
    return;
  }
  step_status = 0;
  if (!shown) return;
  w.label(STEP_GO, "Go !");
  // While a measurement is stepping the device, the inputs stay locked between its moves.
  if (!(measure_in_progress != 0 && stepping_used != 0)) set_act_input(true, false);
  show_position(true);
  // The button is left as it is when the position is known but a measurement runs, or when it is
  // unknown and the target is not a limit switch. In the other cases it is enabled below.
  if (position_known() ? measure_in_progress != 0 : goto_idx <= 4) {
    set_new_wl();
    return;
  }
  w.dim(STEP_GO, false);
  set_new_wl();
}

// Polls the controller only while a move is flagged as running, so a move must set
// step_motor->stepping when it starts. The result is the id of the parameter stepped in place of a
// motor, 0 for none.
int check_step_status() {
  if (step_moving())
    test_device_state();
  else
    step_status = 0;
  // The indicator and the Start command are written only when the state changes, not on each poll.
  if (step_status != stepping_in_progress) {
    (void)ui::set_ctrl_val(meas_panel, MAIN_STEP_ACTIVE, step_status);
    if (measure_in_progress == 0) dim_start_command(step_status != 0);
    stepping_in_progress = step_status;
  }
  return stepping_para_id;
}

// With with_target false, the target control keeps its mode, which set_new_wl chooses according to
// goto_idx.
void set_act_input(bool editable, bool with_target) {
  if (act_panel <= 0) return;
  const PanelWriter w(act_panel);
  const int mode = editable ? ui::kModeHot : ui::kModeIndicator;
  if (goto_ctrl > 0) w.attr(goto_ctrl, ui::kAttrCtrlMode, mode);
  w.attr(STEP_POSITION, ui::kAttrCtrlMode, mode);
  if (with_target) w.attr(STEP_TARGET, ui::kAttrCtrlMode, mode);
}

// Only the value 1 enables the controls; other values dim the button and turn the inputs into
// indicators.
void enable_act_panel(int enable) {
  if (act_panel <= 0) return;
  const PanelWriter w(act_panel);
  if (enable == 1) {
    std::string label;
    // The label serves as the sign of a running move, so enabling must not make the inputs
    // editable while it reads Abort.
    if (ui::get_ctrl_attr(act_panel, STEP_GO, ui::kAttrLabelText, &label) == 0 &&
        label == "Abort")
      return;  // a move is shown running: its panel stays as the move left it
    w.dim(STEP_GO, false);
    set_act_input(true, true);
    return;
  }
  w.dim(STEP_GO, true);
  set_act_input(false, true);
}

}  // namespace tpxm
