// The System Parameters panel of the TPX modules: the change of the operation mode with the
// bank-mode switch, the changes that reconfigure the module memory (ADC resolution, routing
// points X and Y) with their warnings, and the other geometry controls (image and scan pixels,
// page, memory bank, FIFO type). Each handler works on the commit of its control and leaves the
// refresh flag and `redisplay` for the callback's common end.
#pragma once

#include <cstdint>

namespace tpxm {

// Set by a handler when traces, 3D traces, the panel and the main window must be set up again
// at the common end; cleared at the start of every commit.
extern int spar_refresh;

// The modal warning popup `resource` ("WARN1" or "WARN" by `name`) of the panel file. Skipped
// (1) while *show_again is 0. Otherwise the popup's switch is copied into *show_again on every
// change; its line `line_ctrl` is shown only with `line_shown`. 1 Continue, 0 Cancel, -1 when
// the popup could not be loaded ("LOAD_PANEL") or shown ("DISP_PANEL"): the change is dropped.
int spar_warning_popup(int resource, const char* name, int* show_again, int line_ctrl,
                       bool line_shown);

// The operation-mode ring.
void spar_mode_change();

// The common end of a mode change on either layout: the accumulation applied again, the
// stepping flag, traces and windows of all three axes, the measure-mode check and the main graph
// as the active window when no 3D display is shown.
void spar_mode_change_traces();

// The bank-mode switch of the TPX-116 (SP_MST_CLK bit 1).
void spar_bank_mode_change();
// The memory reconfiguration of `control`: SPAR_NCX, SPAR_NCY or the ADC-resolution control.
void spar_memory_change(int control);
// The geometry controls.
void spar_pixels_x();
void spar_pixels_y();
void spar_page();
void spar_memory_bank();
void spar_fifo_type();

// Back in a histogram mode from a mode that streamed photons (`from_fifo_image`: the FIFO
// image mode, whose channel number `v` and image pixels are kept for it): the measured data
// of a FIFO run count as available again, and the saved histogram-mode channel number, scan
// pixels and (not after the FIFO image mode) image pixels are applied; the decay traces are cut
// to `limit` curves.
void spar_restore_histogram_geometry(bool from_fifo_image, int v, int limit);
// Cuts the curve number of the 8 decay traces, or the two channel selections of the 8 traces
// of the third display kind, to `limit`.
void spar_cut_decay_curves(int limit);
void spar_cut_third_kind_channels(int limit);

// Measurement descriptions of a module are not saved yet: a memory reconfiguration loses them.
bool spar_unsaved_descriptions();
// Before a new number of time channels `requested` reconfigures the memory while descriptions
// are unsaved: the "Warning" question opened by `first_line`, Cancel the default. True to go on.
bool spar_confirm_reconfiguration(int requested, const char* first_line);

// The operation mode as the mode ring shows it: 4 as 5, 7 as 8.
int spar_shown_mode(int mode);

// Test seam: installs the function that makes a warning panel a modal popup (platform's
// install_popup when null) and returns the previous one.
using SparPopupInstaller = int (*)(int panel);
SparPopupInstaller set_spar_popup_installer(SparPopupInstaller fn);

// Small helpers of the panel's handlers: a system parameter applied from a number and its
// stored value as a number; a control of the panel read and set.
int16_t spar_apply(int16_t id, double value);
double spar_stored(int16_t id);
int spar_stored_int(int16_t id);
double spar_read(int control);
int spar_read_int(int control);
void spar_show(int control, double value);
void spar_show_int(int control, int value);

// Back to the state after load: no refresh pending, the model's own popup installer.
void spar_mode_change_reset();

}  // namespace tpxm
