// The 3D-trace definition of a graph window: what its curves run along, how many of them and
// which points and curves are shown, which windows of the other axes each point sums, and where
// the curve stack is drawn. update_3dtrace (app/display/trace_display.h) derives it.
#pragma once

#include <array>
#include <cstdint>

#include "app/display/window_slot.h"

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
  WindowSlot trace_no;     // its window: index of its GRpar element and of its accumulator
  int8_t mcs_source;       // > 0: the trace shows the MCS image data of the FIFO-image mode
  uint8_t time_windows;    // window numbers of the attribute panel: low half histogram data
  int32_t min_count, max_count;
  trace3d_window win_c, win_d;
  int32_t combos;          // window combinations summed into one point; 0: nothing to show
};

// What a caller of update_3dtrace changed; the reason decides what is recomputed.
enum Trace3dReason : int {
  T3D_RECALC = 0,        // mode, setup, file or 3D attributes: everything
  T3D_FIRST_CURVE = 1,   // the first shown curve (value 1-based)
  T3D_CURVE_COUNT = 2,   // the number of shown curves
  T3D_ZOOM = 3,          // zoom in, out or reset (value -1)
  T3D_ATTRIBUTES = 4,    // display attributes or style
  T3D_FIRST_POINT = 5,   // the first shown point (value 1-based)
  T3D_LAST_POINT = 6,    // the last shown point (value 1-based)
  T3D_WINDOWS = 7,       // window intervals
  T3D_GEOMETRY = 8,      // maximum count or scale: only the curve-stack geometry
};

// The 3D traces, one per window slot (the main graph and W2 to W8), beside the window
// parameters of their slots; trace_no of each is its slot.
extern std::array<trace3d, WindowSlot::kCount> trace3d_records;

// State the 3D-trace code shares, rewritten by every update_3dtrace: the Y reversal, the page
// shown (0-based) and the style of the window last laid out, and per trace the first memory
// block of its data.
extern int32_t trace3d_yrev, trace3d_page, trace3d_style;
extern std::array<int32_t, WindowSlot::kCount> trace3d_base_block;

// The records cleared with trace_no set to their slots, and the shared state cleared.
void trace3d_reset();

}  // namespace tpxm
