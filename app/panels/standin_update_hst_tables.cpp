// Stand-in. The real one calls init_fcs_tables for the active modules after a change of the
// histogram settings; this one rebuilds nothing.
#include "app/panels/histpara_panel.h"

namespace tpxm {

void update_hst_tables(int, int) {}

}  // namespace tpxm
