// The block information panel: lists the data blocks of the module memory or of a data file,
// shows the selected block's type, length, curve split and decoded measurement description,
// and applies a block's description to the system parameters on request.
#pragma once

#include <cstdint>
#include <string>

#include "app/datafiles/meas_info.h"

namespace tpxm {

// Histogram-kind names (index 0..8) and moments names (kinds 1 and 2) of the list items.
inline constexpr const char* hist_types[9] = {" Decay", "Fcs_Dec", " Fcs",    " Fida",     " Filda",
                                              " Mcs",   " Image PS", " Mcs_TA", " Image MCS"};
inline constexpr const char* mom_types[3] = {"", " Decay", " Moments"};

// Panel state while it is open: its handle (0 when not loaded), whether the blocks are in the
// file info_fname, and page_list 1 while the list shows descriptions instead of blocks.
extern int block_panel;
extern int16_t info_in_file;
extern std::string info_fname;
extern int16_t page_list;

// Mode bit of manage_block_info_panel: the blocks are a description list.
inline constexpr int kBlockListDescriptions = 0x10;

// Builds the item list of `count` entries `blocks` (see the list modes: description list,
// explicit list, one entry, several entries), opens the panel modally over `parent` and runs
// its loop until it is closed. `selected` names the item to preselect; `in_file` 1: the blocks
// are in the data file `file_name`.
void manage_block_info_panel(int parent, int mode, const uint32_t* blocks, uint32_t selected,
                             int32_t count, int in_file, const char* file_name);

// Fills the list with the items of page `page` of `total` (list_mode -1 descriptions,
// 0 explicit items, 1 every block of the modules); `items` holds the item values of modes -1
// and 0.
void fill_block_list(int list_mode, int32_t total, int32_t page, const uint32_t* items);

// The list's callback: shows the newly selected block, keeping the text's first visible line.
int SelCallback(int panel, int control, int event, void* data, int e1, int e2);

// Shows block `id` (take 0) or applies its description to the parameters (take 1); `in_file`
// 1: a block of data file `file_name`. -1 on a file error, 0 when the block has no description,
// 1 otherwise.
int display_block_info(uint32_t id, int take, int in_file, const char* file_name);

// 0 for module types with CFD limit high and CFD hold-off, 1 for those with a SYNC threshold.
int has_sync_threshold(int type);

// What the description text and the formula depend on beyond the description itself.
struct BlockTextContext {
  int in_file = 0;          // 1: the description comes from a data file
  int revision = 0;         // the file's software revision (memory: ignored)
  int length = kMeasInfoLength;  // bytes of the description in its file
  int file_modules = 1;     // modules in the file, or active modules for memory
  int evt_program = 0;      // 1 when the program runs EVT modules
  int current_type = 0;     // module type code of the current module
  int data_kind = 0;        // low nibble of the block-type word
  int fcs_file_kind = 0;    // FCS data files: their kind (1 decay and FCS, 2 FCS only), else 0
};
// The decoded description text of `d`.
std::string block_description_text(const meas_info_block* d, const BlockTextContext& c);

// The split of a block of `length` points with block-type word `type_word` into curves, as the
// formula text shows it; empty when the length does not exceed the description's points. A
// form that shows the length in other units puts that length into `*shown_length` (if given).
std::string block_formula(const meas_info_block* d, int64_t length, uint32_t type_word,
                          const BlockTextContext& c, int32_t block_points,
                          int64_t* shown_length = nullptr);

// The length in points of a moments data block of description `d`: its steps x routing
// channels X x `record_words`, the 32-bit words of one channel's moments record.
int64_t moments_data_length(const meas_info_block* d, int32_t record_words);

// The mode name of a description (the table of mode names, renamed by its module type).
std::string block_mode_name(const meas_info_block* d, const BlockTextContext& c);

// Test seam: the rebuild called after parameters were taken (changed_para_action by default);
// null restores it. The previous one.
using TakeAction = void (*)(int kind);
TakeAction set_block_take_action(TakeAction action);

// Test seam: the item array of a memory list cannot be had beyond `limit` entries, as when
// memory is short (0: no limit). The limit it replaces.
uint64_t set_block_list_limit(uint64_t limit);

// Back to the state after load: no panel, nothing in file.
void block_info_panel_reset();

}  // namespace tpxm
