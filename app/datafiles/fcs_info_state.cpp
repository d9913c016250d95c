// The histogram descriptions.
#include "app/datafiles/fcs_info.h"

namespace tpxm {

// Per-slot FIFO description tables that start empty; resetting drops pointers and zeroes counts
// without freeing, so owners must release the arrays first.
std::array<fcs_minfo_rec*, kMeasInfoSlots> m_fcs_minfo{};
std::array<meas_info_block**, kMeasInfoSlots> m_fcs_meas_info{};
std::array<int32_t, kMeasInfoSlots> no_of_fcs_info_blocks{};
std::array<int32_t, kMeasInfoSlots> m_total_fcs_minfo_not_saved{};

void fcs_info_reset() {
  m_fcs_minfo.fill(nullptr);
  m_fcs_meas_info.fill(nullptr);
  no_of_fcs_info_blocks.fill(0);
  m_total_fcs_minfo_not_saved.fill(0);
}

}  // namespace tpxm
