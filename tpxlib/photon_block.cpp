// The record decoders of every FIFO type and their block forms: a record-by-record loop for
// the rare records and, for runs of plain photons, straight-line paths (vector instructions
// where the machine has them) that give the same records and state.
#include "tpxlib/photon_block.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QD_PHOT_X86 1
#else
#define QD_PHOT_X86 0
#endif

#include "tpxlib/build_variant.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/photon_stream_internal.h"

namespace tpx {

namespace {

inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t kInvalid = 1u << 31, kMtov = 1u << 30, kGap = 1u << 29, kMark = 1u << 28;

inline void put_macro(TPXPhotInfo* out, uint64_t t) {
  out->macro_time_lo = static_cast<uint32_t>(t);
  out->macro_time_hi = static_cast<uint32_t>(t >> 32);
}

// One 32-bit record of types 3 to 7 and 9; true when it is delivered into `out`.
template <bool kType3>
inline bool decode32(PhotDecoder& s, uint32_t w, TPXPhotInfo* out) {
  const uint32_t m = kType3 ? (w >> 8) & 0x1FFFF : w & 0xFFF;
  const uint32_t r = kType3 ? (w >> 25) & 0x7 : (w >> 12) & 0xF;
  const bool markers = (s.stream_type & kStreamMarkers) != 0;
  const int16_t wtr = s.what_to_read;
  uint16_t flags = 0;
  bool marker = false;
  if ((w & (kInvalid | kMtov)) == (kInvalid | kMtov)) {
    s.last_macro = 0;
    if (markers && (wtr & 0x3C) != 0 && (w & kMark) != 0) {
      s.last_macro = m;
      if (((r * 4) & static_cast<uint32_t>(wtr)) != 0) {
        s.ovfl += 1;
        marker = true;
      }
    }
    if (!marker) {
      s.ovfl += ((w & kMark) != 0 || (s.stream_type & kStreamRaw) != 0) ? 1 : (w & 0x0FFFFFFF);
      return false;
    }
  } else {
    if ((w & kMtov) != 0) {
      s.ovfl += 1;
    } else if ((w & kGap) != 0 && m < s.last_macro) {
      s.ovfl += 1;
    }
    // The gap is flagged and counted on every photon or marker record that carries it, also
    // one that carries an overflow.
    if ((w & kGap) != 0) {
      flags |= 0x2;
      ++s.gap_count;
    }
    if ((w & kInvalid) != 0) {
      if (markers && (w & kMark) != 0) {
        if (((r * 4) & static_cast<uint32_t>(wtr)) == 0) {
          s.last_macro = m;
          return false;
        }
        marker = true;
      } else {
        flags |= 0x1;
        ++s.invalid_count;
        if ((wtr & 0x2) == 0) {
          s.last_macro = m;
          return false;
        }
      }
    } else if ((wtr & 0x1) == 0) {
      s.last_macro = m;
      return false;
    }
  }
  s.last_macro = m;
  if (marker) {
    out->micro_time = 0;
    out->routing_channel = 0;
    out->flags = static_cast<uint16_t>(r << 12);
    for (int k = 0; k < 4; ++k)
      if ((r & (1u << k)) != 0 && (wtr & (4 << k)) != 0) ++s.marker_count[k];
  } else {
    ++s.photon_count;
    uint32_t channel = r;
    if (kType3) {
      out->micro_time = static_cast<uint16_t>(255 - (w & 0xFF));
    } else {
      out->micro_time = static_cast<uint16_t>(4095 - ((w >> 16) & 0xFFF));
      if ((w & kMark) != 0) channel += 16;
    }
    out->routing_channel = static_cast<uint16_t>(channel);
    out->flags = flags;
  }
  put_macro(out, s.ovfl * s.ovfl_weight + m);
  return true;
}

// One 48-bit record (type 2).
inline bool decode48(PhotDecoder& s, const uint8_t* p, TPXPhotInfo* out) {
  const uint16_t w0 = load_le16(p), w1 = load_le16(p + 2), w2 = load_le16(p + 4);
  const uint32_t m = uint32_t(w1 & 0xFF) << 16 | w2;
  uint16_t flags = 0;
  if ((w0 & 0x2000) != 0) s.ovfl += 1;
  if ((w0 & 0x4000) != 0) {
    if (m < s.last_macro) s.ovfl += 1;
    ++s.gap_count;
    flags |= 0x2;
  }
  if ((w0 & 0x1000) != 0) {
    ++s.invalid_count;
    flags |= 0x1;
    if ((s.what_to_read & 0x2) == 0) {
      s.last_macro = m;
      return false;
    }
  } else if ((s.what_to_read & 0x1) == 0) {
    s.last_macro = m;
    return false;
  }
  s.last_macro = m;
  ++s.photon_count;
  out->routing_channel = static_cast<uint16_t>(w1 >> 8);
  out->flags = flags;
  out->micro_time = static_cast<uint16_t>(4095 - (w0 & 0xFFF));
  put_macro(out, s.ovfl * s.ovfl_weight + m);
  return true;
}

// Marker or photon classification of an EVT event on channel `c`; true when delivered.
inline bool deliver_evt(PhotDecoder& s, uint32_t c, uint16_t flags, TPXPhotInfo* out) {
  int k = -1;
  if ((s.stream_type & kStreamMarkers) != 0) {
    for (int i = 0; i < 3 && k < 0; ++i)
      if (c == static_cast<uint32_t>(s.marker_chan[i])) k = i;
  }
  // the reference channel: on every EVT stream in the library build, in the program build
  // only on a stream that declares it
  const bool ref_chan = !kProgramBuild || (s.stream_type & kStreamRefChan) != 0;
  if (k < 0 && ref_chan && c == static_cast<uint32_t>(s.marker_chan[3])) k = 3;
  if (k >= 0) {
    if ((s.what_to_read & (4 << k)) == 0) return false;
    flags = static_cast<uint16_t>(flags | (0x1000 << k));
    ++s.marker_count[k];
  } else {
    if ((s.what_to_read & 0x1) == 0) return false;
    ++s.photon_count;
  }
  out->micro_time = 0;
  out->flags = flags;
  return true;
}

// One EVT word of a converted file.
inline bool decode_evt_converted(PhotDecoder& s, uint32_t w, TPXPhotInfo* out) {
  switch (w >> 30) {
    case 1:
      s.ovfl = w & 0x3FFFFFFF;
      return false;
    case 0:
      break;
    default:  // no such word follows the header of a converted file
      return false;
  }
  s.last_macro = w & 0xFFFFFF;
  uint16_t flags = 0;
  if ((w & kGap) != 0) {
    flags = 0x2;
    ++s.gap_count;
  }
  const uint32_t c = (w >> 24) & 0x1F;
  if (!deliver_evt(s, c, flags, out)) return false;
  out->routing_channel = static_cast<uint16_t>(c);
  put_macro(out, (s.ovfl << 24) + s.last_macro);
  return true;
}

inline bool decode_evt_raw(PhotDecoder& s, uint32_t w, TPXPhotInfo* out) {
  if ((w & 0x1FFFF) == 0x1FFFF) {
    if (apply_raw_special(s, w)) ++s.gap_count;
    return false;
  }
  uint64_t t = 0;
  uint32_t g = 0;
  if (!decode_raw_evt(s, w, &t, &g)) return false;
  if (!deliver_evt(s, g, 0, out)) return false;
  out->routing_channel = static_cast<uint16_t>(g + static_cast<uint32_t>(s.chan_offset));
  put_macro(out, t);
  return true;
}

// The record-by-record block form of a decoder.
template <size_t kRec, bool (*kDecode)(PhotDecoder&, const uint8_t*, TPXPhotInfo*)>
size_t block_each(PhotDecoder& d, const uint8_t* p, size_t n, PhotRecord* out) {
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (kDecode(d, p + i * kRec, &out[k].info)) out[k++].end = static_cast<uint16_t>(i + 1);
  }
  return k;
}

bool rec32_type3(PhotDecoder& d, const uint8_t* p, TPXPhotInfo* out) {
  return decode32<true>(d, load_le32(p), out);
}
bool rec32(PhotDecoder& d, const uint8_t* p, TPXPhotInfo* out) {
  return decode32<false>(d, load_le32(p), out);
}
bool rec48(PhotDecoder& d, const uint8_t* p, TPXPhotInfo* out) { return decode48(d, p, out); }
bool rec_evt_converted(PhotDecoder& d, const uint8_t* p, TPXPhotInfo* out) {
  return decode_evt_converted(d, load_le32(p), out);
}
bool rec_evt_raw(PhotDecoder& d, const uint8_t* p, TPXPhotInfo* out) {
  return decode_evt_raw(d, load_le32(p), out);
}

// The straight paths write records as whole words of the machine's byte order.
static_assert(std::endian::native == std::endian::little);

constexpr size_t kRun = 8;  // records of one straight-line step

// The decoder's overflow count, last macro time and photon count, held in registers while a
// straight path runs and handed back to the decoder around its own records.
struct Regs {
  uint64_t ov, photons = 0;
  uint32_t last;
  explicit Regs(const PhotDecoder& d) : ov(d.ovfl), last(d.last_macro) {}
  void store(PhotDecoder& d) {
    d.ovfl = ov;
    d.last_macro = last;
    d.photon_count += photons;
    photons = 0;
  }
  void load(const PhotDecoder& d) {
    ov = d.ovfl;
    last = d.last_macro;
  }
};

// Records i to i + count - 1 through the record decoder, delivered from out[k] on; the new k.
template <size_t kRec, bool (*kDecode)(PhotDecoder&, const uint8_t*, TPXPhotInfo*)>
inline size_t each_of(PhotDecoder& d, Regs& r, const uint8_t* p, size_t i, size_t count, PhotRecord* out,
                      size_t k) {
  r.store(d);
  for (size_t j = i; j < i + count; ++j)
    if (kDecode(d, p + kRec * j, &out[k].info)) out[k++].end = static_cast<uint16_t>(j + 1);
  r.load(d);
  return k;
}

// A plain photon of a 32-bit type (INVALID and GAP clear, photons asked for): the overflow
// of its MTOV, then the record. Writes the record unconditionally.
template <bool kType3>
inline void plain32(uint64_t& ov, uint32_t w, PhotRecord* out, size_t end) {
  constexpr unsigned kShift = kType3 ? 17 : 12;
  ov += (w >> 30) & 1;
  const uint32_t m = kType3 ? (w >> 8) & 0x1FFFF : w & 0xFFF;
  out->info.macro_time_lo = static_cast<uint32_t>(ov << kShift) + m;
  out->info.macro_time_hi = static_cast<uint32_t>(ov >> (32 - kShift));
  if (kType3) {
    out->info.micro_time = static_cast<uint16_t>(255 - (w & 0xFF));
    out->info.routing_channel = static_cast<uint16_t>((w >> 25) & 0x7);
  } else {
    out->info.micro_time = static_cast<uint16_t>(4095 - ((w >> 16) & 0xFFF));
    out->info.routing_channel = static_cast<uint16_t>(((w >> 12) & 0xF) | ((w >> 24) & 0x10));
  }
  out->info.flags = 0;
  out->end = static_cast<uint16_t>(end);
}

// Runs of kRun plain photons take the straight path; a run holding any other record goes
// through the record decoder. The weight is a power of two for every 32-bit type.
template <bool kType3>
size_t block32_portable(PhotDecoder& d, const uint8_t* p, size_t n, PhotRecord* out) {
  constexpr auto kEach = kType3 ? rec32_type3 : rec32;
  if ((d.what_to_read & 1) == 0 || d.ovfl_weight != (1u << (kType3 ? 17 : 12)))
    return block_each<4, kEach>(d, p, n, out);
  Regs r(d);
  size_t k = 0, i = 0;
  for (; i + kRun <= n; i += kRun) {
    uint32_t w[kRun];
    std::memcpy(w, p + 4 * i, sizeof w);
    uint32_t any = 0;
    for (uint32_t v : w) any |= v;
    if ((any & (kInvalid | kGap)) != 0) [[unlikely]] {
      k = each_of<4, kEach>(d, r, p, i, kRun, out, k);
      continue;
    }
    for (size_t j = 0; j < kRun; ++j) plain32<kType3>(r.ov, w[j], &out[k + j], i + j + 1);
    r.last = kType3 ? (w[kRun - 1] >> 8) & 0x1FFFF : w[kRun - 1] & 0xFFF;
    r.photons += kRun;
    k += kRun;
  }
  return each_of<4, kEach>(d, r, p, i, n - i, out, k);
}

// 48-bit records: a record without INVALID and GAP is a photon when photons are asked for.
size_t block48_portable(PhotDecoder& d, const uint8_t* p, size_t n, PhotRecord* out) {
  if ((d.what_to_read & 1) == 0 || d.ovfl_weight != (1u << 24)) return block_each<6, rec48>(d, p, n, out);
  size_t k = 0;
  Regs r(d);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* rec = p + 6 * i;
    const uint16_t w0 = load_le16(rec);
    if ((w0 & 0x5000) != 0) [[unlikely]] {
      k = each_of<6, rec48>(d, r, p, i, 1, out, k);
      continue;
    }
    const uint16_t w1 = load_le16(rec + 2);
    r.ov += (w0 >> 13) & 1;
    r.last = uint32_t(w1 & 0xFF) << 16 | load_le16(rec + 4);
    // two 64-bit stores: macro time; micro time, channel, flags and end
    const uint64_t macro = (r.ov << 24) + r.last;
    const uint64_t rest = uint64_t{static_cast<uint16_t>(4095 - (w0 & 0xFFF))} |
                          uint64_t{static_cast<uint16_t>(w1 >> 8)} << 16 | uint64_t{i + 1} << 48;
    std::memcpy(&out[k], &macro, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(&out[k]) + 8, &rest, 8);
    ++k;
    ++r.photons;
  }
  r.store(d);
  return k;
}

