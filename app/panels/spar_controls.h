// The control callback of the TPX System Parameters panel: every commit is applied through the
// parameter model, the stored value is shown again and what depends on it is refreshed; the
// common end then refreshes traces, 3D traces, the panel and the main window as the change
// asks. The mode and memory-geometry controls are in spar_mode_change.h.
#pragma once

namespace tpxm {

// Control callback of the panel's controls. A left click on the histogram message line opens
// the histogram parameters panel as its button does and returns 1; a commit is handled by
// control, then (Close excepted) the common end; other events do nothing. Returns 0.
int SparCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// The common end of a commit on `control`: the control's focus, the predefined-setups panel,
// the measurement mode of the windows, then the refresh and redisplay the commit asked for.
void spar_common_end(int control);

// Gives the controls of the loaded panel `panel` their callbacks: SparCtrlCallback for every
// control without one, the histogram parameters panel's opening for its button.
void install_spar_ctrl_callbacks(int panel);

}  // namespace tpxm
