// The arrays of the block and page bookkeeping.
#include "app/datafiles/block_bookkeeping.h"

namespace tpxm {

std::array<std::vector<uint8_t>, kModuleSlots> m_page_read;
std::array<std::vector<int32_t>, kModuleSlots> m_block_used;
std::array<std::vector<uint8_t>, kModuleSlots> m_curve3D_generated;
std::array<std::array<int32_t, 2>, kModuleSlots> bank_data_valid{};
// The list covers four slots; a further slot would start at 0, whereas block_bookkeeping_reset
// fills every slot with -1.
std::array<int32_t, kModuleSlots> rate_meas_no = {-1, -1, -1, -1};

void block_bookkeeping_reset() {
  // clear() empties the vectors, the state of a slot without arrays, but keeps their capacity.
  for (auto& v : m_page_read) v.clear();
  for (auto& v : m_block_used) v.clear();
  for (auto& v : m_curve3D_generated) v.clear();
  bank_data_valid = {};
  rate_meas_no.fill(-1);
}

}  // namespace tpxm
