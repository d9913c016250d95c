// FIDA and FILDA histograms of a channel's photon list: the photons are cut into consecutive
// intervals of equal macro time; FIDA counts the intervals by their number of photons, FILDA by
// the rounded mean micro time (ADC value) of their photons. During a run each call continues
// where the last one stopped; otherwise a call restarts at the channel's first photon.
//
// The photon whose distance brings an interval to its width or beyond belongs to it; a distance
// spanning several intervals records each further one (FIDA with 0 photons, FILDA nothing) one
// per pass. The histograms are written under fcs_result_lock (calc_shared.h), which the display
// holds while it copies them.
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

inline constexpr uint32_t kLogKindFida = 4;
inline constexpr uint32_t kLogKindFilda = 5;
inline constexpr int16_t kHistBitFida = 0x04;
inline constexpr int16_t kHistBitFilda = 0x08;
inline constexpr uint32_t kFidaBinStep = 1000;  // entries of fida_hist after a restart and per growth
inline constexpr uint32_t kFildaBins = 4096;

// The second-TDC stamps of an EVT module without dither (in a run, or in the converted file):
// their ticks are half as long.
bool evt_halved(const fcs_module_state* state, int from_file);

// The interval width in ticks of an interval time of `ms` ms for the time base of `state`:
// rounded (FIDA) or truncated (FILDA), halved for the second-TDC stamps of an EVT module without
// dither, at least one tick.
uint64_t interval_ticks(const fcs_module_state* state, float ms, bool rounded, int from_file);

// The FIDA histogram of channel used_chan[chan_index] of `state` (a slot of FCSmod with its slot
// number `module`, or FCSconv with 0 and from_file 1). 0 every due photon taken (or the walk was
// ended by a Cancel or a stop), 1 held back by the replay gate, -1 fewer than 2 photons, no new
// photon, memory-only lists after the run (the histogram of the run stays) or a failed fetch
// (from_file: -3), -3 the histogram could not be allocated or grown ("NOT_ALLOC"; the
// histogram as it was).
int calculate_fida(fcs_module_state* state, int module, int chan_index, int from_file,
                   int show_progress);
// The FILDA histogram of the same channel (ADC values from the spill file below list_base, from
// memory above it) over block_length bins, from_file over conv_filda_bins(); results as
// calculate_fida.
int calculate_filda(fcs_module_state* state, int module, int chan_index, int from_file,
                    int show_progress);

}  // namespace tpxm
