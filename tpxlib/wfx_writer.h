// Data files of the library: pages of histogram memory, with one description block per
// module, written into a complete .wfx container.
#pragma once

#include <cstdint>

#include "tpxlib/build_variant.h"

namespace tpx {

// Bytes of the description block of one module: the program build writes the longer block
// of the program's own data files, zero past the library's fields.
inline constexpr int16_t kWfxDescLength = kProgramBuild ? 512 : 383;
// The software revision in the version item of the identification text.
inline constexpr int kWfxRevision = kProgramBuild ? 921 : 920;

// Writes the data of module `mod_no` (0..7, or -1 for every active module in ascending
// order) into the data file `wfx_file`. `data_buf` holds `bytes_no` bytes: per module the
// points of its current page (of all pages when the sequencer runs in continuous flow) as
// read from the memory. The file is written beside its destination and renamed over it only
// when every part of it was written, so a failed save leaves an older file whole and never a
// cut file under the name. 0; -28 before init; -32 bad number; -14 null data; -16 null name;
// -1 the file cannot be written or created; -33 not active or none active; -26 modules of
// different kinds, a FIFO mode or a mode the module has not; -15 bytes_no does not match;
// -38 a write to the file failed. The exported function adds -3 for memory that ran short.
[[nodiscard]] int16_t save_data_to_wfxfile(int16_t mod_no, const uint16_t* data_buf,
                                           uint32_t bytes_no, const char* wfx_file);

// Where the break time of a module comes from: 0 and *time set, or an error (the block then
// holds 0). Without a reader, or with nullptr, the break time stays 0, as in simulation.
using BreakTimeReader = int16_t (*)(int16_t mod_no, float* time);
// Installs `reader` and returns the one it replaces.
BreakTimeReader set_break_time_reader(BreakTimeReader reader);

}  // namespace tpx
