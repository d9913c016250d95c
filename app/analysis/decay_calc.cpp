// Decay curves of EVT modules from photon lists: TCSPC and multiscaler emulation against a
// reference channel, and the question whether to recalculate them.
#include "app/analysis/decay_calc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/decay_merge.h"
#include "app/analysis/decay_threads.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/tick_divider.h"
#include "app/conversion/conversion_state.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/image_accumulators.h"
#include "app/display/traces.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/panels/histpara_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

constexpr uint32_t kNoPixel = 0xFFFFFFFFu;
constexpr uint32_t kMscMinEntries = 20;    // entries either list must hold for the multiscaler
constexpr uint64_t kProgressSteps = 10000;  // counted steps between dialog updates
constexpr uint32_t kStopCheckEvery = 10002;  // checks between stop tests and event processing
constexpr uint16_t kFullCount = 0xFFFF;

// The portion buffers of one call, released on every return.
struct DecayBuffers {
  uint32_t* phot = nullptr;
  uint32_t phot_size = 0;
  uint32_t* ref = nullptr;
  uint32_t ref_size = 0;
  uint32_t* part = nullptr;
  uint32_t part_size = 0;
  DecayBuffers() = default;
  DecayBuffers(const DecayBuffers&) = delete;
  DecayBuffers& operator=(const DecayBuffers&) = delete;
  ~DecayBuffers() {
    std::free(phot);
    std::free(ref);
    std::free(part);
  }
};

// Where a counted photon goes: the channel's curve (one word per time bin) or, in FIFO image
// mode, the 16-bit image count of its frame, line, pixel and time bin.
struct DecaySink {
  uint32_t* curve = nullptr;
  bool image_mode = false;
  uint16_t* image = nullptr;
  size_t image_len = 0;
  int64_t frame_base = -1;  // the channel's frame times frame_length; -1 no frame
  uint64_t line_stride = 0, pixel_stride = 0;
  uint32_t lines = 0, pixels = 0;
  uint64_t bins = 0;
  int module = 0;
  uint32_t chan = 0;
  bool to_traces = false;

  void count(uint64_t t, uint32_t pix) const {
    if (t >= bins) return;
    if (!image_mode) {
      // one writer (this task); the display reads the word at the same time
      std::atomic_ref<uint32_t> w(curve[t]);
      w.store(w.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return;
    }
    if (pix == kNoPixel || frame_base < 0 || image == nullptr) return;
    const uint32_t y = pix >> 16, x = pix & 0xFFFFu;
    if (y >= lines || x >= pixels) return;
    const uint64_t idx = uint64_t(frame_base) + y * line_stride + x * pixel_stride + t;
    if (idx >= image_len) return;
    std::atomic_ref<uint16_t> c(image[idx]);
    const uint16_t v = c.load(std::memory_order_relaxed);
    if (v != kFullCount) c.store(uint16_t(v + 1), std::memory_order_relaxed);
    if (to_traces) add_photon_to_zArr(module, chan, y, x, static_cast<uint32_t>(t));
  }
};

// Progress and stop checks of one call.
struct DecayProgress {
  bool shown = false;
  bool events = false;
  bool from_file = false;
  double total = 0.0;  // unconsumed photons at the entry test
  uint64_t cnt = 0, last = 0;
  uint32_t checks = 0;
  uint64_t seen = 0;  // checks made without a dialog, all told

  // True when the portion must end (a Cancel or stop action 3).
  bool check() {
    if (shown) {
      if (fifo_stop_action == 3) return true;
      if (cnt - last <= kProgressSteps) return false;
      last = cnt;
      return calc_progress_update(
          static_cast<int>(progress_percent(double(cnt), from_file, total)));
    }
    ++seen;
    if (++checks < kStopCheckEvery) return false;
    checks = 0;
    if (fifo_stop_action == 3) {
      user_abort = 1;
      return true;
    }
    if (events) calc_events();
    return false;
  }

