// The status line of the main window and the module LEDs.
#pragma once

#include <array>

namespace tpxm {

extern std::array<int, 4> mled_ctrl;   // control ids of the module LEDs on meas_panel
extern std::array<int, 4> mled_color;  // their on-colours
extern std::array<int, 4> led_color;   // the colour each LED shows now

}  // namespace tpxm
