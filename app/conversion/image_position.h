// The image position rules that the marker step of the 12-bit decoder and the EVT image clock
// events share: counters that stop at their largest value, and the placing of the current line
// and pixel inside or outside the image.
#pragma once

#include <algorithm>
#include <cstdint>

#include "app/analysis/photon_state.h"
#include "app/params/system_setter.h"

namespace tpxm::image_position {

// The mark that the current position lies inside the image (photons there are recorded).
inline int16_t& frame_active(fcs_module_state& s) { return s.frame_state[2]; }

inline void count_up(int32_t& n) {
  if (n < INT32_MAX) ++n;
}

// The line of the current line count: outside the image above the upper border and from line
// img_y on. Returns whether it lies inside.
inline bool place_line(fcs_module_state& s) {
  if (s.img_line_cnt < s.img_lines) return false;
  s.line_y = (s.img_line_cnt - s.img_lines) / std::max<int32_t>(s.img_line_div, 1);
  return s.line_y < img_y;
}

// The pixel of the current pixel count (pixel clocks or markers, divided by their divider),
// and whether the position is inside the image: not left of the left border, not above the
// upper border, not below the last line, not right of the last pixel.
inline void place_pixel(fcs_module_state& s) {
  if (s.img_pixel_cnt >= s.img_pixels && s.img_line_cnt >= s.img_lines && s.line_y < img_y) {
    s.pixel_x = (s.img_pixel_cnt - s.img_pixels) / std::max<int32_t>(s.img_pixels_per_line, 1);
    frame_active(s) = s.pixel_x < img_x ? 1 : 0;
  } else {
    frame_active(s) = 0;
  }
}

}  // namespace tpxm::image_position
