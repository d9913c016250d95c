// State the file panels share: the block-list switch of the load, save and conversion panels,
// and what the save panel may propose from the last loaded file.
#pragma once

#include "app/datafiles/file_info.h"

namespace tpxm {

// 1: item lists of more than one page of blocks are filled and usable.
extern int display_block_no;
// INFO texts of the last file loaded (entries 5 to 19 as in info_texts) and whether a file
// was loaded in this run.
extern InfoTextTable loaded_info_texts;
extern int file_loaded_in_run;

// Back to the start: switch off, nothing loaded.
void panel_shared_state_reset();

}  // namespace tpxm
