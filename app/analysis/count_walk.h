// What the counting calculators (FIDA, FILDA, MCS) share: the channel of a call, its log word,
// the memory-only rule after the run and the buffers of a walk.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/shell/progress_dialog.h"
#include "common/limits.h"

namespace tpxm {

// The buffers of one call, released on every return.
struct WalkBuffers {
  uint32_t* list = nullptr;
  uint32_t list_size = 0;
  uint32_t* part = nullptr;
  uint32_t part_size = 0;
  uint16_t* adc = nullptr;
  uint32_t adc_size = 0;
  WalkBuffers() = default;
  WalkBuffers(const WalkBuffers&) = delete;
  WalkBuffers& operator=(const WalkBuffers&) = delete;
  ~WalkBuffers() {
    std::free(list);
    std::free(part);
    std::free(adc);
  }
};

// The channel record of used_chan[index] (its channel number in *ch), or null for a bad index.
inline chan_list_rec* call_record(fcs_module_state* state, int index, int* ch) {
  if (state == nullptr || state->chan == nullptr || state->used_chan == nullptr || index < 0 ||
      index >= state->no_of_used_chan)
    return nullptr;
  *ch = state->used_chan[index];
  return *ch < 0 ? nullptr : &state->chan[*ch];
}

// The channel word of the calculation log: ch | slot << 8.
inline uint32_t chan_word(int ch, int slot) {
  return static_cast<uint32_t>(ch & 0xFF) | static_cast<uint32_t>(slot & 0xFF) << 8;
}

// Memory-only lists no longer hold the early photons once the run is over: a recalculation is
// refused before anything is cleared.
inline bool lists_gone(int from_file) {
  return measure_in_progress == 0 && no_diff_lists_files != 0 && from_file == 0;
}

// The start of a counting call: the channel of used_chan[index], at least two photons, the
// replay gate of `kind` (held back: the memory-only bookkeeping at the position `pos` and 1) and
// the memory-only rule after the run (-1). `rec` null: `result` is the call's result.
struct CountCall {
  chan_list_rec* rec = nullptr;
  uint32_t n = 0;     // photons listed
  uint32_t word = 0;  // channel word of the log
  int result = -1;
};
inline CountCall count_call_begin(fcs_module_state* state, int slot, int index, int from_file,
                                  uint32_t kind, int16_t bit, uint32_t chan_list_rec::*pos) {
  CountCall c;
  int ch = 0;
  chan_list_rec* rec = call_record(state, index, &ch);
  if (rec == nullptr) return c;
  c.n = photon_count(rec);
  if (c.n < 2) return c;
  c.word = chan_word(ch, slot);
  if (!replay_gate(slot, kind, c.word, 0xFFu, bit)) {
    keep_from(rec, rec->*pos);
    c.result = 1;
    return c;
  }
  if (lists_gone(from_file)) return c;
  c.rec = rec;
  c.result = 0;
  return c;
}

// This thread appends to the list (map_word_list then hands it out in place).
inline bool own_list(chan_list_rec* rec) {
  return std::atomic_ref<uint64_t>(rec->appender).load(std::memory_order_relaxed) ==
         this_thread_tag();
}

// Fetches the next portion of a walk at `first` (of `n` photons): at most calc_block_limit
// entries at *at. 0 with *count the entries and *last set when they reach the last photon, or
// -1 (no photon left, or the fetch failed). With `in_place` a list in memory is read where it
// lies when this thread is its appender (nothing moves it while the walk runs, as long as the
// walk processes no events); otherwise the entries are copied into b->list.
inline int fetch_portion(chan_list_rec* rec, uint32_t first, uint32_t n, WalkBuffers* b,
                         uint32_t* count, bool* last, const uint32_t** at, bool in_place) {
  const uint32_t r = n > first ? n - first : 0;
  const uint32_t p = std::min(r, std::max<uint32_t>(calc_block_limit, 1));
  if (p == 0) return -1;
  *count = p;
  if (in_place && first >= list_start(rec) && own_list(rec)) {
    uint32_t* mapped = nullptr;
    if (map_word_list(rec, first, &b->list, count, &mapped, nullptr, &b->list_size, 1) != 0 ||
        mapped == nullptr)
      return -1;
    *count = p;
    *at = mapped;
  } else {
    if (fetch_diff_entries(rec, first, count, &b->list, &b->list_size, &b->part,
                           &b->part_size) != 0)
      return -1;
    *at = b->list;
  }
  *last = *count == r;
  return 0;
}

// The fast blocks need a walk that shows no progress and processes no events, and no stop
// request pending.
inline bool fast_walk(const CountCheck& c) { return !c.dialog && !c.events; }
inline bool stop_requested() { return fifo_stop_action.load(std::memory_order_relaxed) == 3; }

// A portion's walk: the entries it took, and whether the call goes on to the next portion.
struct PortionWalk {
  uint32_t taken = 0;
  bool more = true;
};

// The walk of a counting call over the photons of `call` from rec->*pos on: it writes the
// call's log record, starts the count check, takes the buffers of its fast blocks (`Blocks`;
// none for a walk photon by photon), then fetches portion after portion. Each portion of p
// entries at e (photon `first` on) goes to walk(first, e, p, taken, hold), `taken` the
// entries of the earlier portions, which locks `hold` (the result lock, so that it may read
// more before) and walks; the position then follows the entries taken, under the lock. The
// walk ends after the last portion, a Cancel, a portion that says so, or with -1 a failed
// fetch or a walk that returns without the lock.
template <class Blocks>
struct CountWalk {
  chan_list_rec* rec;
  uint32_t chan_list_rec::*pos;
  uint32_t n;
  CountCheck check;
  bool fast;
  std::unique_ptr<Blocks> blocks;
  WalkBuffers buffers;
  int result = 0;  // set by the walks too
  bool file_mode;
  CountWalk(const CountCall& call, uint32_t chan_list_rec::*position, int slot, uint32_t kind,
            int16_t bit, int from_file, int show_progress)
      : rec(call.rec), pos(position), n(call.n), file_mode(from_file != 0) {
    (void)write_func_log(slot, bit, make_func_log_rec(kind, call.word, slot));
    const uint32_t from = rec->*pos;
    check = count_check_begin(n > from ? n - from : 0, from_file, show_progress);
    fast = fast_walk(check);
    if (fast) blocks.reset(new (std::nothrow) Blocks);
  }
  // The result of a walk that could not read its photons from `first` on: -1, or -3 in file
  // mode while photons were left, where the histogram would otherwise pass for complete.
  int unread_result(uint32_t first) const { return file_mode && first < n ? -3 : -1; }
  template <class Walk>
  int run(Walk walk) {
    uint32_t taken = 0;
    for (;;) {
      const uint32_t first = rec->*pos;
      uint32_t p = 0;
      bool last = false;
      const uint32_t* e = nullptr;
      if (fetch_portion(rec, first, n, &buffers, &p, &last, &e, fast) != 0) {
        result = unread_result(first);
        break;
      }
      std::unique_lock<std::mutex> hold(fcs_result_lock, std::defer_lock);
      const PortionWalk w = walk(first, e, p, taken, hold);
      if (!hold.owns_lock()) {
        result = unread_result(first);
        break;
      }
      rec->*pos = first + w.taken;
      hold.unlock();
      taken += w.taken;
      if (!w.more || result != 0 || last || user_abort != 0) break;
    }
    return result;
  }
};

// The walks' fast blocks: entries taken kCountBlock at a time, their times summed relative to
// the open interval or bin and cut by a multiplication in place of a division, the interval
// ends found as set bits. A block that does not fit (a long distance, a span reaching 2^31
// ticks, a width of 2^31 ticks or more) is walked photon by photon.
inline constexpr uint32_t kCountBlock = 2048;

// A block of span `span` starting `from` ticks into its interval stays below 2^31 ticks.
inline bool block_fits(uint64_t from, uint64_t span) {
  return span != UINT64_MAX && from + span < (uint64_t{1} << 31);
}

// floor(t / w) for t < 2^31 and 1 <= w < 2^31 in 32-bit lanes: with s = ceil(log2 w),
// L = 31 + s and m = ceil(2^L / w) < 2^32, t * (m * w - 2^L) < 2^31 * w <= 2^L, so
// t * m / 2^L exceeds t / w by less than 1 / w and the floor is exact.
//
// For w < 2^21 also by one float multiplication: r is 1 / w rounded up to a float, so
// r = (1 + d) / w with 0 <= d < 2^-23. For t < 2^24, float(t) is exact and t * r >= t / w, so
// its rounding is never below floor(t / w). With t <= (k + 1) w - 1, t * r falls short of
// k + 1 by at least 1 / w - (k + 1) 2^-23, which exceeds the half float step below k + 1,
// (k + 1) 2^-24, while (t + w) * 1.5 * 2^-23 < 1: so whenever t + w < 2^22 (quick_limit).
struct LaneDivider {
  uint32_t m = 0;
  uint32_t shift = 0;
  bool fits = false;         // 1 <= w < 2^31
  float r = 0.0f;            // 1 / w rounded up
  uint32_t quick_limit = 0;  // the times below it floor exactly by r (0: none)
  constexpr LaneDivider() = default;
  constexpr explicit LaneDivider(uint64_t w) {
    fits = w >= 1 && w < (uint64_t{1} << 31);
    if (!fits) return;
    uint32_t s = 0;
    while ((uint64_t{1} << s) < w) ++s;
    shift = 31 + s;
    m = static_cast<uint32_t>(((uint64_t{1} << shift) + w - 1) / w);
    if (w >= (uint64_t{1} << 21)) return;
    // the float nearest 1 / w is mant * 2^-drop; one step up when that is below 1 / w
    uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(1.0 / double(w)));
    const uint64_t mant = (bits & 0x7FFFFFu) | 0x800000u;
    const uint32_t drop = 150 - (bits >> 23);
    if (mant * w < (uint64_t{1} << drop)) ++bits;
    r = std::bit_cast<float>(bits);
    quick_limit = (uint32_t{1} << 22) - static_cast<uint32_t>(w);
  }
  constexpr uint32_t operator()(uint32_t t) const {
    return static_cast<uint32_t>((uint64_t{t} * m) >> shift);
  }
  // The floor by r, exact for t < quick_limit.
  constexpr uint32_t quick(uint32_t t) const {
    return static_cast<uint32_t>(static_cast<float>(t) * r);
  }
};

