// Double of the MCS-TA trace preparation: records which trace, and whether it was prepared as
// a final result.
#include "app/analysis/hst_trace_data.h"
#include "app/analysis/mcsta_trace_data.h"
#include "tests/app/doubles/display_doubles.h"

namespace tpxm {

void prepare_mcsta_trace_data(trace_2d* t) {
  tpxm_test::display_doubles.mcsta_prepared.emplace_back(static_cast<int>(t - traces.data()),
                                                         final_hst_calc);
}

}  // namespace tpxm
