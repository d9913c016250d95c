// The main panel's time, CFD, TAC and SYNC groups and the digital ADC zoom controls.
#include "app/measure/main_panel_controls.h"

#include <array>
#include <cstdint>

#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/datadisplay/data_display.h"
#include "app/display/display_attributes.h"
#include "app/display/graph_axes.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/step_device.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_panel.h"
#include "app/shell/panel_handles.h"
#include "app/shell/tpx_status.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// One item of a selector: the system parameter it stands for and the System Parameters panel's
// control for it.
struct ParaItem {
  int16_t id;
  // 0 where the layout has no such control; the setters then leave the System Parameters panel
  // alone.
  int spar_ctrl;
};

// Time selector, by index: TPX layout and EVT layout of the System Parameters panel.
inline constexpr std::array<ParaItem, 3> kTimeTpx{{
    {SP_COL_T, SPAR_COL_T}, {SP_DIS_T, SPAR_DIS_T}, {SP_REP_T, SPAR_REP_T}}};
// Same parameters in the same order as kTimeTpx; just the controls differ. prepare_time_para
// relies on this and uses the TPX table for both layouts.
inline constexpr std::array<ParaItem, 3> kTimeEvt{{
    {SP_COL_T, DSPAR_COL_T}, {SP_DIS_T, DSPAR_DIS_T}, {SP_REP_T, DSPAR_REP_T}}};

// CFD selector of the TPX modules.
inline constexpr std::array<ParaItem, 4> kCfdTpx{{
    {SP_CFD_LL, SPAR_CFD_LL}, {SP_CFD_LH, SPAR_CFD_LH}, {SP_CFD_ZC, SPAR_CFD_ZC},
    {SP_CFD_HF, SPAR_CFD_HF}}};
// CFD selector of the EVT modules: the thresholds and zero-cross levels of the inputs CFD1 to
// CFD4 are kept in system parameters named after the TPX front end (SP_CFD_ZC holds the CFD3
// threshold, SP_TAC_LH the CFD4 zero-cross level, ...).
inline constexpr std::array<ParaItem, 8> kCfdEvt{{
    {SP_CFD_LL, DSPAR_CFD1_TH}, {SP_CFD_LH, DSPAR_CFD2_TH}, {SP_CFD_ZC, DSPAR_CFD3_TH},
    {SP_CFD_HF, DSPAR_CFD4_TH}, {SP_SYN_ZC, DSPAR_CFD1_ZC}, {SP_SYN_HF, DSPAR_CFD2_ZC},
    {SP_SYN_FQ, DSPAR_CFD3_ZC}, {SP_TAC_LH, DSPAR_CFD4_ZC}}};

// TAC selector: every item on TPX modules; EVT modules have items 0 and 2 only (0 marks the
// others).
inline constexpr std::array<ParaItem, 5> kTacTpx{{
    {SP_TAC_R, SPAR_TAC_R}, {SP_TAC_G, SPAR_TAC_G}, {SP_TAC_OF, SPAR_TAC_OF},
    {SP_TAC_LL, SPAR_TAC_LL}, {SP_TAC_LH, SPAR_TAC_LH}}};
// The positions match kTacTpx, so a selector item means the same parameter in both tables wherever
// EVT has it.
inline constexpr std::array<ParaItem, 5> kTacEvt{{
    {SP_TAC_R, DSPAR_TAC_R}, {0, 0}, {SP_TAC_OF, DSPAR_TAC_OF}, {0, 0}, {0, 0}}};

constexpr int kTacRangeItem = 0, kTacGainItem = 1, kTacOffsetItem = 2;
constexpr int kSyncDividerItem = 0;

bool evt_layout() { return evt_module != 0; }
// Both tests are needed: the flag tells whether the panel is shown, the handle whether it exists.
// The zoom functions test just the handle and so also update a hidden panel.
bool spar_shown() { return spar_visible != 0 && spar_panel > 0; }

