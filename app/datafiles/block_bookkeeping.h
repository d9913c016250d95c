// Block and page bookkeeping of the module memory: per module slot the use code of each block
// and the read flag of each page. Program start allocates the arrays for the active modules;
// until the bookkeeping is built they are plain globals.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/params/parameter_tables.h"

namespace tpxm {

// Per slot total_block flag bytes, one per page and bank: entry bank x max_page + page
// (6 marks a page that was read). Empty for a slot without arrays.
extern std::array<std::vector<uint8_t>, kModuleSlots> m_page_read;
// Per slot total_block + 1 block-use codes; one entry per page when can_use_binfo is 0.
extern std::array<std::vector<int32_t>, kModuleSlots> m_block_used;
// Per slot total_block flags, 1 while the 3D curve of the block is built from its data; a
// block measured again is cleared.
extern std::array<std::vector<uint8_t>, kModuleSlots> m_curve3D_generated;

// Per slot two words, one per bank; bit value 2: the program's copy of the bank holds valid data.
extern std::array<std::array<int32_t, 2>, kModuleSlots> bank_data_valid;
// Per slot the description number of the last rate measurement, -1 none.
extern std::array<int32_t, kModuleSlots> rate_meas_no;

// Back to the state after load: no arrays, no valid bank, no rate measurement.
void block_bookkeeping_reset();

}  // namespace tpxm
