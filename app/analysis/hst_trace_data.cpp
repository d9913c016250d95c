// Display preparation of the FCS, FIDA and FILDA traces, and the re-pointing of the traces at
// their buffers after a memory or mode change.
#include "app/analysis/hst_trace_data.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_auto.h"
#include "app/analysis/fcs_cross.h"
#include "app/analysis/fcs_fit.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/histogram_display.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcs_trace.h"
#include "app/analysis/mcsta_trace_data.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// The kind numbers select a block of the trace table: trace index of kind k sits at k *
// kTracesPerKind + index. The calculation bit of kinds 2 to 4 is 1 << (kind - 1), so FILDA, kind
// 4, has 0x08.
constexpr int kFcsKind = 2, kFidaKind = 3, kFildaKind = 4, kMcsKind = 5, kMcstaKind = 6;
constexpr uint16_t kCalcFcs = 0x02, kCalcFida = 0x04, kCalcFilda = 0x08;
// Lies above the low byte, so find_desc, which tests only that byte, treats a description with
// nothing but this bit as one without results.
constexpr uint16_t kCalcPending = 0x100;
constexpr uint16_t kDescLowByte = 8;
// Descriptions below this state are only displayed: the prepare functions then neither recalculate
// nor create a description for the pair or channel.
constexpr int16_t kDescInUse = 5;
constexpr int16_t kDescPrepared = 7;
constexpr int kCurveFloor = kCorrTabSize;  // FCS curves hold at least this many values
constexpr uint32_t kFidaFloor = 1000;      // FIDA curves hold at least this many values
constexpr uint32_t kFildaFloor = 4096;     // FILDA curves likewise
// A fit block holds the fitted curve followed by its result record, so its size is the curve's
// capacity plus this tail.
constexpr size_t kFitTail = sizeof(fcs_fit_result);

// Acquire pairs with the release in store_flag: a thread that sees a set flag also sees what was
// written before it was set. In this code 0 means not calculated, 1 calculated, 2 calculated and
// finally fitted; -1 counts as set and finish_final turns it into 1.
int16_t load_flag(const int16_t* f) {
  return std::atomic_ref<const int16_t>(*f).load(std::memory_order_acquire);
}
void store_flag(int16_t* f, int16_t v) {
  std::atomic_ref<int16_t>(*f).store(v, std::memory_order_release);
}
uint32_t load_u32(const uint32_t* v) {
  return std::atomic_ref<const uint32_t>(*v).load(std::memory_order_acquire);
}

// The channel record of channel ch of slot state (null when the slot has no records).
chan_list_rec* chan_rec(fcs_module_state& st, int ch) {
  // ch is not checked here; the prepare functions reject channels outside 0..max_fifo_rchan-1
  // first.
  return st.chan != nullptr ? &st.chan[ch] : nullptr;
}

// The comparison is strict: a mode word equal to kFcsMultiTau, thus without points per cascade,
// uses the plain correlation table.
bool multi_tau(const fcs_module_state& st) { return st.fcs_mode > kFcsMultiTau; }
int32_t fcs_point_count(const fcs_module_state& st) {
  return multi_tau(st) ? st.no_of_mtau_times : st.no_of_corr_times;
}

// ---- the histogram descriptions ----

int32_t desc_count(int m) {
  // The smallest of the announced count and both table sizes, so that an accepted index is valid
  // in the blocks and in the records alike.
  return std::min<int32_t>({no_of_fcs_info_blocks[size_t(m)],
                            static_cast<int32_t>(m_fcs_meas_info[size_t(m)].size()),
                            static_cast<int32_t>(m_fcs_minfo[size_t(m)].size())});
}
// Null for an index out of range, -1 included, and also for an entry in range whose block was not
// allocated. Callers pass -1 for "no description" and rely on this.
meas_info_block* desc_block(int m, int j) {
  if (j < 0 || j >= desc_count(m)) return nullptr;
  return m_fcs_meas_info[size_t(m)][size_t(j)].get();
}
MinfoRecord* desc_rec(int m, int j) {
  if (j < 0 || j >= desc_count(m)) return nullptr;
  return &m_fcs_minfo[size_t(m)][size_t(j)];
}

// The description of channel ch against channel ch2 of module m2 among the descriptions of
// module m that hold results: its index or -1; *any: some description holds results.
int find_desc(int m, int ch, int m2, int ch2, bool* any) {
  *any = false;
  // The first match wins. A result of -1 with *any true means that other pairs have results but
  // this one has no description yet, which lets the caller create one; with *any false the caller
  // leaves the trace without data.
  for (int j = 0; j < desc_count(m); ++j) {
    const meas_info_block* d = desc_block(m, j);
    if (d == nullptr || (get_meas_info_u16(d, mi::kCalcFlags) & 0xFF) == 0) continue;
    *any = true;
    if (get_meas_info_u16(d, mi::kHistChannel) == ch &&
        get_meas_info_u16(d, mi::kCrossChannel) == ch2 &&
        get_meas_info_u16(d, mi::kCrossModule) == m2)
      return j;
  }
  return -1;
}

// A missing record reads as state 0 and so ranks below kDescInUse.
int16_t desc_state(int m, int j) {
  const MinfoRecord* r = desc_rec(m, j);
  return r != nullptr ? r->state : 0;
}

