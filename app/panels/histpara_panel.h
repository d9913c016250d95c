// The histogram parameters panel of the FIFO modes: its two layouts (the standard one, and the
// image one of TPX modules in FIFO-image mode), loading them, filling either layout of either
// instance, the one-line summary of the enabled histograms and the rebuild of the histogram
// tables. The program's instance edits HSTpar, MIMGpar and FITset; the conversion's instance
// (the panel handle conv_histpar_panel) edits the conversion's copy in AppAttr.
#pragma once

#include <string>
#include <vector>

namespace tpxm {

// The program's two layouts, loaded together as children of the System Parameters panel;
// histpar_panel (app/shell/panel_handles.h) holds the one in use.
extern int histpara_std_panel, histpara_img_panel;
// The 19 controls of the standard layout's FCS-fit section, dimmed as one group; built at the
// first opening.
extern std::vector<int> fit_ctrl_list;

// The conversion's instance: the handle equals conv_histpar_panel.
bool is_conv_histpara(int panel);
// An image layout: the program's or the conversion's.
bool is_image_histpara(int panel);

// Loads both layouts of the program's instance (or with `conv` the conversion's) as children of
// `parent` with the "Histpar" geometry, places them at the saved position, chooses the layout
// for the mode (image with a TPX module in FIFO-image mode) and sets the point-count increment.
// 0, or -1 after reporting "LOAD_PANEL" / "HISTPARA".
int load_histpara_layouts(int parent, bool conv);

// Fills either layout of either instance from its records; stored MCS-TA / MCS-image offsets
// are brought into -100..100 (0 when not a number) and written back.
void init_histpara_panel(int panel);

// The summary of the enabled histograms: of the program (mode 0) or of the conversion (mode
// 1), "None" when nothing is on.
std::string hist_msg_text(int mode);
// Writes it into the System Parameters panel's summary field (mode 0; the EVT layout has none
// yet, and FIFO-image mode with an EVT module writes nothing) or the conversion panel's (1).
void display_hist_msg(int mode);

// For each active module whose tables of `kinds` are not present, or always with `force`:
// init_fcs_tables with the clock of the module's last table build.
void update_hst_tables(int kinds, int force);

// The FCS-fit group dimmed (or not) on `panel`.
void dim_fit_group(int panel, bool dimmed);
// Sizes the standard layout to the marker edges: width from `width_marker`, height from
// `height_marker`, with contents scaling off during the change.
void size_histpara(int panel, int width_marker, int height_marker);
// The MCS-TA / MCS-image bin width (count x the macro-time clock period) and time range
// (4^k points) shown on `panel`.
void show_mcs_times(int panel, int count, int exponent, double period);
// The MCS-TA offset in per cent of the time range: the last f32 of the MCS-TA block of HSTpar.
float mcsta_offset();
void set_mcsta_offset(float v);
// The macro-time clock period of the current SP_MTCLK for the active module, seconds.
double mt_clock_period();

// Back to nothing loaded.
void histpara_panel_reset();

}  // namespace tpxm
