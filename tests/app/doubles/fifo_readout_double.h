// Scripted results of the FIFO read-out and of the analysis-progress test, through the
// read-out's test seam: reset_fifo_readout_double() puts the script in place of the read-out
// (the process's tests run one by one, each in its own process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/measure/fifo_readout.h"

namespace tpxm_test {

struct FifoReadoutDouble {
  std::vector<int16_t> results;  // one per call, in order; then `fallback`
  int16_t fallback = 1;
  int calls = 0;
  void (*during)() = nullptr;    // called inside each read-out (re-entry tests)
  int analyze_calls = 0;
};
inline FifoReadoutDouble fifo_readout_double;

inline int16_t scripted_fifo_readout() {
  auto& d = fifo_readout_double;
  const auto n = static_cast<size_t>(d.calls++);
  if (d.during != nullptr) d.during();
  return n < d.results.size() ? d.results[n] : d.fallback;
}

inline void reset_fifo_readout_double() {
  fifo_readout_double = FifoReadoutDouble{};
  tpxm::save_photons144_seam = scripted_fifo_readout;
}

}  // namespace tpxm_test
