// The histogram windows' parameter blocks: their defaults at program start and the checks that
// bring a loaded setup's blocks (any revision, module type or hand edit) back into range, with
// the stored trace selections copied into the trace table.
#include "app/datadisplay/histogram_parameters.h"

#include <cstddef>

#include "app/datadisplay/window_checks.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/shell/program_start.h"

namespace tpxm {

namespace {

using namespace window_checks;

constexpr uint32_t kCountsFullScale = 65535;
constexpr double kMcstaEvtClock = 25e-9;  // s: the EVT modules' macro-time clock
constexpr int32_t kFirstRevisionWithFcsPoints = 842;

struct KindDefaults {
  int32_t flags;
  float time;
  double log_y_min;
  double y_max;
  int32_t log_x;
  double x_min;
  double x_max;  // FCS: time x 1000; MCS-TA: one bin, times the points
};

constexpr KindDefaults kDefaults[kNoOfHistWindows] = {
    {3, 1.0f, 0.001, 5.0, 1, 0.001, 1000.0},
    {1, 10.0f, 1e-8, 1.0, 0, 0.0, 100.0},
    {1, 10.0f, 1e-8, 1.0, 0, 0.001, 10.0},
    {1, 1.0f, 1, 65535, 0, 0.0, 1000.0},
    {1, 1.0f, 1, 65535, 0, 2.5e-8, 2.5e-8},
};

bool counts_kind(int kind) { return kind == kHstMcs || kind == kHstMcsta; }

int mcsta_points(uint16_t code_a) { return 1 << (2 * ((code_a >> 3) & 7)); }

// Y range of the FCS, FIDA and FILDA windows: the maximum and the minimum of the scale in use,
// at least `gap` apart. `keep_max` checks the maximum (default 5.0), else it is clamped.
struct YBounds {
  double log_max_lo, lin_max_lo, max_hi, log_min_lo, gap;
  bool keep_max;
};
constexpr YBounds kFcsY{0.003, 0.002, 500.0, 0.001, 0.002, true};
constexpr YBounds kFidaY{3e-8, 2e-8, 1.0, 1e-8, 2e-8, false};

void check_y(scale_par* s, const YBounds& y) {
  const double lo = s->log_y != 0 ? y.log_max_lo : y.lin_max_lo;
  const double v = s->maxcnt.value();
  const double max = y.keep_max ? checked(v, lo, y.max_hi, 5.0) : limit(v, lo, y.max_hi);
  s->maxcnt.set_value(max);
  if (s->log_y != 0) s->lbline.set_value(limit(s->lbline.value(), y.log_min_lo, max - y.gap));
  else s->bline.set_value(limit(s->bline.value(), 0.0, max - y.gap));
}

// The count scales of MCS and MCS-TA.
void check_counts(scale_par* s, int32_t flags) {
  const uint32_t y_max = s->maxcnt.count();
  const uint32_t full = y_max > kCountsFullScale && flags != 0 ? y_max : kCountsFullScale;
  s->count_ceiling.set_count(full);
  const uint32_t m = limit(y_max, 2u, full);
  s->maxcnt.set_count(m);
  s->bline.set_count(limit_either(s->bline.count(), 0, m - 2));
  s->lbline.set_count(limit_either(s->lbline.count(), 1, m - 2));
}

// The X range of a histogram window: the last X value kept within [hi_lo, hi_hi] (else
// `def_hi`), the first not below `lo_lo` and at least `gap` below the last.
void check_x(scale_par* s, double hi_lo, double hi_hi, double def_hi, double lo_lo, double gap) {
  const double hi = checked(s->x_last.value(), hi_lo, hi_hi, def_hi);
  s->x_last.set_value(hi);
  s->x_first.set_value(limit(s->x_first.value(), lo_lo, hi - gap));
}

// X range against the main graph's time axis (FILDA, MCS-TA); left alone without an axis.
void check_x_time_axis(scale_par* s) {
  const graph_window* g = active_gr;
  if (g == nullptr || g->points == 0 || g->x_last == 0.0) return;
  const double range = g->x_last * g->x_mult;
  const double step = range / g->points;
  check_x(s, 2 * step, range, range, s->x_log != 0 ? step : 0.0, step);
}

void check_fcs(hst_par_block* b, scale_par* s) {
  b->enable &= 0x23;
  b->time_par = checked(b->time_par, min_cortime, max_cortime, 1.0f);
  if (file_soft_revision < kFirstRevisionWithFcsPoints) b->mode = 15;
  const int tau = tau_bin > 0 ? tau_bin : 3;
  int c = b->mode & 0x7FFF;
  if (c == 0 || c % tau != 0) {
    c = tau * (c / tau + 1);
    // past 15 bits: the smallest multiple of tau_bin from 15 on, so that a second check keeps it
    if (c > 0x7FFF) c = tau * ((15 + tau - 1) / tau);
  }
  b->mode = static_cast<uint16_t>((b->mode & 0x8000) | c);
  s->count_ceiling.set_value(500.0);
  check_y(s, kFcsY);
  const double x_top = static_cast<double>(b->time_par) * 1000.0;
  check_x(s, 0.01, x_top, x_top, s->x_log != 0 ? 0.001 : 0.0, 1.0);
}

void check_fida_filda(int kind, hst_par_block* b, scale_par* s) {
  b->enable = limit(b->enable, 0, 1);
  if (kind == kHstFilda && evt_module != 0) b->enable = 0;
  b->time_par = checked(b->time_par, 0.009999f, 100.0f, 10.0f);
  s->count_ceiling.set_value(1.0);
  check_y(s, kFidaY);
  if (kind == kHstFida)
    check_x(s, 2.0, 100000.0, 100.0, 0.0, 1.0);
  else
    check_x_time_axis(s);
}

void check_mcs(hst_par_block* b, scale_par* s) {
  b->enable = limit(b->enable, 0, 1);
  b->time_par = checked(b->time_par, 0.009999f, 700.0f, 1.0f);
  check_counts(s, b->enable);
  check_x(s, 2.0, 100000.0, 100.0, 0.0, 1.0);
}

void check_mcsta(hst_par_block* b, scale_par* s) {
  b->enable = MCSTA_possible == 0 ? 0 : limit(b->enable, 0, 1);
  if (b->mode == 0) {
    b->mode = 0x26;
    b->mode_ext = 1;
  }
  const uint32_t multiplier = (uint32_t{b->mode} >> 8) * 65536u + b->mode_ext;
  float clock = static_cast<float>(kMcstaEvtClock);
  if (evt_module == 0) {
    uint32_t word = 0;
    get_MT_clock(static_cast<int>(sp_number(SP_MTCLK)), act_mod, &word, &clock);
  }
  b->time_par = clock * static_cast<float>(multiplier) * 1000.0f;
  check_counts(s, b->enable);
  check_x_time_axis(s);
}

void load_trace(int kind, int j) {
  hst_trace_setting& d = HSTpar[static_cast<size_t>(kind)].trace[j];
  const trace_2d& tp = traces[static_cast<size_t>(j)];
  trace_2d& t = traces[static_cast<size_t>((kind + 2) * kTracesPerKind + j)];
  const bool empty = d.active == 0 && d.curve == 0 && d.color == 0;
  if (!empty && (d.active == 0 || d.active == 1)) t.active = d.active;
  else t.active = d.active = tp.active;
  t.fit_on = kind == kHstFcs ? static_cast<int16_t>((FITset.trace_mask >> j) & 1) : 0;
  d.module = checked_module(d.module, tp.module);
  t.module = d.module;
  const auto curve_ok = [](int16_t c) { return c >= 1 && c <= max_curve; };
  if (!curve_ok(d.curve)) d.curve = static_cast<int16_t>(tp.curve);
  t.curve = d.curve;
  // The main window's traces have one curve each: a second curve out of range becomes the
  // template's curve, the auto-correlation of that channel.
  if (!curve_ok(d.curve2)) d.curve2 = static_cast<int16_t>(tp.curve);
  t.cross_chan = d.curve2;
  d.module2 = checked_module(d.module2, tp.module);
  t.cross_module = d.module2;
  if (empty) d.color = tp.colour;
  t.colour = d.color;
  if (d.points < 0) d.points = tp.npoints;
  t.npoints = d.points;
  if (fifo_module != 0) set_trace_hst_buffers(kind + 2, j);
}

}  // namespace

void init_hst_par_defaults() {
  for (int k = 0; k < kNoOfHistWindows; ++k) {
    hst_par_block& b = HSTpar[static_cast<size_t>(k)];
    const KindDefaults& d = kDefaults[k];
    scale_par& s = b.disp;
    set_display_defaults(&s);
    s.bline.set_value(0.0);
    b.enable = d.flags;
    b.time_par = d.time;
    s.x_log = d.log_x;
    s.x_first.set_value(d.x_min);
    s.x_last.set_value(k == kHstMcsta ? d.x_max * mcsta_points(b.mode) : d.x_max);
    if (counts_kind(k)) {
      s.lbline.set_count(static_cast<uint32_t>(d.log_y_min));
      s.maxcnt.set_count(static_cast<uint32_t>(d.y_max));
      s.count_ceiling.set_count(kCountsFullScale);
    } else {
      s.lbline.set_value(d.log_y_min);
      s.maxcnt.set_value(d.y_max);
    }
  }
}

void verifyHSTpar() {
  for (int k = 0; k < kNoOfHistWindows; ++k) {
    hst_par_block& b = HSTpar[static_cast<size_t>(k)];
    scale_par& s = b.disp;
    check_display(&s);
    switch (k) {
      case kHstFcs: check_fcs(&b, &s); break;
      case kHstFida:
      case kHstFilda: check_fida_filda(k, &b, &s); break;
      case kHstMcs: check_mcs(&b, &s); break;
      default: check_mcsta(&b, &s); break;
    }
    for (int j = 0; j < kTracesPerKind; ++j) load_trace(k, j);
  }
}

}  // namespace tpxm
