// The special parameters panel: opening and adapting it, the fill per module kind and mode, and
// the commit of every control but the macro-time clock rings.
#include "app/panels/special_params_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "app/datadisplay/window_display.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/panels/mt_clock_controls.h"
#include "app/panels/parameter_panels.h"
#include "app/panels/spar_mode_change.h"
#include "app/panels/value_format.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/info_panel.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_spar.h"

namespace tpxm {

static_assert(SPECPARA_DET_TYP == kSpecialDetectorList);

namespace {

namespace ui = plat::ui;

// Panel heights and moves of the layout (pixels).
constexpr int kEvtHeight = 140, kTpxHeight = 210;
constexpr int kEvtMoveUp = 70;
constexpr int kMarkerGroupUp = 217, kImageMarkerGroupUp = 89;
constexpr int kPlainHeightQd = 145, kPlainHeightMarkers = 135, kPlainHeight = 115;
constexpr int kScanHeight = 210, kFifoImageHeight = 285, kFlybackXHeight = 180;

struct Place {
  int top, left;
};
constexpr Place kClosePlain{85, 400}, kCloseScan{150, 400};
constexpr int kCloseAbove = 30;   // from the close button's top to the panel's bottom
constexpr Place kRingsFifo{25, 10}, kRingsFifoImage{180, 10};
// Type 194: its detector list holds long file names and takes a row of its own.
constexpr Place kDetectorList194{65, 10}, kXAxis194{65, 10};
constexpr int kDetectorListWidth194 = 250;

// The marker check boxes, bit b of SP_ROUT at index b - 8, and their frames.
constexpr std::array<int, 8> kMarkerBoxes = {SPECPARA_MARK8,  SPECPARA_MARK9,  SPECPARA_MARK10,
                                             SPECPARA_MARK11, SPECPARA_MARK12, SPECPARA_MARK13,
                                             SPECPARA_MARK14, SPECPARA_MARK15};
constexpr std::array<int, 2> kMarkerFrames = {SPECPARA_MARK_FRAME1, SPECPARA_MARK_FRAME2};
// The FIFO-image group: bits 11 and 15 with their frame.
struct BitBox {
  int ctrl, bit;
};
constexpr std::array<BitBox, 2> kImageMarkerBoxes = {
    {{SPECPARA_IMG_MARK11, 11}, {SPECPARA_IMG_MARK15, 15}}};

// What the EVT layout keeps: the six scan-clock controls (moved up) and the close button.
constexpr std::array<int, 6> kEvtControls = {SPECPARA_LDIV,    SPECPARA_BORD_U,
                                             SPECPARA_BORD_L,  SPECPARA_PIX_CLK,
                                             SPECPARA_EPX_DIV, SPECPARA_PIX_T};

// Controls that only store their parameter, read it back and show it.
struct ParamCtrl {
  int ctrl;
  int16_t id;
};
constexpr std::array<ParamCtrl, 9> kPlainParamCtrls = {{{SPECPARA_POL_F, SP_POL_F},
                                                        {SPECPARA_POL_P, SP_POL_P},
                                                        {SPECPARA_PIX, SP_PIX},
                                                        {SPECPARA_ADC_DE, SP_ADC_DE},
                                                        {SPECPARA_DET_TYP, SP_DET_TYP},
                                                        {SPECPARA_LDIV, SP_LDIV},
                                                        {SPECPARA_LDIV2, SP_LDIV},
                                                        {SPECPARA_ROUT, SP_ROUT},
                                                        {SPECPARA_EPX_DIV, SP_EPX_DIV}}};

// ---- the panel ----
int p() { return specpara_panel; }
PanelWriter writer() { return PanelWriter(p()); }
int attr(int ctrl, int a) {
  int v = 0;
  (void)ui::get_ctrl_attr(p(), ctrl, a, &v);
  return v;
}
void place(int ctrl, Place at) {
  writer().attr(ctrl, ui::kAttrTop, at.top);
  writer().attr(ctrl, ui::kAttrLeft, at.left);
}
void move_up(int ctrl, int pixels) {
  writer().attr(ctrl, ui::kAttrTop, attr(ctrl, ui::kAttrTop) - pixels);
}
void set_height(int h) { (void)ui::set_panel_attr(p(), ui::kAttrHeight, h); }
double read_ctrl(int panel, int ctrl) {
  double v = 0.0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}

int stored_int(int16_t id) { return spar_stored_int(id); }
// A parameter's stored value in its control: floating parameters as numbers, the rest as the
// integers that rings and integer fields hold.
void show_stored(int ctrl, int16_t id) {
  const char type = parameter_type(syst_params, id);
  if (type == 'F' || type == 'D')
    writer().value(ctrl, spar_stored(id));
  else
    writer().value(ctrl, stored_int(id));
}
void show_pixel_time() {
  SetCtrlValPrecEx(p(), SPECPARA_PIX_T, static_cast<float>(spar_stored(SP_PIX_T)), 1);
}
// The pixel time with the internal pixel clock, the external divider otherwise.
void show_pixel_clock_field() {
  const bool external = stored_int(SP_PIX_CLK) != 0;
  writer().show(SPECPARA_PIX_T, !external);
  writer().show(SPECPARA_EPX_DIV, external);
  if (external)
    show_stored(SPECPARA_EPX_DIV, SP_EPX_DIV);
  else
    show_pixel_time();
}

bool sync_divider() {
  return act_mod >= 0 && act_mod < kModuleSlots && sync_div_val[static_cast<size_t>(act_mod)] != 0;
}
// The macro-time clock ring of the active module's kind shows SP_MTCLK, the other is hidden.
void show_mt_ring() {
  const bool div = sync_divider();
  writer().show(SPECPARA_MTCLK, !div);
  writer().show(SPECPARA_MTCLK_DIV, div);
  writer().value(div ? SPECPARA_MTCLK_DIV : SPECPARA_MTCLK, stored_int(SP_MTCLK));
}
void place_mt_rings(Place at) {
  place(SPECPARA_MTCLK, at);
  place(SPECPARA_MTCLK_DIV, at);
}

bool scan_field_is_border() { return meas_mode == kModeScanSyncIn || fifo_image_mode != 0; }

// ---- opening ----
void adapt_evt() {
  const auto keep = [](int ctrl) {
    return ctrl == SPECPARA_CLOSE ||
           std::find(kEvtControls.begin(), kEvtControls.end(), ctrl) != kEvtControls.end();
  };
  for (int ctrl : ui::panel_ctrls(p()))
    if (!keep(ctrl)) writer().show(ctrl, false);
  for (int ctrl : kEvtControls) move_up(ctrl, kEvtMoveUp);
  // The pixel time and the external divider alternate in one place.
  place(SPECPARA_PIX_T, {attr(SPECPARA_EPX_DIV, ui::kAttrTop), attr(SPECPARA_EPX_DIV, ui::kAttrLeft)});
  set_height(kEvtHeight);
}

void adapt_tpx() {
  for (int ctrl : kMarkerBoxes) move_up(ctrl, kMarkerGroupUp);
  for (int ctrl : kMarkerFrames) move_up(ctrl, kMarkerGroupUp);
  for (const BitBox& b : kImageMarkerBoxes) move_up(b.ctrl, kImageMarkerGroupUp);
  move_up(SPECPARA_IMG_MARK_FRAME, kImageMarkerGroupUp);
  if (fifo_image_module != 0 || module_116 != 0) {
    // These modules count their internal clock at 25 ns.
    for (int ring : {SPECPARA_MTCLK, SPECPARA_MTCLK_DIV})
      writer().replace_item(ring, 2, "25 ns", 0);
  }
  if (module_type == kTpx184) writer().delete_items(SPECPARA_MTCLK_DIV, 0, 1);
  if (module_type == kTpx194) {
    place(SPECPARA_DET_TYP, kDetectorList194);
    writer().attr(SPECPARA_DET_TYP, ui::kAttrWidth, kDetectorListWidth194);
    place(SPECPARA_X_AXIS, kXAxis194);
    fill_detector_list();
  }
}

void adapt(int panel) {
  (void)panel;  // specpara_panel already holds it
  const qd::panel_settings_record& slot = pnldata[kSlotSpecpar];
  if (!(slot.state == qd::kPanelRead && default_size == 0))
    set_height(evt_module != 0 ? kEvtHeight : kTpxHeight);
  if (evt_module != 0)
    adapt_evt();
  else
    adapt_tpx();
}

// ---- the fill ----
void fill_evt() {
  show_stored(SPECPARA_LDIV, SP_LDIV);
  show_stored(SPECPARA_BORD_U, SP_BORD_U);
  show_stored(SPECPARA_BORD_L, SP_BORD_L);
  show_stored(SPECPARA_PIX_CLK, SP_PIX_CLK);
  show_pixel_clock_field();
}

// Line polarity from the module: in mode 13 only when the module says it follows the scanner
// (bit 8), else always bit 0. Stored in the set only, nothing goes to the modules.
void take_line_polarity() {
  float f = 0.0f;
  (void)TPX_get_parameter(act_mod, SCAN_POLARITY, &f);
  const auto word = static_cast<uint16_t>(std::isfinite(f) ? static_cast<int32_t>(f) : 0);
  if (meas_mode == kModeFifoImage && (word & 0x100) == 0) return;
  parameter_value v{};
  v.i = word & 1;
  (void)set_parameter(syst_params, SP_POL_L, v);
}

void show_marker_boxes() {
  const bool on = (fifo_image_module != 0 || module_116 != 0) && fifo_mode != 0 &&
                  fifo_image_mode == 0;
  writer().show(kMarkerBoxes, on);
  writer().show(kMarkerFrames, on);
  const int rout = stored_int(SP_ROUT);
  if (on)
    for (size_t i = 0; i < kMarkerBoxes.size(); ++i)
      writer().value(kMarkerBoxes[i], (rout >> (8 + i)) & 1);
  const bool image = fifo_image_module != 0 && fifo_image_mode != 0;
  for (const BitBox& b : kImageMarkerBoxes) {
    writer().show(b.ctrl, image);
    if (image) writer().value(b.ctrl, (rout >> b.bit) & 1);
  }
  writer().show(SPECPARA_IMG_MARK_FRAME, image);
}

void fill_not_scan_like(bool plain) {
  const int height = qd_flag != 0 && plain                          ? kPlainHeightQd
                     : fifo_image_module != 0 || module_116 != 0 ? kPlainHeightMarkers
                                                                  : kPlainHeight;
  set_height(height);
  // In a FIFO mode the panel is as low as in the plain modes: the close button goes to its
  // bottom, below the marker boxes, not to the place of the scan modes.
  if (!plain) place(SPECPARA_CLOSE, {height - kCloseAbove, kClosePlain.left});
  for (int c : {SPECPARA_POL_L, SPECPARA_POL_F, SPECPARA_POL_P, SPECPARA_LDIV, SPECPARA_PIX_T,
                SPECPARA_EPX_DIV, SPECPARA_PIX, SPECPARA_PIX_CLK, SPECPARA_LDIV2,
                SPECPARA_FLB_NOTE})
    writer().show(c, false);
  if (fifo_mode == 0) {
    show_stored(SPECPARA_XY_GAIN, SP_XY_GAIN);
    show_stored(SPECPARA_ADC_DE, SP_ADC_DE);
    writer().value(SPECPARA_X_AXIS, meas_mode >= kModeFtxy ? 0 : stored_int(SP_X_AXIS));
    show_stored(SPECPARA_DET_TYP, SP_DET_TYP);
    int16_t word = 0;
    (void)tpx::TPX_read_reg(act_mod, kSpecialRawRegister, &word);
    writer().value(SPECPARA_REG, static_cast<int>(static_cast<uint16_t>(word)));
  } else {
    place_mt_rings(kRingsFifo);
    show_mt_ring();
  }
}

void fill_scan_like() {
  writer().show(SPECPARA_PIX, false);
  writer().show(SPECPARA_LDIV2, false);
  show_stored(SPECPARA_POL_P, SP_POL_P);
  show_stored(SPECPARA_LDIV, SP_LDIV);
  const bool borders = meas_mode == kModeScanSyncIn || fifo_mode != 0;
  for (int c : {SPECPARA_POL_L, SPECPARA_POL_F, SPECPARA_POL_P, SPECPARA_LDIV, SPECPARA_PIX_CLK})
    writer().show(c, borders || meas_mode == kModeScanSyncOut);
  if (borders) {
    set_height(fifo_mode != 0 ? kFifoImageHeight : kScanHeight);
    writer().show(SPECPARA_FLB_NOTE, false);
    writer().label(SPECPARA_BORD_U, "Upper border");
    writer().label(SPECPARA_BORD_L, "Left border");
    show_stored(SPECPARA_BORD_U, SP_BORD_U);
    show_stored(SPECPARA_BORD_L, SP_BORD_L);
    writer().dim(SPECPARA_PIX_CLK, false);
    show_stored(SPECPARA_PIX_CLK, SP_PIX_CLK);
    show_pixel_clock_field();
    if (fifo_mode != 0) {
      place_mt_rings(kRingsFifoImage);
      show_mt_ring();
    }
    return;
  }
  // Modes 10 and 11: the two fields hold the flyback counts.
  if (meas_mode == kModeScanSyncOut) {
    set_height(kScanHeight);
    writer().dim(SPECPARA_PIX_CLK, true);
    writer().value(SPECPARA_PIX_CLK, 0);
  } else {
    set_height(kFlybackXHeight);
  }
  writer().label(SPECPARA_BORD_U, "Flyback Y");
  writer().label(SPECPARA_BORD_L, "Flyback X");
  show_stored(SPECPARA_BORD_U, SP_FLB_Y);
  show_stored(SPECPARA_BORD_L, SP_FLB_X);
  // read by value: the definition table is packed
  const double max_y = syst_par_table[SP_FLB_Y].max, max_x = syst_par_table[SP_FLB_X].max;
  writer().attr(SPECPARA_BORD_U, ui::kAttrMaxValue, max_y);
  writer().attr(SPECPARA_BORD_L, ui::kAttrMaxValue, max_x);
  writer().show(SPECPARA_PIX_T, false);
  writer().show(SPECPARA_EPX_DIV, false);
  writer().show(SPECPARA_FLB_NOTE, true);
}

void fill_tpx() {
  const bool plain = scan_mode == 0 && fifo_mode == 0;
  const bool scan_like = scan_mode != 0 || fifo_image_mode != 0;
  place(SPECPARA_CLOSE, plain ? kClosePlain : kCloseScan);
  take_line_polarity();
  int items = 0;
  if (ui::get_num_list_items(p(), SPECPARA_POL_L, &items) == 0 && items == 3)
    writer().delete_items(SPECPARA_POL_L, 2, 1);
  show_stored(SPECPARA_POL_L, SP_POL_L);
  show_stored(SPECPARA_POL_F, SP_POL_F);
  for (int c : {SPECPARA_ROUT, SPECPARA_TAC_EH, SPECPARA_MTCLK, SPECPARA_MTCLK_DIV})
    writer().show(c, false);

  writer().show(SPECPARA_XY_GAIN, plain);
  writer().show(SPECPARA_ADC_DE, plain);
  writer().show(SPECPARA_REG, plain && qd_flag != 0);
  writer().show(SPECPARA_DET_TYP, meas_mode == kModeCamera);
  writer().show(SPECPARA_X_AXIS, plain && meas_mode != kModeCamera);
  writer().dim(SPECPARA_X_AXIS, meas_mode >= kModeFtxy);
  writer().show(SPECPARA_BORD_U, scan_like);
  writer().show(SPECPARA_BORD_L, scan_like);
  show_marker_boxes();

  if (scan_like)
    fill_scan_like();
  else
    fill_not_scan_like(plain);
}

// ---- commits ----
void apply(int16_t id, double value) { (void)spar_apply(id, value); }

// XY gain takes 1, 2 or 4: a 3 reached by stepping goes on to the neighbour beyond it.
int xy_gain_of(int chosen) {
  if (chosen != 3) return chosen;
  return stored_int(SP_XY_GAIN) == 2 ? 4 : 2;
}

void x_axis_changed(int value) {
  const int16_t before = x_scale_194adc;
  apply(SP_X_AXIS, value);
  show_stored(SPECPARA_X_AXIS, SP_X_AXIS);
  if (x_scale_194adc == before) return;
  check_all_measure_mode();
  redisplay = 1;
  initialize_meas_panel(1, 8);
  delete_plots(active_gr, 0, 0);
  invalidate_traces(1, 0);
  if (cur_panel > 0 && disp_mode != 1) init_cur_panel();
}

// The TAC enable hold steps through 2650 / (n + 10), n = 0..255: the increment reaches the
// neighbour on the side of the next n.
void set_tac_hold_increment() {
  const double v = spar_stored(SP_TAC_EH);
  // a value of 0 or less has no step: the increment stays as it was
  if (!(v > 0.0)) return;
  const auto n = static_cast<int>(std::clamp(std::round(2650.0 / v - 10.0), 0.0, 255.0));
  const double f = n < 255 ? 2650.0 / (n + 11) : 2650.0 / (n + 9);
  writer().attr(SPECPARA_TAC_EH, ui::kAttrIncrValue, 1.1 * std::abs(f - v));
}

void raw_register(int value) {
  // A register write in the middle of a run would disturb the measurement.
  if (measure_in_progress == 0)
    (void)tpx::TPX_write_reg(act_mod, kSpecialRawRegister,
                             static_cast<int16_t>(static_cast<uint16_t>(value)));
  int16_t word = 0;
  (void)tpx::TPX_read_reg(act_mod, kSpecialRawRegister, &word);
  writer().value(SPECPARA_REG, static_cast<int>(static_cast<uint16_t>(word)));
}

void marker_bit(int bit, bool on) {
  int rout = stored_int(SP_ROUT) & ~(1 << bit);
  if (on) rout |= 1 << bit;
  apply(SP_ROUT, rout);
}

// The commit of `control`; false for a control that takes no focus afterwards.
bool commit(int panel, int control) {
  const double value = read_ctrl(panel, control);
  const int ivalue = static_cast<int>(std::lround(value));
  for (const ParamCtrl& c : kPlainParamCtrls) {
    if (c.ctrl != control) continue;
    apply(c.id, value);
    show_stored(control, c.id);
    return true;
  }
  for (size_t i = 0; i < kMarkerBoxes.size(); ++i)
    if (kMarkerBoxes[i] == control) {
      marker_bit(static_cast<int>(8 + i), ivalue != 0);
      return true;
    }
  for (const BitBox& b : kImageMarkerBoxes)
    if (b.ctrl == control) {
      marker_bit(b.bit, ivalue != 0);
      return true;
    }
  switch (control) {
    case SPECPARA_POL_L:
      apply(SP_POL_L, value);
      show_stored(control, SP_POL_L);
      if (fifo_image_module != 0) init_fifo_scan_leds();
      return true;
    case SPECPARA_XY_GAIN:
      apply(SP_XY_GAIN, xy_gain_of(ivalue));
      show_stored(control, SP_XY_GAIN);
      return true;
    case SPECPARA_X_AXIS: x_axis_changed(ivalue); return true;
    case SPECPARA_REG: raw_register(ivalue); return true;
    case SPECPARA_CLOSE: (void)ui::hide_panel(panel); return false;
    case SPECPARA_TAC_EH:
      apply(SP_TAC_EH, value);
      show_stored(control, SP_TAC_EH);
      set_tac_hold_increment();
      return true;
    case SPECPARA_PIX_T:
      apply(SP_PIX_T, value);
      show_pixel_time();
      return true;
    case SPECPARA_BORD_U:
    case SPECPARA_BORD_L: {
      const bool upper = control == SPECPARA_BORD_U;
      const int16_t id = scan_field_is_border() ? (upper ? SP_BORD_U : SP_BORD_L)
                                                : (upper ? SP_FLB_Y : SP_FLB_X);
      apply(id, value);
      show_stored(control, id);
      return true;
    }
    case SPECPARA_PIX_CLK:
      apply(SP_PIX_CLK, value);
      show_stored(control, SP_PIX_CLK);
      init_fifo_scan_leds();
      show_pixel_clock_field();
      return true;
    default: return false;
  }
}

}  // namespace

void init_specpara_panel() {
  if (measure_in_progress != 0 || specpara_panel <= 0) return;
  if (evt_module != 0)
    fill_evt();
  else
    fill_tpx();
}

int InitSpecParaCallback(int /*panel*/, int /*control*/, int event, void* /*data*/, int /*e1*/,
                         int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  if (specpara_panel < 1) register_special_params_callbacks();
  panel_open o;
  o.handle = &specpara_panel;
  o.file = kSparPanelFile;
  o.resource = SPECPARA;
  o.resource_name = "SPECPARA";
  o.slot = kSlotSpecpar;
  o.geometry = SavedGeometry::kPositionOnly;
  o.adapt = adapt;
  o.fill = init_specpara_panel;
  const int rc = open_panel(o);
  if (rc == 0) set_panel_title(specpara_panel, "Special Parameters", 0);
  return rc;
}

int SpecPara_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/,
                      int /*e2*/) {
  panel_common_events(panel, event, false);
  if (event == ui::kEventGotFocus) init_specpara_panel();
  return 0;
}

int SpecParaCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/,
                         int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  if (!commit(panel, control)) return 0;
  check_set_panel();
  PanelWriter(panel).focus(control);
  return 0;
}

void set_special_marker(int marker, int on) {
  if (specpara_panel <= 0 || marker < 0 || marker > 3) return;
  writer().value(kMarkerBoxes[static_cast<size_t>(marker)], on != 0 ? 1 : 0);
  if (marker == 3) writer().value(SPECPARA_IMG_MARK11, on != 0 ? 1 : 0);
}

void register_special_params_callbacks() {
  ui::register_callback("SpecPara_Callback", SpecPara_Callback);
  ui::register_callback("SpecParaCtrlCallback", SpecParaCtrlCallback);
  ui::register_callback("MTCtrlCallback", MTCtrlCallback);
}

}  // namespace tpxm
