// Stand-in. The real one makes the settings of a measurement description the current ones; this one
// changes nothing.
#include "app/datafiles/measure_para.h"

namespace tpxm {

void set_measure_para(meas_info_block*, int16_t, int) {}

}  // namespace tpxm
