// Multi-tau FCS auto- and cross-correlation of photon lists.
#include "app/analysis/fcs_multitau.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>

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
// the reference photon's) and B's last passed photon, A's in A's own ticks (cross), then the
// first bin not yet taken as a start bin, per cascade.
enum : size_t { kStCount = 0, kStBaseA = 1, kStBaseB = 2, kStTicksA = 3, kStBins = 4 };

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

// The pair walk reads up to kPad entries past the last element of a stream; they hold kEndBin,
// which lies beyond every lag of every start element, and weight 0.
constexpr int kMaxUnroll = 16;
constexpr size_t kPad = kMaxUnroll + 8;
constexpr uint64_t kEndBin = ~uint64_t{0};

// The elements of one stream at the current cascade: bin index and photon count.
struct Elements {
  calc_buf<uint64_t> bin;
  calc_buf<uint32_t> w;
  size_t first = 0;  // elements before it lie before the first bin still due
  size_t n = 0;

  bool reserve(size_t count) { return bin.fit(count + kPad) && w.fit(count + kPad); }
  void seal() {
    for (size_t k = 0; k < kPad; ++k) {
      bin.p[n + k] = kEndBin;
      w.p[n + k] = 0;
    }
  }
  // One element per distinct tick of the times t[0..count).
  bool from_times(const uint64_t* t, size_t count) {
    if (!reserve(count)) return false;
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
    seal();
    return true;
  }
  // One element per distinct tick of the photons whose distances are e[0..count), list index
  // `index` on, after a photon at tick `base`; `conv` turns a distance into the element ticks.
  template <typename Conv>
  bool from_dists(const chan_list_rec* rec, uint32_t index, const uint32_t* e, uint32_t count,
                  uint64_t base, Conv conv) {
    if (!reserve(count)) return false;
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
    seal();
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
  // The merge stores every element's running bin and count where its wider bin goes and moves
  // the write position on only where the wider bin changes, so it has no branch per element.
  template <typename Fn>
  void merge(uint64_t due, Fn wider) {
    if (first < n) {
      uint64_t* const b = bin.p;
      uint32_t* const c = w.p;
      size_t out = first;
      uint64_t prev = wider(b[first]);
      uint32_t sum = c[first];
      for (size_t k = first + 1; k < n; ++k) {
        const uint64_t x = wider(b[k]);
        const uint32_t wk = c[k];
        b[out] = prev;
        c[out] = sum;
        const bool next = x != prev;
        out += size_t{next};
        sum = next ? wk : sum + wk;
        prev = x;
      }
      b[out] = prev;
      c[out] = sum;
      n = out + 1;
    }
    while (first < n && bin.p[first] < due) ++first;
    seal();
  }
  // Elements from `first` on with a bin at or below `last`.
  size_t count_upto(uint64_t last) const {
    return size_t(std::upper_bound(bin.p + first, bin.p + n, last) - (bin.p + first));
  }
};

// One stream's side of a pair walk: the elements [first, n), sealed behind n; weights nullptr
// for single photons (weight 1).
struct WalkSide {
  const uint64_t* bin;
  const uint32_t* w;
  size_t first;
  size_t n;
};

// The count products of the start elements [i0, i1) of `a` with the elements of `b` at lags in
// (low, limit] bins, summed per lag into acc. *cursor is the first element of b more than low
// bins after the previous start element. Each start element advances the cursor by up to four
// compares and tests the next K elements of b without a branch: an element outside the lags
// adds into a spare slot behind `limit` (one per position and parity of the start element, so
// that the spare slots carry no chain from one start element to the next). Only a start element
// with more than K partners takes the loop after them.
template <int K, bool kUnit>
void walk_range(const WalkSide& a, size_t i0, size_t i1, const WalkSide& b, uint64_t low,
                uint64_t limit, size_t* cursor, uint64_t* acc) {
  const uint64_t* bb = b.bin;
  size_t lo = *cursor;
  for (size_t i = i0; i < i1; ++i) {
    const uint64_t bi = a.bin[i];
    const uint64_t wa = kUnit ? 1 : a.w[i];
    const uint64_t key = bi + low;
    const size_t step = size_t{bb[lo] <= key} + size_t{bb[lo + 1] <= key} +
                        size_t{bb[lo + 2] <= key} + size_t{bb[lo + 3] <= key};
    lo += step;
    if (step == 4) {
      while (bb[lo] <= key) ++lo;
    }
    const size_t spare = size_t(limit) + 1 + (i & 1) * K;
    for (int k = 0; k < K; ++k) {
      const uint64_t d = bb[lo + k] - bi;
      const size_t slot = d <= limit ? size_t(d) : spare + size_t(k);
      acc[slot] += kUnit ? 1 : wa * uint64_t{b.w[lo + k]};
    }
    if (bb[lo + K] - bi <= limit) [[unlikely]] {
      for (size_t j = lo + K; bb[j] - bi <= limit; ++j)
        acc[bb[j] - bi] += kUnit ? 1 : wa * uint64_t{b.w[j]};
    }
  }
  *cursor = lo;
}

// The walk of `starts` start elements from a.first, with the progress step after each of them
// as the dialog and the stop checks expect. False after a Cancel.
template <int K, bool kUnit>
bool walk_starts(const WalkSide& a, size_t starts, const WalkSide& b, uint64_t low,
                 uint64_t limit, uint64_t* acc, CalcProgress* prog, uint32_t* done) {
  size_t lo = b.first;
  size_t i = a.first;
  const size_t end = a.first + starts;
  while (i < end) {
    // start elements whose progress step only counts
    const int64_t quiet =
        prog->counter <= prog->fcs_block ? int64_t{prog->fcs_block} - prog->counter + 1 : 0;
    const size_t stop = std::min(end, i + size_t(quiet));
    walk_range<K, kUnit>(a, i, stop, b, low, limit, &lo, acc);
    prog->counter += int32_t(stop - i);
    *done += uint32_t(stop - i);
    i = stop;
    if (i == end) break;
    walk_range<K, kUnit>(a, i, i + 1, b, low, limit, &lo, acc);
    ++i;
    ++*done;
    if (progress_step(prog, *done, uint32_t(starts)) && calc_left_early()) return false;
  }
  return true;
}

// Pairs of the start elements of `a` (the first `starts` from its first) with the later
// elements of `b` (the same stream for the autocorrelation) at lags in (low, limit] bins,
// added to out[lag]. kUnit: the sides are single photons (weight 1, ticks may repeat). False
// after a Cancel (out then holds part of the sums).
template <bool kUnit>
bool walk_cascade(const WalkSide& a, size_t starts, const WalkSide& b, uint64_t low,
                  uint64_t limit, double* out, std::vector<uint64_t>* acc, CalcProgress* prog,
                  uint32_t* done) {
  acc->assign(size_t(limit) + 1 + 2 * kMaxUnroll, 0);
  // partners tested without a branch: about twice the mean number of b elements in the lags
  // of a start element, at most as many as the lags hold (elements are distinct bins)
  const uint64_t lags = limit - low;
  const uint64_t span = b.n > b.first ? b.bin[b.n - 1] - b.bin[b.first] + 1 : 1;
  const double mean = double(b.n - b.first) * double(lags) / double(span);
  int k = mean < 0.6 ? 2 : mean < 1.6 ? 4 : mean < 4.5 ? 8 : 16;
  if (!kUnit) k = std::min<uint64_t>(uint64_t(k), std::bit_ceil(std::max<uint64_t>(lags, 2)));
  bool ok = false;
  switch (k) {
    case 2: ok = walk_starts<2, kUnit>(a, starts, b, low, limit, acc->data(), prog, done); break;
    case 4: ok = walk_starts<4, kUnit>(a, starts, b, low, limit, acc->data(), prog, done); break;
    case 8: ok = walk_starts<8, kUnit>(a, starts, b, low, limit, acc->data(), prog, done); break;
    default: ok = walk_starts<16, kUnit>(a, starts, b, low, limit, acc->data(), prog, done);
  }
  if (!ok) return false;
  // integer sums below 2^53 are exact in the f64 accumulator, in any order of the pairs
  for (uint64_t d = low + 1; d <= limit; ++d) out[d] += double((*acc)[d]);
  return true;
}

WalkSide side_of(const Elements& e) { return {e.bin.p, e.w.p, e.first, e.n}; }

// One stream's bins at the current cascade as a dense array: p[j] photons in bin base + j. The
// cascades where most bins hold photons are binned and walked in this form: a wider bin is a
// sum of neighbours, and a start bin's partners are the next bins, without compares.
struct DenseBins {
  calc_buf<uint32_t> w[2];  // the bins of this cascade in one, the next cascade's in the other
  int cur = 0;
  uint32_t* p = nullptr;
  uint64_t base = 0;
  size_t len = 0;

