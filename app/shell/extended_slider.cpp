// The extended slider: four controls of the owner's panel driven through one chained callback.
#include "app/shell/extended_slider.h"

#include <algorithm>
#include <cmath>

#include "common/limits.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

constexpr double kPointerPoll = 0.1;   // seconds between pointer-move events
constexpr int kHotMargin = 5;          // pixels the pointer may stray from the slider
constexpr int kBoxGap = 3;             // pixels between the slider and a box
constexpr int kMaxPanelWidth = 500;    // the rescaling of horizontal sliders stops here

// Gives -1 when exactly one of the two directions is negative, else 1, also when one is 0. With -1
// the slide controls are given negated values, while the struct and the boxes keep the plain ones.
int sign(const ext_slide* r) { return r->direction * r->direction2 < 0 ? -1 : 1; }

// Rounds to `precision` decimals through the scale n. The clamp to 9 digits keeps n within
// int32_t: 10^9 fits, 10^10 would overflow.
double round_to(const ext_slide* r, double v) {
  const int digits = std::clamp(r->precision, 0, 9);
  int32_t n = 1;
  for (int i = 0; i < digits; ++i) n *= 10;
  return qd::RoundFraction(v, n);
}

// A pointer value snapped down to the increment, unless it is one of the range's ends.
double snap(const ext_slide* r, double v) {
  // The ends pass unchanged because the range need not be a whole number of steps: with increment
  // 0.3 and full_max 1.0, the value 1.0 stays reachable while 0.95 becomes 0.9. Written as
  // !(increment > 0), the test also stops a zero or NaN increment before the division.
  if (v == r->full_min || v == r->full_max || !(r->increment > 0)) return v;
  // The small bias keeps a pointer value that lands on a step, give or take the last bit of
  // the division, on that step instead of the one below.
  return r->increment * std::trunc(v / r->increment + 1e-9);
}

int ctrl_int(int panel, int ctrl, int attr) {
  // Starts at 0, so a query that stores nothing reads as 0, which part_under and view_slide take
  // as hidden.
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}
void set_attr(int panel, int ctrl, int attr, const ui::Value& v) {
  (void)ui::set_ctrl_attr(panel, ctrl, attr, v);
}
ui::Rect ctrl_rect(int panel, int ctrl) {
  // The member order is top, left, height, width; every brace-initialised Rect here relies on it.
  return {ctrl_int(panel, ctrl, ui::kAttrTop), ctrl_int(panel, ctrl, ui::kAttrLeft),
          ctrl_int(panel, ctrl, ui::kAttrHeight), ctrl_int(panel, ctrl, ui::kAttrWidth)};
}
void move_ctrl(int panel, int ctrl, int top, int left) {
  set_attr(panel, ctrl, ui::kAttrTop, top);
  set_attr(panel, ctrl, ui::kAttrLeft, left);
}
// The right and bottom edges are outside: left 10 with width 5 covers x 10 to 14, and an empty
// rectangle holds no point.
bool inside(const ui::Rect& r, int x, int y) {
  return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}
// Both sides move, so the size grows by twice `by`: top 100, height 20 grown by 5 gives top 95,
// height 30.
ui::Rect grown(const ui::Rect& r, int by) {
  return {r.top - by, r.left - by, r.height + 2 * by, r.width + 2 * by};
}

// The struct holds the true window and the controls only display it, so every change of `upper`
// has to be followed by this call or set_curr_slide_values. The slide takes the signed value, the
// box the plain one.
void show_upper(const ext_slide* r) {
  (void)ui::set_ctrl_val(r->panel, r->upper_slide, sign(r) * r->upper);
  (void)ui::set_ctrl_val(r->panel, r->upper_box, r->upper);
}
void show_lower(const ext_slide* r) {
  (void)ui::set_ctrl_val(r->panel, r->lower_slide, sign(r) * r->lower);
  (void)ui::set_ctrl_val(r->panel, r->lower_box, r->lower);
}

// The owner's callback gets no arguments, so the window in the struct must be final before this is
// called.
void report(const ext_slide* r) {
  if (r->changed != nullptr) r->changed();
}

