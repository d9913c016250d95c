// The marker lists of a slot: scan and trigger markers recorded beside the photon lists.
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

// For every set bit i (0..3) of `markers`, in that order, appends the distance from the
// marker's previous event to `stamp` to the list of channel record max_fifo_rchan + i of
// `state` (one-word entries, no micro times); a marker not later than its previous event is
// skipped. Full lists grow with realloc_chan_lists. 0, or the growth's nonzero result at once
// (negative: the analysis run ends): that marker's last_phot has moved on, its word is not
// appended and higher bits are not processed.
int add_markers_to_list(int module, fcs_module_state* state, const phot_stamp* stamp,
                        int markers);
// The same with the distances in overflow periods of `ov_clocks` ticks instead of the running
// module's ov_base: the off-line conversion measures in the base of the file it reads.
int add_markers_to_list(int module, fcs_module_state* state, const phot_stamp* stamp, int markers,
                        uint32_t ov_clocks);

}  // namespace tpxm
