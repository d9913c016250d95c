// Stand-in. The real one sets the Y axis of a count histogram or moment window from its scale;
// this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void set_mt_yscale(int) {}

}  // namespace tpxm
