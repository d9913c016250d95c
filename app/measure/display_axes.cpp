// Display axes per measurement mode.
#include "app/measure/display_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/datadisplay/display_mode.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "common/limits.h"

namespace tpxm {

namespace {

// Works out what the current measurement mode shows along the axes and writes it into the window
// calc_gr. check_measure_mode lets by_mode choose the kind of X axis, the 3D state and the titles
// in an Axes record; x_axis, point_width, displayed_range and precisions then fill the window,
// each using results of the steps before it. Shared display state changes too: disp3d, the 3D
// mode, the displayed points and the scale limits. Without a window only the shared state and the
// returned kind are set. The order of the kinds matters, because tests such as k >= kStepTime pick
// out the step axes.
enum XKind { kKeep = 0, kTime = 1, kPixelX = 2, kPixelY = 3, kStepTime = 4, kWaveLength = 5,
             kDeviceSteps = 6 };

template <size_t N>
void put_title(std::array<char, N>& field, const char* text) {
  std::snprintf(field.data(), N, "%s", text);
}

double sp_f(int16_t id) { return read_parameter(syst_params, id).f; }
int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }

bool fifo_image() { return fifo_image_mode != 0; }
bool image_modes() { return meas_mode == kModeCamera || meas_mode == kModeFifoImage; }

// The window's 3D definition shows the MCS image of the FIFO-image mode.
bool image_flag(const graph_window* w) {
  return w != nullptr && w->trace3d != nullptr && w->trace3d->mcs_source > 0;
}

// Must be true before device_unit is called, which uses step_device without a test of its own.
bool step_device_in_use() { return sp_i(SP_EXTST) != 0 && step_device != nullptr; }

// The step device's unit text (at most four characters, not always terminated).
void device_unit(char out[5]) {
  std::memcpy(out, step_device->unit, 4);
  out[4] = '\0';
}

const char* x_name() {
  if (image_modes()) return "Image Pix. X";
  return scan_mode != 0 ? "Scan Pixel X" : "Rout.Chan. X";
}
const char* y_name() {
  if (image_modes()) return "Image Pix. Y";
  return scan_mode != 0 ? "Scan Pixel Y" : "Rout.Chan. Y";
}
int32_t x_size() { return image_modes() ? img_x : scan_mode != 0 ? scan_x : ncx; }
int32_t y_size() { return image_modes() ? img_y : scan_mode != 0 ? scan_y : ncy; }

// The X pixel axes: image pixels also in the FIFO-image mode.
const char* x_axis_name(bool y) {
  if (image_modes() || fifo_image()) return y ? "Image Pix. Y" : "Image Pix. X";
  if (scan_mode != 0) return y ? "Scan Pixel Y" : "Scan Pixel X";
  return y ? "Rout.Chan. Y" : "Rout.Chan. X";
}
int32_t x_axis_size(bool y) {
  if (scan_mode != 0) return y ? scan_y : scan_x;
  if (image_modes() || fifo_image()) return y ? img_y : img_x;
  return y ? ncy : ncx;
}

// The state of one check: the window, the titles and the axis as they are being built.
struct Axes {
  graph_window* w;
  int mode3d;
  int k = kKeep;
  // Besides being a precision this steers point_width: a value other than 0 makes it derive the
  // point width from the axis range, 0 means whole-numbered points. The -1 set by x_axis is only
  // such a mark, which precisions replaces later.
  int32_t x_prec = 0;
  int32_t y_prec = 0;
  double step_first = 0.0, step_last = 0.0;
  bool step_axis = false;
};

void set_step_axis(Axes& a, double first, double last) {
  a.step_first = first;
  a.step_last = last;
  // Without this flag check_measure_mode leaves y_first and y_last of the window as they were.
  a.step_axis = true;
}

// The number in the function name does not follow the field: title2 writes the z label and title3
// the y label.
void title2(Axes& a, const char* t) {
  if (a.w != nullptr) put_title(a.w->z3d_label, t);
}
void title3(Axes& a, const char* t) {
  if (a.w != nullptr) put_title(a.w->y3d_label, t);
}
void title1(Axes& a, const char* t) {
  if (a.w != nullptr) put_title(a.w->x3d_label, t);
}

// A 3D mode forced or replaced: every graph window gets it, or the display set without one.
void set_mode3d(Axes& a, int mode) {
  if (a.mode3d == mode) return;
  a.mode3d = mode;
  if (a.w != nullptr && a.w->style3d != nullptr) {
    // The window's own style is set as well, so that it agrees with a.mode3d whatever
    // set_graphs_3d_mode reaches.
    set_graphs_3d_mode(mode);
    a.w->style3d->mode3d = mode;
  } else {
    parameter_value v{};
    v.i = mode;
    (void)set_parameter(disp_params, DI_3DMODE, v);
  }
}

// The sequence modes 3, 4, 5, 9 and 14: the steps are a third axis.
void sequence_axes(Axes& a, const char* t3, double first, double last, int k_section1) {
  disp3d = 1;
  set_mode3d(a, 3);
  title2(a, "Step");
  title3(a, t3);
  set_step_axis(a, first, last);
  // Section 1 runs along the steps and gets the caller's step kind; the other views keep time on
  // X.
  a.k = section == 1 ? k_section1 : kTime;
}

// 3D modes 0 to 2 of the routing, scan and image modes.
void image_axes(Axes& a) {
  disp3d = 1;
  // Mode 3 belongs to the step sequences and has no case below, so one left over from such a mode
  // is replaced by 0.
  if (a.mode3d == 3) set_mode3d(a, 0);
  const bool image_names = scan_mode != 0 || image_modes();
  if (fifo_image() && image_flag(a.w)) title1(a, "Time [\xC2\xB5s]");
  switch (a.mode3d) {
    case 0:
      title2(a, x_name());
      set_step_axis(a, 1.0, x_size());
      if (section == 1) {
        a.k = kPixelX;
      } else {
        title3(a, x_name());
        a.k = kTime;
      }
      break;
    case 1:
      set_step_axis(a, 1.0, y_size());
      // For routing channels the default title "Rout.Chan. Y" from check_measure_mode already
      // fits.
      if (image_names) title2(a, y_name());
      if (section == 1) {
        a.k = kPixelY;
      } else {
        title3(a, y_name());
        a.k = kTime;
      }
      break;
    default:
      title1(a, x_name());
      title2(a, y_name());
      set_step_axis(a, 1.0, y_size());
      switch (section) {
        case 1: a.k = kPixelY; break;
        case 2: title3(a, y_name()); a.k = kPixelX; break;
        case 3: a.k = kTime; break;
        default: title3(a, y_name()); a.k = dis2d_active != 0 ? kTime : kPixelX; break;
      }
      break;
  }
}

void by_mode(Axes& a) {
  const bool fifo = fifo_mode != 0;
  // Cleared first, so modes that return without calling sequence_axes or image_axes end up as 2D
  // data.
  disp3d = 0;
  switch (meas_mode) {
    case 0: case 1: case 15: a.k = kTime; return;
    case 3: {
      // The first step ends after one repeat time, so the axis starts there and not at 0: 0.5 s
      // and 10 steps give 0.5 to 5.
      const double r = rep_time;
      sequence_axes(a, "Time [sec]", r, r * no_of_steps, kStepTime);
      return;
    }
    case 4: {
      const double s = sp_f(SP_WL_STA);
      sequence_axes(a, "Wave Length [nm]", s, s + sp_f(SP_WL_STE) * no_of_steps, kWaveLength);
      return;
    }
    case 5: {
      char unit[5] = "Step";
      double first = 1.0, last = no_of_steps;
      if (step_device_in_use()) {
        device_unit(unit);
        first = sp_f(SP_WL_STA);
        // The last step lies steps - 1 widths after the first: start 10, width 2 and 5 steps end
        // at 18.
        last = first + sp_f(SP_WL_STE) * (no_of_steps - 1);
      }
      sequence_axes(a, unit, first, last, kDeviceSteps);
      return;
    }
    case 6: a.k = kStepTime; return;
    case 7: a.k = kWaveLength; return;
    case 8: a.k = kDeviceSteps; return;
    case 12: case 13: image_axes(a); return;
    default: break;
  }
  // 2, 9, 10, 11, 14
  if (fifo) {
    a.k = kTime;
    return;
  }
  const bool routed_scan = meas_mode >= kModeScanSyncIn && meas_mode <= kModeScanXyOut;
  if (meas_mode == kModeCflow || (routed_scan && scan_module == 0)) {
    if (meas_mode == kModeScanSyncIn || meas_mode == kModeCflow) {
      const double c = col_time;
      sequence_axes(a, "Time [sec]", c, c * max_page, kStepTime);
    } else {
      disp3d = 1;
      // kKeep makes check_measure_mode return before x_axis, so the window's X axis stays
      // untouched.
      a.k = kKeep;
    }
    return;
  }
  image_axes(a);
}

// The X axis of kind k into the window.
void x_axis(Axes& a) {
  graph_window& w = *a.w;
  switch (a.k) {
    case kTime: {
      if (fifo_image() && disp3d != 0 && image_flag(&w)) {
        // Starts at 0, so the axis has no width if the call leaves the period unset.
        float period = 0.0f;
        get_MT_clock(sp_i(SP_MTCLK), act_mod, nullptr, &period);
        put_title(w.x_label, "Time [\xC2\xB5s]");
        w.x_exp = -6;
        a.x_prec = -1;
        w.points = MIMGpar.time_bins;
        // Width of one time bin. A period of 5e-8 and 200 clocks give 1e-5, and 64 bins end at
        // 6.4e-4, which x_mult turns into 640 on the label.
        const double c = static_cast<double>(period) * MIMGpar.bin_clocks;
        w.x_first = 0.0;
        w.x_last = c * w.points;
        break;
      }
      w.points = sp_i(SP_ADC_RE);
      if (x_scale_194adc != 0) {
        std::snprintf(w.x_label.data(), w.x_label.size(), "ADC%d", x_scale_194adc);
        // Channels are centred on 0: 4096 points run from -2048 to 2047.
        w.x_first = -(w.points / 2);
        w.x_last = w.points / 2 - 1;
        w.x_exp = 0;
        a.x_prec = 0;
        break;
      }
      put_title(w.x_label, "Time [ns]");
      w.x_exp = -9;
      a.x_prec = -1;
      const int32_t gain = sp_i(SP_TAC_G);
      // A gain of 0 counts as 1, which avoids a division by zero.
      const double range = sp_f(SP_TAC_R) / (gain != 0 ? gain : 1);
      if (zoom_on != 0 && zoom_factor > 0.0f) {
        const double span = range / zoom_factor;
        // The zoom window moves in quarters of its span, except at factor 16, where it moves by
        // whole spans.
        const double step = zoom_factor != 16.0f ? span / 4.0 : span;
        double first = (sp_i(SP_ADC_ZOOM) & 0xF) * step;
        // Keeps the zoom window inside the range. With range 50, factor 4 and position 15, the
        // span is 12.5 and the start 46.875; the end would be 59.375, so the start moves back to
        // 37.5.
        if (first + span > range) first = range - span;
        w.x_first = first;
        w.x_last = first + span;
      } else {
        w.x_first = 0.0;
        w.x_last = w.points < 2 ? 0.0 : range;
      }
      break;
    }
    case kPixelX:
    case kPixelY: {
      const bool y = a.k == kPixelY;
      put_title(w.x_label, x_axis_name(y));
      w.points = x_axis_size(y);
      w.x_first = 1.0;
      w.x_last = w.points;
      w.x_exp = 0;
      a.x_prec = 0;
      break;
    }
    case kStepTime: {
      put_title(w.x_label, "Time [sec]");
      if (meas_mode < kModeScanSyncIn) {
        w.x_first = rep_time;
        w.points = no_of_steps;
      } else {
        w.x_first = col_time;
        w.points = flow_mode != 0 ? max_page : scan_mode != 0 ? scan_x * scan_y : ncx * ncy;
      }
      w.x_last = w.x_first * w.points;
      w.x_exp = 0;
      a.x_prec = a.y_prec = 1;
      break;
    }
    case kWaveLength:
      put_title(w.x_label, "Wave Length [nm]");
      w.points = no_of_steps;
      w.x_first = sp_f(SP_WL_STA);
      w.x_last = w.x_first + sp_f(SP_WL_STE) * no_of_steps;
      w.x_exp = 0;
      a.x_prec = a.y_prec = -1;
      break;
    case kDeviceSteps:
      w.points = no_of_steps;
      w.x_exp = 0;
      if (step_device_in_use()) {
        char unit[5];
        device_unit(unit);
        put_title(w.x_label, unit);
        w.x_first = sp_f(SP_WL_STA);
        w.x_last = w.x_first + (w.points - 1) * static_cast<double>(sp_f(SP_WL_STE));
        a.x_prec = a.y_prec = -1;
        // With a whole start and a whole step no decimals are needed, and point_width then takes
        // the step parameter directly as the point width.
        if (std::trunc(sp_f(SP_WL_STA)) == sp_f(SP_WL_STA) &&
            std::trunc(sp_f(SP_WL_STE)) == sp_f(SP_WL_STE))
          a.x_prec = a.y_prec = 0;
      } else {
        put_title(w.x_label, "Step");
        w.x_first = 1.0;
        w.x_last = no_of_steps;
        a.x_prec = 0;
      }
      break;
    default: break;
  }
}

// The width of one point, the label factor and the picosecond width.
void point_width(Axes& a) {
  graph_window& w = *a.w;
  if (a.k == kDeviceSteps && step_device_in_use() && a.x_prec == 0) {
    w.x_step = sp_f(SP_WL_STE);
  } else if (a.x_prec != 0) {
    // The range spans one interval fewer than there are points: 0.5 to 5 with 10 points gives 4.5
    // / 9 = 0.5. A single point takes the whole range, and no points give 0.
    w.x_step = w.points > 1 ? (w.x_last - w.x_first) / (w.points - 1)
               : w.points == 1 ? w.x_last - w.x_first
                               : 0.0;
  } else {
    w.x_step = 1.0;
  }
  // Turns axis values into label units; an exponent of -9 gives 1e9, from seconds to nanoseconds.
  w.x_mult = std::pow(10.0, -w.x_exp);
  w.ps_per_point = w.points > 0 ? 1e12 * w.x_last / w.points : 0.0;
}

double x_at(const graph_window& w, int32_t point) { return w.x_first + point * w.x_step; }

// The displayed point range, kept inside the points and, where the main display sets it, held
// in first_disp_point and last_disp_point with the X scale limits inside it.
void displayed_range(const Axes& a) {
  graph_window& w = *a.w;
  const int32_t last_point = std::max(w.points - 1, 0);
  int32_t first = 0, last = last_point;
  const trace3d* t = w.trace3d;
  if (section == 1 && t != nullptr) {
    // Limited before the cast, so that a very large unsigned curve number cannot become negative.
    first = static_cast<int32_t>(std::min<uint32_t>(t->first_curve, INT32_MAX));
    last = static_cast<int32_t>(std::min<uint32_t>(t->last_curve, INT32_MAX));
  } else if ((section == 2 || (section == 0 && disp3d != 0 && dis2d_active == 0)) && t != nullptr) {
    first = t->first_point;
    last = t->last_point;
  } else if (section == 0) {
    first = first_disp_point;
    last = last_disp_point;
  }
  // The shared point range is rewritten except in a plain 3D view, whose range comes from its own
  // 3D definition and must not replace the one kept for 2D curves.
  if (section != 0 || disp3d == 0 || dis2d_active != 0) {
    first_disp_point = qd::lim(first, 0, last_point);
    // The first point is limited before the last, because it is the last one's lower bound. With
    // 256 points, a stored range of 300 to 400 becomes 255 to 255.
    last_disp_point = qd::lim(last, first_disp_point, last_point);
    first = first_disp_point;
    last = last_disp_point;
    const double lo = x_at(w, first), hi = x_at(w, last);
    // A limit outside the shown range goes to its own end: the minimum to lo, even if it was above
    // hi, and the maximum to hi.
    if (scale_x_min < lo || scale_x_min > hi) scale_x_min = lo;
    if (scale_x_max < lo || scale_x_max > hi) scale_x_max = hi;
  } else {
    first = qd::lim(first, 0, last_point);
    last = qd::lim(last, first, last_point);
  }
  w.x_disp_first = x_at(w, first);
  w.x_disp_last = x_at(w, last);
  w.disp_points = w.points > 0 ? last - first + 1 : 0;
}

// A step for the labels, truncated to the decimals its size deserves.
double label_step(double d) {
  const double whole = std::fabs(std::trunc(d));
  if (whole == 0.0) return d;
  if (whole < 10.0) return std::trunc(d * 100.0) / 100.0;
  if (whole < 100.0) return std::trunc(d * 10.0) / 10.0;
  return std::trunc(d);
}

// The precision of the X labels and of the step axis.
void precisions(Axes& a) {
  graph_window& w = *a.w;
  const bool time_kind = a.k == kTime;
  // Pixel and ADC channel axes skip this and keep the precision 0 that x_axis gave them.
  if ((time_kind && x_scale_194adc == 0) || a.k >= kStepTime) {
    const double shown = w.x_disp_last - w.x_disp_first;
    double d = shown;
    if (w.disp_points > 1) {
      if (time_kind)
        d = shown / (w.disp_points > 99 ? 10.0 : 20.0);
      else
        d = shown / (w.disp_points - 1);
    }
    a.x_prec = get_precision(label_step(d) * w.x_mult);
    if (evt_module != 0 && shown * w.x_mult >= 100.0) a.x_prec = 0;
  }
  if (a.k >= kStepTime) {
    a.y_prec = a.x_prec;
  } else if (disp3d != 0 && meas_mode != kModeFtxy && image_mode == 0) {
    const int32_t e = meas_mode < kModeScanSyncIn ? no_of_steps : max_page;
    // Fewer than two steps have no spacing, and the test also avoids dividing by zero. Steps from
    // 0.5 to 5 with e = 10 are 0.5 apart and need one decimal.
    a.y_prec = e < 2 ? 0 : get_precision(label_step((a.step_last - a.step_first) / (e - 1)));
  }
  w.x_prec = a.x_prec;
  w.y_prec = a.y_prec;
}

// The integer and the fractional part of x; a fraction of magnitude above 0.99 rounds x first.
void split(double& x, double& whole, double& fraction) {
  whole = std::trunc(x);
  fraction = x - whole;
  if (std::fabs(fraction) > 0.99) {
    x = qd::round_dwn(x);
    whole = std::trunc(x);
    fraction = x - whole;
  }
}

}  // namespace

