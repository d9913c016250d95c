// The TCSPC and multiscaler decay batches as vector merges (see decay_merge.h).
#include "app/analysis/decay_merge.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QD_DECAY_MERGE 1
#endif

namespace tpxm {

namespace {

constexpr uint32_t kChains = 4;  // independent chains of the search
constexpr uint32_t kCut = kMergePhotons / kChains;  // photons of a chain
constexpr uint32_t kBlocks = kMergePhotons / 8;
// Photon distances up to 2^19 keep a batch's times below 2^30; reference distances up to 2^26
// keep the events read below 2^31 (the search stops at the first event after the last photon).
constexpr uint32_t kPhotonDistMax = 1u << 19;
constexpr uint32_t kRefDistMax = 1u << 26;
constexpr int64_t kTimeMax = int64_t{1} << 30;
constexpr uint32_t kMaxRefs = 8 * kMergePhotons;

void size_scratch(MergeScratch* s) {
  if (s->ph.size() >= kMergePhotons + 8) return;
  s->ph.resize(kMergePhotons + 8);
  s->next.resize(kMergePhotons + 16);
  s->index.resize(kMaxRefs + 8 + kMergeSentinels);  // photons (TCSPC) or sweep starts
  s->off.resize(kMergePhotons + 8);
  s->ties.resize(kBlocks);
  s->ref.resize(kMaxRefs + 8 + kMergeSentinels);
  s->ref_cap = kMaxRefs;
}

}  // namespace

#if defined(QD_DECAY_MERGE)

namespace {

#define QD_MERGE_TARGET __attribute__((target("avx2,bmi2,popcnt")))

// Inclusive prefix sums of eight 32-bit lanes.
QD_MERGE_TARGET inline __m256i prefix8(__m256i x) {
  x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
  x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
  const __m256i top = _mm256_shuffle_epi32(x, 0xFF);
  return _mm256_add_epi32(x, _mm256_permute2x128_si256(top, top, 0x08));
}

// The lanes of x whose bit is set in mask, moved to the front.
QD_MERGE_TARGET inline __m256i pack_lanes(__m256i x, uint32_t mask) {
  const uint64_t spread = _pdep_u64(mask, 0x0101010101010101ull) * 0xFF;
  const uint64_t idx = _pext_u64(0x0706050403020100ull, spread);
  return _mm256_permutevar8x32_epi32(x, _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(idx))));
}

// Per photon of p the events of the window v before it: its event's place in the window.
QD_MERGE_TARGET inline __m256i place(__m256i p, const int32_t* v) {
  __m256i cnt = _mm256_setzero_si256();
  for (int m = 0; m < 8; ++m)
    cnt = _mm256_sub_epi32(cnt, _mm256_cmpgt_epi32(p, _mm256_set1_epi32(v[m])));
  return cnt;
}

// The same for a window w whose last event lies at or after every photon of p: a binary search
// of three steps per photon.
QD_MERGE_TARGET inline __m256i place_sorted(__m256i p, __m256i w) {
  const __m256i four = _mm256_set1_epi32(4), two = _mm256_set1_epi32(2),
                one = _mm256_set1_epi32(1), three = _mm256_set1_epi32(3);
  __m256i b = _mm256_and_si256(_mm256_cmpgt_epi32(p, _mm256_permutevar8x32_epi32(w, three)), four);
  b = _mm256_add_epi32(b, _mm256_and_si256(_mm256_cmpgt_epi32(p, _mm256_permutevar8x32_epi32(
                                               w, _mm256_add_epi32(b, one))),
                                           two));
  return _mm256_add_epi32(
      b, _mm256_and_si256(_mm256_cmpgt_epi32(p, _mm256_permutevar8x32_epi32(w, b)), one));
}

// The events of window v before photon time x.
QD_MERGE_TARGET inline uint32_t before(int32_t x, __m256i v) {
  return uint32_t(__builtin_popcount(uint32_t(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(x), v))))));
}