// A block cut at its interval or bin ends: t[j] the ticks of photon j from the start of the
// interval open before the block, q[j] = floor(t[j] / w) its interval from that one, bit j of
// ends set where q[j] differs from q[j - 1] (q[-1] = 0), and with micro times sum[j] their
// running sum through photon j (modulo 2^32).
struct BlockCut {
  alignas(32) uint32_t t[kCountBlock];
  alignas(32) uint32_t q[kCountBlock];
  alignas(32) uint32_t sum[kCountBlock];
  uint64_t ends[kCountBlock / 64];
};

// What a cut keeps: everything; the ends and sums, but of t only the last photon's and of q
// the last two photons' (what a walk by interval ends needs after the block); or q of every
// photon and the last t, without the ends (a walk that counts each photon into its bin); or
// the same floors for a walk whose counts do not depend on the photons' order: the eight-lane
// cut stores the first 2h (h = n / 32 * 16) in the order of the lanes, four photons of the
// first half, then the four of the second half h photons on, and so on (one store per eight),
// the last four of 2h and those after in place; the four-lane cut keeps all in place.
enum class CutKeeps { kAll, kEnds, kFloors, kBins };

// The cut of photons from..n-1 one at a time, continuing the cut of 0..from-1 (t0: the
// ticks at the block's start).
inline void cut_block_plain(const uint32_t* e, const uint16_t* adc, uint32_t from, uint32_t n,
                            uint32_t t0, const LaneDivider& div, BlockCut* c) {
  uint32_t t = from > 0 ? c->t[from - 1] : t0;
  uint32_t q_prev = from > 0 ? c->q[from - 1] : 0;
  uint32_t s = from > 0 && adc != nullptr ? c->sum[from - 1] : 0;
  for (uint32_t j = from; j < n; ++j) {
    t += e[j];
    const uint32_t q = div(t);
    c->t[j] = t;
    c->q[j] = q;
    if (adc != nullptr) c->sum[j] = s += adc[j];
    if (q != q_prev) c->ends[j / 64] |= uint64_t{1} << (j % 64);
    q_prev = q;
  }
}

