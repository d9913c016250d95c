// The rate and sync display cycle, the rate extremes of a running measurement, the rates timer,
// the rates switch and the fit of the main panel's texts to the rates panel.
#include "app/datadisplay/rate_display.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "app/datadisplay/data_display.h"
#include "app/datadisplay/main_panel_indicators.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/panels/evtpara_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "app/shell/main_panel_setup.h"
#include "app/shell/main_window.h"
#include "app/shell/panel_handles.h"
#include "app/shell/tpx_status.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

constexpr int16_t kTpx114 = 114;   // reads one of its four rate counters per call
constexpr int16_t kEvt136 = 136;   // reads its rates into EVTRateValues
constexpr int kEvtSyncRate = 16;   // EVTRateValues: the SYNC rate, then the two TDC totals
constexpr int kEvtTdc1Total = 17;
constexpr int kEvtTdc2Total = 18;
constexpr int16_t kMaxFailingCycles = 10;
constexpr int32_t kSavingMarker = 0xFFFE;   // r_count while the read loop saves photons
constexpr int kGreen = 0x00FF00;
constexpr int kRed = 0xFF0000;
constexpr int kMaxRateTextSize = 16;        // points

// Every layout of the rates panel shares the ids of its switch, bars and values.
static_assert(RATES_X30_ON == RATES_ON && RATES_EVT121_ON == RATES_ON && RATES_EVT_ON == RATES_ON);
static_assert(RATES_CFD_BAR == RATES_SYNC_BAR + 1 && RATES_TAC_BAR == RATES_SYNC_BAR + 2 &&
              RATES_ADC_BAR == RATES_SYNC_BAR + 3 && RATES_X30_SYNC_BAR == RATES_SYNC_BAR &&
              RATES_EVT121_TDC1_BAR == RATES_SYNC_BAR && RATES_EVT_SYNC_BAR == RATES_SYNC_BAR &&
              RATES_EVT_TDC2_BAR == RATES_SYNC_BAR + 2);
static_assert(RATES_CFD_VAL == RATES_SYNC_VAL + 1 && RATES_ADC_VAL == RATES_SYNC_VAL + 3 &&
              RATES_X30_SYNC_VAL == RATES_SYNC_VAL && RATES_EVT121_TDC1_VAL == RATES_SYNC_VAL &&
              RATES_EVT_SYNC_VAL == RATES_SYNC_VAL && RATES_EVT_TDC2_VAL == RATES_SYNC_VAL + 2);

size_t slot(int m) { return static_cast<size_t>(m); }

bool active(int m) { return mod_active[slot(m)] != 0; }

// Bars and values of the layout: four on TPX systems, two on EVT-121, three on EVT-136.
int rate_rows() {
  if (evt_module == 0) return 4;
  return evt_module == kEvt136 ? 3 : 2;
}

std::array<float, 4> as_array(const rate_values& r) {
  return {r.sync_rate, r.cfd_rate, r.tac_rate, r.adc_rate};
}
void set_all(rate_values* r, float v) { r->sync_rate = r->cfd_rate = r->tac_rate = r->adc_rate = v; }

// The read of module m into its own slot, the library's result.
int16_t read_module(int m) {
  const RateModuleCalls& calls = rate_module_calls();
  const auto mod = static_cast<int16_t>(m);
  if (evt_module == kEvt136) return calls.evt_read_rates(mod, &rates_evt[slot(m)]);
  return calls.read_rates(mod, &rates[slot(m)]);
}

// The hardware read of the active module: the read itself, or on TPX-114 the rates timer's
// sums; more than ten cycles in a row without a read restart the counting and are reported.
void read_active_module() {
  const int act = act_mod;
  if (module_type != kTpx114) {
    rates_accum_count = read_module(act) >= 0 ? 1 : 0;
    // the other modules keep counting; their rates are read but not shown
    if (no_of_active_tpx > 1)
      for (int m = 0; m < kModuleSlots; ++m)
        if (m != act && active(m)) (void)read_module(m);
  }
  rate_values& r = rates[slot(act)];
  if (rates_accum_count <= 0) {
    if (++rate_read_failures > kMaxFailingCycles) {
      rate_read_failures = 0;
      (void)rate_module_calls().clear_rates(static_cast<int16_t>(act));
      set_all(&r, 0.0f);
      (void)error("READ_RATE", 0);
    }
    return;
  }
  if (rates_accum_count > 1) {
    const auto n = static_cast<float>(rates_accum_count);
    const rate_values& sum = rates_accum[slot(act)];
    r = rate_values{sum.sync_rate / n, sum.cfd_rate / n, sum.tac_rate / n, sum.adc_rate / n};
  }
  rate_read_failures = 0;
}

