// Stand-in: the real one sets the MCS window's macro-time range.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void update_mt_x_range(double, int) {}

}  // namespace tpxm