#if QD_PHOT_X86
// Inclusive prefix sum of the 0/1 lanes of `bits` across all eight lanes.
__attribute__((target("avx2"))) inline __m256i run_prefix(__m256i bits) {
  __m256i pre = _mm256_add_epi32(bits, _mm256_slli_si256(bits, 4));
  pre = _mm256_add_epi32(pre, _mm256_slli_si256(pre, 8));
  const __m256i upper = _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1);
  return _mm256_add_epi32(pre, _mm256_and_si256(_mm256_permutevar8x32_epi32(pre, _mm256_set1_epi32(3)), upper));
}

// Macro-time words of a run: (ov + pre) × 2^kShift + m, m below 2^kShift.
template <unsigned kShift>
__attribute__((target("avx2"))) inline void run_macro(uint64_t ov, __m256i pre, __m256i m, __m256i* lo, __m256i* hi) {
  const __m256i base_lo = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(ov << kShift)));
  const __m256i base_mid =
      _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(ov & ((uint64_t{1} << (32 - kShift)) - 1))));
  const __m256i base_hi = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(ov >> (32 - kShift))));
  *lo = _mm256_add_epi32(_mm256_add_epi32(base_lo, _mm256_slli_epi32(pre, kShift)), m);
  *hi = _mm256_add_epi32(base_hi, _mm256_srli_epi32(_mm256_add_epi32(base_mid, pre), 32 - kShift));
}

