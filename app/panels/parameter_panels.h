// Refilling the system-parameter, adjust and microscope-focus panels from the current
// parameters, and what the rest of the program reads of them.
#pragma once

#include <array>

#include "app/panels/histpara_panel.h"
#include "app/panels/spar_panel.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

// The system-parameter panel's controls of the per-module parameters, in module-parameter
// order (entry 10 the trigger control, entry 12 the XY gain).
inline constexpr int kNoOfComCtrls = 13;
extern std::array<int, kNoOfComCtrls> com_ctrls;
// The system-parameter panel's switch between common and individual settings.
inline constexpr int kSparCommonSwitch = 75;

extern int apar_visible;   // the adjust panel is shown
extern TPX_EEP_Data eep;   // the EEPROM record of the active module

// init_spar_panel: app/panels/spar_panel.h.
// Refills the EVT layout of the System Parameters panel (levels as init_spar_panel).
void init_evt_spar_panel(int level);
// Refills the special parameters panel.
void init_specpara_panel();
// init_histpara_panel, display_hist_msg: app/panels/histpara_panel.h.
// Refills the microscope-focus panel from the focus part of ExtDev_data (`what` is not used)
// and fits its number of positions into the focus range.
void init_axio_panel(int what);
// Refills the adjust panel from the EEPROM record `eep_data`.
void init_adjust_panel(int mode, TPX_EEP_Data* eep_data);

// Back to the state after load: the control table as the panel file has it, nothing shown,
// the histogram parameters panel not loaded.
void parameter_panels_reset();

// Polls the microscope focus drive (keeping the focus position in ExtDev_data current) and
// shows its state: 1 while the drive is busy and on no limit, else 0.
int test_axio_state();
// The focus drive's busy state last shown (0, 1; -1 forces the next refresh).
extern int32_t axio_busy;

}  // namespace tpxm
