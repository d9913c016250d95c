// The main menu bar, the start-up adaptation of the main window, and the panel titles.
#include "app/shell/main_menu_bar.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/conversion/conversion_menu.h"
#include "app/datadisplay/main_panel_indicators.h"
#include "app/datafiles/file_view_commands.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/save_panel.h"
#include "app/display/bar_display.h"
#include "app/display/graph_windows.h"
#include "app/measure/common_settings.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_start.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/state_machine.h"
#include "app/measure/stop_interrupt.h"
#include "app/measure/trigger_clock_menus.h"
#include "app/panels/adjust_panel.h"
#include "app/panels/axio_panel.h"
#include "app/panels/sdel_panel.h"
#include "app/panels/spar_panel.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/exit_handling.h"
#include "app/shell/main_panel_events.h"
#include "app/shell/main_window.h"
#include "app/shell/options_panel.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_menu_commands.h"
#include "app/shell/print_panel.h"
#include "app/shell/status_line.h"
#include "app/shell/tauvis_link.h"
#include "common/app_settings.h"
#include "common/panel_utils.h"
#include "common/paths.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// The offsets rely on the user interface numbering its function keys consecutively from F1.
constexpr int kKeyF2 = ui::kKeyF1 + 1;
constexpr int kKeyF3 = ui::kKeyF1 + 2;
constexpr int kKeyF6 = ui::kKeyF1 + 5;
constexpr int kTauvisApp = 10;             // application index of Tauvis in the registry
constexpr int kTitleMax = 127;             // characters of a panel title
constexpr int kStyleWithout3DTrace = 2;    // 3D view kind that has no 3D-trace parameters

// Menu-bar calls: the results stay unused (a removed command answers with an error and
// nothing else changes).
void dim(int item, bool dimmed) {
  (void)ui::set_menu_bar_attr(meas_bar, item, ui::kMenuDimmed, dimmed ? 1 : 0);
}
void check(int item, bool checked) {
  (void)ui::set_menu_bar_attr(meas_bar, item, ui::kMenuChecked, checked ? 1 : 0);
}
// view_rules passes key 0 together with dimming, so a command that a view does not offer gives up
// its function key as well.
void shortcut(int item, int key) {
  (void)ui::set_menu_bar_attr(meas_bar, item, ui::kMenuShortcut, key);
}
void label(int item, const char* text) {
  (void)ui::set_menu_bar_attr(meas_bar, item, ui::kMenuItemName, std::string(text));
}
void show(int panel, int ctrl, bool visible) {
  (void)ui::set_ctrl_attr(panel, ctrl, ui::kAttrVisible, visible ? 1 : 0);
}

// The 3D display shows a view with 3D-trace parameters.
bool trace3d_view() {
  // Without an active graph or its 3D style the kind falls back to 0, which differs from
  // kStyleWithout3DTrace, so the answer then depends on disp3d alone.
  const int kind = active_gr != nullptr && active_gr->style3d != nullptr ? active_gr->style3d->style
                                                                           : 0;
  return disp3d != 0 && kind != kStyleWithout3DTrace;
}

// Does nothing while the display parameter set is missing; full_screen is still updated by the
// caller in that case.
void set_di_size(int v) {
  if (disp_params == nullptr) return;
  parameter_value p{};
  p.i = v;
  (void)set_parameter(disp_params, DI_SIZE, p);
}

// Takes the screen limits first, then compares the real size of the measurement panel with the two
// fixed sizes. Any other size leaves both size items unchecked.
void window_size_items(int view) {
  int32_t h = 0;
  int32_t w = 0;
  // Only a result of 0 replaces the stored screen size; after a failure the earlier f_height and
  // f_width decide.
  if (qd::GetFullScreenSize(&h, &w) == 0) {
    f_height = h;
    f_width = w;
  }
  // One short side is enough: a 1280 x 700 screen counts as small because 700 is below 720.
  const bool small = f_width < 1000 || f_height < 720;
  dim(MEASBAR_WINDOW_SIZE1024, small);
  // On a small screen the Window menu stays available in every view; on a larger one it is
  // available in the measurement view only.
  dim(MEASBAR_WINDOW, small ? false : view != kViewMeasurement);
  check(MEASBAR_WINDOW_SCALE, scale_on_resize != 0);
  check(MEASBAR_WINDOW_DEFAULT, default_size != 0);
  int pw = 0;
  int ph = 0;
  (void)ui::get_panel_attr(meas_panel, ui::kAttrWidth, &pw);
  (void)ui::get_panel_attr(meas_panel, ui::kAttrHeight, &ph);
  if (pw == 1024 && ph == 768) {
    check(MEASBAR_WINDOW_SIZE1024, true);
    // DI_SIZE is written only when the state really changes, so repeated refreshes of the menu bar
    // do not set the parameter again.
    if (full_screen == 0) {
      full_screen = 1;
      set_di_size(1);
    }
  } else {
    check(MEASBAR_WINDOW_SIZE1024, false);
    if (full_screen == 1) {
      full_screen = 0;
      set_di_size(0);
    }
  }
  check(MEASBAR_WINDOW_SIZE640, pw == 640 && ph == 460);
}

