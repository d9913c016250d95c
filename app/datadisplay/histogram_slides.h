// The axes and slides of the histogram windows (kinds 2 FCS, 3 FIDA, 4 FILDA, 5 MCS, 6 MCS_TA):
// the range rules over a slide record, the window's scale record and the main graph's time
// axis, and the calls that apply them to the sliders and the graph axes in both directions
// (slide moved: scale record and axis follow; settings changed: slide and axis follow). They run
// on every display pass of a measurement and allocate nothing.
#pragma once

#include <cstdint>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/display/scale_par.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

inline constexpr int kFcsWnd = 2, kFidaWnd = 3, kFildaWnd = 4, kMcsWnd = 5, kMcstaWnd = 6;

// The main graph's time axis as the FILDA window follows it.
struct TimeAxis {
  double first = 0, last = 0;  // axis start and end, in axis units (s)
  double step = 0;             // X step, in display units
  double mult = 1;             // display units per axis unit
  int32_t points = 0;
  int32_t prec = 0;            // decimals of the main graph's X labels
};
// The time axis of active_gr.
TimeAxis main_time_axis();

// What the X axis of a window shows for its slide: the manual range, the first and last
// displayed point (FIDA, FILDA, MCS, MCS_TA), the label format and precision (-1 automatic;
// kKeepPrecision leaves the axis's own). `valid` false: the axis is left to the next update.
inline constexpr int kKeepPrecision = -2;
struct XAxisView {
  bool valid = false;
  double min = 0, max = 0;
  bool points = false;  // first and last below are the window's displayed points
  int32_t first = 0, last = 0;
  int format = 0;       // 0 leaves the axis's format
  int precision = kKeepPrecision;
};

// ---- The range rules: results in the records only, nothing drawn. ----

// The fixed values of a window's Y slide: precision, smallest span, increment, the log and the
// linear range minimum, whole counts for MCS and MCS_TA (whose typed maximum may widen the range).
void hst_vslide_constants(int kind, ext_slide& sl);
// The Y slide's full range and handles from the scale record; the Y maximum is limited into
// the range and takes the upper value, the record's minima stay as they are. Direction from the
// Y-reverse bit.
void hst_vslide_range(int kind, ext_slide& sl, scale_par& s);
// The X slide's full range, step, precision and handles from the block's settings and the time
// axis; a slide that showed its whole range (FILDA, MCS, MCS_TA) shows the whole new range, else
// the record's X range is limited into it. FIDA keeps its range here (see fida_x_range); FILDA
// without time points or step, MCS and MCS_TA without a bin time, leave the slide as it is.
void hst_hslide_range(int kind, const hst_par_block& b, const TimeAxis& axis, bool evt, ext_slide& sl,
                      scale_par& s);
// The FIDA X range for `count` photons per interval: count raised to 100, e = ceil(10 log10
// count) / 10, p = 10^int(e), the range p * ceil(10^e / p), at least 10 (150 gives 200, 1234
// gives 2000).
double fida_x_range(int64_t count);
// The handles of a moved X slide lifted into its range; the scale record's X range takes them.
void hst_hslide_moved(ext_slide& sl, scale_par& s);
// The MCS X slide following time range `t` (s): the range and the upper handle end at t, the
// visible span is at most 1000 bins while `running`, else 100000 bins. A slide without a bin
// time (range minimum 0) is left as it is.
void mcs_x_follow(double t, bool running, ext_slide& sl, scale_par& s);
// The X axis a window's slide asks for.
XAxisView hst_x_axis_view(int kind, const ext_slide& sl, const TimeAxis& axis);
// The Y divisions of an MCS window for a range of `range` counts: 10 from 100 counts, automatic
// (-1) from 10, else one division per count.
int mt_y_divisions(int64_t range);

// ---- The slide and axis calls. ----

// Build the Y and X slide records of histogram window kind `kind` on its panel (hst_panel).
void init_hst_vslide(int kind);
void init_hst_hslide(int kind);
// Change callbacks of the slides, for the active window: every X slide; the Y slides of FCS,
// FIDA and FILDA; the Y slides of MCS and MCS_TA.
void update_hst_X_scale();
void update_hst_yscale();
void update_mt_yscale();
// Sets the X axis of window kind `kind` (on `panel`) from its X slide; FCS plots that depend on
// the range are deleted, an automatic Y maximum follows the shown values.
void set_hst_x_axis(int panel, int kind);
// The largest point count of the active FIDA traces below 100000 points (100 when none), never
// below the X slide's range maximum.
int32_t find_fida_max_points();
// Grows the FIDA X range to hold `count` points; unless `range_only`, the scale record, the
// slider, the displayed points and the axis follow.
void extend_fida_x_range(int32_t count, int range_only);
// The time the MCS data cover, s: the largest point count of the active MCS traces (1000 when
// none) times the MCS bin time.
double get_mt_time_range();
// update_HST_Vslide, update_HST_Hslide, set_mt_yscale and update_mt_x_range: data_display.h;
// update_hst_xscale: histogram_windows.h.

}  // namespace tpxm
