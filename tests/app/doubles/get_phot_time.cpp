// Double of the photon-time conversion of the photon analysis: the overflow periods plus the
// macro time in the slot's time base (the form of every stream but the EVT TDC pairs).
#include "app/analysis/photon_state.h"

namespace tpxm {

double get_phot_time(phot_stamp stamp, int /*chan*/, const fcs_module_state* state) {
  if (state == nullptr) return 0.0;
  return double(stamp.ovfl_cnt) * state->ovfl_period +
         double(stamp.mtime) * double(state->mt_clock) * state->time_unit;
}

}  // namespace tpxm
