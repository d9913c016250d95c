// The shared measurement-control state and its start values.
#include "app/measure/measure_state.h"

namespace tpxm {

// Plain globals through which system initialisation, the state machine and file naming share
// module properties and run state, with no accessor or change notice. Each variable defined here
// has both an initialiser and a line in measure_state_reset; a new one needs both, or its old
// value survives a reset. Related values, such as mod_active and no_of_active_tpx, have to change
// together.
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
int16_t total_no_of_tpx = 0, total_no_of_evt = 0, no_of_active_evt = 0;
int32_t first_tpx = 0;
const char* module_type_text = "";
std::array<std::array<char, kSerialNoLength>, kModuleSlots> module_serial_no{};
std::array<int16_t, kModuleSlots> sync_div_val{};
int16_t tpx_new_family = 0, fifo_module = 0, scan_module = 0, long_serdac = 0;
int16_t fifo_stopt_possible = 0, MCSTA_possible = 0, module_118 = 0;
int32_t dspar1_module = 0;
int16_t new_112_module = 0, fifo_stopt_module = 0, MCSTA_module = 0;
std::array<int16_t, kModuleSlots> scan_clk_available{};
int16_t no_of_scan_clk_mod = 0;
uint16_t words_per_frame = 1;
float coltime_hard_limit = 80.0f;
float col_time = 0.0f, dis_time = 0.0f, rep_time = 0.0f;
int16_t system_status = 100;
int16_t multi_photon = 0, test_trigger = 0, accumulate = 0, axio_used = 0;
int16_t* scan_meas_info_no = nullptr;
int measure_in_progress = 0;
// File naming takes the running cycle as no_of_cycles - cycles: with 5 cycles and 3 remaining it
// is cycle 2.
int cycles = 0;
int16_t user_break = 0;
int16_t display_data = 0;
int16_t fifo_type = 0;
int32_t flow_mode = 0;
int32_t flow_accu_cycles = 1;
int32_t was_fifo_meas = 0;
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
  // The entries get this pattern here, while static initialisation leaves them zero, so a slot
  // reads differently before the first reset.
  for (TPXModInfo& m : mod_info) m = TPXModInfo{-1, -1, -1, 0, -1, 0};
  // With no slot active, for_active and prepare_spec_filename skip every slot.
  mod_active.fill(0);
  no_of_active_tpx = 0;
  act_mod = 0;
  total_no_of_tpx = total_no_of_evt = no_of_active_evt = 0;
  first_tpx = 0;
  module_type_text = "";
  for (auto& s : module_serial_no) s.fill('\0');
  sync_div_val.fill(0);
  tpx_new_family = fifo_module = scan_module = long_serdac = 0;
  fifo_stopt_possible = MCSTA_possible = module_118 = 0;
  dspar1_module = 0;
  new_112_module = fifo_stopt_module = MCSTA_module = 0;
  scan_clk_available.fill(0);
  no_of_scan_clk_mod = 0;
  words_per_frame = 1;
  coltime_hard_limit = 80.0f;
  col_time = dis_time = rep_time = 0.0f;
  // The value of STAT_IDLE.
  system_status = 100;
  multi_photon = test_trigger = accumulate = axio_used = 0;
  // Drops the pointer without freeing, so the storage behind it needs another owner.
  scan_meas_info_no = nullptr;
  measure_in_progress = 0;
  cycles = 0;
  user_break = 0;
  display_data = 0;
  fifo_type = 0;
  flow_mode = 0;
  flow_accu_cycles = 1;
  was_fifo_meas = 0;
  // Counts from 1 while act_page counts from 0, so 1 here and 0 there both mean the first page.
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
