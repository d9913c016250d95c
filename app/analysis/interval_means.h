// The bins of the mean micro times of a block's intervals at once (FILDA's blocks): the means
// rounded as mean_bin rounds them (a half down), eight intervals at a time where AVX2 is
// available.
#pragma once

#include <cstdint>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "app/analysis/count_walk.h"

namespace tpxm {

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
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    interval_bins_lanes8(v, lim, none, bins);
    return;
  }
#endif
  interval_bins_plain(v, 0, v.k, lim, none, bins);
}

}  // namespace tpxm