// With one module or none there is nothing to choose between, and remove_module_commands has
// discarded several of these items, so the function leaves early.
void module_items() {
  if (no_of_active_tpx <= 1) return;
  // Runs the menu command's own handler with the item that matches common_settings, as if the
  // operator had picked it, instead of setting check marks here.
  ComSetCallback(meas_bar, common_settings == 0 ? MEASBAR_MODULES_INDIVIDUAL
                                                : MEASBAR_MODULES_COMMON,
                 nullptr, meas_panel);
  if (master_trig_possible == 0) return;
  show_trig_master();
  // A negative trig_master means that no module is the trigger master; otherwise it is the index
  // of the module.
  check(MEASBAR_MODULES_TRIGGER_NONE, trig_master < 0);
  // Inactive modules are skipped because remove_module_commands discards their trigger items.
  for (size_t i = 0; i < 4; ++i)
    if (mod_active[i] != 0) check(trig_menu_item[i], trig_master == static_cast<int32_t>(i));
  if (module_type == kTpx114 || module_116 != 0) {
    show_master_clock();
    // Only bit 0 of the parameter switches the clock: a value of 3 counts as on, a value of 2 as
    // off.
    const bool on = (read_parameter(syst_params, SP_MST_CLK).i & 1) != 0;
    check(MEASBAR_MODULES_CLOCK_OFF, !on);
    check(MEASBAR_MODULES_CLOCK_ON, on);
  }
}

// Start stays dimmed while the monochromator's step motor is moving or a file view is in progress.
// The motor pointer is tested first because it may be null even when use_monochr is set.
bool start_blocked() {
  const bool monochr_busy = use_monochr != 0 && step_motor != nullptr && step_motor->stepping != 0;
  return monochr_busy || fileview_in_progress != 0;
}

// True outside FIFO mode when the EVT mode is off, or when it is on with hardware histogramming.
// While measuring, view_rules offers the run command only in this case.
bool histogram_mode() {
  return fifo_mode == 0 && (evt_mode == 0 || evt_hard_hist != 0);
}

void switch_module_leds(int on) {
  for (size_t i = 0; i < 4; ++i)
    if (mod_active[i] != 0) (void)ui::set_ctrl_val(meas_panel, mled_ctrl[i], on);
}

