// Stand-in of the conversion driver's settings until the driver is built: plain globals.
#include "app/conversion/conversion_feed.h"

namespace tpxm {

int32_t conv_list_width = 1;

}  // namespace tpxm
