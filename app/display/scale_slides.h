// The scale sliders of the curve windows: a Y and an X slider beside every graph (by window
// number), and the pair of the main panel that stands in for the active window's while it
// shows the OpenGL surface. Filled from a window's scale and 3D trace; a change of a slider
// goes back into the count range, the shown point range or the shown curves.
#pragma once

#include <array>
#include <cstdint>

#include "app/display/window_slot.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

extern std::array<ext_slide, WindowSlot::kCount> grvslide;
extern std::array<ext_slide, WindowSlot::kCount> grhslide;
// The main panel's pair.
extern ext_slide mvslide, mhslide;
// The 3D display window's pair.
extern ext_slide gr3d_vslide, gr3d_hslide;
// Nesting depth of the 3D branches of updateyscale and updatexscale; never below 0.
extern int32_t update_ycnt, update_xcnt;

// Create the nine Y and the nine X slider records on their panels (once the panels exist).
void init_yscale_slides();
void init_xscale_slides();
// Fill the whole slider (ranges, spans, increment, precision, direction) from calc_gr.
void update_yscale_slide(ext_slide* slider);
void update_xscale_slide(ext_slide* slider);
// Refresh only the current range of the slider from active_gr.
void set_curr_yscale_slide(ext_slide* slider);
void set_curr_xscale_slide(ext_slide* slider);
// The sliders' change callbacks: apply the Y or X slider of active_gr to its scale or 3D trace.
void updateyscale();
void updatexscale();

// The sliders cleared.
void scale_slides_reset();

}  // namespace tpxm
