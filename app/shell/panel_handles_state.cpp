// The panel handles and visible flags.
#include "app/shell/panel_handles.h"

#include <initializer_list>

namespace tpxm {

// Holds one zero-initialised global per panel handle, shown flag and resize state; other code sets
// them and the walks over the panels read them. panel_handles_reset returns them to zero, so that
// the next open_panel on such a handle loads the panel again. The variables are bare numbers
// without locking or ownership.
int meas_panel = 0, meas_visible = 0;
int meas_bar = 0;
int disp2d_panel = 0, d2d_visible = 0;
int gr2d_panel = 0;
int dd3_panel = 0, dd3_visible = 0;
int dd3proc_panel = 0;
int selmod_panel = 0;
int dpar_panel = 0, dpar2_panel = 0, dpar3_panel = 0;
int tpar_panel = 0, t3par_panel = 0;
int wpar_panel = 0, arrange_panel = 0;
int spar_panel = 0, specpara_panel = 0;
int histpar_panel = 0, conv_histpar_panel = 0;
int dev_panel = 0, act_panel = 0;
int adjust_panel = 0, stat_panel = 0, fstat_panel = 0;
int fconv_panel = 0, conv_panel = 0;
int cur_panel = 0;
int loadpnl_panel = 0, savepnl_panel = 0;
int fview_panel = 0, inpconf_panel = 0;
int axio_panel = 0, sdel_panel = 0;
int print_panel = 0, print_info_panel = 0;
int sleep_panel = 0;
int proc_panel = 0;
int step_visible = 0, spar_visible = 0, tpar_visible = 0, wpar_visible = 0, save_visible = 0,
    axio_visible = 0, tpar3_visible = 0, dpar_visible = 0;
int load_visible = 0, fview_visible = 0;
int dpar_resized = 0, tpar_resized = 0, wpar_resized = 0, t3par_resized = 0;

// Clears only the numbers: a panel still loaded in the user interface stays loaded there, but its
// handle is forgotten, so nothing can reach it through these globals afterwards.
void panel_handles_reset() {
  // The list is written out by hand, so a global added above has to be added here too, or it keeps
  // its old value across a reset.
  for (int* h : {&meas_panel, &meas_visible, &meas_bar, &disp2d_panel, &d2d_visible, &gr2d_panel, &dd3_panel, &dd3_visible,
                 &dd3proc_panel, &selmod_panel, &dpar_panel, &dpar2_panel, &dpar3_panel, &tpar_panel,
                 &t3par_panel, &wpar_panel, &arrange_panel, &spar_panel, &specpara_panel,
                 &histpar_panel, &conv_histpar_panel, &dev_panel, &act_panel, &adjust_panel,
                 &stat_panel, &fstat_panel, &fconv_panel, &conv_panel, &cur_panel, &loadpnl_panel, &savepnl_panel, &fview_panel,
                 &inpconf_panel, &axio_panel, &sdel_panel, &print_panel, &print_info_panel,
                 &sleep_panel, &dpar_resized, &tpar_resized, &wpar_resized, &t3par_resized, &proc_panel, &step_visible,
                 &spar_visible, &tpar_visible, &wpar_visible, &save_visible, &axio_visible,
                 &tpar3_visible, &dpar_visible, &load_visible, &fview_visible})
    *h = 0;
}

}  // namespace tpxm
