// The index of the measurement descriptions: per module slot the record of every description
// number (which blocks carry it and whether it is saved), the current description number, the
// histogram-description records of the last FIFO run and the description number of each step
// of an image sequence.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/params/parameter_tables.h"

namespace tpxm {

inline constexpr int kMaxMinfoRecords = 1024;  // description numbers per slot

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

// Per slot one record per description number.
extern std::array<std::array<MinfoRecord, kMaxMinfoRecords>, kModuleSlots> m_minfo;
// Description numbers in use, common to all slots; at least 1.
extern int32_t no_of_meas_info_blocks;
// The description that new measured data are tied to.
extern uint16_t cur_meas_info_no;

// Per slot the histogram-description records of the last FIFO run and their count (the count
// never exceeds the records there are).
extern std::array<std::vector<MinfoRecord>, kModuleSlots> m_fcs_minfo;
extern std::array<int32_t, kModuleSlots> no_of_fcs_info_blocks;

// Back to the start state: every record cleared, one description in use, number 0 current.
void meas_info_index_reset();

}  // namespace tpxm
