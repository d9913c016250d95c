// Double of the image-trace accumulators: records every photon handed to them.
#include "app/display/image_accumulators.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void add_photon_to_zArr(int module, uint32_t channel, uint32_t line, uint32_t pixel,
                        uint32_t time) {
  tpxm_test::log_display_call("add_photon_to_zArr",
                              {module, long(channel), long(line), long(pixel), long(time)});
}

}  // namespace tpxm
