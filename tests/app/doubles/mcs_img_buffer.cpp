// Double of the MCS-image buffers: plain per-slot buffers that the tests fill.
#include "app/analysis/mcsta_histograms.h"

namespace tpxm {

std::array<std::vector<std::vector<uint16_t>>, kModuleSlots> mcs_img_buffer;

}  // namespace tpxm
