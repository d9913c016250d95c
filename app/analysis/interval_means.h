// The intervals of a cut block at once (FILDA's blocks): the photons closing them and the
// running sums of micro times there gathered from the cut, then the bins of their mean micro
// times, rounded as mean_bin rounds them (a half down), eight intervals at a time where AVX2 is
// available.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "app/analysis/count_walk.h"

namespace tpxm {

// The photons that close intervals in a cut of n photons, in order from at[0] on, and the
// running sums there from sums[0] on; their number.
inline uint32_t gather_ends_plain(const BlockCut& c, uint32_t n, uint32_t* at,
                                  uint32_t* sums) {
  uint32_t k = 0;
  for (uint32_t base = 0; base < n; base += 64) {
    for (uint64_t bits = c.ends[base / 64]; bits != 0; bits &= bits - 1) {
      const uint32_t j = base + static_cast<uint32_t>(std::countr_zero(bits));
      at[k] = j;
      sums[k++] = c.sum[j];
    }
  }
  return k;
}
#if defined(__x86_64__) && defined(__GNUC__)
// The same with the first eight ends of each word taken without a test: at a photon rate of a
// tenth of the interval width a word holds about six, and a loop's exit would mispredict about
// once a word. The entries past a word's ends are written (at the word's last photon, whose
// sum the cut wrote) and then overwritten by the next word's or left unused: at (and sums)
// need 7 entries beyond the ends. Without kSums only the photons are gathered.
template <bool kSums>
__attribute__((target("popcnt,bmi"))) inline uint32_t gather_ends_words(const BlockCut& c,
                                                                      uint32_t n, uint32_t* at,
                                                                      uint32_t* sums) {
  uint32_t k = 0;
  for (uint32_t base = 0; base < n; base += 64) {
    uint64_t bits = c.ends[base / 64];
    const auto ends = static_cast<uint32_t>(std::popcount(bits));
    // past the word's ends: its last photon, within the block
    [[maybe_unused]] const uint32_t top = std::min(base + 63, n - 1) - base;
#pragma GCC unroll 8
    for (uint32_t u = 0; u < 8; ++u) {
      // without sums a photon past the word (base + 64) may be written
      const auto z = static_cast<uint32_t>(std::countr_zero(bits));
      const uint32_t j = base + (kSums ? std::min(z, top) : z);
      at[k + u] = j;
      if constexpr (kSums) sums[k + u] = c.sum[j];
      bits &= bits - 1;
      asm("" : "+r"(bits));  // no test of bits for 0 that would end the row early
    }
    for (uint32_t u = 8; u < ends; ++u) {
      const uint32_t j = base + static_cast<uint32_t>(std::countr_zero(bits));
      at[k + u] = j;
      if constexpr (kSums) sums[k + u] = c.sum[j];
      bits &= bits - 1;
    }
    k += ends;
  }
  return k;
}
inline uint32_t gather_ends_straight(const BlockCut& c, uint32_t n, uint32_t* at,
                                     uint32_t* sums) {
  return gather_ends_words<true>(c, n, at, sums);
}
// Where the processor runs the straight gathering.
inline bool gather_straight() {
  static const bool straight =
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  return straight;
}
#endif
// The gathering, without tests where the processor has POPCNT and BMI.
inline uint32_t gather_ends(const BlockCut& c, uint32_t n, uint32_t* at, uint32_t* sums) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (gather_straight()) return gather_ends_straight(c, n, at, sums);
#endif
  return gather_ends_plain(c, n, at, sums);
}

// The intervals closed in a block: interval i (0 <= i < k) holds the at[i + 1] - at[i] >= 1
// photons after photon at[i], whose micro times sum to sums[i + 1] - sums[i] (both modulo 2^32,
// so at[0] and sums[0] may lie before the block).
struct BlockIntervals {
  const uint32_t* at;
  const uint32_t* sums;
  uint32_t k;
};

// bins[i] for intervals from .. to - 1: the bin of the mean when below lim (lim <= kMeanBins),
// else `none`.
inline void interval_bins_plain(const BlockIntervals& v, uint32_t from, uint32_t to,
                                uint32_t lim, uint32_t none, uint32_t* bins) {
  for (uint32_t i = from; i < to; ++i) {
    const uint32_t b = mean_bin_few(v.sums[i + 1] - v.sums[i], v.at[i + 1] - v.at[i]);
    bins[i] = b < lim ? b : none;
  }
}

