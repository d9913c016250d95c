// The block information panel as the reader uses it.
#pragma once

#include <cstdint>

namespace tpxm {

// Shows block `id` (take 0) or applies its description to the parameters (take 1); `in_file`
// 1: a block of data file `file_name`. -1 on a file error, 0 when the block has no description,
// 1 otherwise.
int display_block_info(uint32_t id, int take, int in_file, const char* file_name);

}  // namespace tpxm
