// The zoom level of the 2D displays and what is kept per level.
#include "app/display/display_attributes.h"

namespace tpxm {

int32_t zoomlevel = 0;
std::array<display_attributes, kZoomLevels> disp_attr{};
std::array<cursor_2d, kZoomLevels> cur2d{};
std::array<std::array<double, 2>, kZoomLevels> tab1{}, tab2{};
std::array<int32_t, kZoomLevels> fd_point{}, ld_point{};
int32_t zoomed = 0, last_idx = 0, last_trace = 0;

void display_attributes_reset() {
  zoomlevel = 0;
  disp_attr = {};
  cur2d = {};
  tab1 = {};
  tab2 = {};
  fd_point = {};
  ld_point = {};
  zoomed = last_idx = last_trace = 0;
}

}  // namespace tpxm
