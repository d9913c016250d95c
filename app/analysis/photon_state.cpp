// The analysis slots.
#include "app/analysis/photon_state.h"

namespace tpxm {

std::array<fcs_module_state, kAnalysisSlots> FCSmod{};
int max_fifo_rchan = 0;
std::atomic<int> fcs_calc_running{0};

int was_calc_err = 0;

void photon_state_reset() {
  was_calc_err = 0;
  FCSmod.fill(fcs_module_state{});
  max_fifo_rchan = 0;
  fcs_calc_running = 0;
}

}  // namespace tpxm