// Marks histogram kind `calc` (and its block flag) in description j of module m.
void mark_desc_kind(int m, int j, uint16_t calc) {
  // Example for FIDA (0x04): calculation flags 0x0102 lose the pending bit and become 0x0006, and
  // the record's kind gains 0x0400. The block count rises only when that kind bit was clear, so
  // marking a kind again does not count it twice.
  meas_info_block* d = desc_block(m, j);
  MinfoRecord* r = desc_rec(m, j);
  if (d == nullptr || r == nullptr) return;
  put_meas_info_u16(d, mi::kCalcFlags,
                    uint16_t((get_meas_info_u16(d, mi::kCalcFlags) & ~kCalcPending) | calc));
  const uint16_t flag = uint16_t(calc << 8);
  if ((uint16_t(r->kind) & flag) == 0) {
    r->kind = int16_t(uint16_t(r->kind) | flag);
    ++r->no_of_blocks;
  }
}

// A new description of module m: channel ch against channel ch2 of module m2, copied from
// the first finished description that `fits` (description 0 when none does); fields after the
// copy by `fill`. Its index, or -1 when the table is full (nothing is then saved of it).
template <class Fits, class Fill>
int create_desc(int m, int ch, int m2, int ch2, uint16_t calc, Fits fits, Fill fill) {
  // Only a record of at least kDescInUse can serve as template, and the search stops at the first
  // that fits.
  int tpl = -1;
  for (int j = 0; j < desc_count(m) && tpl < 0; ++j) {
    const meas_info_block* d = desc_block(m, j);
    const MinfoRecord* r = desc_rec(m, j);
    if (d != nullptr && r != nullptr && r->state >= kDescInUse && fits(d)) tpl = j;
  }
  if (tpl < 0) tpl = 0;
  // The template is held by value and the target is looked up anew after find_fcs_info_no, so no
  // pointer into the tables is kept across that call. With an empty table the copies stay zeroed.
  meas_info_block bytes{};
  MinfoRecord info{};
  if (const meas_info_block* d = desc_block(m, tpl)) bytes = *d;
  if (const MinfoRecord* r = desc_rec(m, tpl)) info = *r;
  const int j = find_fcs_info_no(m, ch, m2, ch2);
  // Both lookups reject a j out of range; the function then returns before anything is written or
  // counted.
  meas_info_block* d = desc_block(m, j);
  MinfoRecord* r = desc_rec(m, j);
  if (d == nullptr || r == nullptr) return -1;
  *d = bytes;
  put_meas_info_u16(d, mi::kHistChannel, uint16_t(ch));
  put_meas_info_u16(d, mi::kCrossChannel, uint16_t(ch2));
  put_meas_info_u16(d, mi::kModuleNo, uint16_t(m));
  put_meas_info_u16(d, mi::kCrossModule, uint16_t(m2));
  fill(d);
  // Set, not or-ed: the template may carry the flags of several kinds, while the new description
  // holds just this one.
  put_meas_info_u16(d, mi::kCalcFlags, calc);
  *r = info;
  r->first_block = fcs_channel_key(m2, ch, ch2);
  r->no_of_blocks = 1;
  r->not_saved = 1;
  // The low byte is fixed and the calculation bit goes into the high byte: FIDA, 0x04, gives
  // 0x0408. The record starts with one block, and mark_desc_kind adds further kinds to it.
  r->kind = int16_t(kDescLowByte | (calc << 8));
  r->state = kDescPrepared;
  ++m_total_fcs_minfo_not_saved[size_t(m)];
  return j;
}

// ---- the recalculation frame ----

// Opens the progress dialog `title` when no measurement runs and keeps the other preparations
// from starting a recalculation until it is closed. A dialog that cannot be created leaves the
// recalculation without one.
class Recalc {
 public:
  // The busy flag is set even without a dialog, because recalc_blocked has to hold off a second
  // recalculation during a measurement too. Check recalc_blocked before constructing a frame: the
  // end of an inner frame would clear the flags of the outer one.
  explicit Recalc(const char* title, bool dialog = true) {
    hst_recalc_busy = 1;
    if (dialog && measure_in_progress == 0) {
      handle_ = CreateProgressDlg(meas_panel, title, "", 1, 3, "__Cancel");
      if (handle_ > 0) prog_hndl = handle_;
    }
  }
  ~Recalc() { close(); }
  // Runs its body once, so an explicit close followed by the destructor does not reset flags that
  // a later frame may have set.
  void close() {
    if (closed_) return;
    closed_ = true;
    if (handle_ > 0) DiscardProgressDlg(handle_);
    handle_ = 0;
    prog_hndl = 0;
    hst_recalc_busy = 0;
  }
  // A copy would discard the same dialog and release the busy flag a second time.
  Recalc(const Recalc&) = delete;
  Recalc& operator=(const Recalc&) = delete;

 private:
  int handle_ = 0;
  bool closed_ = false;
};

// Tests the dialog handle as well as the busy flag, so a progress dialog opened elsewhere under
// prog_hndl blocks a recalculation too.
bool recalc_blocked() { return prog_hndl != 0 || hst_recalc_busy != 0; }

// Only -3 is reported to the user; other failure codes end the preparation without a message.
void report_calc_failure(int r) {
  if (r == -3) (void)ui::message_popup("", "Cannot calculate histogram - Memory allocation error");
}

// The values a curve block holds (its usable size), 0 for none.
size_t values_in(const double* block, size_t tail_bytes = 0) {
  // The allocator may round a block up, so this can exceed the number of values requested. Use it
  // as an upper limit for access, not as the number of valid points.
  if (block == nullptr) return 0;
  const size_t bytes = malloc_usable_size(const_cast<double*>(block));
  return bytes > tail_bytes ? (bytes - tail_bytes) / sizeof(double) : 0;
}

