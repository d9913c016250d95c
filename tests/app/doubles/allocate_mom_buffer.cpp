// Double of the moment frame allocation: zero-filled frames of ncx channels by no_of_steps
// steps for the active modules, 13 words a block with counters (bit 1 of the M0 flags), else 5.
#include <cstdlib>

#include "app/datadisplay/mom_buffers.h"
#include "app/measure/meas_layout.h"

namespace tpxm {

void allocate_mom_buffer(int force) {
  const int with_counters = (MOMpar[0].flags & 2) != 0 ? 1 : 0;
  if (force == 0 && (mbuf_cfg.frames_in_use != 0 ||
                     (mbuf_cfg.channels == ncx && mbuf_cfg.steps == no_of_steps &&
                      mbuf_cfg.with_counters == with_counters)))
    return;
  mbuf_cfg.steps = no_of_steps;
  mbuf_cfg.channels = ncx;
  mbuf_cfg.with_counters = with_counters;
  mbuf_cfg.frames_in_use = 0;
  mbuf_cfg.words_per_chan = 5 + 8 * with_counters;
  for (int m = 0; m < 4; ++m) {
    if (mod_active[m] == 0) continue;
    std::free(mom_frame[m]);
    mom_frame[m] = static_cast<uint32_t*>(
        std::calloc(static_cast<size_t>(ncx) * static_cast<size_t>(no_of_steps),
                    static_cast<size_t>(mbuf_cfg.words_per_chan) * 4));
  }
}

}  // namespace tpxm
