// A link client's request to end the program.
#include "app/shell/exit_handling.h"

#include "app/shell/dde_links.h"
#include "app/shell/main_window.h"

namespace tpxm {

void quit_server() {
  if (server_active != 0) done = 1;
}

}  // namespace tpxm
