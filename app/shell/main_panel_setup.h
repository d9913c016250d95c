// The main panel's set-up per measurement mode: brings the main window's parameter, time and
// option controls, the display mode and the graph windows into line with the current mode,
// module type and display mode.
#pragma once

#include <cstdint>

#include "app/display/trace_display.h"

namespace tpxm {

// Program state the set-up derives (with disp3d, correct_overflow, disp_rates,
// display_after_each_step, display_after_each_cycle, ulong_2Ddisp and AppAttr.main_disp_style,
// which live with their other users).
extern int16_t fast_disp;      // 1: curves are drawn without the 3D machinery
// disp_mode (1: plain curve display without ADC resolution): app/display/trace_display.h
extern int32_t disp3d_style;   // 3D style of the window set up last: 0 curves, 1 image, 2 3D
extern int16_t ogl_style;      // 1 when that window draws with the OpenGL surface
extern int32_t fifo_time_sel;  // the time selector's index as the set-up left it
// The asynchronous rate and display timers, 0 while they do not exist: then the main panel's
// timer controls stand in for them.
extern int rate_async_timer, disp_async_timer;

// meas_part < 0 skips the main window; 0 only refreshes its parameter displays and the graph
// titles, and then returns; > 0 sets the whole main window up.
// graph_part < 0 skips the graph windows. In 2D display only the main graph is set up; in 3D
// display 0..7 sets up that one window (0 the main graph, k graph window k + 1), 8 all of them
// (only the main graph with fewer than two 3D windows open), other values all windows with the
// parts that the bits 0x20 (windows of kind 0) and 0x40 (other kinds) select.
void initialize_meas_panel(int meas_part, int graph_part);

// Back to the state after start.
void main_panel_setup_reset();

}  // namespace tpxm
