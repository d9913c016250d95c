// The extended slider: the scroll and zoom control beside a graph axis. It shows the visible
// window [lower, upper] of the axis as a bar on a track spanning [full_min, full_max]; the
// operator drags either end or pans the bar with the mouse, steps it with the arrow keys, types
// the ends into two value boxes that appear while the pointer is near, and zooms out with a
// double click. It is made of four controls of the owner's panel (two slides laid over each
// other and two numeric boxes), each with ExtSlideCbk chained in front of its own callback.
#pragma once

#include "platform/ui/ui.h"

namespace tpxm {

// One slider. The owner zero-fills it, sets the owner's fields and calls initExtSlide; the
// record must live as long as its panel (the chained callbacks point to it).
struct ext_slide {
  int panel;             // owner: panel handle
  int upper_slide;       // owner: the front slide; shows the upper end, gets the mouse
  int lower_slide;       // owner: the back slide; shows the lower end, takes the focus
  int upper_box;         // owner: numeric control of the upper value
  int lower_box;         // owner: numeric control of the lower value
  int zplane;            // owner: stacking place of the front slide and the boxes
  int upper_fill_color;  // owner: the front slide's fill, the colour behind the slider
  int lower_fill_color;  // owner: the back slide's fill, the bar colour
  double full_min;       // owner: start of the full range
  double full_max;       // owner, typing: end of the full range
  double lower;          // owner, operator: the window shown
  double upper;
  double max_span;       // owner, typing: largest upper - lower
  double saved_lower, saved_upper;  // the window last reported at the end of a drag
  double min_gap;        // owner: smallest upper - lower
  double increment;      // owner: arrow-key step and snapping of pointer values
  int precision;         // owner: decimal digits of the values
  int horizontal;        // 1 when the back slide has a horizontal style
  double drag_anchor;    // value under the pointer at the last drag step
  int drag_state;        // 0 idle, -1 panning, the id of the end slide dragged, lower_box typed
  int boxes_visible;
  int direction, direction2;  // owner: +1 or -1 each; their product -1 reverses the axis
  int applied_direction;      // direction last applied to the controls, -2 before the first
  void (*changed)();          // owner: called after each change made by the operator
  plat::ui::Rect hot_rect;    // the slider's area grown by 5 pixels on every side
  plat::ui::Rect slide_rect;  // the slider at the first layout
  plat::ui::Rect lower_box_rect, upper_box_rect;  // saved places of the boxes
  int moving_ctrl;            // the part moved by a Ctrl-drag, 0 none
  int box_point_size;         // text size of the boxes at the first layout
  int graph_ctrl;             // owner: the graph the slider belongs to, <= 0 none
  int plot_right;             // right limit of a box's pointer area (vertical sliders)
  int last_clicked;           // control last clicked, 0 none
  int panel_width0;           // panel width at the first layout, at most 500
  int number_format;          // owner: 0 keep the controls' format, else the format to use
  int may_extend;             // owner: 1 lets a typed upper value raise full_max
  int whole_counts;           // owner: 1 when the values are whole counts
  double min_log;             // owner: lowest value allowed on a logarithmic axis
  double min_lin;             // owner: lowest value allowed on a linear axis
};

// The number format that also applies the record's precision.
inline constexpr int kSlideFormatWithPrecision = 0xFFF0;
// The type name of the chained callback.
inline constexpr const char kExtSlideType[] = "MySlide";

// Chains the slider to its controls on the first call (refused, nothing chained, when one of
// the four controls does not exist on the panel), lays it out, then shows the record's values.
void initExtSlide(ext_slide* rec);
// Applies direction, ranges, values, number format, increment and the boxes' visibility.
void set_slide_values(ext_slide* rec);
// Writes only the four values.
void set_curr_slide_values(ext_slide* rec);
// Applies a changed direction: swaps the roles of the controls, fills and stacking.
void set_slide_reversion(ext_slide* rec);
// Shows or hides the slider (hiding hides the boxes first).
void view_slide(ext_slide* rec, int show);
// point_size 0: lays the boxes out around the slider; > 0: rescales them to that text size.
void set_slide_dctrls_pos(ext_slide* rec, int point_size);
// The chained callback of the four controls; 1 when it consumed the event.
int ExtSlideCbk(int panel, int control, int event, void* rec, int data1, int data2);

}  // namespace tpxm
