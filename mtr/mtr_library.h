// The step-motor controller library's state beyond its record: the last error, the kind of
// controller held and the cards reachable, with the reset that tests call.
#pragma once

#include <cstdint>

namespace mtr {

extern int16_t mtr_error;        // last error a call returned, 0 after an initialisation starts
extern int16_t mtr_module_type;  // mode of the controller held, -1 none
extern int16_t mtr_pci_modules;  // controller cards the current mode reaches

// Test seam: the answers of a controller that no simulated one gives by itself (another program
// holding it, a damaged EEPROM, a move left running by another caller). Each is given once and
// then cleared; library_reset clears both.
struct SimFaults {
  // The next MTR_init reads its configuration into the record, takes no controller and returns
  // this code.
  int16_t init = 0;
  // The next MTR_set_mode that forces the use returns this code; with kErrEepChecksum the card
  // is taken all the same (as the simulated PCI controller), as a controller with a damaged
  // EEPROM still runs.
  int16_t forced_mode = 0;
};
extern SimFaults sim_faults;

// Polls per motor step of a simulated move, as the library's objects were compiled.
int32_t sim_polls_per_step();
// Back to the state of a fresh process: record cleared, no controller held, globals reset,
// simulated controllers powered on anew.
void library_reset();

}  // namespace mtr
