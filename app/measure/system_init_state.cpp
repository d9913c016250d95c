// The globals of the module start-up.
#include "app/measure/system_init.h"

namespace tpxm {

// Defines the globals that describe the modules found at start-up, with one reset that returns
// them to the state of no module. That reset zeroes all but the slot records, which take -1 in
// four of their six fields.
int16_t module_type = 0;
int16_t big_mem_module = 0;
int16_t module_116 = 0;
int16_t evt_module = 0;
int16_t new_adc_module = 0;
int16_t master_trig_possible = 0;
int16_t mod_version = 0;
std::array<TPXModInfo, kModuleSlots> mod_info{};
std::array<int32_t, kModuleSlots> mod_active{};
int16_t no_of_active_tpx = 0;
int16_t act_mod = 0;

void system_init_reset() {
  module_type = big_mem_module = module_116 = evt_module = 0;
  new_adc_module = master_trig_possible = mod_version = 0;
  for (TPXModInfo& m : mod_info) m = TPXModInfo{-1, -1, -1, 0, -1, 0};
  mod_active.fill(0);
  no_of_active_tpx = 0;
  act_mod = 0;
}

}  // namespace tpxm
