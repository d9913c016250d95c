// The slides of the histogram windows.
#include "app/datadisplay/histogram_parameters.h"

namespace tpxm {

std::array<ext_slide, kNoOfHistWindows> hst_hslide{};

}  // namespace tpxm
