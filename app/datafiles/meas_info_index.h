// The index of the measurement descriptions: per module slot the record of every description
// number (which blocks carry it and whether it is saved) and the histogram-description records
// of the last FIFO run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/datafiles/meas_info.h"
#include "app/params/parameter_tables.h"

namespace tpxm {

inline constexpr int kMaxMinfoRecords = kMaxMeasInfoBlocks;  // description numbers per slot

// The index record of one description. For histogram descriptions of a FIFO run
// `first_block` holds the channel key (bits 8-15 the routing channel) and `no_of_blocks` the
// number of data sets, and bit 8 + k of `kind` says that data kind k + 1 exists.
struct MinfoRecord {
  int16_t kind = 0;          // data kind in the form of the block-type word
  int16_t state = 0;         // use code: 5 and above the description is in use
  int16_t not_saved = 0;     // 1 while no file has received the description
  int32_t first_block = 0;   // first memory block carrying the description
  int32_t no_of_blocks = 0;  // memory blocks carrying it; 0 = the number is free
};

// Per slot one record per description number (the numbers of m_meas_info; the current one is
// cur_meas_info_no, no_of_meas_info_blocks are in use).
extern std::array<std::array<MinfoRecord, kMaxMinfoRecords>, kModuleSlots> m_minfo;

// Per slot the histogram-description records of the last FIFO run and their count (the count
// never exceeds the records there are).
extern std::array<std::vector<MinfoRecord>, kModuleSlots> m_fcs_minfo;
extern std::array<int32_t, kModuleSlots> no_of_fcs_info_blocks;
// The description copies of the histogram-description records (m_fcs_meas_info) and the count
// of those not yet saved are kept with the stop info (app/datafiles/stop_info.h).
inline constexpr int kFcsInfoFlagsOffset = 273;  // 16-bit flag word of a description copy

// Back to the start state: every record cleared.
void meas_info_index_reset();

}  // namespace tpxm
