// Axes of the graph windows and the number fields whose precision follows their value.
#pragma once

namespace tpxm {

// Sets the time axis of the graph control `control` of `panel` from the window geometry.
void set_x_axis(int panel, int control);
// Shows `value` in a numeric control with a format and precision chosen by its magnitude.
void SetCtrlValPrec(int panel, int control, float value);

}  // namespace tpxm
