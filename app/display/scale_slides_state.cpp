// The vertical scale sliders of the graph windows.
#include "app/display/scale_slides.h"

namespace tpxm {

std::array<ext_slide, WindowSlot::kCount> grvslide{}, grhslide{};

void scale_slides_reset() {
  grvslide.fill(ext_slide{});
  grhslide.fill(ext_slide{});
}

}  // namespace tpxm
