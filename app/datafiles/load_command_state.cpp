// The load command's request globals.
#include "app/datafiles/load_command.h"

namespace tpxm {

int cmd_load_file = 0;
int load_predefined_setup = 0;

void load_command_reset() {
  cmd_load_file = 0;
  load_predefined_setup = 0;
}

}  // namespace tpxm
