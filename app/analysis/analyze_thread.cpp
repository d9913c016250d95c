// The photon-analysis task of one analysis slot: the next portion of the slot's photon buffer
// into the channel lists, the module's times and used-channel list, then the calculators of
// every used channel that a trace or graph window shows.
#include "app/analysis/analyze_thread.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/decay_calc.h"
#include "app/analysis/evt_tdc_pair.h"
#include "app/analysis/fcs_auto.h"
#include "app/analysis/fcs_cross.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/histogram_init.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcs_trace.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/analysis/record_decode.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/measure/stop_interrupt.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/error_report.h"
#include "platform/threads/threads.h"

namespace tpxm {

namespace {

constexpr const char* kRemainTitle = "Calculating histograms for remaining photons";
constexpr int kHoldPhotons = 500;  // FCS waits for more than this many new photons
constexpr int kFcsTraceKind = 2;   // trace kinds: 0 decay curves, 2 FCS, 2 + b FIDA .. MCS-TA

// What one run keeps while it goes.
struct run_state {
  int m = 0;            // the slot
  int pm = 0;           // the module
  int kind = 0;         // Cmt_mod_no at entry
  bool inline_run = false;
  int show = 0;         // calculators show their own progress
  fcs_module_state* s = nullptr;   // slot record
  fcs_module_state* mr = nullptr;  // module record
  int image_kind = 1;
  int chan_offset = 0;
  int ref_chan = -1;
  int ref_index = 0;
  uint32_t n = 0;
  int last_chan = -1;
  bool hold = false;
  std::array<int, kTracesPerKind> trace_state{};
  int tcspc_cnt = 0, msc_cnt = 0;
  std::vector<int32_t> chans;  // the run's snapshot of the used-channel list
};

bool armed_word(int word) { return (word & (evt_module != 0 ? 0x4080 : 0x80)) != 0; }

// The per-module tables hold the four modules; slots 4..7 without EVT modules are their own
// module records and count as unarmed modules whose photon files are not exhausted.
int16_t module_state_of(int pm) {
  return static_cast<size_t>(pm) < mod_state.size() ? mod_state[static_cast<size_t>(pm)] : 0;
}
bool file_done(int pm) {
  return static_cast<size_t>(pm) < replay_finished.size() &&
         replay_finished[static_cast<size_t>(pm)] != 0;
}

bool fcs_enabled() {
  return (HSTpar[kHstFcs].enable & 2) != 0 && fifo_mode != 0 && fifo_image_mode == 0;
}

trace_2d& trace_of(int kind, int t) {
  return traces[static_cast<size_t>(kind * kTracesPerKind + t)];
}

bool trace_on(const trace_2d& t, int pm, int ch) {
  return t.active != 0 && t.module == pm && t.curve == ch + 1;
}

replay_log_record& pending(int pm) { return replay_log_rec[static_cast<size_t>(pm)]; }

void drop_pending(int pm, uint32_t kind) {
  if (pending(pm).kind == kind) pending(pm).kind = 0;
}

void reset_dialog(const run_state* r) {
  if (!r->inline_run) return;
  const int h = prog_hndl.load();
  if (h > 0 && fifo_stop_action.load() != 2) (void)ResetProgressDlg(h, kRemainTitle);
}

void mark(int16_t* table, size_t index, int16_t value) {
  if (table != nullptr) std::atomic_ref<int16_t>(table[index]).store(value, std::memory_order_release);
}

int16_t* used(const std::array<int16_t*, kModuleSlots>& t, int pm) {
  return static_cast<size_t>(pm) < t.size() ? t[static_cast<size_t>(pm)] : nullptr;
}

void lower_if(chan_list_rec* rec, uint32_t pos) {
  if (no_diff_lists_files != 0) lower_low_water(rec, pos);
}

// Photons of `rec` beyond position `pos` (unsigned difference).
uint32_t beyond(const chan_list_rec& rec, uint32_t pos) {
  return std::atomic_ref<const uint32_t>(rec.photon_cnt).load(std::memory_order_acquire) - pos;
}

// Where the slot's next portion of photon records starts in its buffer, and how many records it
// takes.
size_t portion_start(run_state* r) {
  fcs_module_state* s = r->s;
  const uint64_t analysed = s->rec_analysed.load();
  const uint64_t buf_start = s->rec_buf_start.load();
  const auto words = static_cast<int64_t>(phot_buf_size / 2);
  int64_t offset = 0;
  if (analysed >= buf_start) {
    offset = static_cast<int32_t>(static_cast<uint32_t>(analysed) - static_cast<uint32_t>(buf_start)) *
             static_cast<int64_t>(words_per_frame);
    if (offset < 0 || offset >= words) {
      offset = 0;
      s->buf_offset.store(0);
    }
  } else {
    if (s->buf_offset.load() >= words) s->buf_offset.store(0);
    offset = s->buf_offset.load();
  }
  return static_cast<size_t>(offset);
}

uint32_t portion_size(run_state* r) {
  fcs_module_state* s = r->s;
  const uint64_t analysed = s->rec_analysed.load();
  const uint32_t wpf = std::max<uint32_t>(words_per_frame, 1);
  uint32_t n = 0;
  if (r->kind == -2) {
    n = static_cast<uint32_t>(s->rec_buf_start.load() - analysed);
    n = std::min(n, max_ph_read / (5 * wpf));
  } else {
    n = static_cast<uint32_t>(s->rec_read.load() - analysed);
    if (r->kind >= 0) {
      const uint32_t f = armed_word(module_state_of(r->pm)) ? 5 : 1;
      n = std::min(n, max_ph_read / (wpf * f * 2));
    }
  }
  const uint64_t limit = s->rec_limit.load();
  if (limit != 0) {
    if (analysed < limit && analysed + n > limit) n = static_cast<uint32_t>(limit - analysed);
    if (analysed >= limit) {
      if (s->limit_state.load() == 0) s->limit_state.store(1);
      if (s->limit_state.load() == 2) n = 0;
    }
  }
  return n;
}

// Moves the buffer offset and the analysed (and, for FIFO images, calculated) record counts on
// after `i` records were decoded.
void advance(run_state* r, uint32_t i) {
  fcs_module_state* s = r->s;
  const uint64_t read = s->rec_read.load();
  const uint64_t analysed = s->rec_analysed.load();
  const auto words = static_cast<int64_t>(phot_buf_size / 2);
  if (r->kind == -2 && analysed + i >= s->rec_buf_start.load()) {
    s->buf_offset.store(0);
  } else {
    int64_t off = s->buf_offset.load() + int64_t{i} * words_per_frame;
    if (off >= words) off = 0;
    s->buf_offset.store(static_cast<int32_t>(off));
  }
  s->rec_analysed.store(std::min(analysed + i, read));
  if (fifo_image_mode != 0 && evt_module == 0 && r->image_kind == 1)
    s->rec_calculated.store(std::min(s->rec_calculated.load() + i, read));
}

// The used-channel list rebuilt into a fresh list, published whole; the channels that
// received their first photons are cleared for the calculators and get a new lock. 0, or -3
// when the new list cannot be had.
int rebuild_used_channels(run_state* r, record_decode_ctx* dc) {
  fcs_module_state* mr = r->mr;
  const int rchan = max_fifo_rchan;
  std::vector<int32_t> old(mr->used_chan, mr->used_chan + std::max(mr->no_of_used_chan, 0));
  auto* fresh = static_cast<int32_t*>(std::calloc(static_cast<size_t>(std::max(rchan, 1)), sizeof(int32_t)));
  if (fresh == nullptr) {
    (void)error("NOT_ALLOC", "AnalyzeThreadFunc");
    return -3;
  }
  int cnt = 0;
  for (int ch = 0; ch < rchan; ++ch) {
    chan_list_rec& cr = mr->chan[ch];
    if (std::atomic_ref<uint32_t>(cr.photon_cnt).load(std::memory_order_acquire) == 0) continue;
    fresh[cnt++] = ch;
    // The TDC start offset goes into a channel's first entry once, by the thread that appends
    // to the channel: the other TDC's slot may be appending to it (and moving its list) now.
    if (evt_module != 0 && mr->evt_tdc_pair != 0 &&
        std::atomic_ref<uint64_t>(cr.appender).load(std::memory_order_relaxed) == this_thread_tag()) {
      const int e = record_decode_tdc_offset(dc, ch);
      if (e != 0) {
        std::free(fresh);
        return e;
      }
    }
    if (std::find(old.begin(), old.end(), ch) != old.end()) continue;
    const auto c = static_cast<size_t>(ch);
    for (const auto* t : {&used_fida, &used_filda, &used_msc_img, &used_tcspc, &used_msc})
      mark(used(*t, r->pm), c, 0);
    if (int16_t* f = used(used_fcs, r->pm); f != nullptr)
      for (int q = 0; q < 4; ++q) {
        const size_t base = static_cast<size_t>(q) * static_cast<size_t>(fcs_mod_offs) / 2 +
                            c * static_cast<size_t>(rchan);
        for (int k = 0; k < rchan; ++k) mark(f, base + static_cast<size_t>(k), 0);
      }
    store_count(cr.cross_phot_cnt, 0);
    store_count(cr.fcs_phot_cnt, 0);
    cr.fida_pos = 0;
    cr.filda_pos = 0;
    cr.fida_used = 0;
    cr.chan_no = static_cast<int16_t>(ch);
    cr.mod_no = r->pm;
    if (cr.lock != 0) {
      (void)plat::threads::lock_discard(cr.lock);
      cr.lock = 0;
    }
    if (evt_thread_lock != 0) (void)plat::threads::lock_new(&cr.lock);
  }
  for (int k = 0; k < cnt; ++k)
    std::atomic_ref<int32_t>(mr->used_chan[k]).store(fresh[k], std::memory_order_relaxed);
  std::atomic_ref<int32_t>(mr->no_of_used_chan).store(cnt, std::memory_order_release);
  std::free(fresh);
  return 0;
}

// After decoding: the last photon time, whether the FCS is held back until enough time is
// collected, and the used-channel list (the caller holds evt_thread_lock when it exists).
int update_times_and_lists(run_state* r, record_decode_ctx* dc) {
  fcs_module_state* mr = r->mr;
  mr->last_chan = r->last_chan;
  mr->last_phot_time = get_phot_time(phot[static_cast<size_t>(r->m)], r->last_chan, mr);
  if (evt_module != 0 && r->m >= 4) {
    r->s->last_phot_time = mr->last_phot_time;
    if (r->last_chan >= 0) r->s->last_chan = r->last_chan;
  }
  r->hold = false;
  if (fcs_enabled()) {
    const double t = double(HSTpar[kHstFcs].time_par) * 0.001;
    const double span = mr->fcs_mode > kFcsMultiTau ? 2 * t : t;
    r->hold = mr->last_phot_time - mr->fcs_hold_time < mr->max_corr_time + span;
    if (r->hold && replay_log_file[static_cast<size_t>(r->pm)] > 0 && pending(r->pm).kind >= 2)
      r->hold = false;
    if (r->hold) {
      mr->fcs_calc_time = 0;
    } else {
      mr->fcs_calc_time = mr->last_phot_time - t;
      mr->fcs_calc_ticks = mr->fcs_calc_time / (double(uint32_t(mr->mt_clock)) * mr->time_unit);
      if (evt_module != 0 && mr->evt_tdc_pair != 0 && evt_dither_active == 0)
        mr->fcs_calc_ticks /= 2;
    }
  }
  return rebuild_used_channels(r, dc);
}

// Whether any calculation can run at all with the windows and modes now set.
bool calculation_gate(const run_state* r) {
  const bool evt = evt_module != 0;
  const int flags = HSTpar[kHstFcs].enable;
  bool any_block = (flags & 2) != 0;
  for (int b = kHstFida; b <= kHstMcsta; ++b) any_block = any_block || HSTpar[size_t(b)].enable != 0;
  if (fifo_mode != 0 && fifo_image_mode == 0 && any_block) return true;
  if (fifo_image_mode != 0 && (evt || r->image_kind == 2)) return true;
  return evt_mode > 0x20 && (((flags & 1) != 0 && fifo_image_mode == 0) || (fifo_mode == 0 && evt));
}

// The graph window w (0..7) whose routing-X window holds channel ch; with `mcs3d`, only windows
// whose display parameters show an MCS 3D trace.
int window_of_channel(int ch, bool mcs3d) {
  for (int w = 0; w < kNoOfGraphPars; ++w) {
    const graph_window& g = grdata[static_cast<size_t>(graph_window_record(w))];
    if (g.open == 0 || g.style3d == nullptr) continue;
    if (mcs3d && GRpar[static_cast<size_t>(w)].mcs3d <= 0) continue;
    const int x = g.style3d->xwin;
    if (x < 1 || x > 8) continue;
    const window_interval& iv = wind[0].win[static_cast<size_t>(x - 1)];
    const auto c = static_cast<uint32_t>(ch);
    if (iv.first <= c && c <= iv.last) return w;
  }
  return -1;
}

// The calculators find their channels by index in the module's used-channel list, which the
// other TDC's slot rebuilds under evt_thread_lock (an inserted channel moves the later ones).
// With that lock each call runs holding it, with the indices of channel ch (the run's index k)
// and of the partner ch2 (index j, -1 none) looked up again in the list as it stands; a channel
// no longer listed has nothing to do (-1). Without it the run's indices are the list's. The
// calculator lets the lock go while its events run (it has found its channel records by then),
// so that a callback of those events can wait for the other TDC's pool run.
template <class Calc>
int call_at(const run_state* r, int ch, int k, int ch2, int j, Calc calc) {
  if (evt_module == 0 || evt_thread_lock == 0) return calc(k, j);
  const EvtLockHold hold;
  const fcs_module_state* mr = r->mr;
  const auto index_of = [mr](int c) {
    for (int i = 0; i < mr->no_of_used_chan; ++i)
      if (mr->used_chan[i] == c) return i;
    return -1;
  };
  const int k_now = index_of(ch);
  const int j_now = ch2 >= 0 ? index_of(ch2) : j;
  return k_now < 0 || j_now < 0 ? -1 : calc(k_now, j_now);
}

// The FCS of channel ch at index k. The calculator's result, or 0.
int fcs_step(run_state* r, int ch, int k) {
  fcs_module_state* mr = r->mr;
  chan_list_rec& cr = mr->chan[ch];
  int kind = 0, t = 0, j = 0;
  for (t = 0; t < kTracesPerKind && kind == 0; ++t) {
    const trace_2d& tr = trace_of(kFcsTraceKind, t);
    if (!trace_on(tr, r->pm, ch) || tr.cross_module != tr.module) continue;
    if (tr.cross_chan == ch + 1) {
      cr.chan_no = static_cast<int16_t>(ch);
      cr.mod_no = r->pm;
      r->trace_state[size_t(t)] = 1;
      kind = 1;
      break;
    }
    for (j = 0; j < static_cast<int>(r->chans.size()); ++j)
      if (tr.cross_chan == r->chans[size_t(j)] + 1) break;
    if (j == static_cast<int>(r->chans.size())) continue;
    cr.chan_no = static_cast<int16_t>(r->chans[size_t(j)]);
    cr.mod_no = r->pm;
    bool taken = false;
    for (int e = 0; e < t; ++e) {
      const trace_2d& o = trace_of(kFcsTraceKind, e);
      taken = taken || (o.active != 0 && r->trace_state[size_t(e)] == 2 && o.cross_module == tr.cross_module &&
                        o.cross_chan == tr.cross_chan);
    }
    if (taken) continue;
    r->trace_state[size_t(t)] = 2;
    kind = 2;
    break;
  }
  if (kind == 0) return 0;
  if (prog_hndl.load() > 0) {
    reset_dialog(r);
  } else if (r->inline_run && r->n == 0 && !armed_word(tpx_state) && r->kind == -1 &&
             (measure_in_progress == 0 || (cycles == 0 && repeat == 0))) {
    prog_hndl.store(CreateProgressDlg(meas_panel, kRemainTitle, "", 1, 3, "__Cancel"));
  }
  const size_t base = static_cast<size_t>(r->pm) * static_cast<size_t>(fcs_mod_offs) / 2 +
                      static_cast<size_t>(ch) * static_cast<size_t>(max_fifo_rchan);
  cr.calc_marks |= static_cast<uint32_t>(t << 8 | kind);
  const bool done = file_done(r->pm);
  const uint32_t kinds = pending(r->pm).kind;
  const bool few = beyond(cr, cr.fcs_phot_cnt) <= kHoldPhotons;
  chan_list_rec* partner = kind == 2 ? &mr->chan[cr.chan_no] : nullptr;
  if (!done && (r->hold || few)) {
    lower_if(&cr, cr.fcs_phot_cnt);
    if (partner != nullptr) lower_if(partner, cr.cross_phot_cnt);
    if (few && (kinds == 2 || kinds == 3)) pending(r->pm).kind = 0;
    return 0;
  }
  const bool mt = mr->fcs_mode > kFcsMultiTau;
  int16_t* f = used(used_fcs, r->pm);
  if (kind == 1) {
    const int res = call_at(r, ch, k, -1, 0, [&](int ki, int) {
      return mt ? calculate_auto_mtfcs(mr, r->pm, ki, 0, r->show)
                : calculate_auto_fcs(mr, r->pm, ki, 0, r->show);
    });
    if (res == 0) mark(f, base + static_cast<size_t>(ch), -1);
    if (pending(r->pm).kind == 3 && (pending(r->pm).data[0] & 0xFF) == uint32_t(ch) &&
        beyond(cr, cr.fcs_phot_cnt) <= kHoldPhotons)
      pending(r->pm).kind = 0;
    return res;
  }
  if (beyond(*partner, cr.cross_phot_cnt) <= kHoldPhotons && !done && pending(r->pm).kind != 2) {
    lower_if(&cr, cr.fcs_phot_cnt);
    lower_if(partner, cr.cross_phot_cnt);
    return 0;
  }
  const int res = call_at(r, ch, k, cr.chan_no, j, [&](int ki, int ji) {
    return mt ? calculate_cross_mtfcs(ki, ji, r->pm, r->pm, r->show)
              : calculate_cross_fcs(ki, ji, r->pm, r->pm, r->show);
  });
  if (res == 0) mark(f, base + static_cast<size_t>(cr.chan_no), -1);
  const uint32_t pair = uint32_t(ch) | uint32_t(cr.chan_no) << 8;
  if (pending(r->pm).kind == 2 && (pending(r->pm).data[0] & 0xFFFF) == pair &&
      beyond(*partner, cr.cross_phot_cnt) <= kHoldPhotons)
    pending(r->pm).kind = 0;
  return res;
}

// FIDA, FILDA, MCS and MCS-TA of channel ch at index k. -3 ends the run.
int histogram_steps(run_state* r, int ch, int k, bool first, int* result) {
  fcs_module_state* mr = r->mr;
  const size_t c = static_cast<size_t>(ch);
  for (int b = kHstFida; b <= kHstMcsta; ++b) {
    if (HSTpar[size_t(b)].enable == 0) {
      if (first && phot_from_file != 0) drop_pending(r->pm, uint32_t(3 + b));
      continue;
    }
    int t = 0;
    while (t < kTracesPerKind && !trace_on(trace_of(2 + b, t), r->pm, ch)) ++t;
    if (t == kTracesPerKind) continue;
    reset_dialog(r);
    mr->chan[ch].calc_marks |= static_cast<uint32_t>(t << 8 | 4);
    int res = 0;
    int16_t* table = nullptr;
    switch (b) {
      case kHstFida:
        res = call_at(r, ch, k, -1, 0,
                      [&](int ki, int) { return calculate_fida(mr, r->pm, ki, 0, r->show); });
        table = used(used_fida, r->pm);
        break;
      case kHstFilda:
        res = call_at(r, ch, k, -1, 0,
                      [&](int ki, int) { return calculate_filda(mr, r->pm, ki, 0, r->show); });
        table = used(used_filda, r->pm);
        break;
      case kHstMcs:
        res = call_at(r, ch, k, -1, 0,
                      [&](int ki, int) { return calculate_mt(mr, r->pm, ki, 0, r->show); });
        table = used(used_mt, r->pm);
        break;
      default:
        res = call_at(r, ch, k, -1, 0,
                      [&](int ki, int) { return calculate_mcsta(mr, r->pm, ki, 0, r->show); });
        table = used(used_msc, r->pm);
        break;
    }
    *result = res;
    if (res == 0) mark(table, c, -1);
    if (res == -3) return -3;
  }
  return 0;
}

// The EVT decay of channel ch at index k against the reference channel.
int decay_step(run_state* r, int ch, int k) {
  if (r->ref_chan < 0 || ch == r->ref_chan) return 0;
  fcs_module_state* mr = r->mr;
  int index = -1;
  trace_2d* found = nullptr;
  if (fifo_image_mode != 0) {
    index = window_of_channel(ch, false);
  } else {
    for (int t = 0; t < kTracesPerKind && index < 0; ++t)
      if (trace_on(trace_of(0, t), r->pm, ch)) {
        index = t;
        found = &trace_of(0, t);
      }
  }
  if (index < 0) return 0;
  const bool tcspc = (evt_mode & 0x40) != 0;
  reset_dialog(r);
  (tcspc ? r->tcspc_cnt : r->msc_cnt) += 1;
  if (measure_in_progress != 0 && found != nullptr) found->valid = 0;
  mr->chan[ch].calc_marks |= static_cast<uint32_t>(index << 8 | (tcspc ? 1 : 2) << 3);
  const int res = call_at(r, ch, k, r->ref_chan, r->ref_index, [&](int ki, int ri) {
    return tcspc ? calculate_tcspc_decay(r->pm, ki, ri, 0, r->show)
                 : calculate_msc_decay(r->pm, ki, ri, 0, r->show);
  });
  if (res == 0) mark(used(tcspc ? used_tcspc : used_msc, r->pm), static_cast<size_t>(ch), -1);
  lower_if(&mr->chan[r->ref_chan], mr->chan[ch].decay_pos2);
  return res;
}

// The MCS image of channel ch at index k.
int mcs_image_step(run_state* r, int ch, int k) {
  fcs_module_state* mr = r->mr;
  drop_pending(r->pm, 7);
  const int ref = mr->mcsta_ref_chan;
  if (ref < 0 || ref >= max_fifo_rchan + 4 || std::atomic_ref<uint32_t>(mr->chan[ref].photon_cnt).load() == 0) return 0;
  const int w = window_of_channel(ch, true);
  if (w < 0) return 0;
  mr->chan[ch].calc_marks |= static_cast<uint32_t>(w << 8 | 8);
  const int res = call_at(r, ch, k, -1, 0, [&](int ki, int) {
    return calculate_mcsta_img(mr, r->pm, ki, 0, r->show);
  });
  if (res == 0) mark(used(used_msc_img, r->pm), static_cast<size_t>(ch), -1);
  return res;
}

// The calculations of every used channel: the reference channel, FCS marks and pending file
// requests first, then each channel's FCS, histograms, EVT decay and MCS image. The run's result.
int calculate(run_state* r) {
  fcs_module_state* mr = r->mr;
  r->ref_chan = -1;
  r->ref_index = 0;
  if (evt_mode != 0) {
    if (evt_mode > 0x20) {
      const int want = (evt_mode & 0x40) != 0 ? mr->tcspc_ref_chan : mr->msc_ref_chan;
      for (size_t k = 0; k < r->chans.size(); ++k)
        if (r->chans[k] == want) {
          r->ref_chan = want;
          r->ref_index = static_cast<int>(k);
          mr->chan[want].low_water = 0;
          break;
        }
    }
  }
  if (no_diff_lists_files != 0)
    for (const int32_t ch : r->chans) mr->chan[ch].low_water = 0;
  r->trace_state.fill(0);
  const bool fcs = fcs_enabled();
  if (fcs) {
    for (const int32_t ch : r->chans) {
      for (int t = 0; t < kTracesPerKind; ++t) {
        const trace_2d& tr = trace_of(kFcsTraceKind, t);
        if (!trace_on(tr, r->pm, ch) || tr.cross_module != tr.module) continue;
        int kind = tr.cross_chan == ch + 1 ? 1 : 0;
        if (kind == 0)
          for (const int32_t c2 : r->chans) kind = kind != 0 || tr.cross_chan == c2 + 1 ? 2 : 0;
        if (kind == 0) continue;
        mr->chan[ch].calc_marks |= static_cast<uint32_t>(t << 8 | kind);
        break;
      }
    }
  }
  if (phot_from_file != 0 && (pending(r->pm).kind == 2 || pending(r->pm).kind == 3)) {
    const uint32_t pk = pending(r->pm).kind;
    const auto want = static_cast<int32_t>(pending(r->pm).data[0] & 0xFF);
    for (const int32_t ch : r->chans) {
      if (ch != want) continue;
      const uint32_t marks = mr->chan[ch].calc_marks & 3;
      if ((pk == 2 && marks != 2) || (pk == 3 && marks != 1)) pending(r->pm).kind = 0;
    }
  }
  AnalyzeThreadBusy[static_cast<size_t>(r->m)] = 2;
  int result = 0;
  const bool evt = evt_module != 0;
  for (size_t k = 0; k < r->chans.size(); ++k) {
    const int ch = r->chans[k];
    const int ki = static_cast<int>(k);
    result = 0;
    const bool straight_decay = (evt && fifo_mode == 0) || fifo_image_mode != 0;
    const bool straight_image = !straight_decay && !evt && r->image_kind == 2;
    if (!straight_decay && !straight_image) {
      if (fcs) {
        result = fcs_step(r, ch, ki);
        if (fifo_stop_action.load() == 3) break;
      } else if (k == 0 && phot_from_file != 0) {
        drop_pending(r->pm, 2);
        drop_pending(r->pm, 3);
      }
      if (result == -3) return -3;
      if (histogram_steps(r, ch, ki, k == 0, &result) == -3) return -3;
    }
    if (!straight_image) {
      if (evt_mode > 0x20) {
        result = decay_step(r, ch, ki);
        if (result == -3) return -3;
        continue;
      }
      if (r->image_kind != 2) continue;
    }
    if (evt_mode <= 0x20) {
      result = mcs_image_step(r, ch, ki);
      if (result == -3) return -3;
    }
  }
  if (phot_from_file != 0 && evt_mode > 0x20) {
    if (r->msc_cnt == 0) drop_pending(r->pm, 7);
    if (r->tcspc_cnt == 0) drop_pending(r->pm, 8);
  }
  // the next calculation waits for new photons; the origin of the normalisations stays
  if (fcs && !r->hold) mr->fcs_hold_time = mr->fcs_calc_time;
  return result;
}

// The calculated record counts after the calculations: a run that took records counts them, an
// idle one catches up with the analysed count once collection or the replayed file has ended.
void finish_counts(run_state* r, int result) {
  fcs_module_state* s = r->s;
  fcs_module_state* mr = r->mr;
  if (r->n > 0) {
    s->rec_calculated.store(std::min(s->rec_calculated.load() + r->n, s->rec_read.load()));
    if (mem_bank == 6 && r->m >= 4) mr->rec_calculated.store(mr->rec_analysed.load());
  } else if (s->rec_analysed.load() == s->rec_read.load()) {
    const bool file_end =
        phot_from_file != 0 && (result < 0 || file_done(r->pm));
    if (!armed_word(tpx_state) || file_end) {
      s->rec_calculated.store(s->rec_analysed.load());
      mr->rec_calculated.store(mr->rec_analysed.load());
    }
  }
}

// One run of a slot: decode its portion of records, update times and channel lists, then
// calculate. The run's result.
int run(run_state* r) {
  const bool evt = evt_module != 0;
  std::optional<EvtLockHold> lock;
  uint32_t pair_count = 0;
  record_decode_ctx dc;
  if (evt) {
    const int det = syst_params != nullptr ? read_parameter(syst_params, SP_DET_TYP).i : 0;
    int bonus = 0;
    if (r->m >= 4) {
      r->pm = r->m - 4;
      r->mr = &FCSmod[static_cast<size_t>(r->pm)];
      bonus = (det & 4) != 0 ? 2 : 0;
      if (evt_pair_portion != 0) {
        const int res = analyze_evt_tdc_pair(r->pm);
        if (res < 0) return res;
        pair_count = static_cast<uint32_t>(res);
        r->n = pair_count;
        r->last_chan = r->mr->last_chan;
        lock.emplace();
        dc.mod_rec = r->mr;
        dc.slot_rec = r->s;
        dc.dither = evt_dither_active != 0;
        goto times;
      }
    } else {
      bonus = (det & 2) != 0 ? 2 : 0;
    }
    r->chan_offset = r->s->evt_tdc_pair != 0 ? r->chan_offset + bonus : -1;
    r->ref_chan = (evt_mode & 0x40) != 0 ? r->mr->tcspc_ref_chan : r->mr->msc_ref_chan;
  } else {
    r->s = r->mr;
  }
  {
    const size_t offset = portion_start(r);
    r->n = portion_size(r);
    dc.slot = r->m;
    dc.module = r->pm;
    dc.slot_rec = r->s;
    dc.mod_rec = r->mr;
    // The slots' stamps share cache lines: each run decodes into its own copy.
    phot_stamp stamp = phot[static_cast<size_t>(r->m)];
    dc.stamp = &stamp;
    dc.chan_offset = r->chan_offset;
    dc.ref_chan = r->ref_chan;
    dc.image_kind = r->image_kind;
    dc.inline_run = r->inline_run ? 1 : 0;
    RecordStep step = RecordStep::next;
    const uint32_t i = analysis_decode_portion(&dc, phot_buf[static_cast<size_t>(r->m)],
                                               phot_buf_size / 2, offset, r->n, &step);
    phot[static_cast<size_t>(r->m)] = stamp;
    // A failed growth or marker append: the records before the failing one stay analysed, the
    // failing one is met again by the next run; nothing is calculated.
    advance(r, i);
    if (step == RecordStep::fail_slot || step == RecordStep::fail_all) return dc.result;
    r->n = i;
    r->last_chan = dc.last_chan;
    // EVT image runs: the decoding sets the image kind photon by photon
    if (evt && fifo_image_mode != 0) r->image_kind = dc.image_kind;
    const int h = prog_hndl.load();
    if (h > 0) {
      const int stop = fifo_stop_action.load();
      if (stop == 0) {
        if (r->inline_run) {  // the dialog belongs to the inline runs
          const double read = double(r->s->rec_read.load());
          const int pc =
              read > 0 ? static_cast<int>(100.0 * double(r->s->rec_analysed.load()) / read) : 0;
          if (UpdateProgressDlg(h, pc, 1) == 1) return -1;
        }
      } else if ((stop == 1 || stop == 3) && fifo_stopped.load() != 0) {
        return -1;
      } else if (fifo_image_mode != 0 && !evt && r->image_kind == 1) {
        read_from_rest.fetch_add(i);
      }
    }
    if (r->n == 0 || r->last_chan < 0) goto gate;
    if (evt) lock.emplace();
  }
times:
  {
    // The pair decoding may end on a record without a channel: the lists are rebuilt anyway.
    const int e = r->last_chan >= 0 ? update_times_and_lists(r, &dc) : rebuild_used_channels(r, &dc);
    if (e != 0) return e;
  }
  lock.reset();
gate:
  if (fifo_stop_action.load() == 3 && r->image_kind != 2) return 0;
  if (!calculation_gate(r)) return 0;
  if (r->kind >= 0 && !armed_word(tpx_state)) return 0;
  if (r->kind == -2 && r->s->rec_analysed.load() >= r->s->rec_buf_start.load()) return 0;
  // The run's own snapshot of the used channels, taken under the lock that guards the rebuild.
  {
    std::optional<EvtLockHold> hold;
    if (evt) hold.emplace();
    const int cnt = std::atomic_ref<int32_t>(r->mr->no_of_used_chan).load(std::memory_order_acquire);
    r->chans.assign(r->mr->used_chan, r->mr->used_chan + std::max(cnt, 0));
  }
  if (pair_count > 0 && r->chans.empty()) return static_cast<int>(pair_count);
  // Both TDCs with one memory bank: only the second-TDC slots calculate.
  if (evt_mode != 0 && mem_bank == 6 && r->m < 4) return 0;
  const int result = calculate(r);
  if (result != -3) finish_counts(r, result);
  return result;
}

// Inline runs of each slot under way on this thread (events of one may start another).
thread_local std::array<int, kAnalysisSlots> t_inline_runs{};

// Counts an inline run for its lifetime. When the last inline run of the module's slots on this
// thread ends, a table initialisation held back meanwhile is carried out.
class InlineRun {
 public:
  explicit InlineRun(int slot) : slot_(slot) {
    if (slot_ >= 0) ++t_inline_runs[static_cast<size_t>(slot_)];
  }
  ~InlineRun() {
    if (slot_ < 0) return;
    --t_inline_runs[static_cast<size_t>(slot_)];
    const int module = slot_ % kModuleSlots;
    if (!inline_run_under_way(module) && !inline_run_under_way(module + kModuleSlots))
      run_held_fcs_tables(module);
  }
  InlineRun(const InlineRun&) = delete;
  InlineRun& operator=(const InlineRun&) = delete;

 private:
  int slot_;
};

}  // namespace

bool inline_run_under_way(int slot) {
  return slot >= 0 && slot < kAnalysisSlots && t_inline_runs[static_cast<size_t>(slot)] > 0;
}

int AnalyzeThreadFunc(void* mod) {
  run_state r;
  r.m = *static_cast<const int*>(mod);
  // The slot's lists belong to the slot, whichever thread runs it.
  const SlotTag tag(r.m);
  const auto m = static_cast<size_t>(r.m);
  AnalyzeThreadBusy[m] = 1;
  r.kind = Cmt_mod_no[m].load();
  r.inline_run = r.kind < 0;
  const InlineRun under_way(r.inline_run ? r.m : -1);
  r.show = r.inline_run ? 1 : 0;
  r.image_kind = MIMGpar.mcs_image_on != 0 && fifo_image_mode != 0 ? 2 : 1;
  r.pm = r.m;
  r.chan_offset = r.m < 4 ? 0 : 10;
  r.s = &FCSmod[m];
  r.mr = &FCSmod[m];
  const int result = run(&r);
  AnalyzeThreadBusy[m] = 0;
  return result;
}

}  // namespace tpxm
