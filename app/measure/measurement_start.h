// The start of a measurement: the checks of the input configuration, the files and the disk,
// the questions before files are overwritten, the buffers and displays, the locking of the side
// panels and the entry into the running status.
#pragma once

#include <cstdint>

#include "app/shell/status_line.h"

namespace tpxm {

// Flags of the run that the start sets and the tick and stop read.
// status_type (kind of the status line's last message): app/shell/status_line.h
extern int16_t was_ready;    // the run has ended and its end-of-run work is done
extern int user;             // user_break as it was when this start began (1: continuation)

// The Start item of the main menu bar (also called by the scanner panel's preview and by its
// deferred start). Does nothing while a measurement runs; every refusal leaves the program idle
// with no panel locked; on success the run status 200 is entered through set_status.
void StartCallback(int menu_bar, int menu_item, void* callback_data, int panel);

// Back to the state after load.
void measurement_start_reset();

}  // namespace tpxm
