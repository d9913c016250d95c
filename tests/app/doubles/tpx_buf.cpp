// Double of the page memory's arrays: the copy of the module memory and the block-info records.
#include "app/measure/page_memory.h"

namespace tpxm {

std::array<std::vector<uint16_t>, kModuleSlots> tpx_buf;
std::array<std::vector<BlockInfo>, kModuleSlots> tpx_buf_header;
std::array<std::vector<BlockInfo*>, kModuleSlots> m_block_info;

}  // namespace tpxm
