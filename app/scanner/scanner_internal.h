// Helpers of the scanner's panel code: control values and attributes read as numbers, and the
// directions of the active image window's axes.
#pragma once

#include "app/display/graph_windows.h"
#include "platform/ui/ui.h"

namespace tpxm::scanner_detail {

inline int ctrl_int(int panel, int ctrl) {
  int v = 0;
  (void)plat::ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
inline double ctrl_double(int panel, int ctrl) {
  double v = 0;
  (void)plat::ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
inline int ctrl_attr(int panel, int ctrl, int attr) {
  int v = 0;
  (void)plat::ui::get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

// -1 for an axis of the active window shown reversed, else +1.
inline void display_signs(int* sx, int* sy) {
  const int rev = active_gr != nullptr && active_gr->scale != nullptr ? active_gr->scale->axis_rev : 0;
  *sx = (rev & 1) != 0 ? -1 : 1;
  *sy = (rev & 2) != 0 ? -1 : 1;
}

}  // namespace tpxm::scanner_detail