void set_boxes_visible(ext_slide* r, bool on) {
  set_attr(r->panel, r->upper_box, ui::kAttrVisible, on ? 1 : 0);
  set_attr(r->panel, r->lower_box, ui::kAttrVisible, on ? 1 : 0);
  r->boxes_visible = on ? 1 : 0;
  // Forgets the click, so that a button held after the boxes went is not credited to the part
  // clicked earlier.
  if (!on) r->last_clicked = 0;
}

bool is_part(const ext_slide* r, int ctrl) {
  // 0 means "no control" and is refused first, so it cannot match an id that is still 0.
  return ctrl != 0 && (ctrl == r->upper_box || ctrl == r->lower_box || ctrl == r->upper_slide ||
                       ctrl == r->lower_slide);
}

// The part of the slider under the pointer: the back slide (for the whole slider area), a box,
// or 0.
int part_under(const ext_slide* r, int x, int y) {
  // The lower slide's visibility stands for the whole slider; a hidden slider has no part to hit.
  if (ctrl_int(r->panel, r->lower_slide, ui::kAttrVisible) == 0) return 0;
  // Tested before the boxes, so the slider wins where a box reaches into its margin.
  if (inside(r->hot_rect, x, y)) return r->lower_slide;
  for (const int box : {r->lower_box, r->upper_box}) {
    ui::Rect b{};
    if (ui::get_ctrl_bounding_rect(r->panel, box, &b) != 0) continue;
    // Beside a vertical slider a box counts only up to the plot's left edge, so that it does not
    // claim the pointer over the plot. Box left 30, width 80, plot_right 70 leaves 40 pixels; at
    // least kHotMargin always remains.
    if (r->horizontal == 0 && r->plot_right > 0)
      b.width = std::max(kHotMargin, std::min(b.width, r->plot_right - b.left));
    if (inside(b, x, y)) return box;
  }
  return 0;
}

// One step of a mouse drag at the pointer: chooses the mode on the first step, moves an end or
// pans the bar, and returns the value under the pointer.
double drag_step(ext_slide* r, int x, int y) {
  // The pointer is measured against the upper slide, which initExtSlide and set_slide_dctrls_pos
  // lay over the lower one.
  const ui::Rect f = ctrl_rect(r->panel, r->upper_slide);
  const int s = sign(r);
  double frac = 0;
  if (r->horizontal == 0) {
    // Clamping lets a drag run past the track and stay at its end. Since y grows downwards, the
    // fraction is turned round for a positive sign: track top 100, height 200, y 150 gives t 0.25,
    // so 0.75 of the range, or 7.5 in 0 to 10.
    const int p = std::clamp(y, f.top, f.top + f.height);
    const double t = f.height > 0 ? double(p - f.top) / f.height : 0.0;
    frac = s < 0 ? t : 1.0 - t;
  } else {
    const int p = std::clamp(x, f.left, f.left + f.width);
    const double t = f.width > 0 ? double(p - f.left) / f.width : 0.0;
    frac = s < 0 ? 1.0 - t : t;
  }
  double v = r->full_min + frac * (r->full_max - r->full_min);
  // Rounding comes after snapping because the multiplication by the increment can leave binary
  // noise, as in 3 * 0.1.
  v = round_to(r, snap(r, v));
  // The first step fixes the mode until drag_state is cleared. In a window of 20 to 40, a value
  // below 22 takes the lower end, one above 38 the upper end, and one between them pans (-1).
  if (r->drag_state == 0) {
    const double w = r->upper - r->lower;
    if (v < r->lower + 0.1 * w) {
      // When moving this end to the pointer would exceed max_span, the window is panned instead,
      // anchored at the end so that this end lands on the pointer. Window 20 to 40, max_span 50,
      // pointer 95: the upper branch anchors at 40 and the pan below gives 75 to 95.
      if (r->upper - v <= r->max_span) r->drag_state = r->lower_slide;
      else { r->drag_state = -1; r->drag_anchor = r->lower; }
    } else if (v > r->lower + 0.9 * w) {
      if (v - r->lower <= r->max_span) r->drag_state = r->upper_slide;
      else { r->drag_state = -1; r->drag_anchor = r->upper; }
    } else {
      r->drag_state = -1;
      r->drag_anchor = v;
    }
  }
  if (r->drag_state == r->upper_slide) {
    // The span limit holds during the drag too, not only where it started.
    r->upper = std::min({std::max(v, r->lower + r->min_gap), r->lower + r->max_span, r->full_max});
    show_upper(r);
  } else if (r->drag_state == r->lower_slide) {
    // Mirror of the upper end: the gap is applied first, then the span and the range, which win if
    // they conflict with it.
    r->lower = std::max({std::min(v, r->upper - r->min_gap), r->upper - r->max_span, r->full_min});
    show_lower(r);
  } else if (r->drag_state == -1 && v != r->drag_anchor) {
    v = round_to(r, snap(r, v));
    // d is the distance to move down, negative for up. The next two lines cut it to the room left
    // in the range, and both ends then shift by the same d, so the width is kept. Window 20 to 40,
    // anchor 30, pointer 35: d is -5 and the window becomes 25 to 45.
    double d = r->drag_anchor - v;
    if (d <= 0 && r->full_max - r->upper < -d) d = r->upper - r->full_max;
    if (d > 0 && r->lower - r->full_min < d) d = r->lower - r->full_min;
    r->lower -= d;
    r->upper -= d;
    set_curr_slide_values(r);
  }
  // Callers store this as the next anchor, so each pan step is relative to the previous one. When
  // the window has hit an end of the range, it moves again as soon as the pointer turns back.
  return v;
}

