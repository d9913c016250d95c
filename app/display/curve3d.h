// Rows of the 3D data sets: one curve of a module built into a caller's buffer, and in
// simulation the generator of the data the program measures.
#pragma once

#include <cstdint>

namespace tpxm {

// The definition of a 3D trace of a curve window; windows are point ranges of one axis.
struct trace3d_window {
  uint32_t first;
  uint32_t last;
};
struct trace3d {
  int16_t log_scale;       // the count axis is logarithmic
  int16_t x_offset;        // canvas pixels from one stacked curve to the next
  int16_t y_offset;
  double slope;            // sine of the stack's inclination
  int16_t x_source;        // what the curves run along, 0..3
  int32_t first_page;      // first page shown, 1-based
  uint32_t total_curves;   // curves the data holds
  uint32_t curve_count;    // curves shown
  uint32_t points;         // points per curve
  int16_t adc_res;         // time channels per block; 0 stands for 65536
  trace3d_window win_a;    // first summed window
  trace3d_window win_b;    // second summed window
  uint16_t first_point;    // points shown, 0-based
  uint16_t last_point;
  uint32_t first_curve;    // curves shown, 0-based
  uint32_t last_curve;
  int16_t compression;     // points merged into one drawn point (1 none)
  int32_t line_color;
  int32_t fill_color;
  double x0, y0, x_step, y_step, y_scale;  // graph position and scale of the stack
  int16_t trace_no;        // 0..7
};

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
