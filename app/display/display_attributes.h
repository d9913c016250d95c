// The display attributes of the 2D zoom levels: per level the count scale and the 3D stack
// geometry a window had, so that zooming out restores them.
#pragma once

#include <array>
#include <cstdint>

#include "app/display/graph_windows.h"

namespace tpxm {

struct display_attributes {
  int32_t maxcnt;
  int32_t lbline;
  int32_t bline;
  int32_t log_y;
  int32_t trace_style;
  int32_t point_style;
  int16_t spare;
  int16_t point_freq;
  int32_t offs_x;
  int32_t offs_y;
  int32_t incline;
  double x_per_point;
};

inline constexpr int kZoomLevels = 5;
// The current 2D zoom level, 0 (not zoomed) to 4, and the attributes kept per level.
extern int32_t zoomlevel;
extern std::array<display_attributes, kZoomLevels> disp_attr;

// Fills `record` from the scale and 3D records of `window`.
void get_display_attributes(display_attributes* record, graph_window* window);

// Back to level 0 and cleared records.
void display_attributes_reset();

}  // namespace tpxm
