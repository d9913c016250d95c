// The data-file conversion panel's settings that the file choice and the decompression read:
// source and destination names, the destination format and the validity marks, set by the
// panel's callbacks.
#pragma once

#include <cstdint>
#include <string>

#include "common/file_class.h"

namespace tpxm {

// Control ids of the data-file conversion panel.
inline constexpr int kCwSelectOne = 2, kCwSourceName = 3, kCwHistory = 4, kCwFileList = 5,
                     kCwSelectMore = 6, kCwFileCount = 7, kCwFileInfo = 8, kCwBlockCount = 9,
                     kCwListSwitch = 10, kCwRange = 11, kCwBlockList = 12, kCwConvert1 = 13,
                     kCwConvert2 = 14, kCwConvert3 = 15, kCwDestName = 17, kCwDestHistory = 22,
                     kCwProgress = 28, kCwDestExists = 30;

// The destination formats of file_format: 2 EI, 4 FCS correlogram text, 5 decompressed data
// file, any other a text table.
inline constexpr int32_t kConvFormatDecompressed = 5;

extern int32_t file_format;                    // the destination format
extern char wfx_fname[qd::kFileNameSize];      // the current source file
extern char d_fname[qd::kFileNameSize];        // the destination file
extern std::string d_fname_ext;                // extension of the destination format (".wfx")
extern std::string dfile_dir;                  // folder of the destination
extern int32_t dfile_valid;                    // the destination name may be used
extern int32_t wfxfile_valid;                  // the source was read as a valid data file
extern int32_t conv_act_kb;                    // range of the range selector (large files)

// Fills the panel's block list from the source's blocks and the selection.
void fill_conv_block_list();

// Back to the state after load.
void wfx_conversion_panel_reset();

}  // namespace tpxm
