// What the data and setup file reader leaves for the rest of the program about the last file
// it loaded.
#pragma once

#include <cstdint>

namespace tpxm {

extern int file_mod_ver;              // module (firmware-variant) version of the loaded file
extern int16_t MT_clock_from_file;    // 1: the macro-time clock comes from the loaded file

// No file loaded.
void data_file_state_reset();

}  // namespace tpxm
