// The X slides and the panels of the histogram windows.
#include "app/datadisplay/histogram_parameters.h"
#include "app/datadisplay/histogram_windows.h"

namespace tpxm {

std::array<ext_slide, kNoOfHistWindows> hst_hslide{};
std::array<int32_t, kNoOfHistWindows> hst_panel{};

void histogram_slides_reset() {
  hst_hslide.fill(ext_slide{});
  hst_panel.fill(0);
}

}  // namespace tpxm