// The description whose recorded rates the replay shows: in FIFO modes the n-th histogram
// description (from 1), else description n; null when it is not there.
const meas_info_block* replay_description(int m, int32_t n) {
  if (n <= 0) return nullptr;
  if (fifo_mode != 0) {
    const auto& list = m_fcs_meas_info[slot(m)];
    return static_cast<size_t>(n) <= list.size() ? list[static_cast<size_t>(n - 1)].get() : nullptr;
  }
  meas_info_block** table = m_meas_info[slot(m)];
  if (table == nullptr || n >= kMaxMeasInfoBlocks) return nullptr;
  return table[n];
}

// Simulation: the active module shows the minima and the maxima recorded with the data shown,
// two cycles each.
void replay_active_module() {
  const int act = act_mod;
  rate_values& r = rates[slot(act)];
  const meas_info_block* d = replay_description(act, rate_meas_no[slot(act)]);
  if (d == nullptr) {
    set_all(&r, 0.0f);
  } else {
    if (rates_stay_time == 0 || rates_stay_time == 2) {
      const int base = rates_stay_time == 0 ? mi::kMinRates : mi::kMaxRates;
      r = rate_values{replayed_rate(get_meas_info_f32(d, base)),
                      replayed_rate(get_meas_info_f32(d, base + 4)),
                      replayed_rate(get_meas_info_f32(d, base + 8)),
                      replayed_rate(get_meas_info_f32(d, base + 12))};
    }
    rates_stay_time = static_cast<int16_t>((rates_stay_time + 1) % 4);
  }
  display_sync_state();
}

// The rates of the active module on the rates panel. False when an EVT system's read is
// failing: its bars then keep the last good rates and the cycle ends without its count reset.
bool show_rate_values() {
  if (rate_panel <= 0) return true;
  if (evt_module != 0 && rate_read_failures != 0) return false;
  std::array<float, 4> v = as_array(rates[slot(act_mod)]);
  if (evt_module == kEvt136) {
    const EVTRateValues& e = rates_evt[slot(act_mod)];
    v = {e.rate[kEvtSyncRate], e.rate[kEvtTdc1Total], e.rate[kEvtTdc2Total], 0.0f};
  }
  for (int k = 0; k < rate_rows(); ++k) {
    (void)ui::set_ctrl_val(rate_panel, RATES_SYNC_BAR + k, rate_bar_value(v[slot(k)]));
    (void)ui::set_ctrl_val(rate_panel, RATES_SYNC_VAL + k, static_cast<double>(v[slot(k)]));
  }
  return true;
}

// The sync state of module m as the display shows it.
int16_t sync_state_of(int m) {
  if (hardware != 0) {
    // EVT modes up to 32 have no sync input to ask for
    if (evt_module != 0 && evt_mode <= 32) return 0;
    int16_t state = 0;
    if (rate_module_calls().get_sync_state(static_cast<int16_t>(m), &state) < 0) return 0;
    return state;
  }
  if (m != act_mod || rate_meas_no[slot(m)] <= 0 || disp_rates == 0) return 0;
  const float sync =
      evt_module == kEvt136 ? rates_evt[slot(m)].rate[kEvtSyncRate] : rates[slot(m)].sync_rate;
  return sync > 0.0f ? 1 : 0;
}

void enable_rate_timer(bool on) {
  if (rate_async_timer > 0) (void)ui::set_async_timer_enabled(rate_async_timer, on);
  else if (meas_panel > 0) (void)ui::set_ctrl_attr(meas_panel, MAIN_RATE_TIMER, ui::kAttrEnabled, on ? 1 : 0);
}

