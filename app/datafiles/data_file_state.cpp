// The loaded-file state and its start values.
#include "app/datafiles/data_file_state.h"

namespace tpxm {

int file_mod_ver = 0;
int16_t MT_clock_from_file = 0;

void data_file_state_reset() {
  file_mod_ver = 0;
  MT_clock_from_file = 0;
}

}  // namespace tpxm
