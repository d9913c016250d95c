// Redraw state of the trace display.
#include "app/display/trace_display.h"

namespace tpxm {

// Holds the redraw flags, indices and y maxima shared by the display code, all zero at start; the
// reset returns them to zero and deletes or redraws no plot.
int redisplay = 0;
int change_cursor = 0;
int gr_idx = 0;
int disp_mode = 0;
int arrange_in_progress = 0, arrange_done = 0;
int display_3D_in_progress = 0, display_interrupted = 0;
std::array<double, 10> max_yval{};
int calculate_ymax = 0;

void trace_display_reset() {
  redisplay = change_cursor = gr_idx = disp_mode = 0;
  arrange_in_progress = arrange_done = 0;
  display_3D_in_progress = display_interrupted = 0;
  max_yval.fill(0.0);
  calculate_ymax = 0;
}

}  // namespace tpxm
