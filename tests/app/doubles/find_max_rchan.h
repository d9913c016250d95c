// The answer of the routing-channel count's double.
#pragma once

#include <cstdint>

namespace tpxm_test {
extern int32_t find_max_rchan_result;  // what find_max_rchan returns for every type (16 at start)
}  // namespace tpxm_test
