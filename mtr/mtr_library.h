// The step-motor controller library's state beyond its record: the last error, the kind of
// controller held and the cards reachable, with the reset that tests call.
#pragma once

#include <cstdint>

namespace mtr {

extern int16_t mtr_error;        // last error a call returned, 0 after an initialisation starts
extern int16_t mtr_module_type;  // mode of the controller held, -1 none
extern int16_t mtr_pci_modules;  // controller cards the current mode reaches

// Polls per motor step of a simulated move, as the library's objects were compiled.
int32_t sim_polls_per_step();
// Back to the state of a fresh process: record cleared, no controller held, globals reset,
// simulated controllers powered on anew.
void library_reset();

}  // namespace mtr
