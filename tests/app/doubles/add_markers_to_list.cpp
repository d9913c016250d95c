// Double of the marker lists: appends the stamp to the list of every set marker bit (the
// distance to that marker's previous stamp, one-word entries), all or none, and fails on
// request.
#include <algorithm>

#include "app/analysis/channel_lists.h"
#include "app/analysis/marker_lists.h"
#include "app/analysis/record_decode.h"
#include "app/measure/module_version.h"
#include "tests/app/doubles/marker_list_double.h"

namespace tpxm_test {
MarkerListDouble marker_list_double;
}  // namespace tpxm_test

namespace tpxm {

int add_markers_to_list(int module, fcs_module_state* state, const phot_stamp* stamp,
                        int markers) {
  auto& dbl = tpxm_test::marker_list_double;
  if (++dbl.calls == dbl.fail_at) return -3;
  // Every list that must grow grows first, so that a failure appends nothing.
  for (int i = 0; i < 4; ++i) {
    chan_list_rec* cr = &state->chan[max_fifo_rchan + i];
    if ((markers & (1 << i)) == 0 || (cr->list_cnt < cr->list_size && cr->list_size >= kListBlock))
      continue;
    const int r = realloc_chan_lists(module, max_fifo_rchan + i, cr, 0, 1);
    if (r != 0) return r;
  }
  for (int i = 0; i < 4; ++i) {
    if ((markers & (1 << i)) == 0) continue;
    chan_list_rec* cr = &state->chan[max_fifo_rchan + i];
    const int64_t d = std::max<int64_t>(stamp_distance(*stamp, cr->last_phot, ov_base), 0);
    const int r = append_list_entry(module, max_fifo_rchan + i, cr, 0, 1, false,
                                    static_cast<uint64_t>(d), 0, 0);
    if (r != 0) return r;
    cr->last_phot = *stamp;
  }
  dbl.markers.push_back(markers);
  return 0;
}

}  // namespace tpxm
