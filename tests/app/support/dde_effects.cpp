// Test support: the record of the link server's effects (see dde_effects.h).
#include "tests/app/support/dde_effects.h"

namespace tpxm_test {

std::vector<DdeEffect> dde_effects;

}  // namespace tpxm_test
