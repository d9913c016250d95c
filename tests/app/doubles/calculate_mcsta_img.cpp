// Double of the MCS-TA image calculator (see mcsta_doubles.h).
#include "app/analysis/mcsta_histograms.h"
#include "tests/app/doubles/mcsta_doubles.h"

namespace tpxm {

int calculate_mcsta_img(fcs_module_state*, int module, int chan_index, int, int show_progress) {
  tpxm_test::mcsta_double.add({module, chan_index, show_progress, true});
  return tpxm_test::mcsta_double.result;
}

}  // namespace tpxm
