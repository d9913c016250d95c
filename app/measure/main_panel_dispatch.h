// The control callback of the main panel's parameter and option controls: the parameter
// groups go to their prepare and set operations, repeat, stop on time, overflow and page set
// their system parameter and are mirrored on the System Parameters panel, and the statistics
// button shows or hides the statistics windows.
#pragma once

#include <cstdint>

namespace tpxm {

// SP_OVERFL selects the overflow correction (its third entry).
extern int16_t correct_overflow;

int MainCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// Registers the callbacks the main panel's parameter controls name in the panel file
// (MainCtrlCallback, DzoomCallback, ZoffsCallback) and those of its menu bar's commands.
void register_main_panel_callbacks();

// Back to no overflow correction.
void main_panel_dispatch_reset();

}  // namespace tpxm
