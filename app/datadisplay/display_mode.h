// The 2D display mode of the current operation mode.
#pragma once

#include <cstdint>

namespace tpxm {

// The section of a 3D data set shown in the 2D display window: 0 curves, 1 along the step or
// Y axis, 2 and 3 the other sections; and whether the 2D display window is active.
extern int32_t section;
extern int32_t dis2d_active;

// Sets D2_disp_mode: 0 in modes 0 and 1 with an EVT module and in mode 10 with a photon stream,
// 2 in the time-window modes 6 to 8, else DI_2DDIS of the display settings.
void test_display_mode();

// Back to the state after start: no section, the 2D display window not active.
void display_mode_reset();

}  // namespace tpxm