  // The checks of `k` period starts walked in a batch (no dialog): the stop test and events
  // when a check count was reached. True when the portion must end.
  bool passed(uint64_t k) {
    seen += k;
    const uint64_t c = checks + k;
    checks = static_cast<uint32_t>(c % kStopCheckEvery);
    if (c < kStopCheckEvery) return false;
    if (fifo_stop_action == 3) {
      user_abort = 1;
      return true;
    }
    if (events) calc_events();
    return false;
  }
};

// The photon channel A and reference channel B of one call.
struct DecayPair {
  fcs_module_state* st = nullptr;
  int a = 0, b = 0;
  chan_list_rec* ra = nullptr;
  chan_list_rec* rb = nullptr;
  uint32_t na = 0, nb = 0;
  uint32_t word = 0;   // the calculation-log channel word
  uint32_t width = 1;  // words per photon entry
};

int find_pair(int module, int phot_index, int ref_index, int from_file, DecayPair* p) {
  if (module < 0 || module >= kModuleSlots) return -1;
  fcs_module_state* st = from_file != 0 ? &FCSconv : &FCSmod[static_cast<size_t>(module)];
  const int n = st->no_of_used_chan;
  if (phot_index < 0 || ref_index < 0 || phot_index >= n || ref_index >= n ||
      phot_index == ref_index || st->used_chan == nullptr || st->chan == nullptr)
    return -1;
  p->st = st;
  p->a = st->used_chan[phot_index];
  p->b = st->used_chan[ref_index];
  if (p->a < 0 || p->b < 0) return -1;
  p->ra = &st->chan[p->a];
  p->rb = &st->chan[p->b];
  p->na = photon_count(p->ra);
  p->nb = photon_count(p->rb);
  p->word = uint32_t(p->a & 0xFF) | uint32_t(p->b & 0xFF) << 8 | uint32_t(module & 0xFF) << 16;
  return 0;
}

uint32_t unconsumed(uint32_t n, uint32_t pos) { return n > pos ? n - pos : 0; }

// Channel ch's curve in the module's display buffer, or null when it does not fit.
uint32_t* curve_of(int module, int ch) {
  uint32_t* buf = fifo_disp_buffer[static_cast<size_t>(module)];
  if (buf == nullptr || block_length < 1) return nullptr;
  const size_t stride = size_t(block_length) + 2;
  const size_t first = 1 + size_t(ch) * stride;
  return first + stride - 2 <= disp_buf_size / sizeof(uint32_t) ? buf + first : nullptr;
}

// Steps shared by both calculations after the replay gate: the memory-only rule and the
// restart with its curve. 0 or -1.
int prepare_run(int module, int from_file, DecayPair* p) {
  chan_list_rec* ra = p->ra;
  if (no_diff_lists_files != 0 && from_file == 0 && measure_in_progress == 0) return -1;
  if (measure_in_progress == 0 || ra->decay_hist == nullptr) {
    ra->decay_pos = ra->decay_pos2 = 0;
    if (ra->decay_hist == nullptr) {
      ra->decay_hist = curve_of(module, p->a);
    } else if (p->width == 1) {
      for (int t = 0; t < block_length; ++t)
        std::atomic_ref<uint32_t>(ra->decay_hist[t]).store(0, std::memory_order_relaxed);
    }
  }
  return p->width == 1 && ra->decay_hist == nullptr ? -1 : 0;
}

// Ticks of a TAC range or offset, kept within +-2^53 (a zero tick length gives an infinite
// count): the walks' signed 64-bit sums of ticks and distances then cannot overflow.
int64_t range_ticks(double ticks) {
  constexpr int64_t kMaxTicks = int64_t{1} << 53;
  return std::clamp<int64_t>(qd::RoundRealToNearest64Integer(ticks), -kMaxTicks, kMaxTicks);
}

// Derives the ticks of the TAC range and offset when SP_TAC_R or SP_TAC_OF changed. True when
// they did.
bool derive_ticks(fcs_module_state* st, int from_file) {
  const double r = double(read_parameter(syst_params, SP_TAC_R).f);
  const double o = double(read_parameter(syst_params, SP_TAC_OF).f) * 0.01;
  if (r == st->decay_range && o == st->decay_width) return false;
  // a module without a macro-time clock (0) counts one time unit per tick, as the table
  // initialisation does
  const double tick = st->time_unit * double(std::max<uint32_t>(st->mt_clock, 1));
  const bool halve =
      st->evt_tdc_pair != 0 && (from_file != 0 ? file_evt_dither == 0 : evt_dither_active == 0);
  if (r != st->decay_range) {
    st->decay_range = r;
    st->decay_ticks = static_cast<uint64_t>(range_ticks(r / tick));
    if (halve) st->decay_ticks /= 2;
    st->decay_period = st->decay_ticks / static_cast<uint64_t>(std::max(block_length, 1));
    if (st->decay_period == 0) st->decay_period = 1;
  }
  st->decay_width = o;
  int64_t off = range_ticks(o * r / tick);
  if (halve) off /= 2;
  st->decay_ticks2 = static_cast<uint64_t>(off);
  return true;
}

DecaySink make_sink(int module, int from_file, const DecayPair& p) {
  DecaySink s;
  s.bins = static_cast<uint64_t>(std::max(block_length, 0));
  s.curve = p.ra->decay_hist;
  s.module = module;
  s.chan = static_cast<uint32_t>(p.a);
  if (p.width != 2) return s;
  s.image_mode = true;
  std::vector<uint16_t>& mem = from_file != 0 ? img_data_buf : tpx_buf[static_cast<size_t>(module)];
  s.image = mem.empty() ? nullptr : mem.data();
  s.image_len = mem.size();
  const int frame = p.a < kEvtInputSlots ? evt_inp_frame[static_cast<size_t>(p.a)] : -1;
  s.frame_base = frame >= 0 ? int64_t(frame) * int64_t(frame_length) : -1;
  s.pixel_stride = s.bins;
  s.line_stride = uint64_t(std::max(max_imgx, 0)) * s.bins;
  s.lines = static_cast<uint32_t>(std::max(img_y, 0));
  s.pixels = static_cast<uint32_t>(std::max(img_x, 0));
  s.to_traces = measure_in_progress != 0;
  return s;
}

DecayProgress make_progress(int from_file, int show_progress, uint32_t total) {
  DecayProgress pr;
  pr.shown = prog_hndl > 0 && show_progress != 0;
  pr.events = show_progress != 0;
  pr.from_file = from_file != 0;
  pr.total = double(total);
  return pr;
}

// One portion of both lists: photon entries of `width` words from global index `first_a`,
// reference differences from `first_b`.
struct Portion {
  const uint32_t* e = nullptr;
  const uint32_t* r = nullptr;
  uint32_t pa = 0, pb = 0;
  bool last = false;  // both portions reach the ends of their lists
};

// Fetches the portion; -3 when a fetch failed.
int fetch_portion(const DecayPair& p, uint32_t first_a, uint32_t want_a, uint32_t avail_a,
                  uint32_t first_b, uint32_t want_b, uint32_t avail_b, DecayBuffers* b,
                  Portion* out) {
  uint32_t* at = nullptr;
  uint32_t na = want_a;
  if (map_word_list(p.ra, first_a, &b->phot, &na, &at, nullptr, &b->phot_size,
                    static_cast<int>(p.width)) != 0 ||
      at == nullptr)
    return -3;
  // the reference list is read in place where it lies in memory for this thread, else copied
  uint32_t nb = want_b;
  uint32_t* rat = nullptr;
  if (map_word_list(p.rb, first_b, &b->ref, &nb, &rat, nullptr, &b->ref_size, 1) != 0 ||
      rat == nullptr || nb != want_b) {
    nb = want_b;
    rat = nullptr;
    if (fetch_diff_entries(p.rb, first_b, &nb, &b->ref, &b->ref_size, &b->part, &b->part_size) !=
        0)
      return -3;
  }
  out->e = at;
  out->r = rat != nullptr ? rat : b->ref;
  out->pa = std::min(na, want_a);
  out->pb = nb;
  out->last = out->pa == avail_a && out->pb == avail_b;
  return 0;
}

// The portions walked: what both calculations keep after a failure or at the end.
void keep_positions(const DecayPair& p, uint32_t phot_pos) {
  keep_from(p.ra, phot_pos);
  keep_from(p.rb, p.ra->decay_pos2);
}

// The reference period, bin width and offset in ticks of a run (derive_ticks); a new run
// (`fresh`) or changed ticks also clears the channel's carried times and makes the offset
// positive.
struct RunTicks {
  int64_t rt;
  uint64_t bt;
  int64_t off;
};
RunTicks run_ticks(fcs_module_state* st, chan_list_rec* ra, bool fresh, int from_file) {
  const bool changed = derive_ticks(st, from_file);
  if (fresh || changed) {
    ra->decay_t_phot = 0;
    ra->decay_t_ref = 0;
    ra->decay_resume = 0;
    if (static_cast<int64_t>(st->decay_ticks2) < 0)
      st->decay_ticks2 = static_cast<uint64_t>(-static_cast<int64_t>(st->decay_ticks2));
  }
  return {static_cast<int64_t>(st->decay_ticks), std::max<uint64_t>(st->decay_period, 1),
          static_cast<int64_t>(st->decay_ticks2)};
}

// The replay gate of a decay calculation of `kind`: false (and the positions kept from
// `phot_pos`) when held back.
bool decay_replay_gate(int module, uint32_t kind, const DecayPair& p, uint32_t phot_pos) {
  if (replay_gate(module, kind, p.word, 0xFFFFu, kHistBitDecay)) return true;
  keep_positions(p, phot_pos);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Batched TCSPC walk. A batch of photons is turned into absolute times (the last photon walked
// at 0), the reference events from the current one on likewise (index 0 the current one). With
// c the index of the current reference event, a photon at time p moves it to
//   c' = c + [T(c) <= p] + #{k > c : T(k) < p},
// the photon starts a period when T(c) <= p and is timed to T(c'). Away from ties c' is the
// first event at or after p, so the batch splits into independent walks at photons that lie on
// no reference event; the walks run interleaved and hide each other's load latency.

constexpr uint32_t kBatchPhotons = 2048;
constexpr uint32_t kBatchWalks = 4;
constexpr uint32_t kWindow = 4;  // reference events compared before the search loops
constexpr uint32_t kBatchMaxRefs = 64 * kBatchPhotons;  // else the photons go one by one
constexpr int64_t kNoTime = INT64_MAX;

// The walk state of a TCSPC portion (see calculate_tcspc_decay).
struct TcspcWalk {
  int64_t d = 0;
  int32_t resume = 0;
  uint32_t pix = 0;
  uint32_t i = 0, j = 0;  // photons and reference events consumed in the portion
  int64_t ref_extra = 0;
};

// The lists of one portion.
struct PortionLists {
  const chan_list_rec* ra;
  const chan_list_rec* rb;
  const uint32_t* e;  // one-word photon entries
  const uint32_t* r;
  uint32_t pa, pb;
  uint32_t base_a, base_b;  // global indices of e[0] and r[0]
};

// What the batches count.
struct TcspcBatch {
  int64_t rt;
  uint32_t multi;  // 1: every photon of a period counts
  uint32_t* curve;
  uint64_t counted_below;  // min(rt + 1, bins * bin width): offsets rt - d that are counted
  TickDivider div;
};

// The offsets of the range [0, rt] whose bin (offset / bt) lies below `bins`.
uint64_t counted_below(int64_t rt, uint64_t bt, uint64_t bins) {
  if (rt < 0) return 0;
  const uint64_t range = static_cast<uint64_t>(rt) + 1;
  return bins != 0 && bt > (range - 1) / bins ? range : std::min(range, bins * bt);
}

// Per-thread work arrays of the batches, kept between calls.
struct BatchScratch {
  std::vector<uint32_t> bins;
  std::vector<int64_t> ref;
  std::vector<int64_t> ph;
  std::vector<int64_t> group;
  std::vector<uint32_t> idx;
  std::vector<int32_t> narrow;
};
BatchScratch& batch_scratch() {
  thread_local BatchScratch s;
  return s;
}

inline void add_count(uint32_t* word) {
  // one writer (this task); the display reads the word at the same time
  std::atomic_ref<uint32_t> w(*word);
  w.store(w.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// One interleaved walk over photons [begin, end) of the batch: the time p of the photon
// before `begin` and its reference index c.
struct TcspcLane {
  uint32_t begin, end, c;
  int64_t p;
  bool last_start = false;
};

constexpr uint32_t kNotCounted = 0xFFFFFFFFu;  // a photon's bin when it is not counted

// The reference window of a photon at x from index c: [T(c) <= x] + #{k in c+1..c+3 : T(k) < x}
// and, in *start, whether T(c) <= x. With narrow times the four compares are one vector compare
// of 32-bit times.
constexpr uint8_t kMaskCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

template <bool Narrow>
inline uint32_t window_count(const int64_t* tc, const int32_t* tc32, int64_t x, uint32_t* start) {
#if defined(__SSE2__)
  if constexpr (Narrow) {
    const __m128i v = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(x)),
                                    _mm_setr_epi32(1, 0, 0, 0));
    const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tc32));
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, tv)));
    *start = uint32_t(mask) & 1u;
    return kMaskCount[mask];
  }
#endif
  (void)tc32;
  *start = uint32_t(tc[0] <= x);
  return (*start + uint32_t(tc[1] < x)) + (uint32_t(tc[2] < x) + uint32_t(tc[3] < x));
}

template <TickDivKind K, bool Narrow>
struct TcspcKernel {
  const TcspcBatch b;  // a copy: the bins written never alias it
  const uint32_t* e;  // the batch's photon distances (no long ones)
  const int64_t* t;
  const int32_t* t32;  // the narrow times (Narrow)
  uint32_t* bins;      // per photon of the batch: its bin, or kNotCounted

  // Photon k of a walk at time *p (of the previous photon) and reference index *c; 1 when it
  // starts a period.
  inline uint32_t step(uint32_t k, int64_t* p, uint32_t* c) const {
    const int64_t x = *p += e[k];
    uint32_t start = 0;
    uint32_t adv = window_count<Narrow>(t + *c, t32 + *c, x, &start);
    if (adv == kWindow) [[unlikely]]
      while (t[*c + adv] < x) ++adv;
    *c += adv;
    // rt - d lies below the range of counted offsets exactly when d <= rt and its bin is one of
    // the curve's (d is 0 or more)
    const uint64_t off = static_cast<uint64_t>(b.rt - (t[*c] - x));
    const uint32_t counted = (start | b.multi) & uint32_t(off < b.counted_below);
    const uint64_t bin = divide_ticks<K>(b.div, off);
    bins[k] = static_cast<uint32_t>(bin) | (counted - 1);  // kNotCounted unless counted
    return start;
  }
};

// Counts n bins (kNotCounted left out) into the curve: the counted ones are first moved
// together (in place, without branches), then counted.
void count_bins(uint32_t* curve, uint32_t* bins, uint32_t n) {
  uint32_t m = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t v = bins[k];
    bins[m] = v;
    m += uint32_t(v != kNotCounted);
  }
  for (uint32_t k = 0; k < m; ++k) add_count(curve + bins[k]);
}

