// Stand-in: the real set_flow_StopInfo writes the stop info of the end of a flow cycle: the stop info and rates of the bank's description.
#include "app/datafiles/stop_info.h"

namespace tpxm {

void set_flow_StopInfo() {}

}  // namespace tpxm
