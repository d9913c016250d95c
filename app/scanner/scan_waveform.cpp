// The scan waveform, its loading, scanning and beam parking.
#include "app/scanner/scan_waveform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_params.h"
#include "common/alloc.h"
#include "common/limits.h"

namespace tpxm {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kFullAmplitude = 32768;     // X codes of the whole ramp at zoom 1
constexpr int32_t kCodesPerHundred = 16384;   // codes of 100 % from the centre
constexpr int kTimingPasses = 10;
constexpr double kPhasePixelTime = 12.8e-6;   // the pixel time the phase delay is given for
constexpr uint16_t kStatusBits = 0x000F;
constexpr uint16_t kScanningBit = 0x0001;
constexpr uint16_t kStartedBits = 0x0003;     // either says the card runs

bool simulated() { return rsx_lib.rsx_hardware != kRsxHardware; }

int64_t round_int(double x) { return static_cast<int64_t>(std::llround(x)); }

// The point clock's ranges: above `above` seconds the count is in `unit`.
struct ClockRange {
  double above;
  double unit;
  uint16_t bits;
};
constexpr ClockRange kClockRanges[] = {
    {1.6383, 5e-3, 0xC000}, {0.032766, 100e-6, 0x8000}, {0.00081915, 2e-6, 0x4000}, {0.0, 50e-9, 0x0000}};

// The loaded form of a curve: the computed points rotated to start at the turning point and
// moved by the offset. The turning point is the lowest point of the return below the curve's
// first point (the first of equal ones), else the last point. False when a point would leave
// the DAC range.
struct Placed {
  int32_t turn = 0;
  int32_t ramp_start = 0;   // R: where the ramp starts in the loaded curve
  uint16_t offset_code = 0;
};
bool place(const std::vector<int32_t>& v, int32_t ramp, float* offset, int32_t amplitude, std::vector<uint16_t>* out,
           Placed* p) {
  const auto n = static_cast<int32_t>(v.size());
  int32_t turn = -1;
  for (int32_t i = ramp; i < n; ++i)
    if (v[static_cast<size_t>(i)] < v[0] && (turn < 0 || v[static_cast<size_t>(i)] < v[static_cast<size_t>(turn)]))
      turn = i;
  if (turn < 0) turn = n - 1;
  // no room for an offset when the ramp takes the whole range
  const double room = std::max(0.0, (kFullAmplitude - amplitude) / static_cast<double>(kFullAmplitude) * 100.0);
  if (std::fabs(*offset) > room) *offset = static_cast<float>(std::copysign(room, static_cast<double>(*offset)));
  const int64_t o = kRsxDacCentre + static_cast<int64_t>(std::trunc(static_cast<double>(*offset) * 0.01 * kCodesPerHundred));
  out->resize(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    const int64_t code = v[static_cast<size_t>((turn + j) % n)] + o;
    if (code < 0 || code > 0xFFFF) return false;
    (*out)[static_cast<size_t>(j)] = static_cast<uint16_t>(code);
  }
  p->turn = turn;
  p->ramp_start = n - turn;
  p->offset_code = static_cast<uint16_t>(o);
  return true;
}

// A centre code: the computed point `index` moved by the offset, when it lies in the DAC range.
bool centre_code(const std::vector<int32_t>& v, int32_t index, uint16_t offset_code, uint16_t* out) {
  const int64_t code = v[static_cast<size_t>(index)] + static_cast<int64_t>(offset_code);
  if (code < 0 || code > 0xFFFF) return false;
  *out = static_cast<uint16_t>(code);
  return true;
}

uint16_t read_status(int16_t mod_no) { return rsx_read_reg(mod_no, kRsxRegStatus); }

// Bits 0-3 of the state word from the status register (hardware only).
void refresh_state(int16_t mod_no) {
  RSXPriv& p = rsx_lib.rsx_priv[mod_no];
  if (!simulated())
    p.scan_state = static_cast<uint16_t>((p.scan_state & ~kStatusBits) | (read_status(mod_no) & kStatusBits));
}

// The first word of each bank rewritten between strobes of the curve output.
void write_first_points(int16_t mod_no, uint16_t x, uint16_t y) {
  rsx_set_control_field(mod_no, kRsxCurveStrobe, 0);
  rsx_write_curve_point(mod_no, 0, x);
  rsx_write_curve_point(mod_no, kRsxYBank, y);
  rsx_set_control_field(mod_no, kRsxCurveStrobe, kRsxCurveStrobe);
  rsx_set_control_field(mod_no, kRsxCurveStrobe, 0);
}

void load_line(int16_t mod_no, const ScanCurve& c) {
  const ScanRegisters& r = c.regs;
  rsx_set_control_field(mod_no, kRsxCurveStrobe, 0);
  rsx_write_reg(mod_no, kRsxRegPointClock, r.point_clock);
  rsx_write_reg(mod_no, kRsxRegPointsPerPixel, r.points_per_pixel);
  rsx_write_reg(mod_no, kRsxRegXLength, r.x_length);
  rsx_write_reg(mod_no, kRsxRegMultiplexPeriod, r.multiplex_period);
  rsx_write_reg(mod_no, kRsxRegXPhase, r.x_phase);
  rsx_write_reg(mod_no, kRsxRegXRampStart, r.x_ramp_start);
  rsx_write_reg(mod_no, kRsxRegXRampEnd, r.x_ramp_end);
  rsx_write_curve(mod_no, 0, c.x);
}

void load_frame(int16_t mod_no, const ScanCurve& c, bool parked) {
  const ScanRegisters& r = c.regs;
  rsx_write_reg(mod_no, kRsxRegYLength, r.y_length);
  rsx_write_reg(mod_no, kRsxRegYRampStart, r.y_ramp_start);
  rsx_write_reg(mod_no, kRsxRegYRampStart2, r.y_ramp_start);
  rsx_write_reg(mod_no, kRsxRegYRampEnd, r.y_ramp_end);
  rsx_write_curve(mod_no, kRsxYBank, c.y);
  if (!parked) rsx_set_control_field(mod_no, kRsxCurveStrobe, kRsxCurveStrobe);
}

}  // namespace