// The end of a cut: photons j..n-1 one at a time, and whether the cut is of use. `all` holds
// the bits of entries 0..j-1.
inline bool cut_block_end(const uint32_t* e, const uint16_t* adc, uint32_t j, uint32_t n,
                          uint32_t t0, uint32_t all, const LaneDivider& div, BlockCut* c) {
  static_assert(uint64_t{kCountBlock} << 19 <= uint64_t{1} << 30);
  for (uint32_t k = j; k < n; ++k) all |= e[k];
  cut_block_plain(e, adc, j, n, t0, div, c);
  // entries below 2^19 ticks cannot reach 2^31 in a block; others are summed
  if (all < (uint32_t{1} << 19) && t0 < (uint32_t{1} << 30)) return true;
  return block_fits(t0, block_span(e, n));
}

// The cut of the n <= kCountBlock entries at e (and their micro times at adc with kAdc),
// starting t0 < w ticks into the open interval (w < 2^31), four photons at a time where SSE2 is
// available. False when a time reaches 2^31 ticks or an entry escapes a long distance: the cut
// is then of no use. `kKeeps` says what it stores.
template <bool kAdc, CutKeeps kKeeps = CutKeeps::kAll>
inline bool cut_block_lanes4(const uint32_t* e, const uint16_t* adc, uint32_t n, uint32_t t0,
                             const LaneDivider& div, BlockCut* c) {
  static_assert(kKeeps != CutKeeps::kBins, "the lanes' order is the eight lanes'");
  std::fill(c->ends, c->ends + (n + 63) / 64, uint64_t{0});
  uint32_t j = 0;
#if defined(__SSE2__)
  const __m128i m = _mm_set1_epi32(static_cast<int>(div.m));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(div.shift));
  const __m128i zero = _mm_setzero_si128();
  __m128i t_last = _mm_set1_epi32(static_cast<int>(t0));  // all lanes: the last t so far
  __m128i q_last = zero;                                  // lane 3: the last q so far
  __m128i s_last = zero;
  __m128i wide = zero;  // the bits of all entries
  for (; j + 4 <= n;) {
    // the ends of up to 64 photons gathered in a register
    uint64_t bits = 0;
    const uint32_t word = j / 64;
    for (uint32_t g = 0; g < 16 && j + 4 <= n; ++g, j += 4) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j));
      wide = _mm_or_si128(wide, x);
      x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
      x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
      const __m128i t = _mm_add_epi32(x, t_last);
      t_last = _mm_shuffle_epi32(t, 0xFF);
      const __m128i even = _mm_srl_epi64(_mm_mul_epu32(t, m), shift);
      const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(t, 32), m), shift);
      const __m128i q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
      if constexpr (kKeeps != CutKeeps::kFloors) {
        const __m128i before = _mm_or_si128(_mm_slli_si128(q, 4), _mm_srli_si128(q_last, 12));
        const auto same = static_cast<uint32_t>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(q, before))));
        bits |= uint64_t{~same & 0xFu} << (4 * g);
      }
      q_last = q;
      if constexpr (kKeeps == CutKeeps::kAll)
        _mm_store_si128(reinterpret_cast<__m128i*>(c->t + j), t);
      if constexpr (kKeeps != CutKeeps::kEnds)
        _mm_store_si128(reinterpret_cast<__m128i*>(c->q + j), q);
      if constexpr (kAdc) {
        __m128i a = _mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(adc + j)), zero);
        a = _mm_add_epi32(a, _mm_slli_si128(a, 4));
        a = _mm_add_epi32(a, _mm_slli_si128(a, 8));
        const __m128i sum = _mm_add_epi32(a, s_last);
        s_last = _mm_shuffle_epi32(sum, 0xFF);
        _mm_store_si128(reinterpret_cast<__m128i*>(c->sum + j), sum);
      }
    }
    c->ends[word] = bits;
  }
  if constexpr (kKeeps != CutKeeps::kAll) {
    if (j >= 4) {  // the photons the rest continues from
      c->t[j - 1] = static_cast<uint32_t>(_mm_cvtsi128_si32(t_last));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c->q + j - 4), q_last);
    }
  }
  wide = _mm_or_si128(wide, _mm_srli_si128(wide, 8));
  wide = _mm_or_si128(wide, _mm_srli_si128(wide, 4));
  uint32_t all = static_cast<uint32_t>(_mm_cvtsi128_si32(wide));