// Widens the window upwards until max_span is reached, then carries it along: with increment 10
// and max_span 50, 20 to 70 becomes 30 to 80.
void step_up(ext_slide* r) {
  if (r->upper >= r->full_max) {
    // At the top of the range the window is narrowed from below instead, down to min_gap. Once
    // that is reached nothing changes and nothing is reported.
    if (r->lower < r->full_max - r->min_gap) {
      r->lower = qd::limd(r->lower + r->increment, r->full_min, r->upper - r->min_gap);
      show_lower(r);
      report(r);
    }
    return;
  }
  r->upper = std::min(r->upper + r->increment, r->full_max);
  if (r->upper - r->lower > r->max_span) r->lower = r->upper - r->max_span;
  set_curr_slide_values(r);
  report(r);
}

void step_down(ext_slide* r) {
  // Mirror of step_up: at the bottom of the range the upper end comes down, until min_gap is left.
  if (r->lower <= r->full_min) {
    if (r->full_min + r->min_gap < r->upper) {
      r->upper = std::max(r->upper - r->increment, r->full_min + r->min_gap);
      show_upper(r);
      report(r);
    }
    return;
  }
  r->lower = qd::limd(r->lower - r->increment, r->full_min, r->upper - r->min_gap);
  // The upper end follows once the span is exceeded: 30 to 80 with increment 10 and max_span 50
  // becomes 20 to 70.
  if (r->upper - r->lower > r->max_span) r->upper = r->lower + r->max_span;
  set_curr_slide_values(r);
  report(r);
}

int typed_upper(ext_slide* r) {
  double v = 0;
  (void)ui::get_ctrl_val(r->panel, r->upper_box, &v);
  // A NaN or infinite entry would spoil the window, and with may_extend the range too, so the box
  // is put back to the current value.
  if (!std::isfinite(v)) {
    (void)ui::set_ctrl_val(r->panel, r->upper_box, r->upper);
    return 1;
  }
  if (v > r->full_max && r->may_extend != 0) {
    // The range has to grow before the clamp below, which would otherwise cut the entry to the old
    // end. max_span becomes the whole new range, and set_slide_values passes the new limits to the
    // controls.
    r->full_max = round_to(r, v);
    r->max_span = r->full_max - r->full_min;
    set_slide_values(r);
  }
  v = round_to(r, qd::limd(v, r->lower + r->min_gap, r->full_max));
  // Rounding can lift the clamped value over the end again: full_max 9.96 at precision 1 may round
  // to 10.0.
  v = std::min(v, r->full_max);
  // An entry clipped or rounded back to the current value changes nothing for the owner, but the
  // box still shows what was typed and must be rewritten.
  if (v == r->upper) {
    (void)ui::set_ctrl_val(r->panel, r->upper_box, r->upper);
    return 1;
  }
  r->upper = v;
  show_upper(r);
  // The typed end has priority; the other end is pulled along to keep the span.
  if (r->upper - r->lower > r->max_span) {
    r->lower = r->upper - r->max_span;
    show_lower(r);
  }
  r->drag_state = r->lower_box;
  report(r);
  return 1;
}

