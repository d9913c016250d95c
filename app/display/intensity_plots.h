// The intensity images of the 3D traces.
#pragma once

#include <array>

#include "platform/ui/graph.h"

#include "app/display/graph_windows.h"
#include "app/display/window_slot.h"

namespace tpxm {

// Handle of the intensity plot of each 3D trace, by trace number; 0 while none is shown.
extern std::array<int, WindowSlot::kCount> intensityPlotHandle;
// Handles of the curve plots of each 3D trace's curve stack, by trace number; 0 where none.
inline constexpr int kCurvePlots = 128;
extern std::array<std::array<int, kCurvePlots>, WindowSlot::kCount> Plot3DHandle;

// The colour maps in the form the plot calls take, rebuilt before every intensity image and
// OpenGL surface: the lowest value first, then the values between, the highest last.
inline constexpr int kColorMapEntries = 11;
using plot_color_map = std::array<plat::ui::ColorStep, kColorMapEntries>;
extern plot_color_map intens_color_map;  // values whole numbers (0 .. 4294967295)
extern plot_color_map ogl_color_map;

// Builds intens_color_map from the first n entries (2..11; others are limited to that) of the
// ColorMap of trace `trace`: entry 0, entries 2 .. n - 1, entry 1 last, each value truncated to
// a whole number; an entry whose value equals the one before takes that one's colour.
void MakeIntensColorMap(WindowSlot trace, int n);
// The same order into ogl_color_map, values as they stand, no colours merged.
void MakeOGLColorMap(WindowSlot trace, int n);

// Draws the intensity image of `window`'s 3D trace into graph `graph` of `panel`.
void display_intensity_plot(graph_window* window, int panel, int graph);

// No intensity or curve plot shown.
void intensity_plots_reset();

}  // namespace tpxm
