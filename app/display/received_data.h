// Measurement data that another program hands over through the link server.
#pragma once

#include <cstdint>

namespace tpxm {

// Stores received data part `part` (`size` bytes; parts of at most 65,536 bytes follow each
// other from the start of the buffer) into the module data buffer and marks its blocks and
// their description as used.
void copy_to_tpx_buffer(int part, uint32_t size, const void* data);

}  // namespace tpxm