// Unlike the upper end, the lower one never extends the range: an entry below full_min is clamped
// to it.
int typed_lower(ext_slide* r) {
  double v = 0;
  (void)ui::get_ctrl_val(r->panel, r->lower_box, &v);
  if (!std::isfinite(v)) {
    (void)ui::set_ctrl_val(r->panel, r->lower_box, r->lower);
    return 1;
  }
  v = round_to(r, qd::limd(v, r->full_min, r->upper - r->min_gap));
  // Guards against rounding taking the value below full_min.
  v = std::max(v, r->full_min);
  if (v == r->lower) {
    (void)ui::set_ctrl_val(r->panel, r->lower_box, r->lower);
    return 1;
  }
  r->lower = v;
  show_lower(r);
  if (r->upper - r->lower > r->max_span) {
    r->upper = r->lower + r->max_span;
    show_upper(r);
  }
  r->drag_state = r->lower_box;
  report(r);
  return 1;
}

int left_click(ext_slide* r, int control) {
  r->last_clicked = control;
  // A click's event data carry no position: the pointer is read from the model.
  ui::MouseState m;
  (void)ui::get_mouse_state(r->panel, &m);
  const int x = m.x, y = m.y;
  const bool slide = control == r->upper_slide || control == r->lower_slide;
  // A drag that starts here reports at its end only when it changed the window: the window at
  // its start is the one to compare with.
  if (slide && (r->boxes_visible == 0 || r->drag_state == 0)) {
    r->saved_lower = r->lower;
    r->saved_upper = r->upper;
  }
  // double_click acts on a box only while drag_state is 0, so the first click clears it.
  if (control == r->upper_box || control == r->lower_box) r->drag_state = 0;
  if (control == r->upper_slide) {
    // With the boxes hidden, a click only moves the focus, whose event shows them; a drag needs
    // them visible first.
    if (r->boxes_visible != 0) r->drag_anchor = drag_step(r, x, y);
    (void)ui::set_active_ctrl(r->panel, r->lower_slide);
  }
  return 0;
}

int double_click(ext_slide* r, int control) {
  if (control == r->upper_slide || control == r->lower_slide) {
    if (r->boxes_visible == 0) return 0;
    // After a pan grab, or when the window is narrower than allowed, it opens to max_span from its
    // lower end. If that passes full_max it is set against the top instead: range 0 to 100,
    // max_span 50, lower 70 gives 50 to 100.
    if (r->drag_state == -1 || r->upper - r->lower < r->max_span) {
      r->upper = r->lower + r->max_span;
      if (r->upper > r->full_max) {
        r->upper = r->full_max;
        r->lower = std::max(r->full_min, r->full_max - r->max_span);
      }
      set_curr_slide_values(r);
    }
    // Ends the drag begun by the first click, so that button_up does not report the change a
    // second time.
    r->drag_state = 0;
    report(r);
    (void)ui::set_active_ctrl(r->panel, r->lower_slide);
    return 1;
  }
  if (r->drag_state != 0) return 0;
  if (control == r->upper_box) {
    // A double click on a box sends its end to the limit of the range, and the other end follows
    // within max_span: 20 to 40 in 0 to 100 with max_span 50 becomes 50 to 100.
    r->upper = r->full_max;
    show_upper(r);
    if (r->lower < r->upper - r->max_span) {
      r->lower = r->upper - r->max_span;
      show_lower(r);
    }
  } else {
    r->lower = r->full_min;
    show_lower(r);
    if (r->lower + r->max_span < r->upper) {
      r->upper = r->lower + r->max_span;
      show_upper(r);
    }
  }
  r->drag_state = 0;
  report(r);
  return 1;
}

int key_press(ext_slide* r, int control, int key) {
  // Keys act through the lower slide only, which is why the click handlers move the focus there.
  // Keys in a box are left to the box.
  if (control == r->upper_slide) return 1;
  if (control != r->lower_slide) return 0;
  // Only the low 16 bits are compared with the key codes; higher bits are ignored.
  const int k = key & 0xFFFF;
  bool up = false;
  if (k == ui::kKeyUp || k == ui::kKeyRight) up = true;
  else if (k == ui::kKeyDown || k == ui::kKeyLeft) up = false;
  else return 0;
  // On a reversed slider the top or right end is the minimum, so the swap makes the window follow
  // the arrow on the screen.
  if (sign(r) < 0) up = !up;
  if (up) step_up(r);
  else step_down(r);
  return 1;
}

