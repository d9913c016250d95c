// The module-parameter setter: applies one of the 17 per-module settings to the module library,
// stores what the module took into the module's parameter set and its working description,
// and keeps track of the module that is trigger master.
#pragma once

#include <cstdint>

#include "app/params/parameter_sets.h"

namespace tpxm {

extern int32_t common_settings;  // non-zero: one setting applies to every module in use
extern int32_t trigger_master;   // slot set up as trigger master, -1 none
extern int32_t trig_master;      // slot chosen as trigger master in the trigger menu, -1 none

// Applies module parameter `id` (MP id 0..16) to module slot `module` (0..3): the value (float
// member for float ids, int member for int ids) goes to the library (to every active module
// with common_settings), the value the module took is read back and stored into the module
// parameter set(s) and description 0. cur_meas_info_no becomes 0 first. Returns the result of
// the last store into a parameter set; when that is 0 and the last library call failed, the
// library's error, reported once. A value outside the discrete list of MP_SYN_FD is refused
// (-1, reported) before any library call. An id outside 0..16, or a slot outside 0..3 or without a
// parameter set, returns -3 and changes nothing else.
int16_t set_module_parameter(int16_t module, int id, parameter_value value);

// Back to the state after program start: common_settings 0, no trigger master.
void module_parameter_setter_reset();

}  // namespace tpxm
