// The main window: loading its panels and menu bars, the geometry of the window and of graph
// window 1, the timers and the event loop, and what is discarded after it.
#include "app/shell/main_window.h"

#include <algorithm>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/main_panel_indicators.h"
#include "app/datafiles/file_view_commands.h"
#include "app/datafiles/load_command.h"
#include "app/display/graph_windows.h"
#include "app/display/scale_slides.h"
#include "app/display/trace_display.h"
#include "app/measure/display_axes.h"
#include "app/measure/main_timer.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_start.h"
#include "app/measure/module_selection.h"
#include "app/measure/stop_interrupt.h"
#include "app/panels/stepping_vars.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/shell/app_attr.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/exit_handling.h"
#include "app/shell/headless_popups.h"
#include "app/shell/info_panel.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/main_panel_events.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/options_panel.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/sleep_policy.h"
#include "app/shell/startup.h"
#include "common/panel_utils.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

int done = 0;
int program_exit_code = 0;
int rate_panel = 0;
int empty_bar = 0;
int disp_bar = 0;
int disp2d_bar = 0, disp3d_bar = 0, fcs_bar = 0, fida_bar = 0, filda_bar = 0, mt_bar = 0,
    mcs_bar = 0, m0_bar = 0, m1_bar = 0, m2_bar = 0;

