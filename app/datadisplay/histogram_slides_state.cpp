// The slides of the histogram windows.
#include "app/datadisplay/histogram_parameters.h"

namespace tpxm {

std::array<ext_slide, kNoOfHistWindows> hst_hslide{};

void histogram_slides_reset() { hst_hslide.fill(ext_slide{}); }

}  // namespace tpxm
