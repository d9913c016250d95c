// The scanner window's life: its first load with the child panels and the tab control, the
// tabs shown for a used scanner, the use switch, closing, and the beam parked on the image
// cursor.
#include <array>
#include <cmath>

#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/scanner/scan_controller.h"
#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_panel.h"
#include "app/scanner/scan_waveform.h"
#include "app/scanner/scanner_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/info_panel.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "app/shell/panel_menu_commands.h"
#include "common/app_settings.h"
#include "uir/tpx_spar.h"

namespace tpxm {
namespace {

namespace ui = plat::ui;

// The scanner window's panel-settings record.
qd::panel_settings_record& scan_settings() { return pnldata[kSlotQdscan]; }

// Asks the tab control for its current pages instead of trusting the visibility flags, so callers
// can test for a page before inserting it.
bool is_tab(int panel) {
  for (const int p : ui::tab_panels(scan_panel, rsx_tab_ctrl))
    if (p == panel) return true;
  return false;
}

// The tabs of a used scanner: RSCAN, INFO, RADJUST and CFXBOX in this order.
void build_tabs() {
  (void)ui::remove_tab_panels(scan_panel, rsx_tab_ctrl, {rsx_about_panel});
  (void)ui::insert_tab_panels(scan_panel, rsx_tab_ctrl, -1, {rsx_ctrl_panel, rsx_about_panel, rsx_adjust_panel, cfx_panel});
  (void)ui::set_tab_label_color(scan_panel, rsx_tab_ctrl, rsx_about_panel, kTabOtherColor);
  // All four pages are in the control now. These flags are kept by hand, so code that inserts or
  // removes a page has to change them as well.
  rsx_ctrl_visible = rsx_info_visible = rsx_apar_visible = cfx_visible = 1;
  (void)ui::set_panel_attr(scan_panel, ui::kAttrScaleContentsOnResize, scale_on_resize);
  // The callers that add tabs to an existing window turn scaling off first. Here the window and
  // the pages get the chosen scale_on_resize back, once the pages are in.
  for (const int p : {rsx_ctrl_panel, rsx_about_panel, rsx_adjust_panel, cfx_panel})
    (void)ui::set_panel_attr(p, ui::kAttrScaleContentsOnResize, scale_on_resize);
}

// Leaves the information tab and its flag alone, so the window still has a page when no scanner is
// used.
void remove_scanner_tabs() {
  (void)ui::remove_tab_panels(scan_panel, rsx_tab_ctrl, {rsx_adjust_panel, rsx_ctrl_panel, cfx_panel});
  rsx_ctrl_visible = rsx_apar_visible = cfx_visible = 0;
}

// The information tab alone, as without a scanner.
void build_info_tab() {
  // build_info_tab runs after every initialisation, so the page is often there already. The test
  // keeps it from being inserted a second time.
  if (!is_tab(rsx_about_panel)) (void)ui::insert_tab_panels(scan_panel, rsx_tab_ctrl, -1, {rsx_about_panel});
  rsx_info_visible = 1;
}

// Hands the library an all-zero use list in its present mode, then clears the program's own
// copies. With rsx_in_use empty, the next init_rsx_modules takes its RSX_init path instead of
// asking for the old controllers again.
void release_controllers() {
  const std::array<int32_t, kRsxModules> none{};
  (void)RSX_set_mode(RSX_get_mode(), 0, none.data());
  act_rsx = {-1, 0, 0, 0, 0};
  rsx_in_use = {};
  no_of_active_rsx = 0;
}

// A failed load leaves 0 in the handle, not the negative error code, because other code tests the
// handles with "> 0" or "< 1" to see whether a panel exists.
int load_child(int parent, int resource, const char* name, int* handle) {
  *handle = ui::load_panel(parent, kSparPanelFile, resource);
  if (*handle < 0) {
    (void)error("LOAD_PANEL", name);
    *handle = 0;
    return -1;
  }
  return 0;
}

// The first load: SCAN, its children, the zoom panel and the tab control.
bool load_window() {
  qd::panel_settings_record& rec = scan_settings();
  scan_panel = qd::LoadPanelAndSettings(0, kSparPanelFile, SCAN, 0, kAppAttrApp, &rec);
  if (scan_panel < 0) {
    // Back to 0, so that the next InitScanCallback counts as a first opening and tries the load
    // again.
    scan_panel = 0;
    (void)error("LOAD_PANEL", "SCAN");
    return false;
  }
  // Only the position is restored here. The saved size has to wait until the tabs exist, and
  // InitScanCallback applies it.
  if (rec.state == qd::kPanelRead && default_size == 0) (void)ui::set_panel_pos(scan_panel, rec.attr.top, rec.attr.left);
  // The order matters: RSXZOOM is loaded as a child of rsx_ctrl_panel, so RSCAN must come before
  // it. The chain stops at the first panel that fails.
  if (load_child(scan_panel, RADJUST, "RADJUST", &rsx_adjust_panel) < 0 ||
      load_child(scan_panel, RSCAN, "RSCAN", &rsx_ctrl_panel) < 0 ||
      load_child(rsx_ctrl_panel, RSXZOOM, "RSCAN", &zoom_panel) < 0 ||
      load_child(scan_panel, RSXINFO, "INFO", &rsx_about_panel) < 0 ||
      load_child(scan_panel, CFXBOX, "CFXBOX", &cfx_panel) < 0) {
    free_scan_ctrls();
    return false;
  }
  const PanelWriter r(rsx_ctrl_panel);
  r.show({RSCAN_SQUARE, RSCAN_AREA}, false);
  (void)ui::set_panel_pos(zoom_panel, 262, 335);
  (void)ui::set_panel_size(zoom_panel, 130, 130);
  (void)ui::set_ctrl_movable(zoom_panel, RSXZOOM_PARK_MARK, true);
  (void)ui::set_movable_ctrl_attr(zoom_panel, RSXZOOM_PARK_MARK, ui::kMovableAttrSizeMode, ui::kSizeNone);
  (void)ui::set_ctrl_movable(zoom_panel, RSXZOOM_FRAME, true);
  (void)ui::set_movable_ctrl_attr(zoom_panel, RSXZOOM_FRAME, ui::kMovableAttrSizeMode, ui::kSizeFree);
  double incr = 0;
  (void)ui::get_ctrl_attr(rsx_ctrl_panel, RSCAN_ZOOM, ui::kAttrIncrValue, &incr);
  zoom_incr = static_cast<float>(incr);
  (void)ui::display_panel(zoom_panel);
  // check_rsx_status builds states from 0 to 0x1FF, so -1 matches none of them and the first poll
  // with a controller fills in the scan settings.
  rsx_state = -1;
  act_rsx = {-1, 0, 0, 0, 0};
  rsx_mode_choice = kRsxHardware;
  RSX_force_mode(kRsxHardware);
  rsx_in_use = {};
  // The tab control is created on SCAN_CANVAS. TabCtrlCallback sees tab changes under that id,
  // while the pages are reached through rsx_tab_ctrl.
  rsx_tab_ctrl = ui::new_tab_ctrl(scan_panel, SCAN_CANVAS);
  (void)ui::set_tab_attr(scan_panel, rsx_tab_ctrl, ui::kTabAttrLabelPad, 10);
  scan_history = std::make_unique<plat::ui::ItemList>(sizeof(RSXparams), kScanHistoryRoom);
  return true;
}

void refresh_scanner_tabs(int park_at_cursor) { update_scan_panel(park_at_cursor); }

// A window shrunk to its use switch takes the size of its tabs again, with the switch below
// them at the left.
void full_size() {
  // Example: tabs at top 5 with height 400 end at 405. A window 60 high is below that, so the
  // switch goes to top 410, and with a switch 20 high the window becomes 443 high.
  ui::Rect bounds;
  if (ui::get_tab_bounds(scan_panel, rsx_tab_ctrl, &bounds) != 0) return;
  int height = 0, switch_height = 0;
  (void)ui::get_panel_attr(scan_panel, ui::kAttrHeight, &height);
  // A window that already reaches the lower edge of the tabs keeps its size.
  if (height >= bounds.top + bounds.height) return;
  (void)ui::get_ctrl_attr(scan_panel, SCAN_USE, ui::kAttrHeight, &switch_height);
  const int top = bounds.top + bounds.height + 5;
  (void)ui::set_panel_size(scan_panel, top + switch_height + 13, bounds.left + bounds.width);
  (void)ui::set_ctrl_attr(scan_panel, SCAN_USE, ui::kAttrTop, top);
  (void)ui::set_ctrl_attr(scan_panel, SCAN_USE, ui::kAttrLeft, 20);
}

// A controller taken in use although its EEPROM check or its self-test failed: the operator
// sees why once, in the library's words for that failure.
void report_init_status(int16_t m) {
  int16_t status = 0;
  // Without a current controller, or when the status can't be read, no message appears.
  if (m < 0 || RSX_get_init_status(m, &status) != 0) return;
  if (status == kRsxInitChecksum) manage_rsx_error(kRsxErrEepChecksum);
  if (status == kRsxInitTestFailed) manage_rsx_error(kRsxErrTest);
}

}  // namespace

// Loads the window on the first call and only shows or activates it on later ones. The controllers
// are initialised here just once, and only when the setup uses the scanner; later changes go
// through TabCtrlCallback or init_RSX_device.
void InitScanCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  const bool first = scan_panel < 1;
  if (first) {
    if (!load_window()) return;
    if (RSXpar.use_scanner != 0) {
      init_rsx_modules();
      // Simulation is the fallback only when no controller was found at all and the program runs
      // without hardware. A controller that is present but not active does not lead here. The
      // library needs the new mode before the second initialisation.
      if (total_no_of_rsx == 0 && hardware == 0 && rsx_mode_choice == kRsxHardware) {
        rsx_mode_choice = kRsxSimulation;
        RSX_force_mode(kRsxSimulation);
        init_rsx_modules();
      }
      // From here on the flag tells what was achieved, not what was asked for: a setup that wants
      // the scanner but gets no active controller ends with 0.
      RSXpar.use_scanner = static_cast<int16_t>(no_of_active_rsx > 0 ? 1 : 0);
      build_info_tab();
    } else {
      (void)ui::set_panel_size(scan_panel, 60, 300);
      // Without a scanner the window is only as large as its use switch needs. The switch is
      // centred in the width of 300, so one 100 wide starts at 100. full_size undoes this when the
      // scanner is switched on.
      int width = 0;
      (void)ui::get_ctrl_attr(scan_panel, SCAN_USE, ui::kAttrWidth, &width);
      (void)ui::set_ctrl_attr(scan_panel, SCAN_USE, ui::kAttrLeft, (300 - width) / 2);
      (void)ui::set_ctrl_attr(scan_panel, SCAN_USE, ui::kAttrTop, 20);
    }
    // Tested again because the initialisation above may have cleared the flag.
    if (RSXpar.use_scanner != 0) {
      refresh_scanner_tabs(0);
      build_tabs();
    }
  }
  PanelWriter(scan_panel).value(SCAN_USE, RSXpar.use_scanner != 0 ? 1 : 0);
  int shown = 0;
  (void)ui::get_panel_attr(scan_panel, ui::kAttrVisible, &shown);
  // A window already on the screen is just brought to the front, keeping its size and its selected
  // tab.
  if (shown != 0) {
    (void)ui::set_active_panel(scan_panel);
    return;
  }
  (void)ui::set_input_mode(scan_panel, -1, 1);
  (void)ui::display_panel(scan_panel);
  scan_visible = 1;
  (void)ui::process_system_events();
  int active = 0;
  if (ui::get_active_tab(scan_panel, rsx_tab_ctrl, &active) == 0 && active > 0) (void)ui::set_active_panel(active);
  const qd::pnl_attr& saved = scan_settings().attr;
  // The saved size belongs to a window with tabs, so it is used only on the first opening with a
  // working scanner. Zero sizes in the record are ignored.
  if (first && scan_settings().state == qd::kPanelRead && RSXpar.use_scanner != 0 && saved.height > 0 &&
      saved.width > 0) {
    // Scaling is turned on for this one resize, and the resulting events are processed before it
    // goes off again. When the operator's setting is already on, it is left untouched.
    const int scale = scale_on_resize;
    if (scale == 0) set_rsx_scale_on_resize(1);
    (void)ui::set_panel_size(scan_panel, saved.height, saved.width);
    (void)ui::set_tab_bounds(scan_panel, rsx_tab_ctrl, ui::Rect{5, 0, saved.height - 5, saved.width});
    (void)ui::process_system_events();
    if (scale == 0) set_rsx_scale_on_resize(0);
  }
}