// The walks of a batch; the number of photons that started a period. The bins are collected
// first and counted into the curve afterwards, so that the walks do not wait on curve words.
template <TickDivKind K, bool Narrow>
uint32_t tcspc_lanes(const TcspcBatch& b, const uint32_t* e, const int64_t* t, const int32_t* t32,
                     TcspcLane* l, uint32_t* bins) {
  static_assert(kBatchWalks == 4);
  const TcspcKernel<K, Narrow> kn{b, e, t, t32, bins};
  uint32_t common = kBatchPhotons;
  for (uint32_t s = 0; s < kBatchWalks; ++s) common = std::min(common, l[s].end - l[s].begin);
  // the batch's last photon is walked after the interleaved part: whether it started a period
  // is part of the walk state
  if (common > 0 && l[kBatchWalks - 1].end - l[kBatchWalks - 1].begin == common) --common;
  uint32_t c0 = l[0].c, c1 = l[1].c, c2 = l[2].c, c3 = l[3].c;
  int64_t p0 = l[0].p, p1 = l[1].p, p2 = l[2].p, p3 = l[3].p;
  uint32_t n = 0;
  const uint32_t d1 = l[1].begin - l[0].begin, d2 = l[2].begin - l[0].begin,
                 d3 = l[3].begin - l[0].begin;
  for (uint32_t k = l[0].begin; k < l[0].begin + common; ++k) {
    n += kn.step(k, &p0, &c0);
    n += kn.step(k + d1, &p1, &c1);
    n += kn.step(k + d2, &p2, &c2);
    n += kn.step(k + d3, &p3, &c3);
  }
  const uint32_t cs[kBatchWalks] = {c0, c1, c2, c3};
  const int64_t ps[kBatchWalks] = {p0, p1, p2, p3};
  for (uint32_t s = 0; s < kBatchWalks; ++s) {
    uint32_t c = cs[s], last = 0;
    int64_t p = ps[s];
    for (uint32_t k = l[s].begin + common; k < l[s].end; ++k)
      n += last = kn.step(k, &p, &c);
    l[s].last_start = last != 0;
    l[s].c = c;
    l[s].p = p;
  }
  count_bins(b.curve, bins, kBatchPhotons);
  return n;
}

// Absolute times of n one-word entries from src (global index `first` of rec): out[k] is acc
// plus the distances up to entry k. Returns the last time.
int64_t entry_times(const chan_list_rec* rec, uint32_t first, const uint32_t* src, uint32_t n,
                    int64_t acc, int64_t* out) {
  // a pass without branches finds long distances; without any the sum is a plain one
  uint32_t escaped = 0;
  for (uint32_t k = 0; k < n; ++k) escaped |= uint32_t(src[k] == kLongDistance);
  if (escaped == 0) {
    for (uint32_t k = 0; k < n; ++k) out[k] = acc += static_cast<int64_t>(src[k]);
    return acc;
  }
  for (uint32_t k = 0; k < n; ++k)
    out[k] = acc += static_cast<int64_t>(entry_dist(rec, first + k, src[k]));
  return acc;
}

constexpr uint32_t kRefGroup = 128;  // reference events turned into times at once

bool tcspc_batch(const TcspcBatch& b, const PortionLists& ls, TcspcWalk* wk, uint32_t* starts) {
  const uint32_t* e = ls.e + wk->i;
  // the batch's photon distances: long ones leave the batch to the walk one by one
  const uint64_t span = block_span(e, kBatchPhotons);
  if (span == UINT64_MAX) return false;
  const auto last = static_cast<int64_t>(span);
  // the reference events up to the first one after the last photon, in groups
  BatchScratch& sc = batch_scratch();
  std::vector<int64_t>& tv = sc.ref;
  if (tv.size() < 2 * kBatchPhotons) tv.resize(2 * kBatchPhotons);
  tv[0] = wk->d;
  uint32_t n = 1;
  // the offset of the first reference event of a run moves every later one
  int64_t tacc = wk->d + wk->ref_extra;
  while (tv[n - 1] <= last) {
    const uint32_t at = wk->j + n - 1;
    if (at >= ls.pb || n > kBatchMaxRefs) return false;
    const uint32_t g = std::min(kRefGroup, ls.pb - at);
    if (n + g + kWindow > tv.size()) tv.resize(2 * tv.size() + g);
    tacc = entry_times(ls.rb, ls.base_b + at, ls.r + at, g, tacc, tv.data() + n);
    n += g;
  }
  int64_t* t = tv.data();
  for (uint32_t k = 0; k < kWindow; ++k) t[n + k] = kNoTime;

  // split points at photons that lie on no reference event: there c is the first event at or
  // after the photon
  TcspcLane lanes[kBatchWalks];
  uint32_t from = 0, c = 0, k = 0;
  int64_t p = 0, p_from = 0;  // p: time of photon k - 1
  for (uint32_t s = 0; s < kBatchWalks; ++s) {
    uint32_t to = kBatchPhotons, c_to = 0;
    if (s + 1 < kBatchWalks) {
      to = std::max(from, (s + 1) * (kBatchPhotons / kBatchWalks));
      for (; k < to; ++k) p += e[k];
      for (; to < kBatchPhotons; p += e[to++], k = to) {
        c_to = static_cast<uint32_t>(std::lower_bound(t, t + n, p) - t);
        if (t[c_to] != p) break;
      }
    }
    lanes[s] = TcspcLane{from, to, c, p_from};
    from = to;
    c = c_to;
    p_from = p;
  }
  sc.bins.resize(kBatchPhotons + 1);
  uint32_t* bins = sc.bins.data();
  // narrow times when every reference time of the batch is below 2^31 ticks (none lies below
  // 0: the current event is at or after the last photon walked); the sentinels become
  // INT32_MAX, which no photon reaches
  const bool narrow = t[n - 1] < int64_t(INT32_MAX) - 1 && t[0] >= 0;
  if (narrow) {
    if (sc.narrow.size() < n + kWindow) sc.narrow.resize(tv.size());
    int32_t* t32 = sc.narrow.data();
    for (uint32_t k = 0; k < n; ++k) t32[k] = static_cast<int32_t>(t[k]);
    for (uint32_t k = n; k < n + kWindow; ++k) t32[k] = INT32_MAX;
  }
  const int32_t* t32 = sc.narrow.data();
  uint32_t nst = 0;
  switch (b.div.kind) {
    case TickDivKind::kOne:
      nst = narrow ? tcspc_lanes<TickDivKind::kOne, true>(b, e, t, t32, lanes, bins)
                   : tcspc_lanes<TickDivKind::kOne, false>(b, e, t, t32, lanes, bins);
      break;
    case TickDivKind::kReciprocal:
      nst = narrow ? tcspc_lanes<TickDivKind::kReciprocal, true>(b, e, t, t32, lanes, bins)
                   : tcspc_lanes<TickDivKind::kReciprocal, false>(b, e, t, t32, lanes, bins);
      break;
    case TickDivKind::kDivide:
      nst = tcspc_lanes<TickDivKind::kDivide, false>(b, e, t, t32, lanes, bins);
      break;
  }
  // the last photon belongs to the last walk that has photons
  uint32_t s_last = kBatchWalks - 1;
  while (s_last > 0 && lanes[s_last].begin == lanes[s_last].end) --s_last;
  const TcspcLane& fin = lanes[s_last];
  *starts = nst;
  wk->d = t[fin.c] - last;
  wk->resume = fin.last_start ? 0 : 1;
  wk->i += kBatchPhotons;
  wk->j += fin.c;
  if (fin.c > 0) wk->ref_extra = 0;
  return true;
}

// The merge batches of one call (see decay_merge.h): their counts wait in sub-histograms local
// to the thread and go into the curve when a portion ends, so the curve keeps one writer.
struct MergeState {
  bool usable = true;  // false: the merge stays off
  bool busy = false;   // a call holds it
  bool on = false;
  bool dirty = false;
  uint32_t stride = 0;
  std::vector<uint32_t> sub;
  MergeScratch scratch;
};
MergeState& merge_state() {
  thread_local MergeState s;
  return s;
}

// The merge state of one call. A call made while another one runs on the same thread (from the
// events processed during its walk) walks without the merge, leaving the other's counts alone.
class MergeLease {
 public:
  MergeLease() : m_(&merge_state()) {
    idle_.usable = false;
    if (m_->busy) {
      m_ = &idle_;
      return;
    }
    m_->busy = true;
  }
  ~MergeLease() {
    if (m_ != &idle_) m_->busy = false;
  }
  MergeLease(const MergeLease&) = delete;
  MergeLease& operator=(const MergeLease&) = delete;
  MergeState* get() { return m_; }

 private:
  MergeState idle_;
  MergeState* m_;
};

// Whether the merge serves the curve of `bins` bins for a TAC range of rt ticks.
void merge_begin(MergeState* m, uint64_t bins, int64_t rt) {
  m->on = m->usable && decay_merge_available() && bins != 0 && bins <= kMergeMaxBins &&
          rt >= 0 && rt <= (int64_t{1} << 30);
  m->dirty = false;
  if (!m->on) return;
  m->stride = static_cast<uint32_t>(bins);
  m->sub.assign(size_t(kMergeSubHists) * m->stride, 0);
}

