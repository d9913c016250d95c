// Double of the MCS-TA histogram calculator (see mcsta_doubles.h).
#include "app/analysis/mcsta_histograms.h"
#include "tests/app/doubles/mcsta_doubles.h"

namespace tpxm_test {
McstaDouble mcsta_double;
}  // namespace tpxm_test

namespace tpxm {

int calculate_mcsta(fcs_module_state*, int module, int chan_index, int, int show_progress) {
  tpxm_test::mcsta_double.add({module, chan_index, show_progress, false});
  return tpxm_test::mcsta_double.result;
}

}  // namespace tpxm