// The traces that show `from` show `to` instead (a curve block that moved); fit states inside
// a moved fit block are dropped and found again.
void repoint_traces(const double* from, double* to) {
  // from may already be freed when this runs; it is only compared, not read. fit_result points
  // into the fit block behind the curve, so it cannot be carried over by comparing block
  // addresses.
  for (trace_2d& t : traces) {
    if (t.xval == from) t.xval = to;
    if (t.yval == from) t.yval = to;
    if (t.fit == from) {
      t.fit = to;
      t.fit_result = nullptr;
    }
  }
}

// A curve block of `slot` with room for `need` values and `tail_bytes` behind them: allocated
// zeroed when missing, grown (the new part zeroed) when smaller. *grown tells a reallocation.
// Null when memory is short (the slot as it was).
double* curve_slot(double*& slot, size_t need, size_t tail_bytes, bool* grown = nullptr) {
  // At least one value is allocated, so a need of 0 still yields a usable block and null can only
  // mean a lack of memory.
  const size_t bytes = std::max<size_t>(need, 1) * sizeof(double) + tail_bytes;
  if (grown != nullptr) *grown = false;
  if (slot == nullptr) {
    slot = static_cast<double*>(std::calloc(1, bytes));
    return slot;
  }
  // Blocks are not shrunk: one that is large enough comes back as it is, with its old contents.
  const size_t had = malloc_usable_size(slot);
  if (had >= bytes) return slot;
  void* q = std::realloc(slot, bytes);
  // A failed realloc leaves the old block valid, so slot and the traces that point at it stay
  // usable.
  if (q == nullptr) return nullptr;
  // realloc leaves the added bytes undefined. Zeroing them keeps stale memory from appearing as
  // curve values.
  std::memset(static_cast<char*>(q) + had, 0, bytes - had);
  double* moved = static_cast<double*>(q);
  // Must come before slot is overwritten, since slot still holds the old address that the traces
  // are searched for. Several traces may show the same block, hence the search through the whole
  // table.
  if (moved != slot) repoint_traces(slot, moved);
  slot = moved;
  if (grown != nullptr) *grown = true;
  return slot;
}

// Raises max_yval[kind] to the values y[0..n).
void raise_ymax(int kind, const double* y, int32_t n) {
  // Only raises the maximum, so the curves of several traces can be merged into it one after
  // another. A NaN fails the comparison and leaves the maximum unchanged.
  if (y == nullptr) return;
  double& top = max_yval[size_t(kind)];
  for (int32_t k = 0; k < n; ++k) top = std::max(top, y[k]);
}

// ---- FCS ----

struct FcsPair {
  trace_2d* t;
  int index;
  // Modules and channels of sides A and B, zero-based; the trace's curve and cross_chan are
  // 1-based. The buffers, the flag and the description belong to A's module, while the time axis
  // and the point count come from B.
  int ma, mb, ca, cb;
  bool is_auto;
  fcs_module_state* a;
  fcs_module_state* b;
  chan_list_rec* ra;  // channel A's record (null: the slot has none)
  // -1 also stands for a channel that is in the list but has no photons yet, see
  // trace_list_position.
  int pa, pb;         // list positions, -1 none
  // The time axis lies at idx, the curve at idx + 1, the fit block and the flag at idx / 2. A pair
  // with idx 6 therefore uses curves 6 and 7, fit 3 and flag 3.
  int idx;            // slot of the pair in fcs_disp_buffer
  int16_t* used;
};

double** fcs_curves(const FcsPair& p) { return fcs_disp_buffer[size_t(p.ma)]; }
// Values of the pair's curves: B's table size, at least the points and their end mark.
size_t fcs_capacity(const FcsPair& p) {
  // The extra value holds the zero that show_fcs writes at y[n]. The capacity also fixes where the
  // fit result lies in its block, so writers and readers of that record must both use this
  // function.
  return size_t(std::max({p.b->tab_size, fcs_point_count(*p.b) + 1, kCurveFloor}));
}

// Attaches existing buffers without allocating; pointers may be null if a slot is still empty.
void point_at_buffers(const FcsPair& p) {
  double** c = fcs_curves(p);
  p.t->xval = c[p.idx];
  p.t->yval = c[p.idx + 1];
  double** f = fit_disp_buffer[size_t(p.ma)];
  p.t->fit = f != nullptr ? f[p.idx / 2] : nullptr;
}

fcs_fit_result* fit_record_of(double* fit, size_t cap) {
  return reinterpret_cast<fcs_fit_result*>(fit + cap);
}

// The model fit over `points` points.
void fit_pair(const FcsPair& p, int32_t points, bool final_pass) {
  double** fits = fit_disp_buffer[size_t(p.ma)];
  if (fits == nullptr || p.t->xval == nullptr || p.t->yval == nullptr) return;
  double*& slot = fits[p.idx / 2];
  const size_t cap = fcs_capacity(p);
  bool grown = false;
  // The result record starts right after cap values. Once the block has grown, that place can
  // cover bytes of the old contents, so the record is cleared and the fit counts as not started.
  double* fit = curve_slot(slot, cap, kFitTail, &grown);
  if (fit == nullptr) return;
  fcs_fit_result* fr = fit_record_of(fit, cap);
  if (grown) std::memset(static_cast<void*>(fr), 0, kFitTail);
  p.t->fit = fit;
  p.t->fit_result = fr;
  const double* x = p.t->xval;
  // Only before the first iteration is the start chosen: the first time above FITset.fit_range.
  // With times 0.1, 0.2, 0.4 and a range of 0.15 the fit starts at point 1. If no time is above
  // the range, the trace's present fit_start stays.
  if (fr->iterations == 0) {
    for (int32_t k = 0; k < points; ++k) {
      if (x[k] > FITset.fit_range) {
        fr->first_point = int16_t(k);
        p.t->fit_start = int16_t(k);
        break;
      }
    }
  }
  // Each pass starts from the parameters of the settings, not from the previous result; only the
  // iteration count accumulates.
  std::memcpy(fr->par, FITset.par, sizeof fr->par);
  // Clamped to 0..points, so a start point left from a longer curve cannot make the fitted length
  // negative.
  const int first = std::clamp<int>(p.t->fit_start, 0, std::max(points, 0));
  int done = 0;
  const int r = LMFitWithMaxIters(final_pass ? kFinalFitIterations : kRunFitIterations, x + first,
                                  p.t->yval + first, fit + first, points - first, fr->par,
                                  uint16_t(FITset.fix_mask), &done);
  // A nonzero sum marks the record as fitted; prepare_fcs tests it before it reuses a stored fit.
  fr->iterations += done;
  fr->status = int16_t(r);
  // Running fits leave the flag at 1, so the final pass still fits once with its own iteration
  // limit.
  if (final_pass) store_flag(p.used, 2);
}

