// The setup text: the parameter lines, traces, windows and binary records that every setup and
// data file carries in its SETUP section.
#pragma once

#include <cstdint>

namespace tpxm {

// The 14-byte header in front of the binary part of the setup text: the software revision in
// its first bytes (little-endian), the rest zero. The caller clears it and sets the revision
// before each store.
extern uint8_t qd_bin_hdr[14];

// The setup text of `module` (negative: every active module) as consecutive NUL-terminated
// lines, an empty line, "BIN_PARA_BEGIN:" and the binary part. With a null buffer only the byte
// count is computed; with a buffer the text is written from its first byte. The byte count.
int32_t store_setup(int16_t module, char* buffer);

}  // namespace tpxm
