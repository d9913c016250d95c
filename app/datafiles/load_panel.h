// The load panel: the operator chooses a setup or data file, what to load of a data file, and
// which block of the file goes to which memory block (or FIFO histogram channel) of which
// module; the file's INFO lines and block list come from the file information reader. Other
// parts of the program drive the same panel for a command load (cmd_load_file, client_fname).
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "app/datafiles/load_command.h"
#include "app/datafiles/load_selection.h"

namespace tpxm {

// Destinations mem_block can hold; entry i is the destination of file_block entry i.
inline constexpr int32_t kMemBlockEntries = 262144;
// The Load button's shortcut, which a command load posts to press it through the event loop.
inline constexpr int kLoadShortcutKey = 0x20000 | 'L';

// Panel state, program-wide, kept while the panel is closed.
extern int16_t load_setup_file;  // 1: a setup file is chosen; 0: a data file
extern int load_module;          // -1 each block to its own module, 0..3 that module, -2 derive
extern int32_t load_offset;      // added to block or channel numbers of derived destinations
extern int load_select;          // 1: block selection possible (lists usable)
extern int32_t load_page;        // page of kListPageItems entries the lists show
extern int32_t load_index;       // selected row of the page, -1 none
extern int32_t load_limit;       // highest destination: max_block_no, or max_fifo_rchan (FIFO)
extern int load_compatible;      // 1: the file's data fit the measurement kind
extern int load_data_ok, load_setup_ok;  // the chosen files' status from get_file_info
extern int load_allowed;         // the Load button is usable
extern int load_hide_after;      // opened only for a command load: hidden again after it
extern int load_panel_active;    // the panel holds current information
extern int supress_warnings;     // 1: the load path's warnings are not shown (file view)
extern int last_info_panel;      // the panel get_file_info filled last
extern int32_t blocks_left_out;  // blocks of the file the lists do not offer

// Opens or raises the panel (menu shape; also called by the command-load sources).
void InitLoadCallback(int menubar, int item, void* data, int panel);
// Refreshes the whole panel from the current file and handles a pending command load. 0, or
// -1 when a command load names a file whose extension is neither ".set" nor ".wfx" (any case):
// then nothing is shown and nothing loaded.
int init_load_panel();
// Panel events: focus and clicks.
int Load_Callback(int panel, int control, int event, void* data, int e1, int e2);
// The panel's controls; acts on commits only and returns 0. The Load button's commit runs the
// load action.
int LoadControlCallback(int panel, int control, int event, void* data, int e1, int e2);
// The two list boxes: commits, clicks, selection changes with Shift ranges, focus.
int LoadListCallback(int panel, int control, int event, void* data, int e1, int e2);

// Rebuilds both lists for the current page and selects row load_index in both;
// fill_dest_list rebuilds the destination list only and selects its first row.
void fill_load_lists();
void fill_dest_list();
// Derives the default destination of file entry `index` into mem_block with the offset and
// counts it in load_total; `text` (at least 32 bytes, may be null) receives the destination
// row. 1 when the entry got a destination, 0 when it stays unassigned.
int set_default_dest(int32_t index, char* text);

// The load path's warnings: 1 (go on) without asking during a command load or while warnings
// are suppressed, else the button pressed (1 Continue, 2 Cancel, 3 Stop File View while a file
// view runs). `bits` is the ADC resolution in bits the flow data were measured with; `text`
// (kWarningTextSize bytes, may be null) receives the flow warning's message.
inline constexpr int kWarningTextSize = 192;
int adc_warning();
int flow_warning(char* text, int bits);

// The end of a load started on the panel, as the load action runs it (not for the file view):
// rebuilds the destination list in load_mode 0, hides a panel opened only for a command load,
// and for the predefined-setups panel brings back the operator's file and kind, refreshes a
// visible panel and reports the end to that panel (event 1002 with was_cmd_load_file).
void end_panel_load();

// Test seam: a hook that InitLoadCallback calls first; when it returns true the panel is left
// alone (tests of the command-load sources record what they asked). The previous hook.
using LoadCommandHook = bool (*)();
LoadCommandHook set_load_command_hook(LoadCommandHook hook);

// Back to the state after load: panel not loaded, start values, the hook removed.
void load_panel_reset();

}  // namespace tpxm
