// The display axes of the current operation mode: whether the data are a 3D data set, the 3D
// display mode, the axis titles, the X axis (range, unit exponent, points, precision), the step
// axis and the displayed point range of the window in calc_gr.
#pragma once

namespace tpxm {

// Sets up the axes of calc_gr (and disp3d, the 3D display mode, the main graph's 3D flag and
// scale record) for the current operation mode. Returns the kind of X axis it set: 1 time or
// ADC channels, 2 and 3 X and Y pixels or channels, 4 time of the steps, 5 wavelength, 6 steps
// of an external device; 0 when the mode leaves the X axis as it is.
int check_measure_mode();

// Decimals that x needs on screen, 0 to 16.
int get_precision(double x);

}  // namespace tpxm
