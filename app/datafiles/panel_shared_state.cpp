// State the file panels share.
#include "app/datafiles/panel_shared_state.h"

namespace tpxm {

int display_block_no = 0;
InfoTextTable loaded_info_texts{};
int file_loaded_in_run = 0;

void panel_shared_state_reset() {
  display_block_no = 0;
  loaded_info_texts = {};
  file_loaded_in_run = 0;
}

}  // namespace tpxm