bool fit_wanted(const trace_2d& t) { return FITset.fit_on != 0 && t.fit_on != 0; }

// For every kind: what the final pass makes of the prepared trace.
void finish_final(trace_2d* t, int16_t* used, int m, int j, bool fitted_kind) {
  // Called after the curve is built. A flag of 2 counts as a valid fit only if fitting is on both
  // globally and for the trace; with j = -1 there is no record and the state step is skipped.
  if (load_flag(used) == -1) store_flag(used, 1);
  t->valid = 1;
  if (fitted_kind && fit_wanted(*t) && load_flag(used) == 2) t->fit_valid = 1;
  if (MinfoRecord* r = desc_rec(m, j)) r->state = kDescPrepared;
}

// The FCS curve's share of the y maximum in the final pass.
void fcs_ymax(const FcsPair& p, int32_t n) {
  if (final_hst_calc == 0 || calculate_ymax != kFcsKind) return;
  // Falls back to the pair's stored curve when the trace has no curve attached. Limiting n to the
  // block's size keeps a point count taken from a description from reading past its end.
  const double* y = p.t->yval != nullptr ? p.t->yval : fcs_curves(p)[p.idx + 1];
  raise_ymax(kFcsKind, y, std::min<int32_t>(n, int32_t(values_in(y))));
}

// The recalculation of an uncalculated pair. True when the course goes on (with the
// record updated and the trace final when the calculation succeeded).
bool recalc_fcs(const FcsPair& p, bool show_only, int j) {
  if (show_only) return false;
  // Without photon lists for the channels involved nothing can be calculated. The course still
  // goes on, and show_fcs then marks the trace as having no data.
  const bool ok = p.ra != nullptr && p.pa >= 0 && p.a->use_list_files != 0 &&
                  (p.is_auto || (p.pb >= 0 && p.b->use_list_files != 0));
  if (!ok) return true;
  // The photon stream must cover the longest correlation time plus the FCS time, which is stored
  // in ms. With 100 ms, 0.1 is added: a max_corr_time of 0.1 needs a span of at least 0.2, and
  // equality passes.
  const double span = p.a->last_phot_time - p.a->fcs_start_time;
  if (p.a->max_corr_time + 0.001 * double(HSTpar[kHstFcs].time_par) > span) {
    if (p.is_auto && enable_disp_warnings != 0) {
      (void)ui::message_popup("", "Cannot calculate histogram - end_time < corr. time");
      // Switches further warnings off, so a series of traces with too short a stream brings up one
      // message instead of one each. Cross pairs return without any.
      enable_disp_warnings = 0;
    }
    return false;
  }
  if (recalc_blocked()) return false;
  (void)ui::set_ctrl_attr(meas_panel, MAIN_TIMER, ui::kAttrEnabled, 0);
  // The main timer is off from here until the calculation has ended. It is switched on again
  // before the result is examined, so the failure path restores it too.
  int r = 0;
  {
    // The inner block ends the frame, which closes the dialog and clears the busy flag before the
    // timer runs again and before an error message appears.
    Recalc frame(p.is_auto ? "Calculating FCS histogram" : "Calculating Cross FCS histogram");
    if (multi_tau(*p.a))
      r = p.is_auto ? calculate_auto_mtfcs(p.a, p.ma, p.pa, 0, 1)
                    : calculate_cross_mtfcs(p.pa, p.pb, p.ma, p.mb, 1);
    else
      r = p.is_auto ? calculate_auto_fcs(p.a, p.ma, p.pa, 0, 1)
                    : calculate_cross_fcs(p.pa, p.pb, p.ma, p.mb, 1);
  }
  (void)ui::set_ctrl_attr(meas_panel, MAIN_TIMER, ui::kAttrEnabled, 1);
  if (r != 0) {
    report_calc_failure(r);
    return false;
  }
  store_flag(p.used, 1);
  // With j = -1 this is skipped. The trace becomes valid all the same, which makes prepare_fcs
  // create the description afterwards.
  if (meas_info_block* d = desc_block(p.ma, j)) {
    const fcs_module_state& src = p.is_auto ? *p.a : *p.b;
    put_meas_info_i32(d, mi::kCalcPhotons, int32_t(load_u32(&p.ra->fcs_phot_cnt)));
    put_meas_info_i32(d, mi::kCrossPhotons,
                      p.is_auto ? 0 : int32_t(load_u32(&p.ra->cross_phot_cnt)));
    put_meas_info_i32(d, mi::kFcsPoints, fcs_point_count(src));
    put_meas_info_f32(d, mi::kCorrTime, HSTpar[kHstFcs].time_par);
    put_meas_info_u16(d, mi::kFcsAlgorithm, src.fcs_mode);
    mark_desc_kind(p.ma, j, kCalcFcs);
  }
  p.t->valid = 1;
  return true;
}

