// Multi-tau FCS auto- and cross-correlation of photon lists.
#include "app/analysis/fcs_multitau.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_cross.h"
#include "app/conversion/conversion_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/stop_interrupt.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"

namespace tpxm {

std::vector<mtau_cascade> mtau_cascades(int points, int cascades, int n, const uint64_t* mtau_tab,
                                        uint64_t max_ticks, int factor) {
  std::vector<mtau_cascade> out;
  const int l = std::min(points, n - 1);
  if (l < 1 || mtau_tab == nullptr) return out;
  out.push_back({1, 0, l, 0});
  if (factor < 2) return out;
  uint64_t width = 1;
  int low = 0;
  for (int z = 0;;) {
    const int next = std::min((z + 1) * (l - low) + low + 1, n);
    if (mtau_tab[next] >= max_ticks || z >= cascades) break;
    ++z;
    width *= static_cast<uint64_t>(factor);
    low = l / factor;
    const int limit = next + l - low > n ? n - next + low : l;
    const int offset = z * (l - low);
    if (offset >= n || limit <= low) break;
    out.push_back({width, low, limit, offset});
  }
  return out;
}

uint64_t mtau_window(const std::vector<mtau_cascade>& cascades) {
  uint64_t w = 1;
  for (const mtau_cascade& c : cascades) w = std::max(w, (uint64_t(c.limit) + 1) * c.width);
  return w;
}

namespace {

// Per-record state of the correlator in one u64 array: cascade count, the time of A's (auto:
// the reference photon's) and B's last passed photon, then the first bin not yet taken as a
// start bin, per cascade.
enum : size_t { kStCount = 0, kStBaseA = 1, kStBaseB = 2, kStBins = 3 };

// The state array of `cascades` cascades, zeroed when missing, of another cascade count or
// `restart`; *fresh tells that it was zeroed.
uint64_t* ensure_state(void** slot, size_t cascades, bool restart, bool* fresh) {
  auto* st = static_cast<uint64_t*>(*slot);
  *fresh = st == nullptr || restart || st[kStCount] != cascades;
  if (!*fresh) return st;
  void* grown = analysis_realloc(*slot, (kStBins + cascades) * sizeof(uint64_t));
  if (grown == nullptr) return nullptr;
  *slot = grown;
  st = static_cast<uint64_t*>(grown);
  std::memset(st, 0, (kStBins + cascades) * sizeof(uint64_t));
  st[kStCount] = cascades;
  return st;
}

// The elements of one stream at the current cascade: bin index and photon count.
struct Elements {
  calc_buf<uint64_t> bin;
  calc_buf<uint32_t> w;
  size_t first = 0;  // elements before it lie before the first bin still due
  size_t n = 0;

