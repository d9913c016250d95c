// The rebuild of the displays after parameter changes.
#include "app/measure/reinit_after_change.h"

#include "app/analysis/moments.h"
#include "app/conversion/fifo_conversion.h"
#include "app/datadisplay/data_display.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/calc_graph.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/trace_clearing.h"
#include "app/panels/parameter_panels.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/main_panel.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

constexpr int k3dWindow = 1;  // window kind of the 3D curve windows
constexpr int kFildaWindow = 4;

// Only panels whose visible flag is set are refilled; the hidden ones keep their old contents.
void refill_shown_panels() {
  if (step_visible != 0) init_dev_panel();
  if (spar_visible != 0) init_spar_panel(2);
  if (tpar_visible != 0) init_trace_panel();
  if (wpar_visible != 0) init_wpar_panel();
  if (save_visible != 0) {
    init_save_panel();
    // Cleared after the refill, so whatever init_save_panel leaves in the flag does not survive.
    save_init_done = 0;
  }
  if (axio_visible != 0) init_axio_panel(0);
  if (tpar3_visible != 0) {
    // Both flags must be 0 before init_trace3_panel runs.
    arrange_in_progress = 0;
    arrange_done = 0;
    init_trace3_panel();
  }
}

}  // namespace

void changed_para_action(int kind) {
  // conv_and_load_fcs is a one-shot request: it is used up here, and without it the FCS channels
  // are freed.
  if (conv_and_load_fcs != 0) {
    copy_FCSconv();
    conv_and_load_fcs = 0;
  } else {
    free_all_FCSchan();
  }

  // Read once up front, so both updates with mode 2 use the same page even if active_gr changes in
  // between.
  const int page = active_gr->disp_page;
  check_all_measure_mode();
  update_all_3dtraces(0, 0);
  update_all_3dtraces(2, page);

  // The activation may move calc_gr; the calculation graph must stay the one it was.
  const int wnd_kind = active_wnd->kind;
  graph_window* const saved_calc = calc_gr;
  if (wnd_kind == k3dWindow && kind == 0)
    for (int i = kFirstGraphWindow; i <= kLastGraphWindow; ++i)
      if (grdata[static_cast<size_t>(i)].open != 0) activate_3d_wnd(&grdata[static_cast<size_t>(i)]);
  calc_gr = saved_calc;

  if (dpar_panel != 0)
    init_dpar_panel();
  else
    init_intense_color_variables(active_gr);
  if (disp3d != 0) update_all_3dtraces(3, -1);
  initialize_meas_panel(1, 8);
  refill_shown_panels();

  if (fifo_module != 0)
    for (int k = 2; k <= 6; ++k) {
      if (k == kFildaWindow && evt_module != 0) continue;  // EVT modules have no FILDA window
      update_HST_Vslide(k);
      update_HST_Hslide(k);
      init_hst_panel(k);
    }

  redisplay = 0;
  update_3dtrace(active_gr, 0, 0);
  update_3dtrace(active_gr, 2, page);
  update_3dtrace(active_gr, 3, 0);

  if (stat_panel > 0) {
    create_stat_controls();
    set_stat_bgcolor();
  }
  if (fifo_mode != 0 && fstat_panel > 0) create_fstat_controls();

  if (disp3d == 0) delete_plots(active_gr, kind, 0);
  delete_hst_plots(-1, 0, 0);

  // The windows 7 to 9 are set up only in moments mode, but history, plots and curves are reset
  // whenever module_118 is set.
  if (module_118 != 0) {
    if (moments_mode != 0)
      for (int k = 7; k <= 9; ++k) {
        update_MOM_Vslide(k);
        update_MOM_Hslide(k);
        init_mom_panel(k);
      }
    clear_mom_history(-1, 1);
    delete_mom_plots(-1, 0, 1);
    prepare_mom_curves(-1);
  }

  // With disp3d set, the traces are still invalidated for kind 1, the separate 2D panel, but not
  // for kinds 0 and 2.
  if (disp3d == 0 || kind == 1) invalidate_traces(1, -1);
  display_traces(kind);

  if (proc_panel > 0 && kind == 1) {
    // Starts at 0, so the panel counts as hidden if the query stores nothing.
    int visible = 0;
    (void)plat::ui::get_panel_attr(proc_panel, plat::ui::kAttrVisible, &visible);
    if (visible != 0 && init_2dproc_panel() == 0) (void)plat::ui::hide_panel(proc_panel);
  }
  // Only a main window rebuild clears bit 0, and the other bits stay: 5 becomes 4. Kinds 1 and 2
  // leave the mark pending.
  if (kind == 0) para_changed &= ~1;
  // The panel was filled for the window kind active at that time; if the steps since have made
  // another kind active, it is filled again.
  if (dpar_visible != 0 && active_wnd->kind != wnd_kind) init_dpar_panel();
}

}  // namespace tpxm