// The search of photons k..k+7 of a chain whose window starts at event *c (at or before the
// event of photon k): each photon's event time and index. The window's start is the chain's
// only carried value, and its next value depends on one load and one compare.
QD_MERGE_TARGET inline void search_block(const int32_t* t, const int32_t* ph, uint32_t k,
                                         uint32_t* c, int32_t* next, int32_t* index) {
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ph + k));
  const int32_t* w = t + *c;
  const __m256i win = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
  const uint32_t adv = before(ph[k + 7], win);
  __m256i cnt = adv < 8 ? place_sorted(p, win) : place(p, w);
  __m256i nxt = _mm256_permutevar8x32_epi32(win, cnt);
  __m256i at = _mm256_add_epi32(_mm256_set1_epi32(int32_t(*c)), cnt);
  *c += adv;
  if (adv == 8) [[unlikely]] {
    // more than seven events before the block's last photon: the windows after this one serve
    // the photons past it
    uint32_t more = 8;
    while (more == 8) {
      const __m256i open = _mm256_cmpeq_epi32(cnt, _mm256_set1_epi32(8));
      const int32_t* v = t + *c;
      const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
      cnt = place(p, v);
      more = before(ph[k + 7], wv);
      nxt = _mm256_blendv_epi8(nxt, _mm256_permutevar8x32_epi32(wv, cnt), open);
      at = _mm256_blendv_epi8(at, _mm256_add_epi32(_mm256_set1_epi32(int32_t(*c)), cnt), open);
      *c += more;
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(next + k), nxt);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + k), at);
}

QD_MERGE_TARGET bool times_avx2(const TcspcMergeIn& in, MergeScratch* s) {
  int32_t* ph = s->ph.data();
  __m256i carry = _mm256_setzero_si256(), big = _mm256_setzero_si256();
  const __m256i seven = _mm256_set1_epi32(7);
  // sixteen photons a step: the carry between steps is the only chain
  for (uint32_t k = 0; k < kMergePhotons; k += 16) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.e + k));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.e + k + 8));
    big = _mm256_max_epu32(big, _mm256_max_epu32(x0, x1));
    const __m256i v0 = prefix8(x0);
    const __m256i v1 = _mm256_add_epi32(prefix8(x1), _mm256_permutevar8x32_epi32(v0, seven));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ph + k), _mm256_add_epi32(v0, carry));
    const __m256i w1 = _mm256_add_epi32(v1, carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ph + k + 8), w1);
    carry = _mm256_permutevar8x32_epi32(w1, seven);
  }
  const __m256i limit = _mm256_set1_epi32(int32_t(kPhotonDistMax));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(big, limit), limit)) != -1)
    return false;

  const int64_t base = in.d + in.ref_extra;
  if (in.d < -kTimeMax || in.d > kTimeMax || in.ref_extra < 0 || base > kTimeMax || in.rt < 0 ||
      in.rt > kTimeMax)
    return false;
  const int32_t last = ph[kMergePhotons - 1];
  int32_t* t = s->ref.data();
  t[0] = int32_t(in.d);
  uint32_t n = 1, at = 0;
  __m256i acc = _mm256_set1_epi32(int32_t(base));
  __m256i zero_seen = _mm256_setzero_si256();
  const __m256i high = _mm256_set1_epi32(~int32_t(kRefDistMax - 1));
  int32_t tlast = t[0];
  while (n == 1 || tlast <= last) {
    if (n + 8 > s->ref_cap) return false;
    if (at + 8 <= in.refs) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.r + at));
      if (!_mm256_testz_si256(x, high)) return false;
      zero_seen = _mm256_or_si256(zero_seen, _mm256_cmpeq_epi32(x, _mm256_setzero_si256()));
      const __m256i v = _mm256_add_epi32(prefix8(x), acc);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + n), v);
      acc = _mm256_permutevar8x32_epi32(v, seven);
      tlast = _mm256_extract_epi32(v, 7);
      n += 8;
      at += 8;
    } else if (at < in.refs) {
      const uint32_t x = in.r[at++];
      if (x == 0 || x >= kRefDistMax) return false;
      tlast = _mm256_extract_epi32(acc, 0) + int32_t(x);
      acc = _mm256_set1_epi32(tlast);
      t[n++] = tlast;
    } else {
      return false;
    }
  }
  // two events at one time need the event indices the merge does not keep
  if (!_mm256_testz_si256(zero_seen, zero_seen) || t[1] <= t[0]) return false;
  for (uint32_t k = 0; k < kMergeSentinels; ++k) t[n + k] = INT32_MAX;
  s->nref = n;
  return true;
}

