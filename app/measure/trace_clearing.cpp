// Clearing trace data and the histories of the FIFO analysis.
#include "app/measure/trace_clearing.h"

#include <algorithm>
#include <cstring>

#include "app/analysis/moments.h"
#include "app/analysis/photon_state.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"

namespace tpxm {

namespace {

// Resets display traces and analysis bookkeeping so that later passes start afresh. The public
// routines share two walkers: one picks the slots in use, the other the valid used channels of a
// record, and each hands them to a small lambda. Use marks live in per-slot tables, while progress
// counters live in the channel records, so most history routines touch both. Trace clearing works
// through the global pointer trace, which is moved to each trace in turn and stays on the last one
// visited.
constexpr int kFitIterOffset = 66;  // byte of the fit state that counts the fit iterations
constexpr int kFcsClearPoints = 1024;

// The slots a module argument selects that are in use (and, with `lists`, have channel lists).
template <class F>
void for_each_slot(int module, bool lists, F&& fn) {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (module >= 0 && m != module) continue;
    if (mod_active[static_cast<size_t>(m)] == 0) continue;
    if (lists && FCSmod[static_cast<size_t>(m)].calc_flags == 0) continue;
    // A return inside fn ends the work for this slot only; the loop goes on with the next one.
    fn(m);
  }
}

// The used channels of an analysis record that have a channel record.
template <class F>
void for_each_used_channel(const fcs_module_state& rec, F&& fn) {
  if (rec.used_chan == nullptr) return;
  for (int i = 0; i < rec.no_of_used_chan && i < max_fifo_rchan; ++i) {
    const int ch = rec.used_chan[i];
    if (ch < 0 || ch >= max_fifo_rchan) continue;
    // The channel is reported even when the record has no channel array. Callbacks then receive
    // null and must test it, but can still clear the marks, which do not depend on that array.
    fn(ch, rec.chan != nullptr ? &rec.chan[ch] : nullptr);
  }
}

// Index of the FCS mark (and fit slot) of channel pair (ch, e) against partner module p.
int fcs_mark_index(int p, int ch, int e) { return p * fcs_mod_offs / 2 + ch * max_fifo_rchan + e; }

// Clears the FCS marks of channel ch of slot m against every partner module.
void clear_fcs_marks(int m, int ch) {
  int16_t* marks = used_fcs[static_cast<size_t>(m)];
  if (marks == nullptr) return;
  for (int p = 0; p < kModuleSlots; ++p) {
    const int first = fcs_mark_index(p, ch, 0);
    // The marks are 16-bit entries and fcs_size / 2 is the table's entry limit. The cap keeps the
    // last partner's run from going past the end.
    const int last = std::min(first + max_fifo_rchan, fcs_size / 2);
    for (int i = first; i < last; ++i) marks[i] = 0;
  }
}

void clear_mark(std::array<int16_t*, kModuleSlots>& table, int m, int ch) {
  int16_t* marks = table[static_cast<size_t>(m)];
  // Channels from fida_mod_offs upwards have no entry in these tables and are passed over, as the
  // index would leave the slot's part.
  if (marks != nullptr && ch < fida_mod_offs) marks[ch] = 0;
}

void clear_fit_iterations(void* fit_state) {
  if (fit_state == nullptr) return;
  const int32_t zero = 0;
  // Byte 66 is not a multiple of four, so the counter may not be aligned for a 32-bit access.
  // Copying the bytes avoids a misaligned write through an int32_t pointer.
  std::memcpy(static_cast<char*>(fit_state) + kFitIterOffset, &zero, sizeof zero);
}

template <class T>
void zero_values(T* data, int count) {
  if (data != nullptr && count > 0) std::fill_n(data, count, T{});
}

// Null covers both a slot number out of range and a record without channel lists, so callers need
// one test before they touch the curve data.
const fcs_module_state* lists_of(int module) {
  if (module < 0 || module >= kModuleSlots) return nullptr;
  const fcs_module_state& rec = FCSmod[static_cast<size_t>(module)];
  return rec.calc_flags != 0 ? &rec : nullptr;
}

// Whether clearing all traces takes the trace's data as to be fetched again: always in a FIFO
// mode, else when it shows the page being measured (or one of the step sequence's pages).
bool page_measured(const trace_2d& t) {
  if (fifo_mode != 0) return true;
  if (t.page == meas_page) return true;
  // With meas_page 2 and three steps, pages 3 and 4 qualify here; page 2 itself was accepted by
  // the line above.
  return meas_mode == kModeSing && no_of_steps > 1 && meas_page < t.page &&
         t.page < meas_page + no_of_steps;
}

void clear_all_traces(int module) {
  for_each_slot(module, false, [](int m) {
    zero_values(fifo_disp_buffer[static_cast<size_t>(m)], static_cast<int>(disp_buf_size / 4));
  });
  // Kind 1 is left out on purpose of the list, so its traces keep their data and their valid flag.
  for (const int kind : {0, 2, 3, 4, 5, 6}) {
    for (int n = 0; n < kTracesPerKind; ++n) {
      trace = &traces[static_cast<size_t>(kind * kTracesPerKind + n)];
      trace_2d& t = *trace;
      if (module >= 0 && t.module != module) continue;
      if (page_measured(t)) t.valid = 0;
      // An inactive trace, or one of the decay kind, only loses its valid flag. The lengths and
      // values below are touched for shown traces of the other kinds.
      if (t.active == 0 || kind == 0) continue;
      if (lists_of(t.module) != nullptr) {
        if (kind == 2 && t.yval != nullptr) {
          zero_values(t.yval, kFcsClearPoints);
          if (FITset.fit_on != 0 && t.fit != nullptr) {
            zero_values(t.fit, kFcsClearPoints);
            clear_fit_iterations(t.fit_result);
          }
        } else if ((kind == 3 || kind == 4) && t.yval != nullptr) {
          zero_values(t.yval, t.npoints);
        } else if (kind == 5 || kind == 6) {
          zero_values(t.data32, t.npoints);
        }
      }
      // The lengths are dropped last because npoints is the count used to zero the values above.
      t.buf_points = 0;
      t.npoints = 0;
    }
  }
}

// Points of the FCS curves of a module's record for its algorithm.
int fcs_curve_points(const fcs_module_state& rec) {
  return (rec.fcs_mode & kFcsMultiTau) != 0 ? rec.mtau_points : rec.fcs_points;
}

void clear_one_trace(int n, int module) {
  trace = &traces[static_cast<size_t>(n)];
  trace_2d& d = *trace;
  if (d.module < 0 || d.module >= kModuleSlots) return;
  // A module without a decay buffer stops the whole routine, so its histogram traces are not
  // cleared either.
  if (fifo_disp_buffer[static_cast<size_t>(d.module)] == nullptr) return;
  if (module >= 0 && d.module != module) return;
  d.valid = 0;
  if (d.active == 0) return;
  // Without an active graph the count is 0 and zero_values writes nothing, though the valid flag
  // has already been dropped.
  const int k = active_gr != nullptr ? active_gr->points : 0;
  if (ulong_2Ddisp != 0)
    zero_values(d.data32, k);
  else
    zero_values(d.data16, k);

  for (int kind = 2; kind <= 6; ++kind) {
    trace = &traces[static_cast<size_t>(kind * kTracesPerKind + n)];
    trace_2d& t = *trace;
    if (t.active == 0) return;
    if (module >= 0 && t.module != module) continue;
    if (const fcs_module_state* rec = lists_of(t.module); rec != nullptr) {
      if (kind == 2 && t.yval != nullptr) {
        // The length follows the settings of the partner module, while the buffer belongs to the
        // trace's own module. With 512 points for the partner and 256 allocated, 256 are zeroed. A
        // partner outside the slots leaves 0, and only the lengths and the flag are reset.
        int points = 0;
        if (t.cross_module >= 0 && t.cross_module < kModuleSlots)
          points = fcs_curve_points(FCSmod[static_cast<size_t>(t.cross_module)]);
        // Never beyond the curve as the trace's module allocated it.
        if (rec->curve_alloc > 0) points = std::min(points, rec->curve_alloc);
        zero_values(t.yval, points);
      } else if ((kind == 3 || kind == 4) && t.yval != nullptr) {
        zero_values(t.yval, t.npoints);
      } else if (kind == 5 || kind == 6) {
        zero_values(t.data32, t.npoints);
      }
    }
    t.buf_points = 0;
    t.npoints = 0;
    t.valid = 0;
  }
}

void reset_channel_progress(chan_list_rec* c) {
  // for_each_used_channel passes null when the record has no channel array.
  if (c == nullptr) return;
  // An empty list: its counts stay in step (the memory block and spill names are kept).
  c->photon_cnt = 0;
  c->list_cnt = 0;
  c->list_base = 0;
  c->long_dist_cnt = 0;
  c->cross_kind = 0;
  c->cross_partner_cnt = 0;
  c->cross_cnt = 0;
  c->filda_done = 0;
  c->fida_state = 0;
  c->fida_done = 0;
  c->mcs_state = 0;
  c->mcs_done = 0;
  c->mcsta_done = 0;
  c->mcsta_state = 0;
}

}  // namespace

