// The selection behind the save panel's check list: per active module the offered and selected
// states of the measurement descriptions (sets) and of the memory blocks, the rules that offer
// and preselect them for the chosen modules, the list items they give, check toggling (also over
// Shift ranges), Select All and Deselect All. All of it runs on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/params/parameter_tables.h"

namespace tpxm {

// Item states: not offered, offered and deselected by the operator, offered and selected. A
// state above 4 counts as selected; bit 0 is the item's check mark.
inline constexpr uint32_t kItemNotOffered = 0;
inline constexpr uint32_t kItemDeselected = 2;
inline constexpr uint32_t kItemSelected = 7;

// Save types (the program parameter PR_SAVE_T): the lists of the panel.
inline constexpr int kSaveAllSets = 0;
inline constexpr int kSaveKindSets = 1;   // sets of the current measurement kind
inline constexpr int kSaveBlocks = 2;     // single memory blocks
inline constexpr int kSaveListKinds = 3;

inline constexpr int kFifoHistTypes = 8;  // entries per FIFO description
inline constexpr int kMomentsEntries = 2; // entries per moments description: decay, moments

// One list kind: the tables of the active modules end to end in module order, `per_module`
// entries each, and the counts of offered and selected items of the chosen modules.
struct SaveTable {
  std::vector<uint32_t> states;
  int32_t per_module = 0;
  int32_t offered = 0;
  int32_t selected = 0;
};
// Indexed by save type. The block table is what a save of single blocks hands the writer.
extern std::array<SaveTable, kSaveListKinds> save_tables;

// 1 for each module chosen for the file.
extern std::array<int, kModuleSlots> mod_save;
// The save type shown (PR_SAVE_T, but 0 while single blocks are not available).
extern int data_save_type;
// Items of the current list kind: the offered count of a set list, max_block_no for blocks.
extern int32_t list_items;
// The list's current item (-1 none) and the shown page of a block list.
extern int32_t save_list_index;
extern int32_t save_list_page;

// The position of module `module` among the tables, -1 when it has none.
int save_table_slot(int module);

// Fits the tables to the active modules, max_block_no, no_of_meas_info_blocks and the mode:
// the set tables come back cleared; the block tables keep each module's states (new entries 0)
// and exist only while can_use_binfo is set.
void resize_save_tables();

// Recomputes offered and selected states and counters for the chosen modules. A deselected
// item stays deselected. `rebuild_blocks` 1 takes the block states from the block-use codes,
// 0 only recounts them.
void build_save_selection(int rebuild_blocks);

// One item of the list: its text (starting with the list escape ESC "p5l"), its value
// (module << 24 | kind + 1 << 20 | number + 1) and its check mark.
struct SaveListItem {
  std::string label;
  uint32_t value = 0;
  bool checked = false;
};
// The items of `save_type` for the chosen modules, in module order and ascending within a
// module; a block list gives only page `page`.
std::vector<SaveListItem> save_list_items(int save_type, int32_t page);

// The table entry of an item value of `save_type`: false when it names none.
bool save_item_entry(int save_type, uint32_t value, size_t* entry);

// The operator set the item's check mark to `checked`: the state and the selected count follow
// when they differ from it. True when the state changed.
bool set_save_item_checked(int save_type, uint32_t value, bool checked);
// Inverts the item's selection; returns its new check mark.
bool invert_save_item(int save_type, uint32_t value);

// Select All and Deselect All over the chosen modules; they set list_items. Select All on blocks
// takes the used blocks, or every block when the used ones are all selected already; its result
// says whether the list's items are to be checked.
bool select_all_save_items(int save_type);
void deselect_all_save_items(int save_type);

// The Shift-range toggle of the list. Events: a click on the list, the selection moved, a
// commit (check mark toggled). `shift` the Shift state as the event arrived.
enum class SaveListEvent { kClick, kMoved, kCommit };
struct SaveRangeResult {
  bool invert = false;  // invert the items from..to (inclusive)
  int32_t from = 0, to = 0;
};
SaveRangeResult save_range_event(SaveListEvent event, int32_t index, bool shift, bool list_empty);

// Fills the save panel's item list with save_list_items for the save type (the page of a block
// list), checks the marks and selects the current item.
void fill_save_list(int save_type);

// No tables, nothing chosen, the range toggle idle.
void save_selection_lists_reset();

}  // namespace tpxm
