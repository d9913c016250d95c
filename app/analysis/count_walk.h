// What the counting calculators (FIDA, FILDA, MCS) share: the channel of a call, its log word,
// the memory-only rule after the run and the buffers of a walk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/analysis/calc_shared.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"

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

// Fetches the next portion of a walk at `first` (of `n` photons) into b->list: at most
// calc_block_limit entries. 0 with *count the entries and *last set when they reach the last
// photon, or -1
// (no photon left, or the fetch failed).
inline int fetch_portion(chan_list_rec* rec, uint32_t first, uint32_t n, WalkBuffers* b,
                         uint32_t* count, bool* last) {
  const uint32_t r = n > first ? n - first : 0;
  const uint32_t p = std::min(r, std::max<uint32_t>(calc_block_limit, 1));
  if (p == 0) return -1;
  *count = p;
  if (fetch_diff_entries(rec, first, count, &b->list, &b->list_size, &b->part, &b->part_size) != 0)
    return -1;
  *last = *count == r;
  return 0;
}

}  // namespace tpxm