void rsx_limit_scan_value(double* t, uint16_t* code, int16_t lengthen) {
  const double v = std::isnan(*t) ? 1e-7 : std::clamp(*t, 1e-7, 81.915);
  const ClockRange* range = &kClockRanges[std::size(kClockRanges) - 1];
  for (const ClockRange& r : kClockRanges)
    if (v > r.above) {
      range = &r;
      break;
    }
  int64_t n = std::min<int64_t>(0x3FFF, round_int(v / range->unit));
  if (lengthen != 0 && n < 0x3FFF) ++n;
  *t = static_cast<double>(n) * range->unit;
  *code = static_cast<uint16_t>(range->bits | (n & 0x3FFF));
}

int16_t rsx_compute_scan_curve(const RSXdata& par_in, const RSX_Adjust_Para& adj, ScanCurve* out) {
  ScanCurve c;
  c.par = par_in;
  RSXdata& par = c.par;
  RSXScanInfo& info = c.info;
  // the limits of the parameters and adjust values keep every divisor positive; a record that
  // missed them is taken within them
  const int32_t s = std::max<int32_t>(1, adj.dac_step);
  const int32_t n = 1 << qd::lim(par.frame_size, 4, 11);
  const double max_zoom = std::max<double>(1.0, adj.max_zoom);

  // X ramp: at least two points per pixel, the zoom lowered toward 1 until they fit
  double zoom = std::max(1.0, std::isnan(par.zoom_factor) ? 1.0 : static_cast<double>(par.zoom_factor));
  int64_t a = round_int(kFullAmplitude / zoom);
  int64_t k = round_int(static_cast<double>(a) / s);
  if (k < 2 * n && zoom > 1.0) {
    while (k < 2 * n && zoom > 1.0) {
      zoom = std::max(1.0, zoom - 0.1);   // from 1.05 a step of 0.1 would pass below 1
      a = round_int(kFullAmplitude / zoom);
      k = round_int(static_cast<double>(a) / s);
    }
    par.zoom_factor = static_cast<float>(zoom);
  }
  const int64_t m = std::max<int64_t>(2, round_int(static_cast<double>(k) / n));
  k = m * n;
  if (k * s != a) {
    a = k * s;
    par.zoom_factor = static_cast<float>(static_cast<double>(kFullAmplitude) / static_cast<double>(a));
  }
  par.zoom_factor = qd::limf(par.zoom_factor, 1.0f, static_cast<float>(max_zoom));
  zoom = par.zoom_factor;

  info.pixels_per_line = static_cast<uint16_t>(n);
  const int32_t ny = par.scan_type != 0 ? 1 : n;
  info.lines_per_frame = static_cast<uint16_t>(ny);
  info.spare1 = info.spare2 = 0;

  // timing
  c.min_line_time = adj.min_line_time_zmax + (adj.min_line_time_z1 - adj.min_line_time_zmax) / zoom;
  info.flyback_time = adj.flyback_time_zmax + (adj.flyback_time_z1 - adj.flyback_time_zmax) / zoom;
  double t_min = c.min_line_time;
  double t = 0;
  if (par.scan_rate == 0) {
    t = t_min = 1.5 * c.min_line_time;
  } else {
    t = std::min(std::max(static_cast<double>(par.line_time), t_min), adj.max_line_time);
  }
  double d = ((t - info.flyback_time) / n) / static_cast<double>(m);
  int64_t p = 1;
  uint16_t code = 0;
  for (int pass = 0; pass < kTimingPasses; ++pass) {
    rsx_limit_scan_value(&d, &code, pass > 0 ? 1 : 0);
    info.pixel_time = static_cast<double>(m) * d;
    info.point_time = d;
    info.points_per_pixel = static_cast<uint16_t>(m);
    p = static_cast<int64_t>(std::min(std::trunc(info.flyback_time / d), 1e9));
    if (p * s >= 16384) p = 16383 / s;
    p = std::max<int64_t>(1, p);
    info.flyback_time = static_cast<double>(p) * d;
    t = static_cast<double>(k) * d + info.flyback_time;
    if (!(t < t_min && par.scan_rate != 0)) break;
  }
  par.line_time = static_cast<float>(t);
  info.line_period = t;
  c.regs.point_clock = code;

  // work buffers of a whole bank each
  std::vector<int32_t> xs, ys;
  if (!qd::try_resize(xs, kRsxBankPoints, "scan X curve") || !qd::try_resize(ys, kRsxBankPoints, "scan Y curve"))
    return rsx_fail(kRsxErrMemory);

  // X: the ramp with slope S, then a flyback that leaves +H and reaches -H with the ramp's slope
  const int64_t h = a / 2;
  const int64_t lx = k + p;
  xs.resize(static_cast<size_t>(lx));
  for (int64_t i = 0; i < k; ++i) xs[static_cast<size_t>(i)] = static_cast<int32_t>(i * s - h);
  for (int64_t j = 0; j < p; ++j) {
    const double v = static_cast<double>(s) *
                     (static_cast<double>(k + p) / (2 * kPi) * std::sin(2 * kPi * static_cast<double>(j) / static_cast<double>(p)) +
                      static_cast<double>(k / 2 - k * j / p));
    xs[static_cast<size_t>(k + j)] = static_cast<int32_t>(round_int(v));
  }
  // (the record is packed: its fields go by value, never by address)
  Placed px;
  float offset_x = par.offset_x;
  if (!place(xs, static_cast<int32_t>(k), &offset_x, static_cast<int32_t>(a), &c.x, &px) ||
      !centre_code(xs, static_cast<int32_t>(h / s), px.offset_code, &c.x_center))
    return rsx_fail(kRsxErrParValue);
  par.offset_x = offset_x;
  c.x_first = c.x[0];
  const int64_t r = px.ramp_start;
  const int64_t e = r + k;

  // phase of the pixel clock and the latency of the ramp's end
  const double rel = std::pow(info.pixel_time / kPhasePixelTime, adj.phase_exponent);
  const double half = static_cast<double>(lx / 2);
  const double shift = std::trunc(512.0 * adj.phase_delay / (rel * zoom * n));
  info.phase_shift = static_cast<int16_t>(std::isnan(shift) ? 0.0 : std::clamp(shift, -half, half));
  const int64_t latency = std::clamp<int64_t>(info.phase_shift + 2, 0, p / 2);

  ScanRegisters& regs = c.regs;
  regs.points_per_pixel = static_cast<uint16_t>(m - 2);
  regs.x_length = static_cast<uint16_t>(lx - 1);
  const int64_t dm = std::max<int64_t>(1, round_int((par.multiplex >> 2) * static_cast<double>(m) / 10000.0));
  regs.multiplex_period = static_cast<uint16_t>(dm - 1);
  int64_t ph = r - 1 + info.phase_shift;
  if (ph < 0) ph = lx + ph - 1;
  if (ph > lx - 1) ph = ph - lx - 1;
  regs.x_phase = static_cast<uint16_t>(ph);
  regs.x_ramp_start = static_cast<uint16_t>(r - 1);
  regs.x_ramp_end = static_cast<uint16_t>(e + latency - 1);

  // Y: a step per line, then a cosine return that ends on the first line, shortened so that
  // lines and return fit one bank
  const int64_t w = k + 2 * p - latency;
  int64_t ay = par.scan_type == 0 ? round_int(kFullAmplitude / zoom) : 1;
  const int64_t sy = std::max<int64_t>(1, ay / ny);
  ay = sy * ny;
  const int64_t hy = ay / 2;
  int64_t py = par.scan_type != 0 ? 0 : std::max<int64_t>(0, static_cast<int64_t>(adj.frame_flyback_lines) * w);
  py = std::min<int64_t>(py, kRsxBankPoints - ny);
  info.frame_flyback_time = static_cast<double>(py) * d;
  ys.resize(static_cast<size_t>(ny + py));
  for (int64_t i = 0; i < ny; ++i) ys[static_cast<size_t>(i)] = static_cast<int32_t>(i * sy - hy);
  const double y_last = ys[static_cast<size_t>(ny - 1)], y_first = ys[0];
  for (int64_t j = 1; j <= py; ++j) {
    const double v = y_last + (y_last - y_first) * (std::sin(kPi * static_cast<double>(j) / static_cast<double>(py) + kPi / 2) - 1) / 2;
    ys[static_cast<size_t>(ny - 1 + j)] = static_cast<int32_t>(round_int(v));
  }
  info.frame_time = ny * info.line_period + info.frame_flyback_time;
  Placed py_placed;
  float offset_y = par.offset_y;
  if (!place(ys, ny, &offset_y, static_cast<int32_t>(ay), &c.y, &py_placed) ||
      !centre_code(ys, static_cast<int32_t>(hy / sy), py_placed.offset_code, &c.y_center))
    return rsx_fail(kRsxErrParValue);
  par.offset_y = offset_y;
  c.y_first = c.y[0];
  regs.y_length = static_cast<uint16_t>(ny + py - 1);
  regs.y_ramp_start = static_cast<uint16_t>(py_placed.ramp_start - 1);
  regs.y_ramp_end = static_cast<uint16_t>(py_placed.ramp_start + ny - 1);

  c.ramp_points = static_cast<int32_t>(k);
  c.flyback_points = static_cast<int32_t>(p);
  c.x_turn = px.turn;
  c.y_return_points = static_cast<int32_t>(py);
  c.latency = static_cast<int32_t>(latency);
  *out = std::move(c);
  return 0;
}

