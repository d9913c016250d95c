// The moment-window settings and the moment frame buffers.
#include "app/datadisplay/mom_buffers.h"

namespace tpxm {

MomWindowPar MOMpar[3] = {};
MomBufferConfig mbuf_cfg = {};
uint32_t* mom_frame[4] = {};

}  // namespace tpxm
