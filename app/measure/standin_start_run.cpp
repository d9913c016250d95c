// Stand-in for the start of a measurement. The real one prepares the memory, the trigger and
// the photon stream and arms every active module; this one only enters the run status.
#include "app/measure/measure_state.h"
#include "app/measure/start_sequence.h"

namespace tpxm {

int16_t start_run(int16_t) {
  system_status = 200;
  return 1;
}

}  // namespace tpxm
