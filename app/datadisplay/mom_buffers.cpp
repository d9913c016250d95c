// The moment-window settings: their defaults, the checks that bring a loaded setup's records
// (any revision or hand edit) back into range with the moment traces loaded from them, and the
// moment frame buffers of the moments measurement.
#include "app/datadisplay/mom_buffers.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/datadisplay/window_checks.h"
#include "app/datafiles/meas_info.h"
#include "app/display/traces.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"

namespace tpxm {

MomWindowPar MOMpar[3] = {};
MomBufferConfig mbuf_cfg = {};
uint32_t* mom_frame[4] = {};
uint64_t mom_frame_words[4] = {};

namespace {

using namespace window_checks;

constexpr int kMomRecords = 3;
constexpr int kMomModules = 4;
constexpr int kMaxGates = 8;
constexpr int kMomTraceKind = 7;  // window kind of M0; M1 and M2 follow
constexpr uint32_t kCountsFullScale = 65535;
constexpr double kValuesFullScale = 65535.0;
constexpr int kMomentWordsPerChan = 5;
constexpr int kCounterWordsPerChan = 8;
constexpr int32_t kMinSteps = 8;
constexpr int32_t kMaxSteps = 65535;
constexpr int kMaxMomRchan = 16;

// An M0 count in its eight-byte place, the upper four bytes cleared.
void set_count(scale_slot* place, uint32_t v) {
  place->set_value(0.0);
  place->set_count(v);
}

void check_mom_display(MomWindowPar* r) {
  check_display(&r->scale);
  r->step_count = limit(r->step_count, kMinSteps, kMaxSteps);
}

void check_time_axis(MomWindowPar* r) {
  r->step_time = checked(r->step_time, 0.009999f, 700.0f, 1.0f);
  scale_par& s = r->scale;
  s.x_last.set_value(checked(s.x_last.value(), 2.0, 100000.0, 100.0));
  s.x_first.set_value(limit(s.x_first.value(), 0.0, s.x_last.value() - 1.0));
}

// The time windows of the moments mode on the grid of length / 256 points of the ADC
// resolution (a length that is no power of two takes the grid of the next lower one). The first
// point is limited before it is rounded down, so that a point beyond the axis lands on the grid
// and a second check keeps it.
void check_gates(MomWindowPar* r) {
  r->gate_count = limit<int16_t>(r->gate_count, 1, kMaxGates);
  r->gate_even = limit<int16_t>(r->gate_even, 0, 1);
  const int32_t adc = read_parameter(syst_params, SP_ADC_RE).i;
  const uint32_t length = adc > 0 ? static_cast<uint32_t>(adc) : 0;
  r->gate_length = length;
  uint32_t power = 1;
  while (power <= length / 2) power *= 2;
  const uint32_t mask = length > 256 ? (power >> 8) - 1 : 0;
  for (int i = 0; i < r->gate_count; ++i) {
    uint32_t& first = r->gate_points[i][0];
    uint32_t& last = r->gate_points[i][1];
    if (length > 0) first = std::min(first, length - 1);
    first &= ~mask;
    last |= mask;
    if (length > 0) last = std::min(last, length - 1);
  }
}

void check_m0(MomWindowPar* r) {
  r->flags &= 3;
  check_time_axis(r);
  scale_par& s = r->scale;
  const uint32_t max = s.maxcnt.count();
  const uint32_t full = max > kCountsFullScale && r->flags != 0 ? max : kCountsFullScale;
  set_count(&s.count_ceiling, full);
  const uint32_t m = limit(max, 2u, full);
  set_count(&s.maxcnt, m);
  set_count(&s.bline, limit_either(s.bline.count(), 0, m - 2));
  set_count(&s.lbline, limit_either(s.lbline.count(), 1, m - 2));
  check_gates(r);
}

// M1 and M2. The log minimum keeps at least 0.001 even when the maximum leaves no room above it,
// so that a log axis never gets a minimum of 0.
void check_m12(MomWindowPar* r) {
  r->flags = limit(r->flags, 0, 1);
  check_time_axis(r);
  scale_par& s = r->scale;
  const double max = s.maxcnt.value();
  const double full = max > kValuesFullScale && r->flags != 0 ? max : kValuesFullScale;
  s.count_ceiling.set_value(full);
  const double m = limit(max, 2.0, full);
  s.maxcnt.set_value(m);
  s.bline.set_value(limit(s.bline.value(), 0.0, m - 2.0));
  s.lbline.set_value(limit(s.lbline.value(), 0.001, m - 2.0));
}

// Trace slot t of record w into the trace table, with the main window's trace t as defaults.
void load_trace(int w, int t) {
  MomWindowPar& r = MOMpar[w];
  MomTraceSetting& s = r.trace[t];
  const trace_2d& def = traces[static_cast<size_t>(t)];
  trace_2d& tr = traces[static_cast<size_t>((kMomTraceKind + w) * kTracesPerKind + t)];
  const bool empty = s.active == 0 && s.rchan == 0 && s.color == 0;
  if (!empty && (s.active == 0 || s.active == 1)) tr.active = s.active;
  else tr.active = s.active = def.active;
  tr.fit_on = 0;
  s.module = checked_module(s.module, def.module);
  tr.module = s.module;
  if (s.rchan < 1 || s.rchan > kMaxMomRchan) s.rchan = 1;
  tr.x_win = s.rchan;
  if (s.gate < 1 || s.gate > r.gate_count) s.gate = 1;
  // the gate's counter is also the M0 trace's sub-curve within its channel
  tr.t_win = static_cast<int16_t>(s.gate);
  tr.curve = s.rchan;
  tr.cross_module = s.module;
  if (empty) s.color = def.colour;
  tr.colour = s.color;
  if (s.points < 0) s.points = def.npoints;
  tr.npoints = s.points;
  if (module_118 != 0) set_trace_hst_buffers(kMomTraceKind + w, t);
}

void take_step_count() {
  no_of_steps = MOMpar[0].step_count;
  for (int m = 0; m < kMomModules; ++m) {
    meas_info_block* d = m_cur_meas_info[static_cast<size_t>(m)];
    if (mod_active[static_cast<size_t>(m)] != 0 && d != nullptr)
      put_meas_info_u16(d, mi::kSteps, static_cast<uint16_t>(no_of_steps));
  }
  steps = limit(steps, 0, no_of_steps - 1);
}

void free_frame(int m) {
  std::free(mom_frame[m]);
  mom_frame[m] = nullptr;
  mom_frame_words[m] = 0;
}

}  // namespace

uint32_t* mom_frame_in_layout(int m) {
  if (m < 0 || m >= kMomModules || mom_frame[m] == nullptr) return nullptr;
  const uint64_t words = uint64_t(std::max(mbuf_cfg.steps, 0)) * uint64_t(std::max(mbuf_cfg.channels, 0)) *
                         uint64_t(std::max(mbuf_cfg.words_per_chan, 0));
  return words != 0 && words == mom_frame_words[m] ? mom_frame[m] : nullptr;
}

void init_mom_par_defaults() {
  for (int w = 0; w < kMomRecords; ++w) {
    MomWindowPar& r = MOMpar[w];
    scale_par& s = r.scale;
    r.flags = w == 0 ? 3 : 1;
    r.step_time = 1.0f;
    if (w == 0) {
      set_count(&s.maxcnt, kCountsFullScale);
      set_count(&s.lbline, 1);
      set_count(&s.bline, 0);
      set_count(&s.count_ceiling, kCountsFullScale);
      r.gate_count = 1;
      r.gate_even = 1;
      r.gate_length = 4096;
      for (auto& g : r.gate_points) {
        g[0] = std::min<uint32_t>(g[0], 4095);
        g[1] = std::min<uint32_t>(g[1], 4095);
      }
    } else {
      s.maxcnt.set_value(kValuesFullScale);
      s.lbline.set_value(1e-8);
      s.bline.set_value(0.0);
    }
    set_display_defaults(&s);
    s.x_first.set_value(0.0);
    s.x_last.set_value(1000.0);
    s.x_log = 0;
    r.step_count = 128;
  }
}

void verifyMOMpar() {
  for (int w = 0; w < kMomRecords; ++w) {
    MomWindowPar& r = MOMpar[w];
    check_mom_display(&r);
    if (w == 0) check_m0(&r);
    else check_m12(&r);
    for (int t = 0; t < kTracesPerKind; ++t) load_trace(w, t);
  }
  if (moments_mode != 0) take_step_count();
}

void allocate_mom_buffer(int force) {
  const int32_t with_counters = (MOMpar[0].flags & 2) != 0 ? 1 : 0;
  if (force == 0 && (mbuf_cfg.frames_in_use != 0 ||
                     (mbuf_cfg.channels == ncx && mbuf_cfg.steps == no_of_steps &&
                      mbuf_cfg.with_counters == with_counters)))
    return;
  mbuf_cfg.channels = ncx;
  mbuf_cfg.steps = no_of_steps;
  mbuf_cfg.with_counters = with_counters;
  mbuf_cfg.frames_in_use = 0;
  mbuf_cfg.words_per_chan = kMomentWordsPerChan + kCounterWordsPerChan * with_counters;
  const uint64_t words = ncx > 0 && no_of_steps > 0
                             ? uint64_t(ncx) * uint64_t(no_of_steps) * uint64_t(mbuf_cfg.words_per_chan)
                             : 0;
  for (int m = 0; m < kMomModules; ++m) {
    if (mod_active[static_cast<size_t>(m)] == 0) continue;
    free_frame(m);
    if (words == 0 || words > std::numeric_limits<size_t>::max() / 4) continue;
    mom_frame[m] = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(words), 4));
    if (mom_frame[m] != nullptr) mom_frame_words[m] = words;
  }
}

void mom_buffers_reset() {
  for (int m = 0; m < kMomModules; ++m) free_frame(m);  // allocate_mom_buffer takes them with calloc
  for (MomWindowPar& p : MOMpar) p = MomWindowPar{};
  mbuf_cfg = MomBufferConfig{};
}

}  // namespace tpxm
