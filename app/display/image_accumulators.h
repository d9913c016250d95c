// The FIFO image-trace accumulators that the photon analysis feeds.
#pragma once

#include <cstdint>

namespace tpxm {

// Counts one photon (module, routing channel or EVT input, image line and pixel, time bin) in
// every image-trace accumulator that matches it.
void add_photon_to_zArr(int module, uint32_t channel, uint32_t line, uint32_t pixel,
                        uint32_t time);

// Frees the image-trace accumulators (program end).
void freezArray();

}  // namespace tpxm
