// The vertical slides of the histogram and moment windows and of the 2D display panel's graph,
// beside the histogram windows' horizontal slides (histogram_parameters.h).
#pragma once

#include <array>

#include "app/analysis/histogram_par.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

// By HSTpar index (kind - 2), by moment window (kind - 7), and the 2D display panel's.
extern std::array<ext_slide, kNoOfHistWindows> hst_vslide;
extern std::array<ext_slide, 3> mom_vslide;
extern ext_slide gr2d_vslide;

// The slides cleared.
void vertical_slides_reset();

}  // namespace tpxm
