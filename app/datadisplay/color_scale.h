// The intensity colour scale of the 3D-capable graph windows: a map of up to 11 (value,
// colour) entries spread linearly or by decades over the window's count scale, the colour
// controls and the colour bar of the display-parameter panel, and the redraw of the intensity
// image after a colour change.
#pragma once

#include <array>
#include <cstdint>

#include "app/datadisplay/dpar_controls.h"
#include "app/display/graph_windows.h"
#include "app/display/window_slot.h"

namespace tpxm {

// One entry of a map: the value (a float in the first 4 bytes of an 8-byte field) and its
// colour (0xRRGGBB).
struct color_map_entry {
  float value;
  uint32_t unused;
  int32_t color;
};
inline constexpr int kMapEntries = 11;
// Entry 0 the lowest value, entry 1 the highest, entries 2 onwards those between in ascending
// order; the window's number of colours (2..11) are in use.
using color_map = std::array<color_map_entry, kMapEntries>;

// The maps of the main graph (with the 3D display panel) and W2 to W8, by window number.
extern std::array<color_map, WindowSlot::kCount> ColorMap;
// The map being processed: the one of the window last worked on.
extern color_map* ColMap;
// The colour controls of the full panel by map entry: entry 0's at the bottom of the scale,
// entry 1's at the top, the others at equal steps between.
extern std::array<int, kMapEntries> col_ctrl_id;
// The colour-bar plot on the panel; 0 none.
extern int colorScaleHandle;

// A kind-1 window's map values, and on the panel its colour controls, their labels and places
// and the number of colours; other windows: nothing.
void set_style_attrs(graph_window* window);
// The window's map values and its colours from the window's 3D display record; the panel is
// not touched.
void init_intense_color_variables(graph_window* window);
// Redraws the colour bar from the window's map.
void RefreshColorScale(graph_window* window);
// Redraws the active graph's intensity image: display 0 in its own window, 1 in the window
// `panel` stands for (the main panel or the 3D display panel), 2 in the 3D display panel.
void RefreshColorDisplay(int display, int panel);

// An event of colour control `control` of display-parameter panel `panel` (the 11 colour
// controls, the colour above the map, the number of colours, the two interpolation boxes) for
// the active window: a value change of a colour recolours the map, the bar and the intensity
// image at once; a commit stores the others and says in `work` what the completion redraws.
// False, and nothing done, for any other control.
bool colour_ctrl_event(int panel, int control, int event, DparWork& work);

// The maps cleared, no map in process, no colour bar, the colour controls at their ids.
void color_scale_reset();

}  // namespace tpxm
