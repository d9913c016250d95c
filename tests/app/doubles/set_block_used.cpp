// Double of the block marking: records its calls and sets the codes of the block layout.
#include "app/datafiles/block_bookkeeping.h"
#include "app/measure/page_memory.h"
#include "tests/app/doubles/test_flow_sources.h"

namespace tpxm {

void set_block_used(int first, int end, int code, int module) {
  tpxm_test::set_block_used_calls.push_back({first, end, code, module, -1});
  auto& used = m_block_used[module < 0 ? 0 : module];
  for (int b = first; b < end && b >= 0 && b < static_cast<int>(used.size()); ++b) used[b] = code;
}

}  // namespace tpxm
