// The input configuration panel of EVT modules: opening, the fill by mode group, hardware
// histogramming and FIFO image mode, and the commits of its switches, boxes and rings.
#include "app/panels/inpconf_panel.h"

#include <cstdint>
#include <string>

#include "app/analysis/photon_state.h"
#include "app/display/trace_display.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/panels/evt_inputs.h"
#include "app/panels/evt_spar_controls.h"
#include "app/panels/spar_mode_change.h"
#include "app/panels/spar_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// The rows of one TDC from its first control ids: enable boxes, edge boxes, function rings and
// row labels each hold ten consecutive ids.
constexpr inpconf_row_ctrls rows_from(int enable, int edge, int function, int label) {
  inpconf_row_ctrls r{};
  for (int i = 0; i < 10; ++i) {
    r.enable[size_t(i)] = enable + i;
    r.edge[size_t(i)] = edge + i;
    r.function[size_t(i)] = function + i;
    r.label[size_t(i)] = label + i;
  }
  return r;
}

constexpr std::array<int, 2> kActiveSwitch = {INPCONF_TDC1_ACTIVE, INPCONF_TDC2_ACTIVE};
constexpr std::array<int, 2> kTtlSwitch = {INPCONF_TDC1_TTL, INPCONF_TDC2_TTL};

constexpr int kGroupAbsTime = 0x20, kGroupTcspc = 0x40, kGroupMultiscaler = 0x80;
constexpr int kHardHistBit = 0x1000;
constexpr int kCfd2 = 9;          // channel index of CFD input 2
constexpr int kLastTtl = 7;

// The paired-input layout: the second index of each TTL pair follows the first (0+1, 2+3,
// 4+5, 7+6); the other indices have no partner.
constexpr int partner_of(int index) {
  switch (index) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 3;
    case 3: return 2;
    case 4: return 5;
    case 5: return 4;
    case 6: return 7;
    case 7: return 6;
    default: return -1;
  }
}
constexpr bool is_mirrored(int index) {
  return index == 1 || index == 3 || index == 5 || index == 6;
}

bool paired() { return evt_dither == kEvt136; }
bool hard_hist() { return evt_hard_hist != 0; }
int group() { return evt_mode & ~kHardHistBit; }
bool tcspc() { return group() == kGroupTcspc; }

int p() { return inpconf_panel; }
PanelWriter writer() { return PanelWriter(inpconf_panel); }
void indicator(int ctrl, bool on) {
  writer().attr(ctrl, ui::kAttrCtrlMode, on ? ui::kModeIndicator : ui::kModeHot);
}
int read(int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_val(p(), ctrl, &v);
  return v;
}
bool dimmed(int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_attr(p(), ctrl, ui::kAttrDimmed, &v);
  return v != 0;
}

int sp_int(int16_t id) { return spar_stored_int(id); }
// A word of the active module's parameter set.
uint32_t mp_word(int16_t id) {
  if (act_mod < 0 || act_mod >= kModuleSlots || mod_par[size_t(act_mod)] == nullptr) return 0;
  return static_cast<uint32_t>(read_parameter(mod_par[size_t(act_mod)], id).i);
}
void apply_word(int16_t id, uint32_t word) {
  parameter_value v{};
  v.i = static_cast<int32_t>(word);
  (void)set_system_parameter(id, v);
}

uint32_t bit_of(int tdc, int index) { return 1u << (index + 12 * tdc); }
bool tdc_active(int tdc) { return (sp_int(SP_MEM_BANK) & (2 << tdc)) != 0; }
bool tdc_ttl(int tdc) { return (sp_int(SP_DET_TYP) & (2 << tdc)) != 0; }

void dim_row(int tdc, int index, bool d) {
  const inpconf_row_ctrls& r = inpconf_rows[size_t(tdc)];
  writer().dim({r.enable[size_t(index)], r.edge[size_t(index)], r.function[size_t(index)]}, d);
}

// The rows of a TDC dimmed by its state; the mirrored rows of the paired layout stay dimmed.
void dim_rows(int tdc) {
  const bool active = tdc_active(tdc);
  const bool ttl = tdc_ttl(tdc);
  writer().dim(kTtlSwitch[size_t(tdc)], !active);
  for (int i = 0; i <= kLastTtl; ++i)
    if (!(paired() && is_mirrored(i))) dim_row(tdc, i, !(active && ttl));
  for (int i = 8; i <= kCfd2; ++i) dim_row(tdc, i, !(active && !ttl));
}

// The TDC 2 reference row of TCSPC mode: TTL index 7 on TTL inputs, else CFD input 2.
int tcspc_reference_index() { return tdc_ttl(1) ? kLastTtl : kCfd2; }

