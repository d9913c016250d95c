// The state of the histogram display preparation that the calculators read.
#include "app/analysis/hst_trace_data.h"

namespace tpxm {

int32_t final_hst_calc = 0;
int32_t saving_hst_results = 0;

void hst_trace_reset() {
  final_hst_calc = 0;
  saving_hst_results = 0;
  hst_recalc_busy = 0;
}

}  // namespace tpxm
