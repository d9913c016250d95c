// Initialisation of one module of the table: its records, defaults, properties and the
// application of its parameters.
#pragma once

#include <cstdint>

namespace tpx {

// Initialises table entry `mod_no` in the current mode; `force_use` takes a module that
// another process holds. 0, or an error of applying the parameters; the entry's `init` tells
// how the module came up.
[[nodiscard]] int16_t init_module(int16_t mod_no, int16_t force_use);
// Switches between hardware (type 0 in bits 0..11) and the simulation of one module type, with
// the EVT firmware variant in bits 12..15; `in_use` holds eight flags (non-zero: use module n)
// and may be null only to switch the simulated EVT variant. The new mode, the last non-zero
// module initialisation result, -31 no module active, -28 before init, -13 unknown type, -15
// null flags.
[[nodiscard]] int16_t set_mode(int16_t mode, int16_t force_use, const int32_t* in_use);
// Switches the firmware variant of the simulated EVT modules without initialising them again.
void set_evt_sim_variant(int16_t variant, int16_t old_variant);
// Releases a module this process holds in hardware (in-use bit, bridge, card lock).
void release_module(int16_t mod_no);
// True when module `mod_no` was taken with force_use while another process held it.
[[nodiscard]] bool module_taken_by_force(int16_t mod_no);
// Defaults of a fresh private record.
void init_module_defaults(int16_t mod_no);
// Module properties of the private record from the module type.
void set_module_properties(int16_t mod_no);

}  // namespace tpx
