// The shared state of a FIFO run.
#include "app/measure/fifo_run_state.h"

namespace tpxm {

// Holds the one definition of each per-index and run-wide variable of a FIFO run, all zero at
// load, and a reset that puts every one of them back to zero.
std::array<int16_t, kFifoIndices> fifo_empty{};
std::array<int, kFifoIndices> stopped_already{};
std::array<std::atomic<int16_t>, kFifoIndices> sav_fifo_overflow{};
std::array<int16_t, kFifoIndices> fifo_overflow{};
std::array<int, kFifoIndices> fifo_overflow_occured{};
std::array<uint64_t, kFifoIndices> stored_evt_bytes{};
std::atomic<int> fifo_stopped{0};
std::atomic<int> fifo_stop_action{0};
int calculate_hst = 0;
shared_value<int16_t> tpx_state = int16_t{0};
int mod_stopped = 0;
int was_measure = 0;
int fifo_set_saved = 0;

// The values are cleared one after another, not in one step, so a task reading meanwhile can see
// old and new ones mixed.
void fifo_run_state_reset() {
  fifo_empty.fill(0);
  stopped_already.fill(0);
  // std::atomic cannot be copy-assigned, which fill() needs, so each flag is stored singly.
  for (auto& f : sav_fifo_overflow) f = 0;
  fifo_overflow.fill(0);
  fifo_overflow_occured.fill(0);
  stored_evt_bytes.fill(0);
  fifo_stopped = 0;
  fifo_stop_action = 0;
  calculate_hst = 0;
  tpx_state = 0;
  mod_stopped = 0;
  was_measure = 0;
  fifo_set_saved = 0;
}

}  // namespace tpxm
