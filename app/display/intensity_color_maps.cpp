// The colour maps of the intensity images and the OpenGL surface, taken from a trace's colour
// scale in the order the plot calls want.
#include <algorithm>
#include <cmath>

#include "app/datadisplay/color_scale.h"
#include "app/display/intensity_plots.h"

namespace tpxm {

namespace {

// Entry i of the plotted map is entry 0, 2 .. n - 1 or 1 of the colour scale.
const color_map_entry& ordered(const color_map& m, int i, int n) {
  if (i == 0) return m[0];
  if (i == n - 1) return m[1];
  return m[static_cast<size_t>(i + 1)];
}

int entries(int n) { return std::clamp(n, 2, kColorMapEntries); }

// A value cut to a whole count: below 0 (and not a number) 0, above the 32-bit range its end.
double whole(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 4294967295.0;
  return std::trunc(static_cast<double>(v));
}

}  // namespace

void MakeIntensColorMap(WindowSlot trace, int n) {
  n = entries(n);
  const color_map& m = ColorMap[trace.index()];
  for (int i = 0; i < n; ++i) {
    const color_map_entry& e = ordered(m, i, n);
    plat::ui::ColorStep& out = intens_color_map[static_cast<size_t>(i)];
    out = {whole(e.value), e.color};
    if (i > 0 && out.value == intens_color_map[static_cast<size_t>(i - 1)].value)
      out.color = intens_color_map[static_cast<size_t>(i - 1)].color;
  }
}

void MakeOGLColorMap(WindowSlot trace, int n) {
  n = entries(n);
  const color_map& m = ColorMap[trace.index()];
  for (int i = 0; i < n; ++i) {
    const color_map_entry& e = ordered(m, i, n);
    ogl_color_map[static_cast<size_t>(i)] = {static_cast<double>(e.value), e.color};
  }
}

}  // namespace tpxm