namespace {

// Screens below this cannot hold the full-screen layout.
constexpr int kMinFullWidth = 1000, kMinFullHeight = 700;

std::array<int*, 10> separate_bars() {
  return {&disp2d_bar, &disp3d_bar, &fcs_bar, &fida_bar, &filda_bar,
          &mt_bar,     &mcs_bar,    &m0_bar,  &m1_bar,   &m2_bar};
}

bool on_some_monitor(const WindowGeometry& g, const std::vector<ui::Monitor>& monitors) {
  return std::ranges::any_of(monitors, [&](const ui::Monitor& m) {
    return g.left < m.left + m.width && g.left + g.width > m.left && g.top < m.top + m.height &&
           g.top + g.height > m.top;
  });
}

// The stored geometry cut to the screen, or nothing when it is not usable.
bool stored_geometry(const qd::panel_settings_record& rec, int default_sz, int screen_h,
                     int screen_w, const std::vector<ui::Monitor>& monitors, WindowGeometry* out) {
  if (rec.state != qd::kPanelRead || default_sz != 0) return false;
  const WindowGeometry g{rec.attr.top, rec.attr.left, std::min(rec.attr.height, screen_h),
                         std::min(rec.attr.width, screen_w)};
  if (g.height <= 0 || g.width <= 0 || !on_some_monitor(g, monitors)) return false;
  *out = g;
  return true;
}

void apply_geometry(int panel, const WindowGeometry& g) {
  (void)ui::set_panel_pos(panel, g.top, g.left);
  (void)ui::set_panel_size(panel, g.height, g.width);
}

// The main window and its child panels; false when the main window is missing.
bool load_main_panels() {
  meas_panel = qd::LoadPanelAndSettings(0, kMeasPanelFile, MAIN, 0, kAppAttrApp,
                                        &pnldata[kSlotMain]);
  if (meas_panel < 0) {
    (void)error("LOAD_PANEL", "MAIN");
    meas_panel = 0;
    return false;
  }
  (void)ui::set_ctrl_attr(meas_panel, MAIN_SIM_IND, ui::kAttrVisible, hardware == 0 ? 1 : 0);

  print_info_panel = ui::load_panel(0, kMeasPanelFile, PR_INFO);
  if (print_info_panel < 0) {
    (void)error("LOAD_PANEL", "PR_INFO");
    print_info_panel = 0;
  } else {
    (void)ui::set_ctrl_movable(print_info_panel, PR_INFO_TEXT, true);
  }

  int rates = RATES;
  if (tpx_x30 != 0)
    rates = evt_module == 0 ? RATES_X30 : evt_module == kEvt121 ? RATES_EVT121 : RATES_EVT;
  rate_panel = ui::load_panel(meas_panel, kMeasPanelFile, rates);
  if (rate_panel < 0) {
    (void)error("LOAD_PANEL", "RATES");
    rate_panel = 0;
  } else {
    (void)ui::install_panel_callback(rate_panel, RatesPanelCallback, nullptr);
    (void)ui::display_panel(rate_panel);
  }

  if (no_of_scan_clk_mod > 0) {
    scanclk_panel = ui::load_panel(meas_panel, kMeasPanelFile, SCANCLK);
    if (scanclk_panel < 0) {
      (void)error("LOAD_PANEL", "SCANCLK");
      scanclk_panel = 0;
    }
  }
  return true;
}

// The menu bars.
void load_menu_bars() {
  empty_bar = ui::new_menu_bar(0);
  meas_bar = ui::load_menu_bar(meas_panel, kMeasPanelFile, MEASBAR);
  if (meas_bar < 0) meas_bar = 0;
  disp_bar = ui::load_menu_bar(0, kMeasPanelFile, DISPBAR);
  if (disp_bar < 0) disp_bar = 0;
  // The 2D display window's graph takes the graph windows' pop-up menu with its sizing items.
  for (int* bar : separate_bars()) {
    *bar = ui::load_menu_bar(0, kMeasPanelFile, bar == &disp2d_bar ? DISPBAR : GRBAR);
    if (*bar < 0) *bar = 0;
  }
}

// Graph window 1 on the main window's graph area, and its seven copies.
void load_graph_windows(int screen_h, int screen_w) {
  graph_window& first = grdata[kMainGraph];
  first.panel = qd::LoadPanelAndSettings(meas_panel, kMeasPanelFile, GRAPH, 0, kAppAttrApp,
                                         &pnldata[kSlotGraph]);
  if (first.panel < 0) {
    (void)error("LOAD_PANEL", "GRAPH");
    first.panel = 0;
    return;
  }
  first.parent_panel = meas_panel;
  first.graph_ctrl = GRAPH_GRAPH;
  first.child = 1;
  for (int w = kFirstGraphWindow; w <= kLastGraphWindow; ++w) {
    graph_window& g = grdata[w];
    g.panel = ui::load_panel(meas_panel, kMeasPanelFile, GRAPH);
    if (g.panel < 0) {
      g.panel = 0;
      continue;
    }
    g.parent_panel = meas_panel;
    g.graph_ctrl = GRAPH_GRAPH;
    g.child = 1;
    g.wnd_no = WindowSlot::of(w - kFirstGraphWindow + 1).value();
    // Each window has its own copy of the display bar: its pop-up carries the window's checks.
    g.menu_bar = ui::load_menu_bar(0, kMeasPanelFile, DISPBAR);
    if (g.menu_bar < 0) g.menu_bar = 0;
  }

  WindowGeometry geo;
  if (setup_from_command_line != 0) {
    set_panel_attr(&GRpar[0].wattr, first.panel);
  } else if (!stored_geometry(pnldata[kSlotGraph], default_size, screen_h, screen_w,
                                     ui::monitors(), &geo)) {
    (void)ui::get_ctrl_attr(meas_panel, MAIN_GRAPH_AREA, ui::kAttrTop, &geo.top);
    (void)ui::get_ctrl_attr(meas_panel, MAIN_GRAPH_AREA, ui::kAttrHeight, &geo.height);
    (void)ui::get_ctrl_attr(meas_panel, MAIN_GRAPH_AREA, ui::kAttrWidth, &geo.width);
    geo.left = 0;
    apply_geometry(first.panel, geo);
  } else {
    apply_geometry(first.panel, geo);
  }
  qd::get_panel_attr(&pnldata[kSlotGraph], first.panel);
  GRpar[0].wattr = pnldata[kSlotGraph].attr;
  (void)ui::set_ctrl_attr(meas_panel, MAIN_GRAPH_AREA, ui::kAttrVisible, 0);

  // Windows 2 to 8 keep their own geometry from the setup; without one they lie on window 1.
  for (int i = 1; i < kNoOfGraphPars; ++i) {
    const int panel = grdata[graph_window_record(i)].panel;
    if (panel <= 0) continue;
    qd::pnl_attr& a = GRpar[i].wattr;
    if (a.height == 0 || a.width == 0 || default_size != 0) a = pnldata[kSlotGraph].attr;
    set_panel_attr(&a, panel);
  }
}

// Graph windows 2 to 8 that were open come back in the 3D display mode; outside it they are
// closed, in their parameters too.
void reopen_3d_windows() {
  for (int i = 1; i < kNoOfGraphPars; ++i) {
    graph_window& w = grdata[graph_window_record(i)];
    if (w.panel <= 0) continue;
    if (disp3d == 0) {
      w.open = 0;
      GRpar[i].active = 0;
    } else if (w.open != 0) {
      activate_3d_wnd(&w);
    }
    (void)ui::process_system_events();
  }
  if (disp3d != 0) {
    if (default_size != 0) arrange_3dgraphs(0, 0);
    update_all_3dtraces(3, -1);
  }
}

void discard_bar(int* bar) {
  if (*bar > 0) (void)ui::discard_menu_bar(*bar);
  *bar = 0;
}

void discard(int* panel) {
  if (*panel > 0 && ui::panel_exists(*panel)) (void)ui::discard_panel(*panel);
  *panel = 0;
}

// Every panel and menu bar the main window and the panels opened from it hold.
void discard_everything() {
  discard(&print_info_panel);
  discard_bar(&empty_bar);
  discard_bar(&meas_bar);
  // The main graph and the separate windows share these bars; W2 to W8 own theirs.
  discard_bar(&disp_bar);
  for (int* bar : separate_bars()) discard_bar(bar);
  for (graph_window& g : grdata) {
    const bool own = &g >= &grdata[kFirstGraphWindow] && &g <= &grdata[kLastGraphWindow];
    if (own && g.menu_bar > 0) discard_bar(&g.menu_bar);
    g.menu_bar = 0;
    discard(&g.panel);
  }
  discard(&meas_panel);
  rate_panel = scanclk_panel = 0;
  for (int* p : {&dpar_panel, &dpar2_panel, &spar_panel, &savepnl_panel, &loadpnl_panel,
                 &tpar_panel, &info_panel})
    discard(p);
  meas_visible = 0;
}

}  // namespace