// Writes the eight records of the run at block index i: macro words, micro time and channel
// (`mc`), no flags, and their ends; the lanes transposed into records.
__attribute__((target("avx2"))) inline void store_run(PhotRecord* out, __m256i lo, __m256i hi, __m256i mc, size_t i) {
  const __m256i fe = _mm256_slli_epi32(
      _mm256_add_epi32(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8), _mm256_set1_epi32(static_cast<int>(i))), 16);
  const __m256i a = _mm256_unpacklo_epi32(lo, hi);  // r0 r1 | r4 r5 (first halves)
  const __m256i b = _mm256_unpackhi_epi32(lo, hi);  // r2 r3 | r6 r7
  const __m256i c = _mm256_unpacklo_epi32(mc, fe);
  const __m256i e = _mm256_unpackhi_epi32(mc, fe);
  const __m256i r04 = _mm256_unpacklo_epi64(a, c);
  const __m256i r15 = _mm256_unpackhi_epi64(a, c);
  const __m256i r26 = _mm256_unpacklo_epi64(b, e);
  const __m256i r37 = _mm256_unpackhi_epi64(b, e);
  auto* dst = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(dst + 0, _mm256_permute2x128_si256(r04, r15, 0x20));
  _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(r26, r37, 0x20));
  _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(r04, r15, 0x31));
  _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(r26, r37, 0x31));
}

