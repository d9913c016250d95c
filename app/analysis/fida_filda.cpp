// FIDA and FILDA histograms of photon lists.
#include "app/analysis/fida_filda.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/count_walk.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/interval_means.h"
#include "app/analysis/spill_files.h"
#include "app/conversion/conversion_passes.h"
#include "app/conversion/conversion_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"

namespace tpxm {

namespace {

// (Re)allocates `*hist` to `n` zeroed entries under the result lock; false after "NOT_ALLOC"
// (the histogram as it was).
bool fresh_hist(double** hist, uint32_t n, const char* who) {
  std::lock_guard<std::mutex> hold(fcs_result_lock);
  void* p = analysis_realloc(*hist, size_t(n) * sizeof(double));
  if (p == nullptr) {
    (void)error("NOT_ALLOC", who);
    return false;
  }
  *hist = static_cast<double*>(p);
  std::memset(*hist, 0, size_t(n) * sizeof(double));
  return true;
}

// Grows fida_hist in steps of kFidaBinStep until it holds `need` entries; the caller holds the
// result lock. False after "NOT_ALLOC".
bool grow_fida(chan_list_rec* rec, uint32_t need) {
  uint32_t bins = rec->fida_bins;
  while (bins < need) bins += kFidaBinStep;
  void* p = analysis_realloc(rec->fida_hist, size_t(bins) * sizeof(double));
  if (p == nullptr) {
    (void)error("NOT_ALLOC", "calculate_fida");
    return false;
  }
  rec->fida_hist = static_cast<double*>(p);
  std::memset(rec->fida_hist + rec->fida_bins, 0, size_t(bins - rec->fida_bins) * sizeof(double));
  rec->fida_bins = bins;
  return true;
}

// The intervals of `w` ticks over the portion's p entries from global index `first`: each
// entry adds its distance to *acc and one to *cnt (and is passed to `photon`); a full interval
// goes to `close`, which false ends the walk with the interval left open, and the k further
// intervals that a long distance passes over, which hold no photon, go to `close_empty`(k) at
// once, so that a silence costs one pass however many intervals it spans. The result lock
// `hold` is held; the progress checks after each pass may end the walk (*ended set). The
// entries taken.
template <class Photon, class Close, class CloseEmpty>
uint32_t walk_intervals(const chan_list_rec* rec, uint32_t first, const uint32_t* e, uint32_t p,
                        uint64_t w, uint64_t* acc, uint32_t* cnt, CountCheck* check,
                        uint32_t taken, std::unique_lock<std::mutex>& hold, Photon photon,
                        Close close, CloseEmpty close_empty, bool* ended) {
  uint32_t i = 0;
  bool end = false;
  while (i < p && !end) {
    while (*acc < w && i < p) {
      *acc += entry_dist(rec, first + i, e[i]);
      ++*cnt;
      photon(i);
      ++i;
    }
    if (*acc >= w) {
      if (!close()) break;
      *acc -= w;
      // (those after the portion's last photon stay open, as the block walk leaves them)
      if (*acc >= w && i < p) {
        const uint64_t k = *acc / w;
        close_empty(k);
        *acc -= k * w;
      }
    }
    end = count_check(check, taken + i, hold);
  }
  *ended = end;
  return i;
}

// A fast block that does not fit its cut: nothing taken, the block is walked photon by photon.
constexpr uint32_t kNoFit = UINT32_MAX;

// A fast FIDA block of n <= kCountBlock entries at e, *acc < w ticks into the open interval of
// *cnt photons; the caller holds the result lock. The entries taken: n, or fewer when the
// histogram cannot grow (*result -3, the interval stays open as in the walk), or kNoFit. Out of
// line, so that its loop keeps its state in registers.
[[gnu::noinline]] uint32_t fida_block(chan_list_rec* rec, const uint32_t* e, uint32_t n,
                                      uint64_t w, const LaneDivider& div, uint64_t* acc,
                                      uint32_t* cnt, BlockCut* c, int* result) {
  const uint64_t t0 = *acc;
  if (!cut_block<CutKeeps::kEnds>(e, nullptr, n, static_cast<uint32_t>(t0), div, c)) return kNoFit;
  uint32_t start = 0u - *cnt;  // the open interval's first photon (its earlier ones before 0)
  uint32_t used = rec->fida_used;
  double* h = rec->fida_hist;
  uint32_t ends = 0;
  for (uint32_t word = 0; word < (n + 63) / 64; ++word) {
    for (uint64_t bits = c->ends[word]; bits != 0; bits &= bits - 1) {
      const uint32_t j = word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      const uint32_t k = j - start + 1;
      if (k + 1 > used) [[unlikely]] {
        if (k + 1 > rec->fida_bins && !grow_fida(rec, k + 1)) {
          // the interval stays open; those passed over before it are recorded (the cut kept
          // no times: those of photons j - 1 and j from the entries)
          uint64_t t_before = t0;
          for (uint32_t k = 0; k < j; ++k) t_before += e[k];
          const uint64_t open = j > 0 ? t_before / w : 0;
          if (open != ends) rec->fida_hist[0] += double(open - ends);
          rec->fida_used = used;
          *acc = t_before + e[j] - open * w;
          *cnt = k;
          *result = -3;
          return j + 1;
        }
        h = rec->fida_hist;
        used = k + 1;
      }
      h[k] += 1.0;
      start = j + 1;
      ++ends;
    }
  }
  // every interval end but the photons' is an interval passed over: no photon
  const uint64_t open = open_at_end(*c, n);
  if (open != ends) h[0] += double(open - ends);
  rec->fida_used = used;
  *acc = c->t[n - 1] - open * w;
  *cnt = n - start;
  return n;
}

// The FILDA count of an interval of cnt photons whose micro times sum to `sum`: its bin when
// below `a` and kFildaBins.
inline void filda_count(double* h, uint32_t sum, uint32_t cnt, uint32_t a) {
  const uint32_t k = mean_bin(sum, cnt);
  if (k < a && k < kFildaBins) h[k] += 1.0;
}
static_assert(kFildaBins <= kMeanBins);

// The fast FILDA blocks count into 32-bit counts, which stay in the cache where the
// histogram's doubles do not; they are added to the histogram before the result lock is
// released. The intervals a block closes are gathered first (the photon closing each and the
// running sum of micro times there, after the photon before the first), their bins then taken
// together; the means that do not count go to one more count, never added.
struct FildaBlocks {
  BlockCut cut;
  alignas(32) uint32_t end_at[kCountBlock + 16];
  alignas(32) uint32_t end_sum[kCountBlock + 8];
  alignas(32) uint32_t bins[kCountBlock + 8];
  uint32_t counts[kFildaBins + 1];
};
void add_counts(double* h, uint32_t* counts) {
  for (uint32_t k = 0; k < kFildaBins; ++k) {
    h[k] += double(counts[k]);
    counts[k] = 0;
  }
  counts[kFildaBins] = 0;
}

#if QD_CUT_AVX2
// FILDA's blocks sum the micro times by windows where the processor has AVX2, POPCNT and BMI.
bool filda_windows() {
  static const bool windows = cut_avx2() && gather_straight();
  return windows;
}
#endif

// A fast FILDA block of n <= kCountBlock entries at e with their micro times at adc (`readable`
// of them may be read, at least n); the open interval as fida_block, with *sum its micro times.
// The caller holds the result lock. The entries taken: n, or kNoFit. Out of line as fida_block.
[[gnu::noinline]] uint32_t filda_block(FildaBlocks* blk, const uint32_t* e, const uint16_t* adc,
                                       uint32_t n, uint32_t readable, uint64_t w, uint32_t a,
                                       const LaneDivider& div, uint64_t* acc, uint32_t* cnt,
                                       uint32_t* sum) {
  BlockCut* c = &blk->cut;
  uint32_t* at = blk->end_at;
  at[0] = 0u - *cnt - 1;  // the photon before the open interval (earlier ones below 0)
  const uint32_t lim = std::min(a, kFildaBins);
  uint32_t k = 0;  // the intervals closed
  uint32_t open_sum = 0;
#if QD_CUT_AVX2
  if (filda_windows()) {
    // the cut keeps no running sums: the intervals' micro times are summed where they lie
    if (!cut_block<CutKeeps::kEnds>(e, nullptr, n, static_cast<uint32_t>(*acc), div, c))
      return kNoFit;
    k = gather_ends_words<false>(*c, n, at + 1, nullptr);
    window_bins_lanes8({adc, readable, at, k, *sum}, lim, kFildaBins, blk->bins);
    // the open interval's photons in the block
    if (k == 0) {
      open_sum = *sum + adc_sum(adc, 0, n);
    } else {
      open_sum = window_sum16(adc + at[k] + 1, n - 1 - at[k], readable - at[k] - 1);
    }
  } else
#endif
  {
    if (!cut_block<CutKeeps::kEnds>(e, adc, n, static_cast<uint32_t>(*acc), div, c))
      return kNoFit;
    uint32_t* sums = blk->end_sum;
    sums[0] = 0u - *sum;  // the running sum before the open interval (less its own)
    k = gather_ends(*c, n, at + 1, sums + 1);
    interval_bins({at, sums, k}, lim, kFildaBins, blk->bins);
    open_sum = c->sum[n - 1] - sums[k];
  }
  uint32_t* counts = blk->counts;
  const uint32_t* bins = blk->bins;
#pragma GCC unroll 4
  for (uint32_t i = 0; i < k; ++i) ++counts[bins[i]];
  *acc = c->t[n - 1] - open_at_end(*c, n) * w;
  *cnt = n - 1 - at[k];
  *sum = open_sum;
  return n;
}

// The walk of a portion of p entries in fast blocks: `fast` walks a block of m entries starting
// *acc < w ticks into its interval (the entries taken; fewer end the walk, kNoFit takes none),
// `slow` walks m entries photon by photon (*ended: a stop ends the walk). A stop pending hands
// the rest of the portion to `slow`, which ends it after one interval as the photon-by-photon
// walk does. The entries taken.
template <class Fast, class Slow>
uint32_t walk_blocks(uint32_t p, uint64_t w, const LaneDivider& div, const uint64_t* acc,
                     Fast fast, Slow slow) {
  uint32_t i = 0;
  while (i < p) {
    bool ended = false;
    if (stop_requested()) return i + slow(i, p - i, &ended);
    const uint32_t m = std::min(kCountBlock, p - i);
    // after a distance passing over intervals: those intervals, then one photon
    const uint32_t want = *acc >= w ? 1 : m;
    uint32_t took = *acc < w && div.fits ? fast(i, m) : kNoFit;
    if (took == kNoFit) took = slow(i, want, &ended);
    i += took;
    if (took < want || ended) return i;
  }
  return i;
}

}  // namespace

bool evt_halved(const fcs_module_state* state, int from_file) {
  return state->evt_tdc_pair != 0 &&
         ((from_file == 0 && evt_module != 0 && evt_dither_active == 0) ||
          (from_file != 0 && file_fifo_mode == 8 && file_evt_dither == 0));
}

uint64_t interval_ticks(const fcs_module_state* state, float ms, bool rounded, int from_file) {
  const double x = double(ms) / (state->time_unit * double(uint32_t{state->mt_clock}) * 1000.0);
  uint64_t w = 0;
  if (rounded) {
    w = static_cast<uint64_t>(std::max<int64_t>(qd::RoundRealToNearest64Integer(x), 0));
  } else if (x >= 1.8446744073709552e19) {
    w = UINT64_MAX;
  } else if (x > 0.0) {
    w = static_cast<uint64_t>(x);
  }
  if (evt_halved(state, from_file)) w >>= 1;
  return std::max<uint64_t>(w, 1);
}

int calculate_fida(fcs_module_state* state, int module, int chan_index, int from_file,
                   int show_progress) {
  const CountCall call =
      count_call_begin(state, module, chan_index, from_file, kLogKindFida, kHistBitFida, &chan_list_rec::fida_pos);
  if (call.rec == nullptr) return call.result;
  chan_list_rec* rec = call.rec;

  if (measure_in_progress == 0 || rec->fida_hist == nullptr) {
    if (!fresh_hist(&rec->fida_hist, kFidaBinStep, "calculate_fida")) return -3;
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    rec->fida_bins = kFidaBinStep;
    rec->fida_used = 0;
    rec->fida_pos = 0;
  }
  if (rec->fida_pos == 0) {
    const float t_ms = from_file != 0 ? AppAttr.conv_fida_time : HSTpar[kHstFida].time_par;
    rec->fida_bin_ticks = interval_ticks(state, t_ms, true, from_file);
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    rec->fida_acc = 0;
    rec->fida_cnt = 0;
  }
  const uint64_t w = rec->fida_bin_ticks;
  const LaneDivider div(w);
  CountWalk<BlockCut> walk(call, &chan_list_rec::fida_pos, module, kLogKindFida, kHistBitFida,
                           from_file, show_progress);
  int& result = walk.result;
  const int r = walk.run([&](uint32_t first, const uint32_t* e, uint32_t p, uint32_t taken,
                             std::unique_lock<std::mutex>& hold) {
    hold.lock();
    uint64_t acc = rec->fida_acc;
    uint32_t cnt = rec->fida_cnt;
    const auto close = [&] {
      if (cnt + 1 > rec->fida_used) {
        if (cnt + 1 > rec->fida_bins && !grow_fida(rec, cnt + 1)) {
          result = -3;
          return false;  // the interval stays open and is recorded by the next call
        }
        rec->fida_used = cnt + 1;
      }
      rec->fida_hist[cnt] += 1.0;
      cnt = 0;
      return true;
    };
    const auto slow = [&](uint32_t at, uint32_t m, bool* ended) {
      // the closed interval made the bin of empty ones exist
      const auto close_empty = [&](uint64_t k) { rec->fida_hist[0] += double(k); };
      return walk_intervals(
          rec, first + at, e + at, m, w, &acc, &cnt, &walk.check, taken + at, hold,
          [](uint32_t) {}, close, close_empty, ended);
    };
    PortionWalk done;
    if (walk.blocks != nullptr) {
      done.taken = walk_blocks(p, w, div, &acc, [&](uint32_t at, uint32_t m) {
        return fida_block(rec, e + at, m, w, div, &acc, &cnt, walk.blocks.get(), &result);
      }, slow);
    } else {
      bool ended = false;
      done.taken = slow(0, p, &ended);
    }
    rec->fida_acc = acc;
    rec->fida_cnt = cnt;
    return done;
  });
  rec->fida_phot_cnt = rec->fida_pos;  // the photons of the histogram's description
  keep_from(rec, rec->fida_pos);
  return r;
}

int calculate_filda(fcs_module_state* state, int module, int chan_index, int from_file,
                    int show_progress) {
  const CountCall call =
      count_call_begin(state, module, chan_index, from_file, kLogKindFilda, kHistBitFilda, &chan_list_rec::filda_pos);
  if (call.rec == nullptr) return call.result;
  chan_list_rec* rec = call.rec;

  if (measure_in_progress == 0 || rec->filda_hist == nullptr) {
    if (!fresh_hist(&rec->filda_hist, kFildaBins, "calculate_filda")) return -3;
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    rec->filda_pos = 0;
  }
  if (rec->filda_pos == 0) {
    const float t_ms = from_file != 0 ? AppAttr.conv_filda_time : HSTpar[kHstFilda].time_par;
    rec->filda_bin_ticks = interval_ticks(state, t_ms, false, from_file);
    std::lock_guard<std::mutex> hold(fcs_result_lock);
    rec->filda_acc = 0;
    rec->filda_cnt = 0;
    rec->filda_adc_sum = 0;
  }
  int32_t adc_chans = block_length;
  if (from_file != 0) adc_chans = static_cast<int32_t>(conv_filda_bins());
  const uint32_t a = adc_chans > 0 ? static_cast<uint32_t>(adc_chans) : 0;
  const uint64_t w = rec->filda_bin_ticks;
  const LaneDivider div(w);
  CountWalk<FildaBlocks> walk(call, &chan_list_rec::filda_pos, module, kLogKindFilda,
                              kHistBitFilda, from_file, show_progress);
  FildaBlocks* blk = walk.blocks.get();
  if (blk != nullptr) std::fill(std::begin(blk->counts), std::end(blk->counts), 0u);
  WalkBuffers& b = walk.buffers;
  const int r = walk.run([&](uint32_t first, const uint32_t* e, uint32_t p, uint32_t taken,
                             std::unique_lock<std::mutex>& hold) {
    PortionWalk done;
    // the micro times of the same entries: below list_base from the spill file
    const uint16_t* adc = nullptr;
    if (first < list_start(rec)) {
      if (p > b.adc_size) {
        void* q = std::realloc(b.adc, size_t(p) * sizeof(uint16_t));
        if (q == nullptr) return done;
        b.adc = static_cast<uint16_t*>(q);
        b.adc_size = p;
      }
      const int got = fill_diff_list(rec, 1, b.adc, first, p);
      if (got <= 0) return done;
      p = std::min(p, static_cast<uint32_t>(got));
      adc = b.adc;
    } else {
      if (rec->adc_list == nullptr) return done;
      adc = rec->adc_list + (first - list_start(rec));
    }
    hold.lock();
    double* h = rec->filda_hist;
    uint64_t acc = rec->filda_acc;
    uint32_t cnt = rec->filda_cnt;
    uint32_t sum = rec->filda_adc_sum;
    const auto slow = [&](uint32_t at, uint32_t m, bool* ended) {
      return walk_intervals(
          rec, first + at, e + at, m, w, &acc, &cnt, &walk.check, taken + at, hold,
          [&](uint32_t k) { sum += adc[at + k]; },
          [&] {
            if (cnt != 0) {
              filda_count(h, sum, cnt, a);
              sum = 0;
              cnt = 0;
            }
            return true;
          },
          [](uint64_t) {}, ended);
    };
    if (blk != nullptr) {
      done.taken = walk_blocks(p, w, div, &acc, [&](uint32_t at, uint32_t m) {
        return filda_block(blk, e + at, adc + at, m, p - at, w, a, div, &acc, &cnt, &sum);
      }, slow);
      add_counts(h, blk->counts);
    } else {
      bool ended = false;
      done.taken = slow(0, p, &ended);
    }
    rec->filda_acc = acc;
    rec->filda_cnt = cnt;
    rec->filda_adc_sum = sum;
    return done;
  });
  rec->filda_phot_cnt = rec->filda_pos;
  keep_from(rec, rec->filda_pos);
  return r;
}

}  // namespace tpxm
