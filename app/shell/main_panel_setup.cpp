// The main panel's set-up per measurement mode: the main window's controls and the display mode
// first, then the graph windows.
#include "app/shell/main_panel_setup.h"

#include <array>
#include <string>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/main_panel_indicators.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/rate_display.h"
#include "app/datadisplay/cursors_2d.h"
#include "app/datadisplay/window_display.h"
#include "app/display/display_attributes.h"
#include "app/display/display_controls.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/main_panel_controls.h"
#include "app/measure/main_panel_dispatch.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/panels/evt_inputs.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/extended_slider.h"
#include "app/shell/main_window.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_handles.h"
#include "app/shell/tpx_status.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"

namespace tpxm {

int16_t fast_disp = 0;
int32_t disp3d_style = 0;
int16_t ogl_style = 0;
int32_t fifo_time_sel = 0;
int rate_async_timer = 0, disp_async_timer = 0;

namespace {

namespace ui = plat::ui;

constexpr int32_t kEvtAbsoluteTime = 0x20;   // EVT sub-mode without TAC
constexpr int32_t kEvtTcspc = 0x40;
constexpr int32_t kEvtHardHist = 0x1000;     // the EVT module histograms in hardware
constexpr int kOverflowCorrect = 2;          // index of "Correct" in SP_OVERFL
// Items of a graph window's pop-up menu.
constexpr int kMenuSize1 = 3, kMenuSize2 = 4, kMenuTraceItems[] = {6, 7};
constexpr int kWindowKindBits = 0x20, kOtherKindBits = 0x40;
constexpr int kGraphWindows = 8;   // the main graph and W2 to W8

void set_attr(int ctrl, int attr, const ui::Value& v) {
  (void)ui::set_ctrl_attr(meas_panel, ctrl, attr, v);
}
void dim(int ctrl, bool on) { set_attr(ctrl, ui::kAttrDimmed, on ? 1 : 0); }
void show(int ctrl, bool on) { set_attr(ctrl, ui::kAttrVisible, on ? 1 : 0); }
int ctrl_int(int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_val(meas_panel, ctrl, &v);
  return v;
}
int32_t sys_int(int16_t id) { return read_parameter(syst_params, id).i; }
bool fifo() { return fifo_mode != 0; }
bool adc_resolution_zero() { return no_of_adc_bits == 0; }

int cfd_selector() {
  if (evt_module != 0) return MAIN_CFD_EVT_SEL;
  return tpx_x30 != 0 ? MAIN_CFD_X30_SEL : MAIN_CFD_SEL;
}

// The panel title and the CFD, TAC and SYNC fields; TAC and SYNC are dimmed where the EVT mode
// has none.
void parameter_displays() {
  std::string title = module_type_text != nullptr ? module_type_text : "";
  if (hardware == 0) title += "  Simulation";
  (void)ui::set_panel_attr(meas_panel, ui::kAttrTitle, title);

  prepare_cfd_para(ctrl_int(cfd_selector()));
  const bool no_tac = evt_module != 0 && evt_mode == kEvtAbsoluteTime;
  if (!no_tac) prepare_tac_para(ctrl_int(MAIN_TAC_SEL));
  dim(MAIN_TAC_SEL, no_tac);
  dim(MAIN_TAC_VAL, no_tac);

  const bool sync = evt_module == 0 || (evt_mode & (kEvtTcspc | kEvtHardHist)) != 0;
  if (sync) {
    const int sel = tpx_x30 != 0 ? MAIN_SYNC_X30_SEL : MAIN_SYNC_SEL;
    if (tpx_x30 != 0) {
      dim(MAIN_SYNC_X30_SEL, false);
      dim(MAIN_SYNC_VAL, false);
    }
    prepare_sync_para(ctrl_int(sel));
  } else {
    dim(MAIN_SYNC_X30_SEL, true);
    dim(MAIN_SYNC_VAL, true);
  }
}

// The display mode the measurement mode needs: 2D with fast display, or 3D.
void display_mode_of_mode() {
  dim(MAIN_REPEAT, false);
  fast_disp = 0;
  disp_mode = 0;
  switch (meas_mode) {
    case 0: case 1: case 6: case 7: case 8:
      disp3d = 0;
      fast_disp = 1;
      disp_mode = adc_resolution_zero() ? 1 : 0;
      if (meas_mode == kModeOsci) dim(MAIN_REPEAT, true);
      break;
    case 2: case 3: case 4: case 5: case 9: case 12: case 14:
      disp3d = 1;
      break;
    case 10:
      disp3d = scan_module != 0 ? 1 : 0;
      if (scan_module == 0) disp_mode = adc_resolution_zero() ? 1 : 0;
      break;
    case 11: case 13:
      disp3d = fifo() ? fifo_image_mode : 1;
      break;
    default: break;   // moments mode keeps the display it has
  }
}

// The main graph as the active graph of a 2D display, or its 3D record in force.
void main_graph_records() {
  graph_window& g = grdata[kMainGraph];
  if (disp3d == 0) {
    active_gr = calc_gr = active_wnd = &g;
    g.kind = 0;
    const bool wide = D2_disp_mode == 1 || fifo() || evt_module != 0;
    g.scale = wide ? g.scale32 : g.scale16;
  } else {
    g.kind = 1;
    g.scale = g.scale3d;
  }
}

// Time, stop, overflow, stepping and page controls as the mode allows them.
void option_controls() {
  const bool timed_mode =
      meas_mode < kModeScanSyncIn || meas_mode == kModeCamera || moments_mode != 0;
  if (timed_mode && !fifo()) {
    dim(MAIN_TIME_VAL, false);
    dim(MAIN_STOPT, false);
    dim(MAIN_OVERFL, false);
  } else {
    dim(MAIN_OVERFL, true);
    dim(MAIN_STOPT, !(fifo() && fifo_stopt_possible != 0));
  }

  const bool stepping = stepping_used != 0 && !fifo();
  show(MAIN_STEPDEV, stepping);
  show(MAIN_STEP_ACTIVE, stepping);
  if (stepping)
    (void)ui::set_ctrl_val(meas_panel, MAIN_STEP_ACTIVE, step_device != nullptr ? 1 : 0);
  else if (act_panel > 0) {
    // manual moves of a device not in use: the action panel goes; its settings panel stays,
    // where the operator switches it on again
    (void)ui::hide_panel(act_panel);
    act_panel_visible = 0;
  }

  (void)ui::set_ctrl_val(meas_panel, MAIN_REPEAT, sys_int(SP_REPEAT));
  (void)ui::set_ctrl_val(meas_panel, MAIN_STOPT, sys_int(SP_STOPT));
  (void)ui::set_ctrl_val(meas_panel, MAIN_PAGE, sys_int(SP_PAGE));
  (void)ui::set_ctrl_val(meas_panel, MAIN_DISP_PAGE, active_gr->disp_page > 0 ? active_gr->disp_page : 1);
  const int overflow = read_parameter_index(syst_params, SP_OVERFL);
  (void)ui::set_ctrl_index(meas_panel, MAIN_OVERFL, overflow);
  correct_overflow = overflow == kOverflowCorrect ? 1 : 0;
}

void enable_timer(int async_timer, int ctrl, bool on) {
  if (async_timer > 0) (void)ui::set_async_timer_enabled(async_timer, on);
  else set_attr(ctrl, ui::kAttrEnabled, on ? 1 : 0);
}

// The rate display and the display and rate timers.
void rates_and_timers() {
  disp_rates = static_cast<int16_t>(read_parameter(disp_params, DI_RATE).i);
  rate_read_failures = 0;
  rates_accum_count = 0;
  if (rate_panel > 0) (void)ui::set_ctrl_val(rate_panel, RATES_ON, disp_rates != 0 ? 1 : 0);
  test_sync_clk = 0;   // the indicators' set-up decides anew
  if (evt_module != 0 && meas_visible == 0)
    for (int m = 0; m < kModuleSlots; ++m)
      if (mod_active[static_cast<size_t>(m)] != 0) (void)TPX_clear_rates(static_cast<int16_t>(m));
  if (module_type == kTpx114) enable_timer(rate_async_timer, MAIN_RATE_TIMER, disp_rates != 0);
  enable_timer(disp_async_timer, MAIN_DISP_TIMER, true);
}

// Page controls while a run is on, and what is displayed after each step or cycle.
void run_state_and_display_flags() {
  if (measure_in_progress == 0 && system_status != STAT_BREAK) {
    if (!fifo()) dim_display_ctrls(0);
  } else {
    dim(MAIN_PAGE, true);
    dim(MAIN_DISP_PAGE, !(system_status == STAT_BREAK && disp3d != 0));
  }

  const bool each_step =
      (disp3d == 0 && D2_disp_mode != 2 && meas_mode != kModeSing && moments_mode == 0) ||
      sys_int(SP_DAES) != 0;
  const bool never = (meas_mode > kModeFiex && image_mode == 0 && moments_mode == 0) || fifo();
  display_after_each_step = each_step && !never ? 1 : 0;
  display_after_each_cycle = sys_int(SP_DAEC);

  const bool narrow = section == 0 && (!fifo() || fifo_image_mode != 0) && evt_module == 0 &&
                      (D2_disp_mode != 1 || fifo() || (disp3d != 0 && dis2d_active == 0));
  ulong_2Ddisp = narrow ? 0 : 1;
}

// Time selector, EVT inputs, indicators, menu bar and windows of the mode.
void time_selector_and_rest() {
  if (!fifo()) {
    dim(MAIN_TIME_SEL, false);
    fifo_time_sel = ctrl_int(MAIN_TIME_SEL);
  } else {
    const bool stop_possible = fifo_stopt_possible != 0;
    dim(MAIN_STOPT, !stop_possible);
    dim(MAIN_PAGE, true);
    dim(MAIN_DISP_PAGE, true);
    dim(MAIN_OVERFL, true);
    dim(MAIN_TIME_SEL, !stop_possible);
    // Without a stop on time a photon-stream run has only its display time to set.
    if (!stop_possible) (void)ui::set_ctrl_val(meas_panel, MAIN_TIME_SEL, 1);
    fifo_time_sel = ctrl_int(MAIN_TIME_SEL);
  }
  prepare_time_para(fifo_time_sel);
  if (evt_module != 0) {
    configure_evt_spec_inputs(-1);
    dim(MAIN_OVERFL, true);
  }
  init_fifo_scan_leds();
  (void)test_if_stat_possible();
  (void)DzoomCallback(meas_panel, MAIN_DZOOM, kEventZoomSetup, nullptr, 0, 0);
  initialize_meas_bar(0);
  display_tpx_status();
  if (!fifo()) show_hst_wnd(-1, 0, 0);
  if (moments_mode == 0) show_mom_wnd(-1, 0);
}

void first_half(int meas_part) {
  parameter_displays();
  if (meas_part == 0) {
    set_graph_title(nullptr);
    return;
  }
  display_mode_of_mode();
  main_graph_records();
  option_controls();
  rates_and_timers();
  run_state_and_display_flags();
  time_selector_and_rest();
}

// ---------------------------------------------------------------------------------------------
// The graph windows.

bool panel_shown(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

bool menu_checked(int bar, int item) {
  int v = 0;
  return bar > 0 && ui::get_menu_bar_attr(bar, item, ui::kMenuChecked, &v) == 0 && v != 0;
}
void set_menu(int bar, int item, int attr, int v) {
  if (bar > 0 && ui::menu_item_exists(bar, item)) (void)ui::set_menu_bar_attr(bar, item, attr, v);
}

// The 3D trace-parameter panel was open when a 2D set-up hid it.
bool t3par_was_open = false;
bool tpar_was_open = false;

// Histogram and moment windows of the mode; display_data from what is shown.
void mode_windows() {
  if (fifo()) {
    bool any = false;
    for (int k = 0; k < kNoOfHistWindows; ++k) {
      const int32_t enable = HSTpar[static_cast<size_t>(k)].enable;
      // The FCS block's FCS bit is its window's display flag; the other blocks show when on.
      const bool flag = k == kHstFcs ? (enable & 2) != 0 : enable != 0;
      const bool on = flag && fifo_image_mode == 0;
      show_hst_wnd(k + 2, on ? 1 : 0, 0);
      any = any || on;
    }
    const int32_t fcs = HSTpar[kHstFcs].enable;
    display_data = any || (fifo_image_mode == 0 && (fcs & 1) != 0) ||
                           (fifo_image_mode != 0 && (fcs & 0x20) != 0)
                       ? 1 : 0;
  } else if (moments_mode != 0) {
    bool any = false;
    for (int k = 0; k < 3; ++k) {
      const int32_t flags = MOMpar[k].flags;
      const bool on = k == 0 ? (flags & 2) != 0 : (flags & 1) != 0;
      show_mom_wnd(k + 7, on ? 1 : 0);
      any = any || on;
    }
    display_data = any ? 1 : 0;
  }
}

void window_size_choice(graph_window* w) {
  const int bar = w->menu_bar;
  if (AppAttr.main_disp_style == 0) {
    if (menu_checked(bar, kMenuSize2)) AppAttr.main_disp_style = 2;
    else if (menu_checked(bar, kMenuSize1)) AppAttr.main_disp_style = 1;
    else AppAttr.main_disp_style = 3;
  }
  if (AppAttr.main_disp_style == 1 || AppAttr.main_disp_style == 2) {
    set_menu(bar, kMenuSize1, ui::kMenuChecked, AppAttr.main_disp_style == 1 ? 1 : 0);
    set_menu(bar, kMenuSize2, ui::kMenuChecked, AppAttr.main_disp_style == 2 ? 1 : 0);
  }
}

void window_panels(graph_window* w) {
  const bool main = w == &grdata[kMainGraph];
  if (disp3d == 0 || ogl_style != 0) {
    if (!main && w->child == 0 && panel_shown(w->panel)) (void)ui::hide_panel(w->panel);
    if (panel_shown(t3par_panel)) {
      t3par_was_open = true;
      (void)ui::hide_panel(t3par_panel);
    }
  } else {
    if (w->panel > 0 && !main) (void)ui::display_panel(w->panel);
    if (t3par_was_open && t3par_panel > 0) {
      (void)ui::display_panel(t3par_panel);
      t3par_was_open = false;
    }
  }
  if (disp3d == 0) {
    if (tpar_was_open && tpar_panel > 0) {
      (void)ui::display_panel(tpar_panel);
      tpar_was_open = false;
    }
  } else if (panel_shown(tpar_panel)) {
    tpar_was_open = true;
    (void)ui::hide_panel(tpar_panel);
  }
}

void setup_window(graph_window* w) {
  calc_gr = w;
  show_dmes(w->panel, w->graph_ctrl, w->msg_ctrl, 0);
  // Items 6 and 7 of the pop-up menu belong to the ADC-resolved curves.
  for (const int item : kMenuTraceItems)
    set_menu(w->menu_bar, item, ui::kMenuDimmed, disp3d == 0 && disp_mode == 1 ? 1 : 0);

  disp3d_style = window_display_style(*w);
  ogl_style = disp3d_style == 2 ? 1 : 0;
  if (disp3d == 0) set_2dgraph_attributes(0, w->panel);
  else set_3dgraph_attributes(0, w);
  set_graph_title(w);

  mode_windows();

  const int level = zoomlevel >= 0 && zoomlevel < kZoomLevels ? zoomlevel : 0;
  get_display_attributes(&disp_attr[static_cast<size_t>(level)], w);
  if (w->hslide != nullptr)
    view_slide(w->hslide, disp_mode == 1 || w == &grdata[kMainGraph] ? 1 : 0);
  update_yscale_slide(w->vslide);
  if (disp3d != 0) update_xscale_slide(w->hslide);

  window_size_choice(w);
  window_panels(w);

  if (w == active_gr) {
    if (cur_panel > 0) init_cur_panel();
    set_number_of_cursors(w->panel);
    set_cursor_attributes(w->panel, 1);
    set_cursor_attributes(w->panel, 2);
    set_dp_cursor_attributes(w->panel);
  }
  if (disp3d == 0 && w->panel > 0 && !panel_shown(w->panel)) (void)ui::display_panel(w->panel);
}

// The windows a graph_part selects, each with whether it is set up.
void second_half(int graph_part) {
  if (disp3d == 0) {
    if (grdata[kMainGraph].open != 0) setup_window(&grdata[kMainGraph]);
    return;
  }
  if (graph_part >= 0 && graph_part < kGraphWindows) {
    graph_window* w = &grdata[static_cast<size_t>(graph_window_record(graph_part))];
    if (w->open != 0) setup_window(w);
    return;
  }
  int open = 0;
  for (int i = 0; i < kGraphWindows; ++i)
    open += grdata[static_cast<size_t>(graph_window_record(i))].open != 0 ? 1 : 0;
  for (int i = 0; i < kGraphWindows; ++i) {
    graph_window* w = &grdata[static_cast<size_t>(graph_window_record(i))];
    if (w->open == 0) continue;
    if (graph_part == kGraphWindows) {
      if (open < 2 && i > 0) break;
    } else {
      const int bit = w->kind == 0 ? kWindowKindBits : kOtherKindBits;
      if ((graph_part & bit) == 0) continue;
    }
    setup_window(w);
  }
}

}  // namespace

void initialize_meas_panel(int meas_part, int graph_part) {
  if (meas_part >= 0) {
    first_half(meas_part);
    if (meas_part == 0) return;
  }
  if (graph_part >= 0) second_half(graph_part);
}

void main_panel_setup_reset() {
  fast_disp = disp_mode = 0;
  disp3d_style = 0;
  ogl_style = 0;
  fifo_time_sel = 0;
  rate_async_timer = disp_async_timer = 0;
  t3par_was_open = tpar_was_open = false;
}

}  // namespace tpxm
