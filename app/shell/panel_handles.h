// Handles and visible flags of the program's panels, for the code that walks them all (floating
// style, scaling, geometry capture). 0 means not loaded, a positive value a loaded panel, a
// negative one a failed load. The graph, histogram and moments windows keep theirs in grdata,
// the predefined-setups panels theirs in app/params/predefined_setups.h.
// Their owners set them; until those are built they are plain globals here.
#pragma once

#include "app/shell/panel_conventions.h"

namespace tpxm {

extern int meas_panel, meas_visible;   // the main panel
extern int meas_bar;                   // the main menu bar
extern int disp2d_panel, d2d_visible;  // 2D display window
extern int gr2d_panel;                 // its graph child panel
extern int dd3_panel, dd3_visible;     // 3D data panel
extern int dd3proc_panel;              // 3D processing panel
extern int selmod_panel;               // module selection
extern int dpar_panel, dpar2_panel;    // display parameters in use, and the 2D variant
extern int dpar3_panel;                 // display parameters of 3D-capable windows
extern int tpar_panel, t3par_panel;    // 2D and 3D trace attributes
extern int wpar_panel, arrange_panel;  // window intervals, window arrangement
extern int spar_panel, specpara_panel;  // System Parameters, special parameters
extern int histpar_panel, conv_histpar_panel;
extern int dev_panel, act_panel;       // step device and its actions
extern int adjust_panel, stat_panel, fstat_panel;
extern int fconv_panel, conv_panel;    // FIFO-file and data-file conversion
extern int cur_panel;                  // cursors
extern int loadpnl_panel, savepnl_panel;
extern int fview_panel, inpconf_panel;
extern int axio_panel, sdel_panel;     // microscope focus, delay device
extern int print_panel, print_info_panel;
extern int sleep_panel;
extern int proc_panel;                 // 2D data-operation panel
// Shown flags of the parameter panels that a rebuild after parameter changes refills.
extern int step_visible, spar_visible, tpar_visible, wpar_visible, save_visible, axio_visible,
    tpar3_visible, dpar_visible;

// Resize states of the display-parameter and trace panels (3: rescale on the next resize).
extern int dpar_resized, tpar_resized, wpar_resized, t3par_resized;

// Back to no panel loaded.
extern int load_visible, fview_visible;  // load panel, file-view panel shown

void panel_handles_reset();

}  // namespace tpxm