int pointer_move(ext_slide* r, int control, int x, int y) {
  // While the boxes are hidden, a move can only bring them up; dragging waits for a later event.
  if (r->boxes_visible == 0) {
    if (part_under(r, x, y) != 0) set_boxes_visible(r, true);
    return 0;
  }
  ui::MouseState m;
  (void)ui::get_mouse_state(r->panel, &m);
  // A Ctrl-drag moves a box rather than a value. The part is recorded once, at the start, so
  // passing over another part does not change it.
  if (m.left_down && m.ctrl && r->moving_ctrl == 0) r->moving_ctrl = part_under(r, x, y);
  if (!m.left_down) {
    // The place where a box was dropped becomes its reference position, from which
    // set_slide_dctrls_pos computes later layouts.
    if (r->moving_ctrl == r->lower_box) r->lower_box_rect = ctrl_rect(r->panel, r->lower_box);
    if (r->moving_ctrl == r->upper_box) r->upper_box_rect = ctrl_rect(r->panel, r->upper_box);
    // Cleared whatever part was grabbed, so that the next Ctrl-drag is seen afresh.
    r->moving_ctrl = 0;
  }
  // With the button down the part clicked last counts, otherwise the control with the focus. A box
  // or the lower slide in use keeps the boxes up even when the pointer is elsewhere.
  const int current = m.left_down ? r->last_clicked : ui::get_active_ctrl(r->panel);
  if (current != r->upper_box && current != r->lower_box && current != r->lower_slide &&
      part_under(r, x, y) == 0) {
    set_boxes_visible(r, false);
    return 0;
  }
  // Continues a drag that left_click started; a Ctrl-drag must not change the window as well.
  if (control == r->upper_slide && r->drag_state != 0 && m.left_down && r->moving_ctrl == 0)
    r->drag_anchor = drag_step(r, x, y);
  return 0;
}

int button_up(ext_slide* r, int control) {
  if (control != r->upper_slide || r->drag_state == 0) return 0;
  r->drag_state = 0;
  // drag_step never reports, so the owner hears of a drag once, here, and not at all if the window
  // ended where it began.
  if (r->lower != r->saved_lower || r->upper != r->saved_upper) {
    r->saved_lower = r->lower;
    r->saved_upper = r->upper;
    report(r);
  }
  return 0;
}

}  // namespace

void set_slide_reversion(ext_slide* r) {
  // applied_direction is the direction the controls are set up for, so repeated calls cost nothing
  // and cannot swap twice.
  if (r->direction == r->applied_direction) return;
  // -2 marks controls not yet set up: their ids are taken as the owner assigned them. On a later
  // change the ids trade roles, so each control keeps its place on the screen while its meaning
  // changes.
  if (r->applied_direction != -2) {
    std::swap(r->upper_box, r->lower_box);
    std::swap(r->upper_slide, r->lower_slide);
  }
  const int fill = sign(r) > 0 ? ui::kFillToMax : ui::kFillToMin;
  for (const int slide : {r->upper_slide, r->lower_slide}) set_attr(r->panel, slide, ui::kAttrFillOption, fill);
  // Colours, planes and modes belong to the role, not the control, so they are set after the swap.
  set_attr(r->panel, r->upper_slide, ui::kAttrFillColor, r->upper_fill_color);
  set_attr(r->panel, r->lower_slide, ui::kAttrFillColor, r->lower_fill_color);
  for (const int c : {r->upper_slide, r->upper_box, r->lower_box}) set_attr(r->panel, c, ui::kAttrZPlane, r->zplane);
  set_attr(r->panel, r->lower_slide, ui::kAttrZPlane, r->zplane + 1);
  // Only the lower slide can be operated; the upper one is an indicator whose value is set from
  // the struct.
  set_attr(r->panel, r->lower_slide, ui::kAttrCtrlMode, ui::kModeHot);
  set_attr(r->panel, r->upper_slide, ui::kAttrCtrlMode, ui::kModeIndicator);
  r->applied_direction = r->direction;
}

void set_curr_slide_values(ext_slide* r) {
  show_upper(r);
  show_lower(r);
}