int16_t RSX_prepare_scan_curve(int16_t mod_no) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  RSXPriv& priv = rsx_lib.rsx_priv[mod_no];
  uint16_t state = 0;
  (void)RSX_test_state(mod_no, &state);
  const bool was_scanning = (state & kScanningBit) != 0;
  const bool was_parked = (state & kRsxParkedBit) != 0;
  if (was_scanning) (void)RSX_stop_scan(mod_no);

  ScanCurve c;
  if (const int16_t rc = rsx_compute_scan_curve(rsx_lib.rsx[mod_no], rsx_lib.rsx_adj[mod_no], &c); rc != 0)
    return rc;   // nothing loaded; a stopped scan stays stopped on the old curve
  RSXdata& par = rsx_lib.rsx[mod_no];
  par.zoom_factor = c.par.zoom_factor;
  par.line_time = c.par.line_time;
  par.offset_x = c.par.offset_x;
  par.offset_y = c.par.offset_y;
  RSXScanInfo& info = rsx_lib.sc_info[mod_no];
  const int16_t curve_valid = info.curve_valid, info_word = info.info_word;
  info = c.info;
  info.curve_valid = curve_valid;
  info.info_word = info_word;
  priv.min_line_time = c.min_line_time;
  priv.point_time = c.info.point_time;
  priv.x_center = c.x_center;
  priv.x_first = c.x_first;
  priv.y_center = c.y_center;
  priv.y_first = c.y_first;

  const bool hardware = !simulated();
  if (hardware) load_line(mod_no, c);
  // the multiplex period follows the new pixel clock
  (void)rsx_set_parameter_value(mod_no, kRsxParMultiplex, par.multiplex);
  if (hardware) load_frame(mod_no, c, was_parked);
  info.curve_valid = 1;

  if (was_scanning) return RSX_start_scan(mod_no);
  if (was_parked) return RSX_park_beam(mod_no, 1, par.park_center, nullptr, nullptr);
  return 0;
}

