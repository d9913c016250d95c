// Stand-in. The conversion takes the data file's curve length; until then one point.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int32_t file_block_length = 1;

}  // namespace tpxm
