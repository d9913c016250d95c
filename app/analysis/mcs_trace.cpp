// MCS traces of photon lists and the preparation of the MCS display traces.
#include "app/analysis/mcs_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/count_walk.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "app/conversion/conversion_state.h"
#include "app/datadisplay/round_up.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

constexpr uint16_t kCalcMcs = 0x10;
constexpr uint16_t kCalcPending = 0x100;
constexpr uint16_t kDescMcs = 0x1000;
constexpr int16_t kDescInUse = 5;
constexpr int16_t kDescPrepared = 7;

float mcs_bin_ms(int from_file) {
  return from_file != 0 ? AppAttr.conv_mcs_time : HSTpar[kHstMcs].time_par;
}

// The bins expected for the whole run, within [kMcsMinBins, kMcsMaxBins].
uint32_t expected_bins(const fcs_module_state* state, int from_file) {
  const double span =
      from_file != 0 ? state->fcs_calc_time - state->fcs_start_time : state->last_phot_time;
  const double n = round_up(span / (0.001 * double(mcs_bin_ms(from_file))));
  if (!(n >= double(kMcsMinBins))) return kMcsMinBins;  // also NaN
  return n >= double(kMcsMaxBins) ? kMcsMaxBins : static_cast<uint32_t>(n);
}

// Resizes the trace to `len` bins, clearing the bins from `keep` on; the caller holds the
// result lock. False when memory is short (the trace as it was).
bool resize_trace(chan_list_rec* rec, uint32_t len, uint32_t keep) {
  void* p = analysis_realloc(rec->mcs_trace, size_t(len) * sizeof(uint32_t));
  if (p == nullptr) return false;
  rec->mcs_trace = static_cast<uint32_t*>(p);
  if (len > keep) std::memset(rec->mcs_trace + keep, 0, size_t(len - keep) * sizeof(uint32_t));
  rec->mcs_len = len;
  return true;
}

// The bin width in ticks: the bin time over the tick (twice the tick for the second-TDC
// stamps of an EVT module without dither), at least one tick.
uint64_t mcs_width(const fcs_module_state* state, int from_file) {
  const double f = evt_halved(state, from_file) ? 2000.0 : 1000.0;
  const double x =
      double(mcs_bin_ms(from_file)) / (f * double(uint32_t{state->mt_clock}) * state->time_unit);
  return static_cast<uint64_t>(std::max<int64_t>(qd::RoundRealToNearest64Integer(x), 1));
}

// A trace allocated afresh is cleared as the walk reaches its bins, just before they are
// counted into, so that they are in the cache: `clear_from` is the first bin not yet cleared
// (kCleared: none left). The caller holds the result lock.
constexpr uint32_t kCleared = UINT32_MAX;
void clear_trace_to(chan_list_rec* rec, uint32_t* clear_from, uint32_t to) {
  if (*clear_from >= to) return;
  std::memset(rec->mcs_trace + *clear_from, 0, size_t(to - *clear_from) * sizeof(uint32_t));
  *clear_from = to;
}
void clear_trace_rest(chan_list_rec* rec, uint32_t* clear_from) {
  clear_trace_to(rec, clear_from, rec->mcs_len);
  *clear_from = kCleared;
}

// A block of n <= kCountBlock entries at e, *ticks into the open bin of *cnt photons (bin
// *bins of rec's trace): each photon at or beyond the bin's end closes it. False, with nothing
// changed, when the block does not fit its cut or reaches beyond the trace's length. Out of
// line, so that its loop keeps its state in registers.
//
// The bins from the open one on are zero (the open bin's count is written when it closes), so
// each photon adds one to its bin, without a branch at the bin ends; the open bin's count is
// then taken back out.
[[gnu::noinline]] bool mcs_block(chan_list_rec* rec, const uint32_t* e, uint32_t n, uint64_t w,
                                  const LaneDivider& div, uint64_t* ticks, uint32_t* cnt,
                                  uint32_t* bins, uint32_t* clear_from, BlockCut* c) {
  if (!cut_block<CutKeeps::kBins>(e, nullptr, n, static_cast<uint32_t>(*ticks), div, c) ||
      uint64_t{*bins} + c->q[n - 1] >= rec->mcs_len)
    return false;
  const uint32_t open = c->q[n - 1];
  clear_trace_to(rec, clear_from, *bins + open + 1);
  uint32_t* tr = rec->mcs_trace + *bins;
  const uint32_t* q = c->q;
  tr[0] = *cnt;
  // eighths of the block side by side: additions to one bin seldom follow each other
  const uint32_t f = n / 8;
  for (uint32_t j = 0; j < f; ++j) {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k) ++tr[q[k * f + j]];
  }
  for (uint32_t j = 8 * f; j < n; ++j) ++tr[q[j]];
  *cnt = tr[open];
  tr[open] = 0;
  *ticks = c->t[n - 1] - uint64_t{open} * w;
  *bins += open;
  return true;
}

}  // namespace

