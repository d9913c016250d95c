// The MCS_TA traces and MCS images brought to the displays and recorded in the histogram
// descriptions of the last FIFO run.
#include "app/analysis/mcsta_trace_data.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "app/analysis/channel_lists.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

// Serves the display refresh: it decides from the per-channel marks and the histogram descriptions
// whether a result must be calculated, copied or only looked up. One trace is handled at a time,
// while images are handled in one pass over the descriptions of every active module. Both run
// their calculator through the same wrapper and, on success, record the photon count, points and
// flags in the description. A mark of 0 means not calculated, a negative one calculated but not
// yet taken over, and a positive one finished. A failed or cancelled calculation leaves mark and
// description alone, so the next refresh tries again.
constexpr int kMcstaTraceKind = 6;
constexpr int kMcstaTraceFirst = kMcstaTraceKind * kTracesPerKind;
// Lies above the low byte that has_results tests, so a description carrying only this bit counts
// as having no results yet.
constexpr uint16_t kCalcPending = 0x100;
// Descriptions with a state below this are taken as finished and are not calculated again.
constexpr int16_t kDescInUse = 5;
constexpr int16_t kDescPrepared = 7;
constexpr int16_t kKindFifoHist = 8;
constexpr const char* kMemoryMessage = "Cannot calculate histogram - Memory allocation error";

McstaCalc g_sweep = nullptr;
McstaCalc g_image = nullptr;

// What differs between the trace driver and the image driver.
struct Flavour {
  // Selects the mark array, the display flags and the calculator.
  bool image;
  uint16_t calc_bit;   // calc_flags of the description
  uint16_t kind_bit;   // of the info entry's kind word
  const char* title;   // of the progress dialog
};
constexpr Flavour kTrace{false, 0x40, 0x4000, "Calculating MCS_TA histogram"};
constexpr Flavour kImage{true, 0x80, 0x8000, "Calculating MCS Image"};

int16_t* marks_of(const Flavour& f, int m) {
  return f.image ? used_msc_img[size_t(m)] : used_msc[size_t(m)];
}
uint16_t mcsta_flags(const Flavour& f) {
  return static_cast<uint16_t>((f.image ? MIMGpar.display_options : HSTpar[kHstMcsta].mode) & 7);
}

// The block count and the vector are kept separately, so the smaller one bounds every index.
int32_t record_count(int m) {
  return std::min<int32_t>(no_of_fcs_info_blocks[size_t(m)],
                           static_cast<int32_t>(m_fcs_meas_info[size_t(m)].size()));
}
// Accepts -1, so the result of find_record can be passed on unchecked; the answer is then null.
MinfoRecord* entry(int m, int j) {
  auto& recs = m_fcs_minfo[size_t(m)];
  return j >= 0 && size_t(j) < recs.size() ? &recs[size_t(j)] : nullptr;
}
meas_info_block* block_at(int m, int j) {
  auto& blocks = m_fcs_meas_info[size_t(m)];
  return j >= 0 && j < record_count(m) ? blocks[size_t(j)].get() : nullptr;
}
bool has_results(const meas_info_block* d) {
  return d != nullptr && (get_meas_info_u16(d, mi::kCalcFlags) & 0xFF) != 0;
}

// The record of channel ch of module m among those with results, or -1; *any: one has
// results.
int find_record(int m, int ch, bool* any) {
  *any = false;
  for (int32_t j = 0; j < record_count(m); ++j) {
    const meas_info_block* d = block_at(m, j);
    if (!has_results(d)) continue;
    *any = true;
    // Channel, cross channel and cross module must all agree, so a cross result between two
    // channels sets *any but is no match.
    if (get_meas_info_u16(d, mi::kHistChannel) == ch &&
        get_meas_info_u16(d, mi::kCrossChannel) == ch &&
        get_meas_info_u16(d, mi::kCrossModule) == m)
      return j;
  }
  return -1;
}

// The index in used_chan of channel ch when its list holds photons, or -1.
int listed_index(const fcs_module_state& fm, int ch) {
  if (fm.chan == nullptr || fm.used_chan == nullptr) return -1;
  for (int i = 0; i < fm.no_of_used_chan; ++i)
    if (fm.used_chan[i] == ch && photon_count(&fm.chan[ch]) != 0) return i;
  return -1;
}

