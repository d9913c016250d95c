// The exported C functions of status, rates, timers and measurement control, and their twins.
#include <cstddef>

#include "tpxlib/run_control.h"
#include "tpxlib/run_status.h"
#include "tpxlib/tpx_capi.h"

// Gives C callers plain entry points to the status, rate, timer and run-control functions of
// namespace tpx. The TPX_ and EVT_ functions pass their arguments on unchanged and return the
// callee's code as it is, so checks and error codes belong to the tpx functions. The TPXstd_ and
// EVTstd_ twins call that first set instead of namespace tpx, so both names of a function behave
// alike. No state is kept here.
static_assert(sizeof(rate_values) == 16 && offsetof(rate_values, adc_rate) == 12);
// A caller passes a pointer to its own record, so size and offsets are part of the binary
// interface; a changed field stops the build here instead of shifting values in callers built
// earlier.
static_assert(sizeof(EVTRateValues) == 76);

extern "C" {

int16_t TPX_test_state(int16_t mod_no, int16_t* state) { return tpx::test_state(mod_no, state); }
int16_t TPX_get_sync_state(int16_t mod_no, int16_t* sync_state) {
  return tpx::get_sync_state(mod_no, sync_state);
}
int16_t TPX_get_fifo_usage(int16_t mod_no, float* usage_degree) {
  return tpx::get_fifo_usage(mod_no, usage_degree);
}
int16_t TPX_get_scan_clk_state(int16_t mod_no, int16_t* scan_state) {
  return tpx::get_scan_clk_state(mod_no, scan_state);
}
int16_t TPX_clear_rates(int16_t mod_no) { return tpx::clear_rates(mod_no); }
int16_t TPX_read_rates(int16_t mod_no, rate_values* rates) { return tpx::read_rates(mod_no, rates); }
int16_t EVT_read_rates(int16_t mod_no, EVTRateValues* rates) { return tpx::evt_read_rates(mod_no, rates); }
int16_t TPX_get_time_from_start(int16_t mod_no, float* time) {
  return tpx::get_time_from_start(mod_no, time);
}
int16_t TPX_get_break_time(int16_t mod_no, float* time) { return tpx::get_break_time(mod_no, time); }
int16_t TPX_get_actual_coltime(int16_t mod_no, float* time) {
  return tpx::get_actual_coltime(mod_no, time);
}
int16_t TPX_clear_status_flags(int16_t mod_no, uint16_t flags) {
  return tpx::clear_status_flags(mod_no, flags);
}
int16_t TPX_start_measurement(int16_t mod_no) { return tpx::start_measurement(mod_no); }
// The result can be above 0 without being an error: it is the paused value, so a histogram run
// paused with three cycles left returns 3 and an ended one 0.
int16_t TPX_pause_measurement(int16_t mod_no) { return tpx::pause_measurement(mod_no); }
// Needs an earlier pause that returned a value above 0; on hardware a histogram run without one
// gets -20.
int16_t TPX_restart_measurement(int16_t mod_no) { return tpx::restart_measurement(mod_no); }
// A result of -21 means that the module is still active and the run is still marked as running, so
// the caller repeats the call.
int16_t TPX_stop_measurement(int16_t mod_no) { return tpx::stop_measurement(mod_no); }
// Module number -1 addresses all active modules, and enable is cut to 0..2.
int16_t TPX_enable_sequencer(int16_t mod_no, int16_t enable) {
  return tpx::enable_sequencer(mod_no, enable);
}
int16_t TPX_get_sequencer_state(int16_t mod_no, int16_t* state) {
  return tpx::get_sequencer_state(mod_no, state);
}
int16_t TPX_read_gap_time(int16_t mod_no, float* time) { return tpx::read_gap_time(mod_no, time); }

// The twins go through the exported functions, so a change made in a TPX_ function reaches its
// twin without a second edit.
int16_t TPXstd_test_state(int16_t mod_no, int16_t* state) { return TPX_test_state(mod_no, state); }
int16_t TPXstd_get_sync_state(int16_t mod_no, int16_t* sync_state) {
  return TPX_get_sync_state(mod_no, sync_state);
}
int16_t TPXstd_get_fifo_usage(int16_t mod_no, float* usage_degree) {
  return TPX_get_fifo_usage(mod_no, usage_degree);
}
int16_t TPXstd_get_scan_clk_state(int16_t mod_no, int16_t* scan_state) {
  return TPX_get_scan_clk_state(mod_no, scan_state);
}
int16_t TPXstd_clear_rates(int16_t mod_no) { return TPX_clear_rates(mod_no); }
int16_t TPXstd_read_rates(int16_t mod_no, rate_values* rates) { return TPX_read_rates(mod_no, rates); }
int16_t EVTstd_read_rates(int16_t mod_no, EVTRateValues* rates) { return EVT_read_rates(mod_no, rates); }
int16_t TPXstd_get_time_from_start(int16_t mod_no, float* time) {
  return TPX_get_time_from_start(mod_no, time);
}
int16_t TPXstd_get_break_time(int16_t mod_no, float* time) { return TPX_get_break_time(mod_no, time); }
int16_t TPXstd_get_actual_coltime(int16_t mod_no, float* time) {
  return TPX_get_actual_coltime(mod_no, time);
}
int16_t TPXstd_clear_status_flags(int16_t mod_no, uint16_t flags) {
  return TPX_clear_status_flags(mod_no, flags);
}
int16_t TPXstd_start_measurement(int16_t mod_no) { return TPX_start_measurement(mod_no); }
int16_t TPXstd_pause_measurement(int16_t mod_no) { return TPX_pause_measurement(mod_no); }
int16_t TPXstd_restart_measurement(int16_t mod_no) { return TPX_restart_measurement(mod_no); }
int16_t TPXstd_stop_measurement(int16_t mod_no) { return TPX_stop_measurement(mod_no); }
int16_t TPXstd_enable_sequencer(int16_t mod_no, int16_t enable) {
  return TPX_enable_sequencer(mod_no, enable);
}
int16_t TPXstd_get_sequencer_state(int16_t mod_no, int16_t* state) {
  return TPX_get_sequencer_state(mod_no, state);
}
int16_t TPXstd_read_gap_time(int16_t mod_no, float* time) { return TPX_read_gap_time(mod_no, time); }

}  // extern "C"
