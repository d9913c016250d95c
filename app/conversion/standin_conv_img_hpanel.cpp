// Stand-in. The conversion panel loads its image histogram layout; until then none is loaded.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int conv_img_hpanel = 0;

}  // namespace tpxm
