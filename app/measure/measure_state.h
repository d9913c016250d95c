// Measurement-control state shared across the program: the module properties that system
// initialisation derives from the active module and the run flag of the state machine. Their
// modules set them; until those are built the values stay at their start values and the tests
// set them.
#pragma once

#include <cstdint>

namespace tpxm {

extern int hardware;               // 1 real modules, 0 simulation
extern int16_t module_type;        // type code of the active module
extern int16_t evt_module;         // EVT modules: the type code (121, 136); 0 on TPX modules
extern int16_t module_116;         // 1 on the types 113, 116 and 118
extern int16_t fifo_image_module;  // 1 when the module has the FIFO image mode
extern int measure_in_progress;    // 1 while a measurement runs

// Back to the start values (simulation, no module, no run).
void measure_state_reset();

}  // namespace tpxm
