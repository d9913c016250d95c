// The scan waveform: the X curve of one line (a linear ramp and a smooth flyback) and the Y
// curve of one frame (a step per line and a smooth return) with the card's timing registers,
// computed from a module's parameters and adjust values; their loading into the card; starting
// and stopping the scan, the scan state and parking the beam.
#pragma once

#include <cstdint>
#include <vector>

#include "app/scanner/scan_controller_library.h"

namespace tpxm {

// Card registers of the waveform (byte offsets).
inline constexpr uint32_t kRsxRegPointClock = 0x06;
inline constexpr uint32_t kRsxRegXLength = 0x08;      // points - 1
inline constexpr uint32_t kRsxRegXPhase = 0x0A;
inline constexpr uint32_t kRsxRegXRampStart = 0x0C;   // - 1
inline constexpr uint32_t kRsxRegXRampEnd = 0x0E;     // with the latency, - 1
inline constexpr uint32_t kRsxRegYLength = 0x10;      // points - 1
inline constexpr uint32_t kRsxRegYRampStart = 0x12;   // and 0x14, - 1
inline constexpr uint32_t kRsxRegYRampStart2 = 0x14;
inline constexpr uint32_t kRsxRegYRampEnd = 0x16;     // - 1
// Control-word bits of the waveform.
inline constexpr uint16_t kRsxStartBit = 0x0001;
inline constexpr uint16_t kRsxCurveStrobe = 0x0004;
// The Y bank's byte offset in the curve memory; the X bank starts at 0.
inline constexpr uint32_t kRsxYBank = 0x200000;
// Points of a bank and of each work buffer.
inline constexpr int32_t kRsxBankPoints = 65536;
// DAC codes: the centre of the range and one percent of offset.
inline constexpr int32_t kRsxDacCentre = 32768;
inline constexpr double kRsxCodesPerPercent = 163.84;

// The register values of a prepared curve.
struct ScanRegisters {
  uint16_t point_clock = 0;        // 0x06
  uint16_t points_per_pixel = 0;   // 0x18: M - 2
  uint16_t x_length = 0;           // 0x08: K + P - 1
  uint16_t multiplex_period = 0;   // 0x1e: d - 1
  uint16_t x_phase = 0;            // 0x0a
  uint16_t x_ramp_start = 0;       // 0x0c: R - 1
  uint16_t x_ramp_end = 0;         // 0x0e: E + L - 1
  uint16_t y_length = 0;           // 0x10
  uint16_t y_ramp_start = 0;       // 0x12 and 0x14
  uint16_t y_ramp_end = 0;         // 0x16
};

// A computed curve: what the module's records become, the registers and both banks.
struct ScanCurve {
  RSXdata par{};              // zoom, line time and offsets as the curve has them
  RSXScanInfo info{};         // curve_valid and info_word untouched
  double min_line_time = 0;   // at the curve's zoom
  ScanRegisters regs;
  uint16_t x_center = 0, x_first = 0, y_center = 0, y_first = 0;
  int32_t ramp_points = 0;      // K, points of the X ramp
  int32_t flyback_points = 0;   // P
  int32_t x_turn = 0;           // where the loaded X curve starts in the computed one
  int32_t y_return_points = 0;  // Py
  int32_t latency = 0;          // L
  std::vector<uint16_t> x, y;   // the banks as loaded: K + P and Ny + Py points
};

// The point time encoded for the point clock: a range in bits 14-15 and a 14-bit count; `t`
// (seconds) is limited to 1e-7 .. 81.915 s and becomes the encoded time. `lengthen` adds one
// count below the largest.
void rsx_limit_scan_value(double* t, uint16_t* code, int16_t lengthen);

// The curves and registers of the parameters and adjust values: 0; -3 without work memory;
// -15 when a point would leave the 16-bit DAC range (nothing may then be loaded).
[[nodiscard]] int16_t rsx_compute_scan_curve(const RSXdata& par, const RSX_Adjust_Para& adj, ScanCurve* out);

// Every function checks the module number (-6); all but RSX_get_scan_info need an active module
// (-8). In simulation every computation runs and nothing of a card is touched.

// Computes the module's curves and loads them, keeping the scan and park state: a running scan
// is stopped and started again, a parked beam parked again. 0; -3 no work memory; -15 a curve
// outside the DAC range (nothing loaded).
int16_t RSX_prepare_scan_curve(int16_t mod_no);
// Starts the scan, preparing an out-of-date curve first: 0; -18 already scanning, no valid
// curve, or the card does not report scanning.
int16_t RSX_start_scan(int16_t mod_no);
// Stops the scan: 0; -19 when the card still reports scanning.
int16_t RSX_stop_scan(int16_t mod_no);
// The state word (bits 0-3 the card's status, bit 4 the beam parked); a null pointer stores
// nothing.
int16_t RSX_test_state(int16_t mod_no, uint16_t* state);
// Parks (park bit 0) or releases the beam: at the centre of the scan area (at_centre bit 0) or
// at the park offsets, which x and y (when not null) replace first. 0; -15 a position outside
// the DAC range.
int16_t RSX_park_beam(int16_t mod_no, int16_t park, int16_t at_centre, float* x, float* y);
// Copies the scan information: 0, -6, -15 for a null record.
int16_t RSX_get_scan_info(int16_t mod_no, RSXScanInfo* info);

}  // namespace tpxm
