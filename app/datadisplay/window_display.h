// The histogram, moment and cursor displays as the main panel's set-up drives them.
#pragma once

namespace tpxm {

// Sets up the FIFO-usage and scan-clock indicators for the current mode.
void init_fifo_scan_leds();
// Shows (1) or hides (0) histogram window kind 2..6, or all of them (-1); `refresh_trace_panel`
// refills a visible trace-attribute panel after a show request or an actual hide.
void show_hst_wnd(int kind, int show, int refresh_trace_panel);
// Shows (1) or hides (0) moment window kind 7..9, or all of them (-1).
void show_mom_wnd(int kind, int show);
// Number of cursors on the graph panel `panel` (their attributes: cursors_2d.h).
void set_number_of_cursors(int panel);

}  // namespace tpxm