void set_operability() {
  const bool locked_tcspc = tcspc() && !hard_hist();
  indicator(INPCONF_TDC1_TTL, tcspc());
  indicator(INPCONF_TDC2_ACTIVE, locked_tcspc);
  for (const inpconf_row_ctrls& r : inpconf_rows)
    for (int i = 0; i < 10; ++i) {
      indicator(r.enable[size_t(i)], false);
      indicator(r.function[size_t(i)], false);
    }
  if (!(locked_tcspc || hard_hist())) return;
  auto lock = [](int tdc, int index) {
    indicator(inpconf_rows[size_t(tdc)].enable[size_t(index)], true);
    indicator(inpconf_rows[size_t(tdc)].function[size_t(index)], true);
  };
  if (!paired()) {
    lock(1, kCfd2);
    return;
  }
  lock(1, tdc_ttl(1) ? kLastTtl : kCfd2);
  if (tdc_ttl(0)) lock(0, kLastTtl);
}

// ---- ring items ----

constexpr const char* kInput = "Input";
constexpr const char* kReference = "Reference";

int ring(int tdc, int index) { return inpconf_rows[size_t(tdc)].function[size_t(index)]; }
void add_item(int tdc, int index, const char* text, int value) {
  writer().insert_item(ring(tdc, index), -1, text, value);
}
void reference_only(int tdc, int index) {
  writer().clear_items(ring(tdc, index));
  add_item(tdc, index, kReference, kInputReference);
}
void add_clocks(int tdc, int index, bool frame) {
  if (frame) add_item(tdc, index, "Frame Clk", kInputFrameClk);
  add_item(tdc, index, "Line Clk", kInputLineClk);
  add_item(tdc, index, "Pixel Clk", kInputPixelClk);
}

void tcspc_image_items() {
  const bool d = dimmed(ring(1, kCfd2));
  for (int i = 0; i <= kLastTtl; ++i) {
    if (!d) writer().replace_item(ring(0, i), 0, "Not used", kInputPhotons);
    add_clocks(0, i, true);
  }
  for (int i = 0; i < kLastTtl; ++i) {
    if (d) {
      add_clocks(1, i, true);
    } else {
      writer().replace_item(ring(1, i), 0, "Frame Clk", kInputFrameClk);
      add_clocks(1, i, false);
    }
  }
}

void fill_ring_items() {
  const int g = group();
  if (g != kGroupAbsTime && g != kGroupTcspc && g != kGroupMultiscaler) return;
  const bool image = fifo_image_mode != 0;
  const bool multiscaler_refs = g == kGroupMultiscaler && !hard_hist();
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 10; ++i) {
      writer().clear_items(ring(t, i));
      add_item(t, i, kInput, kInputPhotons);
      if (multiscaler_refs) add_item(t, i, kReference, kInputReference);
    }
  if (g == kGroupTcspc) {
    for (int i : {kLastTtl, kCfd2}) reference_only(1, i);
    if (hard_hist())
      for (int i : {6, kLastTtl}) {
        reference_only(0, i);
        reference_only(1, i);
      }
    if (image) tcspc_image_items();
  } else if (g == kGroupMultiscaler) {
    if (hard_hist())
      for (int t = 0; t < 2; ++t)
        for (int i : {6, kLastTtl}) reference_only(t, i);
    if (image)
      for (int t = 0; t < 2; ++t)
        for (int i = 0; i <= kLastTtl; ++i) add_clocks(t, i, true);
  }
}

// A ring shows the code; a code the ring does not offer shows its first item.
void show_code(int tdc, int index, int code) {
  if (ui::set_ctrl_val(p(), ring(tdc, index), code) != 0) writer().index(ring(tdc, index), 0);
}

void fill_ring_values() {
  const std::array<uint32_t, 2> words = {mp_word(MP_CH_F1), mp_word(MP_CH_F2)};
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 10; ++i)
      show_code(t, i, static_cast<int>((words[size_t(t)] >> (3 * i)) & 7));
  if (tcspc()) show_code(1, tcspc_reference_index(), kInputReference);
  if (hard_hist())
    for (int t = 0; t < 2; ++t)
      for (int i : {6, kLastTtl}) show_code(t, i, kInputReference);
}

// ---- commits ----

void tdc_active_switch(int tdc) {
  const int bit = 2 << tdc;
  int mb = sp_int(SP_MEM_BANK);
  mb = read(kActiveSwitch[size_t(tdc)]) != 0 ? (mb | bit) : (mb & ~bit);
  apply_word(SP_MEM_BANK, static_cast<uint32_t>(mb));
  writer().value(kActiveSwitch[size_t(tdc)], tdc_active(tdc) ? 1 : 0);
  dim_rows(tdc);
}

