// Stand-in for configure_evt_spec_inputs: the real one derives and applies the special inputs of
// the EVT modules; this one does nothing.
#include "app/panels/evt_inputs.h"

namespace tpxm {

void configure_evt_spec_inputs(int) {}

}  // namespace tpxm
