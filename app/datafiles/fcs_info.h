// The histogram descriptions of a FIFO measurement per module slot: one block-info record per
// histogram kept for the data file, each with a copy of its measurement description.
#pragma once

#include <array>
#include <cstdint>

#include "app/datafiles/meas_info.h"

namespace tpxm {

#pragma pack(push, 2)
// A block-info record (14 bytes).
struct fcs_minfo_rec {
  int16_t kind;       // bit 8 + k: data kind k + 1 exists
  int16_t use_code;
  int16_t not_saved;  // 1: not yet saved
  int32_t rout;       // first block; for histograms the routing word (channel in bits 8..15)
  int32_t count;      // block count
};
#pragma pack(pop)
static_assert(sizeof(fcs_minfo_rec) == 14);

inline constexpr int kFcsInfoFlagsOffset = 273;  // 16-bit flag word of a description copy

extern std::array<fcs_minfo_rec*, kMeasInfoSlots> m_fcs_minfo;          // no_of_fcs_info_blocks records
extern std::array<meas_info_block**, kMeasInfoSlots> m_fcs_meas_info;   // one copy per record
extern std::array<int32_t, kMeasInfoSlots> no_of_fcs_info_blocks;
extern std::array<int32_t, kMeasInfoSlots> m_total_fcs_minfo_not_saved;

// Back to no records (the arrays are their owner's to free).
void fcs_info_reset();

}  // namespace tpxm
