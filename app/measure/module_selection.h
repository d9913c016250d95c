// Module selection: the panel that lists the modules in use, one row each, with the active one
// marked; switching the active module, which brings that module's block information,
// descriptions, memory copy and file name to the front and, with individual settings, its
// per-module values into the system parameters.
#pragma once

#include <array>
#include <cstdint>

#include "app/datafiles/meas_info.h"
#include "app/measure/page_memory.h"
#include "app/shell/panel_handles.h"

namespace tpxm {

// The module-selection panel: 0 until loaded, negative after a failed load.
inline int& sel_panel = selmod_panel;

// Row control of module i (entries 4..7 repeat 0..3).
inline constexpr std::array<int, 8> sel_ctrl = {2, 3, 4, 5, 2, 3, 4, 5};
inline constexpr int kSelRowPitch = 20;   // pixels between two rows
inline constexpr int kSelPanelWidth = 107;
// Main-panel control whose right edge the panel's right edge meets when no position is saved.
inline constexpr int kSelPlaceCtrl = 70;

// What follows the active module: its block-info records and memory copy (block_info,
// tpx_buffer: app/measure/page_memory.h) and its descriptions (meas_info, cur_meas_info:
// app/datafiles/meas_info.h); they are taken anew at every switch.

// Loads the panel when it is not loaded (a failure is reported as "LOAD_PANEL" "SEL_MOD" and
// the next call tries again), lays its rows out for the modules in use, places it at its saved
// position or beside the main panel's control 70, and shows it.
void init_sel_mod_panel();

// The panel's callback: nothing to do.
int SelModCallback(int panel, int control, int event, void* data, int e1, int e2);
// The rows' and the switch's callback: arrow keys move the focus between the rows of modules in
// use; a commit on a row makes its module the active one (event 1000 does the same for program
// code, without redrawing the main window); a commit on the switch chooses common or individual
// settings. Returns 0.
int SelCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// Makes module `mod_no` (a module in use) the active one as a click on its row would, without
// the redraw of the main window; nothing while the panel was never loaded.
void change_active_module(int mod_no);

// With individual settings: copies the active module's twelve front-end and trigger values into
// the system parameters and the current description. Nothing with common settings.
void set_module_para();

// Registers the panel's callbacks by name.
void register_module_selection_callbacks();

// Back to the state after load: no panel layout kept, no pointers taken.
void module_selection_reset();

}  // namespace tpxm
