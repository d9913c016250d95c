// The histogram windows' parameter blocks.
#include "app/analysis/histogram_par.h"

namespace tpxm {

std::array<hst_par_block, kNoOfHistWindows> HSTpar{};

void histogram_par_reset() { HSTpar.fill(hst_par_block{}); }

}  // namespace tpxm
