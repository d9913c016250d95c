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
std::array<TPXModInfo, kModuleSlots> mod_info{};
std::array<int, kModuleSlots> mod_active{};
int16_t no_of_active_tpx = 0;
int16_t act_mod = 0;
int measure_in_progress = 0;
int cycles = 0;
int16_t user_break = 0;
int16_t display_data = 0;
int16_t* scan_meas_info_no = nullptr;
int16_t fifo_type = 0;
int32_t flow_mode = 0;
int32_t meas_page = 1;
int32_t act_page = 0;
int16_t incr_page_address = 0;
int32_t autosave = 0;
int32_t repeat = 0;
int32_t display_after_each_cycle = 0;
int32_t D2_disp_mode = 0;
int32_t disp3d = 0;
int32_t i_page = 0;
int32_t max_twin = 1;
int32_t prepare_for_save = 0;

void measure_state_reset() {
  hardware = 0;
  module_type = 0;
  evt_module = 0;
  module_116 = 0;
  fifo_image_module = 0;
  big_mem_module = 0;
  new_adc_module = 0;
  master_trig_possible = 0;
  for (TPXModInfo& m : mod_info) m = TPXModInfo{-1, -1, -1, 0, -1, 0};
  mod_active.fill(0);
  no_of_active_tpx = 0;
  act_mod = 0;
  measure_in_progress = 0;
  cycles = 0;
  user_break = 0;
  display_data = 0;
  scan_meas_info_no = nullptr;
  fifo_type = 0;
  flow_mode = 0;
  meas_page = 1;
  act_page = 0;
  incr_page_address = 0;
  autosave = 0;
  repeat = 0;
  display_after_each_cycle = 0;
  D2_disp_mode = 0;
  disp3d = 0;
  i_page = 0;
  max_twin = 1;
  prepare_for_save = 0;
}

}  // namespace tpxm
