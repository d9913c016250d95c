// Stand-in. The real one counts the photon in every matching image-trace accumulator; this one
// counts nothing.
#include "app/display/image_accumulators.h"

namespace tpxm {

void add_photon_to_zArr(int, uint32_t, uint32_t, uint32_t, uint32_t) {}

}  // namespace tpxm
