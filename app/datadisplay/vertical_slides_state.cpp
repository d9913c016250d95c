// The vertical slides of the histogram, moment and 2D display windows.
#include "app/datadisplay/vertical_slides.h"

namespace tpxm {

std::array<ext_slide, kNoOfHistWindows> hst_vslide{};
std::array<ext_slide, 3> mom_vslide{};
ext_slide gr2d_vslide{};

void vertical_slides_reset() {
  hst_vslide.fill(ext_slide{});
  mom_vslide.fill(ext_slide{});
  gr2d_vslide = ext_slide{};
}

}  // namespace tpxm