int32_t bins_of(const fcs_module_state& fm) {
  return std::clamp<int32_t>(fm.mcsta_points, 0, int32_t(kMcstaHistBins));
}

// The result fields of a description.
void put_result(meas_info_block* d, const Flavour& f, const fcs_module_state& fm,
                const chan_list_rec* r) {
  put_meas_info_i32(d, mi::kCalcPhotons, static_cast<int32_t>(r->mcsta_read));
  put_meas_info_u16(d, mi::kMcstaPoints, static_cast<uint16_t>(std::clamp(fm.mcsta_points, 0, 0xFFFF)));
  put_meas_info_u16(d, mi::kMcstaFlags, mcsta_flags(f));
  // The period can exceed the signed 32-bit field and is capped instead of wrapping to a negative
  // value.
  put_meas_info_i32(d, mi::kMcstaTimePerPoint,
                    static_cast<int32_t>(std::min<uint64_t>(fm.mcsta_period, INT32_MAX)));
  put_meas_info_i32(d, mi::kCalcMarkers, static_cast<int32_t>(r->mcsta_trig_done));
}

// Records the result of `r` in existing record j.
void record_result(int m, int j, const Flavour& f, const fcs_module_state& fm,
                   const chan_list_rec* r) {
  meas_info_block* d = block_at(m, j);
  MinfoRecord* e = entry(m, j);
  if (d == nullptr || e == nullptr) return;
  put_result(d, f, fm, r);
  // Clears the pending bit and keeps the other results: 0x120 with the image bit 0x80 becomes
  // 0xA0.
  put_meas_info_u16(d, mi::kCalcFlags,
                    uint16_t((get_meas_info_u16(d, mi::kCalcFlags) & ~kCalcPending) | f.calc_bit));
  // The block is counted only when its kind bit is new, so recording the same result again does
  // not raise no_of_blocks.
  if ((uint16_t(e->kind) & f.kind_bit) == 0) {
    e->kind = int16_t(uint16_t(e->kind) | f.kind_bit);
    ++e->no_of_blocks;
  }
}

// A new record of channel ch of module m from a template: its index, or -1.
int create_record(int m, int ch, const Flavour& f, const fcs_module_state& fm,
                  const chan_list_rec* r) {
  // The calc bit moves into the high byte of the kind: 8 with 0x40 gives 0x4008, which already
  // holds the trace's kind bit 0x4000.
  const int j =
      new_fcs_info_from_template(m, ch, int16_t(uint16_t(kKindFifoHist) | uint16_t(f.calc_bit) << 8));
  meas_info_block* d = block_at(m, j);
  if (d == nullptr) return -1;
  put_result(d, f, fm, r);
  put_meas_info_i32(d, mi::kFcsPoints,
                    fm.fcs_mode > kFcsMultiTau ? fm.no_of_mtau_times : fm.no_of_corr_times);
  put_meas_info_u32(d, mi::kCrossMacroTimeClk, fm.mt_clock);
  put_meas_info_u16(d, mi::kCalcFlags, f.calc_bit);
  return j;
}

// Runs the calculator on used_chan[p] of module m, under a progress dialog of its own when
// `dialog` (none is opened while another one is open: the result is then 1). The memory
// shortage is reported here.
int calculate(const Flavour& f, int m, int p, bool dialog) {
  // Callers treat any nonzero result as not done, so a refresh arriving while a dialog is open
  // changes nothing.
  if (prog_hndl != 0) return 1;
  int handle = 0;
  if (dialog) {
    handle = CreateProgressDlg(meas_panel, f.title, "", 1, 3, "__Cancel");
    // Without a valid handle the calculation still runs, and prog_hndl stays 0.
    if (handle > 0) prog_hndl = handle;
  }
  McstaCalc calc = f.image ? (g_image != nullptr ? g_image : calculate_mcsta_img)
                           : (g_sweep != nullptr ? g_sweep : calculate_mcsta);
  const int r = calc(&FCSmod[size_t(m)], m, p, 0, 1);
  if (handle > 0) {
    DiscardProgressDlg(handle);
    prog_hndl = 0;
  }
  if (r == -3) (void)plat::ui::message_popup("", kMemoryMessage);
  return r;
}

