// MCS traces of photon lists: a channel's photons counted in consecutive bins of equal macro
// time, one 32-bit count per bin, and the preparation of an MCS display trace from them.
//
// A photon at time t from the list's start (the sum of the distances up to it) is counted in bin
// floor(t / W); a photon exactly on a bin end belongs to the next bin. The bin being filled is
// closed only by a call made after the run. A trace holds at least kMcsMinBins bins at its start
// and never more than kMcsMaxBins; it grows by kMcsMinBins. The trace and mcs_bins are written
// under fcs_result_lock (calc_shared.h), which the display holds while it copies them.
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"
#include "app/display/traces.h"

namespace tpxm {

inline constexpr uint32_t kLogKindMcs = 6;
inline constexpr int16_t kHistBitMcs = 0x10;
inline constexpr uint32_t kMcsMinBins = 100000;
inline constexpr uint32_t kMcsMaxBins = 1000000;
inline constexpr int kMcsTraceKind = 5;  // display kind of the MCS traces

// Bins the photons of channel used_chan[index] of `state` (a slot of FCSmod with its number
// `slot`, or FCSconv with 0 and from_file 1) not binned yet; after the run (or without a trace)
// it starts again from the first photon. 0 photons were binned, 1 held back by the replay gate,
// -1 nothing done (fewer than 2 photons, no new photon, the trace full, memory-only lists after
// the run with the trace of the run kept, or a failed fetch), -3 the trace could not be
// allocated or grown (the trace as it was) or, from_file, a fetch failed.
int calculate_mt(fcs_module_state* state, int slot, int index, int from_file, int show_progress);

// Makes MCS display trace `t` ready: recalculates a final trace that the display lacks, copies
// it into the channel's display buffer (during a run only the new bins), records the result in
// the slot's histogram descriptions (when final_hst_calc is set) and raises max_yval[5] when
// calculate_ymax is 5. A trace's `point_data` is its curve and `buf_points` the points allocated
// for it. User-interface thread only.
void prepare_mt_trace_data(trace_2d* t);

}  // namespace tpxm
