// Stand-in: the real one derives the reference and image clock channels of the EVT modules
// from the input configuration and applies them; this one leaves what is set.
#include "app/panels/evt_inputs.h"

namespace tpxm {

void configure_evt_spec_inputs(int) {}

}  // namespace tpxm