// A pair without a description record: a new description of the final pair.
int create_fcs_desc(const FcsPair& p) {
  const auto fits = [&](const meas_info_block* d) {
    return get_meas_info_u16(d, mi::kHistChannel) == p.ca ||
           get_meas_info_u16(d, mi::kCrossChannel) == p.cb ||
           get_meas_info_u16(d, mi::kCrossModule) == p.ma;
  };
  const auto fill = [&](meas_info_block* d) {
    const uint32_t photons = p.ra != nullptr ? load_u32(&p.ra->fcs_phot_cnt) : 0;
    const uint32_t cross = p.ra != nullptr ? load_u32(&p.ra->cross_phot_cnt) : 0;
    put_meas_info_i32(d, mi::kCalcPhotons, int32_t(photons));
    put_meas_info_i32(d, mi::kCrossPhotons, int32_t(cross));
    put_meas_info_i32(d, mi::kFcsPoints, fcs_point_count(*p.b));
    put_meas_info_u32(d, mi::kCrossMacroTimeClk, p.b->mt_clock);
    put_meas_info_f32(d, mi::kCorrTime, HSTpar[kHstFcs].time_par);
    put_meas_info_u16(d, mi::kFcsAlgorithm, p.b->fcs_mode);
  };
  // When this yields -1 the curve is still shown; only the description update is left out.
  return create_desc(p.ma, p.ca, p.mb, p.cb, kCalcFcs, fits, fill);
}

// The time axis, the curve, the fit and the end of the preparation.
void show_fcs(const FcsPair& p, int j) {
  trace_2d* t = p.t;
  const fcs_module_state& b = *p.b;
  const bool mt = multi_tau(b);
  const int32_t n = std::max(fcs_point_count(b), 0);
  const uint64_t* tab = mt ? b.mtau_tab : b.corr_tab;
  const size_t cap = fcs_capacity(p);
  double** curves = fcs_curves(p);
  // The time axis is kept while the trace has points and a buffer. After a change of the table or
  // the clock, npoints has to be 0 for the axis to be built again.
  if ((t->npoints == 0 || t->xval == nullptr) && tab != nullptr) {
    t->npoints = n;
    double* x = curve_slot(curves[p.idx], cap, 0);
    if (x != nullptr) {
      t->xval = x;
      const double u = evt_module != 0 ? 1e-9 : 1e-4;
      const double f = evt_module != 0 && b.evt_tdc_pair != 0 && evt_dither_active == 0 ? 2.0 : 1.0;
      // Converts table entries in macro time ticks to the axis. With evt_module 0 and mt_clock 500
      // a tick is 500 * 1e-4 = 0.05, so a table entry of 20 lies at 1.0.
      const double scale = f * u * double(uint32_t{b.mt_clock});
      for (int32_t k = 0; k < n; ++k) x[k] = scale * double(tab[k]);
    }
  }
  const int16_t used = load_flag(p.used);
  // 2 marks a trace without data. A trace already set to 1, as after a recalculation or a stored
  // result, passes so that its curve can be built.
  if ((p.pa < 0 || (!p.is_auto && p.pb < 0) || used == 0) && t->valid != 1) {
    t->valid = 2;
    return;
  }
  const bool final_pass = final_hst_calc != 0;
  // While the photon counter is 0 the earlier curve stays as it is instead of being replaced by
  // zeros.
  if (p.ra != nullptr && load_u32(&p.ra->fcs_phot_cnt) != 0 && tab != nullptr) {
    double* y = curve_slot(curves[p.idx + 1], cap, 0);
    if (y != nullptr) {
      t->yval = y;
      double norm = 0.0;
      copy_fcs_result(p.ra, y, n, &norm);
      // The first point is only scaled by the norm; the later ones are also divided by the width
      // of their time step. With table entries 1, 2, 4, a raw value of 12 at the third point and a
      // norm of 0.5, the result is 12 * 0.5 / 2 = 3.
      if (n > 0) y[0] *= norm;
      for (int32_t k = 1; k < n; ++k) {
        // Unsigned difference, so the table has to be ascending. Equal neighbours give width 0 and
        // the point becomes 0 rather than a division by zero.
        const uint64_t width = tab[k] - tab[k - 1];
        y[k] = width != 0 ? y[k] * norm / double(width) : 0.0;
      }
      y[n] = 0.0;
      // Both marks are cleared because the curve has just changed. A running pass leaves them so;
      // finish_final sets them again in the final pass.
      t->fit_valid = 0;
      t->valid = 0;
      if (fit_wanted(*t)) fit_pair(p, n, final_pass);
    }
  }
  if (!final_pass) return;
  finish_final(t, p.used, p.ma, j, true);
  fcs_ymax(p, n);
}

