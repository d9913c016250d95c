// Watching a measurement: the state word of a module (which also services a running
// measurement and completes a pending hardware fill), SYNC presence, FIFO filling, scan clocks,
// count rates, and the run, break and collection times.
#pragma once

#include <cstdint>

#include "tpxlib/tpx_capi.h"

namespace tpx {

// The state word: bit 2 run ended by the collection time, bit 7 armed/running, bit 10 FIFO
// full, bit 11 FIFO empty, bit 15 memory fill not finished, further bits by module family.
// Ends runs that the library stops itself (collection cycles, halts, simulated collection).
[[nodiscard]] int16_t test_state(int16_t mod_no, int16_t* state);
// 0 no SYNC, else 1 (or 1..3 on modules that report overload).
[[nodiscard]] int16_t get_sync_state(int16_t mod_no, int16_t* sync_state);
// Filling of the FIFO, 0.0..1.0; mod_no 8..15 is TDC 2 of EVT module mod_no - 8. -26 (and
// 0.0) outside FIFO modes.
[[nodiscard]] int16_t get_fifo_usage(int16_t mod_no, float* usage);
// Bits 0..2 pixel, line and frame clock seen. -26 (and 0) on modules or modes without them.
[[nodiscard]] int16_t get_scan_clk_state(int16_t mod_no, int16_t* scan_state);
// Restarts rate counting.
[[nodiscard]] int16_t clear_rates(int16_t mod_no);
// Rates of the SYNC, CFD, TAC and ADC inputs in counts per second. -30 while a counting cycle
// has not ended (a TPX-114 measures one input per call: the first three calls of a cycle
// give -30); -26 on EVT-136 (kept in tpx_error).
[[nodiscard]] int16_t read_rates(int16_t mod_no, rate_values* rates);
// Input rates of both TDCs of an EVT-136 (zero in simulation). -26 on other modules.
[[nodiscard]] int16_t evt_read_rates(int16_t mod_no, EVTRateValues* rates);
// Seconds since the start of the run. -22 when the repeat timer cannot be read.
[[nodiscard]] int16_t get_time_from_start(int16_t mod_no, float* time);
// Seconds the run has collected. -22 as above; -24 while a sequencer or FIFO run is running.
[[nodiscard]] int16_t get_break_time(int16_t mod_no, float* time);
// Collection time still to run (or elapsed, without stop on time), seconds.
[[nodiscard]] int16_t get_actual_coltime(int16_t mod_no, float* time);
// Clears latched state bits (3, 5, 8, 9 in hardware; any in simulation). -26 on EVT modules.
[[nodiscard]] int16_t clear_status_flags(int16_t mod_no, uint16_t flags);

// A compressed 16-bit rate count as a count (20 x the decoded value).
[[nodiscard]] uint32_t decode_rate_count(uint16_t v);

}  // namespace tpx
