// The arrays of the block and page bookkeeping.
#include "app/datafiles/block_bookkeeping.h"

namespace tpxm {

std::array<std::vector<uint8_t>, kModuleSlots> m_page_read;
std::array<std::vector<int32_t>, kModuleSlots> m_block_used;

void block_bookkeeping_reset() {
  for (auto& v : m_page_read) v.clear();
  for (auto& v : m_block_used) v.clear();
}

}  // namespace tpxm
