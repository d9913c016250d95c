// Multi-tau FCS correlation of photon lists.
//
// Cascade 0 counts photon pairs 1..L ticks apart, one channel per tick. Cascade z >= 1 bins the
// photons into bins tau_bin^z ticks wide and adds, for pairs of bins more than L / tau_bin and at
// most L bins apart, the product of their photon counts to channel s + z (L - L / tau_bin). The
// autocorrelation's grid starts at the list's first photon (which itself belongs to no bin of
// the cascades above 0), the cross-correlation's at time 0 (in B's ticks).
//
// Incremental: a portion takes the start photons whose correlation window of every cascade lies
// inside the photons already listed; per cascade the first bin not yet taken as a start bin is
// kept, so a bin that straddles two portions is paired once with its full count. The
// accumulation over any sequence of portions equals the one-portion calculation over the same
// start photons.
#pragma once

#include <cstdint>
#include <vector>

#include "app/analysis/photon_state.h"

namespace tpxm {

// One cascade of the correlator: bin width in ticks, lags in (low, limit] bins, channel offset.
struct mtau_cascade {
  uint64_t width;
  int low;
  int limit;
  int offset;
};

// The cascades of a table of n channels (lags mtau_tab, longest correlation max_ticks) with L
// points per cascade and `cascades` cascades after the first, binning factor `factor`.
std::vector<mtau_cascade> mtau_cascades(int points, int cascades, int n, const uint64_t* mtau_tab,
                                        uint64_t max_ticks, int factor);

// Ticks after a start photon that every cascade's window may reach: a start photon is taken
// once a photon at least this far after it is listed.
uint64_t mtau_window(const std::vector<mtau_cascade>& cascades);

// The multi-tau autocorrelation of channel used_chan[index] of `state` (a slot of FCSmod, or
// FCSconv with from_file 1). 0 done (also after a Cancel, which adds nothing of its portion),
// 1 held back by the replay gate, -1 nothing to do (bad index, fewer than 2 photons, no new
// photons, no table, memory-only lists after the run), -3 a fetch or a work array failed (the
// portions finished before stay).
int calculate_auto_mtfcs(fcs_module_state* state, int slot, int index, int from_file,
                         int show_progress);

// The multi-tau cross-correlation of channel used_chan[index_a] of slot slot_a with channel
// used_chan[index_b] of slot slot_b. 0 done, 1 held back by the replay gate, -1 nothing to do,
// -3 a list portion failed to be fetched or a work array failed to grow.
int calculate_cross_mtfcs(int index_a, int index_b, int slot_a, int slot_b, int show_progress);

// Releases the work arrays the calculators keep between calls (they grow again on the next
// call); while a calculation uses them they stay. The end of a FIFO run and the program's exit
// call it.
void fcs_multitau_reset();
// Whether a set of work arrays is kept between calls.
bool fcs_multitau_work_kept();

}  // namespace tpxm
