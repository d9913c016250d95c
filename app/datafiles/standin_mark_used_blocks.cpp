// Stand-in: the real mark_used_blocks marks the blocks of a starting measurement and stamps its
// description (1), or removes the not-saved marks of the current page and description (0).
#include "app/datafiles/meas_info_bookkeeping.h"

namespace tpxm {

void mark_used_blocks(int) {}

}  // namespace tpxm
