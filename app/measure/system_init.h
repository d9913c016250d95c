// Module start-up: the properties of the module type in use and the module slots taken. The
// start-up itself fills them; until then every program part reads them as plain globals.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_tables.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

// Module-type properties, computed once at start-up; other code tests these, not the type.
extern int16_t module_type;           // type code of the modules, 112 .. 194, 121 or 136
extern int16_t big_mem_module;        // 0: two small banks; else memory size in 4,194,304 words
extern int16_t module_116;            // 1 for the types 113, 116 and 118
extern int16_t evt_module;            // 121 or 136 for an EVT module, else 0
extern int16_t new_adc_module;        // 1 for the types 113, 114, 116, 118, 184, 194
extern int16_t master_trig_possible;  // 1 when the type can be trigger master
extern int16_t mod_version;           // EVT firmware variant: 1 dither, 2 histogram, 3 add-on 1

// The module slots: the library's information on each, which are in use, how many, and the
// slot whose values the system parameters mirror.
extern std::array<TPXModInfo, kModuleSlots> mod_info;
extern std::array<int32_t, kModuleSlots> mod_active;
extern int16_t no_of_active_tpx;
extern int16_t act_mod;

// Back to the state after program start: no module, no property, slot 0 selected.
void system_init_reset();

}  // namespace tpxm