// Adds the sub-histograms into the curve and clears them.
void merge_flush(MergeState* m, uint32_t* curve) {
  if (!m->dirty) return;
  m->dirty = false;
  uint32_t* h = m->sub.data();
  for (uint32_t t = 0; t < m->stride; ++t) {
    uint32_t v = 0;
    for (uint32_t q = 0; q < kMergeSubHists; ++q) {
      v += h[size_t(q) * m->stride + t];
      h[size_t(q) * m->stride + t] = 0;
    }
    if (v == 0) continue;
    std::atomic_ref<uint32_t> w(curve[t]);
    w.store(w.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
  }
}

// A batch by the merge; false (nothing changed) when it does not serve this batch.
bool tcspc_merge(const TcspcBatch& b, const PortionLists& ls, TcspcWalk* wk, uint32_t* starts,
                 MergeState* m) {
  static_assert(kMergePhotons == kBatchPhotons);
  if (!m->on) return false;
  const TcspcMergeIn in{ls.e + wk->i, ls.r + wk->j, ls.pb - wk->j, wk->d, wk->ref_extra, b.rt,
                        b.multi, b.counted_below};
  TcspcMergeOut out{};
  if (!tcspc_merge_batch(in, b.div, &m->scratch, m->sub.data(), m->stride, &out)) return false;
  m->dirty = true;
  *starts = out.starts;
  wk->d = out.d;
  wk->resume = out.last_start ? 0 : 1;
  wk->i += kBatchPhotons;
  wk->j += out.refs_used;
  if (out.refs_used > 0) wk->ref_extra = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Batched multiscaler walk. Sweeps follow from the reference events alone: a sweep starts at
// S(0) = 0 (the current one) and the next at the first later event at or after S(k) + rt. A
// photon at time p lies in the sweep of the last start at or before it and is counted when
// p - S < rt. A batch takes up the walk at a sweep start and hands it back at the start of
// the last sweep its photons reach, with the first photon of that sweep current.

// What the multiscaler batches count.
struct MscBatch {
  int64_t rt;
  uint32_t* curve;
  uint64_t counted_below;  // min(rt, bins * bin width): offsets p - S that are counted
  TickDivider div;
};

// The walk state at a sweep start: the current photon's time since the start and its index,
// the index of the next reference event.
struct MscWalk {
  int64_t a = 0;
  uint32_t i = 0, j = 0;
};

struct MscLane {
  uint32_t begin, end, s;  // photons [begin, end) from sweep index s
};

// The sweep starts among the four after index s at or before p; with narrow times one vector
// compare of 32-bit times.
template <bool Narrow>
inline uint32_t sweep_count(const int64_t* sc, const int32_t* sc32, int64_t p) {
#if defined(__SSE2__)
  if constexpr (Narrow) {
    const __m128i v = _mm_set1_epi32(static_cast<int32_t>(p) + 1);
    const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sc32 + 1));
    return kMaskCount[_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, tv)))];
  }
#endif
  (void)sc32;
  return (uint32_t(sc[1] <= p) + uint32_t(sc[2] <= p)) + (uint32_t(sc[3] <= p) + uint32_t(sc[4] <= p));
}

template <TickDivKind K, bool Narrow>
struct MscKernel {
  const MscBatch b;  // a copy: the bins written never alias it
  const int64_t* ph;
  const int64_t* sw;    // sweep starts, kNoTime after the last
  const int32_t* sw32;  // the same narrow (Narrow), INT32_MAX after the last
  uint32_t* bins;

  inline void step(uint32_t k, uint32_t* s) const {
    const int64_t p = ph[k];
    uint32_t adv = sweep_count<Narrow>(sw + *s, sw32 + *s, p);
    if (adv == kWindow) [[unlikely]]
      while (sw[*s + adv + 1] <= p) ++adv;
    *s += adv;
    const int64_t start = Narrow ? int64_t(sw32[*s]) : sw[*s];
    const uint64_t off = static_cast<uint64_t>(p - start);
    const uint32_t counted = uint32_t(off < b.counted_below);
    bins[k] = static_cast<uint32_t>(divide_ticks<K>(b.div, off)) | (counted - 1);
  }
};

template <TickDivKind K, bool Narrow>
void msc_lanes(const MscBatch& b, const int64_t* ph, const int64_t* sw, const int32_t* sw32,
               MscLane* l, uint32_t n, uint32_t* bins) {
  static_assert(kBatchWalks == 4);
  const MscKernel<K, Narrow> kn{b, ph, sw, sw32, bins};
  uint32_t common = n;
  for (uint32_t s = 0; s < kBatchWalks; ++s) common = std::min(common, l[s].end - l[s].begin);
  uint32_t s0 = l[0].s, s1 = l[1].s, s2 = l[2].s, s3 = l[3].s;
  const uint32_t d1 = l[1].begin - l[0].begin, d2 = l[2].begin - l[0].begin,
                 d3 = l[3].begin - l[0].begin;
  for (uint32_t k = l[0].begin; k < l[0].begin + common; ++k) {
    kn.step(k, &s0);
    kn.step(k + d1, &s1);
    kn.step(k + d2, &s2);
    kn.step(k + d3, &s3);
  }
  const uint32_t ss[kBatchWalks] = {s0, s1, s2, s3};
  for (uint32_t s = 0; s < kBatchWalks; ++s) {
    uint32_t x = ss[s];
    for (uint32_t k = l[s].begin + common; k < l[s].end; ++k) kn.step(k, &x);
  }
  count_bins(b.curve, bins, n);
}

// The photons from the current one on, up to the start of the last sweep that the batch's
// kBatchPhotons photons reach (the caller makes sure there are as many). False, with nothing
// changed, when the portion's reference events end first, too many fall inside the batch or
// no sweep starts inside it; else the walk state is advanced and *sweeps is the number of
// sweeps started.
bool msc_batch(const MscBatch& b, const PortionLists& ls, MscWalk* wk, uint32_t* sweeps) {
  BatchScratch& sc = batch_scratch();
  sc.ph.resize(kBatchPhotons);
  int64_t* ph = sc.ph.data();
  ph[0] = wk->a;
  const uint32_t* e = ls.e + wk->i;
  uint32_t escaped = 0;
  for (uint32_t k = 1; k < kBatchPhotons; ++k) escaped |= uint32_t(e[k] == kLongDistance);
  if (escaped != 0) return false;
  int64_t acc = wk->a;
  for (uint32_t k = 1; k < kBatchPhotons; ++k) ph[k] = acc += e[k];
  const int64_t last = acc;

  // sweep starts (time and index of their reference event) up to the first event after the
  // last photon
  std::vector<int64_t>& sw = sc.ref;
  std::vector<uint32_t>& si = sc.idx;
  if (sw.size() < 2 * kBatchPhotons) sw.resize(2 * kBatchPhotons);
  if (si.size() < sw.size()) si.resize(sw.size());
  sc.group.resize(kRefGroup);
  sw[0] = 0;
  si[0] = wk->j - 1;
  uint32_t ns = 1;
  int64_t start = 0, racc = 0;
  uint32_t at = wk->j;
  while (racc <= last) {
    if (at >= ls.pb || at - wk->j > kBatchMaxRefs) return false;
    const uint32_t g = std::min(kRefGroup, ls.pb - at);
    if (ns + g + kWindow + 1 > sw.size()) {
      sw.resize(2 * sw.size() + g);
      si.resize(sw.size());
    }
    racc = entry_times(ls.rb, ls.base_b + at, ls.r + at, g, racc, sc.group.data());
    const int64_t* gt = sc.group.data();
    int64_t* swp = sw.data();
    uint32_t* sip = si.data();
    // events at least rt apart (long distances are) each start a sweep
    uint32_t closer = b.rt > int64_t(0xFFFFFFFFu) ? 1 : 0;
    const auto rt32 = static_cast<uint32_t>(std::min<int64_t>(b.rt, 0xFFFFFFFFu));
    for (uint32_t q = 1; q < g; ++q) closer |= uint32_t(ls.r[at + q] < rt32);
    if (gt[0] >= start + b.rt && closer == 0) {
      for (uint32_t q = 0; q < g; ++q) {
        swp[ns + q] = gt[q];
        sip[ns + q] = at + q;
      }
      ns += g;
      start = gt[g - 1];
    } else {
      for (uint32_t q = 0; q < g; ++q) {
        const int64_t r = gt[q];
        const uint32_t take = uint32_t(r >= start + b.rt);
        swp[ns] = r;
        sip[ns] = at + q;
        ns += take;
        start = take != 0 ? r : start;
      }
    }
    at += g;
  }
  // only sweeps that start at or before the last photon
  while (ns > 1 && sw[ns - 1] > last) --ns;
  if (ns < 2) return false;
  for (uint32_t k = 0; k <= kWindow; ++k) sw[ns + k] = kNoTime;
  const uint32_t h = ns - 1;  // the sweep where the batch hands over
  const uint32_t n = static_cast<uint32_t>(std::lower_bound(ph, ph + kBatchPhotons, sw[h]) - ph);

  MscLane lanes[kBatchWalks];
  uint32_t from = 0;
  for (uint32_t s = 0; s < kBatchWalks; ++s) {
    const uint32_t to = s + 1 < kBatchWalks ? (s + 1) * (n / kBatchWalks) : n;
    const uint32_t first_sweep =
        from < n ? static_cast<uint32_t>(std::upper_bound(sw.data(), sw.data() + ns, ph[from]) -
                                         sw.data()) - 1
                 : 0;
    lanes[s] = MscLane{from, std::max(from, to), first_sweep};
    from = std::max(from, to);
  }
  sc.bins.resize(kBatchPhotons + 1);
  uint32_t* bins = sc.bins.data();
  // narrow times when the batch's photons lie below 2^31 ticks (the sweep starts used lie
  // between 0 and the last photon)
  const bool narrow = last < int64_t(INT32_MAX) - 1;
  if (narrow) {
    if (sc.narrow.size() < ns + kWindow + 1) sc.narrow.resize(sw.size());
    int32_t* s32 = sc.narrow.data();
    for (uint32_t k = 0; k < ns; ++k) s32[k] = static_cast<int32_t>(sw[k]);
    for (uint32_t k = ns; k <= ns + kWindow; ++k) s32[k] = INT32_MAX;
  }
  const int32_t* s32 = sc.narrow.data();
  switch (b.div.kind) {
    case TickDivKind::kOne:
      if (narrow)
        msc_lanes<TickDivKind::kOne, true>(b, ph, sw.data(), s32, lanes, n, bins);
      else
        msc_lanes<TickDivKind::kOne, false>(b, ph, sw.data(), s32, lanes, n, bins);
      break;
    case TickDivKind::kReciprocal:
      if (narrow)
        msc_lanes<TickDivKind::kReciprocal, true>(b, ph, sw.data(), s32, lanes, n, bins);
      else
        msc_lanes<TickDivKind::kReciprocal, false>(b, ph, sw.data(), s32, lanes, n, bins);
      break;
    case TickDivKind::kDivide:
      msc_lanes<TickDivKind::kDivide, false>(b, ph, sw.data(), s32, lanes, n, bins);
      break;
  }
  *sweeps = h;
  wk->a = ph[n] - sw[h];
  wk->i += n;
  wk->j = si[h] + 1;
  return true;
}

