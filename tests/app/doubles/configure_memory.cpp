// Double of the memory configuration: counts its calls and returns the result the test set.
#include "app/measure/memory_config.h"
#include "tests/app/doubles/configure_memory_double.h"

namespace tpxm_test {

ConfigureMemoryDouble configure_memory_double;

}  // namespace tpxm_test

namespace tpxm {

int configure_memory() {
  ++tpxm_test::configure_memory_double.calls;
  return tpxm_test::configure_memory_double.result;
}

}  // namespace tpxm
