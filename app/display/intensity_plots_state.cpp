// The intensity plot handles of the 3D traces.
#include "app/display/intensity_plots.h"

namespace tpxm {

std::array<int, WindowSlot::kCount> intensityPlotHandle{};
std::array<std::array<int, kCurvePlots>, WindowSlot::kCount> Plot3DHandle{};
plot_color_map intens_color_map{};
plot_color_map ogl_color_map{};

void intensity_plots_reset() {
  intensityPlotHandle.fill(0);
  for (auto& h : Plot3DHandle) h.fill(0);
  intens_color_map = {};
  ogl_color_map = {};
}

}  // namespace tpxm
