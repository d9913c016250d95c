// Double of a link client's quit request: records the call and whether the server was active.
#include "app/shell/dde_links.h"
#include "app/shell/exit_handling.h"
#include "tests/app/support/dde_effects.h"

namespace tpxm {

void quit_server() {
  tpxm_test::DdeEffect e;
  e.call = "quit_server";
  e.server_active = server_active;
  tpxm_test::dde_effects.push_back(std::move(e));
}

}  // namespace tpxm