int Scan_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_common_events(panel, event, false);
  // The scan area and the park position are drawn to the panel's size, so both are redrawn once
  // the pending events are through.
  if (event == ui::kEventPanelSize && RSXpar.use_scanner != 0) {
    (void)ui::process_system_events();
    show_scan_area();
    show_park_position();
  }
  return 0;
}

int TabCtrlCallback(int panel, int control, int event, void* /*data*/, int e1, int e2) {
  if (control == SCAN_CANVAS && event == ui::kEventTabChanged) {
    // e1 is the page being left and e2 the page being entered; a value of 0 or less names no page
    // and is skipped.
    if (e1 > 0) (void)ui::set_tab_label_color(panel, rsx_tab_ctrl, e1, kTabOtherColor);
    if (e2 > 0) (void)ui::set_tab_label_color(panel, rsx_tab_ctrl, e2, kTabSelectedColor);
    // poll_box reads the box status only while this flag is set, so the box is polled only with
    // its own page in front.
    cfx_tab_active = e2 == cfx_panel && cfx_panel > 0 ? 1 : 0;
    return 0;
  }
  if (event != ui::kEventCommit) return 0;
  // Closing only hides the window. The panels and the controllers stay as they are, and
  // InitScanCallback shows the same window again.
  if (control == SCAN_CLOSE) {
    (void)ui::hide_panel(scan_panel);
    scan_visible = 0;
    return 0;
  }
  if (control != SCAN_USE) return 0;
  int on = 0;
  (void)ui::get_ctrl_val(panel, control, &on);
  // Both sides are compared as on or off, so a commit that changes nothing does not initialise the
  // controllers again.
  if ((on != 0) == (RSXpar.use_scanner != 0)) return 0;
  if (on != 0) {
    init_rsx_modules();
  } else {
    // The lasers go first: switch_off_rsx_lasers needs use_scanner still set and act_rsx[0] still
    // valid, and release_controllers sets the latter to -1.
    switch_off_rsx_lasers();
    release_controllers();
  }
  // The switch follows the result: after a release the count is 0, and after an initialisation
  // that found no active controller the switch springs back to off.
  RSXpar.use_scanner = static_cast<int16_t>(no_of_active_rsx > 0 ? 1 : 0);
  PanelWriter(panel).value(SCAN_USE, RSXpar.use_scanner != 0 ? 1 : 0);
  build_info_tab();
  full_size();   // the tabs need the room that a window without the scanner gave up
  if (RSXpar.use_scanner != 0) {
    if (!is_tab(rsx_ctrl_panel) || !is_tab(rsx_adjust_panel)) {
      (void)ui::set_panel_attr(scan_panel, ui::kAttrScaleContentsOnResize, 0);
      (void)ui::set_panel_attr(rsx_about_panel, ui::kAttrScaleContentsOnResize, 0);
      refresh_scanner_tabs(1);
      build_tabs();
    }
  } else {
    remove_scanner_tabs();
  }
  return 0;
}

