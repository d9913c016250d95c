// FCS cross-correlation of two photon lists.
#pragma once

namespace tpxm {

// Accumulates the cross-correlation of channel used_chan[index_a] of slot slot_a with channel
// used_chan[index_b] of slot slot_b. 0 completed, 1 held back by the replay gate, -1 nothing to
// correlate, -3 a list fetch or buffer growth failed.
int calculate_cross_fcs(int index_a, int index_b, int slot_a, int slot_b, int show_progress);

}  // namespace tpxm
