// Stand-in. The real one shows or hides the statistics panels for the current mode; this one shows
// none.
#include "app/datadisplay/data_display.h"

namespace tpxm {

int test_if_stat_possible() { return 0; }

}  // namespace tpxm
