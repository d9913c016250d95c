// The moment-window settings and the moment frame buffers.
#include "app/datadisplay/mom_buffers.h"

#include <cstdlib>

namespace tpxm {

MomWindowPar MOMpar[3] = {};
MomBufferConfig mbuf_cfg = {};
uint32_t* mom_frame[4] = {};

void mom_buffers_reset() {
  for (MomWindowPar& p : MOMpar) p = MomWindowPar{};
  mbuf_cfg = MomBufferConfig{};
  for (uint32_t*& f : mom_frame) {  // allocate_mom_buffer takes them with calloc
    std::free(f);
    f = nullptr;
  }
}

}  // namespace tpxm
