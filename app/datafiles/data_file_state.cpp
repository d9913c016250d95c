// The loaded-file state and its start values.
#include "app/datafiles/data_file_state.h"

namespace tpxm {

// Process-wide variables that start at zero and are written directly, without locking;
// data_file_state_reset puts the same zeros back, so a variable added here also needs its line
// there.
int file_mod_ver = 0;
int16_t MT_clock_from_file = 0;
int32_t file_soft_revision = 0;
int32_t file_adc_res = 0;
int16_t file_mod_type = 0;
int16_t load_data_file = 0;
int16_t fcs_data_file = 0;
int16_t grpar_not_set = 0;

int16_t data_from_file = 0;
int conv_and_load_fcs = 0;
int save_init_done = 0;

void data_file_state_reset() {
  data_from_file = 0;
  conv_and_load_fcs = 0;
  save_init_done = 0;
  file_mod_ver = 0;
  MT_clock_from_file = 0;
  file_soft_revision = file_adc_res = 0;
  file_mod_type = load_data_file = fcs_data_file = grpar_not_set = 0;
}

}  // namespace tpxm
