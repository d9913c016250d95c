// The data-file conversion tool: the chosen source files with their block selections and
// destination names, the current source file, and the decompressed copy of a data file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tpxm {

// The choice of source files.
extern std::vector<std::optional<std::string>> sel_file_names;  // full paths; none: not copied
extern int32_t no_of_sel_files;
extern int32_t cur_sel_file;      // index of the current source in sel_file_names
// The multi-file popup's list, taken over by update_conv_file_list.
extern std::vector<std::string> popup_file_names;
extern int32_t no_of_popup_files;
// Per chosen file the destination name the operator chose, none when none was chosen.
extern std::vector<std::optional<std::string>> sel_dest_names;
extern int32_t multi_file;        // 1 while more than one file is chosen
extern int32_t conv_help;         // the panel's balloon-help object, 0 before it is made

// The current source's blocks (display_block_no, the block-list switch, is the file panels'
// shared one).
extern int32_t ctotal;            // blocks selected for conversion
extern int32_t zip_total;         // compressed blocks (files in the long block format only)
// The current file's block selection (1 selected), one entry per block; with several chosen
// files it is that file's entry of multi_sel_block, which keeps each file's selection.
extern std::vector<int32_t>* sel_block;
extern std::vector<std::optional<std::vector<int32_t>>> multi_sel_block;
extern std::string conv_ident;    // identification of the current source
extern int32_t conv_wfx_adc_res;  // ADC resolution of the current source

// Largest block the decompression expands: a longer one is taken as damaged.
inline constexpr uint32_t kMaxExpandedBlock = 1u << 30;

// One-time set-up of the panel's help texts and progress bar (nothing once conv_help is set).
void init_conv_file_help();
// Shows the number of chosen files; the file list or the source-name box by multi_file.
void show_conv_file_count();
// Frees the choice; with free_only 0 takes popup_file_names over as the new choice.
void update_conv_file_list(int free_only);
// Makes wfx_fname the current source: its information, destination name, block counts and
// block selection (kept with keep_selection for a single file).
void select_conv_source_file(int keep_selection);

// Writes d_fname as a copy of wfx_fname with every compressed block stored expanded and every
// block's positions moved to the copy's layout. The copy is made beside d_fname under a
// temporary name and takes its place only when whole: a failure ("BFILE_OPEN", "BFILE_READ",
// "BFILE_WRITE", "NOT_ALLOC", "BLOCK_N_FOUND", reported with the file name or block number)
// leaves no copy and an existing d_fname as it was. The number of blocks expanded; 0 when
// nothing was written (also without a source, with d_fname equal to wfx_fname, or with
// zip_total 0).
int decompress_wfx_file();

// Back to the state after load.
void wfx_conversion_reset();

}  // namespace tpxm
