// The action panel of the stepping device: manual moves to a target or a limit switch, their
// abort, and the declaration of the current position.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/measure/display_axes.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/panels/device_panel.h"
#include "app/scanner/step_device.h"
#include "app/scanner/step_device_internal.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "mtr/mtr_capi.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

// Turns the action panel's controls into motor moves. The target ring sets goto_idx, from which
// set_new_wl derives new_wl, and the Go button moves there or to a limit switch. A started move is
// polled once here; if it still runs, the button becomes Abort and test_device_state follows the
// move to its end. The handlers share step_motor, step_device and stepping_to_limit with the
// device code, and DevActCtrlCallback checks both pointers before calling those that dereference
// them.
constexpr int kUpperLimit = 5, kLowerLimit = 6;  // goto_idx of the limit-switch targets

// With an unknown position, moves to a value stay barred, but a move to a limit switch is still
// possible.
bool known() { return step_motor != nullptr && step_motor->position != MTR_UNKNOWN_POSITION; }
bool limit_target() { return goto_idx == kUpperLimit || goto_idx == kLowerLimit; }
// Bit 0 of the motor's limit field tells that the switch exists. A target other than kUpperLimit
// is looked up as the lower one.
bool has_switch(int target) {
  if (step_motor == nullptr) return false;
  return ((target == kUpperLimit ? step_motor->max_lim : step_motor->min_lim) & 1u) != 0;
}

// A move started: the controls become indicators and the button aborts it.
void show_running() {
  // Outside a measurement the Start command is barred while the motor moves; during one its state
  // is left alone.
  if (measure_in_progress == 0) dim_start_command(true);
  set_act_input(false, true);
  PanelWriter(act_panel).label(STEP_GO, "Abort");
}

// Polls the move just started; true while it runs.
bool poll_started() {
  // The call also refreshes the position. An error is reported and then counts as not running, so
  // the panel does not wait for a move that cannot be followed.
  const int16_t r = MTR_test_if_stepping(static_cast<int16_t>(use_motor), &step_motor->position);
  if (r < 0) (void)manage_mtr_error(r);
  step_motor->stepping = static_cast<uint8_t>(r > 0 ? 1 : 0);
  return r > 0;
}

// Both move flags are cleared before the panel is refreshed: set_new_wl tests step_moving() to
// decide whether the target may be typed, and a leftover stepping_to_limit would make a later poll
// step off a switch.
void abort_move() {
  const int16_t r = MTR_cancel_stepping(static_cast<int16_t>(use_motor), &step_motor->position);
  if (r < 0) (void)manage_mtr_error(r);
  stepping_to_limit = 0;
  step_motor->stepping = 0;
  const PanelWriter w(act_panel);
  set_act_input(true, false);
  w.label(STEP_GO, "Go !");
  // With an unknown position the button is left to show_position, which enables it for limit
  // targets alone.
  if (known()) w.dim(STEP_GO, false);
  show_position(true);
  set_new_wl();
  if (measure_in_progress == 0) dim_start_command(false);
}