QD_MERGE_TARGET uint32_t rank_avx2(const TcspcMergeIn& in, MergeScratch* s, uint32_t* last_ref) {
  const int32_t* t = s->ref.data();
  const int32_t* ph = s->ph.data();
  // next[-1]: the current event, the one of the photon before the batch
  int32_t* next = s->next.data() + 8;
  int32_t* index = s->index.data();
  next[-1] = t[0];
  // the search: four chains over the quarters of the batch, each from the event of the photon
  // before its quarter
  uint32_t c[kChains] = {};
  for (uint32_t q = 1; q < kChains; ++q)
    c[q] = uint32_t(std::lower_bound(t, t + s->nref, ph[q * kCut - 1]) - t);
  for (uint32_t k = 0; k < kCut; k += 8) {
#pragma GCC unroll 8
    for (uint32_t q = 0; q < kChains; ++q) search_block(t, ph, k + q * kCut, &c[q], next, index);
  }
  *last_ref = c[kChains - 1];

  // the photons that start a period, their offsets, the counted ones packed
  const __m256i rt = _mm256_set1_epi32(int32_t(in.rt));
  const __m256i cb = _mm256_set1_epi32(int32_t(std::min<uint64_t>(in.counted_below, INT32_MAX)));
  const __m256i multi = _mm256_set1_epi32(in.multi != 0 ? -1 : 0);
  const __m256i minus1 = _mm256_set1_epi32(-1);
  uint32_t* out = s->off.data();
  uint8_t* ties = s->ties.data();
  uint32_t m = 0, starts = 0;
  for (uint32_t k = 0; k < kMergePhotons; k += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ph + k));
    const __m256i nxt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + k));
    const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + k - 1));
    const __m256i not_start = _mm256_cmpgt_epi32(prev, p);
    const __m256i d = _mm256_sub_epi32(nxt, p);
    ties[k / 8] = uint8_t(_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(d, _mm256_setzero_si256()))));
    const __m256i off = _mm256_sub_epi32(rt, d);
    const __m256i inside =
        _mm256_and_si256(_mm256_cmpgt_epi32(cb, off), _mm256_cmpgt_epi32(off, minus1));
    const __m256i counted = _mm256_andnot_si256(_mm256_andnot_si256(multi, not_start), inside);
    starts += 8 - uint32_t(__builtin_popcount(
                      uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(not_start)))));
    const uint32_t mask = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(counted)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + m), pack_lanes(off, mask));
    m += uint32_t(__builtin_popcount(mask));
  }
  s->packed = m;
  return starts;
}

// The multiscaler search of photons k..k+7 of a chain whose window starts at sweep *c (at or
// before photon k): the start of each photon's sweep, the last one at or before it.
QD_MERGE_TARGET inline void sweep_block(const int32_t* sw, const int32_t* ph, uint32_t k,
                                        uint32_t* c, int32_t* start) {
  const __m256i p1 = _mm256_add_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ph + k)), _mm256_set1_epi32(1));
  const __m256i one = _mm256_set1_epi32(1);
  const int32_t* w = sw + *c;
  const __m256i win = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
  const uint32_t adv = before(ph[k + 7] + 1, win);  // 1 at least
  __m256i cnt = adv < 8 ? place_sorted(p1, win) : place(p1, w);
  __m256i st = _mm256_permutevar8x32_epi32(win, _mm256_sub_epi32(cnt, one));
  *c += adv - 1;
  if (adv == 8) [[unlikely]] {
    // more than seven sweeps start up to the block's last photon: windows from the last start
    // found serve the photons past it
    uint32_t more = 8;
    while (more == 8) {
      const __m256i open = _mm256_cmpeq_epi32(cnt, _mm256_set1_epi32(8));
      const int32_t* v = sw + *c;
      const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
      cnt = _mm256_blendv_epi8(one, place(p1, v), open);
      more = before(ph[k + 7] + 1, wv);
      st = _mm256_blendv_epi8(st, _mm256_permutevar8x32_epi32(wv, _mm256_sub_epi32(cnt, one)),
                              open);
      *c += more - 1;
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(start + k), st);
}

