// The main panel's events and the user-interface timer.
#include "app/shell/main_panel_events.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/rate_display.h"
#include "app/datafiles/file_view_commands.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/load_command.h"
#include "app/display/graph_windows.h"
#include "app/display/ogl_view.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/command_line.h"
#include "app/shell/detector_link.h"
#include "app/shell/exit_handling.h"
#include "app/shell/main_window.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/program_start.h"
#include "app/shell/tpx_status.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ogl = plat::ogl;
namespace ui = plat::ui;

namespace {

constexpr int kFullWidth = 1024, kFullHeight = 768;
constexpr int kSmallWidth = 640, kSmallHeight = 460;
constexpr int kRatesZPlane = 8;
constexpr int kLoadClientFile = 1;        // cmd_load_file: the Load command takes client_fname
constexpr double kFastDisplay = 2.0;       // s: below it the timer shows the FIFO status line
constexpr double kFastSlideShow = 1.0;     // s: a slide show this fast gets no rates

void check_item(int item, bool on) {
  if (meas_bar > 0) (void)ui::set_menu_bar_attr(meas_bar, item, ui::kMenuChecked, on ? 1 : 0);
}

void set_display_size(int value) {
  parameter_value v{};
  v.i = value;
  (void)set_parameter(disp_params, DI_SIZE, v);
}

// The display-parameter panel in use is the one for the main graph's kind (2D or 3D).
bool dpar_fits_main_graph() {
  return dpar_panel == (grdata[kMainGraph].kind == 1 ? dpar3_panel : dpar2_panel);
}

// The main window's graph becomes the active one again when another window was active or the
// display-parameter panel in use belongs to the other kind of graph.
void reactivate_main_graph() {
  graph_window* main_graph = &grdata[kMainGraph];
  if (active_wnd == active_gr && active_gr == main_graph && dpar_fits_main_graph()) return;
  const bool changed = active_gr != main_graph;
  active_gr = active_wnd = calc_gr = main_graph;
  if (changed) CursorCallback(meas_bar, kCursorRefreshItem, nullptr, meas_panel);
  if (dpar_visible != 0) init_dpar_panel();
  if (tpar_visible != 0 && (fifo_mode != 0 || moments_mode != 0)) init_trace_panel();
}

// Keeps the rates window at the bottom of the main panel, moving the controls that go with it.
void keep_rates_at_bottom(int height) {
  if (rate_panel <= 0 || !ui::panel_exists(rate_panel)) return;
  int top = 0, rates_h = 0, left = 0;
  (void)ui::get_panel_attr(rate_panel, ui::kAttrTop, &top);
  (void)ui::get_panel_attr(rate_panel, ui::kAttrLeft, &left);
  (void)ui::get_panel_attr(rate_panel, ui::kAttrHeight, &rates_h);
  int shift = height - scroll_width - 1 - top - rates_h;
  // Never above the bottom of the panel's first control.
  const std::vector<int> ctrls = ui::panel_ctrls(meas_panel);
  if (!ctrls.empty()) {
    int first_h = 0;
    (void)ui::get_ctrl_attr(meas_panel, ctrls.front(), ui::kAttrHeight, &first_h);
    if (top + shift < first_h) shift = first_h - top;
  }
  if (shift == 0) return;
  (void)ui::set_panel_pos(rate_panel, top + shift, left);
  for (const int ctrl : mshift_list) {
    int ctrl_top = 0;
    if (ui::get_ctrl_attr(meas_panel, ctrl, ui::kAttrTop, &ctrl_top) == 0)
      (void)ui::set_ctrl_attr(meas_panel, ctrl, ui::kAttrTop, ctrl_top + shift);
  }
}

// The windows whose sizing is set take it again: with a 3D display every open graph window,
// otherwise the active graph window alone.
void reapply_sizing() {
  const auto apply = [](const graph_window& w) {
    if (w.size_style_saved != 0 && w.panel > 0)
      (void)GRCallback(w.panel, 0, kEventApplySizing,
                       reinterpret_cast<void*>(static_cast<intptr_t>(w.size_style_saved)), 0, 0);
  };
  if (disp3d != 0 && active_gr->kind == 1) {
    if (grdata[kMainGraph].open != 0) apply(grdata[kMainGraph]);
    for (int i = kFirstGraphWindow; i <= kLastGraphWindow; ++i)
      if (grdata[static_cast<size_t>(i)].open != 0) apply(grdata[static_cast<size_t>(i)]);
  } else {
    apply(*active_gr);
  }
}

// The OpenGL view draws into the place and size its control has now. A 3D display being drawn
// draws the view itself when it ends, so it is not redrawn in between.
void fit_ogl_view() {
  if (OGLControlID <= 0) return;
  constexpr std::array<std::pair<int, int>, 4> kViewport{{
      {ui::kAttrLeft, ogl::kAttrViewportLeft},
      {ui::kAttrTop, ogl::kAttrViewportTop},
      {ui::kAttrWidth, ogl::kAttrViewportWidth},
      {ui::kAttrHeight, ogl::kAttrViewportHeight},
  }};
  for (const auto& [geometry, viewport] : kViewport) {
    int v = 0;
    if (ui::get_ctrl_attr(meas_panel, OGLControlID, geometry, &v) == 0)
      (void)ogl::set_ctrl_attr(meas_panel, OGLControlID, viewport, v);
  }
  if (display_3D_in_progress != 0) return;
  // drawing a plot takes a while: the operator sees the busy cursor meanwhile
  const bool plot = OGLPlotHandle != 0;
  const int cursor = ui::get_mouse_cursor();
  if (plot) ui::set_mouse_cursor(ui::kMouseBusy);
  (void)ogl::refresh(meas_panel, OGLControlID);
  if (plot) ui::set_mouse_cursor(cursor);
}

void resize(int panel) {
  const int active = ui::get_active_panel();
  if (rate_panel > 0 && ui::panel_exists(rate_panel)) {
    (void)ui::hide_panel(rate_panel);
    (void)ui::display_panel(rate_panel);
    (void)ui::set_panel_attr(rate_panel, ui::kAttrZPlane, kRatesZPlane);
  }
  (void)ui::get_screen_size(&f_height, &f_width);
  int width = 0, height = 0;
  (void)ui::get_panel_attr(panel, ui::kAttrWidth, &width);
  (void)ui::get_panel_attr(panel, ui::kAttrHeight, &height);
  const bool full = width == kFullWidth && height == kFullHeight;
  check_item(MEASBAR_WINDOW_SIZE1024, full);
  if (full && full_screen == 0) {
    full_screen = 1;
    set_display_size(1);
  } else if (!full && full_screen == 1) {
    full_screen = 0;
    set_display_size(0);
  }
  check_item(MEASBAR_WINDOW_SIZE640, width == kSmallWidth && height == kSmallHeight);
  reapply_sizing();
  fit_ogl_view();
  keep_rates_at_bottom(height);
  fit_rate_texts();
  if (active > 0 && ui::panel_exists(active)) (void)ui::set_active_panel(active);
}

void files_dropped(int panel) {
  if (measure_in_progress != 0 || fileview_in_progress != 0) return;
  const std::vector<std::string> names = ui::dropped_files();
  if (names.empty()) return;
  cmd_load_file = kLoadClientFile;
  if (names.size() == 1) {
    client_fname = names.front();
    InitLoadCallback(meas_bar, MEASBAR_FILE_LOAD, nullptr, panel);
  } else {
    InitFileViewCallback(meas_bar, MEASBAR_FILE_FILEVIEW, nullptr, panel);
    update_file_list(-1, names);
  }
  cmd_load_file = 0;
}

}  // namespace