// Brings a loaded window in line with RSXpar. Before the window exists there is nothing to do,
// since InitScanCallback starts from the same use_scanner flag.
void init_RSX_device() {
  if (scan_panel < 1) return;
  if (RSXpar.use_scanner != 0) {
    init_rsx_modules();
    RSXpar.use_scanner = static_cast<int16_t>(no_of_active_rsx > 0 ? 1 : 0);
    PanelWriter(scan_panel).value(SCAN_USE, RSXpar.use_scanner != 0 ? 1 : 0);
    build_info_tab();
    if (RSXpar.use_scanner != 0) {
      report_init_status(static_cast<int16_t>(act_rsx[0]));
      // With the tabs already in place only their contents are refreshed, so the operator keeps
      // the tab in front.
      if (is_tab(rsx_adjust_panel) && is_tab(rsx_ctrl_panel)) {
        refresh_scanner_tabs(0);
        return;
      }
      (void)ui::set_panel_attr(scan_panel, ui::kAttrScaleContentsOnResize, 0);
      refresh_scanner_tabs(0);
      build_tabs();
      (void)ui::set_active_tab(scan_panel, rsx_tab_ctrl, rsx_ctrl_panel);
      (void)ui::process_system_events();
      return;
    }
  } else if (no_of_active_rsx > 0) {
    // The setup no longer uses the scanner, but controllers are still held from before.
    release_controllers();
    PanelWriter(scan_panel).value(SCAN_USE, 0);
    build_info_tab();
    (void)ui::set_active_tab(scan_panel, rsx_tab_ctrl, rsx_about_panel);
  }
  // Reached without a scanner in use, and also when the initialisation above found no active
  // controller.
  remove_scanner_tabs();
}