// Photon times of a multiscaler batch: photon 0 at a, photon k e[k] after photon k - 1.
QD_MERGE_TARGET bool msc_photon_times(const uint32_t* e, int64_t a, int32_t* ph) {
  // photon times stay below 2^28 + 2^30, the events read up to 2^29 further
  if (a < 0 || a > kTimeMax / 4) return false;
  __m256i carry = _mm256_setzero_si256(), big = _mm256_setzero_si256();
  const __m256i seven = _mm256_set1_epi32(7);
  for (uint32_t k = 0; k < kMergePhotons; k += 8) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + k));
    if (k == 0) x = _mm256_blend_epi32(x, _mm256_set1_epi32(int32_t(a)), 0x01);
    big = _mm256_max_epu32(big, k == 0 ? _mm256_blend_epi32(x, big, 0x01) : x);
    const __m256i v = _mm256_add_epi32(prefix8(x), carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ph + k), v);
    carry = _mm256_permutevar8x32_epi32(v, seven);
  }
  const __m256i limit = _mm256_set1_epi32(int32_t(kPhotonDistMax));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(big, limit), limit)) == -1;
}

// The sweep starts of a multiscaler batch up to the first reference event after its last
// photon: sw[0] = 0 the current one, then each event at least rt after the previous start;
// at[k] the index in r of the event of start k. The number of starts at or before the last
// photon, 0 when the batch does not fit.
QD_MERGE_TARGET uint32_t msc_sweeps(const MscMergeIn& in, int32_t last, MergeScratch* s) {
  int32_t* sw = s->ref.data();
  int32_t* at = s->index.data();
  const auto rt = int32_t(in.rt);
  const __m256i rtv = _mm256_set1_epi32(rt);
  const __m256i high = _mm256_set1_epi32(~int32_t(kRefDistMax - 1));
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  sw[0] = 0;
  at[0] = -1;
  uint32_t ns = 1, j = 0;
  int32_t start = 0, racc = 0;
  while (racc <= last) {
    if (ns + 8 > s->ref_cap) return 0;
    if (j + 8 <= in.refs) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.r + j));
      if (!_mm256_testz_si256(x, high)) return 0;
      const __m256i v = _mm256_add_epi32(prefix8(x), _mm256_set1_epi32(racc));
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(x, rtv), x)) == -1) {
        // events at least rt apart each start a sweep
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sw + ns), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + ns),
                            _mm256_add_epi32(lane, _mm256_set1_epi32(int32_t(j))));
        ns += 8;
        start = _mm256_extract_epi32(v, 7);
      } else {
        alignas(32) int32_t tv[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tv), v);
        for (uint32_t q = 0; q < 8; ++q) {
          const uint32_t take = uint32_t(tv[q] - start >= rt);
          sw[ns] = tv[q];
          at[ns] = int32_t(j + q);
          ns += take;
          start = take != 0 ? tv[q] : start;
        }
      }
      racc = _mm256_extract_epi32(_mm256_permutevar8x32_epi32(v, seven), 0);
      j += 8;
    } else if (j < in.refs) {
      const uint32_t x = in.r[j];
      if (x >= kRefDistMax) return 0;
      racc += int32_t(x);
      const uint32_t take = uint32_t(racc - start >= rt);
      sw[ns] = racc;
      at[ns] = int32_t(j);
      ns += take;
      start = take != 0 ? racc : start;
      ++j;
    } else {
      return 0;
    }
  }
  while (ns > 1 && sw[ns - 1] > last) --ns;
  for (uint32_t k = 0; k < kMergeSentinels; ++k) sw[ns + k] = INT32_MAX;
  return ns < 2 ? 0 : ns;
}