void prepare_fcs(int index, bool show_only) {
  trace_2d* t = &traces[size_t(kFcsKind * kTracesPerKind + index)];
  trace = t;
  FcsPair p{};
  p.t = t;
  p.index = index;
  p.ma = t->module;
  p.mb = t->cross_module;
  // A channel of 0 in the trace becomes -1 and is rejected below, before it can index a table.
  p.ca = t->curve - 1;
  p.cb = t->cross_chan - 1;
  if (p.ma < 0 || p.ma >= kModuleSlots || p.mb < 0 || p.mb >= kModuleSlots) return;
  if (p.ca < 0 || p.ca >= max_fifo_rchan || p.cb < 0 || p.cb >= max_fifo_rchan) return;
  p.idx = get_fcs_buf_idx(index);
  // Both idx and idx + 1 must fit, as the pair occupies two neighbouring curve buffers.
  if (p.idx < 0 || p.idx + 1 >= fcs_size) return;
  if (fcs_disp_buffer[size_t(p.ma)] == nullptr || used_fcs[size_t(p.ma)] == nullptr) return;
  p.is_auto = p.ma == p.mb && p.ca == p.cb;
  p.a = &FCSmod[size_t(p.ma)];
  p.b = &FCSmod[size_t(p.mb)];
  p.ra = chan_rec(*p.a, p.ca);
  p.pa = trace_list_position(*p.a, p.ca);
  p.pb = p.is_auto ? p.pa : trace_list_position(*p.b, p.cb);
  p.used = &used_fcs[size_t(p.ma)][p.idx / 2];

  // While values still change, the curve is only redrawn: descriptions are neither searched nor
  // created.
  if (final_hst_calc == 0) {
    show_fcs(p, -1);
    return;
  }
  bool any = false;
  int j = find_desc(p.ma, p.ca, p.mb, p.cb, &any);
  if (j >= 0 && desc_state(p.ma, j) < kDescInUse) {
    show_fcs(p, j);
    return;
  }
  // No description of this module holds results, so there is nothing to recalculate; an unset
  // trace still gets its time axis.
  if (j < 0 && !any) {
    t->valid = 0;
    if (t->npoints == 0) show_fcs(p, -1);
    return;
  }
  const int16_t used = load_flag(p.used);
  // The result is already there. The point count comes from the description it was calculated
  // with, not from the present settings. A flag of -1 skips the block below and goes on to
  // show_fcs, which builds the curve and sets the flag to 1.
  if (used != 0 && j >= 0) {
    t->valid = 1;
    t->npoints = get_meas_info_i32(desc_block(p.ma, j), mi::kFcsPoints);
    point_at_buffers(p);
    if (used > 0) {
      if (fit_wanted(*t)) {
        double* fit = t->fit;
        // A stored fit is reused only if it was a final one, its block can hold curve and record,
        // and iterations were made. fit_result may be null here because repoint_traces drops it,
        // so it is derived again from the block.
        if (used == 2 && fit != nullptr && values_in(fit, kFitTail) >= fcs_capacity(p)) {
          if (t->fit_result == nullptr)
            t->fit_result = fit_record_of(fit, fcs_capacity(p));
          if (static_cast<fcs_fit_result*>(t->fit_result)->iterations != 0) {
            t->fit_start = static_cast<fcs_fit_result*>(t->fit_result)->first_point;
            t->fit_valid = 1;
            fcs_ymax(p, t->npoints);
            return;
          }
        }
        // The count from the description may exceed the present buffers, so the fit is limited to
        // what both blocks hold.
        fit_pair(p, std::min({t->npoints, int32_t(values_in(t->xval)),
                              int32_t(values_in(t->yval))}),
                 true);
        finish_final(t, p.used, p.ma, j, true);
      }
      fcs_ymax(p, t->npoints);
      return;
    }
  } else if (used == 0) {
    if (!recalc_fcs(p, show_only, j)) return;
  }
  // Reached with j = -1 when other pairs have results but this one is new. A description is
  // created only if the trace is valid, so a failed or impossible calculation leaves no entry.
  if (j < 0 && t->valid == 1) j = create_fcs_desc(p);
  show_fcs(p, j);
}

// ---- FIDA and FILDA ----

struct CountTrace {
  trace_2d* t;
  int kind;
  int m, ch;
  fcs_module_state* st;
  chan_list_rec* rec;
  int pos;
  int16_t* used;
  // A reference to the pointer in the module's table: when curve_slot allocates or moves the
  // block, the table itself is updated.
  double*& slot;
};

int32_t default_points(int kind) { return kind == kFidaKind ? 100 : block_length; }

// Normalises h[0..n) to a sum of 1 into y (zeros for an empty histogram). The sum is taken in
// double precision, which is exact for counts below 2^53.
void normalise(const double* h, double* y, int32_t n) {
  // Example: counts 1, 3, 4 sum to 8 and become 0.125, 0.375, 0.5.
  double sum = 0.0;
  for (int32_t k = 0; k < n; ++k) sum += h[k];
  for (int32_t k = 0; k < n; ++k) y[k] = sum != 0.0 ? h[k] / sum : 0.0;
}

// The FIDA curve: the buffer follows fida_bins, the points become fida_used.
void build_fida(CountTrace& c) {
  // The histogram is copied under the lock and normalised after it is released, so the calculation
  // is not held up by the buffer allocation.
  std::vector<double> h;
  uint32_t bins = 0, used_bins = 0, pos = 0;
  if (c.rec != nullptr) {
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    bins = c.rec->fida_bins;
    used_bins = c.rec->fida_used;
    pos = c.rec->fida_pos;
    if (c.rec->fida_hist != nullptr && pos != 0)
      h.assign(c.rec->fida_hist, c.rec->fida_hist + std::min(used_bins, bins));
  }
  if (c.rec != nullptr) c.t->npoints = int32_t(used_bins);
  const int32_t n = std::max(c.t->npoints, 0);
  const size_t need = std::max<size_t>({bins, size_t(n), kFidaFloor});
  double* y = curve_slot(c.slot, need, 0);
  if (y == nullptr) return;
  c.t->yval = y;
  // Pads the copy with zeros up to the point count, which also covers a record without photons or
  // without a histogram.
  h.resize(size_t(n), 0.0);
  normalise(h.data(), y, n);
}

