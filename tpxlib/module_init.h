// Initialisation of one module of the table: its records, defaults, properties and the
// application of its parameters.
#pragma once

#include <cstdint>

namespace tpx {

// Initialises table entry `mod_no` in the current mode; `force_use` takes a module that
// another process holds. 0, or an error of applying the parameters; the entry's `init` tells
// how the module came up.
[[nodiscard]] int16_t init_module(int16_t mod_no, int16_t force_use);
// Defaults of a fresh private record.
void init_module_defaults(int16_t mod_no);
// Module properties of the private record from the module type.
void set_module_properties(int16_t mod_no);

}  // namespace tpx
