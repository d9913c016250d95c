// Redrawing the curve and trace display: deleting and invalidating plots, recomputing the 3D
// windows and refilling the trace and window panels.
#pragma once

#include <array>

#include "app/display/traces.h"

#include "app/display/graph_windows.h"

#include "app/display/display_controls.h"

namespace tpxm {

// Bit set of the window kinds to redraw.
extern int redisplay;
// Window arrangement in progress, and done; cleared before the 3D-trace panel is refilled.
extern int arrange_in_progress, arrange_done;
// A 3D redraw runs (it processes events); a 3D redraw was interrupted and must be redone.
extern int display_3D_in_progress, display_interrupted;
// no_of_active_3dtraces: app/display/traces.h

// scope 1: marks the 2D traces of window kind `kind` (-1 every kind) to be read again; scope 0:
// only the main window's traces that show the page being measured.
void invalidate_traces(int scope, int kind);
// The same for the 3D display of one graph window, or of all (-1); `del` deletes their plots.
void invalidate_3dtraces(int window, int del);
// Deletes the plots of `window` for display style 0 (graph), 1 (image) or 2 (3D plot).
void delete_plots(graph_window* window, int style, int draw);
// Clears the histogram traces of window kind `kind` (2..6, -1 all) and deletes their plots.
void delete_hst_plots(int kind, int draw, int flag);
// Redraws the main window and the open display windows.
void display_all_traces();
// Redraws the traces of one display: 0 the main window, 1 the 2D, 2 the 3D display panel.
void display_traces(int kind);
// Re-derives the measurement mode of every active 3D window.
void check_all_measure_mode();
// Recomputes part `what` of every active 3D window, or of one window, for `page`.
void update_all_3dtraces(int what, int page);

// Tiles (mode 0) or cascades (mode 2) the open graph windows; with `store` 1 their new geometry
// is kept in their window records.
void arrange_3dgraphs(int mode, int store);
void update_3dtrace(graph_window* window, int what, int page);
// Activates the 3D display of one graph window.
void activate_3d_wnd(graph_window* window);
// Refill the 2D-trace attribute, window-interval and 3D-trace attribute panels.
void init_trace_panel();
// Refills the cursor panel from the active window's cursors.
void init_cur_panel();
// With a negative flag, after a setup was loaded: brings the open state of W2 to W8 into line
// with their parameters (the windows switched off are hidden).
void hide_3d_wnd(int flag);

// The display calls of the measurement start.
extern int change_cursor;  // 1: the cursors are drawn again on the next display
extern int gr_idx;         // index of the graph window being worked on
extern int disp_mode;      // the display mode of the curve windows
void delete_all_plots(int which, int draw);  // delete_plots for the main graph and W2..W8
void analyze_img_traces();                   // registers the image slots of a FIFO-image run
int DPageCallback(int panel, int control, int event, void* data, int e1, int e2);
void init_wpar_panel();
void init_trace3_panel();
// Refreshes the 3D-trace attribute panel: `what` 8 the whole panel for the active window.
void update_tpar3(int what, int flag);

// The y maxima the display recomputes: per window kind (0..9) the y maximum, and the kind whose
// maximum is to be recalculated.
extern std::array<double, 10> max_yval;
extern int calculate_ymax;

// Back to the state after load: nothing to redraw, no arrangement or 3D display running.
void trace_display_reset();

}  // namespace tpxm
