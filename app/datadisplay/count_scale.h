// The count scale of the display windows: the stepped increments of the maximum and the lower
// limits, the rules that keep maximum, lower limits and ceiling consistent with each other and
// with the window's vertical slider, and the entry points that set a new maximum.
#pragma once

#include <cstdint>

#include "app/datadisplay/dpar_controls.h"
#include "app/display/graph_windows.h"

namespace tpxm {

// The increment for a range: 1 or 5 times 10^(p - 1) for a range of p + 1 digits (5 when its
// leading digits pass 10^0.31, never for 10000 and more); at least 1.
int64_t calc_y_incr(int64_t range);

// Flags of set_y_incr.
inline constexpr int kIncrLog = 1;          // the scale is logarithmic
inline constexpr int kIncrKeepPanel = 2;    // the panel's increments are left alone
inline constexpr int kIncrHistogram = 4;    // a histogram or moment window

// Gives the panel's maximum and lower-limit controls and the window's vertical slider the
// increments of a scale from `lower` to `maximum` under `ceiling`.
void set_y_incr(int kind, int flags, int64_t maximum, int64_t lower, int64_t ceiling);

// A new maximum `value` of a curve window (null: the active graph); the lower limits, the
// increments, the 3D geometry or the colour map follow. 0 when the maximum already had that
// value and `force` is 0, else 1.
int upgrade_max_count(uint32_t value, int force, graph_window* window);
// A new maximum of the value windows (kinds 2 to 4, 8 and 9) within their slider's range.
void upgrade_hst_max_count(int kind, double value);
// A new maximum of the count windows of kinds 5 to 7; a value above the ceiling raises it and
// the slider's range.
void upgrade_mt_max_count(int kind, uint32_t value);
// A new maximum of histogram or moment window kind `kind`, by the kind's group.
void upgrade_hst_max(int kind, double value);

// Dims (non-zero) or enables the panel's maximum and lower-limit controls.
void dim_scale_y_ctrls(int flag);

// Shows `value` in a numeric control, its format and precision chosen by its magnitude.
void SetCtrlValPrecD(int panel, int control, double value);

// The commit of count-scale control `control` (the scale switch, the maximum, the two lower
// limits, the automatic maximum) of display-parameter panel `panel` for the active window: the
// value read, limited, stored in the window's scale record and written back, with the
// increments, sliders, colour map and redraws that follow; `work` and dpar_redisplay say what
// the completion does next. False, and nothing done, for any other control.
bool count_scale_commit(int panel, int control, DparWork& work);

// A double as an unsigned 32-bit count: NaN and negatives 0, values above 4294967295 that,
// else truncated.
uint32_t count_of(double value);

}  // namespace tpxm
