// Stand-in. The conversion panel loads its standard histogram layout; until then none is loaded.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int conv_fifo_hpanel = 0;

}  // namespace tpxm