void set_slide_values(ext_slide* r) {
  // Has to come first, since it may swap the ids used by every line below.
  set_slide_reversion(r);
  const int s = sign(r);
  set_attr(r->panel, r->lower_box, ui::kAttrMinValue, r->full_min);
  set_attr(r->panel, r->lower_box, ui::kAttrMaxValue, r->full_max);
  set_attr(r->panel, r->upper_box, ui::kAttrMinValue, r->full_min);
  // With may_extend the box must take a value above full_max for the callback to see it.
  const ui::AttrInfo* max_info = ui::attr_info(ui::kAttrMaxValue);
  set_attr(r->panel, r->upper_box, ui::kAttrMaxValue,
           r->may_extend != 0 ? max_info->int_or_double : r->full_max);
  for (const int slide : {r->upper_slide, r->lower_slide}) {
    set_attr(r->panel, slide, ui::kAttrMinValue, s * r->full_max);
    set_attr(r->panel, slide, ui::kAttrMaxValue, s * r->full_min);
  }
  // Written after the limits, so that the values are not set against the old range.
  set_curr_slide_values(r);
  for (const int c : {r->upper_slide, r->lower_slide, r->upper_box, r->lower_box}) {
    // 0 leaves the controls' format alone and sets only the precision; kSlideFormatWithPrecision
    // gives floating format with the slider's own precision; another format gets 3 digits. This
    // concerns the display only: round_to uses `precision` in each case.
    if (r->number_format != 0) {
      const bool own = r->number_format == kSlideFormatWithPrecision;
      set_attr(r->panel, c, ui::kAttrFormat, own ? ui::kFormatFloating : r->number_format);
      set_attr(r->panel, c, ui::kAttrPrecision, own ? r->precision : 3);
    } else {
      set_attr(r->panel, c, ui::kAttrPrecision, r->precision);
    }
    set_attr(r->panel, c, ui::kAttrIncrValue, r->increment);
  }
  set_attr(r->panel, r->upper_box, ui::kAttrVisible, r->boxes_visible != 0 ? 1 : 0);
  set_attr(r->panel, r->lower_box, ui::kAttrVisible, r->boxes_visible != 0 ? 1 : 0);
}

// Showing brings back only the two slides; the boxes follow when the pointer or the focus arrives.
// Hiding takes the boxes too and clears boxes_visible.
void view_slide(ext_slide* r, int show) {
  const bool shown = ctrl_int(r->panel, r->lower_slide, ui::kAttrVisible) != 0;
  if (show != 0) {
    if (shown) return;
    set_attr(r->panel, r->upper_slide, ui::kAttrVisible, 1);
    set_attr(r->panel, r->lower_slide, ui::kAttrVisible, 1);
    return;
  }
  if (!shown) return;
  if (r->boxes_visible != 0) set_boxes_visible(r, false);
  set_attr(r->panel, r->upper_slide, ui::kAttrVisible, 0);
  set_attr(r->panel, r->lower_slide, ui::kAttrVisible, 0);
}

