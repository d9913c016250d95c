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

// What the loader knows of the file whose setup is being read.
extern int32_t file_soft_revision;  // software revision of the file
extern int32_t file_adc_res;        // ADC resolution of the file in channels, 0 when absent
extern int16_t file_mod_type;       // module type that wrote the file
extern int16_t load_data_file;      // 1 while a data file (not a setup file) is loaded
extern int16_t fcs_data_file;       // 1 while an FCS data file is loaded
extern int16_t grpar_not_set;       // 1: the setup gave no main-window record

// No file loaded.
void data_file_state_reset();

}  // namespace tpxm
