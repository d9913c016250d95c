// Measurement control of one module: start, pause, restart and stop, the memory-bank
// sequencer, the saved timer states and the run clocks that the status, timer and FIFO
// functions read afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "tpxlib/tpx_library.h"

namespace tpx {

// Run bookkeeping kept beside the private records, per module (FIFO usage per module and TDC:
// index module + 8 x TDC). All times are QDTimer seconds.
struct RunClocks {
  std::array<double, kMaxModules> run_start{}, run_end{};
  std::array<double, kMaxModules> seq_start{}, seq_stop{};
  std::array<double, 2 * kMaxModules> fifo_usage_time{};
  std::array<float, 2 * kMaxModules> last_fifo_usage{};
  std::array<double, 2 * kMaxModules> last_generation{};
  std::array<int16_t, kMaxModules> discard_count{};  // leading FIFO records still to check
  std::array<double, kMaxModules> sim_rate_time{};    // last simulated rate update
  std::array<bool, kMaxModules> sim_rate_done{};
};
extern RunClocks run_clocks;
// Back to the state after load (called when the library state is reset).
void reset_run_clocks();

inline constexpr uint32_t kNoFifoPos = 0xFFFFFFFF;

// Parameter ids used by the run functions.
enum RunParId : int16_t {
  kParSyncFreqDiv = 5, kParCollectTime = 15, kParRepeatTime = 17, kParStopOnTime = 18,
  kParMemBank = 22, kParDeadTimeComp = 23, kParMode = 27, kParPixelClock = 36,
  kParTrigger = 38, kParRateCountTime = 40, kParDetectorType = 51, kParChanSpecNo = 55,
};

// True for the EVT modules (two TDCs).
[[nodiscard]] bool evt_module(int16_t mod_no);
// A run that streams photons through the FIFO: a FIFO type is set, or an EVT module outside
// its histogram variant.
[[nodiscard]] bool fifo_mode(int16_t mod_no);

// Arms the module. 0, or -20 when the module does not take the arm (the run bookkeeping is
// reset even then and `running` stays 0). -32/-33 kept in tpx_error.
[[nodiscard]] int16_t start_measurement(int16_t mod_no);
// Halts a histogram run so that restart can resume it. Returns the collection-timer cycles
// still to run on TPX modules (1 or 0 on EVT modules), 0 when nothing is left to resume;
// -24 while the sequencer is enabled, -26 in FIFO modes.
[[nodiscard]] int16_t pause_measurement(int16_t mod_no);
// Resumes a paused histogram run: 0; -20 nothing paused or the arm is refused; -24, -26.
[[nodiscard]] int16_t restart_measurement(int16_t mod_no);
// Stops the run: 0, or -21 when the module is still armed afterwards. In scan mode 2 of a
// sequencer run, -21 also means the module has been told to end at its next collection: call
// the stop again (after polling the state) until it returns 0. A frame-synchronised FIFO run
// returns 0 at once and goes on until the read-out reaches the frame end.
[[nodiscard]] int16_t stop_measurement(int16_t mod_no);
// Switches the sequencer (0 off, 1 on, 2 on without pre-arming the second bank; limited to
// 0..2). mod_no -1: every active module in index order, the first refusal returned. -23 a
// module without sequencer.
[[nodiscard]] int16_t enable_sequencer(int16_t mod_no, int16_t enable);
// Bits 0..1 bank switching and sequencer run, bit 2 sequencer running (hardware); 1/0 in
// simulation. -23 without sequencer or in a FIFO mode.
[[nodiscard]] int16_t get_sequencer_state(int16_t mod_no, int16_t* state);
// The gap time measured at the last re-arm of the sequencer, seconds. -23 on module types
// without a gap timer.
[[nodiscard]] int16_t read_gap_time(int16_t mod_no, float* time);

// Internals shared with the status and FIFO functions.
void save_repeat_timer(int16_t mod_no);
void save_collect_timer(int16_t mod_no);
[[nodiscard]] float read_gap_timer(int16_t mod_no);
// The FIFO write position of module m (8..15: TDC 2 of EVT module m - 8), or a negative error
// id as unsigned (-32 kept in tpx_error) for a bad module, kNoFifoPos for types without one.
[[nodiscard]] uint32_t get_fifo_write_pos(int16_t m);
// Selects memory bank `bank` in hardware (register 0x10 bit 0 on the 116 family, bit 15 else).
void select_mem_bank(int16_t mod_no, int16_t bank);

}  // namespace tpx
