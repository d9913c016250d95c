// The control callback of the TPX System Parameters panel: every commit is applied through the
// parameter model, the stored value is shown again and what depends on it is refreshed; the
// common end then refreshes traces, 3D traces, the panel and the main window as the change
// asks. The mode and memory-geometry controls are in spar_mode_change.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/measure/measurement_file_names.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Control callback of the panel's controls. A left click on the histogram message line opens
// the histogram parameters panel as its button does and returns 1; a commit is handled by
// control, then (Close excepted) the common end; other events do nothing. Returns 0.
int SparCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// The common end of a commit on `control`: the control's focus, the predefined-setups panel,
// the measurement mode of the windows, then the refresh and redisplay the commit asked for.
// The TPX layout keeps the active window across the refresh; the EVT layout (`evt_layout`)
// does not and deletes the active graph's plots before a redisplay.
void spar_common_end(int control, bool evt_layout = false);

// Handlers both layouts share, on the controls of the layout in use.
// The file controls of a layout: recent-files ring, file-name display and the photon file
// names the display shows for ".tpx".
struct SparFileCtrls {
  int hist, name;
  const std::array<std::string, kNameSlots>* photon_names;
};
// The file-select button: the name chosen in the file dialog (remembered directory, the title
// and type list by mode) becomes SP_SPE_FN; a cancelled dialog changes nothing.
void spar_select_file(const SparFileCtrls& c);
// The recent-files ring: its chosen item becomes SP_SPE_FN; an unreadable item changes nothing.
void spar_file_from_history(const SparFileCtrls& c);
// Shows the active module's photon file name (or its data file name) and its help tip.
void spar_show_file_name(const SparFileCtrls& c, bool photon_file);
// With external stepping on, after SP_STEPS changed from `before`: the stepping device's stop
// position follows the number of steps, or the operator chooses between switching external
// stepping off and keeping `before`.
void spar_fit_stepping_device(int before);
// The cycles field `ctrl`: applied within the microscope focus range, shown and mirrored on the
// focus panel.
void spar_apply_cycles(int ctrl);
// The photon-buffer field `ctrl` (SP_PH_BUF in units of 1024), with the buffers allocated anew.
void spar_photon_buffer(int ctrl);
// The disk-limit field `ctrl` (SP_DLIM in units of 1024); the buffers are allocated anew and
// `buffer_ctrl` shows the photon buffer they got.
void spar_disk_limit(int ctrl, int buffer_ctrl);
// The Close button: hides the panel and activates the main window when it is shown.
void spar_close_panel();

// Gives the controls of the loaded panel `panel` their callbacks: SparCtrlCallback for every
// control without one, the histogram parameters panel's opening for its button.
void install_spar_ctrl_callbacks(int panel);
// The same for a layout: `cb` for every control without a callback, the openings of the
// histogram and special parameters panels for their buttons.
void spar_install_ctrl_callbacks(int panel, int histpar_ctrl, int specpar_ctrl,
                                 plat::ui::CtrlCallback cb);

// The main window's quick displays: the value of its control `ctrl` (-1 without the main
// window), a number shown in one, and one shown with the precision by its magnitude.
int spar_main_value(int ctrl);
void spar_main_show(int ctrl, double v);
void spar_main_show_prec(int ctrl, float v);
// Applies the value of the panel's control `ctrl` as `id` and shows the stored value; returns it.
double spar_apply_control(int ctrl, int16_t id);
// The common-settings switch `ctrl` and the Synchronize button.
void spar_common_settings_switch(int ctrl);
void spar_synchronize();

}  // namespace tpxm