// The FILDA curve over the trace's points.
void build_filda(CountTrace& c) {
  // Unlike FIDA, the point count stays as the trace has it. Points beyond kFildaBins, or all of
  // them if no photons were counted, remain zero.
  const int32_t n = std::max(c.t->npoints, 0);
  std::vector<double> h(size_t(n), 0.0);
  if (c.rec != nullptr) {
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    if (c.rec->filda_hist != nullptr && c.rec->filda_pos != 0)
      std::copy_n(c.rec->filda_hist, std::min<uint32_t>(uint32_t(n), kFildaBins), h.begin());
  }
  double* y = curve_slot(c.slot, std::max<size_t>(size_t(n), kFildaFloor), 0);
  if (y == nullptr) return;
  c.t->yval = y;
  normalise(h.data(), y, n);
}

void count_ymax(const CountTrace& c) {
  if (final_hst_calc == 0 || calculate_ymax != c.kind) return;
  const double* y = c.t->yval != nullptr ? c.t->yval : c.slot;
  raise_ymax(c.kind, y, std::min<int32_t>(c.t->npoints, int32_t(values_in(y))));
}

// kAssign goes on to the description and then the curve, kShow skips the description, and kEnd
// leaves the trace without drawing.
enum class Next { kAssign, kShow, kEnd };

// The recalculation of an uncalculated channel: on to the record assignment, straight to the
// curve (FILDA without micro times in memory), or the end of the call.
Next recalc_count(CountTrace& c, int j) {
  const bool fida = c.kind == kFidaKind;
  // Nothing to calculate from: valid stays unchanged, and show_count turns a trace that is not
  // valid into one marked as without data.
  if (c.rec == nullptr || c.pos < 0 || c.st->use_list_files == 0) return Next::kAssign;
  if (!fida && c.rec->adc_list == nullptr) {
    c.t->valid = 0;
    return c.t->npoints == 0 ? Next::kShow : Next::kEnd;
  }
  if (recalc_blocked()) return Next::kEnd;
  int r = 0;
  {
    Recalc frame(fida ? "Calculating FIDA histogram" : "Calculating FILDA histogram");
    r = fida ? calculate_fida(c.st, c.m, c.pos, 0, 1) : calculate_filda(c.st, c.m, c.pos, 0, 1);
  }
  if (r != 0) {
    report_calc_failure(r);
    return Next::kEnd;
  }
  store_flag(c.used, 1);
  if (meas_info_block* d = desc_block(c.m, j)) {
    // The lock covers the record's counters while they are copied to the description, so the
    // photon and point counts belong to the same state.
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    put_meas_info_i32(d, mi::kCalcPhotons, int32_t(fida ? c.rec->fida_pos : c.rec->filda_pos));
    if (fida) {
      put_meas_info_f32(d, mi::kFidaInterval, HSTpar[kHstFida].time_par);
      put_meas_info_i32(d, mi::kFidaPoints, int32_t(c.rec->fida_used));
    } else {
      put_meas_info_f32(d, mi::kFildaInterval, HSTpar[kHstFilda].time_par);
      put_meas_info_i32(d, mi::kFildaPoints, block_length);
    }
  }
  // Does nothing for j = -1; the valid mark set below then leads to a new description.
  mark_desc_kind(c.m, j, fida ? kCalcFida : kCalcFilda);
  c.t->valid = 1;
  return Next::kAssign;
}

int create_count_desc(const CountTrace& c, uint32_t photons) {
  const bool fida = c.kind == kFidaKind;
  const auto fits = [&](const meas_info_block* d) {
    return get_meas_info_u16(d, mi::kHistChannel) == c.ch;
  };
  const auto fill = [&](meas_info_block* d) {
    put_meas_info_i32(d, mi::kCalcPhotons, int32_t(photons));
    put_meas_info_i32(d, mi::kFcsPoints, fcs_point_count(*c.st));
    put_meas_info_u32(d, mi::kCrossMacroTimeClk, c.st->mt_clock);
    if (fida) {
      uint32_t used_bins = 0;
      if (c.rec != nullptr) {
        std::lock_guard<std::mutex> hold(fcs_result_lock);
        used_bins = c.rec->fida_used;
      }
      put_meas_info_f32(d, mi::kFidaInterval, HSTpar[kHstFida].time_par);
      put_meas_info_i32(d, mi::kFidaPoints, int32_t(used_bins));
    } else {
      put_meas_info_f32(d, mi::kFildaInterval, HSTpar[kHstFilda].time_par);
      put_meas_info_i32(d, mi::kFildaPoints, block_length);
    }
  };
  // These kinds have no second channel, so the channel and module stand for both sides of the key,
  // just as find_desc is asked for them.
  return create_desc(c.m, c.ch, c.m, c.ch, fida ? kCalcFida : kCalcFilda, fits, fill);
}

// The default points, the no-data check, the curve and the end of the preparation.
void show_count(CountTrace& c, int j) {
  trace_2d* t = c.t;
  // Set before the check for data, so even a trace marked as empty has a point count.
  if (t->npoints == 0) t->npoints = default_points(c.kind);
  if ((c.pos < 0 || load_flag(c.used) == 0) && t->valid != 1) {
    t->valid = 2;
    return;
  }
  if (c.kind == kFidaKind)
    build_fida(c);
  else
    build_filda(c);
  // Stays 0 in a running pass; finish_final sets it to 1 in the final one.
  t->valid = 0;
  if (final_hst_calc == 0) return;
  finish_final(t, c.used, c.m, j, false);
  count_ymax(c);
}

}  // namespace

int32_t hst_recalc_busy = 0;

