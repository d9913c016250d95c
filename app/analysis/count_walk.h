// What the counting calculators (FIDA, FILDA, MCS) share: the channel of a call, its log word,
// the memory-only rule after the run and the buffers of a walk.
#pragma once

#include <cstdint>
#include <cstdlib>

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

// The distance of the entry of global index `index` whose list word is `word`.
inline uint64_t dist_of(const chan_list_rec* rec, uint32_t index, uint32_t word) {
  return word == kLongDistance ? entry_distance(rec, index, word) : word;
}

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

}  // namespace tpxm