#else
  uint32_t all = 0;
#endif
  return cut_block_end(e, kAdc ? adc : nullptr, j, n, t0, all, div, c);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QD_CUT_AVX2 1
// Whether this processor runs the eight-lane forms (asked once).
inline bool cut_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
// The same eight photons at a time (AVX2): the block's first and second halves in the two
// 128-bit lanes of a register. Each half keeps its running sums in its own lane, so no step
// crosses lanes; the second half starts from the sums of the first, taken beforehand. With
// kQuick the floors are taken by the float multiplication. 1 the cut, 0 of no use, -1 a time
// reached quick_limit (the float floors may be off).
template <bool kAdc, CutKeeps kKeeps, bool kQuick>
__attribute__((target("avx2"))) inline int cut_block_halves(const uint32_t* e,
                                                            const uint16_t* adc, uint32_t n,
                                                            uint32_t t0, const LaneDivider& div,
                                                            BlockCut* c) {
  constexpr bool kBits = kKeeps == CutKeeps::kAll || kKeeps == CutKeeps::kEnds;
  std::fill(c->ends, c->ends + (n + 63) / 64, uint64_t{0});
  const uint32_t h = n / 32 * 16;  // the length of each half: groups of 4 x 4 photons
  // the sums at the end of the first half
  uint32_t t_half = t0;
  uint32_t s_half = 0;
  {
    __m256i acc = _mm256_setzero_si256();
    __m256i acc_s = _mm256_setzero_si256();
    // h is a multiple of 16: two loads a step
    for (uint32_t j = 0; j < h; j += 16) {
      acc = _mm256_add_epi32(
          _mm256_add_epi32(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + j))),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + j + 8)));
      if constexpr (kAdc) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adc + j));
        acc_s = _mm256_add_epi32(
            _mm256_add_epi32(acc_s, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(a))),
            _mm256_cvtepu16_epi32(_mm256_extracti128_si256(a, 1)));
      }
    }
    alignas(32) uint32_t lanes[8];
    alignas(32) uint32_t lanes_s[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes_s), acc_s);
    for (uint32_t k = 0; k < 8; ++k) {
      t_half += lanes[k];
      s_half += lanes_s[k];
    }
  }
  const __m256i m = _mm256_set1_epi32(static_cast<int>(div.m));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(div.shift));
  const __m256 r = _mm256_set1_ps(div.r);
  const __m256i zero = _mm256_setzero_si256();
  __m256i t_last = _mm256_setr_epi32(int(t0), int(t0), int(t0), int(t0), int(t_half),
                                     int(t_half), int(t_half), int(t_half));
  const auto q_half = static_cast<int>(div(t_half));
  __m256i q_last = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, h > 0 ? q_half : 0);
  __m256i s_last = _mm256_setr_epi32(0, 0, 0, 0, int(s_half), int(s_half), int(s_half),
                                     int(s_half));
  __m256i wide = zero;  // the bits of all entries
  // the second half's entries, micro times and stores, indexed as the first half's
  const uint32_t* e2 = e + h;
  [[maybe_unused]] const uint16_t* adc2 = kAdc ? adc + h : nullptr;
  [[maybe_unused]] uint32_t* t2 = c->t + h;
  [[maybe_unused]] uint32_t* q2 = c->q + h;
  [[maybe_unused]] uint32_t* sum2 = c->sum + h;
  // the ends of each 16 photons of a half: one 16-bit piece of the little-endian words (h
  // and k are multiples of 16)
  [[maybe_unused]] auto* const ends = reinterpret_cast<unsigned char*>(c->ends);
  for (uint32_t k = 0; k < h; k += 16) {
    [[maybe_unused]] __m256i same[4];
    // the micro times of the 16 photons of each half: two groups from each load
    [[maybe_unused]] __m128i adc_lo[2];
    [[maybe_unused]] __m128i adc_hi[2];
    if constexpr (kAdc) {
      adc_lo[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adc + k));
      adc_lo[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adc + k + 8));
      adc_hi[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adc2 + k));
      adc_hi[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adc2 + k + 8));
    }
