// Stand-in. The real one updates the horizontal slider of a histogram window kind; this one does
// nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void update_HST_Hslide(int) {}

}  // namespace tpxm