WindowGeometry main_window_geometry(int screen_h, int screen_w,
                                    const std::vector<ui::Monitor>& monitors,
                                    const qd::panel_settings_record& stored, int default_sz,
                                    const WindowGeometry& own, const WindowFrame& frame) {
  WindowGeometry g;
  if (stored_geometry(stored, default_sz, screen_h, screen_w, monitors, &g)) return g;
  const int room_h = screen_h - frame.above - frame.below, room_w = screen_w - 2 * frame.side;
  const int h = std::max(1, std::min(own.height, room_h)), w = std::max(1, std::min(own.width, room_w));
  return {frame.above + std::max(0, (room_h - h) / 2), frame.side + std::max(0, (room_w - w) / 2), h, w};
}

namespace {

// The frame the model gives a top-level panel: title bar, menu bar and frame.
WindowFrame window_frame(int panel) {
  int title_bar = 0, title = 0, frame = 0;
  (void)ui::get_panel_attr(panel, ui::kAttrTitleBarVisible, &title_bar);
  if (title_bar != 0) (void)ui::get_panel_attr(panel, ui::kAttrTitleBarThickness, &title);
  (void)ui::get_panel_attr(panel, ui::kAttrFrameThickness, &frame);
  const int menu = std::max(0, ui::menu_bar_height(panel));
  return {title + menu + frame, frame, frame};
}

}  // namespace

int choose_full_screen(bool screen_ok, int screen_h, int screen_w) {
  int full = read_parameter(disp_params, DI_SIZE).i;
  if (default_size != 0) full = 1;
  if (screen_ok && (screen_w < kMinFullWidth || screen_h < kMinFullHeight)) full = 0;
  if (full != read_parameter(disp_params, DI_SIZE).i) {
    parameter_value v{};
    v.i = full;
    (void)set_parameter(disp_params, DI_SIZE, v);
  }
  return full;
}

