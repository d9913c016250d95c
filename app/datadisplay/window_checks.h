// The clamps that the checks of the histogram and moment window records share, and the module
// a stored trace selection ends with.
#pragma once

#include <cstdint>

#include "app/datadisplay/histogram_parameters.h"
#include "app/display/scale_par.h"
#include "app/measure/measure_state.h"

namespace tpxm::window_checks {

// Clamped into [lo, hi]; with an empty range, or a value that is no number, the lower end.
template <typename T>
T limit(T v, T lo, T hi) {
  if (v > hi) v = hi;
  if (!(v >= lo)) v = lo;
  return v;
}
// Kept inside [lo, hi], else the default.
template <typename T>
T checked(T v, T lo, T hi, T def) {
  return v >= lo && v <= hi ? v : def;
}
// Unsigned clamp whose bounds may come in either order.
inline uint32_t limit_either(uint32_t v, uint32_t a, uint32_t b) {
  return a <= b ? limit(v, a, b) : limit(v, b, a);
}

inline bool module_in_use(int m) {
  return m >= 0 && m < kModuleSlots && mod_active[static_cast<size_t>(m)] != 0;
}

// A stored module 0..3, else the template's; with more than one module in use an inactive one
// gives way to the first active one, and with at most one in use the current module is taken.
inline int16_t checked_module(int16_t stored, int32_t templ) {
  int m = stored >= 0 && stored <= 3 ? stored : templ;
  if (no_of_active_tpx > 1) {
    if (!module_in_use(m)) {
      m = act_mod;
      for (int i = 0; i < 4; ++i) {
        if (module_in_use(i)) {
          m = i;
          break;
        }
      }
    }
  } else {
    m = act_mod;
  }
  return static_cast<int16_t>(m);
}

// The display fields a window's scale record starts with: linear counts, grid 6, lines,
// sized to the window, white background with a grey grid.
inline void set_display_defaults(scale_par* s) {
  s->log_y = 0;
  s->grid = 6;
  s->trace_style = 0;
  s->point_style = 0;
  s->reserved = 0;
  s->point_freq = 1;
  s->size_style = 2;
  s->disp2d = 0;
  s->axis_rev = 0;
  s->back_color = 0xFFFFFF;
  s->grid_color = 0xC0C0C0;
}

// The display settings that every histogram and moment window record holds.
inline void check_display(scale_par* s) {
  s->log_y = limit(s->log_y, 0, 1);
  s->grid = limit(s->grid, 0, 30);
  s->trace_style = limit(s->trace_style, 0, 3);
  s->point_style = limit(s->point_style, 0, 11);
  s->reserved = 0;
  s->point_freq = limit(s->point_freq, 1, 20);
  s->size_style = limit(s->size_style, 0, 3);
  s->disp2d = limit(s->disp2d, 0, 1);
  s->axis_rev = limit<int16_t>(s->axis_rev, 0, 3);
  s->x_log = limit(s->x_log, 0, 1);
  s->back_color = limit(s->back_color, 0, 0xFFFFFF);
  s->grid_color = limit(s->grid_color, 0, 0xFFFFFF);
}

}  // namespace tpxm::window_checks
