// Clearing the module memory: the operator's clear command with its warning panel, which wipes
// the histogram memory of the active module or of all modules together with everything the
// program holds about the measured data, and the silent zero fill of every module's memory in
// both banks.
#pragma once

namespace tpxm {

// Handle of the warning panel while it is shown, else 0.
extern int cwarn_panel;
// The warning panel's all-modules check box; kept between uses.
extern int clear_all_modules;

// The clear command of the main panel: loads the warning panel as a child of meas_panel and
// shows it as a popup. A panel that cannot be loaded or shown is reported ("LOAD_PANEL" or
// "DISP_PANEL" with "CWARN") and nothing is cleared.
void ClearCallback(int menubar, int item, void* data, int panel);

// Fills the warning panel's check box and message for the active modules.
void set_cwarn_text();

// The warning panel's controls, on the commit event: the check box refills the message, Cancel
// discards the panel, Clear fills the module memory with the histogram offset (both banks on
// two-bank modules, the bank in use unchanged) and clears the program's copy, bookkeeping,
// descriptions and, in the FIFO and moments modes, the histogram and moment curves of the
// modules cleared (in a photon-stream mode there is no memory to fill, only the program's data
// are cleared). A fill that fails or does not end is reported, nothing of the program's data is
// cleared and the panel stays open. Returns 0.
int ClearCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// Fills the memory of every module with 0 in both banks, without asking and without touching
// the program's data or its bank setting; errors are shown. Does nothing where no histogram
// memory is in use (a photon-stream mode, an EVT-121 module without hardware histograms).
void clear_memory_banks();

// Registers the callbacks above under their names for the panel files.
void register_memory_clearing_callbacks();

// Back to the state after load: no panel, check box off.
void memory_clearing_reset();

}  // namespace tpxm