  // The bins of e's elements from its first on.
  bool from(const Elements& e) {
    len = e.n > e.first ? size_t(e.bin.p[e.n - 1] - e.bin.p[e.first] + 1) : 0;
    base = e.n > e.first ? e.bin.p[e.first] : 0;
    if (!w[0].fit(std::max<size_t>(len, 1)) || !w[1].fit(std::max<size_t>(len, 1))) return false;
    cur = 0;
    p = w[0].p;
    std::fill(p, p + len, 0u);
    for (size_t k = e.first; k < e.n; ++k) p[e.bin.p[k] - base] = e.w.p[k];
    return true;
  }
  // Bins `ratio` times wider; then drops those below bin `due`.
  void rebin(uint64_t ratio, uint64_t due) {
    if (ratio != 1 && len != 0) {
      const uint64_t end = base + len;
      const uint64_t nb = base / ratio;
      const size_t nlen = size_t((end - 1) / ratio - nb + 1);
      const uint32_t* __restrict src = p;
      uint32_t* __restrict dst = w[1 - cur].p;
      // the first and the last wider bin may be partly covered; the ones between are sums of
      // `ratio` neighbours, from src index lead on
      auto partial = [&](size_t k) {
        const uint64_t lo = std::max((nb + k) * ratio, base);
        const uint64_t hi = std::min((nb + k + 1) * ratio, end);
        uint32_t s = 0;
        for (uint64_t b = lo; b < hi; ++b) s += src[b - base];
        dst[k] = s;
      };
      partial(0);
      if (nlen > 1) {
        const size_t lead = size_t((nb + 1) * ratio - base);
        const size_t inner = nlen - 2;
        if (ratio == 2) {
          for (size_t k = 0; k < inner; ++k) dst[k + 1] = src[lead + 2 * k] + src[lead + 2 * k + 1];
        } else {
          for (size_t k = 0; k < inner; ++k) {
            uint32_t s = 0;
            for (size_t r = 0; r < ratio; ++r) s += src[lead + k * ratio + r];
            dst[k + 1] = s;
          }
        }
        partial(nlen - 1);
      }
      cur = 1 - cur;
      p = dst;
      base = nb;
      len = nlen;
    }
    if (due > base) {
      const size_t cut = size_t(std::min<uint64_t>(len, due - base));
      p += cut;
      base += cut;
      len -= cut;
    }
  }
  // Bins from base to `last` that hold photons.
  size_t count_upto(uint64_t last) const {
    if (len == 0 || last < base) return 0;
    const size_t m = size_t(std::min<uint64_t>(last - base + 1, len));
    size_t c = 0;
    for (size_t j = 0; j < m; ++j) c += size_t{p[j] != 0};
    return c;
  }
};

uint64_t dot(const uint32_t* __restrict x, const uint32_t* __restrict y, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += uint64_t{x[i]} * uint64_t{y[i]};
  return s;
}

// The count products of a's bins [j0, j1) with b's bins (low, limit] bins after them, summed
// per lag - low - 1 into acc: one dot product per lag over the bins whose partners all lie in
// b, a bounded walk over the others.
void dense_pairs(const DenseBins& a, size_t j0, size_t j1, const DenseBins& b, uint64_t low,
                 uint64_t limit, uint64_t* acc) {
  const size_t lags = size_t(limit - low);
  const uint64_t b_end = b.base + b.len;
  auto clip = [&](int64_t j) { return size_t(std::clamp<int64_t>(j, int64_t(j0), int64_t(j1))); };
  const size_t in0 = clip(int64_t(b.base) - int64_t(low + 1) - int64_t(a.base));
  const size_t in1 = std::max(in0, clip(int64_t(b_end) - int64_t(limit) - int64_t(a.base)));
  auto bounded = [&](size_t from, size_t to) {
    for (size_t j = from; j < to; ++j) {
      const uint64_t first = a.base + j + low + 1;
      for (size_t k = 0; k < lags; ++k) {
        const uint64_t y = first + k;
        if (y >= b.base && y < b_end) acc[k] += uint64_t{a.p[j]} * uint64_t{b.p[y - b.base]};
      }
    }
  };
  bounded(j0, in0);
  if (in1 > in0) {
    const uint32_t* row = b.p + (a.base + in0 + low + 1 - b.base);
    for (size_t k = 0; k < lags; ++k) acc[k] += dot(a.p + in0, row + k, in1 - in0);
  }
  bounded(in1, j1);
}

// The count products of a's bins up to `last` (`starts` of them hold photons) with b's bins
// (low, limit] bins after them, added to out[lag]. The progress steps after each start bin
// holding photons, as in the element walk. False after a Cancel.
bool dense_cascade(const DenseBins& a, uint64_t last, const DenseBins& b, uint64_t low,
                   uint64_t limit, double* out, std::vector<uint64_t>* acc, CalcProgress* prog,
                   uint32_t* done) {
  acc->assign(size_t(limit - low), 0);
  const size_t starts = a.count_upto(last);
  const size_t m = a.len == 0 || last < a.base ? 0 : size_t(std::min<uint64_t>(last - a.base + 1, a.len));
  size_t j = 0;
  while (j < m) {
    // the bins up to the next progress step: the start bins with photons whose step only
    // counts, then the one that steps
    const int64_t quiet =
        prog->counter <= prog->fcs_block ? int64_t{prog->fcs_block} - prog->counter + 1 : 0;
    int64_t left = quiet;
    size_t e = j;
    for (; e < m; ++e) {
      left -= int64_t{a.p[e] != 0};
      if (left < 0) break;
    }
    dense_pairs(a, j, e < m ? e + 1 : m, b, low, limit, acc->data());
    if (e == m) {
      prog->counter += int32_t(quiet - left);
      *done += uint32_t(quiet - left);
      break;
    }
    prog->counter = prog->fcs_block + 1;
    *done += uint32_t(quiet + 1);
    if (progress_step(prog, *done, uint32_t(starts)) && calc_left_early()) return false;
    j = e + 1;
  }
  for (uint64_t k = 0; k < limit - low; ++k) out[low + 1 + k] += double((*acc)[k]);
  return true;
}

// The cascades are walked densely from the first one where both streams hold photons in at
// least this share of their bins.
constexpr double kDenseShare = 0.25;

double share_of(const Elements& e) {
  if (e.n <= e.first) return 1.0;
  return double(e.n - e.first) / double(e.bin.p[e.n - 1] - e.bin.p[e.first] + 1);
}

// The work arrays of a call. One set is kept between calls, so that a call reuses warm pages
// instead of faulting in fresh ones for every block; a call that finds it taken (another slot's
// calculation on another thread) works with a set of its own.
struct WorkArrays {
  uint32_t* la = nullptr;
  uint32_t* lb = nullptr;
  uint32_t* part = nullptr;
  uint32_t la_size = 0, lb_size = 0, part_size = 0;
  calc_buf<uint64_t> times;
  Elements ea, eb;
  DenseBins da, db;
  std::vector<uint64_t> acc;
  WorkArrays() = default;
  WorkArrays(const WorkArrays&) = delete;
  WorkArrays& operator=(const WorkArrays&) = delete;
  ~WorkArrays() {
    std::free(la);
    std::free(lb);
    std::free(part);
  }
};

// The kept set belongs to the call that set g_kept_taken (a flag rather than a lock: a call
// nested in the progress dialog's event processing on the same thread finds it taken too).
std::atomic<bool> g_kept_taken{false};
WorkArrays* g_kept = nullptr;

class WorkLease {
 public:
  WorkLease() {
    if (!g_kept_taken.exchange(true, std::memory_order_acquire)) {
      taken_ = true;
      if (g_kept == nullptr) g_kept = new WorkArrays;
      set_ = g_kept;
    } else {
      own_ = std::make_unique<WorkArrays>();
      set_ = own_.get();
    }
  }
  ~WorkLease() {
    if (taken_) g_kept_taken.store(false, std::memory_order_release);
  }
  WorkLease(const WorkLease&) = delete;
  WorkLease& operator=(const WorkLease&) = delete;
  WorkArrays& get() { return *set_; }