void go() {
  // Shows the target the move will use, which may differ from what the control last held.
  PanelWriter(act_panel).value(STEP_TARGET, static_cast<double>(new_wl));
  const auto mot = static_cast<int16_t>(use_motor);
  int16_t r = 0;
  if (limit_target()) {
    // a limit move starts only toward a switch the motor has
    if (!has_switch(goto_idx)) return;
    const bool upper = goto_idx == kUpperLimit;
    // 0 means no limit move, 1 lower and 2 upper. Subtracting 1 later gives the library's
    // direction argument: an upper move stores 2 and steps off with 1.
    stepping_to_limit = static_cast<int16_t>(upper ? 2 : 1);
    r = MTR_step_to_limit(mot, upper ? 1 : 0);
  } else {
    // the target handed over lies inside the device range whatever set it
    const float low = std::min(step_device->min, step_device->max);
    // The device's min may be larger than its max, so the two are sorted before limiting.
    const float high = std::max(step_device->min, step_device->max);
    r = MTR_set_position(mot, qd::limf(new_wl, low, high));
  }
  if (r < 0) {
    (void)manage_mtr_error(r);
    // Without this, the next poll would step off a switch that was never approached.
    stepping_to_limit = 0;
    return;
  }
  if (poll_started()) {
    // stepping_to_limit stays set on this path, since test_device_state needs it to step off the
    // switch.
    show_running();  // the poll steps off a limit when the move ends
    return;
  }
  // Stepping off is a move of its own, so it is polled again and shown as running if it has not
  // finished. The flag is cleared first so that the step-off is not repeated.
  if (stepping_to_limit != 0) {
    // the switch was reached at once: off it again now
    r = MTR_step_off_limit(mot, static_cast<int16_t>(stepping_to_limit - 1));
    stepping_to_limit = 0;
    if (r < 0)
      (void)manage_mtr_error(r);
    else if (poll_started())
      show_running();
  }
  stepping_to_limit = 0;
}

// set_curr_wl limits the typed value and calibrates the motor with it, so the position is then
// read back from step_motor for display. The target is recomputed because targets 0 and 1 are
// relative to the position.
void declare_position() {
  double typed = 0.0;
  (void)ui::get_ctrl_val(act_panel, STEP_POSITION, &typed);
  set_curr_wl(static_cast<float>(typed));
  if (known()) PanelWriter(act_panel).dim(STEP_GO, false);
  show_position(true);
  set_new_wl();
}

void type_target() {
  double typed = 0.0;
  (void)ui::get_ctrl_val(act_panel, STEP_TARGET, &typed);
  const float low = std::min(step_device->min, step_device->max);
  const float high = std::max(step_device->min, step_device->max);
  // Limiting comes before rounding to the step grid; set_new_wl limits the result again, as
  // rounding can carry it just past an end of the range.
  float target = qd::limf(static_cast<float>(typed), low, high);
  // With an increment of 0.25, a typed 10.3 is 41.2 increments, rounded to 41, so the target
  // becomes 10.25. An increment of 0 means there is no grid and would divide by zero.
  if (step_increment > 0.0f) target = std::round(target / step_increment) * step_increment;
  new_wl = target;
  set_new_wl();
}

void choose_target(int panel, int control) {
  int value = 0;
  (void)ui::get_ctrl_val(panel, control, &value);
  goto_idx = value;
  // While the position is unknown, the button follows the choice: enabled for a limit switch,
  // dimmed for the other targets.
  if (!known()) PanelWriter(act_panel).dim(STEP_GO, !limit_target());
  set_new_wl();
}

// The target ring: a fresh copy of the template with the limit switches the motor has.
void copy_target_ring() {
  const PanelWriter w(act_panel);
  // The earlier copy is discarded, but never the template; this keeps limit entries from piling up
  // when the panel is filled again.
  if (goto_ctrl > 0 && goto_ctrl != STEP_GOTO) (void)ui::discard_ctrl(act_panel, goto_ctrl);
  int top = 0, left = 0;
  std::string label;
  (void)ui::get_ctrl_attr(act_panel, STEP_GOTO, ui::kAttrTop, &top);
  (void)ui::get_ctrl_attr(act_panel, STEP_GOTO, ui::kAttrLeft, &left);
  (void)ui::get_ctrl_attr(act_panel, STEP_GOTO, ui::kAttrLabelText, &label);
  const int copy = ui::duplicate_ctrl(act_panel, STEP_GOTO, act_panel, label, top, left);
  // If duplication fails, the template itself serves as the ring and must stay visible.
  goto_ctrl = copy > 0 ? copy : STEP_GOTO;
  if (mtrdata.use_mot != 0) {
    int n = 0;
    (void)ui::get_num_list_items(act_panel, goto_ctrl, &n);
    // Entries are appended at the end, so a motor with both switches gets the upper one first and
    // the lower one after it.
    if (has_switch(kUpperLimit)) w.insert_item(goto_ctrl, n++, "upper limit", kUpperLimit);
    if (has_switch(kLowerLimit)) w.insert_item(goto_ctrl, n++, "lower limit", kLowerLimit);
  }
  w.show(goto_ctrl, true);
  if (goto_ctrl != STEP_GOTO) w.show(STEP_GOTO, false);
  int index = -1;
  // The previous choice may be missing from the new ring, for instance 5 once the motor in use has
  // no upper switch; target 0 then replaces it.
  if (ui::get_index_from_value(act_panel, goto_ctrl, &index, goto_idx) != 0 || index < 0)
    goto_idx = 0;
  w.value(goto_ctrl, goto_idx);
}

}  // namespace

