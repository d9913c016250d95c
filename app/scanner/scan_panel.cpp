// The scanner window and the scan settings: building and tearing down the tabs, the controls of
// RSCAN, the zoom area, the history of scan areas and the dimming by measurement state.
#include "app/scanner/scan_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "app/scanner/scan_controller.h"
#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_waveform.h"
#include "app/scanner/scanner_device.h"
#include "app/scanner/scanner_internal.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "app/shell/info_panel.h"
#include "common/limits.h"
#include "uir/tpx_spar.h"

namespace tpxm {

// Turns operator actions on the scan controls into parameter writes to the module and paints back
// what the module made of them. A callback usually sends a value with set_par, has the curve
// rebuilt with prepare, fetches the effective settings with read_back and repaints through
// refresh. RSXpar.rsx holds the settings and scan_info the resulting timing. was_scan_measure
// tells whether the settings still match the measured image, which steers the history and the zoom
// to cursors. rsx_edit_ctrl keeps a repaint from overwriting a control that is being dragged.
int zoom_panel = 0, rsx_about_panel = 0, rsx_minfo_panel = 0, rsx_adjust_panel = 0, cfx_panel = 0;
int rsx_ctrl_visible = 0, rsx_apar_visible = 0, rsx_info_visible = 0, cfx_visible = 0;
int rsx_tab_ctrl = -1;
// Whole RSXparams records, newest at the front. A null pointer means there is no history, so each
// use tests it first.
std::unique_ptr<plat::ui::ItemList> scan_history;
// Id of the control being dragged, the line slider or the zoom, or 0. The commit that ends the
// drag clears it.
int rsx_edit_ctrl = 0;
// Step of the line-time control in milliseconds, one percent of the longest line time;
// update_scan_panel sets it.
double line_time_incr = 0;
float zoom_incr = 0;
// Zoom and offsets the shown image was scanned with. zoom_to_area needs them to turn cursor pixels
// into module offsets once the present settings have moved on.
float scan_ref_zoom = 1.0f, scan_ref_offset_x = 0, scan_ref_offset_y = 0;
int zoom_area_size = 0;

namespace {

namespace ui = plat::ui;
using scanner_detail::ctrl_attr;
using scanner_detail::ctrl_double;
using scanner_detail::ctrl_int;
using scanner_detail::display_signs;

std::array<std::string, 3> laser_names{"Laser 1", "Laser 2", ""};

int16_t current() { return static_cast<int16_t>(act_rsx[0]); }
RSXdata& rsx() { return RSXpar.rsx; }
// The result code is dropped, so callers learn what took effect from read_back or
// RSX_get_parameter.
void set_par(int16_t id, float v) { (void)RSX_set_parameter(current(), id, v); }
void prepare() { (void)RSX_prepare_scan_curve(current()); }
// Refills the record from the module. A field changed through rsx() has to be sent with set_par
// before this, or the change is lost.
void read_back() { (void)RSX_get_parameters(current(), &RSXpar.rsx); }
bool parked() { return (rsx_state & kRsxStateParked) != 0; }

ui::Rect ctrl_rect(int panel, int ctrl) {
  return ui::Rect{ctrl_attr(panel, ctrl, ui::kAttrTop), ctrl_attr(panel, ctrl, ui::kAttrLeft),
                  ctrl_attr(panel, ctrl, ui::kAttrHeight), ctrl_attr(panel, ctrl, ui::kAttrWidth)};
}
int panel_int(int panel, int attr) {
  int v = 0;
  (void)ui::get_panel_attr(panel, attr, &v);
  return v;
}

// Clears the flag together with the button, because update_scan_panel(1) would otherwise send the
// beam back to the data point at the next refresh.
void park_cursor_off() {
  rsx_park_cursor = 0;
  PanelWriter(rsx_ctrl_panel).value(RSCAN_PARK_CURSOR, 0);
}

// The reference of the image's scan: the present zoom and offsets.
void take_reference() {
  scan_ref_zoom = rsx().zoom_factor;
  scan_ref_offset_x = rsx().offset_x;
  scan_ref_offset_y = rsx().offset_y;
}

// The history-back button's dimming by the items left.
void dim_history_back() {
  const int count = scan_history ? scan_history->count() : 0;
  // After a measured scan the front item is the present area itself, so going back takes two
  // items; once the settings have changed, one is enough. With a single item the button is dim
  // after a scan and lit after a zoom.
  PanelWriter(rsx_ctrl_panel).dim(RSCAN_HISTORY_BACK, count < (was_scan_measure > 0 ? 2 : 1));
}

void show_park_offsets() {
  const PanelWriter w(rsx_ctrl_panel);
  w.value(RSCAN_PARK_X, static_cast<double>(rsx().park_offs_x));
  w.value(RSCAN_PARK_Y, static_cast<double>(rsx().park_offs_y));
}

// Takes the centre flag from the record, so park_center must be set there before the call.
// Negative results are reported through manage_rsx_error.
void park_beam(int16_t park, float* x, float* y) {
  if (const int16_t rc = RSX_park_beam(current(), park, rsx().park_center, x, y); rc < 0) manage_rsx_error(rc);
}

// The active window shows an image in the state that zoom to cursors works on.
bool image_window_active() {
  return active_gr != nullptr && active_gr->kind == 1 && window_display_style(*active_gr) == 1;
}

void refresh() { update_scan_panel(1); }

// Line time: the numeric (commit) and the slider (value changed while dragged, commit).
void line_time_changed(int panel, int control, int event) {
  const bool slider = control == RSCAN_LINE_SLIDER;
  // The drag has already applied every value, so its closing commit only snaps the slider to the
  // line period in force and ends the edit.
  if (slider && event == ui::kEventCommit && rsx_edit_ctrl == RSCAN_LINE_SLIDER) {
    PanelWriter(panel).value(RSCAN_LINE_SLIDER, std::log10(0.001 / scan_info.line_period));
    rsx_edit_ctrl = 0;
    return;
  }
  if (slider && event == ui::kEventValueChanged) rsx_edit_ctrl = RSCAN_LINE_SLIDER;
  const double v = ctrl_double(panel, control);
  // The slider holds the base-10 logarithm of lines per millisecond: 0 means 1 ms per line, and -1
  // means 10 ms.
  const double requested = slider ? 1.0 / std::pow(10.0, v) : v;
  const double old_ms = qd::RoundFraction(1000.0 * scan_info.line_period, 1000);
  if (!slider && rsx_edit_ctrl != RSCAN_LINE_SLIDER) PanelWriter(panel).value(control, old_ms);
  const double p = line_time_step(requested, old_ms);
  // While the slider is dragged neither control is written here. Otherwise the control gets the
  // line time the module settled on, p being in milliseconds.
  if (rsx_edit_ctrl != RSCAN_LINE_SLIDER) PanelWriter(panel).value(control, slider ? std::log10(1.0 / p) : p);
  refresh();
}

void zoom_changed(int panel, int event) {
  if (event == ui::kEventValueChanged) {
    const float v = static_cast<float>(ctrl_double(panel, RSCAN_ZOOM));
    const float d_lim = qd::limf(v, 1.0f, static_cast<float>(rsx_adjpar.max_zoom));
    if (d_lim != v) PanelWriter(panel).value(RSCAN_ZOOM, static_cast<double>(d_lim));
    int d = 0;
    // A change of less than two increments counts as an arrow step and gets a direction, so
    // zoom_step may walk on until the module reacts. With an increment of 0.1, going from 2.0 to
    // 2.1 gives d = 1, while 2.0 to 3.0 leaves d at 0 and is tried once.
    if (std::fabs(v - rsx().zoom_factor) < 2 * zoom_incr) d = v < rsx().zoom_factor ? -1 : 1;
    (void)zoom_step(v, d);
    read_back();
    // Set before refresh, so that the repaint leaves the zoom control alone.
    rsx_edit_ctrl = RSCAN_ZOOM;
    refresh();
    return;
  }
  if (event != ui::kEventCommit) return;
  // The zoom was applied while the value changed; the commit shows the effective factor and ends
  // the edit.
  if (rsx_edit_ctrl == RSCAN_ZOOM) {
    PanelWriter(panel).value(RSCAN_ZOOM, static_cast<double>(rsx().zoom_factor));
    rsx_edit_ctrl = 0;
    return;
  }
  const auto v = static_cast<float>(ctrl_double(panel, RSCAN_ZOOM));
  if (v == rsx().zoom_factor) return;
  rsx_edit_ctrl = 0;
  set_par(kRsxParZoomFactor, v);
  prepare();
  read_back();
  was_scan_measure = 0;
  refresh();
}

// Offsets are percentages, limited to -100 to 100. The measured-image mark is dropped only on
// commit, not while the value is still changing.
void offset_changed(int panel, int control, int event) {
  const auto v = qd::limf(static_cast<float>(ctrl_double(panel, control)), -100.0f, 100.0f);
  set_par(control == RSCAN_OFFSET_X ? kRsxParOffsetX : kRsxParOffsetY, v);
  prepare();
  read_back();
  if (event == ui::kEventCommit) was_scan_measure = 0;
  refresh();
}

void park_offset_changed(int panel, int control) {
  const auto v = qd::limf(static_cast<float>(ctrl_double(panel, control)), -100.0f, 100.0f);
  const bool x = control == RSCAN_PARK_X;
  set_par(x ? kRsxParParkOffsX : kRsxParParkOffsY, v);
  // An offset entered by hand ends centre parking. The record and the module are both cleared,
  // since park_beam passes on the flag from the record.
  rsx().park_center = 0;
  set_par(kRsxParParkCenter, 0);
  PanelWriter(panel).value(RSCAN_PARK_CENTER, 0);
  read_back();
  PanelWriter(panel).value(control, static_cast<double>(x ? rsx().park_offs_x : rsx().park_offs_y));
  if (parked()) {
    // A parked beam moves at once. Only the axis that changed gets a pointer, the other stays
    // null.
    float value = v;
    park_beam(1, x ? &value : nullptr, x ? nullptr : &value);
    show_park_position();
    park_cursor_off();
  }
}

void history_back() {
  if (scan_history && scan_history->count() >= 1) {
    (void)scan_history->remove(&RSXpar, ui::kListFront);
    // After a measured scan the first item removed is the present area, so a second one is taken.
    // From the list C, B, A this restores B and leaves A; with was_scan_measure at 0 it restores
    // C.
    if (was_scan_measure > 0 && scan_history->count() >= 1) {
      (void)scan_history->remove(&RSXpar, ui::kListFront);
      was_scan_measure = 0;
    }
  }
  PanelWriter(rsx_ctrl_panel).dim(RSCAN_HISTORY_BACK, !scan_history || scan_history->count() == 0);
  (void)RSX_set_parameters(current(), &RSXpar.rsx);
  prepare();
  read_back();
  take_reference();
  refresh();
}

// Goes back to zoom 1 with no offset and centre parking. The result becomes the new reference, and
// the history is emptied, so there is nothing to step back to.
void full_field() {
  set_par(kRsxParZoomFactor, 1.0f);
  set_par(kRsxParOffsetX, 0);
  set_par(kRsxParOffsetY, 0);
  set_par(kRsxParParkCenter, 1);
  prepare();
  read_back();
  take_reference();
  was_scan_measure = 0;
  if (scan_history) scan_history->clear();
  refresh();
}

// Changes only the given bits and sends the whole word: 0x0101 with bits 0x0100 switched off
// becomes 0x0001.
void set_lasers(int16_t bits, bool on) {
  rsx().lasers_active = static_cast<int16_t>(on ? rsx().lasers_active | bits : rsx().lasers_active & ~bits);
  set_par(kRsxParLasersActive, rsx().lasers_active);
}

void panel_focus_rule(int panel, int event) { panel_common_events(panel, event, false); }

}  // namespace

// Places the scanned field, in pixels, inside a square of side s, which must be at least 1. For s
// = 400, zoom 2 and offset_x 25 with sign 1, g is 200 and k is 0.5, so left is 0.75 / 0.5 * 100 =
// 150 and the field's centre lies at 250. The y offset is subtracted because pixel rows count
// downwards.
ScanFrame scan_frame(int s, float zoom, float offset_x, float offset_y, int sign_x, int sign_y, bool line_scan) {
  const double side = s;
  const double g = zoom > 0 ? side / zoom : side;
  const auto f = static_cast<int>(std::lround(g));
  const double k = (side - g) / side;
  ScanFrame out{0, 0, f, f};
  // At zoom 1 the field fills the square and k is 0; skipping the division leaves the corner at 0.
  if (k != 0) out.left = static_cast<int>(std::lround((k + 0.01 * sign_x * offset_x) / k * (side - g) / 2));
  // A line scan is drawn as a bar 5 pixels high around its row. With side 400 and offset_y 25 the
  // row is 150 and the bar starts at 147.
  if (line_scan) {
    out.height = 5;
    out.top = static_cast<int>(std::lround((1 - 0.01 * sign_y * offset_y) * side / 2)) - 3;
  } else if (k != 0) {
    out.top = static_cast<int>(std::lround((k - 0.01 * sign_y * offset_y) / k * (side - g) / 2));
  }
  return out;
}

// Asks for a line time and repeats with a shifted request, up to kLineTimeTries times, until the
// module's line time differs from the old one. Arguments and result are in milliseconds, and the
// result is what the module reports, which may still be the old time after the last try.
double line_time_step(double requested_ms, double old_ms) {
  double m = qd::RoundFraction(requested_ms, 1000);
  int d = ui::fp_compare(std::fabs(old_ms - m), line_time_incr);
  if (d == 0) d = 1;
  if (m < old_ms) d = -1;
  // From here on m is in seconds, as the module takes it, which is why the increment below is
  // scaled by 0.001.
  m *= 0.001;
  double p = old_ms;
  for (int i = 0; i < kLineTimeTries; ++i) {
    set_par(kRsxParLineTime, static_cast<float>(m));
    prepare();
    read_back();
    p = qd::RoundFraction(1000.0 * rsx().line_time, 1000);
    if (ui::fp_compare(p, old_ms) != 0) break;
    m += 0.001 * d * line_time_incr;
  }
  return p;
}

// Sends a zoom and, when d gives a direction, keeps stepping by zoom_incr until the effective
// factor leaves the old one. The walk also ends below 1.1, at the largest zoom or after
// kZoomTries. The record is not refreshed here, so the caller has to read back; the result is the
// number of tries.
int zoom_step(float v, int d) {
  const float old = rsx().zoom_factor;
  int tries = 0;
  while (tries < kZoomTries) {
    ++tries;
    set_par(kRsxParZoomFactor, v);
    prepare();
    // Starts at the old factor, so a read that fills in nothing counts as no change.
    float effective = old;
    (void)RSX_get_parameter(current(), kRsxParZoomFactor, &effective);
    if (d == 0 || effective != old || v < 1.1f || v >= static_cast<float>(rsx_adjpar.max_zoom)) break;
    v += static_cast<float>(d) * zoom_incr;
  }
  return tries;
}

// Repaints the whole tab from the record and from fresh scan timing. Passing 1 also lets the beam
// follow the data point when parking at the cursor is on; other values only repaint.
void update_scan_panel(int park_at_cursor) {
  if (rsx_ctrl_panel < 1) return;
  (void)RSX_get_scan_info(current(), &scan_info);
  RSXpar.info_word = scan_info.info_word;
  RSXpar.phase_shift = scan_info.phase_shift;
  const PanelWriter w(rsx_ctrl_panel);
  const RSXdata& r = rsx();
  for (const auto& [ctrl, name] : {std::pair{RSCAN_LASER1, &laser_names[0]}, std::pair{RSCAN_LASER2, &laser_names[1]}}) {
    w.attr(ctrl, ui::kAttrOnText, *name);
    w.attr(ctrl, ui::kAttrOffText, *name);
  }
  w.value(RSCAN_SCAN_TYPE, r.scan_type != 0 ? 1 : 0);
  // For a line scan the frame on the zoom panel can be resized in width only.
  if (zoom_panel > 0)
    (void)ui::set_movable_ctrl_attr(zoom_panel, RSXZOOM_FRAME, ui::kMovableAttrSizeMode,
                                    r.scan_type != 0 ? ui::kSizeWidth : ui::kSizeFree);
  w.value(RSCAN_FRAME_SIZE, static_cast<int>(r.frame_size));
  // Laser 1 is bit 0 of the word and laser 2 is bit 8.
  w.value(RSCAN_LASER1, r.lasers_active & 1);
  w.value(RSCAN_LASER2, r.lasers_active >> 8 & 1);
  w.value(RSCAN_L1_POWER, static_cast<double>(r.l1_power));
  w.value(RSCAN_L2_POWER, static_cast<double>(r.l2_power));
  w.value(RSCAN_LASER_CTRL, RSXpar.cfx_ctrl & 1);
  // The low two bits are the multiplex mode and the bits above them the period in hundredths.
  w.value(RSCAN_MULTIPLEX, r.multiplex & 3);
  w.value(RSCAN_MPX_PERIOD, (r.multiplex >> 2) / 100.0);
  w.dim(RSCAN_MPX_PERIOD, !((r.multiplex & 3) == 1 && RSX_version > kRsxLastFixedPeriodVersion));
  w.value(RSCAN_LIMIT_SCAN, r.limit_scan != 0 ? 1 : 0);
  w.dim({RSCAN_FRAME_COUNT, RSCAN_SCAN_DURATION}, r.limit_scan == 0);
  w.value(RSCAN_FRAME_COUNT, static_cast<int>(r.frame_counter));
  w.value(RSCAN_FAST_LINE, r.scan_rate == 0 ? 1 : 0);
  w.dim({RSCAN_LINE_TIME, RSCAN_LINE_SLIDER}, r.scan_rate == 0);
  SetCtrlValPrec(rsx_ctrl_panel, RSCAN_PIXEL_TIME, static_cast<float>(scan_info.pixel_time * 1e6));
  SetCtrlValPrec(rsx_ctrl_panel, RSCAN_FLYBACK_TIME, static_cast<float>(scan_info.flyback_time * 1e6));
  w.value(RSCAN_PHASE_SHIFT, static_cast<int>(scan_info.phase_shift));
  // The record takes over the period really in use, so later comparisons start from it.
  rsx().line_time = static_cast<float>(scan_info.line_period);
  line_time_incr = 1000.0 * 0.01 * rsx_adjpar.max_line_time;
  w.attr(RSCAN_LINE_TIME, ui::kAttrMaxValue, 1000.0 * rsx_adjpar.max_line_time);
  w.attr(RSCAN_LINE_TIME, ui::kAttrIncrValue, line_time_incr);
  w.value(RSCAN_LINE_TIME, 1000.0 * scan_info.line_period);
  // Skipped while the slider is dragged, and when a time is not positive, as the logarithms need
  // positive arguments.
  if (rsx_edit_ctrl != RSCAN_LINE_SLIDER && scan_info.line_period > 0 && rsx_adjpar.max_line_time > 0) {
    const double zoom = r.zoom_factor > 0 ? r.zoom_factor : 1.0;
    // The shortest line time falls with the zoom, from the zoom-1 limit towards the other limit.
    // With limits of 2 ms and 1 ms, zoom 4 gives 1 / 4 + 1 = 1.25 ms, so the slider ends at
    // log10(0.8), about -0.1.
    const double t_min = (rsx_adjpar.min_line_time_z1 - rsx_adjpar.min_line_time_zmax) / zoom + rsx_adjpar.min_line_time_zmax;
    const double hi = t_min > 0 ? std::log10(1.0 / (1000.0 * t_min)) : 3.0;
    w.attr(RSCAN_LINE_SLIDER, ui::kAttrMaxValue, hi);
    w.attr(RSCAN_LINE_SLIDER, ui::kAttrMinValue, std::log10(0.001 / rsx_adjpar.max_line_time));
    w.value(RSCAN_LINE_SLIDER, std::log10(0.001 / scan_info.line_period));
  }
  SetCtrlValPrec(rsx_ctrl_panel, RSCAN_FRAME_TIME, static_cast<float>(scan_info.frame_time));
  w.value(RSCAN_SCAN_DURATION, scan_info.frame_time * r.frame_counter);
  if (rsx_edit_ctrl != RSCAN_ZOOM) w.value(RSCAN_ZOOM, static_cast<double>(r.zoom_factor));
  w.value(RSCAN_OFFSET_X, static_cast<double>(r.offset_x));
  w.value(RSCAN_OFFSET_Y, static_cast<double>(r.offset_y));
  show_park_offsets();
  w.value(RSCAN_PARK_CENTER, r.park_center & 1);
  check_rsx_status();
  show_scan_area();
  show_park_position();
  update_rsx_ctrls(0);
  if (park_at_cursor == 1 && rsx_park_cursor != 0) (void)park_to_data_point();
}

void show_scan_area() {
  if (rsx_ctrl_panel < 1 || zoom_panel < 1) return;
  const ui::Rect sq = ctrl_rect(rsx_ctrl_panel, RSCAN_SQUARE);
  const ui::Rect pc = ctrl_rect(rsx_ctrl_panel, RSCAN_PARK_CURSOR);
  // The square reaches to 20 pixels left of the park-cursor button and down to its lower edge,
  // whichever is shorter. A floor of 1 keeps scan_frame from dividing by zero.
  const int s = std::max(1, std::min(pc.left - 20 - sq.left, pc.top + pc.height - sq.top));
  const PanelWriter w(rsx_ctrl_panel);
  w.attr(RSCAN_SQUARE, ui::kAttrHeight, s);
  w.attr(RSCAN_SQUARE, ui::kAttrWidth, s);
  (void)ui::set_panel_size(zoom_panel, s, s);
  zoom_area_size = s;
  int sx = 1, sy = 1;
  display_signs(&sx, &sy);
  const ScanFrame f = scan_frame(s, rsx().zoom_factor, rsx().offset_x, rsx().offset_y, sx, sy, rsx().scan_type != 0);
  w.attr(RSCAN_AREA, ui::kAttrWidth, f.width);
  w.attr(RSCAN_AREA, ui::kAttrHeight, f.height);
  // The area lies on the control panel and needs the square's origin added. The frame below lies
  // on the zoom panel, which has the square's size, so it takes the same position without it.
  w.attr(RSCAN_AREA, ui::kAttrLeft, sq.left + f.left);
  w.attr(RSCAN_AREA, ui::kAttrTop, sq.top + f.top);
  const PanelWriter z(zoom_panel);
  z.attr(RSXZOOM_FRAME, ui::kAttrWidth, f.width);
  z.attr(RSXZOOM_FRAME, ui::kAttrHeight, f.height);
  z.attr(RSXZOOM_FRAME, ui::kAttrLeft, f.left);
  z.attr(RSXZOOM_FRAME, ui::kAttrTop, f.top);
}

void show_park_position() {
  if (rsx_ctrl_panel < 1 || zoom_panel < 1) return;
  const PanelWriter w(rsx_ctrl_panel);
  const PanelWriter z(zoom_panel);
  if (!parked()) {
    w.show(RSCAN_PARK_IND, false);
    z.show(RSXZOOM_PARK_MARK, false);
    return;
  }
  // Centre parking follows the scanned field, so the mark sits in the middle of the frame instead
  // of at an offset from the full field's centre.
  if ((rsx().park_center & 1) != 0) {
    (void)ui::position_ctrl_relative_to_ctrl(zoom_panel, RSXZOOM_FRAME, RSXZOOM_PARK_MARK, ui::Placement::kCentred, 0);
  } else {
    int sx = 1, sy = 1;
    display_signs(&sx, &sy);
    const double width = panel_int(zoom_panel, ui::kAttrWidth);
    const double height = panel_int(zoom_panel, ui::kAttrHeight);
    // Maps -100 to 100 percent onto the panel's width, less 5 pixels to centre the mark: width 400
    // and offset 50 with sign 1 give 300 - 5 = 295. The y axis is mirrored, so the same offset
    // gives 95.
    z.attr(RSXZOOM_PARK_MARK, ui::kAttrLeft,
           static_cast<int>(std::lround(width / 2 * (rsx().park_offs_x * sx / 100.0 + 1))) - 5);
    z.attr(RSXZOOM_PARK_MARK, ui::kAttrTop,
           static_cast<int>(std::lround(height / 2 * (-rsx().park_offs_y * sy / 100.0 + 1))) - 5);
  }
  z.show(RSXZOOM_PARK_MARK, true);
  w.show(RSCAN_PARK_IND, true);
}

void update_rsx_ctrls(int /*unused*/) {
  if (rsx_ctrl_panel < 1) return;
  const PanelWriter w(rsx_ctrl_panel);
  int meas_visible = 0;
  if (meas_panel > 0) (void)ui::get_panel_attr(meas_panel, ui::kAttrVisible, &meas_visible);
  // The scan controls count as usable only in the two imaging modes and with the measurement panel
  // visible.
  const bool not_scan = (meas_mode != kModeScanSyncIn && meas_mode != kModeFifoImage) || meas_visible == 0;
  const bool busy = not_scan || measure_in_progress != 0;
  // A preview that is off can be started only when nothing is running. One that is on stays
  // operable while the measurement panel is visible, so that it can be switched off.
  if (ctrl_int(rsx_ctrl_panel, RSCAN_PREVIEW) == 0)
    w.dim(RSCAN_PREVIEW, busy || (meas_visible != 0 && (rsx_state & kRsxStateScanning) != 0));
  else
    w.dim(RSCAN_PREVIEW, meas_visible == 0);
  if (not_scan) {
    w.dim({RSCAN_ZOOM_CURSORS, RSCAN_HISTORY_BACK, RSCAN_PARK_CURSOR}, true);
    park_cursor_off();
    return;
  }
  const bool zoom_ok = image_window_active() && was_scan_measure >= 0;
  w.dim(RSCAN_ZOOM_CURSORS, !zoom_ok);
  // Parking at the cursor needs the beam park switched on and a cursor data point of mode 2 or
  // higher; dp_cur is tested for null before its mode is read.
  const bool park_ok = zoom_ok && ctrl_int(rsx_ctrl_panel, RSCAN_PARK) != 0 && dp_cur != nullptr && dp_cur->mode >= 2;
  w.dim(RSCAN_PARK_CURSOR, !park_ok);
  if (!park_ok) park_cursor_off();
  if (!zoom_ok)
    w.dim(RSCAN_HISTORY_BACK, true);
  else
    dim_history_back();
}

// Records the area of a measured scan at the front of the list. A negative was_scan_measure
// empties the list, and a repeat of the area already in front adds nothing. The result is 0 in
// each case.
int update_scan_history() {
  if (!scan_history) return 0;
  if (was_scan_measure < 0) scan_history->clear();
  bool changed = scan_history->count() == 0;
  if (!changed) {
    RSXparams head{};
    (void)scan_history->get(&head, ui::kListFront);
    changed = head.rsx.zoom_factor != rsx().zoom_factor || head.rsx.offset_x != rsx().offset_x ||
              head.rsx.offset_y != rsx().offset_y;
  }
  if (changed && was_scan_measure > 0) {
    // Drops the oldest record first, so the list does not grow past kScanHistoryItems.
    if (scan_history->count() >= kScanHistoryItems) (void)scan_history->remove(nullptr, ui::kListEnd);
    (void)scan_history->insert(&RSXpar, ui::kListFront);
  }
  PanelWriter(rsx_ctrl_panel).dim(RSCAN_ZOOM_CURSORS, was_scan_measure < 0);
  dim_history_back();
  return 0;
}

bool zoom_to_cursors(CursorArea* area) {
  CursorArea a{};
  // Without a cursor area an empty one is passed on, which zoom_to_area turns down with its
  // message.
  if (!image_cursor_area(&a)) a = CursorArea{};
  return zoom_to_area(a, area);
}

// Zooms the next scan onto a cursor rectangle of the shown image. The rectangle is squared, turned
// into a zoom factor, resized to the factor the module really took, moved inside the image and
// then converted to offsets. Returns false, with nothing changed, when the rectangle has no extent
// or the deltas are off.
bool zoom_to_area(CursorArea a, CursorArea* area) {
  if (a.x1 == a.x2 || a.y1 == a.y2 || a.nx <= 1 || a.ny <= 1 || !a.deltas_active) {
    (void)ui::message_popup("", "Deltas must be non-zero...");
    return false;
  }
  if (a.x1 > a.x2) std::swap(a.x1, a.x2);
  if (a.y1 > a.y2) std::swap(a.y1, a.y2);
  // The frame size is an exponent of two that covers the longer image side: both 300 and 512
  // pixels give 9.
  const double n = std::max(a.x_max, a.y_max);
  int k = 0;
  while (k < 30 && std::ldexp(1.0, k) < n) ++k;
  if (rsx().frame_size != k) {
    rsx().frame_size = static_cast<int16_t>(k);
    set_par(kRsxParFrameSize, static_cast<float>(k));
  }
  int d = a.x2 - a.x1;
  const int e = a.y2 - a.y1;
  // The longer side wins and the corner x1, y1 stays put, so 100 by 60 pixels becomes 100 by 100.
  if (d != e) {
    d = std::max(d, e);
    a.x2 = a.x1 + d;
    a.y2 = a.y1 + d;
  }
  // When the settings still belong to the image they become the reference: zoom 2 with 128 of 512
  // pixels gives 2 * 512 / 128 = 8. If they have changed since, the stored reference is used, so
  // zooming twice on one image does not multiply the factors.
  if (was_scan_measure > 0) {
    take_reference();
    rsx().zoom_factor = static_cast<float>(rsx().zoom_factor * n / d);
    was_scan_measure = 0;
  } else if (was_scan_measure == 0) {
    rsx().zoom_factor = static_cast<float>(scan_ref_zoom * n / d);
  }
  set_par(kRsxParZoomFactor, rsx().zoom_factor);
  float effective = rsx().zoom_factor;   // the record is packed: read into an aligned float
  (void)RSX_get_parameter(current(), kRsxParZoomFactor, &effective);
  rsx().zoom_factor = effective;
  // The side that matches the effective zoom. If the module took 7.5 instead of 8, 1024 / 7.5
  // gives 137 pixels, and the corner moves by half the difference to keep the centre about where
  // it was.
  const auto d2 = static_cast<int>(std::lround(scan_ref_zoom * n / rsx().zoom_factor));
  if (d2 != d) {
    a.x1 = std::max(0, a.x1 + (d - d2) / 2);
    a.y1 = std::max(0, a.y1 + (d - d2) / 2);
    a.x2 = a.x1 + d2;
    a.y2 = a.y1 + d2;
  }
  if (a.x1 + d2 > a.x_max) {
    a.x1 = static_cast<int>(a.x_max) - d2;
    a.x2 = a.x1 + d2;
  }
  if (a.y1 + d2 > a.y_max) {
    a.y1 = static_cast<int>(a.y_max) - d2;
    a.y2 = a.y1 + d2;
  }
  const double half_x = a.nx / 2.0, half_y = a.ny / 2.0;
  const double centre_y = std::floor(a.ny / 2);
  // The centre's distance from the image centre, as a share of half the image, is scaled down by
  // the reference zoom and added to the reference offset. With nx 512, x1 320, d2 128, zoom 2 and
  // offset 10 that is 100 * (0.5 / 2 + 0.1) = 35 percent.
  const double ox = 100 * (((a.x1 + d2 / 2.0 - half_x) / half_x) / scan_ref_zoom + 0.01 * scan_ref_offset_x);
  const double oy = 100 * (((a.y1 + d2 / 2.0 - centre_y) / half_y) / scan_ref_zoom + 0.01 * scan_ref_offset_y);
  set_par(kRsxParOffsetX, static_cast<float>(ox));
  set_par(kRsxParOffsetY, static_cast<float>(oy));
  // Both offsets are sent before the curve is prepared, so it is built once for the final area.
  prepare();
  read_back();
  refresh();
  place_image_cursors(a.x1, a.y1, a.x2, a.y2);
  if (area != nullptr) *area = a;
  return true;
}

void set_rsx_scale_on_resize(int on) {
  if (scan_panel < 1 || rsx_about_panel < 1) return;
  for (const int p : {scan_panel, rsx_about_panel, rsx_minfo_panel, rsx_ctrl_panel, rsx_adjust_panel, cfx_panel})
    if (p > 0) (void)ui::set_panel_attr(p, ui::kAttrScaleContentsOnResize, on);
}

// The tab control goes before the panel that holds it. Handles are zeroed because the drawing
// functions take values below 1 as no panel and return early.
void free_scan_ctrls() {
  if (scan_panel > 0 && rsx_tab_ctrl > 0) (void)ui::discard_tab_ctrl(scan_panel, rsx_tab_ctrl);
  rsx_tab_ctrl = -1;
  if (zoom_panel > 0) (void)ui::discard_panel(zoom_panel);
  if (scan_panel > 0) (void)ui::discard_panel(scan_panel);
  zoom_panel = 0;
  scan_panel = 0;
  rsx_ctrl_panel = rsx_about_panel = rsx_minfo_panel = rsx_adjust_panel = cfx_panel = 0;
  rsx_ctrl_visible = rsx_apar_visible = rsx_info_visible = cfx_visible = 0;
  scan_visible = 0;
}

// The first switch serves controls that act while their value is changing; the remaining ones act
// on commit only.
int ScanCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  const bool commit = event == ui::kEventCommit;
  const bool changed = event == ui::kEventValueChanged;
  switch (control) {
    case RSCAN_LINE_SLIDER:
      if (commit || changed) line_time_changed(panel, control, event);
      return 0;
    case RSCAN_ZOOM:
      if (commit || changed) zoom_changed(panel, event);
      return 0;
    case RSCAN_OFFSET_X:
    case RSCAN_OFFSET_Y:
      if (commit || changed) offset_changed(panel, control, event);
      return 0;
    case RSCAN_PARK_X:
    case RSCAN_PARK_Y:
      if (commit || changed) park_offset_changed(panel, control);
      return 0;
    case RSCAN_L1_POWER:
    case RSCAN_L2_POWER:
      if (changed) {
        const int16_t id = control == RSCAN_L1_POWER ? kRsxParL1Power : kRsxParL2Power;
        set_par(id, static_cast<float>(ctrl_double(panel, control)));
        // The effective power goes through a local float, because the record is packed and its
        // fields cannot be relied on to be aligned.
        float v = 0;
        (void)RSX_get_parameter(current(), id, &v);
        (id == kRsxParL1Power ? rsx().l1_power : rsx().l2_power) = v;
        PanelWriter(panel).value(control, static_cast<double>(v));
      }
      return 0;
    default: break;
  }
  if (!commit) return 0;
  switch (control) {
    case RSCAN_LASER1: set_lasers(0x0001, ctrl_int(panel, control) != 0); break;
    case RSCAN_LASER2: set_lasers(0x0100, ctrl_int(panel, control) != 0); break;
    case RSCAN_LASER_CTRL: {
      const bool on = ctrl_int(panel, control) != 0;
      // The switch is kept in two places, bit 0 of cfx_ctrl and bit 1 of the laser word.
      RSXpar.cfx_ctrl = on ? RSXpar.cfx_ctrl | 1 : RSXpar.cfx_ctrl & ~1;
      set_lasers(0x0002, on);
      break;
    }
    case RSCAN_SCAN_TYPE:
      set_par(kRsxParScanType, static_cast<float>(ctrl_int(panel, control)));
      read_back();
      prepare();
      read_back();
      refresh();
      break;
    case RSCAN_FRAME_SIZE:
      set_par(kRsxParFrameSize, static_cast<float>(ctrl_int(panel, control)));
      prepare();
      read_back();
      refresh();
      break;
    case RSCAN_LIMIT_SCAN: {
      set_par(kRsxParLimitScan, static_cast<float>(ctrl_int(panel, control)));
      read_back();
      PanelWriter(panel).dim({RSCAN_FRAME_COUNT, RSCAN_SCAN_DURATION}, rsx().limit_scan == 0);
      break;
    }
    case RSCAN_FRAME_COUNT:
      set_par(kRsxParFrameCounter, static_cast<float>(ctrl_int(panel, control)));
      read_back();
      PanelWriter(panel).value(control, static_cast<int>(rsx().frame_counter));
      PanelWriter(panel).value(RSCAN_SCAN_DURATION, scan_info.frame_time * rsx().frame_counter);
      break;
    case RSCAN_MULTIPLEX: {
      const int mode = ctrl_int(panel, control) & 3;
      // Replaces the mode in the low two bits and keeps the period above them.
      set_par(kRsxParMultiplex, static_cast<float>((rsx().multiplex & ~3) | mode));
      read_back();
      PanelWriter(panel).dim(RSCAN_MPX_PERIOD, !(mode == 1 && RSX_version > kRsxLastFixedPeriodVersion));
      break;
    }
    case RSCAN_MPX_PERIOD: {
      const auto period = static_cast<int>(std::lround(ctrl_double(panel, control) * 100));
      // A period of 2.5 becomes 250, shifted 1000, and with mode 1 the word is 1001; shifting it
      // back by two shows 2.5 again. The mask keeps the word within 16 bits.
      set_par(kRsxParMultiplex, static_cast<float>((period << 2 & 0xFFFC) | (rsx().multiplex & 3)));
      read_back();
      PanelWriter(panel).value(control, (rsx().multiplex >> 2) / 100.0);
      break;
    }
    case RSCAN_FAST_LINE:
      // The switch is inverted: fast lines on means scan rate 0, which also dims the line-time
      // controls.
      set_par(kRsxParScanRate, ctrl_int(panel, control) != 0 ? 0.0f : 1.0f);
      prepare();
      read_back();
      refresh();
      break;
    case RSCAN_LINE_TIME: line_time_changed(panel, control, event); break;
    case RSCAN_PARK_CENTER:
      // Stored in the record before park_beam, which reads the flag from there.
      rsx().park_center = static_cast<int16_t>(ctrl_int(panel, control));
      set_par(kRsxParParkCenter, rsx().park_center);
      if (parked()) {
        park_beam(1, nullptr, nullptr);
        read_back();
        show_park_offsets();
        show_park_position();
        park_cursor_off();
      }
      check_rsx_status();
      break;
    case RSCAN_PARK:
      park_beam(static_cast<int16_t>(ctrl_int(panel, control) != 0 ? 1 : 0), nullptr, nullptr);
      read_back();
      show_park_offsets();
      check_rsx_status();
      break;
    case RSCAN_PARK_CURSOR:
      rsx_park_cursor = ctrl_int(panel, control);
      if (rsx_park_cursor != 0) (void)park_to_data_point();
      break;
    case RSCAN_ZOOM_CURSORS: (void)zoom_to_cursors(nullptr); break;
    case RSCAN_HISTORY_BACK: history_back(); break;
    case RSCAN_FULL_FIELD: full_field(); break;
    default: break;
  }
  return 0;
}

int RScan_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  panel_focus_rule(panel, event);
  return 0;
}

// Puts this module's variables back to their starting values and frees the history. It discards no
// panels; free_scan_ctrls does that.
void scan_panel_reset() {
  zoom_panel = rsx_about_panel = rsx_minfo_panel = rsx_adjust_panel = cfx_panel = 0;
  rsx_ctrl_visible = rsx_apar_visible = rsx_info_visible = cfx_visible = 0;
  rsx_tab_ctrl = -1;
  scan_history.reset();
  rsx_edit_ctrl = 0;
  line_time_incr = 0;
  zoom_incr = 0;
  scan_ref_zoom = 1.0f;
  scan_ref_offset_x = scan_ref_offset_y = 0;
  zoom_area_size = 0;
  laser_names = {"Laser 1", "Laser 2", ""};
}

}  // namespace tpxm
