// The main timer tick: the heartbeat of the program while it runs. Every tick polls the
// external devices, advances the measurement state machine, refreshes the status line and the
// data displays, and on the first tick after a measurement has ended does the end-of-run work
// (final display, scanner stop, beep, unlocking, the after-run analysis of saved photons, the
// conversion of EVT raw data).
#pragma once

namespace tpxm {

// Data displays made in histogram modes since the last start (the start sets it to 0).
extern int displays_since_start;
// A re-fit of histograms started from the histogram-parameter panel: the tick restores the
// mouse cursor and the panel's input once the measurement is idle.
extern int refit_in_progress;

// Callback of timer control 76 of the main panel; the scanner preview calls it in a loop.
// Reads none of its arguments: every call is one tick. 0 when it returned at once because a
// data file is being saved, else 1.
int MainTimerCallback(int panel, int control, int event, void* callback_data, int event_data1,
                      int event_data2);

// Puts timer control 76 of `panel` (the main panel) on MainTimerCallback.
void install_main_timer(int panel);

// Sets the throttle of the status-line refresh to now (the shell does it before its event loop
// starts).
void main_timer_start_clock();

// Back to the state after load.
void main_timer_reset();

}  // namespace tpxm