// Works in two modes. With point_size 0 or less it places the boxes and records the layout as
// reference; with a positive size it rebuilds the layout from that reference. The recording
// therefore has to come first, which initExtSlide sees to.
void set_slide_dctrls_pos(ext_slide* r, int point_size) {
  int ph = 0, pw = 0;
  (void)ui::get_panel_attr(r->panel, ui::kAttrHeight, &ph);
  (void)ui::get_panel_attr(r->panel, ui::kAttrWidth, &pw);
  const bool vertical = r->horizontal == 0;
  // The box at the bottom or left end of the track, and the one at the top or right end.
  const int near_box = sign(r) > 0 ? r->lower_box : r->upper_box;
  const int far_box = sign(r) > 0 ? r->upper_box : r->lower_box;

  if (point_size <= 0) {
    const ui::Rect sl = ctrl_rect(r->panel, r->lower_slide);
    r->hot_rect = grown(sl, kHotMargin);
    r->slide_rect = sl;
    // Capped in the same way as the current width later, so that the two can be divided.
    r->panel_width0 = std::min(pw, kMaxPanelWidth);
    for (const int box : {near_box, far_box}) {
      const ui::Rect b = ctrl_rect(r->panel, box);
      // A box the owner placed close to the slider keeps its place.
      if (std::abs(b.top - sl.top) <= ph / 10 && std::abs(b.left - sl.left) <= pw / 10) continue;
      const bool near = box == near_box;
      int top = 0, left = 0;
      if (vertical) {
        // Beside a vertical track the near box lines up with its bottom and the far box with its
        // top, to the left if there is room. Slider left 60 and box width 70 would give -13, so
        // the box goes to the right.
        top = near ? sl.top + sl.height - b.height : sl.top;
        left = sl.left - b.width - kBoxGap;
        if (left < 0) left = sl.left + sl.width + kBoxGap;
      } else if (near) {
        // A box that does not fit beside the left end of a horizontal slider goes above it,
        // aligned with that end; the far box does the same at the right.
        if (sl.left - b.width - 5 < 0) {
          left = sl.left;
          top = sl.top - b.height - kBoxGap;
        } else {
          left = sl.left - b.width - kBoxGap;
          top = sl.top + sl.height / 2 - b.height / 2;
        }
      } else if (pw - 20 < sl.left + sl.width + b.width + kBoxGap) {
        left = sl.left + sl.width - b.width;
        top = sl.top - b.height - kBoxGap;
      } else {
        left = sl.left + sl.width + kBoxGap;
        top = sl.top + sl.height / 2 - b.height / 2;
      }
      move_ctrl(r->panel, box, top, left);
    }
    // Read back after the moves, so the reference holds the final places, including those of boxes
    // that were left alone.
    r->lower_box_rect = ctrl_rect(r->panel, r->lower_box);
    r->upper_box_rect = ctrl_rect(r->panel, r->upper_box);
    r->box_point_size = ctrl_int(r->panel, r->lower_box, ui::kAttrTextPointSize);
    const ui::Rect fb = ctrl_rect(r->panel, far_box);
    r->plot_right = vertical && r->graph_ctrl > 0 ? ctrl_int(r->panel, r->graph_ctrl, ui::kAttrLeft)
                                                  : fb.left + fb.width + 100;
    return;
  }

  // Relative to the recorded size, not the last one, so repeated resizing adds up no rounding
  // errors: recorded 8, now 12 gives 1.5.
  const double f = r->box_point_size > 0 ? double(point_size) / r->box_point_size : 1.0;
  for (const int box : {r->lower_box, r->upper_box}) {
    const ui::Rect& saved = box == r->lower_box ? r->lower_box_rect : r->upper_box_rect;
    set_attr(r->panel, box, ui::kAttrTextPointSize, point_size);
    set_attr(r->panel, box, ui::kAttrWidth, static_cast<int>(std::lround(saved.width * f)));
  }
  ui::Rect sl = ctrl_rect(r->panel, r->lower_slide);
  if (vertical) {
    // For a vertical slider only the width is restored; top, left and height are taken as the
    // control has them now.
    sl.width = r->slide_rect.width;
  } else {
    // Recorded width 400 and a panel now 600 wide give 500 / 400 = 1.25, because of the cap.
    const double pf = r->panel_width0 > 0 ? double(std::min(pw, kMaxPanelWidth)) / r->panel_width0 : 1.0;
    sl.left = static_cast<int>(std::lround(r->slide_rect.left * pf));
    sl.width = static_cast<int>(std::lround(r->slide_rect.width * pf));
    // Leaves room for a box at the left end. The width read here is the one set in the loop above,
    // so the boxes must be resized first.
    sl.left = std::max(sl.left, ctrl_int(r->panel, far_box, ui::kAttrWidth) + 10);
    sl.height = r->slide_rect.height;
    if (r->graph_ctrl > 0) {
      const ui::Rect g = ctrl_rect(r->panel, r->graph_ctrl);
      // Lifts the slider if its bottom would pass that of the graph.
      if (sl.top + sl.height > g.top + g.height) sl.top = g.top + g.height - sl.height;
    }
  }
  // Both slides get the same rectangle, because they act as one bar and the code measures either
  // of them.
  for (const int slide : {r->upper_slide, r->lower_slide}) {
    move_ctrl(r->panel, slide, sl.top, sl.left);
    set_attr(r->panel, slide, ui::kAttrWidth, sl.width);
    set_attr(r->panel, slide, ui::kAttrHeight, sl.height);
  }
  for (const int box : {r->lower_box, r->upper_box}) {
    const ui::Rect& saved = box == r->lower_box ? r->lower_box_rect : r->upper_box_rect;
    // The recorded offset from the slider is scaled with the text: a box 40 pixels to the left is
    // put 60 to the left at f = 1.5.
    int top = sl.top + static_cast<int>(std::lround((saved.top - r->slide_rect.top) * f));
    int left = sl.left + static_cast<int>(std::lround((saved.left - r->slide_rect.left) * f));
    const ui::Rect b{top, left, ctrl_int(r->panel, box, ui::kAttrHeight), ctrl_int(r->panel, box, ui::kAttrWidth)};
    const bool overlaps = b.left < sl.left + sl.width && sl.left < b.left + b.width &&
                          b.top < sl.top + sl.height && sl.top < b.top + b.height;
    if (overlaps) {
      // A vertical slider's box is pushed out to the side on which it started; a horizontal one's
      // goes above the slider.
      if (vertical) left = b.left < sl.left ? sl.left - b.width - kBoxGap : sl.left + sl.width + kBoxGap;
      else top = sl.top - b.height - kBoxGap;
    }
    move_ctrl(r->panel, box, top, left);
  }
  // Must follow every move of the slider, or part_under would go on testing the old place.
  r->hot_rect = grown(sl, kHotMargin);
}

