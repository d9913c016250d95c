// Double of the conversion's MCS point-count check: records the call and answers as told.
#include "app/conversion/conversion_panel.h"
#include "tests/app/doubles/conversion_doubles.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm_test {
int conv_mcs_times_answer = 0;
}

namespace tpxm {

int update_conv_mcs_times(int adjust_bin_time, int silent) {
  tpxm_test::log_display_call("update_conv_mcs_times", {adjust_bin_time, silent});
  return tpxm_test::conv_mcs_times_answer;
}

}  // namespace tpxm
