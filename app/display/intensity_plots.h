// The intensity images of the 3D traces.
#pragma once

#include <array>

#include "app/display/graph_windows.h"
#include "app/display/window_slot.h"

namespace tpxm {

// Handle of the intensity plot of each 3D trace, by trace number; 0 while none is shown.
extern std::array<int, WindowSlot::kCount> intensityPlotHandle;

// Draws the intensity image of `window`'s 3D trace into graph `graph` of `panel`.
void display_intensity_plot(graph_window* window, int panel, int graph);

// No intensity plot shown.
void intensity_plots_reset();

}  // namespace tpxm
