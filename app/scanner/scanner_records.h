// The scanner and external-device records as the setup stores them whole and the operation
// mode reads them: the scanner record with its active flag and panel geometry, the counts of
// scan controllers and preview, the external devices' settings with the microscope-focus use
// flag and the geometry of their panels, the scanner panel's handle and the scan-history update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/scanner/scan_controller_library.h"
#include "common/app_settings.h"

namespace tpxm {

#pragma pack(push, 2)
// The program's scanner record (84 bytes), saved in the binary part of every setup.
struct alignas(4) RSXparams {
  int16_t use_scanner;       // 1 when the scanner is used
  int16_t module_no;         // the controller (0..3) the program works with
  int32_t cfx_ctrl;          // bit 0 the laser-control box; bits 4-11 box byte ctrl0, 12-19 ctrl1
  RSXdata rsx;               // the controller's parameters, read back after every change
  int16_t info_word;         // the scan information's info_word and phase_shift as last shown
  int16_t phase_shift;
  qd::pnl_attr panel_attr;   // the scanner panel's geometry
};
#pragma pack(pop)
#pragma pack(push, 1)
// The external devices' settings (174 bytes, stored whole with the setup): the lengths of its
// two parts, the microscope-focus part from byte 32 and the delay-device part from byte 112.
// Their geometry records are not aligned: they are copied, never pointed at.
struct ExtDevParams {
  int32_t focus_length;    // 0: 80
  int32_t sdel_length;     // 4: 62
  uint8_t unused8[24];
  int16_t focus_used;      // 32: connection state: 0 none, 1 without a microscope, 2 the
                           // microscope in its own simulation mode, 3 the microscope
  uint8_t unused34[2];
  double focus_start;      // 36: start of the focus series
  double focus_step;       // 44: its step, negative downwards
  double focus_lower;      // 52: lower position limit
  double focus_upper;      // 60: upper position limit
  double focus_pos;        // 68: the focus position last read
  qd::pnl_attr axio_wattr; // 76: the focus panel's geometry
  int32_t focus_count;     // 96: positions of the focus series
  uint8_t unused100[12];
  int16_t sdel_used;       // 112: the delay device's connection state
  uint8_t unused114[28];
  qd::pnl_attr sdel_wattr; // 142: the delay device panel's geometry
  uint8_t unused162[12];
};
#pragma pack(pop)
static_assert(sizeof(RSXparams) == 84 && offsetof(RSXparams, cfx_ctrl) == 4 &&
              offsetof(RSXparams, rsx) == 8 && offsetof(RSXparams, info_word) == 60 &&
              offsetof(RSXparams, panel_attr) == 64);
inline constexpr size_t kRsxParBytes = 84;
// The record as the setup stores it, field by field (little-endian, 2-byte packing), and back.
// A stored record shorter than the whole replaces only its leading bytes; the rest stay.
void rsxpar_to_bytes(const RSXparams& r, uint8_t out[kRsxParBytes]);
void rsxpar_from_bytes(const uint8_t* bytes, size_t n, RSXparams* r);
static_assert(sizeof(ExtDevParams) == 174 && offsetof(ExtDevParams, focus_used) == 32 &&
              offsetof(ExtDevParams, focus_start) == 36 && offsetof(ExtDevParams, focus_pos) == 68 &&
              offsetof(ExtDevParams, axio_wattr) == 76 && offsetof(ExtDevParams, focus_count) == 96 &&
              offsetof(ExtDevParams, sdel_used) == 112 && offsetof(ExtDevParams, sdel_wattr) == 142);
// The lengths the two parts' fields hold.
inline constexpr int32_t kFocusPartLength = 80;
inline constexpr int32_t kSdelPartLength = 62;

extern RSXparams RSXpar;
extern ExtDevParams ExtDev_data;
extern int32_t no_of_active_rsx;  // scan controllers in use
extern int32_t rsx_preview;       // the scanner preview runs
extern int32_t was_scan_measure;  // below 0: the scan history is emptied on its next update
extern int scan_panel;            // the scanner panel, below 1 when not loaded
extern int scan_visible;          // the scanner panel is shown
extern int rsx_ctrl_panel;        // the scan-controller control panel, below 1 when not loaded
extern int16_t start_request_from_rsx;  // the scanner panel's Start asked for this start

// Dims the scan settings' controls that depend on the measurement mode, the measurement and
// the image window; the argument is not used.
void update_rsx_ctrls(int unused);
// Starts the scanner for a measurement.
void StartScanner();
// Stops the scanner at the end of a measurement, at once or through the main panel's
// delayed-stop timer.
void StopScanner();
// Polls the scan controller and updates the scanner panel.
void check_rsx_status();

// Empties the scanner's list of recent settings when was_scan_measure is below 0, then puts
// the current settings at its head when they differ from the newest entry. Result unused.
int update_scan_history();

// Sets the scale-contents-on-resize attribute of the scanner panels loaded; nothing before the
// scanner window and its information tab exist.
void set_rsx_scale_on_resize(int on);

// All records cleared, no scanner in use, no scanner panel.
void scanner_records_reset();

}  // namespace tpxm
