// The main panel's control dispatch and its statistics button.
#include "app/measure/main_panel_dispatch.h"

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/rate_display.h"
#include "app/datafiles/save_panel.h"
#include "app/measure/main_panel_controls.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/panels/adjust_panel.h"
#include "app/panels/axio_panel.h"
#include "app/panels/device_panel.h"
#include "app/panels/sdel_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_parameter_setter.h"
#include "app/scanner/scanner_device.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/main_panel_events.h"
#include "app/shell/options_panel.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "app/shell/print_panel.h"
#include "app/shell/tpx_status.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

// Handles commits on the main panel: the control's id leads either to a parameter group's prepare
// or set operation or to a commit function here. Those functions pass the entry through the
// system-parameter setter and then show the value in effect, not the typed one, on the main panel
// and on the System Parameters panel while that is shown. The statistics button takes a separate
// path that loads, fills, shows or hides two windows. The registration function connects callback
// names to functions for this panel and for the others reached from it.
int16_t correct_overflow = 0;

namespace {

namespace ui = plat::ui;

constexpr int kOverflowCorrection = 2;  // the list entry of SP_OVERFL that corrects

bool evt_layout() { return evt_module != 0; }
bool spar_shown() { return spar_visible != 0 && spar_panel > 0; }

int ctrl_value(int panel, int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
double ctrl_double(int panel, int ctrl) {
  double v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
// Starts from -1, not a valid list position, whereas the value readers above start from 0, which
// is also an ordinary value.
int ctrl_index(int panel, int ctrl) {
  int i = -1;
  (void)ui::get_ctrl_index(panel, ctrl, &i);
  return i;
}

// The setter's result is dropped; callers learn the outcome from the value read back out of
// syst_params, so they show what is stored there even if it differs from the entry.
int32_t apply_int(int16_t id, int32_t value) {
  parameter_value v{};
  v.i = value;
  (void)set_system_parameter(id, v);
  return read_parameter(syst_params, id).i;
}

// The two layouts use different control ids for the same parameter, so the caller passes both.
// Nothing is written while the System Parameters panel is hidden or has no handle.
void mirror(int tpx_ctrl, int evt_ctrl, int value) {
  if (spar_shown()) PanelWriter(spar_panel).value(evt_layout() ? evt_ctrl : tpx_ctrl, value);
}

void commit_repeat(int panel) {
  const int32_t applied = apply_int(SP_REPEAT, ctrl_value(panel, MAIN_REPEAT));
  PanelWriter(panel).value(MAIN_REPEAT, applied);
  mirror(SPAR_REPEAT, DSPAR_REPEAT, applied);
}

// Besides applying the switch, this sets c_count to 0xFFFF, the value the main timer tests as a
// request to refresh the status line.
void commit_stop_on_time(int panel) {
  const int32_t applied = apply_int(SP_STOPT, ctrl_value(panel, MAIN_STOPT));
  PanelWriter(panel).value(MAIN_STOPT, applied);
  mirror(SPAR_STOPT, DSPAR_STOPT, applied);
  if (evt_layout()) stime = 0.0f;
  // the status line starts its time display again
  c_count = 0xFFFF;
  r_count = 0;
}

// Works by list index: the index is stored first, then the value belonging to it is read from the
// table and passed to the setter. The index is read again before it is shown. Index 2 sets
// correct_overflow to 1, index 0 or 1 sets it to 0.
void commit_overflow(int panel) {
  (void)set_parameter_index(syst_params, SP_OVERFL, ctrl_index(panel, MAIN_OVERFL));
  (void)set_system_parameter(SP_OVERFL, read_parameter(syst_params, SP_OVERFL));
  const int index = read_parameter_index(syst_params, SP_OVERFL);
  PanelWriter(panel).index(MAIN_OVERFL, index);
  // the EVT layout has no overflow control
  if (spar_shown() && !evt_layout()) PanelWriter(spar_panel).index(SPAR_OVERFL, index);
  correct_overflow = index == kOverflowCorrection ? 1 : 0;
}

void commit_page(int panel) {
  (void)apply_int(SP_PAGE, ctrl_value(panel, MAIN_PAGE));
  // Shows meas_page and not the value read back, as the main timer does when it puts the page
  // control back after a run.
  PanelWriter(panel).value(MAIN_PAGE, meas_page);
  mirror(SPAR_PAGE, DSPAR_PAGE, meas_page);
}

bool panel_visible(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

// One statistics window: hidden when a statistics window was shown, else filled and shown.
void toggle_statistics_window(int* handle, int* shown, bool any_shown, void (*load)(),
                              void (*fill)()) {
  // The panel is loaded on first use. If the handle is still not positive afterwards, the function
  // leaves with the shown flag at 0.
  if (*handle <= 0) load();
  *shown = 0;
  if (*handle <= 0) return;
  // any_shown covers both windows, so one open window makes the press a hide for both. With only
  // the fit window open, the other is not opened but left hidden.
  if (any_shown) {
    if (panel_visible(*handle)) (void)ui::hide_panel(*handle);
    return;
  }
  *shown = 1;
  fill();
  (void)ui::display_panel(*handle);
}

void statistics_button() {
  const int possible = test_if_stat_possible();
  // Must be taken before the first toggle, which changes display_statistics; otherwise opening the
  // first window would make the second call hide its own.
  const bool any_shown = display_statistics != 0 || display_fit_stat != 0;
  if ((possible & 1) != 0)
    toggle_statistics_window(&stat_panel, &display_statistics, any_shown,
                             [] { init_stat_panel(meas_panel); }, view_statistics);
  if ((possible & 2) != 0)
    toggle_statistics_window(&fstat_panel, &display_fit_stat, any_shown, init_fstat_panel,
                             view_fit_stat);
}

}  // namespace

int MainCtrlCallback(int panel, int control, int event, void*, int, int) {
  if (event != ui::kEventCommit) return 0;
  switch (control) {
    case MAIN_TIME_SEL: prepare_time_para(ctrl_index(panel, control)); break;
    case MAIN_TIME_VAL: set_time_para(ctrl_double(panel, control)); break;
    case MAIN_TAC_SEL: prepare_tac_para(ctrl_value(panel, control)); break;
    case MAIN_TAC_VAL: set_tac_para(0); break;
    // The CFD selectors of the different module types share one case because the value is read
    // from the control that sent the event.
    case MAIN_CFD_EVT_SEL:
    case MAIN_CFD_X30_SEL:
    case MAIN_CFD_SEL: prepare_cfd_para(ctrl_value(panel, control)); break;
    case MAIN_CFD_VAL: set_cfd_para(ctrl_double(panel, control)); break;
    case MAIN_SYNC_X30_SEL:
    case MAIN_SYNC_SEL: prepare_sync_para(ctrl_value(panel, control)); break;
    case MAIN_SYNC_VAL: set_sync_para(); break;
    case MAIN_REPEAT: commit_repeat(panel); break;
    case MAIN_STOPT: commit_stop_on_time(panel); break;
    case MAIN_OVERFL: commit_overflow(panel); break;
    case MAIN_PAGE: commit_page(panel); break;
    // Returns at once, so neither the focus call nor check_set_panel below runs for this button.
    case MAIN_STAT: statistics_button(); return 0;
    default: break;
  }
  PanelWriter(panel).focus(control);
  check_set_panel();
  return 0;
}

void register_main_panel_callbacks() {
  ui::register_callback("MainCtrlCallback", MainCtrlCallback);
  ui::register_callback("DzoomCallback", DzoomCallback);
  ui::register_callback("ZoffsCallback", ZoffsCallback);
  // the menu bar's commands of the microscope-focus, delay-device, adjust and save panels
  register_axio_callbacks();
  register_sdel_callbacks();
  register_device_panel_callbacks();  // the step device's panels, the main panel's step LED
  register_adjust_callbacks();
  register_save_panel_callbacks();
  // the options and About commands, the interface timer
  register_options_callbacks();
  register_main_panel_event_callbacks();
  register_scanner_device_callbacks();   // the delayed-stop timer of the scanner
  register_rate_display_callbacks();   // the rates timer and switch, the scan-clock LEDs
  register_print_panel_callbacks();   // the print command and the print note
  register_meas_bar_callbacks();      // every command of the menu bar
}

// Clears only the derived flag; the SP_OVERFL entry in the parameter table stays as it is.
void main_panel_dispatch_reset() { correct_overflow = 0; }

}  // namespace tpxm
