// Double of the time-interval trace write-back: records the slot and the free flag.
#include "app/display/traces.h"
#include "tests/app/doubles/result_doubles.h"

namespace tpxm {

void save_ti_traces(int module, int free_flag) {
  tpxm_test::result_doubles.ti_traces.push_back(module);
  tpxm_test::result_doubles.ti_free_flags.push_back(free_flag);
}

}  // namespace tpxm
