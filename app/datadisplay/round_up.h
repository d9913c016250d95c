// Tolerant rounding up of the 2D display and the FIFO conversion.
#pragma once

namespace tpxm {

// The integer part of x, plus one when the fraction is above 0.01 (toward the sign of a
// positive x): 2.005 gives 2, 2.02 gives 3, 0.5 gives 1, -2.5 gives -2.
double round_up(double x);

}  // namespace tpxm