int16_t RSX_start_scan(int16_t mod_no) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  RSXPriv& priv = rsx_lib.rsx_priv[mod_no];
  refresh_state(mod_no);
  if ((priv.scan_state & kScanningBit) != 0) return rsx_fail(kRsxErrStart);
  if (rsx_lib.sc_info[mod_no].curve_valid == 0) (void)RSX_prepare_scan_curve(mod_no);
  if (rsx_lib.sc_info[mod_no].curve_valid == 0) return rsx_fail(kRsxErrStart);
  rsx_lib.rsx[mod_no].park_center = static_cast<int16_t>(rsx_lib.rsx[mod_no].park_center & ~kRsxParkedBit);
  if (simulated()) {
    priv.sim_scanning = 1;
    priv.scan_state = 1;
    return 0;
  }
  rsx_set_control_field(mod_no, kRsxStartBit, kRsxStartBit);
  priv.scan_state = read_status(mod_no);
  if ((priv.scan_state & kStartedBits) == 0) return rsx_fail(kRsxErrStart);
  return 0;
}

int16_t RSX_stop_scan(int16_t mod_no) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  RSXPriv& priv = rsx_lib.rsx_priv[mod_no];
  if (simulated()) {
    priv.sim_scanning = 0;
    priv.scan_state = 2;
    return 0;
  }
  rsx_set_control_field(mod_no, kRsxStartBit, 0);
  refresh_state(mod_no);
  if ((priv.scan_state & kScanningBit) != 0) return rsx_fail(kRsxErrStop);
  rsx_set_control_field(mod_no, kRsxCurveStrobe, 0);
  rsx_set_control_field(mod_no, kRsxCurveStrobe, kRsxCurveStrobe);
  return 0;
}

