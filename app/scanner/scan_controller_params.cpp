// The scan controller's parameters, their limits and the register bits they drive.
#include "app/scanner/scan_controller_params.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_hardware.h"
#include "common/limits.h"

namespace tpxm {
namespace {

// Control-word fields.
constexpr uint16_t kLimitScanBit = 0x0002;
constexpr uint16_t kScanPolarField = 0x00E0;       // bits 5-7
constexpr uint16_t kLasersField = 0x0700;          // bits 8-9 lasers 1 and 2, bit 10 the third
constexpr uint16_t kMultiplexModeField = 0x3000;   // bits 12-13

// The multiplex field: the mode in bits 0-1, the period in 1/10000 pixel above them.
constexpr uint16_t kMultiplexMode = 0x0003;
constexpr uint16_t kFixedPeriod = 5000 << 2;   // half a pixel, the period of older firmware
constexpr double kPeriodUnits = 10000.0;
constexpr int64_t kLargestPeriod = 0x3FFF;     // what the field's bits 2-15 hold

bool simulated() { return rsx_lib.rsx_hardware != kRsxHardware; }

// The value toward zero as a whole number; NaN gives 0 and values beyond 32 bits its nearest
// end, so that the limits below see a number.
int32_t trunc_value(float v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  return static_cast<int32_t>(std::clamp(t, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

int64_t round_int(double x) { return static_cast<int64_t>(std::round(x)); }

// The value to store, with the curve marked out of date when it differs from the stored one and
// `curve` holds. (The record is packed: its fields are passed by value, never by address.)
template <typename T>
T reshaping(int16_t mod_no, T stored, T value, bool curve) {
  if (curve && stored != value) rsx_lib.sc_info[mod_no].curve_valid = 0;
  return value;
}

// The multiplex period requantised to whole curve points of the pixel clock, and the mode bits
// and (newer firmware) the period written to the card. A clock of 0 (no curve prepared yet in
// simulation) leaves the limited value as it is.
void set_multiplex(int16_t mod_no, int32_t value) {
  RSXdata& d = rsx_lib.rsx[mod_no];
  auto v = static_cast<uint16_t>(qd::lim(value, 0, 65535));
  const bool hardware = !simulated();
  if (hardware)
    rsx_set_control_field(mod_no, kMultiplexModeField, static_cast<uint16_t>((v & kMultiplexMode) << 12));
  const bool own_register = hardware && rsx_lib.rsx_version[mod_no] > kRsxLastFixedPeriodVersion;
  uint32_t q = 0;      // curve points per pixel
  int64_t p_old = 0;   // the period in force, in curve points
  if (own_register) {
    q = rsx_read_reg(mod_no, kRsxRegPointsPerPixel) + 2u;
    p_old = rsx_read_reg(mod_no, kRsxRegMultiplexPeriod) + 2;
  } else {
    if (hardware) {
      q = rsx_read_reg(mod_no, kRsxRegPointsPerPixel) + 2u;
      d.multiplex = static_cast<uint16_t>((d.multiplex & kMultiplexMode) | kFixedPeriod);
      v = static_cast<uint16_t>((v & kMultiplexMode) | kFixedPeriod);
    } else {
      q = rsx_lib.sc_info[mod_no].points_per_pixel;
    }
    if (q == 0) {
      d.multiplex = v;
      return;
    }
    p_old = std::max<int64_t>(2, round_int(qd::RoundFraction((d.multiplex >> 2) * static_cast<double>(q) / kPeriodUnits, 10000)));
  }
  d.multiplex = v;
  const double x = qd::RoundFraction((v >> 2) * static_cast<double>(q) / kPeriodUnits, 10000);
  int64_t p = round_int(x);
  // a change that the rounding would swallow still moves the period by one point
  if (x > static_cast<double>(p_old) && p == p_old && p < static_cast<int64_t>(q)) ++p;
  if (x < static_cast<double>(p_old) && p == p_old && p > 2) --p;
  p = std::max<int64_t>(p, 2);
  const int64_t period = std::min(kLargestPeriod, round_int(static_cast<double>(p) * kPeriodUnits / q));
  d.multiplex = static_cast<uint16_t>((d.multiplex & kMultiplexMode) | period << 2);
  if (own_register) rsx_write_reg(mod_no, kRsxRegMultiplexPeriod, static_cast<uint16_t>(p - 2));
}

// The power limited to 0..100 %, with its DAC loaded in hardware.
float set_laser_power(int16_t mod_no, float value, uint16_t dac) {
  const float percent = qd::limf(value, 0.0f, 100.0f);
  // in double precision 50 % is slightly below code 127.5 and gives 127
  const auto code = static_cast<uint8_t>(qd::lim(static_cast<int32_t>(round_int(percent * 2.55)), 0, 255));
  if (!simulated()) set_rsx_dac(mod_no, dac, code);
  return percent;
}

// The field of a parameter id as a float, signed fields as signed and unsigned as unsigned.
float field_value(const RSXdata& d, int16_t par_id) {
  switch (par_id) {
    case kRsxParFrameSize: return d.frame_size;
    case kRsxParLasersActive: return d.lasers_active;
    case kRsxParMultiplex: return d.multiplex;
    case kRsxParLimitScan: return d.limit_scan;
    case kRsxParFrameCounter: return d.frame_counter;
    case kRsxParScanPolar: return d.scan_polar;
    case kRsxParScanType: return d.scan_type;
    case kRsxParLineTime: return d.line_time;
    case kRsxParScanRate: return d.scan_rate;
    case kRsxParZoomFactor: return d.zoom_factor;
    case kRsxParOffsetX: return d.offset_x;
    case kRsxParOffsetY: return d.offset_y;
    case kRsxParParkOffsX: return d.park_offs_x;
    case kRsxParParkOffsY: return d.park_offs_y;
    case kRsxParParkCenter: return d.park_center;
    case kRsxParL1Power: return d.l1_power;
    case kRsxParL2Power: return d.l2_power;
    default: return 0.0f;
  }
}

void point_at(int16_t mod_no) {
  rsx_lib.rsx_data = &rsx_lib.rsx[mod_no];
  rsx_lib.rsx_priv_data = &rsx_lib.rsx_priv[mod_no];
}

}  // namespace

int16_t rsx_set_parameter_value(int16_t mod_no, int16_t par_id, float value) {
  RSXdata& d = rsx_lib.rsx[mod_no];
  const RSX_Adjust_Para& adj = rsx_lib.rsx_adj[mod_no];
  const bool hardware = !simulated();
  const int32_t n = trunc_value(value);
  switch (par_id) {
    case kRsxParFrameSize:
      d.frame_size = reshaping(mod_no, d.frame_size, static_cast<int16_t>(qd::lim(n, 4, 11)), true);
      break;
    case kRsxParLasersActive:
      d.lasers_active = static_cast<int16_t>(n & 0x103);
      if (hardware)
        rsx_set_control_field(mod_no, kLasersField,
                              static_cast<uint16_t>((d.lasers_active & 0x3) << 8 | (d.lasers_active & 0x100) << 2));
      break;
    case kRsxParMultiplex:
      set_multiplex(mod_no, n);
      break;
    case kRsxParLimitScan:
      d.limit_scan = static_cast<int16_t>(qd::lim(n, 0, 1));
      if (hardware) rsx_set_control_field(mod_no, kLimitScanBit, d.limit_scan != 0 ? kLimitScanBit : 0);
      break;
    case kRsxParFrameCounter:
      // the low 16 bits of the count, which the card cannot take as 0
      d.frame_counter = static_cast<uint16_t>(n & 0xFFFF);
      if (d.frame_counter == 0) d.frame_counter = 1;
      if (hardware) rsx_write_reg(mod_no, kRsxRegFrameCount, d.frame_counter);
      break;
    case kRsxParScanPolar:
      d.scan_polar = static_cast<uint16_t>(qd::lim(n, 0, 7));
      if (hardware) rsx_set_control_field(mod_no, kScanPolarField, static_cast<uint16_t>(d.scan_polar << 5));
      break;
    case kRsxParScanType:
      d.scan_type = reshaping(mod_no, d.scan_type, static_cast<int16_t>(qd::lim(n, 0, 1)), true);
      break;
    case kRsxParLineTime: {
      // a minimum line time above the adjust values' largest line time makes it the only one
      const auto low = static_cast<float>(rsx_lib.rsx_priv[mod_no].min_line_time);
      const float high = std::max(low, static_cast<float>(adj.max_line_time));
      d.line_time = reshaping(mod_no, d.line_time, qd::limf(value, low, high), d.scan_type != 0);
      break;
    }
    case kRsxParScanRate:
      d.scan_rate = reshaping(mod_no, d.scan_rate, static_cast<int16_t>(qd::lim(n, 0, 1)), true);
      break;
    case kRsxParZoomFactor:
      d.zoom_factor = reshaping(mod_no, d.zoom_factor, qd::limf(value, 1.0f, std::max(1.0f, static_cast<float>(adj.max_zoom))), true);
      rsx_zoom_timing(mod_no);
      break;
    case kRsxParOffsetX:
      d.offset_x = reshaping(mod_no, d.offset_x, qd::limf(value, -100.0f, 100.0f), true);
      break;
    case kRsxParOffsetY:
      d.offset_y = reshaping(mod_no, d.offset_y, qd::limf(value, -100.0f, 100.0f), true);
      break;
    case kRsxParParkOffsX:
      d.park_offs_x = qd::limf(value, -100.0f, 100.0f);
      break;
    case kRsxParParkOffsY:
      d.park_offs_y = qd::limf(value, -100.0f, 100.0f);
      break;
    case kRsxParParkCenter:
      d.park_center = static_cast<int16_t>(n & 1);
      if ((rsx_lib.rsx_priv[mod_no].scan_state & kRsxParkedBit) != 0) d.park_center |= kRsxParkedBit;
      break;
    case kRsxParL1Power:
      d.l1_power = set_laser_power(mod_no, value, kRsxDacLaser1);
      break;
    case kRsxParL2Power:
      d.l2_power = set_laser_power(mod_no, value, kRsxDacLaser2);
      break;
    default:
      return rsx_fail(kRsxErrParId);
  }
  return 0;
}

int16_t RSX_set_parameters(int16_t mod_no, const RSXdata* data) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (data == nullptr) return rsx_fail(kRsxErrParValue);
  // the zoom before the line time, whose limit follows the zoom
  constexpr int16_t kOrder[] = {kRsxParFrameSize,   kRsxParLasersActive, kRsxParMultiplex,  kRsxParLimitScan,
                                kRsxParFrameCounter, kRsxParScanPolar,   kRsxParScanType,   kRsxParZoomFactor,
                                kRsxParLineTime,    kRsxParScanRate,     kRsxParOffsetX,    kRsxParOffsetY,
                                kRsxParParkOffsX,   kRsxParParkOffsY,    kRsxParParkCenter, kRsxParL1Power,
                                kRsxParL2Power};
  const RSXdata from = *data;   // the caller may pass the module's own record
  point_at(mod_no);
  for (const int16_t id : kOrder) {
    rsx_lib.rsx_err = rsx_set_parameter_value(mod_no, id, field_value(from, id));
    if (rsx_lib.rsx_err < 0) return rsx_lib.rsx_err;
  }
  return 0;
}

int16_t RSX_get_parameters(int16_t mod_no, RSXdata* data) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (data == nullptr) return rsx_fail(kRsxErrParValue);
  *data = rsx_lib.rsx[mod_no];
  return 0;
}

int16_t RSX_set_parameter(int16_t mod_no, int16_t par_id, float value) {
  if (mod_no == -1) {
    const bool any_active =
        std::any_of(rsx_lib.rsx.begin(), rsx_lib.rsx.end(), [](const RSXdata& d) { return d.active != 0; });
    if (!any_active || rsx_lib.rsx_active_count <= 0) return rsx_fail(kRsxErrNoActive);
    int16_t rc = 0;
    int32_t applied = 0;
    for (int16_t m = 0; m < kRsxModules && applied < rsx_lib.rsx_active_count; ++m) {
      if (rsx_lib.rsx[m].active == 0) continue;
      point_at(m);
      rc = rsx_set_parameter_value(m, par_id, value);
      ++applied;
    }
    return rc;
  }
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  point_at(mod_no);
  return rsx_set_parameter_value(mod_no, par_id, value);
}

int16_t RSX_get_parameter(int16_t mod_no, int16_t par_id, float* value) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (value == nullptr) return 0;
  if (par_id < kRsxParFrameSize || par_id > kRsxParL2Power) return rsx_fail(kRsxErrParId);
  *value = field_value(rsx_lib.rsx[mod_no], par_id);
  return 0;
}

}  // namespace tpxm
