// The arm, trigger and flyback tests of the modules in use.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_tables.h"

namespace tpxm {

extern std::array<int16_t, kModuleSlots> mod_state;  // state word last read from each module

}  // namespace tpxm