// Runs when the panel opens and again on each focus, so it must rebuild the whole state from the
// shared variables.
void init_act_panel() {
  if (act_panel <= 0) return;
  const PanelWriter w(act_panel);
  copy_target_ring();
  const double inc = step_increment;
  for (const int c : {STEP_POSITION, STEP_TARGET}) {
    w.attr(c, ui::kAttrPrecision, get_precision(inc));
    w.attr(c, ui::kAttrIncrValue, inc);
  }
  if (step_device != nullptr) {
    // The unit is a fixed-size field that may fill its array without a terminator, so its length
    // is bounded by the array.
    const std::string unit(step_device->unit, strnlen(step_device->unit, sizeof step_device->unit));
    w.value(STEP_UNIT, unit);
  }
  // A measurement in the STAT_BREAK state still counts as running here.
  const bool running_measurement = measure_in_progress != 0 || system_status == STAT_BREAK;
  const bool locked = (running_measurement && stepping_used != 0) || step_moving();
  // A running move dims the button too, although its label reads Abort; outside a measurement the
  // next poll in test_device_state enables it.
  w.dim(STEP_GO, locked);
  set_act_input(!locked, false);
  w.label(STEP_GO, step_moving() ? "Abort" : "Go !");
  show_position(true);
  set_new_wl();
}

int InitDevActCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/,
                       int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  // Done before open_panel, so the callback names are already known when the panel is loaded.
  register_step_action_callbacks();
  panel_open p{.handle = &act_panel,
               .visible = &act_panel_visible,
               .file = kMeasPanelFile,
               .resource = STEP,
               .resource_name = "STEP",
               .slot = kSlotAct,
               .caller = panel,
               .toggles = true,
               .fill = init_act_panel};
  return open_panel(p);
}

int DevActCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_common_events(panel, event, true);
  if (event == ui::kEventGotFocus) init_act_panel();
  return 0;
}

int DevActCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/,
                       int /*e2*/) {
  // Without a motor or device, Close is the one control that still works; the other handlers would
  // dereference a null pointer.
  if (event != ui::kEventCommit || step_motor == nullptr || step_device == nullptr) {
    if (event == ui::kEventCommit && control == STEP_CLOSE) {
      (void)ui::hide_panel(panel);
      act_panel_visible = 0;
    }
    return 0;
  }
  // The ring is normally a run-time copy whose id is not a constant, so it cannot be a case of the
  // switch below.
  if (control == goto_ctrl) {
    choose_target(panel, control);
    return 0;
  }
  switch (control) {
    case STEP_GO:
      if (step_moving())
        abort_move();
      else
        go();
      break;
    case STEP_POSITION: declare_position(); break;
    case STEP_TARGET: type_target(); break;
    case STEP_CLOSE:
      (void)ui::hide_panel(panel);
      act_panel_visible = 0;
      break;
    default: break;
  }
  return 0;
}

void register_step_action_callbacks() {
  ui::register_callback("InitDevActCallback", InitDevActCallback);
  ui::register_callback("DevActCallback", DevActCallback);
  ui::register_callback("DevActCtrlCallback", DevActCtrlCallback);
  ui::register_callback("InitDevCallback", InitDevCallback);
}

}  // namespace tpxm