void initExtSlide(ext_slide* r) {
  if (r == nullptr) return;
  // The movable flag of the upper box doubles as the mark that the slider is set up, so a repeated
  // call only refreshes the values and does not chain the callback again. Both boxes get the flag,
  // so the test still holds after a reversal swaps them.
  if (!ui::ctrl_movable(r->panel, r->upper_box)) {
    // All four controls are checked before the first is changed; if one is missing, nothing is set
    // up at all.
    for (const int c : {r->upper_box, r->upper_slide, r->lower_box, r->lower_slide})
      if (c <= 0 || !ui::ctrl_exists(r->panel, c)) return;
    for (const int c : {r->upper_box, r->upper_slide, r->lower_box, r->lower_slide})
      (void)ui::chain_ctrl_callback(r->panel, c, kExtSlideType, ExtSlideCbk, r);
    (void)ui::set_ctrl_movable(r->panel, r->upper_box, true);
    (void)ui::set_ctrl_movable(r->panel, r->lower_box, true);
    (void)ui::enable_extended_mouse_events(r->panel, r->upper_slide, kPointerPoll);
    (void)ui::enable_extended_mouse_events(r->panel, r->lower_slide, kPointerPoll);
    r->horizontal = ui::slide_style_horizontal(ctrl_int(r->panel, r->lower_slide, ui::kAttrSlideStyle)) ? 1 : 0;
    // Makes the first set_slide_reversion apply the roles without swapping the ids.
    r->applied_direction = -2;
    move_ctrl(r->panel, r->upper_slide, ctrl_int(r->panel, r->lower_slide, ui::kAttrTop),
              ctrl_int(r->panel, r->lower_slide, ui::kAttrLeft));
    set_slide_dctrls_pos(r, 0);
  }
  set_slide_values(r);
}

int ExtSlideCbk(int panel, int control, int event, void* data, int data1, int data2) {
  auto* r = static_cast<ext_slide*>(data);
  // Compares with the current ids, since a reversal changes which control has which role.
  if (r == nullptr || panel != r->panel || !is_part(r, control)) return 0;
  const bool slide = control == r->upper_slide || control == r->lower_slide;
  switch (event) {
    case ui::kEventValueChanged:
      // Only the boxes are read as input; a value change of a slide is ignored, because drags and
      // keys update the struct themselves.
      if (control == r->upper_box) return typed_upper(r);
      if (control == r->lower_box) return typed_lower(r);
      return 0;
    case ui::kEventLeftClick: return left_click(r, control);
    case ui::kEventLeftDoubleClick: return double_click(r, control);
    case ui::kEventKeyPress: return key_press(r, control, data1);
    case ui::kEventGotFocus:
      if (slide && r->boxes_visible == 0) set_boxes_visible(r, true);
      return 0;
    case ui::kEventLostFocus:
      // data1 is the control that gets the focus: moving between parts of the slider keeps the
      // boxes up.
      if (r->boxes_visible != 0 && !is_part(r, data1)) set_boxes_visible(r, false);
      return 0;
    // Mouse events carry y in data1 and x in data2, hence the swapped order.
    case ui::kEventMouseMove: return slide ? pointer_move(r, control, data2, data1) : 0;
    case ui::kEventLeftButtonUp: return button_up(r, control);
    default: return 0;
  }
}

}  // namespace tpxm