  // One element per distinct tick of the times t[0..count).
  bool from_times(const uint64_t* t, size_t count) {
    if (!bin.fit(std::max<size_t>(count, 1)) || !w.fit(std::max<size_t>(count, 1))) return false;
    first = 0;
    n = 0;
    for (size_t k = 0; k < count; ++k) {
      if (n != 0 && bin.p[n - 1] == t[k]) {
        ++w.p[n - 1];
      } else {
        bin.p[n] = t[k];
        w.p[n] = 1;
        ++n;
      }
    }
    return true;
  }
  // One element per distinct tick of the photons whose distances are e[0..count), list index
  // `index` on, after a photon at tick `base`; `conv` turns a distance into the element ticks.
  template <typename Conv>
  bool from_dists(const chan_list_rec* rec, uint32_t index, const uint32_t* e, uint32_t count,
                  uint64_t base, Conv conv) {
    if (!bin.fit(std::max<size_t>(count, 1)) || !w.fit(std::max<size_t>(count, 1))) return false;
    first = 0;
    n = 0;
    uint64_t t = base;
    for (uint32_t k = 0; k < count; ++k) {
      t += conv(entry_dist(rec, index + k, e[k]));
      if (n != 0 && bin.p[n - 1] == t) {
        ++w.p[n - 1];
      } else {
        bin.p[n] = t;
        w.p[n] = 1;
        ++n;
      }
    }
    return true;
  }
  // The photons of the elements up to bin `last` and the bin of the last of them.
  uint32_t photons_upto(uint64_t last, uint64_t* last_bin) const {
    uint32_t c = 0;
    for (size_t k = first; k < n && bin.p[k] <= last; ++k) {
      c += w.p[k];
      *last_bin = bin.p[k];
    }
    return c;
  }
  // Merges the elements into bins `ratio` times wider; then drops those below bin `due`.
  void rebin(uint64_t ratio, uint64_t due) {
    if (ratio == 1) {
      while (first < n && bin.p[first] < due) ++first;
    } else if ((ratio & (ratio - 1)) == 0) {
      merge(due, [s = std::countr_zero(ratio)](uint64_t b) { return b >> s; });
    } else {
      merge(due, [ratio](uint64_t b) { return b / ratio; });
    }
  }
  template <typename Fn>
  void merge(uint64_t due, Fn wider) {
    size_t out = first;
    for (size_t k = first; k < n; ++k) {
      const uint64_t b = wider(bin.p[k]);
      if (out != first && bin.p[out - 1] == b) {
        w.p[out - 1] += w.p[k];
      } else {
        bin.p[out] = b;
        w.p[out] = w.p[k];
        ++out;
      }
    }
    n = out;
    while (first < n && bin.p[first] < due) ++first;
  }
  // Elements from `first` on with a bin at or below `last`.
  size_t count_upto(uint64_t last) const {
    return size_t(std::upper_bound(bin.p + first, bin.p + n, last) - (bin.p + first));
  }
};

// Pairs of the start elements of `a` (the first `starts` from its first) with the later
// elements of `b` (the same stream for the autocorrelation) at lags in (low, limit] bins.
// False after a Cancel.
bool walk_cascade(const Elements& a, size_t starts, const Elements& b, bool same,
                  const mtau_cascade& c, double* work, CalcProgress* prog, uint32_t* done) {
  const uint64_t low = uint64_t(c.low);
  const uint64_t limit = uint64_t(c.limit);
  const uint64_t* bb = b.bin.p;
  const uint32_t* bw = b.w.p;
  double* out = work + c.offset;
  size_t cursor = b.first;  // the first element more than low bins after the start element
  for (size_t i = a.first; i < a.first + starts; ++i) {
    const uint64_t bi = a.bin.p[i];
    const uint64_t wa = a.w.p[i];
    if (same && cursor <= i) cursor = i + 1;
    while (cursor < b.n && bb[cursor] <= bi + low) ++cursor;
    for (size_t j = cursor; j < b.n && bb[j] <= bi + limit; ++j)
      out[bb[j] - bi] += double(wa * uint64_t{bw[j]});
    ++*done;
    if (prog->counter <= prog->fcs_block) {
      ++prog->counter;  // the common case of progress_step, without the call
    } else if (progress_step(prog, *done, uint32_t(starts)) && calc_left_early()) {
      return false;
    }
  }
  return true;
}

// Seconds to ticks factor of a slot's stream: 0.5 for EVT TDC pairs without dither.
double evt_scale(const fcs_module_state* st, bool off_line) {
  if (st->evt_tdc_pair == 0) return 1.0;
  const bool halve = off_line ? (file_fifo_mode == 8 && file_evt_dither == 0)
                              : (evt_module != 0 && evt_dither_active == 0);
  return halve ? 0.5 : 1.0;
}

// `t` cut down to a whole multiple of the last cascade's width; *remu the ticks cut.
double cut_to_width(const fcs_module_state* st, double t, double factor, uint64_t* remu) {
  const double tick = double(st->mt_clock) * st->time_unit;
  *remu = 0;
  if (st->max_corr_time <= 0.0 || tick <= 0.0) return t;
  const double rem = std::max(0.0, t - st->max_corr_time * std::trunc(t / st->max_corr_time));
  *remu = static_cast<uint64_t>(rem * factor / tick);
  return t - double(*remu) * tick / factor;
}

// The chunk of the autocorrelation moved back to a complete portion mark of the channel.
void cut_at_mark(const chan_list_rec* rec, const fcs_module_state* st, uint32_t p,
                 uint32_t* chunk, double* t_end) {
  if (rec->portions == nullptr) return;
  const int marks = std::min(st->portion_idx, st->portion_cap);
  if (marks <= 0) return;
  int chosen = marks - 1;
  for (int i = 0; i < marks; ++i) {
    const chan_portion_rec& m = rec->portions[i];
    if (m.total == 0 || uint64_t{m.total} > uint64_t{p} + *chunk) {
      chosen = i > 0 ? i - 1 : 0;
      break;
    }
  }
  const chan_portion_rec& m = rec->portions[chosen];
  if (m.total >= p + 1) {
    *chunk = std::min(*chunk, m.total - p - 1);
    *t_end = m.last_time;
  }
}

}  // namespace

int calculate_auto_mtfcs(fcs_module_state* state, int slot, int index, int from_file,
                         int show_progress) {
  int ch = 0;
  uint32_t word = 0;
  chan_list_rec* rec = find_auto_channel(state, slot, index, &ch, &word);
  if (rec == nullptr) return -1;
  const uint32_t total = photon_count(rec);
  if (total < 2) return -1;
  if (!auto_replay_gate(rec, slot, word)) return 1;
  FcsBusy busy;
  const int n = state->no_of_mtau_times;
  const std::vector<mtau_cascade> casc =
      mtau_cascades(state->fcs_mode & 0x7FFF, state->no_of_cascades, n, state->mtau_tab,
                    state->max_corr_ticks, tau_bin);
  if (casc.empty()) return -1;

  if (measure_in_progress == 0) {
    // after the run the curve is recomputed from the complete lists; memory-only lists no
    // longer hold them, so the curve of the run stays
    if (no_diff_lists_files != 0 && from_file == 0) return -1;
    rec->fcs_phot_cnt = 0;
    clear_fcs_result(rec, n);
  }
  if (ensure_fcs_result(rec, size_t(std::max(state->tab_size, n + 1)), "calculate_auto_mtfcs") != 0)
    return -3;
  bool fresh = false;
  uint64_t* st = ensure_state(&rec->mt_rem, casc.size(), rec->fcs_phot_cnt == 0, &fresh);
  if (st == nullptr) return -3;
  if (fresh && rec->fcs_phot_cnt != 0) {
    // the bin positions were lost (new tables): the run's curve starts again
    rec->fcs_phot_cnt = 0;
    clear_fcs_result(rec, n);
  }

  rec->fcs_time = get_phot_time(rec->last_phot, ch, state);
  state->last_phot_time = std::max(state->last_phot_time, rec->fcs_time);
  (void)write_func_log(slot, kHistBitFcs, make_func_log_rec(kLogKindAuto, word, slot));

  if (rec->fcs_phot_cnt + 1 >= total) {
    keep_from(rec, rec->fcs_phot_cnt);
    return -1;
  }
  const double factor = evt_scale(state, from_file != 0);
  const double tick = double(state->mt_clock) * state->time_unit;
  const uint64_t window = mtau_window(casc);
  CalcProgress prog = progress_begin(state->fcs_block, total - rec->fcs_phot_cnt - 1, from_file,
                                     show_progress, true);
  prog.n *= double(casc.size());

  calc_buf<uint32_t> list, part;
  uint32_t list_size = 0, part_size = 0;
  calc_buf<uint64_t> times;
  calc_buf<double> work;
  Elements el;
  uint32_t done = 0;
  int portions = 0;
  double t_end = rec->fcs_time;
  uint32_t limit = std::max<uint32_t>(calc_block_limit, 2);
  int result = 0;
  for (;;) {
    const uint32_t p = rec->fcs_phot_cnt;
    const uint32_t remaining = total - p - 1;
    uint32_t chunk = std::min(remaining, limit);
    if (chunk < remaining) {
      cut_at_mark(rec, state, p, &chunk, &t_end);
    } else {
      t_end = rec->fcs_time;
    }
    if (chunk == 0) {
      if (portions == 0) result = -1;
      break;
    }
    uint32_t got = chunk;
    if (fetch_diff_entries(rec, p + 1, &got, &list.p, &list_size, &part.p, &part_size) != 0 ||
        got == 0) {
      result = -3;
      break;
    }
    chunk = got;
    if (!times.fit(chunk) || (work.p == nullptr && !work.fit(size_t(n)))) {
      (void)error("NOT_ALLOC", "calculate_auto_mtfcs");
      result = -3;
      break;
    }
    uint64_t t = st[kStBaseA];
    for (uint32_t k = 0; k < chunk; ++k) {
      t += entry_dist(rec, p + 1 + k, list.p[k]);
      times.p[k] = t;
    }
    // start photons: those with a listed photon a whole window after them
    uint32_t s = 0;
    if (times.p[chunk - 1] >= window) {
      const uint64_t bound = times.p[chunk - 1] - window;
      s = uint32_t(std::upper_bound(times.p, times.p + chunk, bound) - times.p);
      if (st[kStBaseA] > bound) s = 0;
    }
    if (s == 0) {
      // a window longer than the chunk: the chunk grows until a start photon fits
      if (chunk >= remaining || limit >= remaining) {
        if (portions == 0) result = -1;
        break;
      }
      limit = limit > remaining / 2 ? remaining : limit * 2;
      continue;
    }
    rec->fcs_starts = s;
    std::memcpy(work.p, rec->fcs_buf, size_t(n) * sizeof(double));

    // cascade 0: photon pairs p + i, i < s, with every later photon 1..L ticks on
    bool cancelled = false;
    const uint64_t l = uint64_t(casc[0].limit);
    for (uint32_t i = 0; i < s && !cancelled; ++i) {
      const uint64_t ti = i == 0 ? st[kStBaseA] : times.p[i - 1];
      for (uint32_t j = i; j < chunk && times.p[j] - ti <= l; ++j)
        if (times.p[j] != ti) work.p[times.p[j] - ti] += 1.0;
      ++done;
      cancelled = progress_step(&prog, done, s) && calc_left_early();
    }
    // the cascades above 0: bins of the photons after the reference photon, from the first
    // photon on; the start bins reach the bin of photon p + s
    const uint64_t t_last = times.p[s - 1];
    if (!cancelled && !el.from_times(times.p, chunk)) {
      (void)error("NOT_ALLOC", "calculate_auto_mtfcs");
      result = -3;
      break;
    }
    for (size_t z = 1; z < casc.size() && !cancelled; ++z) {
      el.rebin(casc[z].width / casc[z - 1].width, st[kStBins + z]);
      const size_t starts = el.count_upto(t_last / casc[z].width);
      cancelled = !walk_cascade(el, starts, el, true, casc[z], work.p, &prog, &done);
    }
    if (cancelled) break;  // the portion adds nothing; its photons stay due

    for (size_t z = 1; z < casc.size(); ++z) st[kStBins + z] = t_last / casc[z].width + 1;
    st[kStBaseA] = t_last;
    rec->fcs_phot_cnt = p + s;
    if (prog.shown) read_from_rest.fetch_add(s);

    uint64_t remu = 0;
    const double tt = cut_to_width(state, t_end - 0.001 * double(state->fcs_max_time), factor,
                                   &remu);
    const double dur = (measure_in_progress != 0 ? tt : tt - state->fcs_start_time) / tick;
    const double c = double(rec->fcs_phot_cnt);
    const double norm = factor * dur / (c * c);
    publish_fcs_result(rec, work.p, n, &norm);
    ++portions;
    if (chunk >= remaining || user_abort != 0) break;
  }
  keep_from(rec, rec->fcs_phot_cnt);
  return result;
}

int calculate_cross_mtfcs(int index_a, int index_b, int slot_a, int slot_b, int show_progress) {
  cross_pair pair;
  if (!find_cross_pair(index_a, index_b, slot_a, slot_b, &pair)) return -1;
  fcs_module_state* sa = pair.sa;
  fcs_module_state* sb = pair.sb;
  chan_list_rec* ra = pair.ra;
  chan_list_rec* rb = pair.rb;
  if (!cross_replay_gate(pair, slot_a)) return 1;
  ra->chan_no = static_cast<int16_t>(pair.ch_b);
  const int n = sb->no_of_mtau_times;
  const std::vector<mtau_cascade> casc =
      mtau_cascades(sa->fcs_mode & 0x7FFF, sa->no_of_cascades, n, sb->mtau_tab,
                    sb->max_corr_ticks, tau_bin);
  if (casc.empty()) return -1;

  if (measure_in_progress == 0) {
    if (no_diff_lists_files != 0) return -1;
    ra->fcs_phot_cnt = 0;
    ra->cross_phot_cnt = 0;
    clear_fcs_result(ra, n);
  }
  if (ensure_fcs_result(ra, size_t(std::max({sa->tab_size, sb->tab_size, n + 1})),
                        "calculate_cross_mtfcs") != 0)
    return -3;
  const uint32_t total_a = photon_count(ra);
  const uint32_t total_b = photon_count(rb);
  if (total_a < 3 || total_b < 2) return -1;
  FcsBusy busy;

  bool fresh = false;
  uint64_t* st = ensure_state(&ra->mt_rebin_pos, casc.size(), ra->fcs_phot_cnt == 0, &fresh);
  if (st == nullptr) return -3;
  if (fresh) {
    // a new pair (or lost bin positions): the pair's curve starts from both lists' first photon
    if (ra->fcs_phot_cnt != 0) clear_fcs_result(ra, n);
    ra->fcs_phot_cnt = 0;
    ra->cross_phot_cnt = 0;
    ra->cross_offset = 0;
  }

  cross_phot_times(pair);
  (void)write_func_log(slot_a, kHistBitFcs, make_func_log_rec(kLogKindCross, pair.word, slot_a));

  const FcsTickRatio conv = fcs_tick_ratio(sa, sb);
  const double ratio = conv.equal ? 1.0 : conv.rho;
  const double factor = evt_scale(sa, false);
  const double tick_a = double(sa->mt_clock) * sa->time_unit;
  const double max_s = 0.001 * double(sb->fcs_max_time);
  const uint64_t window = mtau_window(casc);
  if (ra->fcs_phot_cnt > total_a || ra->cross_phot_cnt > total_b) return -1;
  CalcProgress prog =
      progress_begin(sa->fcs_block, total_a - ra->fcs_phot_cnt, 0, show_progress, true);
  prog.n *= double(casc.size());

  calc_buf<uint32_t> la, lb, part;
  uint32_t la_size = 0, lb_size = 0, part_size = 0;
  calc_buf<double> work;
  Elements ea, eb;
  uint32_t done = 0;
  int portions = 0;
  int result = 0;
  uint32_t limit = std::max<uint32_t>(calc_block_limit, 2);
  for (;;) {
    const cross_block blk = next_cross_block(pair, slot_a, slot_b, total_a, total_b, limit);
    const uint32_t pa = blk.first_a;
    const uint32_t pb = blk.first_b;
    const uint32_t avail_a = blk.avail_a;
    const uint32_t avail_b = blk.avail_b;
    const unsigned count_a = blk.count_a;
    const unsigned count_b = blk.count_b;
    const double end_a = blk.end_a;
    const double end_b = blk.end_b;
    if (count_a == 0 || count_b == 0) {
      if (portions == 0) result = -1;
      break;
    }
    uint32_t got_a = count_a, got_b = count_b;
    if (fetch_diff_entries(ra, pa, &got_a, &la.p, &la_size, &part.p, &part_size) != 0) {
      result = -3;
      break;
    }
    if (fetch_diff_entries(rb, pb, &got_b, &lb.p, &lb_size, &part.p, &part_size) != 0) {
      result = -3;
      break;
    }
    if (got_a == 0 || got_b == 0) {
      if (portions == 0) result = -1;
      break;
    }
    if ((work.p == nullptr && !work.fit(size_t(n))) ||
        !ea.from_dists(ra, pa, la.p, got_a, st[kStBaseA], conv) ||
        !eb.from_dists(rb, pb, lb.p, got_b, st[kStBaseB], [](uint64_t d) { return d; })) {
      (void)error("NOT_ALLOC", "calculate_cross_mtfcs");
      result = -3;
      break;
    }
    if (pa == 0 && eb.bin.p[eb.n - 1] < ea.bin.p[0]) {
      result = -1;  // every B photon of the block lies before A's first one
      break;
    }
    // start photons of A: those with photons of both lists a whole window after them
    const uint64_t end = std::min(ea.bin.p[ea.n - 1], eb.bin.p[eb.n - 1]);
    uint64_t t_last = st[kStBaseA];
    const uint32_t s = end < window ? 0 : ea.photons_upto(end - window, &t_last);
    const bool rest = count_a >= avail_a && count_b >= avail_b;
    if (s < 100) {
      if (!rest && s == 0 && limit < std::max(avail_a, avail_b)) {
        limit = limit > std::max(avail_a, avail_b) / 2 ? std::max(avail_a, avail_b) : limit * 2;
        continue;
      }
      if (portions == 0) result = -1;  // too few start photons yet: they wait for the next call
      break;
    }
    // B photons at or before A's last start photon are never needed again
    uint64_t b_base = st[kStBaseB];
    const uint32_t b_used = eb.photons_upto(t_last, &b_base);
    std::memcpy(work.p, ra->fcs_buf, size_t(n) * sizeof(double));
    bool cancelled = false;
    for (size_t z = 0; z < casc.size() && !cancelled; ++z) {
      const uint64_t ratio_z = z == 0 ? 1 : casc[z].width / casc[z - 1].width;
      ea.rebin(ratio_z, st[kStBins + z]);
      eb.rebin(ratio_z, st[kStBins + z] + uint64_t(casc[z].low) + 1);
      const size_t starts = ea.count_upto(t_last / casc[z].width);
      cancelled = !walk_cascade(ea, starts, eb, false, casc[z], work.p, &prog, &done);
    }
    if (cancelled) break;  // the portion adds nothing; the positions stay

    for (size_t z = 0; z < casc.size(); ++z) st[kStBins + z] = t_last / casc[z].width + 1;
    st[kStBaseB] = b_base;
    st[kStBaseA] = t_last;
    ra->fcs_phot_cnt = pa + s;
    ra->cross_phot_cnt = pb + b_used;
    ra->fcs_starts = s;
    if (prog.shown) read_from_rest.fetch_add(s);

    uint64_t remu = 0;
    double tt = cut_to_width(sa, end_a - max_s, factor, &remu);
    if (end_b < tt) tt = cut_to_width(sa, end_b - max_s, factor, &remu);
    const double dur = measure_in_progress != 0 ? tt / tick_a : (tt - sa->fcs_start_time) / tick_a;
    double norm = ra->fcs_norm;
    if (ra->fcs_phot_cnt != 0 && ra->cross_phot_cnt != 0)
      norm = factor * dur * ratio / (double(ra->fcs_phot_cnt) * double(ra->cross_phot_cnt));
    publish_fcs_result(ra, work.p, n, &norm);
    ++portions;
    if (rest || user_abort != 0) break;
  }
  keep_from(ra, ra->fcs_phot_cnt);
  keep_from(rb, ra->cross_phot_cnt);
  return result;
}

}  // namespace tpxm