#if QD_CUT_AVX2
// The same by float division, eight intervals at a time. For a sum s < 2^21 and a count
// 1 <= c <= 2^21, the mean s / c rounded with a half down is floor(N / D) with N = 2s + c - 1
// and D = 2c. N and D are integers below 2^24, so exact as floats, and so is their float
// quotient where N / D is a whole m. Otherwise m < N / D <= m + 1 - 1 / D, and the rounding
// (monotone, m exact) stays at or above m; it reaches m + 1 only when m + 1 - N / D is within
// half a float step below m + 1, at most (m + 1) 2^-24, while D (m + 1) <= N + D =
// 2s + 3c - 1 < 5 * 2^21 < 2^24 keeps 1 / D above it. So the truncated quotient is the floor.
// It equals mean_bin's bin wherever either is below kMeanBins (as in mean_bin_few: with c up
// to 2^21 the mean lies 0 or at least 2^-22 from a half or a whole, far beyond the double
// quotient's error there). A group with a sum or count out of that range (or a count of 0) is
// taken one interval at a time. mean_bins8 gives the bins of eight counts (less one) and sums
// in that range: the bin where below the limit, else `nothing`.
__attribute__((target("avx2"))) inline __m256i mean_bins8(__m256i c1, __m256i sum,
                                                         __m256i limit, __m256i nothing) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 c1f = _mm256_cvtepi32_ps(c1);
  const __m256 cf = _mm256_add_ps(c1f, one);
  const __m256 sf = _mm256_cvtepi32_ps(sum);
  const __m256 n = _mm256_add_ps(_mm256_add_ps(sf, sf), c1f);
  const __m256i b = _mm256_cvttps_epi32(_mm256_div_ps(n, _mm256_add_ps(cf, cf)));
  return _mm256_blendv_epi8(nothing, b, _mm256_cmpgt_epi32(limit, b));
}
__attribute__((target("avx2"))) inline void interval_bins_lanes8(const BlockIntervals& v,
                                                                 uint32_t lim, uint32_t none,
                                                                 uint32_t* bins) {
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(lim));
  const __m256i nothing = _mm256_set1_epi32(static_cast<int>(none));
  const __m256i wide = _mm256_set1_epi32(~((1 << 21) - 1));
  const __m256i ones = _mm256_set1_epi32(1);
  const uint32_t* const at = v.at;
  const uint32_t* const sums = v.sums;
  const uint32_t k = v.k;
  uint32_t i = 0;
  for (; i + 8 <= k; i += 8) {
    // the counts less one: a count of 0 wraps out of range
    const __m256i c1 = _mm256_sub_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i + 1)),
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i)), ones));
    const __m256i sum = _mm256_sub_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 1)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)));
    if (!_mm256_testz_si256(_mm256_or_si256(c1, sum), wide)) {
      interval_bins_plain(v, i, i + 8, lim, none, bins);
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i),
                        mean_bins8(c1, sum, limit, nothing));
  }
  interval_bins_plain(v, i, k, lim, none, bins);
}

// The intervals of a block from its closing photons and the micro times themselves (in place of
// running sums that the cut would keep for every photon). Interval 0 holds the photons of the
// open interval before the block (their micro times summing to open_sum) and photons 0 ..
// at[1]; interval i > 0 the photons at[i] + 1 .. at[i + 1].
struct WindowIntervals {
  const uint16_t* adc;  // the block's micro times
  uint32_t readable;    // the micro times that may be read from adc on (at least the block's)
  uint32_t* at;         // at[0]: the photon before the open interval (earlier ones below 0)
  uint32_t k;           // the intervals closed: at[0 .. k] (at[k + 1 .. k + 8] are written)
  uint32_t open_sum;
};

// The micro times of photons from .. to - 1 summed (modulo 2^32).
inline uint32_t adc_sum(const uint16_t* adc, uint32_t from, uint32_t to) {
  uint32_t s = 0;
  for (uint32_t j = from; j < to; ++j) s += adc[j];
  return s;
}

// The masks of the windows: from kWindowOnes + 48 - c on, min(c, 16) ones for c <= 48 (the
// first window of c photons); from kWindowOnes + 64 - c on, c - 16 ones for 16 <= c <= 32
// (the second window) and none for c <= 16.
alignas(64) inline constexpr auto kWindowOnes = [] {
  std::array<int16_t, 80> a{};
  for (size_t i = 0; i < 48; ++i) a[i] = 1;
  return a;
}();

// Eight partial sums of the micro times of the first c <= 16 photons from `from` on, each taken
// less 2^15: pmaddwd multiplies signed words, so the top bit of each micro time is flipped and
// the caller adds 2^15 per photon back. The 16 words read must be readable.
__attribute__((target("avx2"))) inline __m256i window_partials(const uint16_t* from,
                                                              uint32_t c) {
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i w = _mm256_xor_si256(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), flip);
  return _mm256_madd_epi16(
      w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kWindowOnes.data() + 48 - c)));
}
// The eight lane sums of v[0..7], in the order of v.
__attribute__((target("avx2"))) inline __m256i lane_sums8(const __m256i* v) {
  const __m256i a = _mm256_hadd_epi32(_mm256_hadd_epi32(v[0], v[1]),
                                      _mm256_hadd_epi32(v[2], v[3]));
  const __m256i b = _mm256_hadd_epi32(_mm256_hadd_epi32(v[4], v[5]),
                                      _mm256_hadd_epi32(v[6], v[7]));
  return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                          _mm256_permute2x128_si256(a, b, 0x31));
}
// The sums of eight windows of 16 micro times from adc + at[l] on (less 2^15 each, as
// window_partials), each masked by mask + at[l] - at[l + 1].
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i window_sums8(
    const uint16_t* adc, const uint32_t* at, const int16_t* mask) {
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  __m256i part[8];
#pragma GCC unroll 8
  for (uint32_t l = 0; l < 8; ++l) {
    const int64_t from = at[l];
    const int64_t to = at[l + 1];
    const __m256i w = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adc + from)), flip);
    part[l] = _mm256_madd_epi16(
        w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + (from - to))));
  }
  return lane_sums8(part);
}
// The second windows of intervals of up to 32 photons (out of line: seldom needed).
[[gnu::noinline]] __attribute__((target("avx2"))) inline __m256i window_sums8_second(
    const uint16_t* adc, const uint32_t* at) {
  return window_sums8(adc, at, kWindowOnes.data() + 64);
}

