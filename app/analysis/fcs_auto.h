// Linear-logarithmic FCS autocorrelation of a channel's photon list, accumulated incrementally
// into the channel's fcs_buf: each call takes the start photons whose whole correlation window
// lies inside the photons already listed.
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

// The autocorrelation of channel used_chan[index] of `state` (a slot of FCSmod, or FCSconv with
// slot 0 and from_file 1). `slot` names the calculation log, replay state and record counts.
// 0 done (also when no photon was due), 1 held back by the replay gate, -1 a bad index, fewer
// than 2 photons or new photons, no table, or memory-only lists after the run; -3 a list fetch
// or an allocation failed (the blocks finished before stay).
int calculate_auto_fcs(fcs_module_state* state, int slot, int index, int from_file,
                       int show_progress);

// The bin of lag `lag` in table `tab` of `m` entries (lag <= tab[m - 1]), searched from bin
// `from` on (tab[from] < lag): the first entry at or above the lag.
int fcs_bin_after(const uint64_t* tab, int m, int from, uint64_t lag);

// Counts one pair at lag `lag` (not below the lags counted before) into `work`, bin *j on; *j
// becomes the bin of the lag. False, counting nothing, for a lag beyond `maxt`.
inline bool fcs_count_lag(const uint64_t* tab, int m, uint64_t maxt, uint64_t lag, int* j,
                          double* work) {
  if (lag <= tab[*j]) {
    work[*j] += 1.0;
  } else if (lag > maxt) {
    return false;
  } else if (lag <= tab[*j + 1]) {
    work[++*j] += 1.0;
  } else {
    *j = fcs_bin_after(tab, m, *j + 1, lag);
    work[*j] += 1.0;
  }
  return true;
}

}  // namespace tpxm
