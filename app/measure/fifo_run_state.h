// The state of a FIFO run that the read-out, the stop handling, the photon files and the
// hand-off to the analysis share: per module index (0..3 the modules, 4..7 the second TDC of
// the EVT module in slot index - 4) and run-wide. Their owners set them; until those are built
// they are plain globals at their start values, and the tests set them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

inline constexpr int kFifoIndices = 8;

// Per index.
extern std::array<int16_t, kFifoIndices> fifo_empty;             // no more data will come
extern std::array<int, kFifoIndices> stopped_already;            // the read-out stopped the module
// An overflow seen in this call: set by the analysis tasks' decoding, read by the read-out.
extern std::array<std::atomic<int16_t>, kFifoIndices> sav_fifo_overflow;
extern std::array<int16_t, kFifoIndices> fifo_overflow;          // an overflow shown by the displays
extern std::array<int, kFifoIndices> fifo_overflow_occured;      // an overflow in this run
extern std::array<uint64_t, kFifoIndices> stored_evt_bytes;      // EVT raw bytes stored in this run

// Run-wide. The stop flags are read by the analysis tasks too.
extern std::atomic<int> fifo_stopped;      // 0 running, 1 a stop was requested, -1 asked
// What becomes of the photons left after a stop: 0 undecided, 1 read and save them, 2 read,
// save and analyse them, 3 discard them, 4 a module's data have ended.
extern std::atomic<int> fifo_stop_action;
extern int calculate_hst;   // analyses of the run: 1 decay, 2 FCS, 4 FIDA, 8 FILDA, 0x10 MCS,
                            // 0x20 MCS-TA or image; 0 none
// State word of the active module: 0x80 armed, 0x4000 second TDC armed. The analysis tasks
// read it while the status polling writes it.
extern shared_value<int16_t> tpx_state;
extern int mod_stopped;     // the read-out stopped some module
extern int was_measure;     // the scan of this run has started
extern int fifo_set_saved;  // the setup file beside the photon files has been written

// Back to the start values.
void fifo_run_state_reset();

}  // namespace tpxm
