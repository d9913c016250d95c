// The data and setup file writer: what the callers tell it to store in a data file (the
// file-information list) and the names the setup and data dialogs offer afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpxm {

// Data file (`mode` 64 of save).
inline constexpr int16_t kSaveDataFile = 64;

// One entry per description to store: bits 24-31 the slot, bits 20-23 the data kind (0 outside
// the moments and FIFO modes), bits 0-19 the description number (FIFO modes: the position of
// the histogram description plus 1). no_of_file_info_blocks entries are in use.
extern std::vector<uint32_t> file_info_blocks;
extern uint16_t no_of_file_info_blocks;

// The names the setup and data dialogs offer: the last file saved.
extern std::string setup_name;
extern std::string data_name;

// Writes the file `file_name` of kind `mode` (16 setup, 32 memory blocks, 64 data sets) for
// `no_of_modules` slots from `module` on, with the descriptions and data that
// file_info_blocks lists; `text` holds description lines or is null, `flag` 1 marks the
// hand-over to the spectroscopy program. Reports its own errors. 0, or -1 on failure.
int16_t save(int16_t module, int16_t no_of_modules, int16_t mode, const char* file_name,
             const char* text, int16_t flag);

// Asks the operator whether the existing file `file_name` may be replaced (over `parent_panel`).
// 1 yes, 0 no.
int overwrite_file(int parent_panel, const char* file_name);

// An empty list and no names.
void data_file_writer_reset();

}  // namespace tpxm
