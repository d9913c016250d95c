// The 3D-trace definition of a graph window: what its curves run along, how many of them and
// which points and curves are shown, and where the stack is drawn.
#pragma once

#include <cstdint>

namespace tpxm {

// One interval of a window-intervals record.
struct trace3d_window {
  uint32_t first, last;
};

struct trace3d {
  int16_t log_scale;       // the count axis is logarithmic
  int16_t x_offset;        // shift between stacked curves, canvas pixels
  int16_t y_offset;
  double slope;            // rise of each curve's baseline per drawn width
  int16_t x_source;        // 0 along X, 1 along Y, 2 image rows, 3 pages or steps
  int32_t first_page;      // first page shown, 1-based
  uint32_t total_curves;   // curves the data hold
  uint32_t curve_count;    // curves shown
  uint32_t points;         // points per curve
  int16_t adc_res;         // time channels per block; 0 stands for 65536
  trace3d_window win_a, win_b;
  uint16_t first_point, last_point;  // points shown, 0-based
  uint32_t first_curve, last_curve;  // curves shown, 0-based
  int16_t compression;     // points merged into one drawn point
  int32_t line_color, fill_color;
  double x0, y0, x_step, y_step, y_scale;
  int16_t trace_no;        // 0..7
  int8_t mcs_source;       // > 0: the trace shows the MCS image data of the FIFO-image mode
  uint8_t time_windows;
  int32_t min_count, max_count;
  trace3d_window win_c, win_d;
  int32_t combos;          // window combinations summed into one point; 0: nothing to show
};

}  // namespace tpxm