// Derives the state of each command from the view, the measurement flag and the mode globals. Some
// items are deliberately set in certain views only and otherwise keep their last state, so check
// every branch before moving a call.
void view_rules(int view) {
  const bool measuring = measure_in_progress != 0;
  const bool data_view = view != kViewMeasurement;
  const bool view3d = view == kView3D;
  const char* exit_text = data_view ? "Return" : "Exit";
  label(MEASBAR_QUIT, exit_text);
  label(MEASBAR_FILE_EXIT, exit_text);
  // In the data views these three entries are not touched and keep the state the measurement view
  // gave them.
  if (!data_view) {
    dim(MEASBAR_QUIT, measuring);
    dim(MEASBAR_FILE, measuring);
    dim(MEASBAR_PARAMETERS, measuring);
  }
  // The data views need the Display menu for their block parameters, so there it stays enabled
  // even during a measurement.
  dim(MEASBAR_DISPLAY, !data_view && measuring);
  for (const int item : {MEASBAR_FILE_LOAD, MEASBAR_FILE_SAVE, MEASBAR_FILE_SAVE_SETUP,
                         MEASBAR_FILE_CONVERT, MEASBAR_PARAMETERS_SPAR, MEASBAR_PARAMETERS_APAR})
    dim(item, data_view);
  dim(MEASBAR_FILE_TAUVIS, data_view || image_installed == 0);
  dim(MEASBAR_FILE_LUMORA, data_view || lumora_installed == 0);
  if (view3d) dim(MEASBAR_FILE_PRINT, true);
  else if (!data_view) dim(MEASBAR_FILE_PRINT, false);
  // 2D trace parameters and window intervals: function keys in the measurement window and
  // the 2D display.
  if (view3d) {
    dim(MEASBAR_PARAMETERS_TPAR, true);
    shortcut(MEASBAR_PARAMETERS_TPAR, 0);
  } else {
    if (!data_view) dim(MEASBAR_PARAMETERS_TPAR, false);
    shortcut(MEASBAR_PARAMETERS_TPAR, kKeyF2);
  }
  dim(MEASBAR_PARAMETERS_T3PAR, data_view || !trace3d_view());
  if (view3d) {
    dim(MEASBAR_PARAMETERS_WPAR, true);
    shortcut(MEASBAR_PARAMETERS_WPAR, 0);
  } else {
    // Window intervals are unavailable for EVT modules outside FIFO mode, and for any module in
    // FIFO mode without imaging. The 2D data view ignores this and keeps the command enabled.
    const bool no_wpar = (evt_module != 0 && fifo_mode == 0) ||
                         (fifo_mode != 0 && fifo_image_mode == 0);
    dim(MEASBAR_PARAMETERS_WPAR, !data_view && no_wpar);
    shortcut(MEASBAR_PARAMETERS_WPAR, kKeyF3);
  }
  if (data_view) {
    dim(MEASBAR_DISPLAY_DISP2D, true);
    dim(MEASBAR_DISPLAY_DISP3D, true);
    // F6 serves both block commands: the 2D view gives it to the first if block information is
    // usable, the 3D view to the second, and the other item gets key 0.
    const bool block2d = view == kView2D && can_use_binfo != 0;
    dim(MEASBAR_DISPLAY_BLOCK2D, !block2d);
    shortcut(MEASBAR_DISPLAY_BLOCK2D, block2d ? kKeyF6 : 0);
    dim(MEASBAR_DISPLAY_BLOCK3D, !view3d);
    shortcut(MEASBAR_DISPLAY_BLOCK3D, view3d ? kKeyF6 : 0);
  } else if (!measuring) {
    // This branch is skipped during a measurement, when the whole Display menu is dimmed above and
    // the items under it cannot be reached.
    dim(MEASBAR_DISPLAY_DISP2D, disp_mode == 1);
    dim(MEASBAR_DISPLAY_DISP3D, !trace3d_view());
    dim(MEASBAR_DISPLAY_BLOCK2D, true);
    dim(MEASBAR_DISPLAY_BLOCK3D, true);
  }
  // Start, the run command and Stop.
  if (data_view) {
    dim(MEASBAR_START, true);
    dim(MEASBAR_BREAK, true);
    dim(MEASBAR_STOP, true);
  } else if (measuring) {
    dim(MEASBAR_START, true);
    dim(MEASBAR_BREAK, !histogram_mode());
    dim(MEASBAR_STOP, false);
    switch_module_leds(1);
  } else {
    dim(MEASBAR_START, start_blocked());
    dim(MEASBAR_BREAK, true);
    // Without a measurement Stop still has work in two cases: a sequence in the STAT_BREAK state
    // and a file view in progress.
    dim(MEASBAR_STOP, !(system_status == STAT_BREAK || fileview_in_progress != 0));
    switch_module_leds(0);
  }
}

// The FIFO-slot pair of module m: one slot for TPX modules, two for EVT modules.
std::pair<size_t, size_t> fifo_slots(size_t m) {
  // EVT module 2 owns slots 4 and 5, while TPX module 2 has slot 2 twice. Callers compare the two
  // values or accept handling one slot twice.
  if (evt_module != 0) return {2 * m, 2 * m + 1};
  return {m, m};
}

