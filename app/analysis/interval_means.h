// The intervals of a cut block at once (FILDA's blocks): the photons closing them and the
// running sums of micro times there gathered from the cut, then the bins of their mean micro
// times, rounded as mean_bin rounds them (a half down), eight intervals at a time where AVX2 is
// available.
#pragma once

#include <algorithm>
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
// sum the cut wrote) and then overwritten by the next word's or left unused: at and sums need
// 7 entries beyond the ends.
__attribute__((target("popcnt,bmi"))) inline uint32_t gather_ends_straight(
    const BlockCut& c, uint32_t n, uint32_t* at, uint32_t* sums) {
  uint32_t k = 0;
  for (uint32_t base = 0; base < n; base += 64) {
    uint64_t bits = c.ends[base / 64];
    const auto ends = static_cast<uint32_t>(std::popcount(bits));
    // past the word's ends: its last photon, within the block
    const uint32_t top = std::min(base + 63, n - 1) - base;
#pragma GCC unroll 8
    for (uint32_t u = 0; u < 8; ++u) {
      const uint32_t j = base + std::min(static_cast<uint32_t>(std::countr_zero(bits)), top);
      at[k + u] = j;
      sums[k + u] = c.sum[j];
      bits &= bits - 1;
      asm("" : "+r"(bits));  // no test of bits for 0 that would end the row early
    }
    for (uint32_t u = 8; u < ends; ++u) {
      const uint32_t j = base + static_cast<uint32_t>(std::countr_zero(bits));
      at[k + u] = j;
      sums[k + u] = c.sum[j];
      bits &= bits - 1;
    }
    k += ends;
  }
  return k;
}
#endif
// The gathering, without tests where the processor has POPCNT and BMI.
inline uint32_t gather_ends(const BlockCut& c, uint32_t n, uint32_t* at, uint32_t* sums) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool straight =
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  if (straight) return gather_ends_straight(c, n, at, sums);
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
// taken one interval at a time.
__attribute__((target("avx2"))) inline void interval_bins_lanes8(const BlockIntervals& v,
                                                                 uint32_t lim, uint32_t none,
                                                                 uint32_t* bins) {
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(lim));
  const __m256i nothing = _mm256_set1_epi32(static_cast<int>(none));
  const __m256i wide = _mm256_set1_epi32(~((1 << 21) - 1));
  const __m256i ones = _mm256_set1_epi32(1);
  const __m256 one = _mm256_set1_ps(1.0f);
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
    const __m256 c1f = _mm256_cvtepi32_ps(c1);
    const __m256 cf = _mm256_add_ps(c1f, one);
    const __m256 sf = _mm256_cvtepi32_ps(sum);
    const __m256 n = _mm256_add_ps(_mm256_add_ps(sf, sf), c1f);
    const __m256i b = _mm256_cvttps_epi32(_mm256_div_ps(n, _mm256_add_ps(cf, cf)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i),
                        _mm256_blendv_epi8(nothing, b, _mm256_cmpgt_epi32(limit, b)));
  }
  interval_bins_plain(v, i, k, lim, none, bins);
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
