// Double of the description index's records.
#include "app/datafiles/meas_info_index.h"

namespace tpxm {

std::array<std::array<MinfoRecord, kMaxMinfoRecords>, kModuleSlots> m_minfo;

}  // namespace tpxm
