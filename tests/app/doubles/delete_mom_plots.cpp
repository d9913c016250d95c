// Double of the deletion of the moment windows' plots: counts the calls.
#include "app/datadisplay/mom_buffers.h"
#include "tests/app/doubles/display_doubles.h"

namespace tpxm {

void delete_mom_plots(int, int, int) { ++tpxm_test::display_doubles.mom_plots_deleted; }

}  // namespace tpxm
