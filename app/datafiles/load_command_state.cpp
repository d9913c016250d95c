// The load command's request globals.
#include "app/datafiles/load_command.h"

namespace tpxm {

// Holds the flags through which a load's request and progress are shared; load_command_reset
// returns all five to zero.
int cmd_load_file = 0;
int load_predefined_setup = 0;
int was_cmd_load_file = 0;
int bin_para_load = 0;
int hst_block_taken = 0;

void load_command_reset() {
  cmd_load_file = 0;
  load_predefined_setup = 0;
  was_cmd_load_file = 0;
  bin_para_load = 0;
  hst_block_taken = 0;
}

}  // namespace tpxm
