// The link to the detector-control program: started from a menu command or at start, watched
// for a few ticks of the main panel's timer until its server answers, and asked to quit at the
// program's exit when it was started from here. Only the link handshake crosses; the probe
// uses a conversation of its own and never disturbs another link's. User-interface thread only.
#pragma once

#include <string_view>

namespace tpxm {

inline constexpr std::string_view kHvkService = "HVK-410";

// 0 not started from here (or given up), 1..3 started and not yet seen (checks made + 1),
// 4 its server answered.
extern int hvk_link_state;

// The menu command: start_hvk_program().
void InitHVKCallback(int menubar, int item, void* data, int panel);
// Probes the running program; when it does not answer, starts the registered program file
// with "-info" (then "-qd" with qd_flag, "-s410" "-m1" in simulation), asking the operator
// for another file when the start fails.
void start_hvk_program();
// The check of the main panel's timer, on every tick while the main panel is shown: a started
// program that answers is seen (state 4); after three unanswered ticks it is given up (state 0,
// and in hardware mode start_options bit 0 is cleared so that the next start does not try).
void check_hvk_program();
// At exit: a program started from here (state not 0) that answers is told "Quit".
void quit_hvk_program();

// Registers the menu command under its name for the panel files.
void register_detector_link_callbacks();
// Back to the state after load.
void detector_link_reset();

}  // namespace tpxm