void clear_trace_data(short trace_no, short module) {
  if (trace_no < 0)
    clear_all_traces(module);
  else if (trace_no < kTracesPerKind)
    clear_one_trace(trace_no, module);
}

void clear_mom_history(int module, int /*flag*/) {
  for_each_slot(module, false, [](int m) {
    std::fill(std::begin(used_m0[m]), std::end(used_m0[m]), uint16_t{0});
    std::fill(std::begin(used_m1[m]), std::end(used_m1[m]), uint16_t{0});
    std::fill(std::begin(used_m2[m]), std::end(used_m2[m]), uint16_t{0});
  });
}

void clear_hst_history(int module, int marks) {
  for_each_slot(module, false, [marks](int m) {
    // The second-TDC record shares the module's channel lists and so its use marks.
    const int last = evt_module != 0 ? m + kModuleSlots : m;
    // On EVT modules slot 1 visits records 1 and 5; otherwise r stops after record 1. A first
    // record without channel lists ends the slot before the second is looked at.
    for (int r = m; r <= last; r += kModuleSlots) {
      const fcs_module_state& rec = FCSmod[static_cast<size_t>(r)];
      if (rec.calc_flags == 0) return;
      for_each_used_channel(rec, [m, marks](int ch, chan_list_rec* c) {
        if (marks != 0) {
          clear_fcs_marks(m, ch);
          for (auto* table : {&used_fida, &used_filda, &used_mt, &used_msc, &used_tcspc,
                              &used_msc_img})
            clear_mark(*table, m, ch);
        }
        reset_channel_progress(c);
      });
    }
  });
}

