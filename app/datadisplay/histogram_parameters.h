// Histogram parameter checks and defaults of the histogram windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/analysis/histogram_par.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

// The number of routing channels of the FIFO data of a module type (0 when the type has no
// routing); program start keeps it in max_fifo_rchan.
int32_t find_max_rchan(int module_type);

// Checks and limits the histogram windows' parameters after a setup load.
void verifyHSTpar();
// The histogram windows' default parameters, set at program start.
void init_hst_par_defaults();

// The horizontal slides of the histogram windows, by HSTpar index; the histogram panel sets
// their range (the MCS window's: its bin time).
extern std::array<ext_slide, kNoOfHistWindows> hst_hslide;

// Back to the state after load: the slides of every histogram window cleared, no panel loaded.
void histogram_slides_reset();

}  // namespace tpxm
