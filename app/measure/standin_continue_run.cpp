// Stand-in for the continuation of a measurement. The real one refills or advances page or
// bank, switches the trigger and re-arms or restarts the modules; this one only enters the run
// status.
#include "app/measure/continuation.h"
#include "app/measure/measure_state.h"

namespace tpxm {

int16_t continue_run(int16_t) {
  system_status = 200;
  return 1;
}

}  // namespace tpxm
