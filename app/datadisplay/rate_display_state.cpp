// The last rates of each module, the rates timer's sums and the display's counters, none read
// at load, and the module-library calls the display makes.
#include "app/datadisplay/rate_display.h"

namespace tpxm {

namespace {
constexpr RateModuleCalls kLibraryCalls{TPX_read_rates,     EVT_read_rates,
                                        TPX_clear_rates,    TPX_get_sync_state,
                                        TPX_get_fifo_usage, TPX_get_scan_clk_state};
RateModuleCalls g_calls = kLibraryCalls;
}  // namespace

std::array<rate_values, 4> rates{};
std::array<EVTRateValues, 4> rates_evt{};
std::array<rate_values, 4> rates_accum{};
int32_t rates_accum_count = 0;
int16_t rate_read_failures = 0;
int16_t rates_stay_time = 0;
std::array<int16_t, 4> last_sync_state{};

void set_rate_module_calls(const RateModuleCalls* calls) {
  g_calls = calls != nullptr ? *calls : kLibraryCalls;
}
const RateModuleCalls& rate_module_calls() { return g_calls; }

void rate_display_reset() {
  rates = {};
  rates_evt = {};
  rates_accum = {};
  rates_accum_count = 0;
  rate_read_failures = rates_stay_time = 0;
  last_sync_state = {};
  g_calls = kLibraryCalls;
}

}  // namespace tpxm
