// Scanning around measurements: the scan panel's Start and Stop, the stop at a measurement's
// end, at once or through the main panel's delayed-stop timer.
#include "app/measure/measure_state.h"
#include "app/measure/measurement_start.h"
#include "app/measure/stop_interrupt.h"
#include "app/scanner/scan_panel.h"
#include "app/scanner/scan_waveform.h"
#include "app/scanner/scanner_device.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {
namespace {

namespace ui = plat::ui;

// Decides whether a press of Start or Stop drives the scan controller directly or is passed on as
// the measurement's own start or stop command, and how scanning ends after a measurement. Direct
// starts end in start_now, while immediate and timed stops share one path from StopRsxCallback
// into StopScanCallback. A Stop passed to the measurement leaves rsx_stop_requested set, and
// StopScanner consumes it when the measurement ends. Controller errors go to manage_rsx_error and
// do not interrupt the sequence.
int16_t current() { return static_cast<int16_t>(act_rsx[0]); }
bool scanning() { return (rsx_state & kRsxStateScanning) != 0; }
uint32_t options() { return static_cast<uint32_t>(AppAttr.scanner_options); }
// The delay of the delayed stop, in tenths of a minute.
uint32_t stop_delay() { return options() >> kScannerStopDelayShift & kScannerStopDelayMask; }

// The park flag is cleared even when the controller reports an error, after that error has been
// handed on.
void release_parked_beam(int16_t m) {
  if (const int16_t rc = RSX_park_beam(m, 0, RSXpar.rsx.park_center, nullptr, nullptr); rc < 0) manage_rsx_error(rc);
  rsx_park_cursor = 0;
}

void start_now(int16_t m) {
  if (const int16_t rc = RSX_start_scan(m); rc < 0) manage_rsx_error(rc);
  check_rsx_status();
}

void stop_timer() { (void)ui::set_ctrl_attr(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kAttrEnabled, 0); }

// The delayed stop armed: the timer fires once the delay is over.
void arm_delayed_stop(uint32_t delay) {
  (void)ui::set_ctrl_attr(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kAttrInterval, kSecondsPerDelayStep * delay);
  (void)ui::set_ctrl_attr(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kAttrEnabled, 1);
}

// Simulates a timer tick, so an immediate stop also disarms a pending delayed stop and obeys the
// same condition that no measurement is in progress.
void stop_now() { (void)StopRsxCallback(scan_panel, 0, ui::kEventTimerTick, nullptr, 0, 0); }

}  // namespace

int StartScanCallback(int panel, int, int event, void*, int, int) {
  if (event != ui::kEventCommit) return 0;
  // Drops a stop request left from an earlier run, which would otherwise override the stop options
  // at the next measurement's end.
  rsx_stop_requested = 0;
  const int16_t m = current();
  if (m < 0) return 0;
  uint16_t state = 0;
  (void)RSX_test_state(m, &state);
  // The controller is asked afresh here instead of relying on rsx_state; a scan already running
  // makes Start do nothing.
  if ((state & kRsxStateScanning) != 0) return 0;
  if ((rsx_state & kRsxStateParked) != 0) release_parked_beam(m);
  const bool from_panel = panel > 0 && panel == scan_panel;
  // The scanner alone is started during a preview, for a caller other than the scan panel, while a
  // measurement runs, or when the buttons are not tied to the measurement.
  if (rsx_preview != 0 || !from_panel || measure_in_progress != 0 || (options() & kScannerButtonsRunMeasurement) == 0) {
    start_now(m);
    // A scan started alone from the panel has no measurement end to stop it, so the timer is armed
    // now. A delay of 5 means half a minute.
    if (rsx_preview == 0 && from_panel && measure_in_progress == 0 && (options() & kScannerDelayedStop) != 0 &&
        stop_delay() != 0)
      arm_delayed_stop(stop_delay());
    return 0;
  }
  // the button starts a whole measurement, which starts the scanner in its turn
  start_request_from_rsx = 1;
  // Deferred so that the measurement start runs outside this control's callback.
  ui::post_deferred_call([](void*) { StartCallback(meas_bar, MEASBAR_START, nullptr, meas_panel); }, nullptr);
  return 0;
}

int StopScanCallback(int panel, int, int event, void*, int, int) {
  if (event != ui::kEventCommit) return 0;
  const bool from_panel = panel > 0 && panel == scan_panel;
  if (measure_in_progress != 0 && rsx_preview == 0 && from_panel && (options() & kScannerButtonsRunMeasurement) != 0) {
    ui::post_deferred_call([](void*) { IntrCallback(meas_bar, MEASBAR_STOP, nullptr, meas_panel); }, nullptr);
    // Makes StopScanner stop at once when the measurement ends, whatever the stop options say.
    rsx_stop_requested = 1;
    return 0;
  }
  if (const int16_t rc = RSX_stop_scan(current()); rc < 0) manage_rsx_error(rc);
  check_rsx_status();
  return 0;
}

int StopRsxCallback(int, int, int event, void*, int, int) {
  if (event != ui::kEventTimerTick) return 1;
  stop_timer();
  // During a measurement the tick just disarms the timer and leaves the scan running.
  if (measure_in_progress == 0 && scanning()) (void)StopScanCallback(scan_panel, 0, ui::kEventCommit, nullptr, 0, 0);
  return 1;
}

// A requested stop comes first, then the options. Both immediate branches take effect only if
// measure_in_progress is already 0, because StopRsxCallback tests it.
void StopScanner() {
  if (rsx_stop_requested != 0) {
    rsx_stop_requested = 0;
    stop_now();
    return;
  }
  // With neither stop option set, or no scanner in use, scanning is left as it is and an older
  // timer is disarmed.
  if ((options() & (kScannerStopAtEnd | kScannerDelayedStop)) == 0 || RSXpar.use_scanner == 0) {
    stop_timer();
    return;
  }
  if (!scanning()) return;
  // Stopping at the end takes precedence over the delayed stop, and a delay of 0 also means at
  // once.
  if ((options() & kScannerStopAtEnd) != 0 || stop_delay() == 0) {
    stop_now();
    return;
  }
  arm_delayed_stop(stop_delay());
}

void register_scanner_device_callbacks() {
  ui::register_callback("StopRsxCallback", StopRsxCallback);
  register_scan_panel_callbacks();
}

}  // namespace tpxm
