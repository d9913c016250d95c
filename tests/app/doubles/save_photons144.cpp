// Double of the FIFO read-out: answers the scripted results.
#include "app/measure/fifo_readout.h"
#include "tests/app/doubles/fifo_readout_double.h"

namespace tpxm_test {
FifoReadoutDouble fifo_readout_double;
}  // namespace tpxm_test

namespace tpxm {

int16_t save_photons144() {
  auto& d = tpxm_test::fifo_readout_double;
  const auto n = static_cast<size_t>(d.calls++);
  if (d.during != nullptr) d.during();
  return n < d.results.size() ? d.results[n] : d.fallback;
}

}  // namespace tpxm
