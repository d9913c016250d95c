// The System Parameters panel of the TPX modules: opening it, filling every control for the
// current operation mode and module kind, its one help tip, and the refresh of traces and
// window intervals after the memory geometry changed. What the panel's controls change is
// the control callback's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/balloon_help.h"

namespace tpxm {

// The panel's state beside its handle (spar_panel, spar_visible in app/shell/panel_handles.h).
extern std::unique_ptr<qd::control_help> spar_controlHelp;  // help of the file-name display
extern int resol_id;                // the ADC-resolution control in use, the other is hidden
extern int spar_mode_warning;       // show the operation-mode warning (on at every loading)
extern int spar_mem_warning;        // show the memory-reconfiguration warning (likewise)
extern std::string spar_file_dir;   // directory of the data and photon file selection
extern std::string dev_config_dir;  // directory of the step device's configuration file
// Values the mode change restores, taken from the parameters at every opening.
extern int saved_hist_adc_res;      // ADC resolution last used in a histogram mode
extern int saved_fimg_adc_res;      // ADC resolution last used in the FIFO-image mode
extern int saved_scan_x, saved_scan_y;
extern int saved_img_x, saved_img_y;

// Menu callback: loads the panel on first use (the layout of the module kind), or brings it to
// the front when shown, else fills and shows it. A failed load is reported as "LOAD_PANEL".
// While a measurement runs the panel is shown as it is and stays locked for input.
void InitSparCallback(int menubar, int item, void* data, int panel);
// Panel callback: refill on got focus (not while the help tip shows), the floating styles on
// clicks and lost focus, the print registration on close. Returns 0.
int Spar_Callback(int panel, int control, int event, void* data, int e1, int e2);

// Fills the panel from the parameter sets and program state; touches no module. Level 0: the
// per-module values, file name, trigger and additional selection; 1: everything; 2:
// everything, then the special, histogram and step-device panels when shown. Does nothing
// while a measurement runs or the panel is not loaded; EVT modules get the EVT layout's fill.
void init_spar_panel(int level);

// After a change of the memory geometry: cuts the curve, page and frame numbers of the decay
// traces to what the memory holds and gives them their block numbers, sets the axis lengths
// of `axis` (0 routing X, 1 routing Y, 2 time, 3 all three) and of the scan or image axes with
// their window intervals, and with `refresh` refills the shown trace, window and display
// panels.
void update_traces_and_windows(int axis, int refresh);

// The active module's value of module parameter `id` as a number (0 without its set).
double active_module_number(int16_t id);

// Creates the help tip of the file-name display (its text the full file name).
void initialize_help_structures();

// Registers the panel's callbacks by their panel-file names.
void register_spar_panel_callbacks();

// Back to the state after program start (the help object discarded, nothing remembered).
void spar_panel_reset();

}  // namespace tpxm
