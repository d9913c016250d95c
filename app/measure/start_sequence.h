// The start of a measurement: entering the run status from idle, stopped or interrupted, and
// the run state that the start sets up for the continuations and the status polling.
#pragma once

#include <array>
#include <cstdint>

namespace tpxm {

// The operation mode (meas_mode) the running measurement was started with; a continuation
// under another mode becomes a new start.
extern int16_t measure_mode;
// 1 while the start waits in 300 for the stepping device or the microscope focus to reach the
// start position.
extern int32_t wait_start_position;
// 1: the status line and the displays are refreshed while the run goes on; 0: a fast run is
// shown only when it ends.
extern int16_t update_status;
// Per memory bank: the bank's collection was triggered.
extern std::array<int32_t, 2> bank_was_triggered;
extern int16_t rep_time_over;      // 1: the repeat time of the step is over
extern int32_t stop_on_overflow;   // 1: a module stopped on a counter overflow
extern int16_t wait;               // 1 while the next step waits
extern int16_t rate_mode;          // rate display mode of the run
// no_diff_lists_files (1: one channel list per module, no list files): app/analysis/photon_state.h
extern int32_t last_bank_armed;    // flow mode: the bank armed last
// Histograms calculated from the photon stream, as calculate_hst (bit 0 decay, 1 FCS, 2 FIDA,
// 3 FILDA, 4 MCS, 5 MCS-TA or the FIFO image); entry 0 is the run's.
extern std::array<int32_t, 4> calc_hst;
extern int16_t coltimer_count;     // collection-timer count at the start of a scan in mode 9
extern float coltime;              // QDTimer time at which the running collection started

// Enters 200 from `previous` (100, 400 or 700): starts a new measurement, or continues the
// interrupted step. 1 when the measurement runs (or waits in 300 for its start position), 0
// when the start failed.
int16_t start_run(int16_t previous);

// The whole start sequence of a new measurement followed by the arming of the modules; what
// start_run does from 100 and 400, and a continuation when the mode changed or the start
// position has been reached.
int16_t run_start_sequence();

// Back to the start values.
void start_sequence_reset();

}  // namespace tpxm
