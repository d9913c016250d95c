// The load selection of the load panel and the load action.
#include "app/datafiles/load_selection.h"

namespace tpxm {

std::vector<uint32_t> mem_block;
int32_t load_total = 0;
int load_mode = 0;

void load_selection_reset() {
  mem_block.clear();
  load_total = 0;
  load_mode = 0;
}

}  // namespace tpxm
