// The intensity images of the 3D traces.
#pragma once

#include <array>

#include "app/display/graph_windows.h"
#include "app/display/window_slot.h"

namespace tpxm {

// Handle of the intensity plot of each 3D trace, by trace number; 0 while none is shown.
extern std::array<int, WindowSlot::kCount> intensityPlotHandle;
// Handles of the curve plots of each 3D trace's curve stack, by trace number; 0 where none.
inline constexpr int kCurvePlots = 128;
extern std::array<std::array<int, kCurvePlots>, WindowSlot::kCount> Plot3DHandle;

// Draws the intensity image of `window`'s 3D trace into graph `graph` of `panel`.
void display_intensity_plot(graph_window* window, int panel, int graph);

// No intensity or curve plot shown.
void intensity_plots_reset();

}  // namespace tpxm
