// Set-up shared by the FCS benchmarks: analysis slot 0 with channels 0 and 1 fed from two
// distance streams (the generators are the correlation tests' own).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/photon_state.h"
#include "tests/app/analysis/fcs_streams.h"

namespace bench_fcs {

// Slot 0 with used channels 0 and 1 at `clock` (0.1 ns units); its tables are the caller's.
inline tpxm::fcs_module_state& open_slot(uint32_t clock) {
  using namespace tpxm;
  max_fifo_rchan = 4;
  fcs_module_state& st = FCSmod[0];
  st.chan = static_cast<chan_list_rec*>(std::calloc(8, sizeof(chan_list_rec)));
  st.used_chan = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
  st.used_chan[0] = 0;
  st.used_chan[1] = 1;
  st.no_of_used_chan = 2;
  st.mt_clock = clock;
  st.time_unit = 1e-10;
  st.ovfl_period = double(uint64_t{1} << 24) * clock * 1e-10;
  return st;
}

// Appends the distances `d` to channel `c` of slot 0 and moves its latest photon stamp on.
inline void feed_channel(int c, const std::vector<uint64_t>& d) {
  using namespace tpxm;
  chan_list_rec& r = FCSmod[0].chan[c];
  r.low_water = kLowWaterUnset;
  uint64_t t = 0;
  for (uint64_t x : d) {
    (void)append_list_entry(0, c, &r, 0, 1, false, x, 0, 0);
    t += x;
  }
  r.last_phot.ovfl_cnt = static_cast<uint32_t>(t >> 24);
  r.last_phot.mtime = static_cast<uint32_t>(t & 0xFFFFFFu);
}

}  // namespace bench_fcs