int park_to_data_point() {
  CursorArea a{};
  if (!image_cursor_area(&a) || a.nx < 2 || a.ny < 2) return 0;
  const int16_t m = static_cast<int16_t>(act_rsx[0]);
  RSXdata& r = RSXpar.rsx;
  // Half the image size scales the cursor to -1..1 around the centre. Example: nx 512, ax 384,
  // zoom 2 and offset_x 10 give (128 / 256 / 2 + 0.1) * 100 = 35 percent.
  const double hx = a.nx / 2.0, hy = a.ny / 2.0;
  const double zoom = r.zoom_factor > 0 ? r.zoom_factor : 1.0;
  (void)RSX_set_parameter(m, kRsxParParkOffsX, static_cast<float>(100 * ((a.ax - hx) / hx / zoom + 0.01 * r.offset_x)));
  (void)RSX_set_parameter(m, kRsxParParkOffsY, static_cast<float>(100 * ((a.ay - hy) / hy / zoom + 0.01 * r.offset_y)));
  // Parking at the centre is cleared in the record, the library and the control, since the beam is
  // to go to the offsets just set.
  r.park_center = 0;
  (void)RSX_set_parameter(m, kRsxParParkCenter, 0);
  PanelWriter(rsx_ctrl_panel).value(RSCAN_PARK_CENTER, 0);
  const int16_t rc = RSX_park_beam(m, 1, 0, nullptr, nullptr);
  if (rc < 0) manage_rsx_error(rc);
  (void)RSX_get_parameters(m, &r);
  // The panel shows the offsets read back from the library, even after a failed park.
  PanelWriter(rsx_ctrl_panel).value(RSCAN_PARK_X, static_cast<double>(r.park_offs_x));
  PanelWriter(rsx_ctrl_panel).value(RSCAN_PARK_Y, static_cast<double>(r.park_offs_y));
  show_park_position();
  // Polls at once, so the parked state shows without waiting for the timer.
  check_rsx_status();
  return rc;
}

void register_scan_panel_callbacks() {
  ui::register_callback("Scan_Callback", Scan_Callback);
  ui::register_callback("TabCtrlCallback", TabCtrlCallback);
  ui::register_callback("RScan_Callback", RScan_Callback);
  ui::register_callback("ScanCtrlCallback", ScanCtrlCallback);
  ui::register_callback("StartScanCallback", StartScanCallback);
  ui::register_callback("StopScanCallback", StopScanCallback);
}

}  // namespace tpxm
