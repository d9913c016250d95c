// Stand-in. The real one updates the vertical slider of a histogram window kind; this one does
// nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void update_HST_Vslide(int) {}

}  // namespace tpxm
