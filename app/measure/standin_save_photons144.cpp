#include "app/measure/fifo_readout.h"

namespace tpxm {

// The real one reads the FIFOs into the photon files; without it every FIFO counts as empty.
int16_t save_photons144() { return 1; }

}  // namespace tpxm