// The time range written again and replayed on the System Parameters panel as a changed one,
// so that the decay recalculation is offered for the new input type.
void replay_time_range() {
  (void)spar_apply(SP_TAC_R, spar_stored(SP_TAC_R));
  if (evt_module == 0 || spar_panel <= 0) return;
  PanelWriter(spar_panel).value(DSPAR1_TAC_R, spar_stored(SP_TAC_R));
  (void)ui::call_ctrl_callback(spar_panel, DSPAR1_TAC_R, ui::kEventCommit, kTacRangeReplay, 0);
}

void tdc_ttl_switch(int tdc) {
  const int bits = paired() ? 6 : 2 << tdc;
  int det = sp_int(SP_DET_TYP);
  det = read(kTtlSwitch[size_t(tdc)]) != 0 ? (det | bits) : (det & ~bits);
  apply_word(SP_DET_TYP, static_cast<uint32_t>(det));
  // The reference enable bit that TCSPC mode forces follows the new input type.
  if (tdc == 1 && tcspc()) {
    apply_word(SP_CH_EN, mp_word(MP_CH_EN));
    apply_word(SP_CH_SL, mp_word(MP_CH_SL));
  }
  if (paired()) replay_time_range();
  init_inpconf_panel();
}

// An enable or edge box of row (tdc, index) into the word `mp_id` / `sp_id`.
void row_box(int tdc, int index, bool enable) {
  const inpconf_row_ctrls& r = inpconf_rows[size_t(tdc)];
  const int ctrl = enable ? r.enable[size_t(index)] : r.edge[size_t(index)];
  const int on = read(ctrl);
  uint32_t bits = bit_of(tdc, index);
  const int partner = paired() ? partner_of(index) : -1;
  if (partner >= 0) {
    bits |= bit_of(tdc, partner);
    writer().value(enable ? r.enable[size_t(partner)] : r.edge[size_t(partner)], on);
  }
  uint32_t word = mp_word(enable ? MP_CH_EN : MP_CH_SL);
  word = on != 0 ? (word | bits) : (word & ~bits);
  apply_word(enable ? SP_CH_EN : SP_CH_SL, word);
}

void function_ring(int tdc, int index) {
  const int code = read(ring(tdc, index)) & 7;
  const int shift = 3 * index;
  uint32_t word = mp_word(tdc == 0 ? MP_CH_F1 : MP_CH_F2);
  auto put = [&word, code](int s) { word = (word & ~(7u << s)) | (static_cast<uint32_t>(code) << s); };
  put(shift);
  const int partner = paired() ? partner_of(index) : -1;
  if (partner >= 0) {
    put(3 * partner);
    show_code(tdc, partner, code);
  }
  apply_word(tdc == 0 ? SP_CH_F1 : SP_CH_F2, word);
  ref_ch_no = code == kInputReference ? check_ref_ch_no(act_mod, shift, tdc)
                                      : check_ref_ch_no(act_mod, -1, -1);
  check_scan_clocks(act_mod, code, shift, tdc);
  (void)set_evt_spec_channels(act_mod);
}

// The image laid out again for the inputs now coded "Input"; the System Parameters panel and
// the main window follow a new image size.
void relayout_image() {
  const int32_t x = img_x, y = img_y;
  (void)spar_apply(SP_IMG_RX, spar_stored(SP_IMG_RX));
  invalidate_3dtraces(-1, 0);
  update_all_3dtraces(0, 0);
  if (img_x == x && img_y == y) return;
  init_spar_panel(1);
  initialize_meas_panel(1, 8);
}

// The row of `ctrl` in `table` (a TDC's enable boxes, edge boxes or rings), -1 none.
int index_in(const std::array<int, 10>& table, int ctrl) {
  for (int i = 0; i < 10; ++i)
    if (table[size_t(i)] == ctrl) return i;
  return -1;
}

// Handles the commit on `control`; true when the image must be laid out again.
bool handle_commit(int control) {
  switch (control) {
    case INPCONF_TDC1_ACTIVE: tdc_active_switch(0); return true;
    case INPCONF_TDC2_ACTIVE: tdc_active_switch(1); return true;
    case INPCONF_TDC1_TTL: tdc_ttl_switch(0); return true;
    case INPCONF_TDC2_TTL: tdc_ttl_switch(1); return true;
    case INPCONF_CLOSE: (void)ui::hide_panel(p()); return false;
    default: break;
  }
  for (int t = 0; t < 2; ++t) {
    const inpconf_row_ctrls& r = inpconf_rows[size_t(t)];
    if (const int i = index_in(r.enable, control); i >= 0) {
      row_box(t, i, true);
      return true;
    }
    if (const int i = index_in(r.edge, control); i >= 0) {
      row_box(t, i, false);
      return false;
    }
    if (const int i = index_in(r.function, control); i >= 0) {
      function_ring(t, i);
      return true;
    }
  }
  return false;
}

