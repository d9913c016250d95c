// The OpenGL surface of a 3D trace.
#include <algorithm>
#include <vector>

#include "app/display/curve3d.h"
#include "app/display/data3d_internal.h"
#include "app/display/graph_windows.h"
#include "app/display/image_accumulators.h"
#include "app/display/intensity_plots.h"
#include "app/display/ogl_view.h"
#include "app/display/trace3d.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "common/alloc.h"
#include "platform/ogl/ogl.h"

namespace tpxm {

namespace {

// Turns a 3D trace into an OpenGL surface plot: counts are gathered into a grid, the colour map is
// rebuilt, the old plot is removed, and the new one is created and styled. The grid comes either
// from the accumulator or straight from the page buffer. Data and colours belong to the trace's
// own window, while gains, offsets and style come from the active window. Returns taken before the
// removal leave the shown plot untouched.
constexpr int kAttrSurfaceStyle = 10481, kAttrSurfaceShown = 10490;

}  // namespace

void display_ogl_plot(const trace3d& t, int panel, int control) {
  if (t.last_point < t.first_point) return;
  const graph_window& own = grdata[static_cast<size_t>(graph_window_record(t.trace_no.number()))];
  const graph_window& act = *active_gr;
  const uint32_t w = uint32_t{t.last_point} - t.first_point + 1;
  const uint32_t columns = std::max<uint32_t>(w, 2), rows = std::max<uint32_t>(t.curve_count, 2);
  std::vector<uint32_t> z;
  if (!qd::try_resize(z, size_t{columns} * rows, "ogl_image")) return;
  if (own.direct_image != 0) {
    // A bank number of max_bank or above falls back to bank 0. The page below counts from 1.
    const int64_t bank = own.bank < max_bank ? own.bank : 0;
    const int64_t base = bank * blocks_per_bank + int64_t{blocks_per_page} * (own.disp_page - 1);
    const int64_t block = direct_image_block(t, own, base);
    if (block < 0) return;
    // Source rows are w counts long but grid rows are `columns` long: with w = 1, row 3 is read
    // from count 3 and stored at z[6].
    for (uint32_t r = 0; r < t.curve_count; ++r)
      for (uint32_t c = 0; c < w; ++c)
        z[size_t{r} * columns + c] = direct_image_count(own, block, int64_t{r} * w + c);
  } else {
    shown_accumulator(t, columns, rows, z);
  }
  if (t.log_scale != 0) std::replace(z.begin(), z.end(), 0u, 1u);  // a logarithmic Z takes no 0
  const int n = std::clamp(own.colours, 2, kColorMapEntries);
  MakeOGLColorMap(t.trace_no, n);
  if (OGLPlotHandle > 0) OGLPlotHandle = plat::ogl::delete_plot(panel, control, OGLPlotHandle);
  const double x_gain = act.x_step, y_gain = act.y_step;
  const int handle = plat::ogl::plot_3d_uniform(
      panel, control, z, static_cast<int>(columns), static_cast<int>(rows), x_gain,
      x_gain * t.first_point + act.x_mult * act.x_first, y_gain, y_gain * t.first_curve + act.y_first);
  // A failed creation is stored too. Its value is not above 0, so the next call skips the
  // deletion.
  OGLPlotHandle = handle;
  if (handle <= 0) return;
  (void)plat::ogl::set_plot_attr(panel, control, handle, kAttrSurfaceStyle, -2);
  (void)plat::ogl::set_plot_attr(panel, control, handle, kAttrSurfaceShown, 1);
  const style3d_par* style = act.style3d;
  const std::vector<plat::ui::ColorStep> map(ogl_color_map.begin(), ogl_color_map.begin() + n);
  (void)plat::ogl::set_plot_color_scheme(panel, control, handle, plat::ogl::kSchemeColorMap, map,
                                         style != nullptr ? style->hi_color : 0,
                                         style != nullptr && (style->interp & 1) != 0);
  (void)plat::ogl::refresh(panel, control);
}

}  // namespace tpxm
