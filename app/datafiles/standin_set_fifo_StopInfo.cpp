// Stand-in: the real set_fifo_StopInfo writes the stop info of the end of a FIFO run: the stop info and the histogram descriptions of every channel.
#include "app/datafiles/stop_info.h"

namespace tpxm {

void set_fifo_StopInfo() {}

}  // namespace tpxm