int16_t RSX_test_state(int16_t mod_no, uint16_t* state) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  refresh_state(mod_no);
  if (state != nullptr) *state = rsx_lib.rsx_priv[mod_no].scan_state;
  return 0;
}

int16_t RSX_park_beam(int16_t mod_no, int16_t park, int16_t at_centre, float* x, float* y) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  RSXPriv& priv = rsx_lib.rsx_priv[mod_no];
  RSXdata& par = rsx_lib.rsx[mod_no];
  uint16_t state = 0;
  (void)RSX_test_state(mod_no, &state);
  const bool parked = (state & kRsxParkedBit) != 0;
  const bool hardware = !simulated();
  if ((park & 1) == 0) {
    if (!parked) return 0;
    priv.scan_state = static_cast<uint16_t>(priv.scan_state & ~kRsxParkedBit);
    par.park_center = static_cast<int16_t>(par.park_center & ~kRsxParkedBit);
    if (rsx_lib.sc_info[mod_no].curve_valid == 0) return RSX_prepare_scan_curve(mod_no);
    if (hardware) write_first_points(mod_no, priv.x_first, priv.y_first);
    return 0;
  }
  if ((state & kScanningBit) != 0) (void)RSX_stop_scan(mod_no);
  int64_t px = 0, py = 0;
  if ((at_centre & 1) == 0) {
    if (x != nullptr) par.park_offs_x = qd::limf(*x, -100.0f, 100.0f);
    if (y != nullptr) par.park_offs_y = qd::limf(*y, -100.0f, 100.0f);
    px = kRsxDacCentre + round_int(par.park_offs_x / 100.0 * kCodesPerHundred);
    py = kRsxDacCentre + round_int(par.park_offs_y / 100.0 * kCodesPerHundred);
  } else {
    // before any curve was prepared the centre codes are unknown (a centre is never code 0):
    // they come from the curve the parameters give, rather than a beam at the range's end
    if (priv.x_center == 0 && priv.y_center == 0) {
      ScanCurve c;
      if (const int16_t rc = rsx_compute_scan_curve(par, rsx_lib.rsx_adj[mod_no], &c); rc != 0) return rc;
      priv.x_center = c.x_center;
      priv.y_center = c.y_center;
    }
    px = priv.x_center;
    py = priv.y_center;
    par.park_offs_x = static_cast<float>((px - kRsxDacCentre) / static_cast<double>(kCodesPerHundred) * 100.0);
    par.park_offs_y = static_cast<float>((py - kRsxDacCentre) / static_cast<double>(kCodesPerHundred) * 100.0);
  }
  if (px < 0 || px > 0xFFFF || py < 0 || py > 0xFFFF) return rsx_fail(kRsxErrParValue);
  if (hardware) {
    write_first_points(mod_no, static_cast<uint16_t>(px), static_cast<uint16_t>(py));
    rsx_lib.sc_info[mod_no].curve_valid = 0;   // the first points of the curves are overwritten
  }
  priv.scan_state = static_cast<uint16_t>(priv.scan_state | kRsxParkedBit);
  par.park_center = static_cast<int16_t>(par.park_center | kRsxParkedBit);
  return 0;
}

int16_t RSX_get_scan_info(int16_t mod_no, RSXScanInfo* info) {
  if (const int16_t rc = rsx_check_module(mod_no, false); rc != 0) return rc;
  if (info == nullptr) return rsx_fail(kRsxErrParValue);
  *info = rsx_lib.sc_info[mod_no];
  return 0;
}

}  // namespace tpxm