#pragma GCC unroll 4
    for (uint32_t g = 0; g < 4; ++g) {
      const uint32_t i = k + 4 * g;
      __m256i x = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(e2 + i)), 1);
      wide = _mm256_or_si256(wide, x);
      x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
      x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
      // the sums of the lanes first: the running time then waits for one addition only
      if constexpr (kKeeps == CutKeeps::kBins) asm("" : "+x"(x));
      const __m256i t = _mm256_add_epi32(x, t_last);
      t_last = _mm256_shuffle_epi32(t, 0xFF);
      __m256i q;
      if constexpr (kQuick) {
        q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(t), r));
      } else {
        const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(t, m), shift);
        const __m256i odd =
            _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(t, 32), m), shift);
        q = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
      }
      if constexpr (kBits) same[g] = _mm256_cmpeq_epi32(q, _mm256_alignr_epi8(q, q_last, 12));
      q_last = q;
      if constexpr (kKeeps == CutKeeps::kAll) {
        _mm_store_si128(reinterpret_cast<__m128i*>(c->t + i), _mm256_castsi256_si128(t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t2 + i),
                         _mm256_extracti128_si256(t, 1));
      }
      if constexpr (kKeeps == CutKeeps::kAll || kKeeps == CutKeeps::kFloors) {
        _mm_store_si128(reinterpret_cast<__m128i*>(c->q + i), _mm256_castsi256_si128(q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q2 + i),
                         _mm256_extracti128_si256(q, 1));
      }
      if constexpr (kKeeps == CutKeeps::kBins)
        _mm256_store_si256(reinterpret_cast<__m256i*>(c->q + 2 * i), q);
      if constexpr (kAdc) {
        const __m128i pair = g % 2 == 0 ? _mm_unpacklo_epi64(adc_lo[g / 2], adc_hi[g / 2])
                                        : _mm_unpackhi_epi64(adc_lo[g / 2], adc_hi[g / 2]);
        __m256i a = _mm256_cvtepu16_epi32(pair);
        a = _mm256_add_epi32(a, _mm256_slli_si256(a, 4));
        a = _mm256_add_epi32(a, _mm256_slli_si256(a, 8));
        const __m256i sum = _mm256_add_epi32(a, s_last);
        s_last = _mm256_shuffle_epi32(sum, 0xFF);
        _mm_store_si128(reinterpret_cast<__m128i*>(c->sum + i), _mm256_castsi256_si128(sum));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum2 + i),
                         _mm256_extracti128_si256(sum, 1));
      }
    }
    if constexpr (kBits) {
      // the 16 photons of each half in order: the first half's in the low 16 bits
      const __m256i b = _mm256_packs_epi16(_mm256_packs_epi32(same[0], same[1]),
                                           _mm256_packs_epi32(same[2], same[3]));
      const auto moved = ~static_cast<uint32_t>(_mm256_movemask_epi8(b));
      const auto first = static_cast<uint16_t>(moved);
      const auto second = static_cast<uint16_t>(moved >> 16);
      std::memcpy(ends + k / 8, &first, 2);
      std::memcpy(ends + (h + k) / 8, &second, 2);
    }
  }
  const auto t_end = static_cast<uint32_t>(_mm256_extract_epi32(t_last, 7));
  if constexpr (kKeeps != CutKeeps::kAll) {
    if (h > 0) {  // the photons the rest continues from
      c->t[2 * h - 1] = t_end;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c->q + 2 * h - 4),
                       _mm256_extracti128_si256(q_last, 1));
    }
  }
  __m128i w4 = _mm_or_si128(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
  w4 = _mm_or_si128(w4, _mm_srli_si128(w4, 8));
  w4 = _mm_or_si128(w4, _mm_srli_si128(w4, 4));
  const auto all = static_cast<uint32_t>(_mm_cvtsi128_si32(w4));
  if (!cut_block_end(e, kAdc ? adc : nullptr, 2 * h, n, t0, all, div, c)) return 0;
  // the times rise through the block (it fits): the last of the halves is their largest
  if (kQuick && h > 0 && t_end >= div.quick_limit) return -1;
  return 1;
}