// With a single active module `m`, its indicators take the first position.
void move_indicators_first(size_t m) {
  // Swapping keeps every control in its table exactly once: entry 0 and entry m change places, so
  // code that indexes by module m now reaches the control at the first position. A second call
  // with the same m would undo it.
  if (m == 0) return;
  for (auto* t : {&mled_ctrl, &sled_ctrl, &scled_ctrl, &frled_ctrl, &linled_ctrl, &pixled_ctrl})
    std::swap((*t)[0], (*t)[m]);
  const auto [a, b] = fifo_slots(m);
  const auto [a0, b0] = fifo_slots(0);
  std::swap(fled_ctrl[a0], fled_ctrl[a]);
  std::swap(fslide_ctrl[a0], fslide_ctrl[a]);
  // For TPX modules both slots are equal, and a second swap would reverse the first.
  if (b != a) {
    std::swap(fled_ctrl[b0], fled_ctrl[b]);
    std::swap(fslide_ctrl[b0], fslide_ctrl[b]);
  }
}

void remove_module_commands() {
  if (no_of_active_tpx <= 1) {
    (void)ui::delete_list_item(meas_panel, MAIN_OVERFL, 3, 1);
    for (const int item : {MEASBAR_MODULES_SELECT, MEASBAR_MODULES_ALL_RATES,
                           MEASBAR_MODULES_TRIGGER, MEASBAR_MODULES_CLOCK})
      (void)ui::discard_menu_item(meas_bar, item);
    // At most one module is active here, so the search ends at the first one found.
    for (size_t m = 0; m < 4; ++m) {
      if (mod_active[m] == 0) continue;
      move_indicators_first(m);
      break;
    }
    for (const int cap : {MAIN_CAP_1, MAIN_CAP_2, MAIN_CAP_3, MAIN_CAP_4})
      show(meas_panel, cap, false);
  } else if (master_trig_possible == 0) {
    (void)ui::discard_menu_item(meas_bar, MEASBAR_MODULES_TRIGGER);
    (void)ui::discard_menu_item(meas_bar, MEASBAR_MODULES_CLOCK);
  } else {
    // This module type has no master clock choice; module_items likewise leaves the clock marks
    // alone unless a 116 module is present.
    if (module_type == kTpx112) (void)ui::discard_menu_item(meas_bar, MEASBAR_MODULES_CLOCK);
    for (size_t m = 0; m < 4; ++m)
      if (mod_active[m] == 0) (void)ui::discard_menu_item(meas_bar, trig_menu_item[m]);
  }
}

void adapt_selectors() {
  if (evt_module == 0) {
    show(meas_panel, MAIN_CFD_EVT_SEL, false);
    const bool x30 = tpx_x30 != 0;
    show(meas_panel, x30 ? MAIN_CFD_SEL : MAIN_CFD_X30_SEL, false);
    show(meas_panel, x30 ? MAIN_SYNC_SEL : MAIN_SYNC_X30_SEL, false);
    // Slots 4 to 7 exist only for the two-slot layout of EVT modules.
    for (size_t k = 4; k < 8; ++k) {
      show(meas_panel, fled_ctrl[k], false);
      show(meas_panel, fslide_ctrl[k], false);
    }
    (void)ui::delete_list_item(meas_panel, MAIN_TAC_SEL, 5, 1);
    return;
  }
  // EVT modules keep the EVT CFD selector and share the X30 SYNC selector. The TAC entries below
  // are deleted from the highest index down, so the lower indexes stay valid: 5, then 3 and 4,
  // then 1.
  show(meas_panel, MAIN_CFD_SEL, false);
  show(meas_panel, MAIN_CFD_X30_SEL, false);
  show(meas_panel, MAIN_SYNC_SEL, false);
  (void)ui::set_ctrl_attr(meas_panel, MAIN_TAC_SEL, ui::kAttrLabelText, std::string("TDC"));
  (void)ui::delete_list_item(meas_panel, MAIN_TAC_SEL, 5, 1);
  (void)ui::delete_list_item(meas_panel, MAIN_TAC_SEL, 3, 2);
  (void)ui::delete_list_item(meas_panel, MAIN_TAC_SEL, 1, 1);
  (void)ui::set_ctrl_val(meas_panel, MAIN_SYNC_X30_SEL, 0);
}