int ctrl_attr(int panel, int ctrl, int attr) {
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

}  // namespace

double rate_bar_value(float r) {
  // a rate truncated to a whole count of 0 (below 1/s, negative or NaN) shows an empty bar
  return r >= 1.0f ? std::log10(static_cast<double>(r)) : 0.0;
}

float replayed_rate(float recorded) { return recorded > 0.0f ? recorded : 0.0f; }

SyncLedChange sync_led_change(int16_t last, int16_t state) {
  SyncLedChange c;
  if (state == last) return c;
  c.change = true;
  if (state >= 1 && state <= 3) {
    c.on_color = state == 1 ? kGreen : kRed;
    if (last == 0) c.lit = 1;
  } else {
    c.lit = 0;
  }
  return c;
}

void next_extremes(float r, float* min, float* max) {
  if (r < *min || std::isnan(r) || std::isnan(*min) || (*min < 0.0f && r > 1.0f)) *min = r;
  if (r > *max) *max = r;
}

void display_sync_state() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (!active(m)) continue;
    const int16_t state = sync_state_of(m);
    const SyncLedChange c = sync_led_change(last_sync_state[slot(m)], state);
    if (!c.change) continue;
    if (meas_panel > 0) {
      const int led = sled_ctrl[slot(m)];
      if (c.on_color >= 0) (void)ui::set_ctrl_attr(meas_panel, led, ui::kAttrOnColor, c.on_color);
      if (c.lit >= 0) (void)ui::set_ctrl_val(meas_panel, led, c.lit);
    }
    last_sync_state[slot(m)] = state;
  }
}

void check_min_max_rates() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (!active(m) || m_meas_info[slot(m)] == nullptr) continue;
    meas_info_block* d = m_meas_info[slot(m)][cur_meas_info_no];
    if (d == nullptr) continue;
    std::array<float, 4> v = as_array(rates[slot(m)]);
    if (evt_module == kEvt136) {
      const EVTRateValues& e = rates_evt[slot(m)];
      v = {e.rate[kEvtSyncRate], e.rate[kEvtTdc1Total], e.rate[kEvtTdc2Total], rates[slot(m)].adc_rate};
    }
    for (int k = 0; k < 4; ++k) {
      float lo = get_meas_info_f32(d, mi::kMinRates + 4 * k);
      float hi = get_meas_info_f32(d, mi::kMaxRates + 4 * k);
      next_extremes(v[slot(k)], &lo, &hi);
      put_meas_info_f32(d, mi::kMinRates + 4 * k, lo);
      put_meas_info_f32(d, mi::kMaxRates + 4 * k, hi);
    }
  }
}

void display_rates_and_sync() {
  assert(ui::on_ui_thread());
  bool scan_clocks = true;
  if (fifo_mode != 0 || evt_module != 0) {
    show_fifo_indicators();
    // the read loop is saving photons: the FIFO is all it has time for
    if (r_count == kSavingMarker && c_count == 0) return;
    scan_clocks = fifo_image_mode != 0;
  }
  if (scan_clocks && test_sync_clk != 0) show_scan_clocks();
  // in simulation the LEDs follow the replayed rates, so they come after them
  if (disp_rates == 0 || hardware != 0) display_sync_state();
  if (disp_rates == 0) return;
  if (hardware != 0) read_active_module();
  else replay_active_module();
  if (measure_in_progress != 0) check_min_max_rates();
  if (!show_rate_values()) return;
  rates_accum_count = 0;
}

int RatesTimerCallback(int, int, int, void*, int, int) {
  if (hardware == 0) return 1;
  const int act = act_mod;
  rate_values r{};
  if (rate_module_calls().read_rates(static_cast<int16_t>(act), &r) >= 0) {
    rates[slot(act)] = r;
    rate_values& sum = rates_accum[slot(act)];
    if (rates_accum_count <= 0) {
      sum = r;
    } else {
      sum.sync_rate += r.sync_rate;
      sum.cfd_rate += r.cfd_rate;
      sum.tac_rate += r.tac_rate;
      sum.adc_rate += r.adc_rate;
    }
    ++rates_accum_count;
  }
  if (no_of_active_tpx > 1)
    for (int m = 0; m < kModuleSlots; ++m)
      if (m != act && active(m)) (void)rate_module_calls().read_rates(static_cast<int16_t>(m), &rates[slot(m)]);
  return 1;
}

