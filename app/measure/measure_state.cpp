// The shared measurement-control state and its start values.
#include "app/measure/measure_state.h"

namespace tpxm {

int hardware = 0;
int16_t module_type = 0;
int16_t evt_module = 0;
int16_t module_116 = 0;
int16_t fifo_image_module = 0;
int16_t big_mem_module = 0;
int16_t new_adc_module = 0;
int16_t master_trig_possible = 0;
int16_t fifo_module = 0;
int32_t meas_mode = 0;
int32_t meas_page = 1;
int16_t ulong_2Ddisp = 0;
int32_t fifo_autosave = 0;
uint32_t disk_limit = 0;
uint16_t bytes_per_frame = 4;
std::array<TPXModInfo, kModuleSlots> mod_info{};
std::array<int, kModuleSlots> mod_active{};
int16_t no_of_active_tpx = 0;
int16_t act_mod = 0;
int measure_in_progress = 0;
int cycles = 0;
int16_t user_break = 0;

void measure_state_reset() {
  hardware = 0;
  module_type = 0;
  evt_module = 0;
  module_116 = 0;
  fifo_image_module = 0;
  big_mem_module = 0;
  new_adc_module = 0;
  master_trig_possible = 0;
  fifo_module = 0;
  meas_mode = 0;
  meas_page = 1;
  ulong_2Ddisp = 0;
  fifo_autosave = 0;
  disk_limit = 0;
  bytes_per_frame = 4;
  for (TPXModInfo& m : mod_info) m = TPXModInfo{-1, -1, -1, 0, -1, 0};
  mod_active.fill(0);
  no_of_active_tpx = 0;
  act_mod = 0;
  measure_in_progress = 0;
  cycles = 0;
  user_break = 0;
}

}  // namespace tpxm
