// Cross-correlation of channels of different modules.
#include "app/measure/cross_correlation.h"

#include <algorithm>
#include <cstdint>

#include "app/analysis/fcs_cross.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/display/traces.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "platform/clock/clock.h"
#include "platform/threads/threads.h"

namespace tpxm {

namespace {

// Correlates photon channels of one module with channels of another while a FIFO run goes on, and
// for the photons left after its stop. cross_correlate_modules walks the used channels, takes each
// one's partner from the FCS curves, waits until both modules' analysis tasks are idle and raises
// CrossFCSBusy for both around the calculation. correlate_pair then decides whether enough time
// and photons have come in and calls the plain or multi-tau routine through g_calls. A skipped
// pair is no error; the next call looks at it again.
constexpr CrossCalcCalls kAnalysisCalls = {calculate_cross_fcs, calculate_cross_mtfcs};
CrossCalcCalls g_calls = kAnalysisCalls;

constexpr int kFirstFcsTrace = 2 * kTracesPerKind;  // the FCS display's curves
constexpr int kCrossOtherModule = 3;               // cross_kind: partner in another module

bool module_armed() {
  return (tpx_state & (evt_module != 0 ? 0x4080 : 0x80)) != 0;
}

void close_dialog() {
  DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
}

// The partner of channel ch of module m from the FCS curves: its position in the partner's
// used channels, or -1. Sets the channel record's partner on a hit.
int find_partner(int m, int ch, chan_list_rec& r) {
  for (int t = 0; t < kTracesPerKind; ++t) {
    const trace_2d& tr = traces[static_cast<size_t>(kFirstFcsTrace + t)];
    // Curve and partner channel numbers in a trace count from 1, channels from 0, so curve 3
    // belongs to channel 2.
    if (tr.active == 0 || tr.module != m || tr.curve - 1 != ch) continue;
    const int p = tr.cross_module;
    if (p == m || p < 0 || p >= kModuleSlots || mod_active[static_cast<size_t>(p)] == 0) continue;
    const fcs_module_state& pm = FCSmod[static_cast<size_t>(p)];
    if (pm.chan == nullptr || pm.used_chan == nullptr) continue;
    const int e = tr.cross_chan - 1;
    for (int j = 0; j < pm.no_of_used_chan; ++j) {
      if (pm.used_chan[j] != e) continue;
      r.cross_chan = static_cast<uint16_t>(e);
      // For t = 2 a cross_kind of 0x104 becomes 0x207: 0x04 stays, the old number 1 gives way to 2
      // and the low two bits become 3.
      r.cross_mod = p;
      // the curve number replaces an earlier one, so that the bits stay one curve's
      r.cross_kind = (r.cross_kind & 0xFC) | (t << 8) | kCrossOtherModule;
      // The position in used_chan goes back to the caller, as the calculation takes that, while
      // the record holds the channel number.
      return j;
    }
  }
  return -1;
}

// Waits up to kCrossTaskWait seconds for both tasks to be idle; true when they are.
bool tasks_idle(int m, int p) {
  const auto busy = [m, p] {
    return AnalyzeThreadBusy[static_cast<size_t>(m)] != 0 ||
           AnalyzeThreadBusy[static_cast<size_t>(p)] != 0;
  };
  const double t0 = plat::clock::now();
  while (busy() && plat::clock::now() - t0 < kCrossTaskWait) plat::threads::yield();
  return !busy();
}

void correlate_pair(int m, int k, int ch, chan_list_rec& r, int p, int j) {
  const auto ms = static_cast<size_t>(m);
  const auto ps = static_cast<size_t>(p);
  fcs_module_state& mm = FCSmod[ms];
  const fcs_module_state& pm = FCSmod[ps];
  const chan_list_rec& q = pm.chan[r.cross_chan];
  const bool mtau = mm.fcs_mode > 0x8000;

  double t = 0;
  double interval = 0;
  bool early = false;
  // The time test counts only while no progress dialog is up; with one open, the photon counts
  // alone decide.
  if (prog_hndl == 0) {
    const double part = double{HSTpar[kHstFcs].time_par} * 0.001;
    // With max_corr_time 2 and part 1 the interval is 3, or 5 for multi-tau.
    interval = mm.max_corr_time + (mtau ? 3 * part : part);
    // The earlier of the two last photons is the time up to which both modules have data.
    t = std::min(mm.last_phot_time, pm.last_phot_time);
    early = t - mm.cross_fcs_time < interval;
  }
  // Both channels need more than kCrossNewPhotons new photons; exactly that number is still too
  // few.
  if (r.photon_cnt - r.cross_cnt <= kCrossNewPhotons ||
      q.photon_cnt - r.cross_partner_cnt <= kCrossNewPhotons)
    early = true;
  if (early) return;

  if (!module_armed()) {
    // the photons left after the stop are worked off
    if (prog_hndl > 0 && fifo_stop_action != 2) close_dialog();
    if (prog_hndl == 0) {
      const int h = CreateProgressDlg(meas_panel, "Calculating Cross FCS for remaining photons", "",
                                      1, 3, "__Cancel");
      if (h > 0) prog_hndl = h;
    }
  }
  const int rc = (mtau ? g_calls.cross_mtfcs : g_calls.cross_fcs)(k, j, m, p, 1);
  if (rc == -3) {
    was_calc_err = -3;
    calculate_hst = 0;
  }
  if (rc == -1) return;
  // With fcs_mod_offs 32, max_fifo_rchan 4, partner module 1, ch 2 and partner channel 3 the index
  // is 16 + 8 + 3 = 27.
  const int64_t at = int64_t{r.cross_mod} * fcs_mod_offs / 2 + int64_t{ch} * max_fifo_rchan +
                     r.cross_chan;
  int16_t* marks = used_fcs[ms];
  if (marks != nullptr && at >= 0 && at < fcs_size / 2) marks[at] = static_cast<int16_t>(0xFFFF);
  if (prog_hndl == 0) mm.cross_fcs_time = t - interval;
}

}  // namespace

void cross_correlate_modules() {
  if (no_of_active_tpx <= 1 || (HSTpar[kHstFcs].enable & 2) == 0 || fifo_mode == 0 ||
      fifo_image_mode != 0 || (fifo_stopped != 0 && fifo_stop_action != 2))
    return;
  for (int m = 0; m < kModuleSlots; ++m) {
    const auto ms = static_cast<size_t>(m);
    if (mod_active[ms] == 0 || fifo_stop_action == 1 || fifo_stop_action == 3) continue;
    fcs_module_state& mm = FCSmod[ms];
    if (mm.chan == nullptr || mm.used_chan == nullptr) continue;
    for (int k = 0; k < mm.no_of_used_chan; ++k) {
      const int ch = mm.used_chan[k];
      if (ch < 0 || ch >= max_fifo_rchan) continue;
      chan_list_rec& r = mm.chan[ch];
      const int kind = r.cross_kind & 3;
      // Kinds 1 and 2 are passed over before find_partner, which would overwrite their low bits
      // with 3.
      if (kind == 1 || kind == 2) continue;
      const int j = find_partner(m, ch, r);
      if (j < 0) continue;
      const int p = r.cross_mod;
      if (!tasks_idle(m, p)) continue;
      CrossFCSBusy[ms] = 1;
      CrossFCSBusy[static_cast<size_t>(p)] = 1;
      correlate_pair(m, k, ch, r, p, j);
      CrossFCSBusy[ms] = 0;
      CrossFCSBusy[static_cast<size_t>(p)] = 0;
    }
  }
  if (prog_hndl > 0 && fifo_stop_action != 2) close_dialog();
}

void set_cross_calc_calls(const CrossCalcCalls* calls) {
  // The table is copied, so the caller's may go away afterwards; null brings the default routines
  // back.
  g_calls = calls != nullptr ? *calls : kAnalysisCalls;
}

void cross_correlation_reset() { g_calls = kAnalysisCalls; }

}  // namespace tpxm