void clear_hst_info_history(int module) {
  for_each_slot(module, true, [](int m) {
    // The slot number is passed on, so the nested call handles this slot alone.
    clear_hst_history(m, 1);
    const size_t s = static_cast<size_t>(m);
    // A negative block count is taken as 0; without that, the conversion to size_t would turn it
    // into a huge bound. Each table is also checked against its own size, as the two may differ in
    // length.
    for (size_t j = 0; j < static_cast<size_t>(std::max(no_of_fcs_info_blocks[s], 0)); ++j) {
      if (j < m_fcs_minfo[s].size()) m_fcs_minfo[s][j] = MinfoRecord{};
      if (j < m_fcs_meas_info[s].size() && m_fcs_meas_info[s][j] != nullptr)
        put_meas_info_i16(m_fcs_meas_info[s][j].get(), kFcsInfoFlagsOffset, 0);
    }
    m_total_fcs_minfo_not_saved[s] = 0;
    // The count is zeroed after the loop because it is the loop's bound.
    no_of_fcs_info_blocks[s] = 0;
  });
}

void clear_fcs_history(int module) {
  for_each_slot(module, true, [](int m) {
    for_each_used_channel(FCSmod[static_cast<size_t>(m)], [m](int ch, chan_list_rec* c) {
      // Only the marks and cross counters go; the photon counts and the other calculators'
      // progress stay as they are.
      clear_fcs_marks(m, ch);
      if (c != nullptr) {
        c->cross_partner_cnt = 0;
        c->cross_cnt = 0;
      }
    });
  });
}

void clear_fit_history(int module) {
  for_each_slot(module, true, [](int m) {
    const size_t s = static_cast<size_t>(m);
    const int16_t* marks = used_fcs[s];
    double** fits = fit_disp_buffer[s];
    const int alloc = FCSmod[s].curve_alloc;
    if (marks == nullptr || fits == nullptr || alloc <= 0) return;
    for_each_used_channel(FCSmod[s], [&](int ch, chan_list_rec*) {
      for (int p = 0; p < kModuleSlots; ++p) {
        for (int e = 0; e < max_fifo_rchan; ++e) {
          const int i = fcs_mark_index(p, ch, e);
          if (i >= fcs_size / 2) break;
          // Marks and fits share one index. The fit state lies in the same block as the fitted
          // curve, directly behind its curve_alloc doubles, so the offset must be the allocated
          // length and not the number of points in use.
          if (marks[i] == 2 && fits[i] != nullptr) clear_fit_iterations(fits[i] + alloc);
        }
      }
    });
  });
}

void clear_fida_history(int module, int kind) {
  std::array<int16_t*, kModuleSlots>* table = nullptr;
  switch (kind) {
    case 3: table = &used_fida; break;
    case 4: table = &used_filda; break;
    case 5: table = &used_mt; break;
    case 6: table = &used_msc; break;
    case 8: table = &used_msc_img; break;
    // An unknown kind leaves before any slot is visited, so table is not null below.
    default: return;
  }
  for_each_slot(module, true, [table, kind](int m) {
    for_each_used_channel(FCSmod[static_cast<size_t>(m)], [&](int ch, chan_list_rec* c) {
      clear_mark(*table, m, ch);
      if (c == nullptr) return;
      switch (kind) {
        case 3: c->fida_state = 0; c->fida_done = 0; break;
        case 4: c->filda_done = 0; break;
        case 5: c->mcs_done = 0; break;
        // Kinds 6 and 8 share this progress. Clearing either one restarts the common MCS-TA
        // calculation, while only the marks of the chosen kind are cleared.
        default: c->mcsta_done = 0; c->mcsta_state = 0; break;
      }
    });
  });
}

}  // namespace tpxm
