// Double of taking over what the link server received: records the item.
#include <string>

#include "app/shell/data_hand_over.h"
#include "tests/app/support/dde_effects.h"

namespace tpxm {

void update_server(std::string_view item) {
  tpxm_test::DdeEffect e;
  e.call = "update_server";
  e.item = std::string(item);
  tpxm_test::dde_effects.push_back(std::move(e));
}

}  // namespace tpxm
