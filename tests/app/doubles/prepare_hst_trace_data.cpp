// Double of the histogram-trace preparation: records the trace and whether the preparation
// ran for a save.
#include "app/analysis/hst_trace_data.h"
#include "app/measure/measure_state.h"
#include "tests/app/doubles/result_doubles.h"

namespace tpxm {

void prepare_hst_trace_data(int16_t kind, int index) {
  tpxm_test::result_doubles.hst_prepared.emplace_back(kind, index);
  tpxm_test::result_doubles.hst_prepare_for_save.push_back(prepare_for_save);
}

}  // namespace tpxm
