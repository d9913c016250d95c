// Upper ends of value axes that read well: the limit of a largest value, and the FIDA window's
// count axis after a conversion run.
#pragma once

namespace tpxm {

// The largest FIDA point count of the conversion run (photons per interval).
extern double conv_fida_max_pts;

// The scale limit of a largest value `x`: `x` raised to the next of 1, 2, 3, 4, 6, 7, 8 and 10
// times a power of ten (a power of ten gives itself, another step the next one). 0.0 for a value
// at or below 0 and for one that is not finite.
double find_scale_limit(double x);

// Sets the upper end of the FIDA window's count axis (X maximum of the FIDA block of HSTpar) to
// the scale limit of conv_fida_max_pts, at least 100.
void set_conv_fida_xlimit();

// Back to the state after load.
void scale_limits_reset();

}  // namespace tpxm
