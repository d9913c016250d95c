// The scanner's poll from the main timer: the box status, the state of the controller shown on
// the scan settings, and the operator's drags of the park marker and the scan-area frame on the
// zoom panel turned into park offsets, scan offsets and zoom.
#include <algorithm>

#include "app/display/graph_windows.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "app/scanner/confocal_box.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_panel.h"
#include "app/scanner/scan_waveform.h"
#include "app/scanner/scanner_device.h"
#include "app/scanner/scanner_internal.h"
#include "app/shell/app_attr.h"
#include "app/shell/info_panel.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "uir/tpx_spar.h"

namespace tpxm {

int rsx_last_measure = 0;

namespace {

namespace ui = plat::ui;
using scanner_detail::ctrl_attr;
using scanner_detail::ctrl_int;
using scanner_detail::display_signs;

// The box status bits that the simulated modules fake: clear for a TPX-184, else set.
constexpr int16_t kCfxFakedBits = 0x000C;
constexpr int16_t kTpx184 = 184;

void poll_box(int16_t m) {
  if (qd_flag == 0 || cfx_box_ok == 0 || cfx_tab_active == 0) return;
  int16_t status = 0;
  (void)CFX_read_status(m, &status);
  // Example: 0x0001 read without hardware becomes 0x000D, while for a TPX-184 0x000F becomes
  // 0x0003.
  if (hardware == 0) status = module_type == kTpx184 ? status & ~kCfxFakedBits : status | kCfxFakedBits;
  cfx_status = static_cast<uint16_t>(status);
  PanelWriter(cfx_panel).value(CFXBOX_STATUS, static_cast<int>(cfx_status));
}

void show_state(int16_t state) {
  const PanelWriter w(rsx_ctrl_panel);
  const bool parked = (state & kRsxStateParked) != 0;
  const bool scanning = (state & kRsxStateScanning) != 0;
  w.value(RSCAN_PARK, parked ? 1 : 0);
  // The beam can follow the image cursor only while it is parked, the cursor switch is available
  // and an image cursor with mode 2 or higher exists.
  const bool no_park_cursor = ctrl_attr(rsx_ctrl_panel, RSCAN_ZOOM_CURSORS, ui::kAttrDimmed) != 0 || !parked ||
                              dp_cur == nullptr || dp_cur->mode < 2;
  w.dim(RSCAN_PARK_CURSOR, no_park_cursor);
  // The variable and the control are cleared together, so following does not resume by itself when
  // the conditions return.
  if (no_park_cursor) {
    rsx_park_cursor = 0;
    w.value(RSCAN_PARK_CURSOR, 0);
  }
  w.dim(RSCAN_START, scanning);
  w.dim(RSCAN_STOP, !scanning);
  rsx_state = state;
  // Preview is dimmed while a scan or measurement runs, except when it is on itself (bit 8), so a
  // running preview can still be switched off.
  if (meas_mode == kModeScanSyncIn || meas_mode == kModeFifoImage)
    w.dim(RSCAN_PREVIEW, (state & 0x100) == 0 && (scanning || measure_in_progress != 0));
  show_park_position();
}

// The centre of a control's bounding rectangle on its panel.
void centre_of(int panel, int ctrl, double* cx, double* cy) {
  ui::Rect r;
  (void)ui::get_ctrl_bounding_rect(panel, ctrl, &r);
  *cx = r.left + r.width / 2.0;
  *cy = r.top + r.height / 2.0;
}

// The parameters are read back after the curve is prepared, so the panel shows what the library
// then holds.
void refresh_after_area_change(int16_t m) {
  (void)RSX_prepare_scan_curve(m);
  (void)RSX_get_parameters(m, &RSXpar.rsx);
  update_scan_panel(1);
}

void park_marker_moved(int16_t m, double w, double h, int sx, int sy) {
  double cx = 0, cy = 0;
  centre_of(zoom_panel, RSXZOOM_PARK_MARK, &cx, &cy);
  // Example: on a panel 130 wide, a marker centred at 97.5 gives (195 / 130 - 1) * 100 = 50, or
  // -50 with the axis reversed. The limit catches a marker dragged past the edge.
  float x = qd::limf(static_cast<float>((2 * cx / w - 1) * 100 * sx), -100.0f, 100.0f);
  // Panel coordinates grow downwards and the offset upwards, hence h - cy.
  float y = qd::limf(static_cast<float>((2 * (h - cy) / h - 1) * 100 * sy), -100.0f, 100.0f);
  RSXpar.rsx.park_offs_x = x;
  RSXpar.rsx.park_offs_y = y;
  RSXpar.rsx.park_center = 0;
  (void)RSX_set_parameter(m, kRsxParParkCenter, 0);
  const PanelWriter p(rsx_ctrl_panel);
  // A parked beam moves to the new offsets at once; otherwise they are only stored as parameters.
  if ((rsx_state & kRsxStateParked) != 0) {
    if (const int16_t rc = RSX_park_beam(m, 1, 0, &x, &y); rc < 0) manage_rsx_error(rc);
    show_park_position();
    // The drag takes over from the image cursor, so following it ends.
    rsx_park_cursor = 0;
    p.value(RSCAN_PARK_CURSOR, 0);
  } else {
    (void)RSX_set_parameter(m, kRsxParParkOffsX, x);
    (void)RSX_set_parameter(m, kRsxParParkOffsY, y);
  }
  (void)RSX_get_parameters(m, &RSXpar.rsx);
  p.value(RSCAN_PARK_CENTER, 0);
  // Shows the offsets as read back from the library, not the ones computed from the drag.
  p.value(RSCAN_PARK_X, static_cast<double>(RSXpar.rsx.park_offs_x));
  p.value(RSCAN_PARK_Y, static_cast<double>(RSXpar.rsx.park_offs_y));
}

void frame_moved(int16_t m, double w, double h, int sx, int sy) {
  double cx = 0, cy = 0;
  // Scaled like the park marker: a frame in the middle gives 0 for both offsets.
  // refresh_after_area_change then fetches the values the library kept.
  centre_of(zoom_panel, RSXZOOM_FRAME, &cx, &cy);
  (void)RSX_set_parameter(m, kRsxParOffsetX, static_cast<float>((2 * cx / w - 1) * 100 * sx));
  (void)RSX_set_parameter(m, kRsxParOffsetY, static_cast<float>((2 * (h - cy) / h - 1) * 100 * sy));
  refresh_after_area_change(m);
}

void frame_resized(int16_t m, double w) {
  // One zoom serves both axes, so the longer side decides: a frame of 65 by 40 on a panel 130 wide
  // gives zoom 2.
  const int side = std::max(ctrl_attr(zoom_panel, RSXZOOM_FRAME, ui::kAttrHeight),
                            ctrl_attr(zoom_panel, RSXZOOM_FRAME, ui::kAttrWidth));
  if (side <= 0) return;   // a frame of no size gives no zoom
  (void)RSX_set_parameter(m, kRsxParZoomFactor, static_cast<float>(w / side));
  refresh_after_area_change(m);
}

// The drags the movable-control handling reported for the zoom panel, each taken once.
void take_drags(int16_t m) {
  if ((ui::ctrl_moved == 0 && ui::ctrl_resized == 0) || zoom_panel < 1) return;
  int sx = 1, sy = 1;
  display_signs(&sx, &sy);
  int wi = 0, hi = 0;
  (void)ui::get_panel_attr(zoom_panel, ui::kAttrWidth, &wi);
  (void)ui::get_panel_attr(zoom_panel, ui::kAttrHeight, &hi);
  // The handlers divide by these sizes.
  if (wi <= 0 || hi <= 0) return;
  const double w = wi, h = hi;
  // ctrl_moved holds a single report, so one poll handles either the marker or the frame. A report
  // for some other control is left in place.
  if (ui::ctrl_moved == ui::ctrl_report(zoom_panel, RSXZOOM_PARK_MARK)) {
    ui::ctrl_moved = 0;
    park_marker_moved(m, w, h, sx, sy);
  } else if (ui::ctrl_moved == ui::ctrl_report(zoom_panel, RSXZOOM_FRAME)) {
    ui::ctrl_moved = 0;
    frame_moved(m, w, h, sx, sy);
  }
  // Tested apart from the moves: a frame both moved and resized gets its offsets first and then
  // its zoom, in the same poll.
  if (ui::ctrl_resized == ui::ctrl_report(zoom_panel, RSXZOOM_FRAME)) {
    ui::ctrl_resized = 0;
    frame_resized(m, w);
  }
}

}  // namespace

void check_rsx_status() {
  const auto m = static_cast<int16_t>(act_rsx[0]);
  if (m < 0) return;   // no controller: nothing to poll
  const int preview_on = rsx_ctrl_panel > 0 ? ctrl_int(rsx_ctrl_panel, RSCAN_PREVIEW) : 0;
  poll_box(m);
  uint16_t word = 0;
  (void)RSX_test_state(m, &word);
  // Example: scanning with preview on gives 0x101. The result stays within 0x1FF, so it never
  // equals the -1 that forces a refresh.
  const auto state = static_cast<int16_t>((word & 0xFF) | (preview_on != 0 ? 0x100 : 0));
  // Bit 8 is still set in this round's state; the next poll reads the cleared button, finds a
  // different state and refreshes the panel.
  if (preview_on != 0 && rsx_preview == 0) PanelWriter(rsx_ctrl_panel).value(RSCAN_PREVIEW, 0);
  // A measurement starting or ending also counts as a change, because the dimming of Preview
  // depends on it.
  if (state != rsx_state || measure_in_progress != rsx_last_measure) {
    if (rsx_ctrl_panel > 0)
      show_state(state);
    else
      rsx_state = state;
  }
  rsx_last_measure = measure_in_progress;
  // Drags come last, so park_marker_moved tests the parked bit of the state just read.
  take_drags(m);
}

}  // namespace tpxm
