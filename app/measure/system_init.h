// System initialisation: brings the measurement modules into the program. The first call (with
// the library's parameter file) forces the command-line mode, initialises the module library
// and surveys module slots 0..3; every complete call then derives the module type and its
// capabilities, narrows the parameter limits to the type, fills the module parameter sets, the
// system set and the working descriptions from the modules, configures the memory and
// prepares the measurement file names.
#pragma once

#include <cstdint>

namespace tpxm {

// `ini_file`: the library's parameter file on the first call, null on later calls (which work
// over the slots the caller left in use). Returns 0; the INI-file error of TPX_init (-1..-4,
// reported) or another negative TPX_init result; -1 when a module found is not initialised;
// otherwise the result of the last EEPROM read or memory configuration that ran.
int16_t init_system(const char* ini_file);

}  // namespace tpxm
