// The sleep policy and its panel.
#include "app/shell/sleep_policy.h"

#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Turns one packed program parameter into a sleep policy for the event loop and an interval for
// the main timer. A choice in the panel is stored by SleepControlCallback, and
// apply_sleep_policy(0) then reads it back into the four globals below. From these it hands the UI
// the pair that fits measure_in_progress. The panel is filled from the globals, so it shows what
// is in use.
int norm_sleep_policy = 0;
int meas_sleep_policy = 0;
double norm_tick_interval = 0.0;
double meas_tick_interval = 0.0;

namespace {

// Interval per policy 1..3, idle and measuring.
constexpr double kIdleInterval[4] = {0.0, 0.0, 0.1, 0.5};
constexpr double kMeasInterval[4] = {0.0, 0.0, 0.1, 0.2};

int set_timer_interval() {
  const double interval = measure_in_progress != 0 ? meas_tick_interval : norm_tick_interval;
  return ui::set_ctrl_attr(meas_panel, MAIN_TIMER, ui::kAttrInterval, interval);
}

void store_sleep_parameter(int value) {
  parameter_value v{};
  v.i = value;
  (void)set_parameter(prog_params, PR_SLEEP, v);
}

}  // namespace

int apply_sleep_policy(int policy) {
  if (policy < 1) {
    // Unpacks both policies: 14 gives idle 14 >> 2 = 3 and measuring 14 & 3 = 2.
    const int v = read_parameter(prog_params, PR_SLEEP).i;
    const int idle = v >> 2, meas = v & 3;
    // The shift can give a number past the table, so both ends are checked; an unfit value keeps
    // the former policy and interval.
    if (idle >= 1 && idle <= 3) {
      norm_sleep_policy = idle;
      norm_tick_interval = kIdleInterval[idle];
    }
    // The mask already limits this to 3, so 0 is the one value to keep out.
    if (meas >= 1) {
      meas_sleep_policy = meas;
      meas_tick_interval = kMeasInterval[meas];
    }
    policy = measure_in_progress != 0 ? meas_sleep_policy : norm_sleep_policy;
  }
  ui::set_sleep_policy(policy);
  return set_timer_interval();
}

void fill_sleep_panel() {
  set_panel_title(sleep_panel, "Set Sleep Policy", 0);
  (void)ui::set_ctrl_val(sleep_panel, SLEEP_MEAS, meas_sleep_policy);
  (void)ui::set_ctrl_val(sleep_panel, SLEEP_IDLE, norm_sleep_policy);
}

void InitSleepCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  // A failed load leaves a handle below 1, so the next use of the command tries again.
  if (sleep_panel < 1) sleep_panel = ui::load_panel(0, kMeasPanelFile, SLEEP);
  if (sleep_panel < 0) {
    (void)ui::message_popup("Error", "Cannot load panel SLEEP ");
    return;
  }
  int visible = 0;
  (void)ui::get_panel_attr(sleep_panel, ui::kAttrVisible, &visible);
  if (visible != 0) {
    (void)ui::set_active_panel(sleep_panel);
    return;
  }
  fill_sleep_panel();
  (void)ui::display_panel(sleep_panel);
}

int Sleep_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_common_events(panel, event, true);
  // The policies may have changed since the panel was shown, so focus refills it.
  if (event == ui::kEventGotFocus) fill_sleep_panel();
  return 0;
}

int SleepControlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  int value = 0;
  switch (control) {
    case SLEEP_CLOSE: (void)ui::hide_panel(panel); break;
    case SLEEP_IDLE:
      (void)ui::get_ctrl_val(panel, control, &value);
      // Idle 3 with measuring policy 2 is stored as 14. Storing comes first because
      // apply_sleep_policy(0) reads the parameter.
      store_sleep_parameter(value * 4 + meas_sleep_policy);
      (void)apply_sleep_policy(0);
      break;
    case SLEEP_MEAS:
      (void)ui::get_ctrl_val(panel, control, &value);
      store_sleep_parameter(norm_sleep_policy * 4 + value);
      (void)apply_sleep_policy(0);
      break;
    default: break;
  }
  return 0;
}

void register_sleep_callbacks() {
  ui::register_callback("Sleep_Callback", Sleep_Callback);
  ui::register_callback("SleepControlCallback", SleepControlCallback);
}

void sleep_policy_reset() {
  norm_sleep_policy = 0;
  meas_sleep_policy = 0;
  norm_tick_interval = 0.0;
  meas_tick_interval = 0.0;
}

}  // namespace tpxm
