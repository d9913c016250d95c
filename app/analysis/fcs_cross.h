// Linear-logarithmic FCS cross-correlation of two channels, possibly of two slots with
// different clocks: every photon of channel A starts a window in which every photon of channel
// B at or after it counts at its lag. Incremental like the autocorrelation; the pair's state
// (positions in both lists, the partner entries already fetched and the ticks from the current
// A photon to the next B photon) lives in A's record, so several start channels may share one
// partner. The bins are those of B's table; the result is A's fcs_buf.
#pragma once

#include "app/analysis/photon_state.h"

namespace tpxm {

// Channel A = used_chan[index_a] of FCSmod[slot_a], channel B = used_chan[index_b] of
// FCSmod[slot_b]. 0 done, 1 held back by the replay gate, -1 a bad index or slot, the same
// channel of the same slot, fewer than 2 photons in a list, an empty block, no B photon at or
// after A's first one in the first block, fewer than 2 usable start photons, or memory-only
// lists after the run; -3 a list fetch or an allocation failed (blocks finished before stay).
int calculate_cross_fcs(int index_a, int index_b, int slot_a, int slot_b, int show_progress);

// Trims the blocks of a step (counts from A's fcs_phot_cnt and cross_phot_cnt) back to complete
// portion marks of the channels, so that both end near one moment; the end times become the
// marks' last photon times. A count never grows beyond its avail.
void align_cross_blocks(int slot_a, int slot_b, unsigned avail_a, unsigned avail_b,
                        unsigned* count_a, unsigned* count_b, chan_list_rec* rec_a,
                        chan_list_rec* rec_b, fcs_module_state* state_a,
                        fcs_module_state* state_b, double* end_a, double* end_b);

}  // namespace tpxm
