// What the parameter panels use of the histogram windows: their control callback, the X-scale
// update; the slides and the Y maxima live with their owners.
#pragma once

#include <array>
#include <cstdint>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/histogram_parameters.h"  // hst_hslide
#include "app/display/trace_display.h"  // max_yval, calculate_ymax
#include "app/shell/extended_slider.h"

namespace tpxm {

// The histogram windows' close button (HSTWND_CLOSE on every histogram window panel).
inline constexpr int kHstCloseCtrl = 4;

// Control callback of the histogram and moment windows; the close button clears the kind's
// enable, refreshes the summaries and hides the window. Returns 0.
int FCSCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
// 1 while the histogram windows are redrawn: a preparation that cannot calculate warns once
// and clears it.
extern int32_t enable_disp_warnings;

// Brings the X scale of histogram window kind 2..6 in line with its slide.
void update_hst_xscale(int kind);
// The panels of the histogram windows by HSTpar index: 0 not loaded, negative a failed load.
extern std::array<int32_t, kNoOfHistWindows> hst_panel;
// Finds the trace under cursor 1 of window kind 2..9 and shows or hides the information panel;
// `activate` also makes the window the active panel.
void update_hst_cursor_info(int kind, int activate);

// Registers the windows' control callback under its name in the panel file.
void register_histogram_window_callbacks();

// Back to the state after load: display warnings off.
void histogram_windows_reset();

}  // namespace tpxm
