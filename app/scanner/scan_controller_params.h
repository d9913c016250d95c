// The scan controller's parameters: the fields of its RSXdata record by parameter id, each
// limited before it is stored, with the bits that live in the card's registers and the laser
// DACs written in hardware mode. Parameters that shape the scan waveform mark the curve out of
// date.
#pragma once

#include <cstdint>

#include "app/scanner/scan_controller_library.h"

namespace tpxm {

// Parameter ids: the index of the field in RSXdata (0, ACTIVE, is not settable).
enum RsxParId : int16_t {
  kRsxParFrameSize = 1,
  kRsxParLasersActive = 2,
  kRsxParMultiplex = 3,
  kRsxParLimitScan = 4,
  kRsxParFrameCounter = 5,
  kRsxParScanPolar = 6,
  kRsxParScanType = 7,
  kRsxParLineTime = 8,
  kRsxParScanRate = 9,
  kRsxParZoomFactor = 10,
  kRsxParOffsetX = 11,
  kRsxParOffsetY = 12,
  kRsxParParkOffsX = 13,
  kRsxParParkOffsY = 14,
  kRsxParParkCenter = 15,
  kRsxParL1Power = 16,
  kRsxParL2Power = 17,
};

// Card registers written for the parameters (byte offsets).
inline constexpr uint32_t kRsxRegPointsPerPixel = 0x18;   // points per pixel - 2
inline constexpr uint32_t kRsxRegFrameCount = 0x1A;
inline constexpr uint32_t kRsxRegMultiplexPeriod = 0x1E;  // period in curve points - 2
// The laser-power DACs.
inline constexpr uint16_t kRsxDacLaser1 = 8;
inline constexpr uint16_t kRsxDacLaser2 = 10;
// Firmware versions above this one keep the multiplex period in a register of their own.
inline constexpr uint16_t kRsxLastFixedPeriodVersion = 263;
// The scan state word's bit of a parked beam, mirrored in `park_center`.
inline constexpr uint16_t kRsxParkedBit = 0x0010;

// Applies every field of the record but `active`, zoom before line time (whose limit depends
// on the zoom): 0; -6, -8, -15 for a null record; the first failure ends the run with the
// later fields unchanged.
int16_t RSX_set_parameters(int16_t mod_no, const RSXdata* data);
// Copies the module's whole record: 0, -6, -8, -15 for a null record.
int16_t RSX_get_parameters(int16_t mod_no, RSXdata* data);
// Sets one parameter of module 0..3, or with -1 of every active module (-5 when none is; the
// last module's result). 0; -6; -8; -14 for an id outside 1..17.
int16_t RSX_set_parameter(int16_t mod_no, int16_t par_id, float value);
// One field as a float (a null pointer stores nothing): 0; -6; -8; -14 for an id outside 1..17.
int16_t RSX_get_parameter(int16_t mod_no, int16_t par_id, float* value);
// The per-id rules on the module: 0, or -14 for an id outside 1..17.
int16_t rsx_set_parameter_value(int16_t mod_no, int16_t par_id, float value);

}  // namespace tpxm