// Counts decimals up to the first digit that is not 0, and one more if the next digit is not 0
// either: 0.025 gives 3, 0.5 gives 1. Beside a whole part, a fraction below 0.01 is ignored, so
// 12.004 gives 0. The limit of 15 ends the loop for tiny values.
int get_precision(double x) {
  if (!std::isfinite(x)) return 0;
  double whole = 0.0, fraction = 0.0;
  split(x, whole, fraction);
  if (fraction == 0.0 || (whole != 0.0 && std::fabs(fraction) < 0.01)) return 0;
  int n = 0;
  do {
    x = fraction * 10.0;
    split(x, whole, fraction);
    ++n;
  } while (whole == 0.0 && n < 15);
  x = fraction * 10.0;
  split(x, whole, fraction);
  if (whole != 0.0) ++n;
  return n;
}

int check_measure_mode() {
  Axes a{calc_gr, 0};
  // Read from the same place set_mode3d writes to: the window's style, or the display parameters
  // when there is none.
  a.mode3d = (a.w != nullptr && a.w->style3d != nullptr) ? a.w->style3d->mode3d
                                                        : read_parameter(disp_params, DI_3DMODE).i;
  title1(a, "Time [ns]");
  title2(a, "Rout.Chan. Y");
  test_display_mode();
  by_mode(a);

  // The main graph is updated even when calc_gr is null or another window; this has to follow
  // by_mode, which sets disp3d.
  graph_window& main = grdata[kMainGraph];
  main.kind = disp3d != 0 ? 1 : 0;
  if (disp3d != 0)
    main.scale = main.scale3d;
  else if (D2_disp_mode == 1 || fifo_mode != 0 || evt_module != 0)
    main.scale = main.scale32;
  else
    main.scale = main.scale16;

  if (a.w == nullptr) return a.k;
  // Cleared before the early return below, so a mode that keeps its X axis does not keep an old
  // step precision.
  a.w->y_prec = 0;
  if (a.step_axis) {
    a.w->y_first = a.step_first;
    a.w->y_last = a.step_last;
  }
  if (a.k == kKeep) return a.k;
  // The order is fixed: x_axis sets points and range, point_width derives x_step and x_mult,
  // displayed_range needs x_step to place the shown points, and precisions reads the shown range.
  x_axis(a);
  point_width(a);
  displayed_range(a);
  precisions(a);
  return a.k;
}

}  // namespace tpxm
