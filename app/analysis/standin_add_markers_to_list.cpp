// Stand-in. The real one appends the stamp to the marker lists of the set marker bits; this one
// records nothing and reports success.
#include "app/analysis/marker_lists.h"

namespace tpxm {

int add_markers_to_list(int, fcs_module_state*, const phot_stamp*, int) { return 0; }

}  // namespace tpxm