// The eight-lane cut: by the float multiplication where the divider has it, else (or when a
// time reaches its limit) by the integer one.
template <bool kAdc, CutKeeps kKeeps = CutKeeps::kAll>
__attribute__((target("avx2"))) inline bool cut_block_lanes8(const uint32_t* e,
                                                             const uint16_t* adc, uint32_t n,
                                                             uint32_t t0, const LaneDivider& div,
                                                             BlockCut* c) {
  if (div.quick_limit != 0) {
    const int r = cut_block_halves<kAdc, kKeeps, true>(e, adc, n, t0, div, c);
    if (r >= 0) return r != 0;
  }
  return cut_block_halves<kAdc, kKeeps, false>(e, adc, n, t0, div, c) != 0;
}
#endif

// The cut of a block: eight lanes where the processor has AVX2, else four.
template <CutKeeps kKeeps = CutKeeps::kAll>
inline bool cut_block(const uint32_t* e, const uint16_t* adc, uint32_t n, uint32_t t0,
                      const LaneDivider& div, BlockCut* c) {
#if QD_CUT_AVX2
  if (cut_avx2()) {
    return adc != nullptr ? cut_block_lanes8<true, kKeeps>(e, adc, n, t0, div, c)
                          : cut_block_lanes8<false, kKeeps>(e, nullptr, n, t0, div, c);
  }
#endif
  // four lanes keep the floors in place, which serves kBins as well
  constexpr CutKeeps k4 = kKeeps == CutKeeps::kBins ? CutKeeps::kFloors : kKeeps;
  return adc != nullptr ? cut_block_lanes4<true, k4>(e, adc, n, t0, div, c)
                        : cut_block_lanes4<false, k4>(e, nullptr, n, t0, div, c);
}

