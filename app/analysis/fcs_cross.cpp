// Linear-logarithmic FCS cross-correlation of two photon lists.
#include "app/analysis/fcs_cross.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_auto.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/shell/error_report.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"

namespace tpxm {

namespace {

// The complete portion marks of X scanned up to `limit`; the chosen mark replaces X's count and
// end time when it lies beyond X's position px.
void trim_to_mark(bool time_rule, unsigned px, unsigned avail, unsigned* count,
                  const chan_list_rec* rx, const fcs_module_state* sx,
                  const fcs_module_state* sy, double* end) {
  // Without marks the count and the end time stay as the caller set them.
  if (rx->portions == nullptr || sx->portion_idx <= 0) return;
  const int marks = std::min(sx->portion_idx, sx->portion_cap);
  if (marks <= 0) return;
  const uint64_t limit = uint64_t{px} + *count;
  // If no mark stops the scan, the last one is taken. Otherwise the time rule takes the first mark
  // that ends after the other state's last photon, while the count rule steps back to the mark
  // before the one that passes the limit. With px 100, a count of 50 and totals 80, 120, 160, the
  // third exceeds 150, so the second is chosen and the count becomes 20.
  int chosen = marks - 1;
  for (int i = 0; i < marks; ++i) {
    const chan_portion_rec& p = rx->portions[i];
    if (time_rule && p.total != 0 && p.last_time > sy->last_phot_time) {
      chosen = i;
      break;
    }
    if (p.total > limit || p.total == 0) {
      chosen = i > 0 ? i - 1 : 0;
      break;
    }
  }
  const chan_portion_rec& c = rx->portions[chosen];
  if (c.total > px) {
    *count = std::min(c.total - px, avail);
    *end = c.last_time;
  }
}

}  // namespace

void align_cross_blocks(int slot_a, int slot_b, unsigned avail_a, unsigned avail_b,
                        unsigned* count_a, unsigned* count_b, chan_list_rec* rec_a,
                        chan_list_rec* rec_b, fcs_module_state* state_a,
                        fcs_module_state* state_b, double* end_a, double* end_b) {
  const unsigned pa = rec_a->fcs_phot_cnt;
  const unsigned pb = rec_a->cross_phot_cnt;
  // A leads if it has the larger block and that is not all it has, or if B's block is larger but
  // already takes all of B. The side trimmed second is left alone when its count equals its avail.
  const bool a_first = (*count_a >= *count_b && *count_a < avail_a) ||
                       (*count_a < *count_b && *count_b == avail_b);
  const bool two_slots = slot_a != slot_b;
  if (a_first) {
    trim_to_mark(two_slots, pa, avail_a, count_a, rec_a, state_a, state_b, end_a);
    if (*count_b < avail_b) trim_to_mark(false, pb, avail_b, count_b, rec_b, state_b, state_a, end_b);
  } else {
    trim_to_mark(two_slots, pb, avail_b, count_b, rec_b, state_b, state_a, end_b);
    if (*count_a < avail_a) trim_to_mark(false, pa, avail_a, count_a, rec_a, state_a, state_b, end_a);
  }
}

// Each pass of the loop fetches one block of both lists, finds the start photons with a complete
// window, walks both lists in step and stores the new position before publishing. A pass that
// breaks off before the walk leaves the stored position as it was, so a later call can resume from
// it.
int calculate_cross_fcs(int index_a, int index_b, int slot_a, int slot_b, int show_progress) {
  cross_pair pair;
  if (!find_cross_pair(index_a, index_b, slot_a, slot_b, &pair)) return -1;
  fcs_module_state* sa = pair.sa;
  fcs_module_state* sb = pair.sb;
  chan_list_rec* ra = pair.ra;
  chan_list_rec* rb = pair.rb;
  // A's record holds the curve and is labelled with the partner's channel here; the
  // autocorrelation stores the channel's own number in this field.
  ra->chan_no = static_cast<int16_t>(pair.ch_b);
  if (!cross_replay_gate(pair, slot_a)) return 1;

  const int m = sb->no_of_corr_times;
  const uint64_t* tab = sb->corr_tab;
  if (tab == nullptr || m < 2) return -1;
  // Capping at the last table entry guarantees that the bin search finds a bin for every lag it is
  // given.
  const uint64_t maxt = std::min(sb->max_corr_ticks, tab[m - 1]);

  if (measure_in_progress == 0) {
    // after the run the pair starts anew from the complete lists; memory-only lists no longer
    // hold them, so the curve of the run stays
    if (no_diff_lists_files != 0) return -1;
    store_count(ra->cross_phot_cnt, 0);
    store_count(ra->fcs_phot_cnt, 0);
    // Together with the zero photon count this sends the call through the new-pair branch below,
    // which resets the rest of the saved position.
    ra->cross_pending = 0;
    clear_fcs_result(ra, m);
  }
  if (ensure_fcs_result(ra, size_t(std::max(m, 1024)), "calculate_cross_fcs") != 0) return -3;
  const uint32_t total_a = photon_count(ra);
  const uint32_t total_b = photon_count(rb);
  if (total_a < 2 || total_b < 2) return -1;

  FcsBusy busy;
  (void)write_func_log(slot_a, kHistBitFcs, make_func_log_rec(kLogKindCross, pair.word, slot_a));
  cross_phot_times(pair);
  // This is the inverse of the factor f in the autocorrelation: 0.5 halves the norm and doubles
  // the time per tick of the start photons left out.
  const double s = (evt_module != 0 && sa->evt_tdc_pair != 0 && evt_dither_active == 0) ? 0.5 : 1.0;
  const FcsTickRatio conv = fcs_tick_ratio(sa, sb);
  const double rho = conv.equal ? 1.0 : conv.rho;
  const double tick_a = double(sa->mt_clock) * sa->time_unit;
  const double max_s = 0.001 * double(sb->fcs_max_time);

  // The count alone does not identify a new pair: a block can run out of B photons at A's first
  // photon, leaving the count at 0 but the pending flag set.
  if (ra->fcs_phot_cnt == 0 && ra->cross_pending == 0) {
    // a new pair: B is aligned to A's first photon in the first block
    store_count(ra->cross_phot_cnt, 0);
    ra->cross_buf_cnt = 0;
    ra->cross_offset = 0;
    ra->cross_residual = 0;
    ra->cross_start_ticks = 0;
  }
  // Both differences are unsigned, so a position beyond its list must be refused before
  // subtracting.
  if (ra->fcs_phot_cnt > total_a || ra->cross_phot_cnt > total_b) return -1;
  const uint32_t n_a = total_a - ra->fcs_phot_cnt;
  CalcProgress prog = progress_begin(sa->fcs_block, n_a, 0, show_progress, true);

  calc_buf<uint32_t> list_a, list_b, part;
  uint32_t list_a_size = 0, list_b_size = 0, part_size = 0;
  calc_buf<double> work_buf;
  uint32_t done = 0;
  int result = 0;
  int blocks = 0;  // blocks finished in this call
  const uint32_t limit = std::max<uint32_t>(calc_block_limit, 2);
  for (;;) {
    cross_block blk = next_cross_block(pair, slot_a, slot_b, total_a, total_b, limit);
    const uint32_t first_a = blk.first_a;
    const uint32_t first_b = blk.first_b;
    const uint32_t avail_a = blk.avail_a;
    const uint32_t avail_b = blk.avail_b;
    unsigned& count_a = blk.count_a;
    unsigned& count_b = blk.count_b;
    const double end_a = blk.end_a;
    const double end_b = blk.end_b;
    if (count_a == 0 || count_b == 0) {
      if (blocks == 0) result = -1;
      break;
    }
    if (fetch_diff_entries(ra, first_a, &count_a, &list_a.p, &list_a_size, &part.p,
                           &part_size) != 0) {
      result = -3;
      break;
    }
    // B's entries from first_b: those kept from the previous block, then the fresh ones
    const uint32_t kept = ra->cross_buf_cnt;
    uint32_t nb = kept;
    // With 30 entries kept and a count of 100, 70 are fetched from first_b + 30. If the kept
    // entries already cover the count, nothing is fetched and all of them are used.
    if (count_b > kept) {
      void* grown = analysis_realloc(ra->cross_buf, size_t(count_b) * sizeof(uint32_t));
      if (grown == nullptr) {
        (void)error("NOT_ALLOC", "cross_buf");
        result = -3;
        break;
      }
      // The new pointer is stored before the fetch because the old one may no longer be valid.
      // cross_buf_cnt is unchanged until the block is finished, so a failed fetch still leaves the
      // kept entries usable.
      ra->cross_buf = static_cast<uint32_t*>(grown);
      uint32_t fresh = count_b - kept;
      if (fetch_diff_entries(rb, first_b + kept, &fresh, &list_b.p, &list_b_size, &part.p,
                             &part_size) != 0) {
        result = -3;
        break;
      }
      std::memcpy(ra->cross_buf + kept, list_b.p, size_t(fresh) * sizeof(uint32_t));
      nb = kept + fresh;
    }
    const uint32_t* ea = list_a.p;
    const uint32_t* cb = ra->cross_buf;

    // the current B photon and its distance from the current A photon
    uint32_t mb = 0;
    uint64_t r = ra->cross_residual;
    uint64_t a0 = ra->cross_start_ticks;  // the current A photon's time, A's ticks
    if (first_a == 0 && ra->cross_pending == 0) {
      a0 = entry_dist(ra, 0, ea[0]);
      const uint64_t sa0 = conv.at(a0);
      uint64_t sb0 = entry_dist(rb, first_b, cb[0]);
      // B photons before A's first one can never pair and are skipped. With A at 100 and B at 40,
      // 90 and 130 in B's ticks, mb ends at 2 and r is 30.
      while (sb0 < sa0) {
        if (mb + 1 >= nb) break;
        ++mb;
        sb0 += entry_dist(rb, first_b + mb, cb[mb]);
      }
      if (sb0 < sa0) {
        result = -1;  // no B photon at or after A's first one yet
        break;
      }
      r = sb0 - sa0;
    }

    // start photons whose window ends before the last photon of both blocks (a photon in the
    // same tick as that one may still follow)
    uint64_t end_rel_b = r;
    for (uint32_t q = mb + 1; q < nb; ++q) end_rel_b += entry_dist(rb, first_b + q, cb[q]);
    uint64_t a_end = a0;
    for (uint32_t q = 1; q < count_a; ++q) a_end += entry_dist(ra, first_a + q, ea[q]);
    const uint64_t end_rel_a = conv.at(a_end) - conv.at(a0);
    const uint64_t e = std::min(end_rel_a, end_rel_b);
    uint32_t starts = 0;
    FcsTickWalk ends(conv, a0);
    // The test e > maxt keeps the unsigned difference from wrapping. With e 1000 and maxt 300, a
    // start photon at 699 is accepted and one at 700 is not.
    for (uint64_t t = 0; starts < count_a && e > maxt && t < e - maxt;) {
      ++starts;
      if (starts < count_a) t += ends.step(entry_dist(ra, first_a + starts, ea[starts]));
    }
    // The walk can only move on to the last start photon, not past it, so a single one would give
    // no progress.
    if (starts < 2) {
      if (blocks == 0) result = -1;  // after a finished block: nothing more is due yet
      break;
    }
    if (work_buf.p == nullptr) {
      if (!work_buf.fit(size_t(m))) {
        (void)error("NOT_ALLOC", "calculate_cross_fcs");
        result = -3;
        break;
      }
    }
    double* work = work_buf.p;
    std::memcpy(work, ra->fcs_buf, size_t(m) * sizeof(double));

    // merge walk
    const bool was_pending = ra->cross_pending != 0;
    bool pending = false;
    bool stop = false;
    uint32_t k = 0;
    FcsTickWalk at_a(conv, a0);  // the current A photon
    for (;;) {
      if (k != 0 || !was_pending) {
        uint64_t lag = r;
        // The search opens at bin 0, so coincident photons count there, whereas the
        // autocorrelation starts at bin 1.
        int j = 0;
        for (uint32_t q = mb;;) {
          if (!fcs_count_lag(tab, m, maxt, lag, &j, work)) break;
          if (++q >= nb) break;
          lag += entry_dist(rb, first_b + q, cb[q]);
        }
      }
      if (k + 1 == starts) {
        pending = true;
        break;
      }
      // The step is tried on a copy, so that at_a still names the current A photon if B runs out.
      FcsTickWalk next = at_a;
      const uint64_t step = next.step(entry_dist(ra, first_a + k + 1, ea[k + 1]));
      bool ran_out = false;
      // B photons before the next A photon are dropped, as no later window can contain them. With
      // r 5, a step of 20 and B distances 10 and 12, r grows to 27 and leaves 7 after the step.
      while (r < step) {
        if (mb + 1 >= nb) {
          ran_out = true;
          break;
        }
        ++mb;
        r += entry_dist(rb, first_b + mb, cb[mb]);
      }
      if (ran_out) {
        pending = true;
        break;
      }
      r -= step;
      at_a = next;
      ++k;
      ++done;
      // A stop comes after the advance, so the new current photon is still uncounted and pending
      // stays false.
      if (progress_step(&prog, done, starts)) {
        stop = true;
        break;
      }
    }
    progress_block_end(&prog, k, done);

    store_count(ra->fcs_phot_cnt, first_a + k);
    ra->cross_pending = pending ? 1 : 0;
    // The current B photon becomes entry 0. Its distance is already contained in the saved
    // residual, which is why the sums over later blocks begin at the entry after it.
    std::memmove(ra->cross_buf, ra->cross_buf + mb, size_t(nb - mb) * sizeof(uint32_t));
    ra->cross_buf_cnt = nb - mb;
    store_count(ra->cross_phot_cnt, first_b + mb);
    ra->cross_offset = 0;
    ra->cross_residual = r;
    ra->cross_start_ticks = at_a.a;

    const bool early = stop && k + 1 < starts && calc_left_early();
    // Start photons are used only up to about one window before the end of the data, so the window
    // length is taken off the measured time.
    double t_end = std::min(end_a, end_b) - max_s;
    if (early) {
      uint64_t rest = 0;
      for (uint32_t q = k + 1; q < starts; ++q) rest += entry_dist(ra, first_a + q, ea[q]);
      t_end -= double(rest) * tick_a / s;
    }
    const double tn = (measure_in_progress != 0 ? t_end : t_end - sa->fcs_start_time) / tick_a;
    // The previous norm stays while either count is zero, which avoids a division by zero. With s
    // and rho 1, tn 1e6 and counts of 1000 and 500, the norm is 2.
    double norm = ra->fcs_norm;
    if (ra->fcs_phot_cnt != 0 && ra->cross_phot_cnt != 0)
      norm = s * tn * rho / (double(ra->fcs_phot_cnt) * double(ra->cross_phot_cnt));
    publish_fcs_result(ra, work, m, &norm);
    ++blocks;

    // A block that advanced no start photon ends the loop, since the limit is fixed here and does
    // not grow as in the autocorrelation.
    if (early || user_abort != 0 || (k == 0 && !stop)) break;
    if (count_a >= avail_a && nb >= avail_b) break;
  }
  // Breaks on failure also arrive here, with both positions still those of the last finished
  // block. B's position is read from A's record, not from rb.
  keep_from(ra, ra->fcs_phot_cnt);
  keep_from(rb, ra->cross_phot_cnt);
  return result;
}

}  // namespace tpxm
