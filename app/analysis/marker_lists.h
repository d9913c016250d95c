// The marker lists of a slot: scan and trigger markers recorded beside the photon lists.
#pragma once

#include "app/analysis/photon_state.h"

namespace tpxm {

// For every set bit i (0..3) of `markers` appends `stamp` to the list of channel record
// max_fifo_rchan + i of `state` (one-word entries, no micro times), growing the list with
// realloc_chan_lists when it is full. 0, or the growth's nonzero result (negative: the
// analysis run ends).
int add_markers_to_list(int module, fcs_module_state* state, const phot_stamp* stamp,
                        int markers);

}  // namespace tpxm
