// Stand-in. The real one copies the FCS conversion settings of loaded data into the analysis
// records; this one does nothing.
#include "app/datadisplay/data_display.h"

namespace tpxm {

void copy_FCSconv() {}

}  // namespace tpxm
