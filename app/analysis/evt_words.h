// The 32-bit FIFO words of EVT modules and the decoding of their time stamps.
//
// A slot delivers one of two forms (its record's evt_tdc_pair: 0 normal words, else raw TDC
// words). Normal words carry an absolute overflow count and a macro time within the period.
// Raw TDC words carry a 17-bit fine time (offset by 10000) and an 8-bit coarse time whose top
// bit is the phase of the coarse counter; overflow words of either phase start a new period,
// and each input resolves from its next photon whether that photon still belongs to the
// period before. The decoding state lives in the slot record (evt_word_state, ovfl_phase,
// evt_fine_div) and the slot's stamp, so that it lasts across runs. Everything the record
// loops call is inline here.
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

// A word as it lies in a photon buffer: two 16-bit words, the low half first.
inline uint32_t evt_word_at(const uint16_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 16; }

// ---- Normal form ----------------------------------------------------------------------------

enum class EvtNormalKind : uint8_t {
  kPhoton,    // bits 31-30 = 00
  kOverflow,  // bits 31-30 = 01: bits 0-29 the absolute count of overflow periods
  kOther,     // bit 31 set (the stream's header word has 11): neither a time nor a channel
};

constexpr EvtNormalKind evt_normal_kind(uint32_t w) {
  return (w & 0x80000000u) != 0 ? EvtNormalKind::kOther
         : (w & 0x40000000u) != 0 ? EvtNormalKind::kOverflow
                                  : EvtNormalKind::kPhoton;
}
constexpr uint32_t evt_normal_ovfl_cnt(uint32_t w) { return w & 0x3FFFFFFFu; }
constexpr uint32_t evt_normal_mtime(uint32_t w) { return w & 0xFFFFFFu; }
// The one-based channel field: channel = field - 1, and field 0 names no channel.
constexpr int evt_normal_chan_field(uint32_t w) { return static_cast<int>((w >> 24) & 0x1F); }
// GAP: the FIFO overflowed before this photon.
constexpr bool evt_normal_gap(uint32_t w) { return (w & 0x20000000u) != 0; }

// Channel offset of normal words: the field is one-based.
inline constexpr int kEvtNormalChanOffset = -1;

// An overflow word's count runs on from the stamp's by at most this many periods: half the
// 30-bit field, days of silence on every channel at once. A count further ahead, or behind the
// stamp's, cannot follow from the words before it.
inline constexpr uint64_t kEvtOvflMaxStep = uint64_t{1} << 29;
inline constexpr uint32_t kEvtOvflHeld = 0x80000000u;  // evt_ovfl_held: a count is held

enum class EvtOverflowWord : uint8_t { kTaken, kDamaged };

// Back to the start of a stream, beside a stamp set to zero.
inline void evt_normal_overflow_reset(fcs_module_state* st) {
  st->evt_ovfl_base = 0;
  st->evt_ovfl_held = 0;
}

// Applies the normal-form overflow word `w` to the slot's stamp. A count that cannot follow
// from the stamp's is damage (kDamaged): the word still says that a period began, so the stamp
// goes on by one period, which is exact where the stream has photons in every period; the
// photons after it keep the stream's timeline, and the count is held. When the next overflow
// word runs on from the held count, the stream's count did restart there: from then on the
// words' counts are taken relative to it, the stamp going on from where it stood.
inline EvtOverflowWord take_evt_normal_overflow(fcs_module_state* st, phot_stamp* stamp,
                                                uint32_t w) {
  const uint32_t c = evt_normal_ovfl_cnt(w);
  // unsigned: a base below zero (a restart at a higher count) wraps and comes back
  const uint64_t e = st->evt_ovfl_base + c;
  if (e >= stamp->ovfl_cnt && e - stamp->ovfl_cnt <= kEvtOvflMaxStep) {
    stamp->ovfl_cnt = e;
    st->evt_ovfl_held = 0;
    return EvtOverflowWord::kTaken;
  }
  if (st->evt_ovfl_held != 0) {
    const uint32_t held = st->evt_ovfl_held & ~kEvtOvflHeld;
    if (c >= held && c - held <= kEvtOvflMaxStep) {
      st->evt_ovfl_base = stamp->ovfl_cnt - held;
      stamp->ovfl_cnt = st->evt_ovfl_base + c;
      st->evt_ovfl_held = 0;
      return EvtOverflowWord::kTaken;  // the damage was counted at the held word
    }
  }
  stamp->ovfl_cnt += 1;
  st->evt_ovfl_held = kEvtOvflHeld | c;
  return EvtOverflowWord::kDamaged;
}

// ---- Raw TDC form ---------------------------------------------------------------------------

inline constexpr uint32_t kEvtRawSpecialBits = 0x1FFFF;    // bits 0-16 all set: a special word
inline constexpr uint32_t kEvtRawOverflowPhase1 = 0x0101FFFF;  // overflow, phase bit now 1
inline constexpr uint32_t kEvtRawOverflowPhase0 = 0x0001FFFF;  // overflow, phase bit now 0
inline constexpr uint32_t kEvtRawFifoOverflow = 0x0F01FFFF;    // data were lost
inline constexpr uint32_t kEvtRawFineOffset = 10000;           // carried by every fine time
// ov_base of raw TDC streams with dither (128 coarse steps of 77760 fine counts); half without.
inline constexpr uint32_t kEvtRawOvBase = 128u * 77760u;

enum class EvtRawKind : uint8_t {
  kPhoton,         // a time word with its time
  kMacroOverflow,  // 0x0101FFFF or 0x0001FFFF: a new overflow period
  kFifoOverflow,   // 0x0F01FFFF: the caller records the loss
  kIgnored,        // any other special word
  kDropped,        // a time word before the first overflow word that would lie before it
};