// A multiscaler batch by the merge; false (nothing changed) when it does not serve this batch.
bool msc_merge(const MscBatch& b, const PortionLists& ls, MscWalk* wk, uint32_t* sweeps,
               MergeState* m) {
  if (!m->on) return false;
  const MscMergeIn in{ls.e + wk->i, ls.r + wk->j, ls.pb - wk->j, wk->a, b.rt, b.counted_below};
  MscMergeOut out{};
  if (!msc_merge_batch(in, b.div, &m->scratch, m->sub.data(), m->stride, &out)) return false;
  m->dirty = true;
  *sweeps = out.sweeps;
  wk->a = out.a;
  wk->i += out.photons;
  wk->j += out.refs_used;
  return true;
}


// ---------------------------------------------------------------------------------------------
// The walks of a portion as functions of their state: the calling thread walks whole portions
// with them, and the crew walks parts of large portions into counts of their own.

enum WalkEnd : int {
  kWalkDone = 0,    // the walk reached its end (TCSPC: its last photon)
  kWalkNoRefs = 1,  // TCSPC: the reference events ran out (resume state 2)
  kWalkStop = 2,    // the walk must end (a stop request)
  kWalkPaused = 3,  // multiscaler: at the sweep start it was to reach
};

// What a walk counts into: single photons through the sink, batches into the batch's curve or
// the merge's sub-histograms.
template <class Batch>
struct WalkCounts {
  DecaySink sink;
  Batch batch;
  MergeState* merge;
};

// What a walk of a portion reads.
struct WalkCtx {
  PortionLists ls;
  uint32_t w;  // words per photon entry
  bool multi;  // TCSPC: every photon of a period counts
  int64_t rt;
  uint64_t bt;
  bool batched;
  // multiscaler: no reference event follows the portion's last (the lists are whole)
  bool refs_end;
};

// The TCSPC photons from wk->i up to index `end`, by batches where they serve and one by one
// elsewhere: kWalkDone at `end`, kWalkNoRefs or kWalkStop.
int tcspc_walk(const WalkCtx& cx, const WalkCounts<TcspcBatch>& to, DecayProgress* prog,
               TcspcWalk* wk, uint32_t end) {
  const PortionLists& ls = cx.ls;
  const int64_t rt = cx.rt;
  const uint64_t bt = cx.bt;
  // The photons one by one up to photon index `until`: 0 there, 1 the reference events ran out
  // (resume state 2), 2 the walk must end.
  auto steps = [&](uint32_t until) {
    for (;;) {
      if (wk->resume != 2) {
        if (wk->i >= until) return 0;
        const uint32_t* en = ls.e + size_t(wk->i) * cx.w;
        const uint64_t dist = entry_dist(ls.ra, ls.base_a + wk->i, en[0]);
        if (cx.w == 2) wk->pix = en[1];
        ++wk->i;
        ++prog->cnt;
        wk->d -= static_cast<int64_t>(dist);
        if (wk->d > 0) {
          // a further photon of the current reference period
          if (cx.multi && wk->d <= rt)
            to.sink.count(static_cast<uint64_t>(rt - wk->d) / bt, wk->pix);
          wk->resume = 1;
          continue;
        }
      }
      // the first reference event at or after the photon; one at its own time counts only
      // when it follows the current one
      bool need = wk->resume != 2 || wk->d == 0;
      while (need || wk->d < 0) {
        if (wk->j >= ls.pb) break;
        wk->d += static_cast<int64_t>(entry_dist(ls.rb, ls.base_b + wk->j, ls.r[wk->j])) +
                 wk->ref_extra;
        wk->ref_extra = 0;
        ++wk->j;
        need = false;
      }
      if (need || wk->d < 0) {
        wk->resume = 2;
        return 1;
      }
      if (wk->d <= rt) to.sink.count(static_cast<uint64_t>(rt - wk->d) / bt, wk->pix);
      wk->resume = 0;
      if (prog->check()) return 2;
    }
  };

  for (;;) {
    if (cx.batched && wk->resume != 2 && end - wk->i >= kBatchPhotons &&
        fifo_stop_action.load(std::memory_order_relaxed) != 3) {
      uint32_t starts = 0;
      if (tcspc_merge(to.batch, ls, wk, &starts, to.merge) ||
          tcspc_batch(to.batch, ls, wk, &starts)) {
        prog->cnt += kBatchPhotons;
        if (prog->passed(starts)) return kWalkStop;
        continue;
      }
    }
    const int r = steps(cx.batched ? std::min(end, wk->i + kBatchPhotons) : end);
    if (r != 0) return r;
    if (wk->i >= end) return kWalkDone;
  }
}

// The steps of the multiscaler walk.
enum class MscStep {
  kSweepStart, kTest, kPassRefs, kSweepOver, kBetween, kNextBetween, kEnd,
  kPause  // back to the batches at a sweep start
};

// The multiscaler walk state: a the time of the current photon i since the sweep start, b that
// of the next reference event (kNoRef: none follows), j the index of the reference event after
// it.
constexpr int64_t kNoRef = INT64_MAX;
struct MscState {
  int64_t a = 0, b = 0;
  uint32_t i = 0, j = 0;
  MscStep s = MscStep::kSweepStart;
  int32_t resume = 0;  // the resume state where the walk ended
};

// The multiscaler walk from *st until its lists end (kWalkDone, resume state in st->resume),
// a stop (kWalkStop) or a sweep start whose next reference event has index `target` or more
// (kWalkPaused).
int msc_walk(const WalkCtx& cx, const WalkCounts<MscBatch>& to, DecayProgress* prog,
             MscState* st, uint32_t target) {
  const PortionLists& ls = cx.ls;
  // batches never pass the sweep start to be reached: they end at a start before it
  PortionLists lsb = ls;
  lsb.pb = std::min(ls.pb, target);
  const int64_t rt = cx.rt;
  const uint64_t bt = cx.bt;
  const uint32_t w = cx.w;
  auto dist = [&](uint32_t k) { return entry_dist(ls.ra, ls.base_a + k, ls.e[size_t(k) * w]); };
  auto ref = [&](uint32_t k) { return entry_dist(ls.rb, ls.base_b + k, ls.r[k]); };
  int64_t a = st->a, b = st->b;
  uint32_t i = st->i, j = st->j;
  MscStep s = st->s;
  int32_t resume = 0;
  int end = kWalkDone;
  for (;;) {
    while (cx.batched && s == MscStep::kSweepStart && ls.pa - i > kBatchPhotons && j < target &&
           fifo_stop_action.load(std::memory_order_relaxed) != 3) {
      MscWalk mw{a, i, j};
      uint32_t sweeps = 0;
      if (!msc_merge(to.batch, lsb, &mw, &sweeps, to.merge) &&
          !msc_batch(to.batch, lsb, &mw, &sweeps))
        break;
      prog->cnt += mw.i - i;
      a = mw.a;
      i = mw.i;
      j = mw.j;
      if (prog->passed(sweeps)) {
        end = kWalkStop;
        resume = 0;
        s = MscStep::kEnd;
      }
    }
    if (s == MscStep::kEnd) break;
    // the photons one by one, for a batch's worth when batches serve
    const uint32_t pause_at = cx.batched ? i + kBatchPhotons : UINT32_MAX;
    while (s != MscStep::kEnd && s != MscStep::kPause) {
      switch (s) {
        case MscStep::kSweepStart:
          if (j >= target) {
            end = kWalkPaused;
            s = MscStep::kEnd;
            break;
          }
          if (i >= pause_at) {
            s = MscStep::kPause;
            break;
          }
          if (j >= ls.pb) {
            if (cx.refs_end) {
              b = kNoRef;  // the last sweep runs to its end
              s = MscStep::kTest;
              break;
            }
            resume = 0;
            s = MscStep::kEnd;
            break;
          }
          b = static_cast<int64_t>(ref(j++));
          s = MscStep::kTest;
          break;
        case MscStep::kTest:
          if (a < rt) {
            to.sink.count(static_cast<uint64_t>(a) / bt, w == 2 ? ls.e[size_t(i) * w + 1] : 0);
            ++prog->cnt;
            if (++i >= ls.pa) {
              resume = 1;
              s = MscStep::kEnd;
              break;
            }
            s = MscStep::kPassRefs;
          } else {
            s = MscStep::kSweepOver;
          }
          break;
        case MscStep::kPassRefs:
          // reference events inside the running sweep are passed over
          while (a > b && j < ls.pb) b += static_cast<int64_t>(ref(j++));
          if (a > b) {
            if (cx.refs_end) {
              b = kNoRef;
            } else {
              resume = 2;
              s = MscStep::kEnd;
              break;
            }
          }
          a += static_cast<int64_t>(dist(i));
          s = MscStep::kTest;
          break;
        case MscStep::kSweepOver:
          while (b < rt && j < ls.pb) b += static_cast<int64_t>(ref(j++));
          if (b < rt) {
            if (cx.refs_end) {
              b = kNoRef;  // no sweep follows: the photons left lie after the last one
            } else {
              resume = 4;
              s = MscStep::kEnd;
              break;
            }
          }
          s = MscStep::kBetween;
          break;
        case MscStep::kNextBetween:
          a += static_cast<int64_t>(dist(i));
          s = MscStep::kBetween;
          break;
        case MscStep::kBetween:
          if (a < b) {
            // a photon between two sweeps
            ++prog->cnt;
            if (++i >= ls.pa) {
              resume = 3;
              s = MscStep::kEnd;
              break;
            }
            s = MscStep::kNextBetween;
            break;
          }
          // the reference event at b starts the next sweep
          a -= b;
          s = MscStep::kSweepStart;
          if (prog->check()) {
            end = kWalkStop;
            resume = 0;
            s = MscStep::kEnd;
          }
          break;
        case MscStep::kEnd:
        case MscStep::kPause: break;
      }
    }
    if (s != MscStep::kPause) break;
    s = MscStep::kSweepStart;
  }
  st->a = a;
  st->b = b;
  st->i = i;
  st->j = j;
  st->s = end == kWalkPaused ? MscStep::kSweepStart : MscStep::kEnd;
  st->resume = resume;
  return end;
}

