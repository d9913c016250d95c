// The data directories derived at start.
#include "app/shell/data_dirs.h"

namespace tpxm {

char pdata_dir[kStartupPathSize] = {};
char default_setdir[kStartupPathSize] = {};

void data_dirs_reset() {
  pdata_dir[0] = '\0';
  default_setdir[0] = '\0';
}

}  // namespace tpxm
