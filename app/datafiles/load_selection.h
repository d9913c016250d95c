// What the load panel and the load action ask the reader to load.
#pragma once

#include <cstdint>
#include <vector>

namespace tpxm {

// One entry per block of the file (module << 24 | block number, kinds in bits 20-23 where the
// file has them; 0 = do not load) and the number of entries to load.
extern std::vector<uint32_t> mem_block;
extern int32_t load_total;
// What the load panel loads: 0 setup and all data, 1 chosen blocks, 2 setup only.
extern int load_mode;

// Nothing selected.
void load_selection_reset();

}  // namespace tpxm