// ---------------------------------------------------------------------------------------------
// Large portions in parts on the crew's threads. The photons split at batch boundaries; a first
// pass sums each part's photon distances and the reference distances in blocks, so that each
// part finds its assumed start on its own: for TCSPC the state after a photon that lies on no
// reference event (then the current event is the first one after it), for the multiscaler a
// sweep start at the first reference event after the part's first photon. Each part walks into
// counts of its own; the calling thread then takes the parts in order and walks again any part
// whose assumed start differs from where the walk before it ended, so the result is the walk of
// the whole portion in order.

constexpr uint32_t kRefBlock = 4096;  // reference distances per block of the first pass

// Sum of n distances from src, global index `first` of rec.
uint64_t dist_sum(const chan_list_rec* rec, uint32_t first, const uint32_t* src, uint32_t n) {
  uint64_t acc = block_span(src, n);
  if (acc != UINT64_MAX) return acc;
  acc = 0;
  for (uint32_t k = 0; k < n; ++k) acc += entry_dist(rec, first + k, src[k]);
  return acc;
}

// The parts of a portion and the sums of the first pass.
struct SplitPlan {
  const PortionLists* ls = nullptr;
  uint32_t parts = 0;
  uint32_t j0 = 0;     // the reference position where the parts begin
  uint32_t nrefs = 0;  // reference distances from j0
  std::vector<uint32_t> bounds;   // first photon of each part, then the portion's end
  std::vector<int64_t> before;    // photon distances in the parts before each part
  std::vector<int64_t> ref_pre;   // reference distances before each block, then all of them
  uint32_t blocks = 0;
};

// Parts of the photons from i0: one for each of the crew's threads, each taking
// decay_split_batches batches at least; fewer than 2 walk alone.
uint32_t plan_parts(uint32_t threads, uint32_t photons) {
  const uint64_t least = uint64_t(std::max<uint32_t>(decay_split_batches, 1)) * kBatchPhotons;
  return static_cast<uint32_t>(std::min<uint64_t>(threads, photons / least));
}

void plan_bounds(SplitPlan* sp, uint32_t parts, uint32_t i0, uint32_t j0) {
  const PortionLists& ls = *sp->ls;
  sp->parts = parts;
  sp->j0 = j0;
  sp->nrefs = ls.pb - j0;
  const uint32_t per = (ls.pa - i0) / parts / kBatchPhotons * kBatchPhotons;
  sp->bounds.resize(parts + 1);
  for (uint32_t k = 0; k < parts; ++k) sp->bounds[k] = i0 + k * per;
  sp->bounds[parts] = ls.pa;
  sp->blocks = (sp->nrefs + kRefBlock - 1) / kRefBlock;
  sp->before.assign(parts, 0);
  sp->ref_pre.assign(size_t(sp->blocks) + 1, 0);
}

// First pass, part k: its photon distances and its share of the reference blocks (summed in
// place; turned into the sums before each block afterwards).
void sum_job(void* ctx, uint32_t k) {
  SplitPlan& sp = *static_cast<SplitPlan*>(ctx);
  const PortionLists& ls = *sp.ls;
  const uint32_t from = sp.bounds[k], n = sp.bounds[k + 1] - from;
  if (k + 1 < sp.parts) sp.before[k + 1] = int64_t(dist_sum(ls.ra, ls.base_a + from, ls.e + from, n));
  for (uint32_t b = k * sp.blocks / sp.parts; b < (k + 1) * sp.blocks / sp.parts; ++b) {
    const uint32_t at = sp.j0 + b * kRefBlock;
    const uint32_t m = std::min(kRefBlock, ls.pb - at);
    sp.ref_pre[size_t(b) + 1] = int64_t(dist_sum(ls.rb, ls.base_b + at, ls.r + at, m));
  }
}

// The first pass on the crew and the running sums.
void sum_parts(SplitPlan* sp, DecayCrewLease* crew) {
  crew->run(sp->parts, sum_job, sp);
  for (uint32_t k = 1; k < sp->parts; ++k) sp->before[k] += sp->before[k - 1];
  for (uint32_t b = 1; b <= sp->blocks; ++b) sp->ref_pre[b] += sp->ref_pre[b - 1];
}

// The first m >= 1 with R(m) > y, R(m) the sum of the first m reference distances from j0, in
// *m and *rm; false when there is none.
bool first_ref_after(const SplitPlan& sp, int64_t y, uint32_t* m, int64_t* rm) {
  const auto b = static_cast<size_t>(
      std::upper_bound(sp.ref_pre.begin(), sp.ref_pre.end(), y) - sp.ref_pre.begin());
  if (b > sp.blocks) return false;
  const size_t block = b == 0 ? 0 : b - 1;
  const PortionLists& ls = *sp.ls;
  int64_t acc = sp.ref_pre[block];
  for (auto q = static_cast<uint32_t>(block * kRefBlock); q < sp.nrefs; ++q) {
    const uint32_t at = sp.j0 + q;
    acc += static_cast<int64_t>(entry_dist(ls.rb, ls.base_b + at, ls.r[at]));
    if (acc > y) {
      *m = q + 1;
      *rm = acc;
      return true;
    }
  }
  return false;
}

// Adds n counts of a part into the curve (one writer: the calling thread).
void add_counts(uint32_t* curve, const std::vector<uint32_t>& h) {
  for (size_t t = 0; t < h.size(); ++t) {
    if (h[t] == 0) continue;
    std::atomic_ref<uint32_t> w(curve[t]);
    w.store(w.load(std::memory_order_relaxed) + h[t], std::memory_order_relaxed);
  }
}

// A part's progress: no dialog, no events; its checks are added to the caller's afterwards.
DecayProgress part_progress() { return DecayProgress{}; }

// One part of a walk on the crew: its assumed start, where it ended, its counts.
template <class State>
struct Part {
  bool valid = false;
  State start{}, state{};
  int end = kWalkDone;
  DecayProgress prog = part_progress();
  std::vector<uint32_t> hist;
};

// The merge state of the parts a thread walks, one after the other (a part processes no
// events, so no other part runs on its thread meanwhile; the calling thread's own calculation
// keeps merge_state()).
MergeState& part_merge_state() {
  thread_local MergeState s;
  return s;
}

// Counts of a part of the crew: its own curve and merge (those of the calling thread for part
// 0, whose start is exact).
template <class Batch>
WalkCounts<Batch> part_counts(const WalkCounts<Batch>& caller, std::vector<uint32_t>* hist,
                              MergeState* merge) {
  WalkCounts<Batch> to = caller;
  hist->assign(caller.sink.bins, 0);
  to.sink.curve = hist->data();
  to.batch.curve = hist->data();
  to.merge = merge;
  return to;
}

// Takes the parts in order: a part whose assumed start is where the walk before it ended is
// taken as walked (its counts added, its checks passed); any other is walked again here. The
// walk state after the last part taken; the end of the walk (kWalkDone or kWalkPaused go on).
template <class State, class Batch, class Same, class Redo>
int take_parts(std::vector<Part<State>>& parts, const WalkCounts<Batch>& caller,
               DecayProgress* prog, State* st, int go_on, Same same, Redo redo) {
  int end = go_on;
  for (size_t k = 0; k < parts.size(); ++k) {
    Part<State>& pt = parts[k];
    if (k == 0 || (pt.valid && same(pt.start, *st))) {
      if (k > 0) add_counts(caller.sink.curve, pt.hist);
      *st = pt.state;
      end = pt.end;
      prog->cnt += pt.prog.cnt;
      if (prog->passed(pt.prog.seen) && end == go_on) end = kWalkStop;
    } else {
      decay_parts_redone.fetch_add(1, std::memory_order_relaxed);
      end = redo(k, st);
    }
    if (end != go_on) break;
  }
  return end;
}

// A portion in parts: the first pass's sums, what the parts walk with, each part's walk.
template <class Ctx, class Batch, class State>
struct Split {
  SplitPlan plan;
  const Ctx* cx = nullptr;
  const WalkCounts<Batch>* caller = nullptr;
  State origin{};
  std::vector<Part<State>> parts;
  std::vector<uint32_t> target;  // multiscaler: where each part ends, the next one's start
};

// Whether the portion from photon i splits at all (the crew is not asked otherwise).
bool worth_splitting(const PortionLists& ls, uint32_t i) {
  return plan_parts(uint32_t(decay_thread_count()), ls.pa - i) >= 2;
}