// The interval open after a cut block of n photons, counted from the one open before it: the
// last photon's, except that the intervals the last photon's distance passed over wait for
// the next photon (the photon-by-photon walk closes them one at a time before it).
inline uint64_t open_at_end(const BlockCut& c, uint32_t n) {
  if ((c.ends[(n - 1) / 64] >> ((n - 1) % 64) & 1) == 0) return c.q[n - 1];
  return (n >= 2 ? uint64_t{c.q[n - 2]} : 0) + 1;
}

// The bin of the mean micro time of cnt photons whose micro times sum to `sum` (both taken as
// 32-bit signed): the mean rounded with a half down. A mean of at least 0 is rounded inline
// (its floor is its truncation), the others by round_fraction.
inline uint32_t mean_bin(uint32_t sum, uint32_t cnt) {
  const double x = double(static_cast<int32_t>(sum)) / double(static_cast<int32_t>(cnt));
  if (x >= 0.0) {
    const auto whole = static_cast<int64_t>(x);
    return static_cast<uint32_t>(whole + static_cast<int64_t>(x - double(whole) > 0.5));
  }
  return static_cast<uint32_t>(static_cast<int64_t>(qd::round_fraction(x)));
}

// Dividers by 2c for means of up to kFewPhotons photons: the multiplier and shift of
// LaneDivider(2c).
struct HalfDivider {
  uint32_t m = 0;
  uint32_t shift = 0;
};
inline constexpr uint32_t kFewPhotons = 512;
inline constexpr std::array<HalfDivider, kFewPhotons + 1> kHalfDividers = [] {
  std::array<HalfDivider, kFewPhotons + 1> d{};
  for (uint32_t c = 1; c <= kFewPhotons; ++c) {
    const LaneDivider div(2 * c);
    d[c] = HalfDivider{div.m, div.shift};
  }
  return d;
}();

// mean_bin by one multiplication where it can count (below kMeanBins): a mean s / c with
// s < 2^29 and 1 <= c <= kFewPhotons rounds (a half down) to (2s + c - 1) / (2c). Below
// kMeanBins the double quotient rounds to the same bin: s / c lies 0 or at least
// 1 / 2c >= 2^-10 from a half or a whole, far beyond the quotient's error there; at or above
// it both bins are at least kMeanBins.
inline constexpr uint32_t kMeanBins = 4096;
inline uint32_t mean_bin_few(uint32_t sum, uint32_t cnt) {
  static_assert(kFewPhotons <= 512);
  // cnt - 1 below 512 and sum below 2^29 in one test (cnt 0 wraps far above)
  if (((uint64_t{cnt} - 1) << 20 | sum) >= (uint64_t{1} << 29)) return mean_bin(sum, cnt);
  const HalfDivider& d = kHalfDividers[cnt];
  return static_cast<uint32_t>((uint64_t{2 * sum + cnt - 1} * d.m) >> d.shift);
}

}  // namespace tpxm
