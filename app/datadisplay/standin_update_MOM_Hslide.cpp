// Stand-in. The real one updates the horizontal slider of a moment window kind; this one does
// nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void update_MOM_Hslide(int) {}

}  // namespace tpxm
