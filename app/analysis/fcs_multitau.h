// Multi-tau FCS correlation of photon lists.
#pragma once

namespace tpxm {

// The multi-tau cross-correlation of channel used_chan[index_a] of slot slot_a with channel
// used_chan[index_b] of slot slot_b. 0 done, 1 held back by the replay gate, -1 nothing to do,
// -3 a list portion failed to be fetched or a work array failed to grow.
int calculate_cross_mtfcs(int index_a, int index_b, int slot_a, int slot_b, int show_progress);

}  // namespace tpxm
