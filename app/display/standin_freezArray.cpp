// Stand-in. The real one frees the image-trace accumulators; this one has none to free.
#include "app/display/image_accumulators.h"

namespace tpxm {

void freezArray() {}

}  // namespace tpxm