// The item `item` of `table`, or null outside it.
template <size_t N>
const ParaItem* item_of(const std::array<ParaItem, N>& table, int item) {
  // Selector values go in unchecked, so an index of -1, as when nothing could be read, yields null
  // and the caller returns.
  if (item < 0 || item >= static_cast<int>(N)) return nullptr;
  return &table[static_cast<size_t>(item)];
}

// Callers read a parameter back after setting it and show that value, so the panels display what
// was stored and not what was typed.
float stored_float(int16_t id) { return read_parameter(syst_params, id).f; }
int32_t stored_int(int16_t id) { return read_parameter(syst_params, id).i; }

void apply_float(int16_t id, double value) {
  // The member written must fit the parameter's type: a float parameter through apply_float, an
  // integer one through apply_int.
  parameter_value v{};
  v.f = static_cast<float>(value);
  (void)set_system_parameter(id, v);
}
void apply_int(int16_t id, int32_t value) {
  parameter_value v{};
  v.i = value;
  (void)set_system_parameter(id, v);
}

int ctrl_value(int panel, int ctrl) {
  // The start value 0 remains if the control delivers nothing, and it then counts as the first
  // selector item.
  int v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
double ctrl_double(int panel, int ctrl) {
  double v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
void show_float(int panel, int ctrl, float value) {
  (void)ui::set_ctrl_val(panel, ctrl, static_cast<double>(value));
}
void show_int(int panel, int ctrl, int value) { (void)ui::set_ctrl_val(panel, ctrl, value); }
void set_attr(int panel, int ctrl, int attr, const ui::Value& v) {
  (void)ui::set_ctrl_attr(panel, ctrl, attr, v);
}
void set_visible(int panel, int ctrl, bool on) { set_attr(panel, ctrl, ui::kAttrVisible, on ? 1 : 0); }
void set_dimmed(int panel, int ctrl, bool on) { set_attr(panel, ctrl, ui::kAttrDimmed, on ? 1 : 0); }
bool is_visible(int panel, int ctrl) {
  int v = 0;
  // A failed query counts as not visible.
  return ui::get_ctrl_attr(panel, ctrl, ui::kAttrVisible, &v) == 0 && v != 0;
}
bool panel_visible(int panel) {
  int v = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
}

// A field back to a single float in floating-point format with increment 1.
void reset_field(int ctrl) {
  // One field serves all items of a group, so the type, format and increment left by the
  // previously selected item have to be undone before the next is shown.
  set_attr(meas_panel, ctrl, ui::kAttrDataType, ui::kTypeFloat);
  set_attr(meas_panel, ctrl, ui::kAttrFormat, ui::kFormatFloating);
  set_attr(meas_panel, ctrl, ui::kAttrIncrValue, 1.0);
}
void integer_field(int ctrl) {
  // Meant to follow reset_field, whose increment of 1 it keeps.
  set_attr(meas_panel, ctrl, ui::kAttrDataType, ui::kTypeInt);
  set_attr(meas_panel, ctrl, ui::kAttrFormat, ui::kFormatDecimal);
}

int cfd_selector() {
  // Each layout has a selector control of its own, and the value must be read from the one in use;
  // the EVT test goes first and overrides tpx_x30.
  if (evt_layout()) return MAIN_CFD_EVT_SEL;
  return tpx_x30 != 0 ? MAIN_CFD_X30_SEL : MAIN_CFD_SEL;
}
int sync_selector() { return tpx_x30 != 0 ? MAIN_SYNC_X30_SEL : MAIN_SYNC_SEL; }

// The 3D windows re-derived for the changed parameter.
void rederive_3d_windows() {
  check_all_measure_mode();
  update_all_3dtraces(0, 0);
}

// After a repeat-time change outside the photon-stream modes.
void refresh_after_repeat_time() {
  rederive_3d_windows();
  if (meas_mode == kModeFtt) {
    initialize_meas_panel(-1, 8);
    invalidate_3dtraces(-1, 0);
    display_all_traces();
  }
  // The rest concerns the 2D graph: its x axis and attributes are redone, while the plots stay if
  // a measurement is running.
  if (disp3d != 0) return;
  set_x_axis(active_gr->panel, 13);
  // A zoom level outside the table falls back to entry 0, since it is used as an index.
  const int level = zoomlevel >= 0 && zoomlevel < kZoomLevels ? zoomlevel : 0;
  get_display_attributes(&disp_attr[static_cast<size_t>(level)], active_gr);
  if (measure_in_progress != 0) return;
  delete_plots(active_gr, 0, 0);
  redisplay = 1;
  if (meas_mode == kModeFit && display_statistics != 0) view_statistics();
}

// A display-time change while a photon-stream run owes a display: the shown data are dropped.
void drop_owed_display() {
  // The pending-data flag is cleared first, so the data measured with the old display time are not
  // drawn later.
  if (measure_data_available != 0) {
    measure_data_available = 0;
    if (active_gr->cursors_on != 0 && D2_disp_mode != 1) init_cur_panel();
  }
  delete_plots(active_gr, 0, 1);
  if (panel_visible(stat_panel)) (void)ui::hide_panel(stat_panel);
  if (panel_visible(fstat_panel)) (void)ui::hide_panel(fstat_panel);
  set_visible(meas_panel, MAIN_STAT, false);
  // Cleared together with hiding the panels; otherwise a later refresh would find
  // display_statistics set and call view_statistics again.
  display_fit_stat = 0;
  display_statistics = 0;
}

// After a TAC range or gain change, or a zoom change.
void refresh_after_tac() {
  rederive_3d_windows();
  initialize_meas_panel(-1, 8);
  redisplay = 1;
  // During a measurement just the redisplay request is left standing; existing plots and traces
  // are dropped when none is running.
  if (measure_in_progress == 0) {
    if (disp3d == 0)
      delete_plots(active_gr, 0, 0);
    else
      invalidate_3dtraces(-1, 0);
    if ((meas_mode <= kModeOsci || fifo_mode != 0) && display_statistics != 0) view_statistics();
  }
  // These two values are shown again from the parameter set because they belong to the changed TAC
  // setting. In the EVT layout the panel's own controls are left untouched.
  if (!evt_layout() && spar_shown()) {
    show_float(spar_panel, SPAR_TAC_TC, stored_float(SP_TAC_TC));
    show_float(spar_panel, SPAR_TAC_TD, stored_float(SP_TAC_TD));
  }
}

// The TAC range increment that follows the range.
double tac_range_increment(float range) {
  // The limits belong to the lower step: 5e-6 gives 3e-8, exactly 4e-6 gives 2e-8, and 2e-6 or
  // less gives 1e-8.
  if (range > 4e-6f) return 3e-8;
  if (range > 2e-6f) return 2e-8;
  return 1e-8;
}

// The offset increment with the zoom on or off.
double zoom_offset_increment() { return zoom_on != 0 ? 0.1 : 1.0; }

// The sync divider: a typed value in its list is taken; between entries it moves one entry
// toward the typed value.
void apply_sync_divider() {
  const int32_t current = stored_int(SP_SYN_FD);
  // the position of the current value: the set reports its table row until it was first set
  int index = i_discrete_index(syst_params, SP_SYN_FD, current);
  // In a list 1, 2, 4, 8 with 4 set, typing 8 takes 8, typing 5 moves up to 8 and typing 3 moves
  // down to 2. This makes the field's increment of 1 step from entry to entry.
  const int typed = ctrl_value(meas_panel, MAIN_SYNC_VAL);
  const int found = i_discrete_index(syst_params, SP_SYN_FD, typed);
  if (found >= 0)
    index = found;
  else if (typed > current)
    ++index;
  else if (typed < current)
    --index;
  // Stepping down from the first entry gives -1, which is skipped, so the divider stays as it is.
  if (index >= 0) (void)set_parameter_index(syst_params, SP_SYN_FD, index);
  // The index call works on the parameter set alone; the chosen value then takes the same way
  // through set_system_parameter as the other parameters.
  apply_int(SP_SYN_FD, stored_int(SP_SYN_FD));
}

// The zoom controls shown from SP_ADC_ZOOM, dimmed or hidden where the zoom is impossible.
void refresh_zoom_controls() {
  // Bit 4 of the parameter is the zoom switch and the low four bits are the offset: 21 is 16 + 5,
  // so zoom on with offset 5.
  const int32_t zoom = stored_int(SP_ADC_ZOOM);
  const int on = (zoom & 16) != 0 ? 1 : 0;
  const bool spar = spar_panel > 0;
  // Made visible first, because hide_zoom_controls may have hidden it earlier.
  set_visible(meas_panel, MAIN_DZOOM, true);
  show_int(meas_panel, MAIN_DZOOM, on);
  show_int(meas_panel, MAIN_ZOFFS, zoom & 15);
  if (spar) {
    show_int(spar_panel, SPAR_DZOOM, on);
    show_int(spar_panel, SPAR_ZOFFS, zoom & 15);
  }
  // The zoom needs a known ADC resolution of at most 10 bits, no photon-stream mode and
  // x_scale_194adc at 0. A bit count of 0 is treated as impossible too.
  const bool impossible =
      no_of_adc_bits > 10 || no_of_adc_bits == 0 || fifo_mode != 0 || x_scale_194adc != 0;
  if (impossible) {
    // The switch stays visible but dimmed and still shows the stored state, while the offset field
    // is hidden. The System Parameters panel dims all three controls instead.
    set_dimmed(meas_panel, MAIN_DZOOM, true);
    set_visible(meas_panel, MAIN_ZOFFS_LABEL, false);
    set_visible(meas_panel, MAIN_ZOFFS, false);
    if (spar)
      for (int c : {SPAR_DZOOM, SPAR_ZOFFS_LABEL, SPAR_ZOFFS}) set_dimmed(spar_panel, c, true);
    return;
  }
  set_dimmed(meas_panel, MAIN_DZOOM, false);
  if (spar) set_dimmed(spar_panel, SPAR_DZOOM, false);
  // The offset has a meaning just while the zoom is on: the main panel hides it otherwise, the
  // System Parameters panel dims it.
  set_visible(meas_panel, MAIN_ZOFFS_LABEL, on != 0);
  set_visible(meas_panel, MAIN_ZOFFS, on != 0);
  if (spar) {
    set_dimmed(spar_panel, SPAR_ZOFFS_LABEL, on == 0);
    set_dimmed(spar_panel, SPAR_ZOFFS, on == 0);
  }
}

// Zoom controls for modules whose ADC cannot zoom, or with the TAC group not shown.
void hide_zoom_controls() {
  if (is_visible(meas_panel, MAIN_DZOOM))
    for (int c : {MAIN_DZOOM, MAIN_ZOFFS_LABEL, MAIN_ZOFFS}) set_visible(meas_panel, c, false);
  // When the TAC group is merely not shown but the ADC can zoom, new_adc_module is not 0 and the
  // System Parameters panel keeps its controls.
  if (spar_panel > 0 && evt_module == 0 && new_adc_module == 0 &&
      is_visible(spar_panel, SPAR_DZOOM))
    for (int c : {SPAR_DZOOM, SPAR_ZOFFS_LABEL, SPAR_ZOFFS}) set_visible(spar_panel, c, false);
}

}  // namespace

void prepare_time_para(int which) {
  // The TPX table is enough here because the parameter ids are the same in both layouts and no
  // System Parameters control is touched.
  const ParaItem* p = item_of(kTimeTpx, which);
  if (p == nullptr) return;
  SetCtrlValPrec(meas_panel, MAIN_TIME_VAL, stored_float(p->id));
  // From kModeScanSyncIn upwards, except for the camera mode, the display and repeat times are
  // locked unless moments or a photon-stream mode is on. The collection time, index 0, stays
  // editable in every mode.
  const bool dim = meas_mode >= kModeScanSyncIn && meas_mode != kModeCamera && moments_mode == 0 &&
                   which != 0 && fifo_mode == 0;
  set_dimmed(meas_panel, MAIN_TIME_VAL, dim);
}

void set_time_para(double value) {
  // Stays -1 when the index cannot be read, and item_of then ends the call before anything is
  // changed.
  int which = -1;
  (void)ui::get_ctrl_index(meas_panel, MAIN_TIME_SEL, &which);
  const ParaItem* p = item_of(evt_layout() ? kTimeEvt : kTimeTpx, which);
  if (p == nullptr) return;
  if (which == 0) c_count = 65535;
  if (which == 2) r_count = 65535;
  // Kept before the parameter is applied, because the setter may change rep_time even when another
  // time was edited. The moments windows at the end are updated on any difference.
  const float old_rep_time = rep_time;
  apply_float(p->id, value);
  const float applied = stored_float(p->id);
  SetCtrlValPrec(meas_panel, MAIN_TIME_VAL, applied);
  if (spar_shown()) SetCtrlValPrec(spar_panel, p->spar_ctrl, applied);

  // In photon-stream modes the display time decides how many photons are read at once, so that
  // limit is computed again. Data are dropped if a running measurement has display_data at 0.
  if (which == 1 && fifo_mode != 0) {
    calc_max_ph_read();
    if (display_data == 0 && measure_in_progress != 0) drop_owed_display();
  }
  if (which == 2 && fifo_mode == 0) refresh_after_repeat_time();
  // In flow modes a new collection time changes the time scale of the sequence, so the 3D windows
  // are derived again. Traces are redrawn when no measurement is running.
  if (which == 0 && flow_mode != 0) {
    rederive_3d_windows();
    initialize_meas_panel(-1, 8);
    if (measure_in_progress == 0) {
      invalidate_3dtraces(-1, 0);
      delete_plots(active_gr, 0, 0);
      display_all_traces();
    }
  }
  if (moments_mode != 0 && rep_time != old_rep_time) update_mom_wnd(-1, 1);
}

void prepare_cfd_para(int item) {
  const ParaItem* p = evt_layout() ? item_of(kCfdEvt, item) : item_of(kCfdTpx, item);
  if (p == nullptr) return;
  double incr = 1.0;
  // The EVT thresholds, items 0 to 3, and the first item of an x30 module step by 2; the
  // zero-cross levels and the rest step by 1.
  if (evt_layout() ? item <= 3 : (item == 0 && tpx_x30 != 0)) incr = 2.0;
  set_attr(meas_panel, MAIN_CFD_VAL, ui::kAttrIncrValue, incr);
  show_float(meas_panel, MAIN_CFD_VAL, stored_float(p->id));
}

void set_cfd_para(double value) {
  // The selector's value is the table index, so it must be read from the same selector that
  // prepare_cfd_para was called for.
  const int item = ctrl_value(meas_panel, cfd_selector());
  const ParaItem* p = evt_layout() ? item_of(kCfdEvt, item) : item_of(kCfdTpx, item);
  if (p == nullptr) return;
  apply_float(p->id, value);
  const float applied = stored_float(p->id);
  show_float(meas_panel, MAIN_CFD_VAL, applied);
  if (spar_shown()) show_float(spar_panel, p->spar_ctrl, applied);
}

// Shows a value without setting the parameter. The main panel's field changes just when its
// selector stands on the stepped item, 0 for the lower limit or 2 for the zero cross, so another
// item's value is not overwritten.
void update_step_para_ctrls(float value) {
  const int item = ctrl_value(meas_panel, tpx_x30 != 0 ? MAIN_CFD_X30_SEL : MAIN_CFD_SEL);
  const bool limit_low = stepping_para_id == 1;
  const int spar_ctrl = limit_low ? SPAR_CFD_LL : SPAR_CFD_ZC;
  if (item == (limit_low ? 0 : 2)) show_float(meas_panel, MAIN_CFD_VAL, value);
  if (spar_shown()) show_float(spar_panel, spar_ctrl, value);
}

void prepare_tac_para(int item) {
  // Done before the switch, so an unknown item leaves a plain float field with its old value.
  reset_field(MAIN_TAC_VAL);
  switch (item) {
    case kTacRangeItem: {
      set_attr(meas_panel, MAIN_TAC_VAL, ui::kAttrFormat, ui::kFormatScientific);
      double incr = 1e-8;
      if (evt_layout()) {
        // one step of the EVT range is the time bin times twice the curve length
        float bin = 0.0f;
        (void)TPX_get_parameter(act_mod, TAC_ENABLE_HOLD, &bin);
        // The bin is scaled by 1e-12 to seconds: a bin of 4 with block_length 4096 gives 4e-12 * 2
        // * 4096, about 3.3e-8 s.
        incr = static_cast<double>(bin) * 1e-12 * 2.0 * block_length;
      }
      set_attr(meas_panel, MAIN_TAC_VAL, ui::kAttrIncrValue, incr);
      break;
    }
    case kTacGainItem: integer_field(MAIN_TAC_VAL); break;
    case kTacOffsetItem: {
      // With long_serdac the step is 100 / 255, about 0.39, one of 255 equal parts of 100.
      // Otherwise it is 0.1 with the zoom on and 1 with it off.
      const double incr = long_serdac != 0 ? 100.0 / 255.0 : zoom_offset_increment();
      set_attr(meas_panel, MAIN_TAC_VAL, ui::kAttrIncrValue, incr);
      break;
    }
    case 3:
    case 4: break;
    default: return;
  }
  // The switch let through items 0 to 4 alone, so the index is valid. The ids suit the EVT layout
  // too, because its items keep the same positions.
  const ParaItem& p = kTacTpx[static_cast<size_t>(item)];
  if (item == kTacGainItem)
    show_int(meas_panel, MAIN_TAC_VAL, stored_int(p.id));
  else
    show_float(meas_panel, MAIN_TAC_VAL, stored_float(p.id));
}

void set_tac_para(int zoom_only) {
  const int item = ctrl_value(meas_panel, MAIN_TAC_SEL);
  // A zoom change writes no TAC value; it adjusts the offset increment and refreshes the display.
  // In the EVT layout the argument has no effect and the selected item is applied as usual.
  if (zoom_only != 0 && !evt_layout()) {
    const double incr = zoom_offset_increment();
    if (item == kTacOffsetItem) set_attr(meas_panel, MAIN_TAC_VAL, ui::kAttrIncrValue, incr);
    if (spar_shown()) set_attr(spar_panel, SPAR_TAC_OF, ui::kAttrIncrValue, incr);
    refresh_after_tac();
    return;
  }
  const ParaItem* p = evt_layout() ? item_of(kTacEvt, item) : item_of(kTacTpx, item);
  // The second test catches the empty EVT entries, whose id 0 must not reach the setter.
  if (p == nullptr || p->spar_ctrl == 0) return;
  if (item == kTacGainItem) {
    const int gain = ctrl_value(meas_panel, MAIN_TAC_VAL);
    // A negative gain is not applied; the field is then put back to the stored value below.
    if (gain >= 0) apply_int(p->id, gain);
    const int applied = stored_int(p->id);
    show_int(meas_panel, MAIN_TAC_VAL, applied);
    if (spar_shown()) show_int(spar_panel, p->spar_ctrl, applied);
  } else {
    apply_float(p->id, ctrl_double(meas_panel, MAIN_TAC_VAL));
    const float applied = stored_float(p->id);
    show_float(meas_panel, MAIN_TAC_VAL, applied);
    if (spar_shown()) show_float(spar_panel, p->spar_ctrl, applied);
    // The step follows the range that was stored, not the typed one. The EVT layout keeps the step
    // prepare_tac_para derived from the time bin.
    if (item == kTacRangeItem && !evt_layout()) {
      const double incr = tac_range_increment(applied);
      set_attr(meas_panel, MAIN_TAC_VAL, ui::kAttrIncrValue, incr);
      if (spar_shown()) set_attr(spar_panel, SPAR_TAC_R, ui::kAttrIncrValue, incr);
    }
  }
  // Offset and limits end here; the range and the gain go on to derive the 3D windows again.
  if (item != kTacRangeItem && item != kTacGainItem) return;
  refresh_after_tac();
}

void prepare_sync_para(int item) {
  reset_field(MAIN_SYNC_VAL);
  // With long_serdac the third entry stands for SP_SYN_FQ instead of SP_SYN_HF. set_sync_para
  // makes the same choice, and both must agree or the field would show one parameter and set
  // another.
  if (item == 2 && long_serdac != 0) item = 3;
  switch (item) {
    case kSyncDividerItem:
      integer_field(MAIN_SYNC_VAL);
      show_int(meas_panel, MAIN_SYNC_VAL, stored_int(SP_SYN_FD));
      break;
    case 1: show_float(meas_panel, MAIN_SYNC_VAL, stored_float(SP_SYN_ZC)); break;
    case 2: show_float(meas_panel, MAIN_SYNC_VAL, stored_float(SP_SYN_HF)); break;
    case 3:
      show_float(meas_panel, MAIN_SYNC_VAL, stored_float(SP_SYN_FQ));
      if (tpx_x30 != 0) set_attr(meas_panel, MAIN_SYNC_VAL, ui::kAttrIncrValue, 2.0);
      break;
    default: break;
  }
}

void set_sync_para() {
  const int item = ctrl_value(meas_panel, sync_selector());
  ParaItem p{};
  switch (item) {
    // The divider alone has a control in the EVT layout, so its control depends on the layout; the
    // other items use the TPX controls.
    case kSyncDividerItem: p = {SP_SYN_FD, evt_layout() ? DSPAR_SYN_FD : SPAR_SYN_FD}; break;
    case 1: p = {SP_SYN_ZC, SPAR_SYN_ZC}; break;
    case 2: p = long_serdac != 0 ? ParaItem{SP_SYN_FQ, SPAR_SYN_FQ} : ParaItem{SP_SYN_HF, SPAR_SYN_HF}; break;
    case 3: p = {SP_SYN_FQ, SPAR_SYN_FQ}; break;
    default: return;
  }
  // The divider goes its own way because it is an integer restricted to a list, while the other
  // items take the typed number as a float.
  if (item == kSyncDividerItem) {
    apply_sync_divider();
    const int applied = stored_int(p.id);
    show_int(meas_panel, MAIN_SYNC_VAL, applied);
    if (spar_shown() && p.spar_ctrl != 0) show_int(spar_panel, p.spar_ctrl, applied);
    return;
  }
  apply_float(p.id, ctrl_double(meas_panel, MAIN_SYNC_VAL));
  const float applied = stored_float(p.id);
  show_float(meas_panel, MAIN_SYNC_VAL, applied);
  if (spar_shown()) show_float(spar_panel, p.spar_ctrl, applied);
}

int ZoffsCallback(int panel, int control, int event, void*, int, int) {
  if (event != ui::kEventCommit) return 0;
  const int offset = ctrl_value(panel, control);
  // Entering an offset also switches the zoom on: 5 is stored as 21. The mask keeps a larger
  // number out of the switch bit, so 18 becomes offset 2.
  apply_int(SP_ADC_ZOOM, (offset & 15) | 16);
  // Called after the new zoom word is applied, because the offset increment and the display depend
  // on the zoom state.
  set_tac_para(1);
  const int32_t zoom = stored_int(SP_ADC_ZOOM);
  show_int(meas_panel, MAIN_ZOFFS, zoom & 15);
  if (spar_shown()) show_int(spar_panel, SPAR_ZOFFS, zoom & 15);
  return 0;
}

int DzoomCallback(int panel, int control, int event, void*, int, int) {
  if (event == ui::kEventCommit) {
    // Starts from the stored word so that the offset survives switching: 21 becomes 5 when turned
    // off and 21 again when turned on.
    int32_t zoom = stored_int(SP_ADC_ZOOM);
    if (ctrl_value(panel, control) != 0)
      zoom |= 16;
    else
      zoom &= ~16;
    apply_int(SP_ADC_ZOOM, zoom);
    set_tac_para(1);
  } else if (event == kEventZoomSetup) {
    // The setup event changes no parameter. It hides the controls when the ADC cannot zoom or the
    // TAC group is not shown, and otherwise goes on to the refresh that a commit ends with as
    // well.
    if (new_adc_module == 0 || (AppAttr.main_panel_groups & 1) == 0) {
      hide_zoom_controls();
      return 0;
    }
  } else {
    return 0;
  }
  refresh_zoom_controls();
  return 0;
}

}  // namespace tpxm