int trace_list_position(const fcs_module_state& st, int ch) {
  if (st.chan == nullptr || st.used_chan == nullptr || ch < 0 || ch >= max_fifo_rchan + 4)
    return -1;
  // Reading the count with acquire lets the entries below it be read relaxed, provided the writer
  // stores an entry before it raises the count. The loop is also capped at max_fifo_rchan.
  const int n = std::atomic_ref<const int32_t>(st.no_of_used_chan).load(std::memory_order_acquire);
  for (int i = 0; i < n && i < max_fifo_rchan; ++i) {
    if (std::atomic_ref<const int32_t>(st.used_chan[i]).load(std::memory_order_relaxed) != ch)
      continue;
    // A listed channel without photons counts as absent, so callers see it as having no data.
    return photon_count(&st.chan[ch]) != 0 ? i : -1;
  }
  return -1;
}

void prepare_fida_trace_data(int16_t kind, int index) {
  if ((kind != kFidaKind && kind != kFildaKind) || index < 0 || index >= kTracesPerKind) return;
  trace_2d* t = &traces[size_t(kind * kTracesPerKind + index)];
  trace = t;
  const int m = t->module;
  const int ch = t->curve - 1;
  if (m < 0 || m >= kModuleSlots || ch < 0 || ch >= max_fifo_rchan) return;
  const bool fida = kind == kFidaKind;
  int16_t* flags = fida ? used_fida[size_t(m)] : used_filda[size_t(m)];
  double** slots = fida ? fida_disp_buffer[size_t(m)] : filda_disp_buffer[size_t(m)];
  if (flags == nullptr || slots == nullptr) return;
  fcs_module_state& st = FCSmod[size_t(m)];
  CountTrace c{t,  kind, m, ch, &st, chan_rec(st, ch), trace_list_position(st, ch),
               &flags[ch], slots[ch]};

  if (final_hst_calc == 0) {
    show_count(c, -1);
    return;
  }
  bool any = false;
  int j = find_desc(m, ch, m, ch, &any);
  if (j >= 0 && desc_state(m, j) < kDescInUse) {
    show_count(c, j);
    return;
  }
  if (j < 0 && !any) {
    t->valid = 0;
    if (t->npoints == 0) show_count(c, -1);
    return;
  }
  uint32_t photons = 0;
  const int16_t used = load_flag(c.used);
  if (used != 0 && j >= 0) {
    t->valid = 1;
    t->npoints = get_meas_info_i32(desc_block(m, j), fida ? mi::kFidaPoints : mi::kFildaPoints);
    // The curve built earlier is still attached, so only its maximum is merged. A flag of -1 goes
    // on to show_count, which builds the curve.
    if (used > 0) {
      count_ymax(c);
      return;
    }
  } else if (used == 0) {
    const Next next = recalc_count(c, j);
    if (next == Next::kEnd) return;
    if (next == Next::kShow) {
      show_count(c, j);
      return;
    }
    // The count is read only after a successful recalculation; a description created on another
    // path gets 0 photons.
    if (t->valid == 1 && c.rec != nullptr) {
      std::lock_guard<std::mutex> hold(fcs_result_lock);
      photons = fida ? c.rec->fida_pos : c.rec->filda_pos;
    }
  }
  if (j < 0 && t->valid == 1) j = create_count_desc(c, photons);
  show_count(c, j);
}

void prepare_hst_trace_data(int16_t kind, int index) {
  const bool show_only = (kind & kHstShowOnly) != 0;
  kind = int16_t(kind & ~kHstShowOnly);
  // Decided once per call, before the kinds branch, because the preparations take their final or
  // running course from this global.
  final_hst_calc = (saving_hst_results != 0 || measure_in_progress == 0 || system_status == STAT_END_COLL ||
                    system_status == STAT_WAIT_POS || system_status == STAT_STOP)
                       ? 1
                       : 0;
  if (index < 0 || index >= kTracesPerKind) return;
  if (kind == kFidaKind || kind == kFildaKind) {
    prepare_fida_trace_data(kind, index);
    return;
  }
  if (kind == kMcsKind) {
    prepare_mt_trace_data(&traces[size_t(kMcsKind * kTracesPerKind + index)]);
    return;
  }
  // Kinds from MCS-TA upward share one preparation; the bound on the whole table drops kinds that
  // have no traces.
  if (kind >= kMcstaKind) {
    if (kind * kTracesPerKind + index < kNoOfTraces)
      prepare_mcsta_trace_data(&traces[size_t(kind * kTracesPerKind + index)]);
    return;
  }
  // Any other kind lands here, and only this branch uses the show-only bit, which keeps it from
  // recalculating.
  prepare_fcs(index, show_only);
}

void update_trace_buffers() {
  // The kinds above 6 are included only when module_118 is set.
  const int last_kind = module_118 != 0 ? 9 : 6;
  const int limit = evt_hard_hist == kEvt136 ? 20 : max_curve;
  for (int i = 0; i < kTracesPerKind; ++i) {
    trace = &traces[size_t(i)];
    if (trace->active != 0) {
      trace->valid = 0;
      // Limits the channel to what the new mode offers: with a limit of 20, curve 25 becomes 20
      // and lower ones stay. The buffers are set afterwards because their choice can depend on the
      // curve.
      trace->curve = std::min(trace->curve, limit);
    }
    // Called for kind 0 even if the trace is inactive, whereas the loop below skips inactive
    // traces of the other kinds.
    set_trace_hst_buffers(0, i);
    for (int kind = kFcsKind; kind <= last_kind; ++kind) {
      trace = &traces[size_t(kind * kTracesPerKind + i)];
      if (trace->active == 0) continue;
      trace->curve = std::min(trace->curve, limit);
      trace->cross_chan = std::min(trace->cross_chan, limit);
      trace->valid = 0;
      set_trace_hst_buffers(kind, i);
    }
  }
}

}  // namespace tpxm