// Also leaves the highest active module index in last_fled, or 0 if none is active, which
// adapt_scan_clock_panel uses for its width.
void hide_inactive_indicators() {
  last_fled = 0;
  for (size_t m = 0; m < 4; ++m) {
    if (mod_active[m] != 0) {
      last_fled = static_cast<int32_t>(m);
      continue;
    }
    show(meas_panel, mled_ctrl[m], false);
    show(meas_panel, sled_ctrl[m], false);
    show(meas_panel, scled_ctrl[m], false);
    const auto [a, b] = fifo_slots(m);
    for (const size_t k : {a, b}) {
      show(meas_panel, fled_ctrl[k], false);
      show(meas_panel, fslide_ctrl[k], false);
    }
  }
}

void adapt_scan_clock_panel() {
  if (no_of_scan_clk_mod == 0 || scanclk_panel <= 0 || !ui::panel_exists(scanclk_panel)) return;
  // The panel has room for four modules. A single module was moved to the first position, so three
  // columns go whatever its index; with modules 0 and 1 active, last_fled is 1 and two columns go.
  const int pitches = no_of_active_tpx <= 1 ? 3 : 3 - last_fled;
  if (pitches > 0) {
    int left1 = 0;
    int left2 = 0;
    (void)ui::get_ctrl_attr(scanclk_panel, SCANCLK_FRLED_1, ui::kAttrLeft, &left1);
    (void)ui::get_ctrl_attr(scanclk_panel, SCANCLK_FRLED_2, ui::kAttrLeft, &left2);
    // One pitch is the distance between the first two indicators. With a pitch of 40 and a width
    // of 300, two pitches leave 220. Content scaling is off during the change so that the controls
    // keep their size and place.
    int width = 0;
    (void)ui::get_panel_attr(scanclk_panel, ui::kAttrWidth, &width);
    (void)ui::set_panel_attr(scanclk_panel, ui::kAttrScaleContentsOnResize, 0);
    (void)ui::set_panel_attr(scanclk_panel, ui::kAttrWidth, width - pitches * (left2 - left1));
    (void)ui::set_panel_attr(scanclk_panel, ui::kAttrScaleContentsOnResize, 1);
  }
  for (size_t m = 0; m < 4; ++m) {
    const bool has = scan_clk_available[m] != 0;
    for (const int ctrl : {frled_ctrl[m], linled_ctrl[m], pixled_ctrl[m]}) {
      if (has) (void)ui::set_ctrl_val(scanclk_panel, ctrl, 0);
      show(scanclk_panel, ctrl, has);
    }
  }
}

// Every command of meas_bar by the name its panel file binds it with.
struct NamedCommand {
  // Must match the callback name in the panel file exactly, since the binding goes by this text.
  const char* name;
  ui::MenuCallback cb;
};
constexpr NamedCommand kMeasBarCommands[] = {
    {"InitLoadCallback", InitLoadCallback},         {"InitSaveCallback", InitSaveCallback},
    {"InitFileViewCallback", InitFileViewCallback}, {"InitConvWFXCallback", InitConvWFXCallback},
    {"InitConvFIFOCallback", InitConvFIFOCallback}, {"Image_Callback", Image_Callback},
    {"Lumora_Callback", Lumora_Callback},           {"InitPrintCallback", InitPrintCallback},
    {"ExitCallback", ExitCallback},                 {"InitSparCallback", InitSparCallback},
    {"InitDparCallback", InitDparCallback},         {"InitTparCallback", InitTparCallback},
    {"InitT3parCallback", InitT3parCallback},       {"InitWparCallback", InitWparCallback},
    {"InitAparCallback", InitAparCallback},         {"InitStepCallback", InitStepCallback},
    {"InitScanCallback", InitScanCallback},         {"InitAxioCallback", InitAxioCallback},
    {"InitSdelCallback", InitSdelCallback},         {"ComSetCallback", ComSetCallback},
    {"TrigSetCallback", TrigSetCallback},           {"ClockSetCallback", ClockSetCallback},
    {"Disp2DCallback", Disp2DCallback},             {"Disp3DCallback", Disp3DCallback},
    {"ScaleCallback", ScaleCallback},               {"DefaultCallback", DefaultCallback},
    {"DispSizeCallback", DispSizeCallback},         {"InitOptionCallback", InitOptionCallback},
    {"AboutCallback", AboutCallback},               {"IntrCallback", IntrCallback},
    // The bar's Start: an unattended start that fails also ends the program.
    {"StartCallback", StartCommand},
};

