// Scripted results of the FIFO read-out and of the analysis-progress test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tpxm_test {

struct FifoReadoutDouble {
  std::vector<int16_t> results;  // one per call, in order; then `fallback`
  int16_t fallback = 1;
  int calls = 0;
  void (*during)() = nullptr;    // called inside each read-out (re-entry tests)
  int analyze_calls = 0;
};
extern FifoReadoutDouble fifo_readout_double;

inline void reset_fifo_readout_double() { fifo_readout_double = FifoReadoutDouble{}; }

}  // namespace tpxm_test
