// Stand-in: the real set_step_StopInfo writes the stop info of the end of an image step: per active module the state word, step time, steps, cycles and page.
#include "app/datafiles/stop_info.h"

namespace tpxm {

void set_step_StopInfo() {}

}  // namespace tpxm
