// The FIFO read-out of a photon-stream run: once per main-timer tick it reads the FIFO of every
// active module index (0..3 the modules, 4..7 the second TDC of the EVT module in slot
// index - 4) into its photon buffer, builds the photon-file header at the index's first read,
// hands each new portion to the analysis, releases full or final buffers into the photon files
// and correlates channels of different modules. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>

namespace tpxm {

inline constexpr int kReadoutIndices = 8;

// Data were read for the index in the current call; all cleared at the end of every call.
extern std::array<int16_t, kReadoutIndices> sav_fifo_in_progress;
// Raised in FIFO image mode with stop action 2: the caller skips the next call and clears it.
extern int16_t skip_next_fifo_read;
// FIFO image mode with both TDCs of an EVT module: the pair's portion is analysed at once.
extern int16_t evt_pair_portion;

// Reads the FIFOs of the active modules into the photon buffers and files and hands portions
// to the analysis tasks. 1 when every active index is empty or at its limit, 0 when data
// remain, -1 when a photon file failed to open or to be written, below -1 a module-library
// error of the FIFO read (the overflow flags of the call are carried over first).
int16_t save_photons144();

// The module-library calls of the read-out; tests replace them.
struct FifoReadoutModuleCalls {
  int16_t (*get_parameter)(int16_t mod_no, int16_t par_id, float* value);
  int16_t (*read_fifo)(int16_t mod_no, uint32_t* count, uint16_t* data);
  int16_t (*test_state)(int16_t mod_no, int16_t* state);
  int16_t (*stop_measurement)(int16_t mod_no);
};
// nullptr restores the module library's calls.
void set_fifo_readout_module_calls(const FifoReadoutModuleCalls* calls);

// Test seam: when set, save_photons144 calls it instead of reading and returns its result.
// Null in the program.
extern int16_t (*save_photons144_seam)();

// Back to the state after load (tests): the module calls restored, the seam cleared.
void fifo_readout_reset();

}  // namespace tpxm
