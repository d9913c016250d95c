// The zoom level of the 2D displays and the attributes kept per level.
#include "app/display/display_attributes.h"

namespace tpxm {

int32_t zoomlevel = 0;
std::array<display_attributes, kZoomLevels> disp_attr{};

void display_attributes_reset() {
  zoomlevel = 0;
  disp_attr = {};
}

}  // namespace tpxm
