// Stand-in for init_fifo_scan_leds: the real one sets up the FIFO-usage and scan-clock indicators;
// this one does nothing.
#include "app/datadisplay/window_display.h"

namespace tpxm {

void init_fifo_scan_leds() {}

}  // namespace tpxm