// The stacking of a graph window's graph and its overlay controls.
struct ZPlane {
  int ctrl;
  int plane;
};
// The same control numbers are applied to every graph panel, so all of these panels must number
// their controls alike.
constexpr std::array<ZPlane, 5> kGraphZPlanes{{{13, 9}, {3, 10}, {2, 11}, {15, 27}, {14, 28}}};

void set_graph_zplanes() {
  std::array<int, 8> panels{};
  // Entry 0 is the main graph and the graph windows follow from entry 1, so the array has room for
  // seven of them. Unused entries stay 0 and are skipped below.
  panels[0] = grdata[kMainGraph].panel;
  for (int w = kFirstGraphWindow; w <= kLastGraphWindow; ++w)
    panels[static_cast<size_t>(w - kFirstGraphWindow + 1)] = grdata[static_cast<size_t>(w)].panel;
  for (const int p : panels) {
    if (p <= 0) continue;
    for (const ZPlane& z : kGraphZPlanes)
      (void)ui::set_ctrl_attr(p, z.ctrl, ui::kAttrZPlane, z.plane);
  }
}

}  // namespace

void register_meas_bar_callbacks() {
  for (const NamedCommand& c : kMeasBarCommands) ui::register_menu_callback(c.name, c.cb);
}

// Recomputes the states from the view and the current globals, and discards no items itself, so it
// can follow each change of view or measurement state.
void initialize_meas_bar(int view) {
  window_size_items(view);
  module_items();
  view_rules(view);
}

// Meant to run once for a loaded window: list entries are deleted by index and indicator tables
// are swapped, so a second run would remove further entries and swap the indicators back.
void adapt_main_window() {
  char path[qd::kPathBuf] = "Tauvis.exe";
  image_installed = qd::find_qd_app(kTauvisApp, path, 0) >= 0 ? 1 : 0;
  init_lumora_paths();
  (void)ui::discard_menu_item(meas_bar, MEASBAR_PARAMETERS_SDEL);
  if (long_serdac != 0 && (evt_module != 0 || tpx_x30 != 0))
    (void)ui::delete_list_item(meas_panel, MAIN_SYNC_X30_SEL, 2, 1);
  // Has to come before the indicators are hidden and the scan clock panel is adapted, because both
  // use the control tables it rearranges.
  remove_module_commands();
  if (family_of(module_type).fam_17x) {
    (void)ui::discard_sub_menu(meas_bar, MEASBAR_FILE_CONVERT_SUBMENU);
    (void)ui::install_menu_callback(meas_bar, MEASBAR_FILE_CONVERT, InitConvCallback, nullptr);
  }
  fifo_led_on = {};
  // Each bit of main_panel_groups stands for one group of controls; a cleared bit hides that
  // group.
  for (const int group : {1, 2, 4})
    if ((AppAttr.main_panel_groups & group) == 0) show_main_panel_group(0, group);
  adapt_selectors();
  hide_inactive_indicators();
  (void)ui::get_ctrl_attr(meas_panel, mled_ctrl[static_cast<size_t>(act_mod) & 3u],
                          ui::kAttrOffColor, &led_off_color);
  // Needs last_fled from hide_inactive_indicators, so it must stay after that call.
  adapt_scan_clock_panel();
  set_graph_zplanes();
}

void set_panel_title(int panel, const char* title, int keep_prefix) {
  // The mask keeps the index within 0 to 3 for any act_mod; a value of -1 selects entry 3.
  const char* module_text = module_type_txt[static_cast<size_t>(act_mod) & 3u].data();
  // With several modules the first four characters of the type text are dropped unless the caller
  // keeps them. The length test prevents the pointer from passing the end of a shorter text.
  if (no_of_active_tpx > 1 && keep_prefix == 0 && std::strlen(module_text) >= 4)
    module_text += 4;
  char text[kTitleMax + 1];
  // A longer title is cut to kTitleMax characters and stays terminated; a null title adds nothing
  // after the prefix.
  std::snprintf(text, sizeof text, "%s %s%s", module_text, hardware == 0 ? "Simulation - " : "",
                title != nullptr ? title : "");
  (void)ui::set_panel_attr(panel, ui::kAttrTitle, std::string(text));
}

}  // namespace tpxm
