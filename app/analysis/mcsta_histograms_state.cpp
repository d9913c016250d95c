// The MCS-image buffers: per-slot buffers of the MCS-TA images, empty until their histograms are built.
#include "app/analysis/mcsta_histograms.h"

namespace tpxm {

std::array<std::vector<std::vector<uint16_t>>, kModuleSlots> mcs_img_buffer;

}  // namespace tpxm
