// The description index and its start state.
#include "app/datafiles/meas_info_index.h"

namespace tpxm {

std::array<std::array<MinfoRecord, kMaxMinfoRecords>, kModuleSlots> m_minfo{};
std::array<std::vector<MinfoRecord>, kModuleSlots> m_fcs_minfo;
std::array<int32_t, kModuleSlots> no_of_fcs_info_blocks{};

void meas_info_index_reset() {
  for (auto& slot : m_minfo) slot.fill(MinfoRecord{});
  for (auto& v : m_fcs_minfo) v.clear();
  no_of_fcs_info_blocks.fill(0);
}

}  // namespace tpxm