int calculate_mt(fcs_module_state* state, int slot, int index, int from_file, int show_progress) {
  const CountCall call =
      count_call_begin(state, slot, index, from_file, kLogKindMcs, kHistBitMcs, &chan_list_rec::mcs_pos);
  if (call.rec == nullptr) return call.result;
  chan_list_rec* rec = call.rec;

  uint32_t clear_from = kCleared;
  if (measure_in_progress == 0 || rec->mcs_trace == nullptr) {
    const uint32_t len = expected_bins(state, from_file);
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    if (!resize_trace(rec, len, len)) return -3;
    clear_from = 0;
    rec->mcs_pos = 0;
    rec->mcs_bins = 0;
  }
  if (rec->mcs_pos == 0) {
    rec->mcs_bin_width = mcs_width(state, from_file);
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    rec->mcs_bin_ticks = 0;
    rec->mcs_bin_cnt = 0;
    rec->mcs_bins = 0;
    clear_from = 0;  // a trace kept from before the restart is cleared as the walk reaches it
  } else if (rec->mcs_bins >= kMcsMaxBins) {
    keep_from(rec, rec->mcs_pos);
    return -1;
  }
  const uint64_t w = rec->mcs_bin_width;
  const LaneDivider div(w);
  CountWalk<BlockCut> walk(call, &chan_list_rec::mcs_pos, slot, kLogKindMcs, kHistBitMcs,
                           from_file, show_progress);
  int& result = walk.result;
  CountCheck& check = walk.check;
  (void)walk.run([&](uint32_t first, const uint32_t* e, uint32_t count, uint32_t taken,
                     std::unique_lock<std::mutex>& hold) {
    hold.lock();
    uint64_t ticks = rec->mcs_bin_ticks;
    uint32_t cnt = rec->mcs_bin_cnt;
    uint32_t bins = rec->mcs_bins;
    bool end = false;
    bool full = false;
    // Entries at..at+m-1 photon by photon: the entry reached.
    const auto slow = [&](uint32_t at, uint32_t m) {
      clear_trace_rest(rec, &clear_from);
      uint32_t i = at;
      for (; i < at + m; ++i) {
        const uint64_t t = ticks + entry_dist(rec, first + i, e[i]);
        if (t < w) {
          ticks = t;
          ++cnt;
          continue;
        }
        // the photon lies at or beyond the end of the bin being filled
        uint64_t rest = t;
        uint64_t to = bins;
        if (rest < 4 * w) {
          do {
            rest -= w;
            ++to;
          } while (rest >= w);
        } else {
          const uint64_t q = rest / w;
          rest -= q * w;
          to += q;
        }
        if (to >= rec->mcs_len) {
          uint64_t len = rec->mcs_len;
          while (len <= to) len += kMcsMinBins;
          const bool cap = len > kMcsMaxBins;
          if (!resize_trace(rec, cap ? kMcsMaxBins : static_cast<uint32_t>(len), rec->mcs_len)) {
            result = -3;  // this photon stays unbinned
            break;
          }
          if (cap) {
            // the trace is full: this photon and the rest are not binned
            rec->mcs_trace[bins] = cnt;
            bins = kMcsMaxBins;
            cnt = 0;
            full = true;
            break;
          }
        }
        rec->mcs_trace[bins] = cnt;
        bins = static_cast<uint32_t>(to);
        ticks = rest;
        cnt = 1;
        if (count_check(&check, taken + i + 1, hold)) {
          end = true;
          ++i;
          break;
        }
      }
      return i;
    };
    uint32_t i = 0;
    if (walk.fast) {
      // blocks within the trace's length in one pass; a stop pending ends the walk after the
      // next bin end, as photon by photon
      while (i < count && !end && !full && result == 0) {
        const uint32_t m = std::min(kCountBlock, count - i);
        const bool stop = stop_requested();
        if (!stop && div.fits && ticks < w && walk.blocks != nullptr &&
            mcs_block(rec, e + i, m, w, div, &ticks, &cnt, &bins, &clear_from,
                      walk.blocks.get())) {
          i += m;
        } else {
          i = slow(i, stop ? count - i : m);
        }
      }
    } else {
      i = slow(0, count);
    }
    if (!end && !full && result == 0) (void)count_check(&check, taken + i, hold);
    rec->mcs_bin_ticks = ticks;
    rec->mcs_bin_cnt = cnt;
    rec->mcs_bins = bins;
    return PortionWalk{i, !full};
  });
  if (clear_from != kCleared) {
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    clear_trace_rest(rec, &clear_from);
  }
  if (result != -3 && measure_in_progress == 0) {
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    if (rec->mcs_bin_cnt != 0 && rec->mcs_bins < rec->mcs_len) {
      rec->mcs_trace[rec->mcs_bins++] = rec->mcs_bin_cnt;
      rec->mcs_bin_cnt = 0;
    }
  }
  rec->mcs_phot_cnt = rec->mcs_pos;  // the photons of the trace's description
  keep_from(rec, rec->mcs_pos);
  return result;
}

