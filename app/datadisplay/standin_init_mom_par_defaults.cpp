// Stand-in. The real one fills the moments windows' default parameters; this one leaves them
// as program start cleared them.
#include "app/datadisplay/mom_buffers.h"

namespace tpxm {

void init_mom_par_defaults() {}

}  // namespace tpxm
