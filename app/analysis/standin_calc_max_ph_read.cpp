// Stand-in until the analysis progress and portion sizing land. The real one recomputes
// max_ph_read from the enabled histograms, the bank size, the display time and the record
// size; this one leaves it as it is.
#include "app/analysis/portion_sizing.h"

namespace tpxm {

void calc_max_ph_read() {}

}  // namespace tpxm
