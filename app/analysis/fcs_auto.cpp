// Linear-logarithmic FCS autocorrelation of photon lists.
#include "app/analysis/fcs_auto.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/conversion/conversion_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/shell/error_report.h"
#include "app/shell/progress_dialog.h"

namespace tpxm {

int fcs_bin_after(const uint64_t* tab, int m, int from, uint64_t lag) {
  return static_cast<int>(std::lower_bound(tab + from + 1, tab + m, lag) - tab);
}

namespace {

// The start photons of a block of `count` entries from global index `first` whose window of
// `maxt` ticks ends before the block's last photon: a photon in the same tick as that one may
// still follow.
uint32_t complete_starts(const chan_list_rec* rec, const uint32_t* e, uint32_t first,
                         uint32_t count, uint64_t maxt) {
  uint32_t starts = count;
  uint64_t span = 0;
  while (span <= maxt && starts > 0) {
    --starts;
    span += entry_dist(rec, first + starts, e[starts]);
  }
  return starts;
}

}  // namespace

int calculate_auto_fcs(fcs_module_state* state, int slot, int index, int from_file,
                       int show_progress) {
  int ch = 0;
  uint32_t word = 0;
  chan_list_rec* rec = find_auto_channel(state, slot, index, &ch, &word);
  if (rec == nullptr) return -1;
  rec->chan_no = static_cast<int16_t>(ch);
  const uint32_t total = photon_count(rec);
  if (total < 2) return -1;
  if (!auto_replay_gate(rec, slot, word)) return 1;
  FcsBusy busy;

  const int m = state->no_of_corr_times;
  const uint64_t* tab = state->corr_tab;
  if (tab == nullptr || m < 2) return -1;
  const uint64_t maxt = std::min(state->max_corr_ticks, tab[m - 1]);

  if (measure_in_progress == 0) {
    // after the run every call recomputes the curve from the complete lists; memory-only lists
    // no longer hold them, so the curve of the run stays
    if (no_diff_lists_files != 0 && from_file == 0) return -1;
    store_count(rec->fcs_phot_cnt, 0);
    clear_fcs_result(rec, m);
  }
  if (rec->fcs_phot_cnt > total || total - rec->fcs_phot_cnt < 2) return -1;
  const uint32_t n = total - rec->fcs_phot_cnt;

  if (ensure_fcs_result(rec, size_t(std::max(m, 1024)), "calculate_auto_fcs") != 0) return -3;
  rec->fcs_time = get_phot_time(rec->last_phot, ch, state);
  state->last_phot_time = std::max(state->last_phot_time, rec->fcs_time);

  const bool tdc_pair = state->evt_tdc_pair != 0;
  const bool halve =
      tdc_pair && ((from_file == 0 && evt_module != 0 && evt_dither_active == 0) ||
                   (from_file != 0 && file_fifo_mode == 8 && file_evt_dither == 0));
  const double f = halve ? 2.0 : 1.0;
  const double tick = double(state->mt_clock) * state->time_unit;
  double t_end = rec->fcs_time - 0.001 * double(state->fcs_max_time);

  (void)write_func_log(slot, kHistBitFcs, make_func_log_rec(kLogKindAuto, word, slot));
  CalcProgress prog = progress_begin(state->fcs_block, n, from_file, show_progress, false);

  calc_buf<uint32_t> list, part;
  uint32_t list_size = 0, part_size = 0;
  calc_buf<double> work_buf;
  if (!work_buf.fit(size_t(m))) {
    (void)error("NOT_ALLOC", "calculate_auto_fcs");
    return -3;
  }

  uint32_t done = 0;         // start photons done in this call
  uint64_t not_done = 0;     // ticks spanned by the start photons left out by an early end
  bool early = false;
  uint32_t limit = std::max<uint32_t>(calc_block_limit, 2);
  for (;;) {
    const uint32_t first = rec->fcs_phot_cnt;
    const uint32_t avail = total - first;
    uint32_t count = std::min(avail, limit);
    if (count < 2) break;
    if (fetch_diff_entries(rec, first, &count, &list.p, &list_size, &part.p, &part_size) != 0) {
      keep_from(rec, rec->fcs_phot_cnt);
      return -3;
    }
    const uint32_t* e = list.p;
    const uint32_t starts = complete_starts(rec, e, first, count, maxt);
    double* work = work_buf.p;
    std::memcpy(work, rec->fcs_buf, size_t(m) * sizeof(double));

    uint32_t k = 0;
    bool stop = false;
    while (k < starts && !stop) {
      uint64_t lag = 0;
      int j = 1;
      // photons in the same tick at the longest lag count too
      for (uint32_t q = k + 1; q < count; ++q) {
        lag += entry_dist(rec, first + q, e[q]);
        if (!fcs_count_lag(tab, m, maxt, lag, &j, work)) break;
      }
      ++k;
      ++done;
      stop = progress_step(&prog, done, starts);
    }
    progress_block_end(&prog, k, done);
    store_count(rec->fcs_phot_cnt, first + k);
    publish_fcs_result(rec, work, m, nullptr);

    if (k < starts && calc_left_early()) {
      for (uint32_t q = k; q < starts; ++q) not_done += entry_dist(rec, first + q, e[q]);
      early = true;
      break;
    }
    if (count >= avail || user_abort != 0) break;
    // a window longer than a whole block: the block grows until a start photon fits
    if (k == 0) {
      if (limit >= avail) break;
      limit = limit > avail / 2 ? avail : limit * 2;
    }
  }

  if (early) t_end -= double(not_done) * double(state->mt_clock) * f * state->time_unit;
  const double tn =
      (measure_in_progress != 0 ? t_end : t_end - state->fcs_start_time) / tick;
  if (rec->fcs_phot_cnt != 0) {
    const double c = double(rec->fcs_phot_cnt);
    const double norm = tn / (c * c) / f;
    publish_fcs_result(rec, nullptr, 0, &norm);
  }
  keep_from(rec, rec->fcs_phot_cnt);
  return 0;
}

}  // namespace tpxm
