// Module names on the panels.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_tables.h"

namespace tpxm {

inline constexpr int kModuleTypeTextLength = 20;  // characters of an entry, NUL included

// Per module slot its name on the panels: "M%d  " when several modules are active, then the
// model name, for EVT modules with the add-on letter and hardware version.
extern std::array<std::array<char, kModuleTypeTextLength>, kModuleSlots> module_type_txt;

// The slot whose values the system parameters mirror.
extern int16_t act_mod;

// Rebuilds entry `mod_no` (0..3; other numbers do nothing) from the slot's module type.
void get_module_type_txt(int mod_no);

}  // namespace tpxm