// The channel's display buffer of kMcstaHistBins values, allocated on first use.
uint32_t* display_buffer(int m, int ch) {
  uint32_t** set = mcs_disp_buffer[size_t(m)];
  if (set == nullptr) return nullptr;
  // Zeroed memory makes bins that were never copied read as empty; after a failed allocation the
  // pointer stays null and the next call tries again.
  if (set[ch] == nullptr) set[ch] = static_cast<uint32_t*>(std::calloc(kMcstaHistBins, sizeof(uint32_t)));
  return set[ch];
}

// The histogram of `r` into the trace's buffer.
void copy_display(trace_2d* t, int m, int ch, const fcs_module_state& fm, const chan_list_rec* r) {
  const int32_t bins = bins_of(fm);
  if (r == nullptr) {
    // Without a photon list only a missing point count is filled in; the data pointer and values
    // stay.
    if (t->npoints == 0) t->npoints = bins;
    return;
  }
  uint32_t* buf = t->data32;
  if (buf == nullptr) buf = display_buffer(m, ch);
  if (buf == nullptr) return;  // the display keeps what it had
  // Other traces showing the same module and channel get the same buffer, so one copy updates them
  // all. Trace curves count from 1, hence curve - 1.
  for (int k = 0; k < kTracesPerKind; ++k) {
    trace_2d& o = traces[size_t(kMcstaTraceFirst + k)];
    if (&o != t && (o.module != m || o.curve - 1 != ch)) continue;
    o.data32 = buf;
    o.buf_points = int32_t(kMcstaHistBins);
  }
  if (final_hst_calc == 0) t->valid = 0;
  t->npoints = bins;
  const uint32_t* h = mcsta_histogram(r);
  // Before the first calculation the buffer keeps its earlier contents.
  if (r->mcsta_done == 0 || h == nullptr) return;
  // Atomic loads allow a calculator to go on counting meanwhile; the bins may then stem from
  // slightly different moments.
  for (int32_t k = 0; k < bins; ++k)
    buf[k] = std::atomic_ref<const uint32_t>(h[k]).load(std::memory_order_relaxed);
}

// The trace's share of the y maximum.
void raise_ymax(trace_2d* t, int m, int ch) {
  if (calculate_ymax != kMcstaTraceKind) return;
  // A trace without data borrows the channel's display buffer, if there is one, so that its
  // maximum can be found.
  if (t->data32 == nullptr && mcs_disp_buffer[size_t(m)] != nullptr)
    t->data32 = mcs_disp_buffer[size_t(m)][ch];
  if (t->data32 == nullptr) return;
  const int32_t n = std::clamp<int32_t>(t->npoints, 0, int32_t(kMcstaHistBins));
  uint32_t top = 0;
  for (int32_t k = 0; k < n; ++k) top = std::max(top, t->data32[k]);
  max_yval[kMcstaTraceKind] = std::max(max_yval[kMcstaTraceKind], double(top));
}

bool calc_on(const fcs_module_state& fm) { return (fm.calc_flags & 0x40) != 0; }

}  // namespace

void set_mcsta_calculators(McstaCalc sweep, McstaCalc image) {
  g_sweep = sweep;
  g_image = image;
}

