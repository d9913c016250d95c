// The display attributes of the 2D zoom levels: per level the count scale and the 3D stack
// geometry a window had, so that zooming out restores them.
#pragma once

#include <array>
#include <cstdint>

#include "app/display/graph_windows.h"

namespace tpxm {

// The current 2D zoom level, 0 (not zoomed) to 4, and the attributes kept per level.
extern int32_t zoomlevel;
extern std::array<display_attributes, kZoomLevels> disp_attr;

// Fills `record` from the scale and 3D records of `window`.
void get_display_attributes(display_attributes* record, graph_window* window);

// Back to level 0 and cleared records.
void display_attributes_reset();

}  // namespace tpxm