// Types 4 to 7 and 9 with AVX2: eight plain photons at a time, the MTOV overflows as a prefix
// sum across the lanes, the records built in lanes and transposed into place. Takes runs from
// record i on until one holds another record or fewer than a run are left; its own function,
// so that no call inside the loop makes the constants leave their registers.
[[gnu::noinline]] __attribute__((target("avx2,popcnt"))) void plain_runs32(Regs& regs, const uint8_t* p, size_t n,
                                                                           PhotRecord* out, size_t& at, size_t& delivered) {
  // locals, so that the stores of records cannot be taken to change them
  Regs r = regs;
  size_t i = at, k = delivered;
  const __m256i special = _mm256_set1_epi32(static_cast<int>(kInvalid | kGap));
  const __m256i low12 = _mm256_set1_epi32(0xFFF);
  const __m256i max12 = _mm256_set1_epi32(4095);
  const __m256i chan_lo = _mm256_set1_epi32(0xF);
  const __m256i chan_hi = _mm256_set1_epi32(0x10);
  for (; i + kRun <= n; i += kRun) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
    if (!_mm256_testz_si256(w, special)) break;
    const __m256i pre = run_prefix(_mm256_srli_epi32(w, 30));  // INVALID is clear: MTOV alone
    const __m256i m = _mm256_and_si256(w, low12);
    __m256i lo, hi;
    run_macro<12>(r.ov, pre, m, &lo, &hi);
    r.ov += static_cast<unsigned>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(w, 1))))));
    const __m256i micro = _mm256_sub_epi32(max12, _mm256_and_si256(_mm256_srli_epi32(w, 16), low12));
    const __m256i chan = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 12), chan_lo),
                                         _mm256_and_si256(_mm256_srli_epi32(w, 24), chan_hi));
    store_run(out + k, lo, hi, _mm256_or_si256(micro, _mm256_slli_epi32(chan, 16)), i);
    r.last = load_le32(p + 4 * (i + kRun - 1)) & 0xFFF;
    r.photons += kRun;
    k += kRun;
  }
  regs = r;
  at = i;
  delivered = k;
}

