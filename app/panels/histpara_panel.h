// The histogram parameters panel of the FIFO modes and the rebuild of the histogram tables.
#pragma once

namespace tpxm {

// Rebuilds the histogram tables (init_fcs_tables) of every active module whose calc_flags has
// no bit of `kinds`, or of every active module with `force`.
void update_hst_tables(int kinds, int force);

}  // namespace tpxm
