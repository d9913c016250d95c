// The EVT parameters panel: its opening, refill and controls.
#include "app/panels/evtpara_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/panels/parameter_panels.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "common/limits.h"
#include "platform/ui/ui.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/module_eeprom.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_spar.h"

namespace tpxm {

int evtpara_panel = 0;

namespace {

namespace ui = plat::ui;

constexpr int16_t kAreaTdc = 0;    // the TDC's own register set
constexpr int16_t kAreaCtrl = 1;   // the control area
constexpr int16_t kDividerReg = 7, kResetReg = 4, kShownWithBinReg = 12;
constexpr uint32_t kResetBit = 0x400000;
constexpr int kMinDivider = 1, kMaxDivider = 255;
constexpr int16_t kExpanderVariant = 3;   // EVT-136 with add-on version 1
constexpr int16_t kExpanderDevice = 0;
constexpr int kCutAboveExpander = 8;
constexpr int kLastCtrlRegEvt121 = 9, kLastCtrlReg = 21;
constexpr int kEvtSparRefillAll = 2;

// What the panel keeps for the program's lifetime; the refused flags dim a value control
// whose last read did not succeed, so a stale value never looks read.
struct EvtParaState {
  int tdc = 0;
  int ctrl_no = 0;
  int reg_no = 0;
  int divider = 1;
  int exp_byte = 0xFF;
  double bin_shown = 0.0;   // the time bin the control shows
  bool ctrl_refused = false;
  bool reg_refused = false;
} g;

PanelWriter writer() { return PanelWriter(evtpara_panel); }
void show_bin(double ps) {
  g.bin_shown = ps;
  writer().value(EVTPARA_TIME_BIN, ps);
}
double ctrl_number(int panel, int ctrl) {
  double v = 0.0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
int16_t tdc() { return static_cast<int16_t>(g.tdc); }
bool rates_shown() { return disp_rates != 0; }

// Starts rate counting again at 1 s with cleared rates; runs after every TDC-register access.
void restart_rate_counting() {
  (void)TPX_set_parameter(act_mod, RATE_COUNT_TIME, 1.0f);
  (void)TPX_clear_rates(act_mod);
}
void stop_rate_counting() { (void)TPX_set_parameter(act_mod, RATE_COUNT_TIME, 0.0f); }

int16_t read_tdc_reg(int16_t reg, uint32_t* v) {
  return tpx::TPX_read_evt_reg(act_mod, tdc(), kAreaTdc, reg, v);
}

// A read into a value control: 0 and the control dimmed when the read is refused.
void show_read(int ctrl, int16_t rc, uint32_t v, bool* refused) {
  *refused = rc != 0;
  writer().value(ctrl, *refused ? 0.0 : static_cast<double>(v));
}

void show_ctrl_reg() {
  uint32_t v = 0;
  const int16_t rc =
      tpx::TPX_read_evt_reg(act_mod, tdc(), kAreaCtrl, static_cast<int16_t>(g.ctrl_no), &v);
  show_read(EVTPARA_CTRL_VAL, rc, v, &g.ctrl_refused);
  writer().dim(EVTPARA_CTRL_VAL, g.ctrl_refused);
}

// The divider read from TDC register 7 (counting stopped by the caller); 0 counts as 1.
// False, with nothing changed, when the register cannot be read.
bool take_divider_from_module() {
  uint32_t v = 0;
  if (read_tdc_reg(kDividerReg, &v) != 0) return false;
  g.divider = std::max(static_cast<int>(v & 0xFF), kMinDivider);
  parameter_value p{};
  p.f = static_cast<float>(evt_time_bin(g.divider));
  (void)set_parameter(syst_params, SP_TAC_EH, p);
  return true;
}

void dim_tdc_controls() {
  const bool rates = rates_shown();
  const PanelWriter w = writer();
  w.dim({EVTPARA_REG_NO, EVTPARA_TIME_BIN, EVTPARA_RESET, EVTPARA_INIT}, rates);
  w.dim(EVTPARA_REG_VAL, rates || g.reg_refused);
}

// TDC register value: after registers 0 and 2, whose writes the library also keeps in the
// channel slopes and enables, the EVT System Parameters panel shows the change.
void write_tdc_reg(uint32_t value) {
  stop_rate_counting();
  (void)tpx::TPX_write_evt_reg(act_mod, tdc(), kAreaTdc, static_cast<int16_t>(g.reg_no), value);
  restart_rate_counting();
  if (g.reg_no == 0 || g.reg_no == 2)
    init_evt_spar_panel(kEvtSparRefillAll);
  else
    init_evtpara_panel();
}

// The time bin: the divider goes into bits 0..7 of TDC register 7, the other bits stay. Only a
// register that was read is written back, so a refused read cannot clear its other bits; the
// divider and the time bin change only once the module has the new divider, else the control
// shows the bin it showed before.
void set_time_bin(double request) {
  const int d = evt_divider_for(request, g.divider);
  stop_rate_counting();
  uint32_t r7 = 0;
  bool written = false;
  if (read_tdc_reg(kDividerReg, &r7) == 0) {
    r7 = (r7 & ~0xFFu) | static_cast<uint32_t>(d);
    written = tpx::TPX_write_evt_reg(act_mod, tdc(), kAreaTdc, kDividerReg, r7) == 0;
  }
  if (written) {
    g.divider = d;
    parameter_value p{};
    p.f = static_cast<float>(evt_time_bin(d));
    (void)set_parameter(syst_params, SP_TAC_EH, p);
    if (g.reg_no == kDividerReg) {
      g.reg_refused = false;
      writer().value(EVTPARA_REG_VAL, static_cast<double>(r7));
    } else if (g.reg_no == kShownWithBinReg) {
      uint32_t v = 0;
      const int16_t rc = read_tdc_reg(kShownWithBinReg, &v);
      show_read(EVTPARA_REG_VAL, rc, v, &g.reg_refused);
    }
    dim_tdc_controls();
  }
  restart_rate_counting();
  show_bin(written ? evt_time_bin(d) : g.bin_shown);
}

void set_routing_word(double shown) {
  parameter_value v{};
  v.i = static_cast<int32_t>(shown) | multi_photon;
  (void)set_system_parameter(SP_ROUT, v);
  writer().value(EVTPARA_ROUT, sp_number(SP_ROUT));
}

void reset_tdc() {
  stop_rate_counting();
  uint32_t v = 0;
  if (read_tdc_reg(kResetReg, &v) == 0)
    (void)tpx::TPX_write_evt_reg(act_mod, tdc(), kAreaTdc, kResetReg, v | kResetBit);
  restart_rate_counting();
}

// Initialisation: the library sets the TDC's defaults and its parameters follow; the program's
// sets take them back.
void initialise_tdc() {
  float f = 0.0f;
  if (TPX_get_parameter(act_mod, ROUTING_MODE, &f) != 0) return;   // no module to initialise
  tpx::init_evt(act_mod, g.tdc);
  parameter_value v{};
  (void)TPX_get_parameter(act_mod, ROUTING_MODE, &f);
  v.i = static_cast<int32_t>(f);
  (void)set_parameter(syst_params, SP_ROUT, v);
  (void)TPX_get_parameter(act_mod, TAC_ENABLE_HOLD, &f);
  v.f = f;
  (void)set_parameter(syst_params, SP_TAC_EH, v);
  (void)TPX_get_parameter(act_mod, CHAN_ENABLE, &f);
  v.i = static_cast<int32_t>(f);
  (void)set_system_parameter(SP_CH_EN, v);
  (void)TPX_get_parameter(act_mod, CHAN_SLOPE, &f);
  v.i = static_cast<int32_t>(f);
  (void)set_system_parameter(SP_CH_SL, v);
  init_evt_spar_panel(kEvtSparRefillAll);
}

void write_expander(int byte) {
  g.exp_byte = byte;
  const auto b = static_cast<uint8_t>(byte);
  const int16_t rc = tpx::write_i2c_eep(act_mod, kExpanderDevice, 0, 1, &b);
  if (rc != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Error %d while writing to PCA8574", rc);
    (void)ui::message_popup("Error", text);
  }
}

// Once per load: the control-area register range of the module type; without the expander
// its area is cut off.
void adapt_evtpara_panel(int panel) {
  const PanelWriter w(panel);
  const int last = evt_module == kEvt121 ? kLastCtrlRegEvt121 : kLastCtrlReg;
  w.attr(EVTPARA_CTRL_NO, ui::kAttrMaxValue, last);
  g.ctrl_no = std::min(g.ctrl_no, last);
  if (mod_version != kExpanderVariant) {
    w.show(EVTPARA_EXP_BYTE, false);
    int top = 0;
    (void)ui::get_ctrl_attr(panel, EVTPARA_EXP_FRAME, ui::kAttrTop, &top);
    (void)ui::set_panel_attr(panel, ui::kAttrHeight, top - kCutAboveExpander);
  }
}

}  // namespace

double evt_time_bin(int divider) {
  return qd::RoundFraction(3200000.0 / (216.0 * divider), 1000);
}

int evt_divider_for(double ps, int current) {
  const double v = std::isfinite(ps) ? std::max(ps, 1.0) : 1.0;
  int d = static_cast<int>(std::clamp(std::lround(3200000.0 / (216.0 * v)), long{kMinDivider},
                                      long{kMaxDivider}));
  if (d == current) {
    const double b = 3200000.0 / (216.0 * d);
    if (b > v)
      ++d;
    else if (b < v)
      --d;
    d = std::clamp(d, kMinDivider, kMaxDivider);
  }
  return d;
}

void init_evtpara_panel() {
  if (measure_in_progress != 0 || evtpara_panel <= 0) return;
  const PanelWriter w = writer();
  w.value(EVTPARA_TDC, static_cast<double>(g.tdc));
  w.value(EVTPARA_CTRL_NO, static_cast<double>(g.ctrl_no));
  show_ctrl_reg();
  w.value(EVTPARA_REG_NO, static_cast<double>(g.reg_no));
  double bin = sp_number(SP_TAC_EH);
  if (!rates_shown()) {
    uint32_t v = 0;
    stop_rate_counting();
    const int16_t rc = read_tdc_reg(static_cast<int16_t>(g.reg_no), &v);
    show_read(EVTPARA_REG_VAL, rc, v, &g.reg_refused);
    // a simulated module has no divider to read
    if (hardware != 0 && take_divider_from_module()) bin = evt_time_bin(g.divider);
    restart_rate_counting();
  }
  dim_tdc_controls();
  show_bin(bin);
  writer().value(EVTPARA_ROUT, sp_number(SP_ROUT));
  if (mod_version == kExpanderVariant)
    w.value(EVTPARA_EXP_BYTE, static_cast<double>(g.exp_byte));
}

int InitEVTParaCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/,
                        int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  register_evtpara_callbacks();
  panel_open p{.handle = &evtpara_panel,
               .parent = panel,
               .file = kSparPanelFile,
               .resource = EVTPARA,
               .resource_name = "EVTPARA",
               .adapt = adapt_evtpara_panel,
               .fill = init_evtpara_panel};
  return open_panel(p);
}

int EvtPara_Callback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/,
                     int /*e2*/) {
  panel_common_events(panel, event, false);
  if (event == ui::kEventGotFocus) init_evtpara_panel();
  return 0;
}

int EvtParaCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/,
                        int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  if (control == EVTPARA_CLOSE) {
    (void)ui::hide_panel(panel);
    return 0;
  }
  // the module's registers are the measurement's while it runs
  if (measure_in_progress != 0) return 0;
  const double v = ctrl_number(panel, control);
  switch (control) {
    case EVTPARA_TDC:
      g.tdc = static_cast<int>(v) != 0 ? 1 : 0;
      init_evtpara_panel();
      break;
    case EVTPARA_CTRL_NO:
      g.ctrl_no = static_cast<int>(v);
      show_ctrl_reg();
      break;
    case EVTPARA_CTRL_VAL:
      (void)tpx::TPX_write_evt_reg(act_mod, tdc(), kAreaCtrl, static_cast<int16_t>(g.ctrl_no),
                                   static_cast<uint32_t>(v));
      show_ctrl_reg();
      break;
    case EVTPARA_REG_NO:
      g.reg_no = static_cast<int>(v);
      init_evtpara_panel();
      break;
    case EVTPARA_REG_VAL: write_tdc_reg(static_cast<uint32_t>(v)); break;
    case EVTPARA_TIME_BIN: set_time_bin(v); break;
    case EVTPARA_ROUT: set_routing_word(v); break;
    case EVTPARA_RESET: reset_tdc(); break;
    case EVTPARA_INIT: initialise_tdc(); break;
    case EVTPARA_EXP_BYTE: write_expander(static_cast<int>(v)); break;
    default: break;
  }
  PanelWriter(panel).focus(control);
  return 0;
}

void register_evtpara_callbacks() {
  ui::register_callback("InitEVTParaCallback", InitEVTParaCallback);
  ui::register_callback("EvtPara_Callback", EvtPara_Callback);
  ui::register_callback("EvtParaCtrlCallback", EvtParaCtrlCallback);
}

void evtpara_panel_reset() {
  evtpara_panel = 0;
  g = EvtParaState{};
}

}  // namespace tpxm
