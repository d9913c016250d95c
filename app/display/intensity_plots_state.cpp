// The intensity plot handles of the 3D traces.
#include "app/display/intensity_plots.h"

namespace tpxm {

std::array<int, WindowSlot::kCount> intensityPlotHandle{};

void intensity_plots_reset() { intensityPlotHandle.fill(0); }

}  // namespace tpxm
