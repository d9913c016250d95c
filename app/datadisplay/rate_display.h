// The rate and sync display: the count rates of the active module as bars and values on the
// rates panel, a sync LED per module, the rate extremes of the running measurement, the fast
// rates timer of TPX-114 systems and the rates panel's switch. User-interface thread only: the
// display cycle, the rates timer and the switch run as timer and control callbacks between
// other events, so the records and counters below need no lock.
#pragma once

#include <array>
#include <cstdint>

#include "tpxlib/tpx_capi.h"

namespace tpxm {

struct meas_info_block;

extern std::array<rate_values, 4> rates;         // the last rates read per module slot
extern std::array<EVTRateValues, 4> rates_evt;   // the last rates of each EVT-136 module
extern std::array<rate_values, 4> rates_accum;   // sums of the rates timer's reads
// Successful reads since the last display cycle (summed by the rates timer on TPX-114, else 1
// or 0); 0 after every completed cycle.
extern int32_t rates_accum_count;
extern int16_t rate_read_failures;  // display cycles in a row without a read of the active module
extern int16_t rates_stay_time;     // phase 0..3 of the simulation replay
extern std::array<int16_t, 4> last_sync_state;  // sync state last shown per module

// The display cycle: the FIFO-usage and scan-clock indicators, the sync LEDs, the read (or in
// simulation the replay of the shown data's recorded extremes) of the active module's rates,
// their extremes while a measurement runs, and the bars and values of the rates panel.
void display_rates_and_sync();
// Records the rates of every active module as minimum and maximum into its current
// description (number cur_meas_info_no); a minimum of -1.0 waits for a rate above 1/s.
void check_min_max_rates();
// Text sizes and label places of the main panel after the rates panel's switch label size
// (at most 16 points): the lists' texts and labels take that size or one point more.
void fit_rate_texts();

// Tick of the rates timer (TPX-114 systems, five a second while the display is on): reads the
// active module and sums its rates for the next display cycle. Returns 1.
int RatesTimerCallback(int panel, int control, int event, void* data, int e1, int e2);
// Commit of the rates switch: turns the rate display on or off. Returns 0.
int Rbut_fun(int panel, int control, int event, void* data, int e1, int e2);
// Registers the rates timer, the rates switch and the scan-clock LEDs' callbacks by name.
void register_rate_display_callbacks();

// The module-library calls of the rate display and the indicators; tests replace them.
struct RateModuleCalls {
  int16_t (*read_rates)(int16_t mod_no, rate_values* rates);
  int16_t (*evt_read_rates)(int16_t mod_no, EVTRateValues* rates);
  int16_t (*clear_rates)(int16_t mod_no);
  int16_t (*get_sync_state)(int16_t mod_no, int16_t* state);
  int16_t (*get_fifo_usage)(int16_t mod_no, float* usage);
  int16_t (*get_scan_clk_state)(int16_t mod_no, int16_t* state);
};
// nullptr restores the module library's calls.
void set_rate_module_calls(const RateModuleCalls* calls);
const RateModuleCalls& rate_module_calls();

// The steps of the display as plain functions of their inputs.
// Bar value of a rate: log10(r) for 1/s or more, else 0.
double rate_bar_value(float r);
// A replayed extreme as shown: values not above 0 (-1.0 not seen, NaN) become 0.
float replayed_rate(float recorded);
// What the sync LED of a module does when its state goes from `last` to `state`.
struct SyncLedChange {
  bool change = false;    // false: the LED stays as it is
  int on_color = -1;      // the new on-colour, -1 unchanged
  int lit = -1;           // 1 switch on, 0 switch off, -1 leave
};
SyncLedChange sync_led_change(int16_t last, int16_t state);
// One pair of extremes after rate r: NaN never becomes a maximum; a NaN minimum takes r.
void next_extremes(float r, float* min, float* max);

// No rates read, no LED shown, the library's calls.
void rate_display_reset();

}  // namespace tpxm
