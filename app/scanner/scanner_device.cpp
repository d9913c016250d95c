// The program side of the scan controller: device state, initialisation and the lasers.
#include "app/scanner/scanner_device.h"

#include <cstdio>

#include "app/scanner/scan_controller.h"
#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_waveform.h"
#include "app/scanner/scanner_records.h"
#include "platform/ui/ui.h"

namespace tpxm {

std::array<int32_t, kRsxModules + 1> act_rsx{-1, 0, 0, 0, 0};
std::array<int32_t, kRsxModules> rsx_in_use{};
int32_t total_no_of_rsx = 0;
std::array<RSXModInfo, kRsxModules> rsx_mod_info{};
uint16_t RSX_version = 0;
RSX_Adjust_Para rsx_adjpar{};
RSXScanInfo scan_info{};
int16_t rsx_state = 0;
int32_t rsx_mode_choice = kRsxHardware;
int32_t rsx_park_cursor = 0;
CFXdata cfx_data{};
uint16_t cfx_status = 0;
int32_t cfx_box_ok = 0;
int32_t cfx_tab_active = 0;
int32_t rsx_stop_requested = 0;

namespace {

constexpr int kErrorTextBytes = 1000;
// The parameter number under which the library takes lasers_active.
constexpr int16_t kParLasers = 2;
// Bits of RSXpar.cfx_ctrl that hold the box's control bytes.
constexpr int kCtrl0Shift = 4;
constexpr int kCtrl1Shift = 12;

int16_t current() { return static_cast<int16_t>(act_rsx[0]); }

}  // namespace

// Resets only the program's variables; no library call is made.
void scanner_device_reset() {
  act_rsx = {-1, 0, 0, 0, 0};
  rsx_in_use = {};
  total_no_of_rsx = 0;
  rsx_mod_info = {};
  RSX_version = 0;
  rsx_adjpar = RSX_Adjust_Para{};
  scan_info = RSXScanInfo{};
  rsx_state = 0;
  rsx_mode_choice = kRsxHardware;
  rsx_park_cursor = 0;
  cfx_data = CFXdata{};
  cfx_status = 0;
  cfx_box_ok = 0;
  cfx_tab_active = 0;
  rsx_stop_requested = 0;
  rsx_last_measure = 0;
}

void manage_rsx_error(int16_t code) {
  char text[kErrorTextBytes];
  (void)RSX_get_error_string(code, text, kErrorTextBytes);
  (void)plat::ui::message_popup("RSX Error", text);
}

// Works in two steps: it tells the library which controllers to use, then asks about each one and
// rebuilds act_rsx, rsx_in_use and the counts from the answers. A request that was not granted
// therefore drops out of rsx_in_use.
void init_rsx_modules() {
  act_rsx[0] = -1;
  no_of_active_rsx = 0;
  total_no_of_rsx = 0;
  const auto mode = static_cast<int16_t>(rsx_mode_choice);
  if (RSX_get_mode() != mode) RSX_force_mode(mode);
  bool any = false;
  // Controllers chosen earlier are asked for again by list; RSX_init runs only when none is
  // marked.
  for (int32_t u : rsx_in_use) any = any || u != 0;
  if (any) {
    (void)RSX_set_mode(mode, 1, rsx_in_use.data());
  } else {
    (void)RSX_init(nullptr);
    int present = 0;
    for (int16_t i = 0; i < kRsxModules; ++i) {
      (void)RSX_get_module_info(i, &rsx_mod_info[i]);
      if (rsx_mod_info[i].module_type != kRsxNone) ++present;
    }
    // the controller the setup names, when there is a choice and nobody holds it
    const int16_t named = RSXpar.module_no;
    // Example: with two controllers present and module_no 1, the list becomes {0, 1, 0, 0}. With a
    // single controller, the outcome of RSX_init stands.
    if (present > 1 && named >= 0 && named < kRsxModules && rsx_mod_info[named].module_type != kRsxNone &&
        rsx_mod_info[named].in_use == 0) {
      rsx_in_use = {};
      rsx_in_use[named] = 1;
      (void)RSX_set_mode(mode, 1, rsx_in_use.data());
    }
  }
  for (int16_t i = 0; i < kRsxModules; ++i) {
    (void)RSX_get_module_info(i, &rsx_mod_info[i]);
    if (rsx_mod_info[i].module_type != kRsxNone) ++total_no_of_rsx;
    const bool active = rsx_mod_info[i].in_use >= 1;
    act_rsx[i + 1] = active ? 1 : 0;
    rsx_in_use[i] = active ? 1 : 0;
    if (!active) continue;
    ++no_of_active_rsx;
    // Further active controllers are counted, but only the first is brought into the state of
    // RSXpar.
    if (act_rsx[0] >= 0) continue;
    // the first active controller becomes the current one
    act_rsx[0] = i;
    RSXpar.module_no = i;
    (void)RSX_get_version(i, &RSX_version);
    // A copy is sent, so RSXpar.rsx stays as it is until the parameters are read back below.
    const RSXdata wanted = RSXpar.rsx;
    (void)RSX_set_parameters(i, &wanted);
    // Preset, so that a failed query leaves the box alone.
    int16_t box = kCfxNotConnected;
    (void)CFX_get_init_status(i, &box);
    if (box == kCfxConnected) {
      // Bits 4-11 give ctrl0 and bits 12-19 ctrl1: 0x5340 splits into 0x34 and 0x05.
      cfx_data.ctrl0 = static_cast<uint8_t>(RSXpar.cfx_ctrl >> kCtrl0Shift & 0xFF);
      cfx_data.ctrl1 = static_cast<uint8_t>(RSXpar.cfx_ctrl >> kCtrl1Shift & 0xFF);
      (void)CFX_set_parameters(i, &cfx_data);
      (void)CFX_get_parameters(i, kCfxFromRegisters, &cfx_data);
    }
    // A beam still parked is released before the curve is prepared, and parked again afterwards if
    // the setup says so.
    const int16_t park_center = RSXpar.rsx.park_center;
    uint16_t state = 0;
    (void)RSX_test_state(i, &state);
    if ((state & kRsxStateParked) != 0) (void)RSX_park_beam(i, 0, park_center, nullptr, nullptr);
    (void)RSX_prepare_scan_curve(i);
    // parked when the setup was saved: parked again on the new curve
    if ((park_center & kRsxParkedBit) != 0) (void)RSX_park_beam(i, 1, park_center, nullptr, nullptr);
    RSXdata back{};
    // Takes over the values the library really holds; if the read fails, the setup's own values
    // stay.
    if (RSX_get_parameters(i, &back) == 0) RSXpar.rsx = back;
    (void)RSX_get_adjust_parameters(i, &rsx_adjpar, 0);
    rsx_park_cursor = 0;
  }
}

void test_rsx_params(float line_time, float zoom) {
  // Only warns and changes no value. Bit 0 marks the line time and bit 1 the zoom, so 3 means both
  // and selects the plural wording. The limits come from rsx_adjpar, so a controller must have
  // been initialised before.
  const int flags = (line_time > rsx_adjpar.max_line_time ? 1 : 0) | (zoom > rsx_adjpar.max_zoom ? 2 : 0);
  if (flags == 0) return;
  const bool both = flags == 3;
  char text[256];
  std::snprintf(text, sizeof text, "%s %s %s parameter%c from the file %s limited to RSX EEPROM limit%c",
                (flags & 1) != 0 ? "RSX Line Time" : "", both ? "and" : "", (flags & 2) != 0 ? "RSX Zoom" : "",
                both ? 's' : ' ', both ? "were" : "was", both ? 's' : ' ');
  // The popup gets the normal mouse pointer, and the previous one returns when it closes.
  const int cursor = plat::ui::get_mouse_cursor();
  plat::ui::set_mouse_cursor(plat::ui::kMouseNormal);
  (void)plat::ui::message_popup("Warning", text);
  plat::ui::set_mouse_cursor(cursor);
}

void switch_off_rsx_lasers() {
  // Callers that switch the scanner off have to call this before they clear use_scanner.
  if (RSXpar.use_scanner == 0) return;
  RSXdata& r = RSXpar.rsx;
  if ((r.lasers_active & kRsxLaserBits) != 0) {
    // Only the two switched bits go: 0x0103 becomes 0x0002.
    r.lasers_active = static_cast<int16_t>(r.lasers_active & ~kRsxLaserBits);
    (void)RSX_set_parameter(current(), kParLasers, r.lasers_active);
  }
  if ((rsx_state & kRsxStateScanning) != 0 && current() >= 0) (void)RSX_stop_scan(current());
}

void StartScanner() {
  // Both requests are dropped even when there is no controller to start.
  start_request_from_rsx = 0;
  rsx_stop_requested = 0;
  const int16_t m = current();
  if (m < 0) return;
  uint16_t state = 0;
  (void)RSX_test_state(m, &state);
  // Asks the library afresh instead of using rsx_state, which is only as recent as the last poll.
  if ((state & kRsxStateScanning) != 0) return;
  // A parked beam is released before scanning. An error here is reported, but the start is still
  // tried.
  if ((rsx_state & kRsxStateParked) != 0) {
    if (const int16_t rc = RSX_park_beam(m, 0, RSXpar.rsx.park_center, nullptr, nullptr); rc < 0) manage_rsx_error(rc);
    rsx_park_cursor = 0;
  }
  if (const int16_t rc = RSX_start_scan(m); rc < 0) manage_rsx_error(rc);
  // Updates the Start and Stop buttons without waiting for the next poll.
  check_rsx_status();
}

}  // namespace tpxm
