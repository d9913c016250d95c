// The globals of the panel conventions.
#include "app/shell/panel_conventions.h"

namespace tpxm {

int app_lost_focus = 0;
int AfterFileSelect = 0;
int default_size = 0;

void panel_conventions_reset() {
  app_lost_focus = 0;
  AfterFileSelect = 0;
  default_size = 0;
}

}  // namespace tpxm
