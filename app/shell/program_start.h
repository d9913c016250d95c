// Program start: sizes and folders fixed when the program starts. Start-up sets them; until
// then they are plain globals with the values it gives.
#pragma once

#include <cstdint>
#include <string>

namespace tpxm {

// Entries of the per-module block and page bookkeeping arrays: 4,096; 8,192 for module types
// above 163; 65,536 x big_mem_module for big-memory modules; 2 for an EVT-121 that histograms
// in hardware.
extern int32_t total_block;
// The multi-tau binning factor of FCS curves: 3, or 2..10 from the command line.
extern int32_t tau_bin;
// Bounds of the longest FCS correlation time in milliseconds: 0.009999 (9.999e-06 with EVT
// modules) and 10000.
extern float min_cortime, max_cortime;
// Words per bank available for a FIFO image.
extern int32_t img_bank_length;
// The FIFO image's bank length with its spare page.
extern int32_t img_bank_length1;
// The program's data folder, ending with a path separator.
extern std::string pdata_dir;
// The default-setups folder: the data folder followed by "defaultsetups".
extern std::string default_setdir;
// The service name of the program's link server: "M", the model name, '_', 'H' on hardware or
// 'S' in simulation, and the number of active modules ("MTPX-184_H2").
extern std::string srv_type;
// A file to load by command: named on the command line or by a link client.
extern std::string client_fname;

// The bank lengths of a FIFO-image module, set before the memory configuration divides them by
// the block length: 0x4000000 and 0x4001000 points.
void set_img_bank_length();

// Back to the state after program start.
void program_start_reset();

}  // namespace tpxm
