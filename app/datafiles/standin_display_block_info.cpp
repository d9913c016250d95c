// Stand-in. The real one shows a block's description or applies it to the parameters; this one
// finds no description.
#include "app/datafiles/block_info_panel.h"

namespace tpxm {

int display_block_info(uint32_t, int, int, const char*) { return 0; }

}  // namespace tpxm