// 16 bytes at `lo` and 16 at `hi` as the two lanes.
__attribute__((target("avx2"))) inline __m256i load2(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// 48-bit records with AVX2: eight records shuffled into lanes (w0 w1 and w2 of each), the
// rest as for the 32-bit records. The last load reads four bytes into the next record, so a
// run is taken only when one more record follows.
[[gnu::noinline]] __attribute__((target("avx2,popcnt"))) void plain_runs48(Regs& regs, const uint8_t* p, size_t n,
                                                                           PhotRecord* out, size_t& at, size_t& delivered) {
  // locals, so that the stores of records cannot be taken to change them
  Regs r = regs;
  size_t i = at, k = delivered;
  const __m256i special = _mm256_set1_epi32(0x5000);  // GAP, INVALID
  // per 128-bit lane of two records at bytes 0 and 6: w0 w1 of both, then w2 of both
  const __m256i pick = _mm256_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 4, 5, -1, -1, 10, 11, -1, -1,  //
                                        0, 1, 2, 3, 6, 7, 8, 9, 4, 5, -1, -1, 10, 11, -1, -1);
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i macro_hi = _mm256_set1_epi32(0xFF0000);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i low12 = _mm256_set1_epi32(0xFFF);
  const __m256i max12 = _mm256_set1_epi32(4095);
  for (; i + kRun < n; i += kRun) {
    const uint8_t* q = p + 6 * i;
    const __m256i v0 = _mm256_shuffle_epi8(load2(q, q + 12), pick);       // records 0 1 | 2 3
    const __m256i v1 = _mm256_shuffle_epi8(load2(q + 24, q + 36), pick);  // records 4 5 | 6 7
    const __m256i x = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(v0, v1), order);  // w0 | w1 << 16
    if (!_mm256_testz_si256(x, special)) break;
    const __m256i y = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(v0, v1), order);  // w2
    const __m256i pre = run_prefix(_mm256_and_si256(_mm256_srli_epi32(x, 13), one));
    const __m256i m = _mm256_or_si256(_mm256_and_si256(x, macro_hi), _mm256_and_si256(y, low16));
    __m256i lo, hi;
    run_macro<24>(r.ov, pre, m, &lo, &hi);
    r.ov += static_cast<unsigned>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(x, 18))))));
    const __m256i micro = _mm256_sub_epi32(max12, _mm256_and_si256(x, low12));
    store_run(out + k, lo, hi, _mm256_or_si256(micro, _mm256_slli_epi32(_mm256_srli_epi32(x, 24), 16)), i);
    const uint8_t* r7 = p + 6 * (i + kRun - 1);
    r.last = uint32_t(r7[2]) << 16 | load_le16(r7 + 4);
    r.photons += kRun;
    k += kRun;
  }
  regs = r;
  at = i;
  delivered = k;
}

