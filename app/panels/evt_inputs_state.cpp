// The EVT input configuration's state.
#include "app/panels/evt_inputs.h"

namespace tpxm {

std::array<std::array<int16_t, 3>, kModuleSlots> img_clk_slope{};
std::array<std::array<int16_t, 3>, kModuleSlots> img_clk_ch{{{-1, -1, -1},
                                                              {-1, -1, -1},
                                                              {-1, -1, -1},
                                                              {-1, -1, -1}}};

}  // namespace tpxm
