// Double of the after-run analysis of the photon files: records the call and answers the
// scripted result.
#include "app/analysis/after_run_analysis.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

int prepare_diff_adc_lists() {
  tpxm_test::log_display_call("prepare_diff_adc_lists");
  return tpxm_test::display_calls.diff_adc_result;
}

}  // namespace tpxm
