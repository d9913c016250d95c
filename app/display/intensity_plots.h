// The intensity images of the 3D traces.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ui/graph.h"

#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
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

// Draws the intensity image of `window`'s 3D trace into graph `graph` of `panel`, replacing the
// trace's previous image: the shown part of the accumulator, or with the direct-image flag the
// counts of the page buffer from the image's first block of the shown page. A direct image
// that does not lie inside the page buffer is not drawn and the previous one is kept.
void display_intensity_plot(graph_window* window, int panel, int graph);

// The shown part of trace t's accumulator (columns first_point .. last_point of rows
// first_curve .. last_curve) into z, `columns` by `rows` (at least the shown part), the cells
// outside the shown part 0. The accumulator itself is left as it is.
void shown_accumulator(const trace3d& t, uint32_t columns, uint32_t rows, std::vector<uint32_t>& z);

// The first block of the direct image of trace t in the page buffer of w's module, from the
// trace's base block `base`: past the first routing positions of win_a and win_b when the page
// holds several frames (EVT modules: the frame channel of win_a's first mapped input). -1 when
// the image's shown counts do not lie inside the page buffer.
int64_t direct_image_block(const trace3d& t, const graph_window& w, int64_t base);
// Count i of the direct image from block `block` of the page buffer (a valid block of
// direct_image_block).
uint32_t direct_image_count(const graph_window& w, int64_t block, int64_t i);
// Draws the direct image from block `block` (of direct_image_block) into graph `graph`.
void plot_direct_image(const trace3d& t, const graph_window& w, int panel, int graph, int64_t block);

// No intensity or curve plot shown.
void intensity_plots_reset();

}  // namespace tpxm
