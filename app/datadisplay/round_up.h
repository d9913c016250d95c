// Tolerant rounding up of the 2D display and the FIFO conversion.
#pragma once

namespace tpxm {

// The integer part of x, plus one when the fraction is above 0.01 and x is positive: 2.005
// gives 2, 2.02 gives 3, 0.5 gives 1, 0.009 gives 0, -2.5 gives -2.
double round_up(double x);

}  // namespace tpxm
