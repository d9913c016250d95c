// The vertical scale sliders of the main graph and the graph windows W2 to W8, by window
// number.
#pragma once

#include <array>

#include "app/display/window_slot.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

extern std::array<ext_slide, WindowSlot::kCount> grvslide;
// The horizontal scale sliders, by window number.
extern std::array<ext_slide, WindowSlot::kCount> grhslide;

// The sliders cleared.
void scale_slides_reset();

}  // namespace tpxm
