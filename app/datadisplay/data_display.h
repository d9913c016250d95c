// The separate 2D and 3D data displays, the display-parameter panel, the histogram, moment and
// statistics windows as the rest of the program redraws and rebuilds them after data or
// parameters changed.
#pragma once

#include "app/display/graph_windows.h"

#include "app/datadisplay/color_scale.h"  // init_intense_color_variables
#include "app/datadisplay/rate_display.h"

namespace tpxm {

void display_2d_traces();
void display_3d_traces();
// Refills the display-parameter panel.
void init_dpar_panel();
// Stores the 3D cursor positions into the active window record.
void store_3dcursors_state();
// The Y and X slider of histogram window kind 2..6 recomputed from its settings (and the main
// graph's time axis) and redrawn.
void update_HST_Vslide(int kind);
void update_HST_Hslide(int kind);
void init_hst_panel(int kind);
// The sliders and the panel set-up of moment window kind 7..9.
void update_MOM_Vslide(int kind);
void update_MOM_Hslide(int kind);
void init_mom_panel(int kind);
// The Y axis of histogram window kind 5 or 6 (MCS, MCS_TA) from its count scale and slider.
void set_mt_yscale(int kind);
void set_m0_yscale(int kind);
// Deletes the plots of one moment window, or of all (-1).
void delete_mom_plots(int window, int draw, int flag);
// Draws the traces of histogram window kind 2..6, and of moment window kind 7..9.
void display_hst_traces(int kind);
void display_mom_traces(int kind);
// Rebuild the rows of the trace-statistics and fit-statistics panels, and the former's colours.
void create_stat_controls();
void set_stat_bgcolor();
void create_fstat_controls();
// Refills the 2D data-operation panel; 0 when it cannot be filled.
int init_2dproc_panel();
// Copies the FCS conversion settings of loaded data into the analysis records.
void copy_FCSconv();
// Shows or hides the statistics panels for the current mode; bit 0 trace statistics possible,
// bit 1 fit statistics possible.
int test_if_stat_possible();
// Shows the sync state of every active module on its sync LED of the main panel, repainting
// only the LEDs whose state changed (rate_display.h holds the rest of the rate display).
void display_sync_state();
// The MCS window's X range follows the measurement to time range `t` (s): its slider's range
// ends at t, the visible part is the last 1000 bins while a measurement runs (100000 after),
// and the axis follows.
void update_mt_x_range(double t);

// The trace-statistics and fit-statistics windows are to be shown.
extern int display_statistics, display_fit_stat;
// Load (once) and fill the trace-statistics panel (stat_panel, a child of `parent`) and the
// fit-statistics panel (fstat_panel).
void init_stat_panel(int parent);
void view_statistics();
void init_fstat_panel();
void view_fit_stat();
// Redraws moment window kind `kind` (7..9), or all (-1), after a parameter change.
void update_mom_wnd(int kind, int flag);
// Back to no statistics shown.
void statistics_state_reset();

}  // namespace tpxm
