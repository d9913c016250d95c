// Double of the memory clear of measurement control: counts its calls.
#include "app/shell/info_panel.h"
#include "tests/app/doubles/clear_memory_banks_double.h"

namespace tpxm_test {
int clear_memory_banks_calls = 0;
}  // namespace tpxm_test

namespace tpxm {

void clear_memory_banks() { ++tpxm_test::clear_memory_banks_calls; }

}  // namespace tpxm