// The parts of the portion from state st at photon i and reference index j, with the sums of
// the first pass; false when the portion does not split on the threads leased.
template <class Ctx, class Batch, class State>
bool split_begin(Split<Ctx, Batch, State>* sp, DecayCrewLease* crew, const Ctx& cx,
                 const WalkCounts<Batch>& caller, const State& st, uint32_t i, uint32_t j) {
  const uint32_t parts = plan_parts(crew->threads(), cx.ls.pa - i);
  if (parts < 2) return false;
  sp->plan.ls = &cx.ls;
  sp->cx = &cx;
  sp->caller = &caller;
  sp->origin = st;
  plan_bounds(&sp->plan, parts, i, j);
  sum_parts(&sp->plan, crew);
  sp->parts.resize(parts);
  sp->target.assign(parts, UINT32_MAX);
  return true;
}

// Part k's walk from its start by walk(counts, progress, state): part 0 with the caller's
// counts, the others into their own.
template <class Ctx, class Batch, class State, class Walk>
void walk_part(const Split<Ctx, Batch, State>& sp, Part<State>* pt, uint32_t k, Walk walk) {
  pt->state = pt->start;
  if (k == 0) {
    pt->end = walk(*sp.caller, &pt->prog, &pt->state);
    return;
  }
  MergeState& merge = part_merge_state();
  merge_begin(&merge, sp.caller->sink.bins, sp.cx->rt);
  const WalkCounts<Batch> to = part_counts(*sp.caller, &pt->hist, &merge);
  pt->end = walk(to, &pt->prog, &pt->state);
  merge_flush(&merge, pt->hist.data());
}

// The TCSPC walk of a large portion in parts.
using TcspcSplit = Split<WalkCtx, TcspcBatch, TcspcWalk>;

void tcspc_part_job(void* ctx, uint32_t k) {
  TcspcSplit& sp = *static_cast<TcspcSplit*>(ctx);
  Part<TcspcWalk>& pt = sp.parts[k];
  const TcspcWalk& o = sp.origin;
  pt.start = o;
  if (k > 0) {
    // the current event after photon bounds[k] - 1 at time p (the photon before the portion's
    // at 0): event m lies at o.d for m = 0, at o.d + ref_extra + R(m) after
    const int64_t p = sp.plan.before[k];
    uint32_t m = 0;
    int64_t t = o.d;
    if (o.d < p) {
      int64_t rm = 0;
      if (!first_ref_after(sp.plan, p - o.d - o.ref_extra - 1, &m, &rm)) return;
      t = o.d + o.ref_extra + rm;
    }
    pt.start.d = t - p;
    pt.start.i = sp.plan.bounds[k];
    pt.start.j = sp.plan.j0 + m;
    pt.start.ref_extra = m == 0 ? o.ref_extra : 0;
  }
  pt.valid = true;
  const uint32_t end = sp.plan.bounds[k + 1];
  walk_part(sp, &pt, k, [&](const WalkCounts<TcspcBatch>& to, DecayProgress* pr, TcspcWalk* w) {
    return tcspc_walk(*sp.cx, to, pr, w, end);
  });
}

// -1 when the portion does not split (the caller walks it).
int tcspc_split(const WalkCtx& cx, const WalkCounts<TcspcBatch>& caller,
                DecayProgress* prog, TcspcWalk* wk) {
  if (!cx.batched || !caller.merge->usable || wk->resume == 2 ||
      fifo_stop_action.load(std::memory_order_relaxed) == 3 || !worth_splitting(cx.ls, wk->i))
    return -1;
  DecayCrewLease crew;
  TcspcSplit sp;
  if (!split_begin(&sp, &crew, cx, caller, *wk, wk->i, wk->j)) return -1;
  crew.run(uint32_t(sp.parts.size()), tcspc_part_job, &sp);
  const auto same = [](const TcspcWalk& x, const TcspcWalk& y) {
    return x.d == y.d && x.i == y.i && x.j == y.j && x.ref_extra == y.ref_extra &&
           x.resume != 2 && y.resume != 2;
  };
  const auto redo = [&](size_t k, TcspcWalk* st) {
    return tcspc_walk(cx, caller, prog, st, sp.plan.bounds[k + 1]);
  };
  return take_parts(sp.parts, caller, prog, wk, kWalkDone, same, redo);
}

// The multiscaler walk of a large portion in parts, each from a sweep start to the next part's.
using MscSplit = Split<WalkCtx, MscBatch, MscState>;

// The assumed start of part k >= 1 in *st; false when it has none (the lists end first).
bool msc_part_start(const MscSplit& sp, uint32_t k, MscState* st) {
  const PortionLists& ls = *sp.plan.ls;
  const MscState& o = sp.origin;
  auto dist = [&](uint32_t q) {
    return static_cast<int64_t>(entry_dist(ls.ra, ls.base_a + q, ls.e[q]));
  };
  // photon bounds[k] - 1 at time p since the current sweep start (photon i0 at o.a); the first
  // reference event after it, at R(m), starts the part's first sweep
  const int64_t p = o.a - dist(sp.plan.bounds[0]) + sp.plan.before[k];
  uint32_t m = 0;
  int64_t e = 0;
  if (!first_ref_after(sp.plan, p, &m, &e)) return false;
  uint32_t q = sp.plan.bounds[k];
  int64_t t = p + dist(q);
  while (t < e) {
    if (++q >= ls.pa) return false;
    t += dist(q);
  }
  *st = MscState{t - e, 0, q, sp.plan.j0 + m, MscStep::kSweepStart, 0};
  return true;
}

// Part k: its start and the next part's (where it ends), then its walk.
void msc_part_job(void* ctx, uint32_t k) {
  MscSplit& sp = *static_cast<MscSplit*>(ctx);
  Part<MscState>& pt = sp.parts[k];
  MscState next;
  if (k + 1 < sp.parts.size() && msc_part_start(sp, k + 1, &next)) sp.target[k] = next.j;
  if (k == 0) pt.start = sp.origin;
  pt.valid = k == 0 || msc_part_start(sp, k, &pt.start);
  if (!pt.valid) return;
  const uint32_t until = sp.target[k];
  walk_part(sp, &pt, k, [&](const WalkCounts<MscBatch>& to, DecayProgress* pr, MscState* w) {
    return msc_walk(*sp.cx, to, pr, w, until);
  });
}

// -1 when the portion does not split.
int msc_split(const WalkCtx& cx, const WalkCounts<MscBatch>& caller, DecayProgress* prog,
              MscState* st) {
  if (!cx.batched || !caller.merge->usable || st->s != MscStep::kSweepStart ||
      fifo_stop_action.load(std::memory_order_relaxed) == 3 || !worth_splitting(cx.ls, st->i))
    return -1;
  DecayCrewLease crew;
  MscSplit sp;
  if (!split_begin(&sp, &crew, cx, caller, *st, st->i, st->j)) return -1;
  crew.run(uint32_t(sp.parts.size()), msc_part_job, &sp);
  const auto same = [](const MscState& x, const MscState& y) {
    return x.a == y.a && x.i == y.i && x.j == y.j && y.s == MscStep::kSweepStart;
  };
  const auto redo = [&](size_t k, MscState* s) {
    return msc_walk(cx, caller, prog, s, sp.target[k]);
  };
  return take_parts(sp.parts, caller, prog, st, kWalkPaused, same, redo);
}

}  // namespace

int calculate_tcspc_decay(int module, int phot_index, int ref_index, int from_file,
                          int show_progress) {
  DecayPair p;
  if (find_pair(module, phot_index, ref_index, from_file, &p) != 0) return -1;
  fcs_module_state* st = p.st;
  chan_list_rec* ra = p.ra;
  const uint32_t ua = unconsumed(p.na, ra->decay_pos);
  if (ua < 2 || unconsumed(p.nb, ra->decay_pos2) < 2) return -1;
  if (!decay_replay_gate(module, kLogKindTcspc, p, ra->decay_pos)) return 1;
  p.width = fifo_image_mode != 0 && p.a != st->tcspc_ref_chan ? 2 : 1;
  if (prepare_run(module, from_file, &p) != 0) return -1;
  (void)write_func_log(module, kHistBitDecay, make_func_log_rec(kLogKindTcspc, p.word, module));

  const RunTicks ticks = run_ticks(st, ra, ra->decay_pos == 0, from_file);
  const bool offset_on_photons = st->decay_width >= 0.0;
  const int64_t rt = ticks.rt;
  const uint64_t bt = ticks.bt;
  const int64_t off = ticks.off;
  const bool multi = multi_photon != 0;
  const uint32_t w = p.width;
  const DecaySink sink = make_sink(module, from_file, p);
  DecayProgress prog = make_progress(from_file, show_progress, ua);
  const uint32_t limit = std::max<uint32_t>(calc_block_limit, 2);
  DecayBuffers bufs;
  // batches serve the plain curve without a dialog; the dialog and image mode take every photon
  // one by one
  const bool batched = w == 1 && !prog.shown && rt >= 0;
  const TcspcBatch batch{rt, uint32_t(multi), sink.curve, counted_below(rt, bt, sink.bins),
                         make_tick_divider(bt, static_cast<uint64_t>(std::max<int64_t>(rt, 0)))};
  MergeLease lease;
  MergeState& merge = *lease.get();
  if (batched) merge_begin(&merge, sink.bins, rt);

  int result = 0;
  for (;;) {
    const uint32_t avail_a = unconsumed(p.na, ra->decay_pos);
    const uint32_t avail_b = unconsumed(p.nb, ra->decay_pos2);
    const uint32_t want_a = std::min(avail_a, limit), want_b = std::min(avail_b, limit);
    if (want_a < 2 || want_b < 2) break;
    Portion po;
    if (fetch_portion(p, ra->decay_pos, want_a, avail_a, ra->decay_pos2, want_b, avail_b, &bufs,
                      &po) != 0) {
      result = -3;
      break;
    }
    if (po.pa == 0 || po.pb == 0) break;

    TcspcWalk wk;
    // d: time of the current reference event minus time of the current photon
    wk.d = static_cast<int64_t>(ra->decay_t_phot);
    wk.resume = ra->decay_resume;
    // the pixel word of a photon whose reference event is still searched (decay_t_ref is not
    // otherwise used by this calculation)
    wk.pix = static_cast<uint32_t>(ra->decay_t_ref);
    // the offset shifts the first photon or the first reference event of a run
    if (ra->decay_pos == 0 && offset_on_photons) wk.d -= off;
    wk.ref_extra = ra->decay_pos2 == 0 && !offset_on_photons ? off : 0;
    const PortionLists ls{ra, p.rb, po.e, po.r, po.pa, po.pb, ra->decay_pos, ra->decay_pos2};

    const WalkCtx cx{ls, w, multi, rt, bt, batched, false};
    const WalkCounts<TcspcBatch> to{sink, batch, &merge};
    // a photon whose reference event is still searched is timed before the portion splits
    int r = batched && wk.resume == 2 ? tcspc_walk(cx, to, &prog, &wk, wk.i) : kWalkDone;
    if (r == kWalkDone) r = tcspc_split(cx, to, &prog, &wk);
    if (r < 0) r = tcspc_walk(cx, to, &prog, &wk, po.pa);
    const bool stop = r == kWalkStop;
    if (batched) merge_flush(&merge, sink.curve);
    ra->decay_t_phot = static_cast<uint64_t>(wk.d);
    ra->decay_t_ref = wk.pix;
    ra->decay_resume = wk.resume;
    ra->decay_pos += wk.i;
    ra->decay_pos2 += wk.j;
    if (stop || po.last || user_abort != 0) break;
  }
  // the conversion's passes read the photons the curve took
  if (from_file != 0) ra->decay_phot_cnt = ra->decay_pos;
  keep_positions(p, ra->decay_pos);
  return result;
}

