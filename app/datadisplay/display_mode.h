// The 2D display mode of the data display.
#pragma once

namespace tpxm {

// Sets D2_disp_mode from the operation mode: 0 in modes 0 and 1 with an EVT module and in
// mode 10 with a photon stream, 2 in the time-window modes, otherwise DI_2DDIS of the active
// window's display settings.
void test_display_mode();

}  // namespace tpxm
