// The analysis slots: their records and the photon time.
#include "app/analysis/photon_state.h"

#include "app/measure/module_version.h"

namespace tpxm {

std::array<fcs_module_state, kAnalysisSlots> FCSmod{};
int max_fifo_rchan = 0;
std::atomic<int> fcs_calc_running{0};

int was_calc_err = 0;

std::array<phot_stamp, kAnalysisSlots> phot{};
int16_t no_diff_lists_files = 0;
uint32_t app_time = 0;

double get_phot_time(phot_stamp stamp, int chan, const fcs_module_state* state) {
  if (state == nullptr) return 0.0;
  const double tick = double(state->mt_clock) * state->time_unit;
  if (state->fifo_type == 8 && state->evt_tdc_pair != 0 && state->evt_fine_div != 0) {
    // Raw TDC words: a coarse count of 6.4 us (3.2 us with dither) and a fine count within it.
    const uint32_t offset = chan > 9 ? state->tdc_offset_hi : state->tdc_offset_lo;
    double t = double(offset) * tick;
    const uint32_t v = evt_dither_active == 0 ? stamp.mtime << 1 : stamp.mtime;
    const uint32_t q = v / state->evt_fine_div;
    const uint32_t r = v % state->evt_fine_div;
    t += (evt_dither_active == 0 ? 6.4e-06 : 3.2e-06) * double(q) + double(r) * tick;
    return t + double(stamp.ovfl_cnt) * state->ovfl_period;
  }
  return double(stamp.ovfl_cnt) * state->ovfl_period + double(stamp.mtime) * tick;
}

}  // namespace tpxm
