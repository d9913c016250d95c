// Stand-in. The conversion panel names its histogram summary field; until then it has none.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int conv_hist_msg_ctrl = 0;

}  // namespace tpxm