// A block through the vector path: runs of plain photons by `kRuns` (which needs kAfter more
// records behind a run), any other run and the tail by the record decoder.
using PlainRuns = void (*)(Regs&, const uint8_t*, size_t, PhotRecord*, size_t&, size_t&);
template <size_t kRec, bool (*kDecode)(PhotDecoder&, const uint8_t*, TPXPhotInfo*), PlainRuns kRuns,
          uint32_t kWeight, size_t kAfter>
size_t vector_block(PhotDecoder& d, const uint8_t* p, size_t n, PhotRecord* out) {
  if ((d.what_to_read & 1) == 0 || d.ovfl_weight != kWeight) return block_each<kRec, kDecode>(d, p, n, out);
  Regs r(d);
  size_t k = 0, i = 0;
  for (;;) {
    kRuns(r, p, n, out, i, k);
    if (i + kRun + kAfter > n) break;
    k = each_of<kRec, kDecode>(d, r, p, i, kRun, out, k);
    i += kRun;
  }
  return each_of<kRec, kDecode>(d, r, p, i, n - i, out, k);
}

constexpr PhotBlockDecoder block32_avx2 = vector_block<4, rec32, plain_runs32, 1u << 12, 0>;
constexpr PhotBlockDecoder block48_avx2 = vector_block<6, rec48, plain_runs48, 1u << 24, 1>;

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
  return has;
}
#endif

}  // namespace

