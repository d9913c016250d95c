// The sleep policy: how much the event loop gives the processor away while it waits, and the
// main timer's interval, one choice for the idle program and one for a running measurement,
// kept in the program parameter "PR_SLEEP" (idle policy x 4 + measuring policy).
#pragma once

namespace tpxm {

extern int norm_sleep_policy;   // idle policy in use: 1 none, 2 some, 3 more; 0 at start
extern int meas_sleep_policy;   // measuring policy in use
extern double norm_tick_interval, meas_tick_interval;   // the main timer's, seconds

// policy < 1: takes the policies and intervals from "PR_SLEEP" and applies those of the
// current state; policy >= 1: applies it as the process sleep policy and the current state's
// interval. The result of the last call into the UI.
int apply_sleep_policy(int policy);

void InitSleepCallback(int menubar, int item, void* data, int panel);
int Sleep_Callback(int panel, int control, int event, void* data, int e1, int e2);
int SleepControlCallback(int panel, int control, int event, void* data, int e1, int e2);
void fill_sleep_panel();

// Registers the sleep panel's callbacks with the UI.
void register_sleep_callbacks();

// Back to the state after load.
void sleep_policy_reset();

}  // namespace tpxm