int Rbut_fun(int panel, int control, int event, void*, int, int) {
  if (event != ui::kEventCommit) return 0;
  int on = 0;
  (void)ui::get_ctrl_val(panel, control, &on);
  on = on != 0 ? 1 : 0;
  parameter_value v{};
  v.i = on;
  (void)set_parameter(disp_params, DI_RATE, v);
  if (on != 0) {
    for (int m = 0; m < kModuleSlots; ++m) {
      if (!active(m)) continue;
      set_all(&rates[slot(m)], 0.0f);
      if (evt_module != 0) (void)rate_module_calls().clear_rates(static_cast<int16_t>(m));
    }
  } else {
    for (int k = 0; k < rate_rows(); ++k) {
      (void)ui::default_ctrl(panel, RATES_SYNC_VAL + k);
      (void)ui::set_ctrl_val(panel, RATES_SYNC_BAR + k, 0.0);
    }
  }
  disp_rates = static_cast<int16_t>(on);
  rates_stay_time = 0;
  // the TDC registers can only be reached while the rates are not counted
  if (evt_module != 0 && evtpara_panel > 0)
    for (const int c : {EVTPARA_REG_NO, EVTPARA_REG_VAL, EVTPARA_TIME_BIN, EVTPARA_RESET, EVTPARA_INIT})
      (void)ui::set_ctrl_attr(evtpara_panel, c, ui::kAttrDimmed, on);
  if (module_type == kTpx114) enable_rate_timer(on != 0);
  return 0;
}

void fit_rate_texts() {
  if (meas_panel <= 0) return;
  const int area_left = ctrl_attr(meas_panel, MAIN_MODULE_AREA, ui::kAttrLeft);
  if (ctrl_attr(meas_panel, MAIN_INFO, ui::kAttrLeft) <= area_left)
    (void)ui::set_ctrl_attr(meas_panel, MAIN_INFO, ui::kAttrLeft, area_left + 5);
  // the page controls' labels end 10 pixels before the first page control, aligned
  const int page_left = ctrl_attr(meas_panel, MAIN_DISP_PAGE, ui::kAttrLeft);
  const int label_left = page_left - 10 - ctrl_attr(meas_panel, MAIN_DISP_PAGE, ui::kAttrLabelWidth);
  for (const int c : {MAIN_DISP_PAGE, MAIN_PAGE})
    if (ctrl_attr(meas_panel, c, ui::kAttrLabelLeft) + ctrl_attr(meas_panel, c, ui::kAttrLabelWidth) <
        page_left - 10)
      (void)ui::set_ctrl_attr(meas_panel, c, ui::kAttrLabelLeft, label_left);
  if (rate_panel <= 0) return;
  const int size = std::min(ctrl_attr(rate_panel, RATES_ON, ui::kAttrLabelPointSize), kMaxRateTextSize);
  (void)ui::set_attribute_for_ctrls(meas_panel, ui::kAttrTextPointSize, size + 1, txt_ctrl_list);
  (void)ui::set_attribute_for_ctrls(meas_panel, ui::kAttrLabelPointSize, size + 1, lbl_ctrl_list);
  (void)ui::set_attribute_for_ctrls(meas_panel, ui::kAttrTextPointSize, size, txt1_ctrl_list);
  (void)ui::set_attribute_for_ctrls(meas_panel, ui::kAttrLabelPointSize, size, lbl1_ctrl_list);
}

void register_rate_display_callbacks() {
  ui::register_callback("RatesTimerCallback", RatesTimerCallback);
  ui::register_callback("Rbut_fun", Rbut_fun);
  ui::register_callback("ScanClkCbk", ScanClkCbk);
}

}  // namespace tpxm
