// The shared measurement-control state and its start values.
#include "app/measure/measure_state.h"

namespace tpxm {

int hardware = 0;
int16_t module_type = 0;
int16_t evt_module = 0;
int16_t module_116 = 0;
int16_t fifo_image_module = 0;
int measure_in_progress = 0;

void measure_state_reset() {
  hardware = 0;
  module_type = 0;
  evt_module = 0;
  module_116 = 0;
  fifo_image_module = 0;
  measure_in_progress = 0;
}

}  // namespace tpxm
