// The globals of the measurement state machine.
#include "app/measure/state_machine.h"

namespace tpxm {

int32_t measure_in_progress = 0;
int32_t cycles = 0;
int16_t user_break = 0;

void state_machine_reset() {
  measure_in_progress = 0;
  cycles = 0;
  user_break = 0;
}

}  // namespace tpxm