namespace {

constexpr int kMcsTraceFirst = kMcsTraceKind * kTracesPerKind;

// The MCS description block of channel ch of slot m among the blocks with results: its index,
// or -1; *any: some block holds results.
int find_mcs_block(int m, int ch, bool* any) {
  *any = false;
  const auto& blocks = m_fcs_meas_info[size_t(m)];
  const int32_t count = std::min<int32_t>(no_of_fcs_info_blocks[size_t(m)],
                                          static_cast<int32_t>(blocks.size()));
  for (int32_t j = 0; j < count; ++j) {
    const meas_info_block* d = blocks[size_t(j)].get();
    if (d == nullptr || (get_meas_info_u16(d, mi::kCalcFlags) & 0xFF) == 0) continue;
    *any = true;
    if (get_meas_info_u16(d, mi::kHistChannel) == ch &&
        get_meas_info_u16(d, mi::kCrossChannel) == ch &&
        get_meas_info_u16(d, mi::kCrossModule) == m)
      return j;
  }
  return -1;
}

MinfoRecord* descriptor(int m, int j) {
  auto& recs = m_fcs_minfo[size_t(m)];
  return j >= 0 && size_t(j) < recs.size() ? &recs[size_t(j)] : nullptr;
}
meas_info_block* block_at(int m, int j) {
  auto& blocks = m_fcs_meas_info[size_t(m)];
  return j >= 0 && size_t(j) < blocks.size() ? blocks[size_t(j)].get() : nullptr;
}

// The MCS result of `src` into existing block j.
void record_result(int m, int j, const chan_list_rec* src) {
  meas_info_block* d = block_at(m, j);
  MinfoRecord* r = descriptor(m, j);
  if (d == nullptr || r == nullptr) return;
  put_meas_info_i32(d, mi::kCalcPhotons, static_cast<int32_t>(src->mcs_pos));
  put_meas_info_f32(d, mi::kMcsInterval, HSTpar[kHstMcs].time_par);
  put_meas_info_u32(d, mi::kMcsPoints, src->mcs_bins);
  put_meas_info_u16(d, mi::kCalcFlags,
                    uint16_t((get_meas_info_u16(d, mi::kCalcFlags) & ~kCalcPending) | kCalcMcs));
  if ((uint16_t(r->kind) & kDescMcs) == 0) {
    r->kind = int16_t(uint16_t(r->kind) | kDescMcs);
    ++r->no_of_blocks;
  }
}

// A new MCS block of channel ch of slot m from a template: its index, or -1 (table full).
int create_mcs_block(int m, int ch, const fcs_module_state& fm, const chan_list_rec* src) {
  const int j = new_fcs_info_from_template(m, ch, int16_t(8 | kDescMcs));
  meas_info_block* d = block_at(m, j);
  if (d == nullptr) return -1;
  put_meas_info_i32(d, mi::kCalcPhotons, static_cast<int32_t>(src->mcs_pos));
  put_meas_info_i32(d, mi::kFcsPoints,
                    fm.fcs_mode > kFcsMultiTau ? fm.no_of_mtau_times : fm.no_of_corr_times);
  put_meas_info_u32(d, mi::kCrossMacroTimeClk, fm.mt_clock);
  put_meas_info_u32(d, mi::kMcsPoints, src->mcs_bins);
  put_meas_info_f32(d, mi::kMcsInterval, HSTpar[kHstMcs].time_par);
  put_meas_info_u16(d, mi::kCalcFlags, kCalcMcs);
  return j;
}

// Recalculates the trace of used_chan[p] of slot m under its own progress dialog when no run
// is in progress. The calculator's result, or 1 when another dialog is open.
int recalculate(fcs_module_state* fm, int m, int p) {
  if (prog_hndl != 0) return 1;
  int dialog = 0;
  if (measure_in_progress == 0) {
    dialog = CreateProgressDlg(meas_panel, "Calculating MCS histogram", "", 1, 3, "__Cancel");
    if (dialog > 0) prog_hndl = dialog;
  }
  const int r = calculate_mt(fm, m, p, 0, 1);
  if (dialog > 0) {
    DiscardProgressDlg(dialog);
    prog_hndl = 0;
  }
  if (r == -3) (void)plat::ui::message_popup("", "Cannot calculate histogram - Memory allocation error");
  return r;
}

// The display copy of the trace of `src` (null: no source).
void copy_display(trace_2d* t, int m, int ch, const chan_list_rec* src) {
  if (src == nullptr) {
    if (t->npoints == 0) t->npoints = 1000;
    return;
  }
  uint32_t*& buf = mt_disp_buffer[size_t(m)][ch];
  std::lock_guard<std::mutex> hold(fcs_result_lock);
  const uint32_t len = src->mcs_len;
  if (buf == nullptr || t->buf_points < static_cast<int32_t>(len)) {
    void* q = std::realloc(buf, std::max<size_t>(len, 1) * sizeof(uint32_t));
    if (q == nullptr) return;  // the display keeps what it had
    buf = static_cast<uint32_t*>(q);
    std::memset(buf, 0, std::max<size_t>(len, 1) * sizeof(uint32_t));
  }
  for (int k = 0; k < kTracesPerKind; ++k) {
    trace_2d& o = traces[size_t(kMcsTraceFirst + k)];
    if (&o != t && (o.active == 0 || o.module != m || o.curve - 1 != ch)) continue;
    o.data32 = buf;
    o.buf_points = static_cast<int32_t>(len);
  }
  uint32_t from = 0;
  if (final_hst_calc == 0) {
    from = t->npoints > 0 ? static_cast<uint32_t>(t->npoints) : 0;
    t->valid = 0;
  }
  const uint32_t bins = std::min(src->mcs_bins, len);
  t->npoints = static_cast<int32_t>(bins);
  if (src->mcs_pos != 0 && src->mcs_trace != nullptr && from < bins)
    std::memcpy(buf + from, src->mcs_trace + from, size_t(bins - from) * sizeof(uint32_t));
}

// Raises max_yval[5] to the largest count of the trace.
void raise_ymax(trace_2d* t, int m, int ch) {
  if (calculate_ymax != kMcsTraceKind) return;
  if (t->data32 == nullptr) t->data32 = mt_disp_buffer[size_t(m)][ch];
  if (t->data32 == nullptr) return;
  const int32_t n = std::min(t->npoints, t->buf_points);
  uint32_t top = 0;
  for (int32_t k = 0; k < n; ++k) top = std::max(top, t->data32[k]);
  max_yval[kMcsTraceKind] = std::max(max_yval[kMcsTraceKind], double(top));
}

}  // namespace

