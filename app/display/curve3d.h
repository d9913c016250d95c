// Rows of the 3D data sets: one curve of a module built into a caller's buffer, and in
// simulation the generator of the data the program measures.
#pragma once

#include <cstdint>

#include "app/display/trace3d.h"

namespace tpxm {

// The summed counts of points first .. last of one curve of a module's memory (frame, page
// 0-based), as the time-interval traces take one point per step and time window.
uint32_t get_intens_average_point(int16_t module, int32_t curve, int32_t frame, int32_t page,
                                  int32_t first, int32_t last);

// The 3D data set of the active curve window: its number of curves and points per curve.
struct data3d_shape {
  int32_t curves;
  int32_t points;
};
data3d_shape active_3d_shape();

// Builds row `row` of the active window's 3D data set for `module` into `dest` (the set's
// points per curve); in simulation a row not generated yet is generated first. 0, or -1 when
// the row cannot be built.
int16_t get_3Dcurve(int16_t module, int32_t row, uint16_t* dest);

}  // namespace tpxm
