// What the data and setup file reader leaves for the rest of the program about the last file
// it loaded.
#pragma once

#include <cstdint>

namespace tpxm {

extern int file_mod_ver;              // module (firmware-variant) version of the loaded file
extern int16_t MT_clock_from_file;    // 1: the macro-time clock comes from the loaded file

// 1 or 2 while the shown data came from a file; 0 when they come from the modules.
extern int16_t data_from_file;
// Set when the loaded data need the FCS conversion settings copied into the analysis records.
extern int conv_and_load_fcs;
// 0 makes the save panel fill its defaults again when it is next shown.
extern int save_init_done;

// Refills the save panel from the current parameters.
void init_save_panel();

// No file loaded.
void data_file_state_reset();

}  // namespace tpxm
