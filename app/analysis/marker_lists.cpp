// The marker lists: one word per marker event, the distance to the same marker's previous event.
#include "app/analysis/marker_lists.h"

#include "app/analysis/channel_lists.h"
#include "app/analysis/record_decode.h"
#include "app/measure/module_version.h"

namespace tpxm {

int add_markers_to_list(int module, fcs_module_state* state, const phot_stamp* stamp,
                        int markers) {
  return add_markers_to_list(module, state, stamp, markers, ov_base);
}

int add_markers_to_list(int module, fcs_module_state* state, const phot_stamp* stamp, int markers,
                        uint32_t ov_clocks) {
  for (int i = 0; i < 4; ++i) {
    if ((markers & (1 << i)) == 0) continue;
    const int chan = max_fifo_rchan + i;
    chan_list_rec* rec = &state->chan[chan];
    const int64_t d = stamp_distance(*stamp, rec->last_phot, ov_clocks);
    if (d <= 0) continue;  // out of order or repeated at the same time
    rec->last_phot = *stamp;
    // A failed growth loses this marker's interval: the run ends with the error anyway.
    const int r = append_list_entry(module, chan, rec, 0, 1, false, static_cast<uint64_t>(d), 0, 0);
    if (r != 0) return r;
  }
  return 0;
}

}  // namespace tpxm
