// Stand-in. The real one limits the conversion's MCS points; this one accepts the times as they are.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int update_conv_mcs_times(int, int) { return 0; }

}  // namespace tpxm
