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
int32_t flow_mode = 0;
int32_t meas_page = 1;
int32_t autosave = 0;
int32_t repeat = 0;
float col_time = 0.0f;
int32_t flow_accu_cycles = 1;
std::array<float, kModuleSlots> last_gap{};
float spec_time = 0.0f;
std::array<std::array<int32_t, 2>, kModuleSlots> bank_data_valid{};
std::array<std::array<int32_t, 2>, kModuleSlots> data3D_generated{};
std::array<int32_t, 2> flow_m_info_no{};
int32_t platform = 3;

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
  flow_mode = 0;
  meas_page = 1;
  autosave = 0;
  repeat = 0;
  col_time = 0.0f;
  flow_accu_cycles = 1;
  last_gap.fill(0.0f);
  spec_time = 0.0f;
  for (auto& b : bank_data_valid) b.fill(0);
  for (auto& b : data3D_generated) b.fill(0);
  flow_m_info_no.fill(0);
  platform = 3;
}

}  // namespace tpxm