void prepare_mt_trace_data(trace_2d* t) {
  if (t == nullptr) return;
  const int m = t->module;
  const int ch = t->curve - 1;
  if (m < 0 || m >= kModuleSlots || ch < 0 || ch >= max_fifo_rchan) return;
  if (used_mt[size_t(m)] == nullptr || mt_disp_buffer[size_t(m)] == nullptr) return;
  fcs_module_state& fm = FCSmod[size_t(m)];
  int p = -1;
  if (fm.chan != nullptr && fm.used_chan != nullptr)
    for (int i = 0; i < fm.no_of_used_chan && p < 0; ++i)
      if (fm.used_chan[i] == ch && photon_count(&fm.chan[ch]) != 0) p = i;
  chan_list_rec* src = p >= 0 ? &fm.chan[ch] : nullptr;
  int16_t& used = used_mt[size_t(m)][ch];

  int block = -1;  // the trace's description block
  if (final_hst_calc != 0) {
    bool any = false;
    const int found = find_mcs_block(m, ch, &any);
    const MinfoRecord* fr = descriptor(m, found);
    bool shown = false;
    if (found >= 0 && fr != nullptr && fr->state < kDescInUse) {
      block = found;
      shown = true;
    } else if (found < 0 && !any) {
      if (t->npoints != 0) {
        t->valid = 0;
        return;
      }
      shown = true;
    }
    if (!shown) {
      if (used == 0) {
        if (src != nullptr && fm.use_list_files != 0) {
          if (prog_hndl != 0) return;
          if (recalculate(&fm, m, p) != 0) return;
          if (found >= 0) record_result(m, found, src);
          t->valid = 1;
          used = 1;
        }
      } else if (found >= 0) {
        t->valid = 1;
        t->npoints = static_cast<int32_t>(get_meas_info_u32(block_at(m, found), mi::kMcsPoints));
        if (used > 0) {
          raise_ymax(t, m, ch);
          return;
        }
      }
      block = found;
      if (block < 0 && t->valid == 1 && src != nullptr) block = create_mcs_block(m, ch, fm, src);
    }
  }

  if ((p < 0 || used == 0) && t->valid != 1) {
    t->valid = 2;
    if (t->npoints == 0) t->npoints = 1000;
    return;
  }
  copy_display(t, m, ch, src);
  if (final_hst_calc == 0) return;
  if (used < 0) used = 1;
  t->valid = 1;
  if (MinfoRecord* r = descriptor(m, block)) r->state = kDescPrepared;
  raise_ymax(t, m, ch);
}

}  // namespace tpxm
