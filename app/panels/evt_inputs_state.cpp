// The EVT input configuration's state.
#include "app/panels/evt_inputs.h"

namespace tpxm {

std::array<std::array<shared_value<int16_t>, 3>, kModuleSlots> img_clk_slope{};
// Channel 0 is a real input, so "none" must be written out as -1.
std::array<std::array<shared_value<int16_t>, 3>, kModuleSlots> img_clk_ch = {
    {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}};
int32_t ref_ch_no = -1;
std::array<std::array<int, 10>, 2> inpconf_func_ctrls{};

void evt_inputs_reset() {
  for (auto& m : img_clk_ch) m = {-1, -1, -1};
  for (auto& m : img_clk_slope) m = {0, 0, 0};
  ref_ch_no = -1;
  // Zero ids make reset_ring skip the panel until the rings are entered again.
  inpconf_func_ctrls = {};
}

}  // namespace tpxm
