// Decay curves of the main window built from the photon lists: the EVT decays that the decay
// calculators keep per channel, and TPX decays rebuilt from a channel's stored micro times.
#include "app/analysis/decay_trace_data.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/decay_calc.h"
#include "app/analysis/hst_trace_data.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/spill_files.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"

namespace tpxm {

namespace {

constexpr int32_t kRefModes = 0x20;  // evt_mode above this decays against a reference channel
constexpr int32_t kTcspcMode = 0x40, kMscMode = 0x80;
constexpr int16_t kDescInUse = 5;
constexpr uint16_t kDescDecay = 0x100;
constexpr int16_t kCollectionEnded = 500, kStopped = 400;
constexpr uint32_t kReportStep = 50000;  // photons between progress reports

uint32_t load_word(const uint32_t* w) {
  return std::atomic_ref<const uint32_t>(*w).load(std::memory_order_relaxed);
}
void store_word(uint32_t* w, uint32_t v) {
  std::atomic_ref<uint32_t>(*w).store(v, std::memory_order_relaxed);
}

int32_t shown_points() { return active_gr != nullptr ? active_gr->points : 0; }

struct DecayTrace {
  trace_2d* t;
  int m, ch;
  fcs_module_state* st;
  chan_list_rec* rec;  // null unless the channel holds photons
  int pos, ref_pos;
};

bool on_current_page(const trace_2d& t) { return act_page == t.page - 1; }

// The trace's curve in the module's data buffer: `block_length` 32-bit counts, two 16-bit
// words each, low word first. Null when the block lies outside the buffer.
uint16_t* module_block(const DecayTrace& d) {
  std::vector<uint16_t>& buf = tpx_buf[size_t(d.m)];
  if (d.t->block_no < 0 || block_length <= 0) return nullptr;
  const size_t first = size_t(d.t->block_no) * size_t(block_length) * 2;
  if (first + size_t(block_length) * 2 > buf.size()) return nullptr;
  return buf.data() + first;
}

uint32_t block_value(const uint16_t* blk, int k) {
  return uint32_t{blk[2 * k]} | uint32_t{blk[2 * k + 1]} << 16;
}

// The channel's decay into the module block and the trace's curve.
void copy_channel_decay(const DecayTrace& d) {
  const uint32_t* h = d.rec != nullptr ? d.rec->decay_hist : nullptr;
  if (h == nullptr) return;
  uint16_t* blk = module_block(d);
  uint32_t* curve = d.t->data32;
  for (int k = 0; k < block_length; ++k) {
    const uint32_t v = load_word(h + k);
    if (blk != nullptr) {
      blk[2 * k] = uint16_t(v);
      blk[2 * k + 1] = uint16_t(v >> 16);
    }
    if (curve != nullptr) store_word(curve + k, v);
  }
}

// The module block into the trace's curve.
void copy_module_block(const DecayTrace& d) {
  const uint16_t* blk = module_block(d);
  uint32_t* curve = d.t->data32;
  if (blk == nullptr || curve == nullptr) return;
  for (int k = 0; k < block_length; ++k) store_word(curve + k, block_value(blk, k));
}

void raise_ymax(const trace_2d& t) {
  if (calculate_ymax != 1 || t.data32 == nullptr) return;
  const int32_t n = std::min(t.npoints, block_length);
  for (int32_t k = 0; k < n; ++k)
    max_yval[0] = std::max(max_yval[0], double(load_word(t.data32 + k)));
}

void shown(trace_2d* t) {
  t->valid = 1;
  t->npoints = shown_points();
  raise_ymax(*t);
}

int32_t desc_count(int m) {
  return std::min<int32_t>({no_of_fcs_info_blocks[size_t(m)],
                            static_cast<int32_t>(m_fcs_meas_info[size_t(m)].size()),
                            static_cast<int32_t>(m_fcs_minfo[size_t(m)].size())});
}

// Whether description d is the one of the trace's page.
bool desc_current(const DecayTrace& d, const meas_info_block* b) {
  if (system_status == kCollectionEnded) return on_current_page(*d.t);
  return get_meas_info_u16(b, mi::kFirstPage) == d.t->page;
}

// The channel's decay rebuilt from its micro times into `h` (block_length bins; values beyond
// the curve are not counted). False when a fetch yields nothing.
bool histogram_of_micro_times(chan_list_rec* rec, std::vector<uint32_t>* h) {
  const uint32_t total = photon_count(rec);
  const uint32_t base = list_start(rec);
  std::vector<uint16_t> buf;
  uint32_t done = 0, since_report = 0;
  const auto bins = static_cast<uint32_t>(block_length);
  while (done < total && user_abort == 0) {
    uint32_t count = std::min(total - done, kCalcBlockEntries);
    const uint16_t* v = nullptr;
    if (done < base) {
      count = std::min(count, base - done);
      if (buf.size() < count) buf.resize(count);
      const int got = fill_diff_list(rec, 1, buf.data(), done, count);
      if (got <= 0) return false;
      count = std::min(count, uint32_t(got));
      v = buf.data();
    } else {
      if (rec->adc_list == nullptr) return false;
      count = std::min(count, list_count(rec) - std::min(list_count(rec), done - base));
      if (count == 0) return false;
      v = rec->adc_list + (done - base);
    }
    uint32_t i = 0;
    for (; i < count; ++i) {
      if (v[i] < bins) ++(*h)[v[i]];
      if (++since_report > kReportStep) {
        since_report = 0;
        const int percent = int(100.0 * double(done + i + 1) / double(total));
        if (calc_progress_update(percent)) {
          ++i;
          break;
        }
      }
    }
    done += i;
    if (i < count) break;  // cancelled
  }
  return true;
}

// The decay of a description that has no calculated curve yet. Returns true when the preparation ends
// (the trace finished or the call left), false when the scan goes on.
bool recalc_decay(DecayTrace& d, int j, bool* stop) {
  *stop = false;
  if (d.rec == nullptr || d.st->use_list_files == 0) {
    *stop = true;
    return false;
  }
  // TPX: a channel whose micro times are all still in memory keeps the decay the run counted.
  if (evt_module == 0 && d.rec->adc_list != nullptr && list_start(d.rec) == 0) return false;
  if (prog_hndl != 0 || hst_recalc_busy != 0) return true;
  meas_info_block* b = m_fcs_meas_info[size_t(d.m)][size_t(j)].get();
  MinfoRecord& r = m_fcs_minfo[size_t(d.m)][size_t(j)];
  uint32_t* curve = nullptr;
  if (uint32_t* buf = fifo_disp_buffer[size_t(d.m)]; buf != nullptr && block_length > 0) {
    const size_t stride = size_t(block_length) + 2;
    if ((size_t(d.ch) + 1) * stride <= disp_buf_size / sizeof(uint32_t))
      curve = buf + size_t(d.ch) * stride + 1;
  }
  int handle = 0;
  const auto open_dialog = [&] {
    hst_recalc_busy = 1;
    if (measure_in_progress != 0) return;
    handle = CreateProgressDlg(meas_panel, "Calculating Decay histogram", "", 1, 3, "__Cancel");
    if (handle > 0) prog_hndl = handle;
  };
  const auto close_dialog = [&] {
    if (handle > 0) DiscardProgressDlg(handle);
    handle = 0;
    prog_hndl = 0;
    hst_recalc_busy = 0;
  };
  if (evt_mode == 0) {
    if (curve == nullptr) return true;
    open_dialog();
    std::vector<uint32_t> h(size_t(block_length), 0);
    const bool ok = histogram_of_micro_times(d.rec, &h);
    close_dialog();
    if (!ok) return true;
    for (int k = 0; k < block_length; ++k) store_word(curve + k, h[size_t(k)]);
  } else if (evt_mode <= kRefModes) {
    if (curve != nullptr) store_word(curve, photon_count(d.rec));
  } else {
    if (d.pos >= 0 && d.ref_pos >= 0) open_dialog();
    else hst_recalc_busy = 1;
    const int rc = (evt_mode & kTcspcMode) != 0
                       ? calculate_tcspc_decay(d.m, d.pos, d.ref_pos, 0, 1)
                       : calculate_msc_decay(d.m, d.pos, d.ref_pos, 0, 1);
    close_dialog();
    if (rc != 0) return false;
    if (fifo_mode == 0 && desc_current(d, b)) copy_channel_decay(d);
  }
  close_dialog();
  if (get_meas_info_i32(b, mi::kCalcPhotons) == 0)
    put_meas_info_i32(b, mi::kCalcPhotons, int32_t(photon_count(d.rec)));
  put_meas_info_u16(b, mi::kCalcFlags,
                    uint16_t((get_meas_info_u16(b, mi::kCalcFlags) & ~kCalcRecalcPending) |
                             kCalcDecayDone));
  if ((uint16_t(r.kind) & kDescDecay) == 0) {
    r.kind = int16_t(uint16_t(r.kind) | kDescDecay);
    ++r.no_of_blocks;
  }
  shown(d.t);
  return true;
}

// The scan of the channel's descriptions. True when the preparation ended.
bool scan_descriptions(DecayTrace& d) {
  const int m = d.m;
  for (int j = 0; j < desc_count(m); ++j) {
    const meas_info_block* b = m_fcs_meas_info[size_t(m)][size_t(j)].get();
    if (b == nullptr) continue;
    const uint16_t calc = get_meas_info_u16(b, mi::kCalcFlags);
    if ((calc & 0xFF) == 0 || get_meas_info_u16(b, mi::kHistChannel) != d.ch) continue;
    if (m_fcs_minfo[size_t(m)][size_t(j)].state < kDescInUse) return false;
    if ((calc & kCalcDecayDone) != 0) {
      if (evt_module == 0 || fifo_mode != 0) {
        shown(d.t);
        return true;
      }
      if (d.rec == nullptr || d.rec->decay_hist == nullptr) return true;
      if (!desc_current(d, b)) continue;
      if (d.pos >= 0 && d.ref_pos >= 0)
        copy_channel_decay(d);
      else
        copy_module_block(d);
      if (hardware == 0) d.t->sim_valid = 1;  // the curve is there: no simulated one over it
      shown(d.t);
      return true;
    }
    bool stop = false;
    if (recalc_decay(d, j, &stop)) return true;
    if (stop) return false;
  }
  return false;
}

}  // namespace

void prepare_decay_trace_data(trace_2d* t) {
  if (t == nullptr) return;
  final_hst_calc = (saving_hst_results != 0 || measure_in_progress == 0 ||
                    system_status == kCollectionEnded || system_status == kStopped)
                       ? 1
                       : 0;
  if (final_hst_calc == 0 && fifo_mode != 0) return;
  DecayTrace d{t, t->module, t->curve - 1, nullptr, nullptr, -1, -1};
  if (d.m < 0 || d.m >= kModuleSlots || d.ch < 0) return;
  d.st = &FCSmod[size_t(d.m)];
  // a channel beyond the lists has no record: only the module block can be shown
  if (d.ch < max_fifo_rchan) d.pos = trace_list_position(*d.st, d.ch);
  if (d.pos >= 0) d.rec = &d.st->chan[d.ch];

  if (evt_mode > kRefModes) {
    if ((evt_mode & kTcspcMode) != 0) {
      if (d.ch == d.st->tcspc_ref_chan) return;
      d.ref_pos = trace_list_position(*d.st, d.st->tcspc_ref_chan);
    }
    if ((evt_mode & kMscMode) != 0) {
      if (d.ch == d.st->msc_ref_chan) return;
      if (const int p = trace_list_position(*d.st, d.st->msc_ref_chan); p >= 0) d.ref_pos = p;
    }
    if (final_hst_calc == 0) {
      if (on_current_page(*t) && d.rec != nullptr && d.pos >= 0 && d.ref_pos >= 0) {
        if (d.rec->decay_hist == nullptr) return;
        copy_channel_decay(d);
        return;
      }
      copy_module_block(d);
      t->valid = 1;
      return;
    }
  }

  if (scan_descriptions(d)) return;

  if (evt_module != 0 && fifo_mode == 0 && t->valid == 0) {
    if (final_hst_calc != 0 && desc_count(d.m) == 0) {
      if (d.rec != nullptr && d.rec->decay_pos != 0) copy_channel_decay(d);
    } else {
      copy_module_block(d);
    }
    t->valid = 1;
  }
}

}  // namespace tpxm
