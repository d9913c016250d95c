// The microscope focus panel: connects the program to the motorised focus drive, moves the
// focus, shows the drive's position, busy and limit states, and defines the focus series of
// image measurements (start, step, and a number of positions that is the measurement's cycle
// count SP_CYCLES). Its settings live in the focus part of ExtDev_data.
#pragma once

#include <cstdint>

#include "app/panels/parameter_panels.h"
#include "app/scanner/scanner_records.h"

namespace tpxm {

// The drive's limit state last shown (0 none, 1 upper, other values lower; -1 forces the next
// refresh). Its busy state is axio_busy.
extern int32_t axio_limit;

// The longest wait for a busy drive before the operator is asked, and the pause between polls.
inline constexpr double kAxioBusyWait = 2.0;
inline constexpr double kAxioBusyPoll = 0.01;

// Menu command: loads the panel once (always disconnected, at the geometry of the focus part
// when it has one), fills and shows it, or brings it to the front.
void InitAxioCallback(int menubar, int item, void* data, int panel);
// The panel's events: the common reactions, a refill on got focus. 0.
int Axio_Callback(int panel, int control, int event, void* data, int e1, int e2);
// Commits of the panel's controls: connect, disconnect, the moves, the series fields, close. 0.
int AxioCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// The focus part's position limits: -14000 and +14000 micrometres.
void default_focus_limits(ExtDevParams* record);

// Registers the panel's callbacks and its menu command by the names the panel files give.
void register_axio_callbacks();

// Back to the state after load.
void axio_panel_reset();

}  // namespace tpxm
