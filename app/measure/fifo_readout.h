// The FIFO read-out of a photon-stream run.
#pragma once

#include <cstdint>

namespace tpxm {

// Reads the FIFOs of the active modules into the photon buffers and files and hands portions
// to the analysis tasks. 1 when every FIFO is empty, 0 when data remain, -1 when the
// photon-file size limit was reached, below -1 a module-library error.
int16_t save_photons144();

}  // namespace tpxm
