// File information for the dialogs: what a setup or data file is, read through the container
// without loading anything, left in program-wide variables for the load, save, file-view and
// conversion panels, with its INFO lines shown in a text box of the calling panel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/datafiles/data_file_state.h"
#include "common/file_class.h"

namespace tpxm {

// Entries of the block table of the inspected file: a file of more blocks is offered up to
// this many.
inline constexpr int32_t kFileBlockEntries = 1048576;
// INFO text tables: 20 entries of at most 127 characters.
inline constexpr int kInfoTextEntries = 20;
inline constexpr int kInfoTextSize = 128;
using InfoTextTable = std::array<std::array<char, kInfoTextSize>, kInfoTextEntries>;

// File-kind flags of the load side (`which` 0): flow data 0/1, DLL data 0/1, FCS data 0 no,
// 1 older layout, 2 newer layout, FIFO image 0/1, moments data 0/1; the module type code of
// the file in file_mod_type (data_file_state.h) and its block count in file_total. The FCS
// flag is fcs_data_file of data_file_state.h.
extern int16_t flow_data_file, dll_data_file, fifo_image_file, mom_data_file;
extern int32_t file_total;
// The same of the file view and the conversion panels (`which` 2).
extern int16_t c_flow_data_file, c_file_mod_type, c_dll_data_file, c_fcs_data_file,
    c_fifo_image_file, c_mom_data_file;
extern int32_t c_file_total;
// The same of the file inspected last, whoever asked.
extern int16_t i_flow_data_file, i_file_mod_type, i_dll_data_file, i_fcs_data_file,
    i_fifo_image_file, i_mom_data_file;
extern int32_t i_file_total;

// The description of the inspected file.
extern const char* file_identifier;     // the identification that matched, null before
extern int32_t file_revision;           // container format revision
extern int32_t file_version;            // first number of the VERSION line, 1 when missing
extern int16_t setup_warning;           // 1 when file_version is below 2
extern int32_t file_block_length;       // points per curve; from the data: the block length
extern int32_t max_file_block_no;       // memory blocks of the modules at the file's resolution
extern std::string file_date, file_time;  // the DATE and TIME values
extern std::string mod_no_info_text;    // the first further INFO line naming a module type
extern std::string file_mod_name;       // the file's module name (get_tpx_type)
extern int32_t max_file_fifo_rchan;     // routing channels of the file's module type
extern int32_t data_warning;            // container data flags: 0x100, 0x400, 0x800
extern int16_t old_tpx_file;            // 1 for the old block format
extern int16_t long_bl_in_file;         // 1 when blocks have individual lengths or kinds
extern std::vector<uint32_t> file_block;       // block entries, i_file_total of them
extern std::vector<uint32_t> file_bl_length;   // per block its points (long_bl_in_file)
extern std::vector<int16_t> file_bl_info_no;   // per block its description number
extern std::vector<uint16_t> file_bl_type;     // per block its block-type word
extern std::vector<uint8_t> file_meas_info;    // the file's descriptions, back to back
extern int16_t no_of_meas_hdrs;                // their count
extern int16_t meas_hdr_length;                // bytes of one
extern int32_t file_mod_no;                    // modules whose data the file holds
extern std::vector<int16_t> file_bl_modified;  // per block 2 when unusable, else 0
extern int32_t newest_idx;                     // newest usable block, -1 for none
extern int32_t blocks_not_offered;             // blocks beyond kFileBlockEntries in the file

// The INFO texts of the load side (`which` 0) and of the save panel (`which` 1): entries 5, 6
// and 7 the AUTHOR, COMPANY and CONTENTS values, 8 to 19 further lines whole. Entries of the
// save panel whose field the operator edited stay (the contents mark also keeps 8 to 19).
extern InfoTextTable info_texts;
extern InfoTextTable save_info_texts;
extern bool save_author_edited, save_company_edited, save_contents_edited;

// Reads what the file `name` is (`is_setup` 1: a setup file, 0: a data file) for caller
// `which` (0 load side, 1 save panel, 2 file view and conversion), shows its INFO lines in
// `text_box` of `panel` (panel 0: nothing shown) and leaves the description above. *status
// becomes `which` once the name is usable, 1 once the INFO section was read; for `which` 1 a
// missing file gives 2. Returns `panel` (0 when a panel-less call finds no correct file).
int get_file_info(int which, int is_setup, const char* name, int panel, int text_box,
                  int* status);

// The block list of a file in the old block format: up to `capacity` block numbers into
// `entries`, their number into *count. The result of the last number scan (0 when the list
// ended on a line without a number).
int get_old_data_info(qd::file_class* file, int32_t* count, uint32_t* entries, int32_t capacity);

// file_mod_no from file_block and the inspected file's flags (modules 0..3; 1 for none).
void find_file_mod_no();

// file_bl_modified and newest_idx from the block lengths and the descriptions.
void check_file_blocks();

// Test seam: INFO and SETUP buffers of more than `limit` bytes cannot be had, as when memory is
// short (SIZE_MAX: no limit). The limit it replaces.
size_t set_section_buffer_limit(size_t limit);

// Back to the state after load: nothing inspected, the tables empty.
void file_info_reset();

}  // namespace tpxm
