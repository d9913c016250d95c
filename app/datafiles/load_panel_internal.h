// Helpers shared by the load panel's files.
#pragma once

#include <cstdint>
#include <string>

namespace tpxm::load_panel_detail {

// Modules in use, and whether module m (0..3) is one of them.
int modules_in_use();
bool module_in_use(int m);
// FIFO modes are on.
bool fifo_on();
// The validity flag of the chosen kind (load_setup_ok or load_data_ok).
int& kind_ok();
// A data file (not a setup file) with readable contents is chosen.
bool data_file_chosen();
// Entries the lists offer: the file's blocks, at most kMemBlockEntries.
int32_t offered_entries();
// load_limit for the measurement kind.
void set_load_limit();
// load_allowed = validity flag, but 0 for a data file in load_mode 1 without chosen blocks.
void update_allowed();
// Dims the Load button exactly when loading is not allowed.
void follow_load_button();
// Shows load_total in blocks-to-load.
void show_load_total();
// Destination block shows entry i's block number (histogram modes, assigned) or is reset.
void show_dest_block_of(int32_t i);
// Clears every destination and load_total.
void clear_choice();
// Shows or hides the block-selection controls (load_mode 1).
void show_selection_controls(bool on);
// Dims lists, page ring, module ring (and the destination block, also in FIFO modes) by
// load_select.
void dim_by_select();
// The legend's visibility for the current file.
void show_legend();
// The file-block list's selected row, -1 none.
int32_t selected_row();
// The text of file entry i's row and of destination entry i's row.
std::string file_row_text(uint32_t entry);
std::string dest_row_text(uint32_t entry);
// What to load ring: value 1's update of the row-dependent controls.
void update_for_selected_blocks();
// The list that had the focus last for the block-info button (0 none).
extern int block_info_list;
// The block-selection controls' commits (select switch, page, module, offset, destination
// block, apply offset, all and no blocks); false for any other control.
bool load_block_control(int control);
// Ends any Shift range of the lists.
void reset_ranges();

}  // namespace tpxm::load_panel_detail