// Each photon's sweep start by the search; the offsets of the first n photons since their
// starts, the counted ones packed.
QD_MERGE_TARGET void msc_search(uint32_t n, uint32_t ns, uint64_t counted_below,
                                MergeScratch* s) {
  const int32_t* sw = s->ref.data();
  const int32_t* ph = s->ph.data();
  int32_t* start = s->next.data() + 8;
  uint32_t c[kChains] = {};
  for (uint32_t q = 1; q < kChains; ++q)
    c[q] = uint32_t(std::upper_bound(sw, sw + ns, ph[q * kCut - 1]) - sw) - 1;
  for (uint32_t k = 0; k < kCut; k += 8) {
#pragma GCC unroll 8
    for (uint32_t q = 0; q < kChains; ++q) sweep_block(sw, ph, k + q * kCut, &c[q], start);
  }
  const __m256i cb = _mm256_set1_epi32(int32_t(std::min<uint64_t>(counted_below, INT32_MAX)));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i nv = _mm256_set1_epi32(int32_t(n));
  uint32_t* out = s->off.data();
  uint32_t m = 0;
  for (uint32_t k = 0; k < n; k += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ph + k));
    const __m256i st = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + k));
    const __m256i off = _mm256_sub_epi32(p, st);
    const __m256i walked =
        _mm256_cmpgt_epi32(nv, _mm256_add_epi32(lane, _mm256_set1_epi32(int32_t(k))));
    const __m256i counted = _mm256_and_si256(_mm256_cmpgt_epi32(cb, off), walked);
    const uint32_t mask = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(counted)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + m), pack_lanes(off, mask));
    m += uint32_t(__builtin_popcount(mask));
  }
  s->packed = m;
}

QD_MERGE_TARGET bool msc_avx2(const MscMergeIn& in, MergeScratch* s, MscMergeOut* out) {
  if (in.rt < 1 || in.rt > kTimeMax) return false;
  int32_t* ph = s->ph.data();
  if (!msc_photon_times(in.e, in.a, ph)) return false;
  const int32_t last = ph[kMergePhotons - 1];
  const uint32_t ns = msc_sweeps(in, last, s);
  if (ns == 0) return false;
  const uint32_t h = ns - 1;  // the sweep where the batch hands over
  const int32_t hs = s->ref[h];
  const auto n = uint32_t(std::lower_bound(ph, ph + kMergePhotons, hs) - ph);
  msc_search(n, ns, in.counted_below, s);
  out->photons = n;
  out->refs_used = uint32_t(s->index[h]) + 1;
  out->a = int64_t(ph[n]) - hs;
  out->sweeps = h;
  return true;
}

}  // namespace

bool decay_merge_available() {
  static const bool ok = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                         __builtin_cpu_supports("popcnt");
  return ok;
}

bool tcspc_merge_times(const TcspcMergeIn& in, MergeScratch* s) {
  size_scratch(s);
  return times_avx2(in, s);
}

uint32_t tcspc_merge_rank(const TcspcMergeIn& in, MergeScratch* s, uint32_t* last_ref) {
  return rank_avx2(in, s, last_ref);
}

bool msc_merge_batch(const MscMergeIn& in, const TickDivider& div, MergeScratch* s,
                     uint32_t* sub, uint32_t stride, MscMergeOut* out) {
  if (!decay_merge_available()) return false;
  size_scratch(s);
  if (!msc_avx2(in, s, out)) return false;
  merge_count(*s, div, sub, stride);
  return true;
}

#else

bool decay_merge_available() { return false; }
bool msc_merge_batch(const MscMergeIn&, const TickDivider&, MergeScratch*, uint32_t*, uint32_t,
                     MscMergeOut*) {
  return false;
}
bool tcspc_merge_times(const TcspcMergeIn&, MergeScratch* s) {
  size_scratch(s);
  return false;
}
uint32_t tcspc_merge_rank(const TcspcMergeIn&, MergeScratch*, uint32_t* last_ref) {
  *last_ref = 0;
  return 0;
}

#endif

