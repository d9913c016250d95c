// Control of the configure_memory double: the calls it took and the result it gives.
#pragma once

namespace tpxm_test {

struct ConfigureMemoryDouble {
  int calls = 0;
  int result = 0;
};
extern ConfigureMemoryDouble configure_memory_double;

}  // namespace tpxm_test
