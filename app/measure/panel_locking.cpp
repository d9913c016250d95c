// Switching the input of the side panels on and off.
#include "app/measure/panel_locking.h"

#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"

namespace tpxm {
namespace {

constexpr int kSparMemBankCtrl = 56;  // the memory bank shown on the system-parameter panel

void switch_panel(int panel, int mode) { (void)plat::ui::set_input_mode(panel, -1, mode); }

}  // namespace

void enable_spar_panel(int mode) {
  if (spar_visible != 0) {
    switch_panel(spar_panel, mode);
    if (specpara_panel > 0) switch_panel(specpara_panel, mode);
    if (histpar_panel > 0) switch_panel(histpar_panel, mode);
    if (flow_mode != 0)
      (void)plat::ui::set_ctrl_val(spar_panel, kSparMemBankCtrl,
                                   read_parameter(syst_params, SP_MEM_BANK).i);
    if (inpconf_panel > 0) switch_panel(inpconf_panel, mode);
  }
  if (step_visible != 0) switch_panel(dev_panel, mode);
  if (save_visible != 0) switch_panel(savepnl_panel, mode);
  if (load_visible != 0) switch_panel(loadpnl_panel, mode);
  if (set_visible != 0) {
    switch_panel(set_panel, mode);
    if (mset_panel > 0) switch_panel(mset_panel, mode);
  }
  // The start locks after it has set measure_in_progress, so a run leaves the scanner panel
  // usable for the scanner's own controls; the end of the run switches it back.
  if (scan_visible != 0 && measure_in_progress == 0) {
    switch_panel(scan_panel, mode);
    if (rsx_ctrl_panel > 0) update_rsx_ctrls(0);
  }
  if (fview_visible != 0) switch_panel(fview_panel, mode);
}

}  // namespace tpxm
