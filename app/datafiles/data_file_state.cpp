// The loaded-file state and its start values.
#include "app/datafiles/data_file_state.h"

namespace tpxm {

int file_mod_ver = 0;
int16_t MT_clock_from_file = 0;
int32_t file_soft_revision = 0;
int32_t file_adc_res = 0;
int16_t file_mod_type = 0;
int16_t load_data_file = 0;
int16_t fcs_data_file = 0;
int16_t grpar_not_set = 0;

void data_file_state_reset() {
  file_mod_ver = 0;
  MT_clock_from_file = 0;
  file_soft_revision = file_adc_res = 0;
  file_mod_type = load_data_file = fcs_data_file = grpar_not_set = 0;
}

}  // namespace tpxm
