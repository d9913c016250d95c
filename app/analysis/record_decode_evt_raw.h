// Raw TDC words of the EVT modules: the time-stamp decoding of one word against the slot's
// overflow phases, as the record decoding uses it.
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"
#include "app/measure/module_version.h"

namespace tpxm {

// What a raw word was.
enum class EvtRawWord : int8_t {
  overflow,       // a macro-time overflow word (the phases and the overflow count moved on)
  fifo_overflow,  // 0x0F01FFFF: data were lost before it
  ignored,        // another special word
  dropped,        // a time word before the first overflow word
  photon,         // a time word: *stamp holds its time, *input its input 0..7
};

// Decodes raw word `w` with the overflow phases, overflow-word count and fine divisor of slot
// record `rec` into `stamp`. Only a photon word changes the stamp.
inline EvtRawWord evt_raw_decode(fcs_module_state* rec, phot_stamp* stamp, uint32_t w,
                                 int* input) {
  if ((w & 0x1FFFFu) == 0x1FFFFu) {
    if (w == 0x0101FFFFu || w == 0x0001FFFFu) {
      const int16_t phase = w == 0x0101FFFFu ? 1 : 2;
      for (int16_t& p : rec->ovfl_phase) p = phase;
      rec->evt_word_state += 1;
      return EvtRawWord::overflow;
    }
    return w == 0x0F01FFFFu ? EvtRawWord::fifo_overflow : EvtRawWord::ignored;
  }
  const uint32_t fine = w & 0x1FFFFu;
  const uint32_t coarse = (w >> 17) & 0xFFu;
  const int in = static_cast<int>((w >> 25) & 7u);
  const uint32_t n = static_cast<uint32_t>(rec->evt_word_state);
  const uint32_t div = rec->evt_fine_div;
  int16_t& phase = rec->ovfl_phase[in];
  uint32_t ovfl = n;
  uint32_t t = 0;
  if (fine < 10000 && coarse == 0) {
    if (n == 0) return EvtRawWord::dropped;
    ovfl = n - 1;
    t = 0x7Fu * div + fine + div - 10000;
  } else if (fine < 10000) {
    if (phase == 1) {
      if (coarse <= 0x80) ovfl = n - 1;
      else phase = 0;
    } else if (phase == 2) {
      if (coarse < 0x80) phase = 0;
      else ovfl = n - 1;
    }
    t = ((coarse - 1) & 0x7Fu) * div + fine + div - 10000;
  } else {
    const bool top = (coarse & 0x80u) != 0;
    if (phase == 2) {
      if (!top) phase = 0;
      else ovfl = n - 1;
    } else if (phase == 1) {
      if (!top) ovfl = n - 1;
      else phase = 0;
    }
    t = (coarse & 0x7Fu) * div + fine - 10000;
  }
  stamp->ovfl_cnt = ovfl;
  stamp->mtime = evt_dither_active != 0 ? t : t >> 1;
  *input = in;
  return EvtRawWord::photon;
}

}  // namespace tpxm
