// Double of the page marking: records its calls.
#include "app/measure/page_memory.h"
#include "tests/app/doubles/test_flow_sources.h"

namespace tpxm {

void set_page_used(int first, int end, int code, int module, int bank) {
  tpxm_test::set_page_used_calls.push_back({first, end, code, module, bank});
}

}  // namespace tpxm
