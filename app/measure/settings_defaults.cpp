// Start values and load checks of the scanner and MCS-image records.
#include <algorithm>
#include <cstring>

#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/scanner/scanner_records.h"
#include "common/limits.h"

namespace tpxm {

namespace {

constexpr uint32_t kRsxDefaultOptions = 0x82000;  // bits 13 and 19
constexpr uint16_t kDefaultTimeBins = 256;
constexpr uint16_t kDefaultDisplayOptions = 38;

}  // namespace

void default_RSXpar() {
  RSXpar.use_scanner = 0;
  RSXpar.cfx_ctrl = static_cast<int32_t>(kRsxDefaultOptions);
}

void verifyRSXpar() {
  if (RSXpar.rsx.active < 0 || RSXpar.rsx.active > 1) RSXpar = RSXparams{};
  RSXpar.use_scanner = static_cast<int16_t>(qd::lim(RSXpar.use_scanner, 0, 1));
}

void default_MIMGpar() {
  MIMGpar.mcs_image_on = 0;
  MIMGpar.bin_clocks = 1;
  MIMGpar.time_bins = kDefaultTimeBins;
  MIMGpar.display_options = kDefaultDisplayOptions;
  window_intervals w = axis_windows(kMcsTimeAxis);
  w.count = 1;
  w.equal = 1;
  w.length = MIMGpar.time_bins;
  store_axis_windows(kMcsTimeAxis, w);
  (void)auto_set_window(kMcsTimeAxis);
}

void verifyMIMGpar() {
  MIMGpar.mcs_image_on = MCSTA_possible != 0 ? qd::lim(MIMGpar.mcs_image_on, 0, 1) : 0;
  // A width out of range becomes that of its clock periods on the module's own clock: a made-up
  // width would become the macro-time clock where the clock is taken from the record.
  const double own_width = static_cast<double>(module_clock_period()) *
                           static_cast<double>(std::max<uint32_t>(MIMGpar.bin_clocks, 1)) * 1000.0;
  MIMGpar.bin_width = static_cast<float>(
      qd::check_val_d(MIMGpar.bin_width, 1e-9, 700.0, qd::limd(own_width, 1e-9, 700.0)));
  if (MIMGpar.time_bins == 0) {
    MIMGpar.time_bins = kDefaultTimeBins;
    MIMGpar.bin_clocks = 1;
    MIMGpar.display_options = kDefaultDisplayOptions;
    MIMGpar.bin_width = module_clock_period() * 1000.0f;  // one period of the module's clock
  }
  const int32_t mt_clk = syst_params != nullptr ? read_parameter(syst_params, SP_MTCLK).i : 0;
  if (mt_clk == 0) {
    float period = 25e-9f;
    if (evt_module == 0) get_MT_clock(0, act_mod, nullptr, &period);
    MIMGpar.bin_width = static_cast<float>(static_cast<double>(period) *
                                           static_cast<double>(MIMGpar.bin_clocks) * 1000.0);
  }
  window_intervals w = axis_windows(kMcsTimeAxis);
  w.count = static_cast<int16_t>(qd::lim(w.count, 1, 8));
  w.equal = static_cast<int16_t>(qd::lim(w.equal, 0, 1));
  w.length = MIMGpar.time_bins;
  const uint32_t last = MIMGpar.time_bins - 1u;
  for (int k = 0; k < w.count; ++k) {
    window_interval& iv = w.win[static_cast<size_t>(k)];
    if (iv.first > last) iv.first = last;
    if (iv.last > last) iv.last = last;
  }
  store_axis_windows(kMcsTimeAxis, w);
}

}  // namespace tpxm
