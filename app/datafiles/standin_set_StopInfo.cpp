// Stand-in: the real set_StopInfo writes the stop info of the end of a histogram measurement: per active module the state word, stop time, steps, cycles and page.
#include "app/datafiles/stop_info.h"

namespace tpxm {

void set_StopInfo() {}

}  // namespace tpxm
