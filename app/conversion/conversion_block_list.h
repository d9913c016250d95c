// What the block list of the data-file conversion panel offers of the file it converts (the
// file inspected last, app/datafiles/file_info.h).
#pragma once

#include <cstdint>

namespace tpxm {

// True for a block the list leaves out: one replaced later in the file (file_bl_modified above
// 0). FCS data files list every block.
bool conv_block_excluded(int32_t index);

}  // namespace tpxm