int PanelCallback(int panel, int, int event, void*, int, int) {
  // the 3D cursors are kept in their window before the focus goes
  if (event == ui::kEventLostFocus && disp3d != 0 && active_gr->cursors_on != 0)
    store_3dcursors_state();
  panel_common_events(panel, event, false);
  switch (event) {
    case ui::kEventGotFocus:
      restore_focus_panels(true);
      reactivate_main_graph();
      if (meas_panel > 0) (void)ui::set_active_panel(meas_panel);
      break;
    case ui::kEventClose: {
      int minimized = 0;
      (void)ui::get_panel_attr(panel, ui::kAttrMinimized, &minimized);
      if (minimized == 0) ExitCallback(meas_bar, MEASBAR_FILE_EXIT, nullptr, meas_panel);
      break;
    }
    case ui::kEventPanelSize:
      resize(panel);
      break;
    case ui::kEventFilesDropped:
      files_dropped(panel);
      break;
    default:
      break;
  }
  return 0;
}

int RatesPanelCallback(int panel, int, int event, void*, int, int) {
  if (event == ui::kEventGotFocus) restore_minimized_panels();
  else panel_common_events(panel, event, false);
  return 0;
}

int TimerCallback(int, int, int, void*, int, int) {
  if (minimized_panels_held() || check_if_minimized() != 0 || meas_visible == 0) return 1;
  if (hvk_link_state >= 1 && hvk_link_state <= 3) check_hvk_program();
  const int active = ui::get_active_panel();
  if (fileview_in_progress == 0 || AppAttr.fview_delay > kFastSlideShow) display_rates_and_sync();
  if (measure_in_progress != 0) {
    if (disp3d != 0) {
      if (display_passes - passes_acknowledged < 2) {
        change_cursor = 1;
        passes_acknowledged = display_passes;
      } else {
        change_cursor = 0;
      }
    }
    if (fifo_mode != 0 && system_status == STAT_RUN && dis_time < kFastDisplay) {
      display_tpx_status();
      status_shown_this_tick = 1;
    }
  }
  if (active > 0 && ui::panel_exists(active)) (void)ui::set_active_panel(active);
  return 1;
}

void register_main_panel_event_callbacks() {
  ui::register_callback("TimerCallback", TimerCallback);
}

void main_panel_events_reset() {
  full_screen = 0;
  status_shown_this_tick = 0;
  mshift_list.clear();
  scroll_width = 0;
  display_passes = passes_acknowledged = 0;
}

}  // namespace tpxm
