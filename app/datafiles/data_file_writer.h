// The data and setup file writer: a setup file (the INFO and SETUP sections) or a data file (with
// the measurement descriptions and data blocks) of the program's state, written through the
// container into a file that replaces its destination only once it is whole; and the small
// operations of the save and load panels that go with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tpxm {

// Kinds of file that `save` writes (its `mode`).
inline constexpr int16_t kSaveSetupFile = 16;
inline constexpr int16_t kSaveMemoryBlocks = 32;  // data file of single memory blocks
inline constexpr int16_t kSaveDataFile = 64;      // data file of the file-information entries

// One entry per description to store: bits 24-31 the slot, bits 20-23 the data kind (0 outside
// the moments and FIFO modes), bits 0-19 the description number (FIFO modes: the position of
// the histogram description plus 1). no_of_file_info_blocks entries are in use.
extern std::vector<uint32_t> file_info_blocks;
extern uint32_t no_of_file_info_blocks;

// The block selection of a save of memory blocks: max_block_no states per slot of the save,
// slot j of the save at offset j x max_block_no; a state above 4 selects the block. Not owned.
extern const uint32_t* smem_block;

// 1 while the data part of a data file is written; the panels and the timer tick leave the
// file state alone then.
extern int save_in_progress;
// Set at the end of every data-file save; the save panel clears it when it next opens.
extern int save_finished;

// The names the setup and data dialogs offer: the last file saved.
extern std::string setup_name;
extern std::string data_name;

// Writes the file `file_name` (the full path, used unchanged) of kind `mode` for `no_of_modules`
// slots from `module` on (-1: the active module). `info_lines` holds the operator's description
// texts (kDescriptionLines entries, app/datafiles/info_lines.h) or is null; `flag` 1 marks
// results for the spectroscopy program. Modes 32 and 64 read file_info_blocks (and smem_block).
// An existing file of the name is replaced only by a whole new one. What was written loses its
// not-saved marks. 0; -1 on failure, which has been reported; any other mode writes nothing
// and returns 0.
int16_t save(int16_t module, int16_t no_of_modules, int16_t mode, const char* file_name,
             char** info_lines, int16_t flag);

// Asks the operator whether the existing file `file_name` may be replaced (panel "OVER" over
// `parent_panel`). 1 yes, 0 no (also when the panel cannot be loaded, which is reported).
int overwrite_file(int parent_panel, const char* file_name);

// The description that belongs to `block` of `module` (FIFO modes: to routing channel `block`,
// `count` the curves of an image): its number, or 0 for the working description, -1 when none.
int get_block_meas_info_no(int module, unsigned block, unsigned count);

// The compression-progress hook of FIFO-image saves: shows the per cent done of the save on the
// bar that set_zipping_progress_bar installed (in steps of at least 1 %) and processes pending
// events about once a second. `zipping_progress_hook` is the form the container takes.
void update_zipping_progress();
void zipping_progress_hook(double part_done);
using ZippingProgressBar = void (*)(double percent);
void set_zipping_progress_bar(ZippingProgressBar bar);  // null: no bar
// The per cent last shown; the save panel sets it to 0 before a save.
extern double zipping_last_shown;

// Copies description entries 5 to 19: a missing target entry gets 128 zeroed bytes first (owned
// by the array's owner, freed with free); a missing source entry empties the target entry.
void copy_description_lines(char** target, char* const* source);

// Gives the file name the next three-digit number before `extension` (the last occurrence,
// any case, which the extension as given replaces): data.wfx -> data_001.wfx, data_041.wfx ->
// data_042.wfx, data_999.wfx -> data_1000.wfx. 0; -1 with the name unchanged when it holds no
// such extension or the result would be longer than 259 characters.
int next_numbered_name(std::string* name, std::string_view extension);

// Each buffer the writer allocates goes through the allocation seam under the name it would
// report.

// Test seam: while set, `observer` sees the arguments of every call of save before it runs
// (with file_info_blocks as the caller left it); nullptr removes it.
struct SaveArgs {
  int16_t module, no_of_modules, mode;
  const char* file_name;
  char** info_lines;
  int16_t flag;
};
using SaveObserver = void (*)(const SaveArgs& args);
void set_save_observer(SaveObserver observer);

// An empty list, no selection, no names, no save in progress, the observer and bar removed.
void data_file_writer_reset();

}  // namespace tpxm