// Right after loading: the function rings for the input rules, and in the paired layout the
// labels of the shown pairs and the mirrored rows dimmed for good.
void adapt(int panel) {
  for (int t = 0; t < 2; ++t) inpconf_func_ctrls[size_t(t)] = inpconf_rows[size_t(t)].function;
  if (!paired()) return;
  constexpr std::array<int, 3> kRelabelled = {2, 4, kLastTtl};
  constexpr std::array<const char*, 6> kPairLabels = {"4", "5", "6", "14", "15", "16"};
  const PanelWriter w(panel);
  for (int t = 0; t < 2; ++t) {
    const inpconf_row_ctrls& r = inpconf_rows[size_t(t)];
    for (int i = 0; i <= kLastTtl; ++i) {
      if (!is_mirrored(i)) continue;
      w.show(r.label[size_t(i)], false);
      w.dim({r.enable[size_t(i)], r.edge[size_t(i)], r.function[size_t(i)]}, true);
    }
    for (size_t k = 0; k < kRelabelled.size(); ++k)
      w.label(r.label[size_t(kRelabelled[k])], kPairLabels[3 * size_t(t) + k]);
  }
}

}  // namespace

const std::array<inpconf_row_ctrls, 2> inpconf_rows = {
    rows_from(INPCONF_EN1_0, INPCONF_SL1_0, INPCONF_FN1_0, INPCONF_LBL1_0),
    rows_from(INPCONF_EN2_0, INPCONF_SL2_0, INPCONF_FN2_0, INPCONF_LBL2_0)};

int InitInpConfCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/,
                        int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  if (inpconf_panel < 1) register_inpconf_callbacks();
  panel_open o;
  o.handle = &inpconf_panel;
  o.parent = panel;
  o.file = kSparPanelFile;
  o.resource = INPCONF;
  o.resource_name = "INPCONF";
  o.slot = kSlotInpconf;
  o.geometry = SavedGeometry::kPositionOnly;
  o.adapt = adapt;
  o.fill = init_inpconf_panel;
  const int rc = open_panel(o);
  if (rc == 0) set_panel_title(inpconf_panel, "Inputs Configuration", 0);
  return rc;
}

int InpConf_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/,
                     int /*e2*/) {
  panel_common_events(panel, event, false);
  if (event == ui::kEventGotFocus) init_inpconf_panel();
  return 0;
}

int InpConfCtrlCallback(int /*panel*/, int control, int event, void* /*data*/, int /*e1*/,
                        int /*e2*/) {
  // The panel is locked while a measurement runs; a commit that still arrives changes nothing.
  if (event != ui::kEventCommit || measure_in_progress != 0 || inpconf_panel <= 0) return 0;
  if (handle_commit(control) && fifo_image_mode != 0) relayout_image();
  return 0;
}

void init_inpconf_panel() {
  if (measure_in_progress != 0 || inpconf_panel <= 0) return;
  for (int t = 0; t < 2; ++t) inpconf_func_ctrls[size_t(t)] = inpconf_rows[size_t(t)].function;
  const uint32_t en = mp_word(MP_CH_EN), sl = mp_word(MP_CH_SL);
  const PanelWriter w = writer();
  for (int t = 0; t < 2; ++t) {
    w.value(kTtlSwitch[size_t(t)], tdc_ttl(t) ? 1 : 0);
    w.value(kActiveSwitch[size_t(t)], tdc_active(t) ? 1 : 0);
    const inpconf_row_ctrls& r = inpconf_rows[size_t(t)];
    for (int i = 0; i < 10; ++i) {
      w.value(r.enable[size_t(i)], (en & bit_of(t, i)) != 0 ? 1 : 0);
      w.value(r.edge[size_t(i)], (sl & bit_of(t, i)) != 0 ? 1 : 0);
    }
    dim_rows(t);
  }
  set_operability();
  configure_evt_spec_inputs(act_mod);
  if (act_mod >= 0 && act_mod < kModuleSlots) {
    const fcs_module_state& st = FCSmod[size_t(act_mod)];
    ref_ch_no = (evt_mode & kGroupMultiscaler) != 0 ? st.msc_ref_chan : st.tcspc_ref_chan;
  }
  fill_ring_items();
  fill_ring_values();
}

void register_inpconf_callbacks() {
  ui::register_callback("InpConf_Callback", InpConf_Callback);
  ui::register_callback("InpConfCtrlCallback", InpConfCtrlCallback);
}

}  // namespace tpxm
