// The main panel's events and the user-interface timer: focus, close, resize and dropped files;
// the rates and the status line between the measurement ticks. User-interface thread only.
#pragma once

#include <vector>

namespace tpxm {

extern int full_screen;  // 1 while the main panel has the size 1024 x 768
// 1 after the status line was refreshed in this tick; the measurement tick clears it.
extern int status_shown_this_tick;
// Controls of the main panel that move with the rates window when the panel is resized.
extern std::vector<int> mshift_list;
// Height of the main panel's scroll bar, kept free below the rates window.
extern int scroll_width;
// The 3D display's passes and how many of them the timer has acknowledged (the Start command
// sets both to 0).
extern int display_passes, passes_acknowledged;

// The main panel's callback: common focus rules, got focus (minimised panels back, the main
// graph active again), close (the Exit command unless minimised), resize, dropped files. 0.
int PanelCallback(int panel, int control, int event, void* data, int e1, int e2);
// The user-interface timer: the detector-control probe, the rates, the 3D cursors' pacing and
// the FIFO status line, idle while panels are minimised or the main panel is hidden. 1.
int TimerCallback(int panel, int control, int event, void* data, int e1, int e2);

// The rates window's panel callback: clicks and lost focus as every panel; got focus brings
// minimised panels back (the floating style stays). Returns 0.
int RatesPanelCallback(int panel, int control, int event, void* data, int e1, int e2);

// Registers the interface timer's callback under its name for the panel files.
void register_main_panel_event_callbacks();

// Back to the state after load.
void main_panel_events_reset();

}  // namespace tpxm
