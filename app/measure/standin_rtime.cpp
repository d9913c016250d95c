// Stand-in: the state machine sets rtime at the end of every step, repeat wait and flyback.
#include "app/measure/state_machine.h"

namespace tpxm {

float rtime = 0.0f;

}  // namespace tpxm