void prepare_mcsta_trace_data(trace_2d* t) {
  if (t == nullptr) return;
  const int m = t->module;
  const int ch = t->curve - 1;
  if (m < 0 || m >= kModuleSlots || ch < 0 || ch >= max_fifo_rchan) return;
  if (used_msc[size_t(m)] == nullptr) return;
  fcs_module_state& fm = FCSmod[size_t(m)];
  const int p = listed_index(fm, ch);
  const chan_list_rec* r = p >= 0 ? &fm.chan[ch] : nullptr;
  int16_t& used = used_msc[size_t(m)][ch];

  int record = -1;
  if (final_hst_calc != 0) {
    bool any = false;
    const int found = find_record(m, ch, &any);
    const MinfoRecord* fe = entry(m, found);
    // Skips the calculation, but the histogram is still copied below and the state is then set to
    // prepared.
    if (found >= 0 && fe != nullptr && fe->state < kDescInUse) {
      record = found;  // shown as it is
    } else if (found < 0 && !any) {
      // No description has results: a trace that already has points stops here, while one without
      // points goes on to get its point count.
      t->valid = 0;
      if (t->npoints != 0) return;
    } else {
      if (used == 0) {
        if (r != nullptr && calc_on(fm)) {
          if (prog_hndl != 0) return;
          // Returning before the mark is set is what makes a cancelled run repeat.
          if (calculate(kTrace, m, p, measure_in_progress == 0) != 0) return;
          if (found >= 0) record_result(m, found, kTrace, fm, r);
          t->valid = 1;
          used = 1;
        }
      } else if (found >= 0) {
        t->valid = 1;
        // The count comes from the description, since the module's settings may have changed since
        // the calculation.
        t->npoints = get_meas_info_u16(block_at(m, found), mi::kMcstaPoints);
        if (used > 0) {
          raise_ymax(t, m, ch);
          return;
        }
      }
      record = found;
      // A calculated channel that no description matches gets a new one, but only while its photon
      // list is there to supply the counts.
      if (record < 0 && t->valid == 1 && r != nullptr) record = create_record(m, ch, kTrace, fm, r);
    }
  }

  // Nothing calculated and nothing shown before: state 2, with a point count taken from the
  // settings.
  if ((p < 0 || used == 0) && t->valid != 1) {
    t->valid = 2;
    if (t->npoints == 0) t->npoints = bins_of(fm);
    return;
  }
  copy_display(t, m, ch, fm, r);
  // While results are not final, the marks, descriptions and y maximum stay untouched.
  if (final_hst_calc == 0) return;
  if (used < 0) used = 1;
  t->valid = 1;
  if (MinfoRecord* e = entry(m, record)) e->state = kDescPrepared;
  raise_ymax(t, m, ch);
}

void prepare_mcsta_3d_data() {
  const bool final_pass = saving_hst_results != 0 || measure_in_progress == 0 ||
                          system_status == STAT_END_COLL || system_status == STAT_STOP;
  if (!final_pass && fifo_image_mode != 0) return;
  for (int m = 0; m < kModuleSlots; ++m) {
    fcs_module_state& fm = FCSmod[size_t(m)];
    int16_t* marks = marks_of(kImage, m);
    if (mod_active[size_t(m)] == 0 || fm.chan == nullptr || marks == nullptr) continue;
    for (int32_t j = 0; j < record_count(m); ++j) {
      meas_info_block* d = block_at(m, j);
      MinfoRecord* e = entry(m, j);
      if (!has_results(d) || e == nullptr) continue;
      const int ch = get_meas_info_u16(d, mi::kHistChannel);
      // The channel comes from a stored description and indexes the marks and the channel lists,
      // so it is bounded first.
      if (ch >= max_fifo_rchan) continue;
      int16_t& used = marks[ch];
      const int p = listed_index(fm, ch);
      bool noted = false;
      // Nothing can or need be calculated here, so the description may be closed as it stands.
      if (e->state < kDescInUse || p < 0 || !calc_on(fm)) {
        noted = true;
      } else if (used > 0 || prog_hndl != 0) {
        // Already calculated, or another dialog is open: the description's state is left alone.
        noted = false;
      } else {
        // The dialog appears only after a measurement and not for a negative mark.
        const int res = calculate(kImage, m, p, measure_in_progress == 0 && used >= 0);
        if (res == 0) {
          record_result(m, j, kImage, fm, &fm.chan[ch]);
          used = 1;
          noted = true;
        }
      }
      // a record whose image is final
      if (noted && final_pass) {
        // Only a final pass closes a description; earlier passes may record a result but leave its
        // state open.
        if (used < 0) used = 1;
        e->state = kDescPrepared;
      }
    }
  }
}

// Only the calculators are restored; marks, traces and descriptions keep their contents.
void mcsta_trace_data_reset() { set_mcsta_calculators(nullptr, nullptr); }

}  // namespace tpxm
