// The start-up directories.
#include "app/shell/startup_paths.h"

namespace tpxm {

char pdata_dir[kStartupPathSize] = {};
char default_setdir[kStartupPathSize] = {};

void startup_paths_reset() {
  pdata_dir[0] = '\0';
  default_setdir[0] = '\0';
}

}  // namespace tpxm