int calculate_msc_decay(int module, int phot_index, int ref_index, int from_file,
                        int show_progress) {
  DecayPair p;
  if (find_pair(module, phot_index, ref_index, from_file, &p) != 0) return -1;
  fcs_module_state* st = p.st;
  chan_list_rec* ra = p.ra;
  if (p.na < 2 || p.nb < 2) return -1;
  // photon positions count from the first photon after those skipped at the start
  auto phot_pos = [ra] { return ra->decay_pos + ra->decay_skipped; };
  if (!decay_replay_gate(module, kLogKindMsc, p, phot_pos())) return 1;
  p.width = fifo_image_mode != 0 && p.a != st->msc_ref_chan ? 2 : 1;
  if (prepare_run(module, from_file, &p) != 0) return -1;
  if (ra->decay_pos2 == 0) {
    ra->decay_carry_cnt = 0;
    ra->decay_skipped = 0;
    ra->decay_pos = 0;
  }
  const uint32_t ua = unconsumed(p.na, phot_pos());
  if (ua < kMscMinEntries || unconsumed(p.nb, ra->decay_pos2) < kMscMinEntries) return -1;
  (void)write_func_log(module, kHistBitDecay, make_func_log_rec(kLogKindMsc, p.word, module));

  const RunTicks ticks = run_ticks(st, ra, ra->decay_pos2 == 0, from_file);
  const bool offset_on_refs = st->decay_width >= 0.0;
  const int64_t rt = ticks.rt;
  const uint64_t bt = ticks.bt;
  const int64_t off = ticks.off;
  const uint32_t w = p.width;
  const DecaySink sink = make_sink(module, from_file, p);
  DecayProgress prog = make_progress(from_file, show_progress, ua);
  const uint32_t limit = std::max<uint32_t>(calc_block_limit, kMscMinEntries);
  DecayBuffers bufs;
  // batches serve the plain curve without a dialog; the dialog and image mode take every photon
  // one by one
  const bool batched = w == 1 && !prog.shown && rt >= 0;
  const MscBatch batch{rt, sink.curve, rt > 0 ? counted_below(rt - 1, bt, sink.bins) : 0,
                       make_tick_divider(bt, static_cast<uint64_t>(std::max<int64_t>(rt, 0)))};
  MergeLease lease;
  MergeState& merge = *lease.get();
  if (batched) merge_begin(&merge, sink.bins, rt);

  // After the run no reference event follows the lists' last one: the sweep it starts runs to
  // its end, and the lists' last entries are walked however few they are.
  const bool lists_whole = measure_in_progress == 0;
  int result = 0;
  for (;;) {
    const uint32_t first_a = phot_pos();
    const uint32_t avail_a = unconsumed(p.na, first_a);
    const uint32_t avail_b = unconsumed(p.nb, ra->decay_pos2);
    uint32_t want_a = std::min(avail_a, limit);
    const uint32_t want_b = std::min(avail_b, limit);
    const bool refs_end = lists_whole && want_b == avail_b;
    const uint32_t least = refs_end ? 1 : kMscMinEntries;
    if (want_a < least || want_b < least) break;
    if (!refs_end) want_a = std::min(want_a, want_b);
    Portion po;
    if (fetch_portion(p, first_a, want_a, avail_a, ra->decay_pos2, want_b, avail_b, &bufs,
                      &po) != 0) {
      result = -3;
      break;
    }
    if (po.pa == 0 || po.pb == 0) break;
    auto dist = [&](uint32_t k) { return entry_dist(ra, first_a + k, po.e[size_t(k) * w]); };
    auto ref = [&](uint32_t k) { return entry_dist(p.rb, ra->decay_pos2 + k, po.r[k]); };

    // a: time of the current photon since the sweep start; b: that of the next reference event
    MscState ms;
    ms.a = static_cast<int64_t>(ra->decay_t_phot);
    ms.b = static_cast<int64_t>(ra->decay_t_ref);
    switch (ra->decay_resume) {
      case 1:
      case 2: ms.s = MscStep::kPassRefs; break;
      case 3: ms.s = MscStep::kNextBetween; break;
      case 4: ms.s = MscStep::kSweepOver; break;
      default: break;
    }
    if (ra->decay_pos2 == 0) {
      // start of the run: photons before the first reference event are skipped; that event
      // starts the first sweep
      uint32_t i = 0;
      int64_t ta = static_cast<int64_t>(dist(0)) + (offset_on_refs ? 0 : off);
      const int64_t tb = static_cast<int64_t>(ref(0)) + (offset_on_refs ? off : 0);
      while (ta < tb) {
        if (i + 1 >= po.pa) {
          ra->decay_skipped = i + 1;
          keep_positions(p, 0);
          return -1;
        }
        ++i;
        ta += static_cast<int64_t>(dist(i));
      }
      ra->decay_skipped = i;
      if (po.pa - i < 2 || po.pb < 3) {
        keep_positions(p, 0);
        return -1;
      }
      ms.a = ta - tb;
      ms.i = i;
      ms.j = 1;
      ms.s = MscStep::kSweepStart;
    }
    const uint32_t skipped_here = ms.i;
    const PortionLists ls{ra, p.rb, po.e, po.r, po.pa, po.pb, first_a, ra->decay_pos2};
    const WalkCtx cx{ls, w, false, rt, bt, batched, refs_end};
    const WalkCounts<MscBatch> to{sink, batch, &merge};
    // a portion that starts inside a sweep walks to the next sweep start before it splits
    int r = batched && ms.s != MscStep::kSweepStart ? msc_walk(cx, to, &prog, &ms, 0) : kWalkPaused;
    if (r == kWalkPaused) r = msc_split(cx, to, &prog, &ms);
    if (r == kWalkPaused || r < 0) r = msc_walk(cx, to, &prog, &ms, UINT32_MAX);
    const bool stop = r == kWalkStop;
    if (batched) merge_flush(&merge, sink.curve);
    ra->decay_t_phot = static_cast<uint64_t>(ms.a);
    ra->decay_t_ref = static_cast<uint64_t>(ms.b);
    ra->decay_resume = ms.resume;
    ra->decay_pos += ms.i - skipped_here;
    ra->decay_pos2 += ms.j;
    if (stop || po.last || user_abort != 0) break;
  }
  if (from_file != 0) ra->decay_phot_cnt = phot_pos();
  keep_positions(p, phot_pos());
  return result;
}

int check_decay_recalculate() {
  const trace_2d* found = nullptr;
  for (int k = 0; k < kTracesPerKind && found == nullptr; ++k) {
    const trace_2d& t = traces[static_cast<size_t>(k)];
    if (t.active != 0 && t.valid != 0) found = &t;
  }
  if (found == nullptr || found->module < 0 || found->module >= kAnalysisSlots / 2) return 0;
  const int m = found->module;
  const fcs_module_state& st = FCSmod[static_cast<size_t>(m)];
  if (st.no_of_used_chan <= 0 || no_diff_lists_files != 0) return 0;
  const int answer = plat::ui::confirm_popup("", "Recalculate Decay traces?") == 1 ? 1 : 0;
  if (answer == 0) return 0;
  // the rebuild waits for the module's analysis tasks and holds them off until it returns
  update_hst_tables(1, 1);
  auto& infos = m_fcs_meas_info[static_cast<size_t>(m)];
  const int n = std::min<int>(no_of_fcs_info_blocks[static_cast<size_t>(m)],
                              static_cast<int>(infos.size()));
  for (int k = 0; k < n; ++k) {
    meas_info_block* blk = infos[static_cast<size_t>(k)].get();
    if (blk == nullptr) continue;
    const uint16_t calc = get_meas_info_u16(blk, mi::kCalcFlags);
    put_meas_info_u16(blk, mi::kCalcFlags,
                      static_cast<uint16_t>((calc & ~kCalcDecayDone) | kCalcRecalcPending));
  }
  return 1;
}

}  // namespace tpxm
