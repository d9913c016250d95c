// Stand-in: the real one derives the special inputs of the EVT modules (the reference channel
// and the image clock channels) from their input configuration and applies them; this one
// leaves what is set.
#include "app/panels/evt_inputs.h"

namespace tpxm {

void configure_evt_spec_inputs(int) {}

}  // namespace tpxm
