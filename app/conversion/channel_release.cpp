// The release of the per-channel buffers of the analysis records and of the conversion's.
#include <algorithm>

#include "app/analysis/photon_state.h"
#include "app/analysis/spill_files.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"

namespace tpxm {

namespace {

// The channel's lists, spill files and calculator buffers go; its counters restart at 0.
void release_channel(fcs_module_state* mod, chan_list_rec* r) {
  remove_spill_files(r);
  free_chan_buffers(mod, r);
  r->list_cnt = r->list_base = 0;
  r->photon_cnt = 0;
  r->fcs_starts = r->fcs_phot_cnt = 0;
  r->mcs_len = r->fida_used = 0;
}

}  // namespace

void free_FCSchan_buffers(fcs_module_state* mod) {
  if (mod == nullptr || mod->chan == nullptr) return;
  if (mod == &FCSconv) {
    // The conversion's used list is rebuilt only after a run: every record that may hold a
    // list or a spill file is released.
    for (int c = 0; c < kConvChanRecords; ++c) release_channel(mod, &mod->chan[c]);
    return;
  }
  if (mod->used_chan == nullptr) return;
  const int routing = std::min(max_fifo_rchan, slot_routing_records(mod));
  for (int i = 0; i < std::min(mod->no_of_used_chan, routing); ++i) {
    const int c = mod->used_chan[i];
    if (c >= 0 && c < routing) release_channel(mod, &mod->chan[c]);
  }
}

void free_all_FCSchan() {
  if (fifo_module != 0)
    for (int m = 0; m < kModuleSlots; ++m)
      if (mod_active[static_cast<size_t>(m)] != 0) free_FCSchan_buffers(&FCSmod[static_cast<size_t>(m)]);
  free_FCSchan_buffers(&FCSconv);
}

}  // namespace tpxm