bool apply_raw_special(PhotDecoder& s, uint32_t w) {
  switch (w) {
    case 0x0F01FFFF:
      return true;
    case 0x0101FFFF:
      ++s.cycle;
      s.group_state.fill(1);
      return false;
    case 0x0001FFFF:
      ++s.cycle;
      s.group_state.fill(2);
      return false;
    default:  // filler and unknown special words
      return false;
  }
}

bool decode_raw_evt(PhotDecoder& s, uint32_t w, uint64_t* time, uint32_t* group) {
  uint32_t f = w & 0x1FFFF;
  uint32_t h = (w >> 17) & 0xFF;
  const uint32_t g = (w >> 25) & 0x7;
  int16_t& state = s.group_state[g];
  // A group state other than 0 is set only by a cycle start, so cycle - 1 never goes below 0.
  const uint64_t prev = s.cycle > 0 ? s.cycle - 1 : 0;
  uint64_t n = s.cycle;
  if (f < 10000) {
    if (h == 0) {
      if (s.cycle == 0) return false;
      h = 0xFF;
      f = f + s.step_len - 10000;
      n = prev;
    } else {
      if (state == 1) {
        if (h <= 0x80) n = prev;
        else state = 0;
      }
      if (state == 2) {
        if (h < 0x80) state = 0;
        else n = prev;
      }
      h = h - 1;
      f = f + s.step_len - 10000;
    }
  } else {
    f -= 10000;
    if (state == 2) {
      if ((h & 0x80) != 0) n = prev;
      else state = 0;
    } else if (state == 1) {
      if ((h & 0x80) != 0) state = 0;
      else n = prev;
    }
  }
  uint32_t t = (h & 0x7F) * s.step_len + f;
  if (!s.short_clock) t /= 2;
  s.ovfl = n;
  s.last_macro = t;
  *time = n * s.ovfl_weight + t + s.start_offset;
  *group = g;
  return true;
}

bool decode_photon_record(PhotDecoder& d, const uint8_t* rec, TPXPhotInfo* out) {
  switch (d.fifo_type) {
    case 2:
      return rec48(d, rec, out);
    case 3:
      return rec32_type3(d, rec, out);
    case 8:
      return (d.stream_type & kStreamRaw) != 0 ? rec_evt_raw(d, rec, out) : rec_evt_converted(d, rec, out);
    default:
      return rec32(d, rec, out);
  }
}

PhotBlockDecoder photon_block_decoder_portable(const PhotDecoder& d) {
  switch (d.fifo_type) {
    case 2:
      return block48_portable;
    case 3:
      return block32_portable<true>;
    case 8:
      return (d.stream_type & kStreamRaw) != 0 ? block_each<4, rec_evt_raw> : block_each<4, rec_evt_converted>;
    default:
      return block32_portable<false>;
  }
}

bool photon_block_vector_path() {
#if QD_PHOT_X86
  return cpu_has_avx2();
#else
  return false;
#endif
}

PhotBlockDecoder photon_block_decoder(const PhotDecoder& d) {
#if QD_PHOT_X86
  if (d.fifo_type == 2 && cpu_has_avx2()) return block48_avx2;
  if (d.fifo_type >= 4 && d.fifo_type != 8 && cpu_has_avx2()) return block32_avx2;
#endif
  return photon_block_decoder_portable(d);
}

uint64_t decode_photon_span(PhotDecoder& d, const uint8_t* p, size_t n, PhotonSink sink) {
  constexpr size_t kBatch = 1024;
  PhotRecord batch[kBatch];
  const PhotBlockDecoder decode = photon_block_decoder(d);
  const size_t rec = phot_record_bytes(d.fifo_type);
  uint64_t delivered = 0;
  while (n > 0) {
    const size_t take = n < kBatch ? n : kBatch;
    const size_t got = decode(d, p, take, batch);
    if (got > 0) sink.take(sink.context, batch, got);
    delivered += got;
    p += take * rec;
    n -= take;
  }
  return delivered;
}

}  // namespace tpx
