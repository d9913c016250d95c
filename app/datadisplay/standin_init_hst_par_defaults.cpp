// Stand-in. The real one fills the histogram windows' default parameters; this one leaves them
// as program start cleared them.
#include "app/datadisplay/histogram_parameters.h"

namespace tpxm {

void init_hst_par_defaults() {}

}  // namespace tpxm