void manage_meas_panel() {
  measure_in_progress = 0;
  user_break = 0;
  (void)qd::init_panel_structures(pnldata.data(), kNoOfPanelSlots, panel_names_strings.data());
  (void)load_app_attr();
  check_app_attr();
  init_predifined_setups();
  int32_t screen_h = 0, screen_w = 0;
  const bool screen_ok = qd::GetFullScreenSize(&screen_h, &screen_w) == 0;
  full_screen = choose_full_screen(screen_ok, screen_h, screen_w);

  if (load_main_panels()) {
    // Contents scale while the window takes its size, then as the option says.
    WindowGeometry own;
    (void)ui::get_panel_attr(meas_panel, ui::kAttrHeight, &own.height);
    (void)ui::get_panel_attr(meas_panel, ui::kAttrWidth, &own.width);
    const WindowGeometry geo = main_window_geometry(screen_h, screen_w, ui::monitors(),
                                                    pnldata[kSlotMain], default_size, own,
                                                    window_frame(meas_panel));
    (void)ui::set_panel_attr(meas_panel, ui::kAttrScaleContentsOnResize, 1);
    apply_geometry(meas_panel, geo);
    (void)ui::set_panel_attr(meas_panel, ui::kAttrScaleContentsOnResize, scale_on_resize);
    load_menu_bars();
    (void)ui::install_panel_callback(meas_panel, PanelCallback, nullptr);
    load_graph_windows(screen_h, screen_w);

    // The main graph is the active window while the mode and the 3D windows are set up.
    init_grdata(kMainGraph);
    for (int w = kFirstGraphWindow; w <= kLastGraphWindow; ++w) init_grdata(w);
    init_yscale_slides();
    init_xscale_slides();
    active_gr = active_wnd = calc_gr = &grdata[kMainGraph];
    (void)check_measure_mode();
    (void)init_MTR_variables();
    // The commands, choices and indicators the installed modules cannot use go before the
    // window is shown.
    adapt_main_window();
    init_intense_color_variables(active_gr);
    reopen_3d_windows();
    active_gr = active_wnd = calc_gr = &grdata[kMainGraph];
    initialize_meas_panel(1, 8);
    if (info_panel > 0) (void)ui::hide_panel(info_panel);
    if (no_of_active_tpx > 1) init_sel_mod_panel();

    if (ui::display_panel(meas_panel) < 0) {
      discard(&meas_panel);
      (void)error("DISP_PANEL", "MAIN");
    } else {
      meas_visible = 1;
    }
    ui::set_mouse_cursor(ui::kMouseNormal);

    // The main timer runs the measurement's ticks; the rate timer only for the TPX-114.
    if (meas_panel > 0) {
      install_main_timer(meas_panel);
      (void)ui::set_ctrl_attr(meas_panel, MAIN_TIMER, ui::kAttrEnabled, 1);
      if (module_type == kTpx114 && rate_async_timer == 0)
        (void)ui::set_ctrl_attr(meas_panel, MAIN_RATE_TIMER, ui::kAttrInterval, 0.2);
      else
        (void)ui::set_ctrl_attr(meas_panel, MAIN_RATE_TIMER, ui::kAttrEnabled, 0);
    }
    (void)apply_sleep_policy(0);
  }
  done = 0;

  ui::install_main_callback(MainEventFunction, nullptr, true);
  if (cmd_load_file != 0) {
    InitLoadCallback(meas_bar, MEASBAR_FILE_LOAD, nullptr, meas_panel);
    cmd_load_file = 0;
  }
  // The panels open at the last exit, and those the options ask for, open again; then the
  // controls that move with the rates window are collected and the rate texts fitted.
  if (meas_visible != 0) {
    reopen_saved_panels();
    init_mshift_lists();
    fit_rate_texts();
  }
  if (force_start != 0 && meas_panel > 0)
    (void)ui::post_key_press(meas_panel, ui::kKeyCtrl | 'S');

  event_loop_started = true;
  if (!take_end_before_loop()) (void)ui::run_user_interface();

  ui::install_main_callback(nullptr, nullptr, false);
  discard_everything();
}

void StartCommand(int menu_bar, int menu_item, void* data, int panel) {
  const bool forced = force_start != 0;
  StartCallback(menu_bar, menu_item, data, panel);
  if (!forced || headless == 0 || measure_in_progress != 0) return;
  // Why it did not start is in the popups' log already.
  (void)error("START_FAILED");
  program_exit_code = kExitStartFailed;
  end_unattended();
}

void main_window_reset() {
  done = 0;
  program_exit_code = 0;
  rate_panel = empty_bar = disp_bar = 0;
  for (int* bar : separate_bars()) *bar = 0;
}

}  // namespace tpxm
