// The scan controller as the program drives it: the controller the program works with and the
// device state read back from the library, bringing the library into the state of RSXpar,
// starting scanning for a measurement, switching the lasers off, the library's errors shown to
// the operator and the warning when a setup asked for more than the controller allows.
#pragma once

#include <array>
#include <cstdint>

#include "app/scanner/confocal_box.h"
#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_library.h"

namespace tpxm {

// Element 0 the current controller (-1 none), elements 1..4 per controller 1 when it is active
// in this program.
extern std::array<int32_t, kRsxModules + 1> act_rsx;
// Per controller 1 when the program asks the library to use it.
extern std::array<int32_t, kRsxModules> rsx_in_use;
extern int32_t total_no_of_rsx;   // controllers present
extern std::array<RSXModInfo, kRsxModules> rsx_mod_info;
extern uint16_t RSX_version;      // of the current controller
extern RSX_Adjust_Para rsx_adjpar;
extern RSXScanInfo scan_info;
// Bits 0-7 the library's state word, bit 8 the preview button on; -1: refresh everything.
extern int16_t rsx_state;
extern int32_t rsx_mode_choice;   // kRsxHardware or kRsxSimulation
extern int32_t rsx_park_cursor;   // the beam follows the image cursor
extern CFXdata cfx_data;
extern uint16_t cfx_status;
extern int32_t cfx_box_ok;
extern int32_t cfx_tab_active;
extern int32_t rsx_stop_requested;
extern int rsx_last_measure;      // measure_in_progress at the last poll

// The state bits of the library's state word.
inline constexpr uint16_t kRsxStateScanning = 0x0001;
inline constexpr uint16_t kRsxStateParked = 0x0010;
// The laser bits of lasers_active that the program switches.
inline constexpr int16_t kRsxLaserBits = 0x0101;

// (Re)initialises the library for the chosen mode and controllers, selects the current
// controller and brings it and its box into the state of RSXpar.
void init_rsx_modules();
// Parks the beam on the data point under the image display's active cursor. 0, or the
// library's error; nothing is sent for an image of fewer than two pixels in X or Y.
int park_to_data_point();
// Shows the library's text of an error code in the "RSX Error" popup.
void manage_rsx_error(int16_t code);

// The scanner-stop options (AppAttr.scanner_options): the scan panel's Start and Stop run whole
// measurements; a measurement's start and end start and stop scanning; scanning stops a delay
// after the end, the delay in tenths of a minute in bits 5-13.
inline constexpr uint32_t kScannerButtonsRunMeasurement = 0x0001;
inline constexpr uint32_t kScannerStopAtEnd = 0x0002;
inline constexpr uint32_t kScannerDelayedStop = 0x0010;
inline constexpr int kScannerStopDelayShift = 5;
inline constexpr uint32_t kScannerStopDelayMask = 0x1FF;
inline constexpr double kSecondsPerDelayStep = 6.0;

// The scan panel's Start and Stop buttons (commit only): at once, or through a deferred Start
// or Stop of the whole measurement when the options say so. Return 0.
int StartScanCallback(int panel, int control, int event, void* data, int e1, int e2);
int StopScanCallback(int panel, int control, int event, void* data, int e1, int e2);
// The main panel's delayed-stop timer: on its tick the timer stops and, when no measurement
// runs and the controller scans, so does the scan. Returns 1.
int StopRsxCallback(int panel, int control, int event, void* data, int e1, int e2);
void register_scanner_device_callbacks();

// Back to the state after load: no controller, hardware chosen.
void scanner_device_reset();

}  // namespace tpxm