// The micro times of the c photons from `from` on, by one window where c <= 16 and 16 words
// are readable there (`room`).
__attribute__((target("avx2"))) inline uint32_t window_sum16(const uint16_t* from, uint32_t c,
                                                            uint32_t room) {
  if (c > 16 || room < 16) return adc_sum(from, 0, c);
  const __m256i p = window_partials(from, c);
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 8));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 4));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(x)) + (c << 15);
}

// The sum of interval i's micro times (interval 0's photons in the block by one window where
// they fit).
__attribute__((target("avx2"))) inline uint32_t window_sum(const WindowIntervals& v,
                                                          uint32_t i) {
  if (i == 0) return v.open_sum + window_sum16(v.adc, v.at[1] + 1, v.readable);
  return adc_sum(v.adc, v.at[i] + 1, v.at[i + 1] + 1);
}

// bins[i] for intervals from .. to - 1, one at a time, as interval_bins_plain.
__attribute__((target("avx2"))) inline void window_bins_plain(const WindowIntervals& v,
                                                             uint32_t from, uint32_t to,
                                                             uint32_t lim, uint32_t none,
                                                             uint32_t* bins) {
  for (uint32_t i = from; i < to; ++i) {
    const uint32_t b = mean_bin_few(window_sum(v, i), v.at[i + 1] - v.at[i]);
    bins[i] = b < lim ? b : none;
  }
}

// The bins of the intervals (as interval_bins) by windows, eight intervals at a time: each
// interval's micro times summed by one masked multiplication of the 16 from its first photon
// on, a second window in a group with more than 16 photons in an interval, and the group one
// interval at a time when one holds more than 32 or a window would reach past the readable
// micro times. The last group is filled with intervals of one photon after at[k] (at[k + 1 ..
// k + 8] are overwritten; their bins, past k, are written and left unused: bins needs 7
// entries beyond k). The sums stay below 32 * 2^16 < 2^21, in the range of mean_bins8.
__attribute__((target("avx2"))) inline void window_bins_lanes8(const WindowIntervals& v,
                                                               uint32_t lim, uint32_t none,
                                                               uint32_t* bins) {
  uint32_t* const at = v.at;
  const uint16_t* const adc = v.adc;
  const uint32_t k = v.k;
  if (k == 0) return;
  window_bins_plain(v, 0, 1, lim, none, bins);
  for (uint32_t m = 1; m <= 8; ++m) at[k + m] = at[k] + m;
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(lim));
  const __m256i nothing = _mm256_set1_epi32(static_cast<int>(none));
  const __m256i ones = _mm256_set1_epi32(1);
  const __m256i over16 = _mm256_set1_epi32(~15);
  const __m256i over32 = _mm256_set1_epi32(~31);
  for (uint32_t i = 1; i < k; i += 8) {
    const __m256i c1 = _mm256_sub_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i + 1)),
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i)), ones));
    if (!_mm256_testz_si256(c1, over32) || at[i + 7] + 17 > v.readable) [[unlikely]] {
      window_bins_plain(v, i, std::min(i + 8, k), lim, none, bins);
      continue;
    }
    __m256i sum = window_sums8(adc + 1, at + i, kWindowOnes.data() + 48);
    if (!_mm256_testz_si256(c1, over16)) [[unlikely]] {
      if (at[i + 7] + 33 > v.readable) {
        window_bins_plain(v, i, std::min(i + 8, k), lim, none, bins);
        continue;
      }
      sum = _mm256_add_epi32(sum, window_sums8_second(adc + 17, at + i));
    }
    // the flipped top bits: 2^15 for each photon
    const __m256i c = _mm256_add_epi32(c1, ones);
    sum = _mm256_add_epi32(sum, _mm256_slli_epi32(c, 15));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i),
                        mean_bins8(c1, sum, limit, nothing));
  }
}

#endif

// The bins of the block's intervals: eight lanes where the processor has AVX2.
inline void interval_bins(const BlockIntervals& v, uint32_t lim, uint32_t none,
                          uint32_t* bins) {
#if QD_CUT_AVX2
  if (cut_avx2()) {
    interval_bins_lanes8(v, lim, none, bins);
    return;
  }
#endif
  interval_bins_plain(v, 0, v.k, lim, none, bins);
}

}  // namespace tpxm
