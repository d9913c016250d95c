// The axes, scales and zoom levels of the 2D display: the rules over numbers (a cursor snapped
// and held in the view, the zoom step's view and cursors, the X divisions, the increments,
// round_up in round_up.h) and the transfer of a level's display attributes to the active window.
#pragma once

#include <cstdint>

#include "app/datadisplay/round_up.h"
#include "app/display/display_attributes.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

// The 2D display graph's axis ranges and scaling modes as last read back from it; the factor
// from axis units to the X values shown; the decimals of the X value controls.
extern double x_min, x_max, y_min, y_max;
extern int32_t x_mode, y_mode;
extern double xscale_multiplier;
extern int32_t d2precision;

// The X slider of the 2D display window (its Y slider is gr2d_vslide, vertical_slides.h).
extern ext_slide gr2d_hslide;

// The X and Y ranges of a view, in axis units and counts.
struct AxisView {
  double x_min, x_max, y_min, y_max;
};

// A cursor's X as read back from the graph: on a channel axis (an X axis without a time unit)
// a whole channel, taken in the direction of the move while an arrow key moves this cursor
// (`arrow`: floor below the stored X, else ceil), else the nearest; then held not above the
// view's X maximum, not above the last shown X and not below the view's X minimum.
double snap_cursor_x(double x, double stored_x, bool channel_axis, bool arrow, const AxisView& view,
                     double last_x);
// A cursor's Y as read back: a whole count away from the stored Y (floor below it, else ceil),
// or the stored Y itself while an arrow key moves a cursor (`arrow`); held inside the view.
double snap_cursor_y(double y, double stored_y, bool arrow, const AxisView& view);

// The step of the cursor Y value controls for a Y range: 10^max(0, ceil(log10(range)) - 2),
// so 1000 gives 10 and 50 gives 1; 1 for a range of 0 or less.
double y_increment_for(double range);

// Whether a zoom between cursors 1 and 2 may go ahead: not when a distance that is shown
// (`dx_active`, `dy_active`) is 0.
bool zoom_allowed(const cursor_2d& c, bool dx_active, bool dy_active);
// The view of the next zoom level: between the two cursors in a direction whose distance is
// shown, else the current view's range, its X end lowered to the last shown X.
AxisView zoom_view(const cursor_2d& c, bool dx_active, bool dy_active, const AxisView& view,
                   double last_x);
// Cursors 1 and 2 of a new zoom level `view`: X at a quarter and three quarters (on a channel
// axis the whole channels outside those), Y at a fifth and four fifths, whole counts outward.
void zoom_cursors(const AxisView& view, bool channel_axis, cursor_2d* c);
// The number of X divisions of a zoomed level from `lo` to `hi` (the level's X minimum and its
// maximum lowered to the last shown X): on a channel axis the span, 10 from 100 channels on; on
// a time axis the shown points between, 1 at least and 10 at most, one more on a short time axis
// (last shown X below 20 ns) that ends before the level's X maximum.
int x_divisions(bool channel_axis, double lo, double hi, double first_x, double x_incr, double last_x,
                double level_x_max);
// The highest value the scale increments reckon with: 65535 for the 16-bit scale record or a
// maximum below 65535, else the maximum.
uint32_t increment_limit(uint32_t maxcnt, bool record16);

// Applies a level's display attributes `rec` to the active window's scale and 3D records and
// redraws: `mode` 0 the active window's own graph, 1 the 2D display graph (whose axis ranges
// are then read back into x_min .. y_max), 2 the 3D display window's graph; `refresh` non-zero
// refills the display-parameter panel when it is loaded.
void set_display_attributes(int mode, display_attributes* rec, int refresh);

// The zoom buttons of the 2D display window: Zoom makes the view between cursors 1 and 2 the
// next level (refused with a message when a distance shown is 0); Zoom back returns to the
// level before, Zoom reset to level 0, each with the ranges, display points and cursors stored
// for that level.
void zoom_2d_in();
void zoom_2d_back();
void zoom_2d_reset();
// The change callbacks of the window's Y and X sliders: the level's range, the scale record
// and the display points follow, then the cursors are held in the view and shown again.
void update2dyscale();
void update2dxscale();
// Holds cursor `k` (1, 2, or 3 the data point) inside the sliders' current ranges and places it;
// when the graph refuses the place, the stored position is read back from the graph.
void limit_2d_cursor(int k);
// Makes the count scale's maximum follow the shown curves.
void update_2d_auto_max();

// The view and factors back to those after load.
void display_2d_axes_reset();

}  // namespace tpxm