 private:
  bool taken_ = false;
  std::unique_ptr<WorkArrays> own_;
  WorkArrays* set_ = nullptr;
};

// Seconds to ticks factor of a slot's stream: 0.5 for EVT TDC pairs without dither.
double evt_scale(const fcs_module_state* st, bool off_line) {
  if (st->evt_tdc_pair == 0) return 1.0;
  const bool halve = off_line ? (file_fifo_mode == 8 && file_evt_dither == 0)
                              : (evt_module != 0 && evt_dither_active == 0);
  return halve ? 0.5 : 1.0;
}

// The chunk of the autocorrelation moved back to a complete portion mark of the channel.
void cut_at_mark(const chan_list_rec* rec, const fcs_module_state* st, uint32_t p,
                 uint32_t* chunk) {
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
  if (m.total >= p + 1) *chunk = std::min(*chunk, m.total - p - 1);
}

}  // namespace

void fcs_multitau_reset() {
  if (g_kept_taken.exchange(true, std::memory_order_acquire)) return;  // in use: kept
  delete g_kept;
  g_kept = nullptr;
  g_kept_taken.store(false, std::memory_order_release);
}

bool fcs_multitau_work_kept() {
  if (g_kept_taken.exchange(true, std::memory_order_acquire)) return true;  // a call uses it
  const bool kept = g_kept != nullptr;
  g_kept_taken.store(false, std::memory_order_release);
  return kept;
}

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
    store_count(rec->fcs_phot_cnt, 0);
    clear_fcs_result(rec, n);
  }
  if (ensure_fcs_result(rec, size_t(std::max(state->tab_size, n + 1)), "calculate_auto_mtfcs") != 0)
    return -3;
  bool fresh = false;
  uint64_t* st = ensure_state(&rec->mt_rem, casc.size(), rec->fcs_phot_cnt == 0, &fresh);
  if (st == nullptr) return -3;
  if (fresh && rec->fcs_phot_cnt != 0) {
    // the bin positions were lost (new tables): the run's curve starts again
    store_count(rec->fcs_phot_cnt, 0);
    clear_fcs_result(rec, n);
  }

  rec->fcs_time = get_phot_time(rec->last_phot, ch, state);
  state->last_phot_time = std::max(state->last_phot_time, rec->fcs_time);
  (void)write_func_log(slot, kHistBitFcs, make_func_log_rec(kLogKindAuto, word, slot));

  if (rec->fcs_phot_cnt + 1 >= total) {
    keep_from(rec, rec->fcs_phot_cnt);
    return -1;
  }
  const uint64_t window = mtau_window(casc);
  CalcProgress prog = progress_begin(state->fcs_block, total - rec->fcs_phot_cnt - 1, from_file,
                                     show_progress, true);
  prog.n *= double(casc.size());

  WorkLease lease;
  WorkArrays& wa = lease.get();
  Elements& el = wa.ea;
  calc_buf<double> work;
  uint32_t done = 0;
  int portions = 0;
  uint32_t limit = std::max<uint32_t>(calc_block_limit, 2);
  int result = 0;
  for (;;) {
    const uint32_t p = rec->fcs_phot_cnt;
    const uint32_t remaining = total - p - 1;
    uint32_t chunk = std::min(remaining, limit);
    if (chunk < remaining) cut_at_mark(rec, state, p, &chunk);
    if (chunk == 0) {
      if (portions == 0) result = -1;
      break;
    }
    uint32_t got = chunk;
    if (fetch_diff_entries(rec, p + 1, &got, &wa.la, &wa.la_size, &wa.part, &wa.part_size) != 0 ||
        got == 0) {
      result = -3;
      break;
    }
    chunk = got;
    if (!wa.times.fit(size_t(chunk) + 1 + kPad) || (work.p == nullptr && !work.fit(size_t(n)))) {
      (void)error("NOT_ALLOC", "calculate_auto_mtfcs");
      result = -3;
      break;
    }
    // the reference photon, then the chunk's photons and the end marks of the pair walk
    uint64_t* const photons = wa.times.p;
    const uint64_t* const times = photons + 1;
    uint64_t t = st[kStBaseA];
    photons[0] = t;
    for (uint32_t k = 0; k < chunk; ++k) {
      t += entry_dist(rec, p + 1 + k, wa.la[k]);
      photons[k + 1] = t;
    }
    std::fill(photons + chunk + 1, photons + chunk + 1 + kPad, kEndBin);
    // start photons: those with a listed photon a whole window after them
    uint32_t s = 0;
    uint64_t bound = 0;
    if (times[chunk - 1] >= window) {
      bound = times[chunk - 1] - window;
      s = uint32_t(std::upper_bound(times, times + chunk, bound) - times);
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
    const WalkSide single{photons, nullptr, 0, size_t(chunk) + 1};
    bool cancelled = !walk_cascade<true>(single, s, {photons, nullptr, 1, size_t(chunk) + 1}, 0,
                                         uint64_t(casc[0].limit), work.p, &wa.acc, &prog, &done);
    // the cascades above 0: bins of the photons after the reference photon, from the first
    // photon on; the start bins reach the bin of photon p + s
    const uint64_t t_last = times[s - 1];
    if (!cancelled && !el.from_times(times, chunk)) {
      (void)error("NOT_ALLOC", "calculate_auto_mtfcs");
      result = -3;
      break;
    }
    bool dense = false;
    for (size_t z = 1; z < casc.size() && !cancelled; ++z) {
      const mtau_cascade& c = casc[z];
      const uint64_t ratio = c.width / casc[z - 1].width;
      if (dense) {
        wa.da.rebin(ratio, st[kStBins + z]);
      } else {
        el.rebin(ratio, st[kStBins + z]);
        dense = share_of(el) >= kDenseShare && wa.da.from(el);
      }
      if (dense) {
        cancelled = !dense_cascade(wa.da, t_last / c.width, wa.da, uint64_t(c.low),
                                   uint64_t(c.limit), work.p + c.offset, &wa.acc, &prog, &done);
      } else {
        const size_t starts = el.count_upto(t_last / c.width);
        cancelled = !walk_cascade<false>(side_of(el), starts, side_of(el), uint64_t(c.low),
                                         uint64_t(c.limit), work.p + c.offset, &wa.acc, &prog,
                                         &done);
      }
    }
    if (cancelled) break;  // the portion adds nothing; its photons stay due

    for (size_t z = 1; z < casc.size(); ++z) st[kStBins + z] = t_last / casc[z].width + 1;
    st[kStBaseA] = t_last;
    store_count(rec->fcs_phot_cnt, p + s);
    if (prog.shown) read_from_rest.fetch_add(s);

    // the duration of the start photons: from the grid's origin (the list's first photon) to
    // their bound, in the lists' ticks
    const double c = double(rec->fcs_phot_cnt);
    const double norm = double(bound) / (c * c);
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
  // the lags are B's ticks: as many cascades as B's table holds
  const int n = sb->no_of_mtau_times;
  const std::vector<mtau_cascade> casc =
      mtau_cascades(sb->fcs_mode & 0x7FFF, sb->no_of_cascades, n, sb->mtau_tab,
                    sb->max_corr_ticks, tau_bin);
  if (casc.empty()) return -1;

  if (measure_in_progress == 0) {
    if (no_diff_lists_files != 0) return -1;
    store_count(ra->fcs_phot_cnt, 0);
    store_count(ra->cross_phot_cnt, 0);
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
    store_count(ra->fcs_phot_cnt, 0);
    store_count(ra->cross_phot_cnt, 0);
    ra->cross_offset = 0;
  }

  cross_phot_times(pair);
  (void)write_func_log(slot_a, kHistBitFcs, make_func_log_rec(kLogKindCross, pair.word, slot_a));

  const FcsTickRatio conv = fcs_tick_ratio(sa, sb);
  const double ratio = conv.equal ? 1.0 : conv.rho;
  const double factor = evt_scale(sa, false);
  const double tick_a = double(sa->mt_clock) * sa->time_unit;
  const uint64_t window = mtau_window(casc);
  if (ra->fcs_phot_cnt > total_a || ra->cross_phot_cnt > total_b) return -1;
  CalcProgress prog =
      progress_begin(sa->fcs_block, total_a - ra->fcs_phot_cnt, 0, show_progress, true);
  prog.n *= double(casc.size());

  WorkLease lease;
  WorkArrays& wa = lease.get();
  Elements& ea = wa.ea;
  Elements& eb = wa.eb;
  calc_buf<double> work;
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
    if (count_a == 0 || count_b == 0) {
      if (portions == 0) result = -1;
      break;
    }
    uint32_t got_a = count_a, got_b = count_b;
    if (fetch_diff_entries(ra, pa, &got_a, &wa.la, &wa.la_size, &wa.part, &wa.part_size) != 0) {
      result = -3;
      break;
    }
    if (fetch_diff_entries(rb, pb, &got_b, &wa.lb, &wa.lb_size, &wa.part, &wa.part_size) != 0) {
      result = -3;
      break;
    }
    if (got_a == 0 || got_b == 0) {
      if (portions == 0) result = -1;
      break;
    }
    const auto same = [](uint64_t d) { return d; };
    FcsTickWalk a_ticks(conv, st[kStTicksA]);  // A's photons from the last one passed
    const auto in_b = [&a_ticks](uint64_t d) { return a_ticks.step(d); };
    if ((work.p == nullptr && !work.fit(size_t(n))) ||
        !(conv.equal ? ea.from_dists(ra, pa, wa.la, got_a, st[kStBaseA], same)
                     : ea.from_dists(ra, pa, wa.la, got_a, st[kStBaseA], in_b)) ||
        !eb.from_dists(rb, pb, wa.lb, got_b, st[kStBaseB], same)) {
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
    const uint64_t bound = end < window ? 0 : end - window;
    uint64_t t_last = st[kStBaseA];
    const uint32_t s = end < window ? 0 : ea.photons_upto(bound, &t_last);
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
    bool dense = false;
    for (size_t z = 0; z < casc.size() && !cancelled; ++z) {
      const mtau_cascade& c = casc[z];
      const uint64_t ratio = z == 0 ? 1 : c.width / casc[z - 1].width;
      const uint64_t due_b = st[kStBins + z] + uint64_t(c.low) + 1;
      if (dense) {
        wa.da.rebin(ratio, st[kStBins + z]);
        wa.db.rebin(ratio, due_b);
      } else {
        ea.rebin(ratio, st[kStBins + z]);
        eb.rebin(ratio, due_b);
        dense = z != 0 && share_of(ea) >= kDenseShare && share_of(eb) >= kDenseShare &&
                wa.da.from(ea) && wa.db.from(eb);
      }
      if (dense) {
        cancelled = !dense_cascade(wa.da, t_last / c.width, wa.db, uint64_t(c.low),
                                   uint64_t(c.limit), work.p + c.offset, &wa.acc, &prog, &done);
      } else {
        const size_t starts = ea.count_upto(t_last / c.width);
        cancelled = !walk_cascade<false>(side_of(ea), starts, side_of(eb), uint64_t(c.low),
                                         uint64_t(c.limit), work.p + c.offset, &wa.acc, &prog,
                                         &done);
      }
    }
    if (cancelled) break;  // the portion adds nothing; the positions stay

    for (size_t z = 0; z < casc.size(); ++z) st[kStBins + z] = t_last / casc[z].width + 1;
    st[kStBaseB] = b_base;
    st[kStBaseA] = t_last;
    uint64_t ticks_a = st[kStTicksA];  // A's last start photon in A's ticks
    if (conv.equal) {
      ticks_a = t_last;
    } else {
      for (uint32_t k = 0; k < s; ++k) ticks_a += entry_dist(ra, pa + k, wa.la[k]);
    }
    st[kStTicksA] = ticks_a;
    store_count(ra->fcs_phot_cnt, pa + s);
    store_count(ra->cross_phot_cnt, pb + b_used);
    ra->fcs_starts = s;
    if (prog.shown) read_from_rest.fetch_add(s);

    // the duration of the start photons: from the run's start to their bound, in B's ticks
    const double origin =
        measure_in_progress != 0 ? 0.0 : sa->fcs_start_time * factor / tick_a * ratio;
    const double dur = double(bound) - origin;
    double norm = ra->fcs_norm;
    if (ra->fcs_phot_cnt != 0 && ra->cross_phot_cnt != 0)
      norm = dur / (double(ra->fcs_phot_cnt) * double(ra->cross_phot_cnt));
    publish_fcs_result(ra, work.p, n, &norm);
    ++portions;
    if (rest || user_abort != 0) break;
  }
  keep_from(ra, ra->fcs_phot_cnt);
  keep_from(rb, ra->cross_phot_cnt);
  return result;
}

}  // namespace tpxm