namespace {

template <TickDivKind K>
void count_packed(const MergeScratch& s, const TickDivider& div, uint32_t* sub,
                  uint32_t stride) {
  uint32_t* h0 = sub;
  uint32_t* h1 = sub + stride;
  uint32_t* h2 = sub + 2 * size_t(stride);
  uint32_t* h3 = sub + 3 * size_t(stride);
  const uint32_t* o = s.off.data();
  const uint32_t n = s.packed;
  uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    ++h0[divide_ticks<K>(div, o[k])];
    ++h1[divide_ticks<K>(div, o[k + 1])];
    ++h2[divide_ticks<K>(div, o[k + 2])];
    ++h3[divide_ticks<K>(div, o[k + 3])];
  }
  for (; k < n; ++k) ++h0[divide_ticks<K>(div, o[k])];
}

}  // namespace

void merge_count(const MergeScratch& s, const TickDivider& div, uint32_t* sub, uint32_t stride) {
  switch (div.kind) {
    case TickDivKind::kOne: count_packed<TickDivKind::kOne>(s, div, sub, stride); return;
    case TickDivKind::kReciprocal:
      count_packed<TickDivKind::kReciprocal>(s, div, sub, stride);
      return;
    case TickDivKind::kDivide: break;
  }
  count_packed<TickDivKind::kDivide>(s, div, sub, stride);
}

void tcspc_merge_fix(const TcspcMergeIn& in, const MergeScratch& s, const TickDivider& div,
                     uint32_t last_ref, uint32_t starts, uint32_t* sub, TcspcMergeOut* out) {
  const int32_t* t = s.ref.data();
  const int32_t* ph = s.ph.data();
  const int32_t* next = s.next.data() + 8;  // next[-1]: the current event before the batch
  const int64_t rt = in.rt;
  const auto counted = [&](bool start, int64_t d, uint64_t* off) {
    *off = uint64_t(rt - d);
    return (start || in.multi != 0) && *off < in.counted_below;
  };
  // photons walked here: [.., walked) with the walk's event index c after photon walked - 1
  uint32_t walked = 0, c = 0;
  bool last_start = false;
  // the tie masks of eight blocks at a time (x86 byte order): bit k of the word is photon k of
  // its 64
  for (uint32_t b = 0; b < kBlocks; b += 8) {
    uint64_t bits = 0;
    std::memcpy(&bits, s.ties.data() + b, sizeof bits);
    while (bits != 0) {
      const uint32_t k = b * 8 + uint32_t(__builtin_ctzll(bits));
      bits &= bits - 1;
      // an event before the photon was the current one: the walk takes the photon's own event,
      // as the merge did
      if (k < walked || next[ptrdiff_t(k) - 1] < ph[k]) continue;
      if (k > walked || k == 0)
        c = k == 0 ? 0 : uint32_t(s.index[k - 1]);
      uint32_t q = k;
      for (;;) {
        const int32_t p = ph[q];
        const bool fast_start = next[ptrdiff_t(q) - 1] <= p;
        uint64_t off = 0;
        if (counted(fast_start, int64_t(next[q]) - p, &off)) --sub[divide_ticks(div, off)];
        const bool start = t[c] <= p;
        if (start) {
          ++c;
          while (t[c] < p) ++c;
        }
        if (counted(start, int64_t(t[c]) - p, &off)) ++sub[divide_ticks(div, off)];
        starts = starts + uint32_t(start) - uint32_t(fast_start);
        last_start = start;
        ++q;
        if (t[c] == next[q - 1] || q == kMergePhotons) break;
      }
      walked = q;
    }
  }
  const uint32_t l = kMergePhotons - 1;
  if (walked != kMergePhotons) {
    c = last_ref;
    last_start = next[l - 1] <= ph[l];
  }
  out->d = int64_t(t[c]) - ph[l];
  out->refs_used = c;
  out->last_start = last_start;
  out->starts = starts;
}

bool tcspc_merge_batch(const TcspcMergeIn& in, const TickDivider& div, MergeScratch* s,
                       uint32_t* sub, uint32_t stride, TcspcMergeOut* out) {
  if (!decay_merge_available() || !tcspc_merge_times(in, s)) return false;
  uint32_t last_ref = 0;
  const uint32_t starts = tcspc_merge_rank(in, s, &last_ref);
  merge_count(*s, div, sub, stride);
  tcspc_merge_fix(in, *s, div, last_ref, starts, sub, out);
  return true;
}

}  // namespace tpxm
