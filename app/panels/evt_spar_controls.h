// The control callback of the EVT layout of the System Parameters panel: every commit goes
// through the parameter model, the stored value is shown again and what depends on it is
// refreshed. The EVT rules beside the TPX layout's: the change between mode groups and base
// modes with the channel numbers and pixel sizes each one keeps, the channel-number change
// with its two warnings, the warning before photons stop being saved, the trigger rings, the
// input levels with the main window's quick display, and the decay recalculation after a
// change of the time range, time offset or multi-photon switch.
#pragma once

namespace tpxm {

// First event datum of a commit of the time-range control that another panel replays: the
// range counts as changed, so the decay recalculation is offered.
inline constexpr int kTacRangeReplay = 85;

// Control callback of the layout's controls. A left click on the histogram message line opens
// the histogram parameters panel as its button does and returns 1; a commit is handled by
// control, then (Close excepted) the common end; other events do nothing. Returns 0.
int DSpar1CtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// Gives the controls of the loaded EVT layout `panel` their callbacks: DSpar1CtrlCallback for
// every control without one, the openings of the histogram and special parameters panels for
// their buttons.
void install_evt_spar_ctrl_callbacks(int panel);

}  // namespace tpxm