constexpr bool evt_raw_special(uint32_t w) {
  return (w & kEvtRawSpecialBits) == kEvtRawSpecialBits;
}

// The kind of a special word (evt_raw_special true).
constexpr EvtRawKind evt_raw_special_kind(uint32_t w) {
  switch (w) {
    case kEvtRawOverflowPhase1:
    case kEvtRawOverflowPhase0:
      return EvtRawKind::kMacroOverflow;
    case kEvtRawFifoOverflow:
      return EvtRawKind::kFifoOverflow;
    default:
      return EvtRawKind::kIgnored;
  }
}

// Applies a special word to the slot: an overflow word counts the period and sets every
// input's phase state (1 after 0x0101FFFF, 2 after 0x0001FFFF). Returns its kind.
inline EvtRawKind apply_evt_raw_special(fcs_module_state* st, uint32_t w) {
  const EvtRawKind kind = evt_raw_special_kind(w);
  if (kind == EvtRawKind::kMacroOverflow) {
    const int16_t phase = w == kEvtRawOverflowPhase1 ? 1 : 2;
    for (int16_t& p : st->ovfl_phase) p = phase;
    st->evt_word_state += 1;
  }
  return kind;
}

// A decoded time word, not yet applied to the slot.
struct EvtRawPhoton {
  uint32_t ovfl_cnt;    // overflow period of the photon
  uint32_t mtime;       // ticks within it (halved without dither)
  int input;            // input 0-7 within the TDC's input group
  bool phase_resolved;  // the photon shows the new phase: the input's phase state becomes 0
};

// Decodes the time word `w` (not a special word) with the slot's state, without changing it.
// False when the word is dropped (fine below 10000 and coarse 0 before any overflow word).
inline bool decode_evt_raw_photon(const fcs_module_state* st, uint32_t w, bool dither,
                                  EvtRawPhoton* out) {
  const uint32_t f = w & 0x1FFFF;
  const uint32_t k = (w >> 17) & 0xFF;
  const int i = static_cast<int>((w >> 25) & 7);
  const int16_t p = st->ovfl_phase[i];
  const uint32_t d = st->evt_fine_div;
  // A phase state is set only by an overflow word, so the count is at least 1 wherever a
  // photon is put into the period before.
  const uint32_t now = static_cast<uint32_t>(st->evt_word_state);
  uint32_t ovfl = now;
  bool resolved = false;
  uint32_t t;
  if (f < kEvtRawFineOffset) {
    // The fine time ran past the coarse step: the photon belongs to the step before.
    if (k == 0) {
      if (now == 0) return false;
      ovfl = now - 1;
      t = 0x7F * d + f + d - kEvtRawFineOffset;
    } else {
      if (p == 1) {
        if (k <= 0x80) ovfl = now - 1;
        else resolved = true;
      } else if (p == 2) {
        if (k < 0x80) resolved = true;
        else ovfl = now - 1;
      }
      t = ((k - 1) & 0x7F) * d + f + d - kEvtRawFineOffset;
    }
  } else {
    const bool top = (k & 0x80) != 0;
    if (p == 2) {
      if (top) ovfl = now - 1;
      else resolved = true;
    } else if (p == 1) {
      if (top) resolved = true;
      else ovfl = now - 1;
    }
    t = (k & 0x7F) * d + f - kEvtRawFineOffset;
  }
  out->ovfl_cnt = ovfl;
  out->mtime = dither ? t : t >> 1;
  out->input = i;
  out->phase_resolved = resolved;
  return true;
}

// Applies a decoded time word: the stamp takes its time, its input's phase state is resolved.
inline void apply_evt_raw_photon(fcs_module_state* st, const EvtRawPhoton& ph, phot_stamp* stamp) {
  stamp->ovfl_cnt = ph.ovfl_cnt;
  stamp->mtime = ph.mtime;
  if (ph.phase_resolved) st->ovfl_phase[ph.input] = 0;
}

// Decodes and applies one raw word to the slot record and its stamp. For a photon, `*input`
// gets its input number; a dropped word and the special words leave the stamp as it was.
inline EvtRawKind decode_evt_raw_word(fcs_module_state* st, phot_stamp* stamp, uint32_t w,
                                      bool dither, int* input) {
  if (evt_raw_special(w)) return apply_evt_raw_special(st, w);
  EvtRawPhoton ph;
  if (!decode_evt_raw_photon(st, w, dither, &ph)) return EvtRawKind::kDropped;
  apply_evt_raw_photon(st, ph, stamp);
  *input = ph.input;
  return EvtRawKind::kPhoton;
}

// The channel offsets of module m's two TDCs for the slot's form, from SP_DET_TYP: raw words
// address channels 2-9 (else 0-1) on the first TDC when its bit value 2 is set, 12-19 (else
// 10-11) on the second when bit value 4 is set; normal words are one-based on both.
struct EvtChanOffsets {
  int first;   // the first TDC's (slot m)
  int second;  // the second TDC's (slot m + 4)
};
EvtChanOffsets evt_chan_offsets(int evt_tdc_pair);
// The same for a given SP_DET_TYP value.
constexpr EvtChanOffsets evt_chan_offsets_for(int evt_tdc_pair, int det_typ) {
  if (evt_tdc_pair == 0) return {kEvtNormalChanOffset, kEvtNormalChanOffset};
  return {(det_typ & 2) != 0 ? 2 : 0, 10 + ((det_typ & 4) != 0 ? 2 : 0)};
}

}  // namespace tpxm
