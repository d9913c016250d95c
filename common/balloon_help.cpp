// Balloon help: the help panel, its poll and hide timers, and the placement of tips.
#include "common/balloon_help.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "common/panel_utils.h"
#include "common/utilities.h"
#include "platform/ui/ui.h"

namespace qd {

// Shared by all help objects. sample stores a control's id here once it has called show_tip for
// it, and does nothing more for that control while the two match. Setting it back to -1 makes a
// tip for that control possible again.
int32_t current_help_ctrl = -1;
double start_time = 0.0;
double current_time = 0.0;

namespace {

namespace ui = plat::ui;

// Timer intervals add up with rounding, so a sample meant to come exactly one delay after
// the arrival may read a hair less.
constexpr double kTimeSlack = 1e-6;
// The model measures no text: a tip is sized by characters and lines of its text.
constexpr int kCharWidth = 7;
constexpr int kLineHeight = 18;
constexpr int kTextMargin = 6;

// A failed query counts as active, so an unreadable attribute does not stop the sampling.
int activity_flag(int panel) {
  int active = 1;
  if (ui::get_panel_attr(panel, ui::kAttrActivity, &active) != 0) return 1;
  return active;
}

// Keeps a nonzero id while the owner is inactive; 0 is cleared without asking the panel.
void clear_current_help(const control_help* h) {
  if (current_help_ctrl == 0 || activity_flag(h->panel) != 0) current_help_ctrl = -1;
}

// Sets the poll timer to the state asked, at the rate the owner's activity allows.
void set_poll(control_help* h, int enable, int fast, bool reset) {
  // The flag is read afresh on each call and stored in panel_active below, which sample tests
  // straight after calling this.
  const int flag = activity_flag(h->panel);
  if (enable != h->poll_enabled)
    (void)ui::set_ctrl_attr(h->help_panel, h->poll_timer, ui::kAttrEnabled, enable);
  // The interval is written only when the speed or the owner's activity changed. A fast request
  // for an inactive owner still gives 0.5 s, because both conditions must hold for 0.1 s.
  if (enable != 0 && (fast != h->poll_fast || flag != h->panel_active)) {
    const double interval = flag != 0 && fast != 0 ? kHelpFastPoll : kHelpSlowPoll;
    (void)ui::set_ctrl_attr(h->help_panel, h->poll_timer, ui::kAttrInterval, interval);
  }
  h->poll_enabled = enable;
  h->poll_fast = fast;
  h->panel_active = flag;
  if (reset) (void)ui::reset_timer(h->help_panel, h->poll_timer);
}

// Takes the tip down and chooses the polling that follows. With `fast` 1 the polling stays quick,
// so moving to a neighbouring control shows its tip after 0.1 s; with 0 the first delay of 0.5 s
// applies again. `keep` leaves the control marked as explained, so a tip that timed out does not
// return while the mouse stays there.
int hide_tip(control_help* h, int fast, bool keep) {
  // With no tip visible neither timers nor marks change, so a late tick of the hide timer has no
  // effect.
  if (h->shown == 0) return 0;
  const int rc = ui::hide_panel(h->help_panel);
  h->shown = 0;
  set_poll(h, 1, fast, fast == 0);
  if (fast == 0) (void)ui::set_ctrl_attr(h->help_panel, h->help_timer, ui::kAttrEnabled, 0);
  if (!keep) {
    clear_current_help(h);
    h->current_ctrl = -1;
  }
  return rc < 0 ? rc : 0;
}

// Passes `keep` as true because the mouse may still rest on the control when the 8 s run out.
int help_timer_cb(int, int, int event, void* data, int, int) {
  if (event == ui::kEventTimerTick) (void)hide_tip(static_cast<control_help*>(data), 0, true);
  return 0;
}

int poll_timer_cb(int, int, int event, void* data, int, int);

// Builds the help panel; on failure nothing of it stays.
int build_help_panel(control_help* h) {
  const int parent = h->top_level != 0 ? 0 : h->panel;
  const int p = ui::new_panel(parent, "Help Panel", 0, 0, kLineHeight, 100);
  if (p < 0) return p;
  const int back = ui::system_color(ui::kSysToolTipBack);
  int rc = 0;
  // Remembers the first error only. The attribute calls after it may still run, but creating
  // further controls is skipped and the panel is discarded at the end.
  auto step = [&rc](int r) {
    if (rc >= 0 && r < 0) rc = r;
  };
  step(ui::set_panel_attr(p, ui::kAttrTitleBarVisible, 0));
  step(ui::set_panel_attr(p, ui::kAttrBackColor, back));
  step(ui::set_panel_attr(p, ui::kAttrFrameThickness, 1));
  step(ui::set_panel_attr(p, ui::kAttrSizable, 0));
  step(ui::set_panel_attr(p, ui::kAttrMovable, 0));
  int text = rc < 0 ? rc : ui::new_ctrl(p, ui::ControlType::kTextMessage, "", 0, 0);
  step(text);
  if (rc >= 0) {
    step(ui::set_ctrl_attr(p, text, ui::kAttrTextFont, std::string("NIAppMetaFont")));
    step(ui::set_ctrl_attr(p, text, ui::kAttrTextPointSize, kHelpPointSize));
    step(ui::set_ctrl_attr(p, text, ui::kAttrTextColor, ui::system_color(ui::kSysToolTipText)));
    // The model has no transparent colour: the text background is the panel's own.
    step(ui::set_ctrl_attr(p, text, ui::kAttrTextBgColor, back));
  }
  int hide = rc < 0 ? rc : ui::new_ctrl(p, ui::ControlType::kTimer, "Help Timer", 0, 0);
  step(hide);
  if (rc >= 0) {
    step(ui::set_ctrl_attr(p, hide, ui::kAttrInterval, kHelpShowTime));
    step(ui::set_ctrl_attr(p, hide, ui::kAttrEnabled, 0));
    step(ui::install_ctrl_callback(p, hide, help_timer_cb, h));
  }
  int poll = rc < 0 ? rc : ui::new_ctrl(p, ui::ControlType::kTimer, "Help Poll Timer", -150, -150);
  step(poll);
  if (rc >= 0) {
    step(ui::set_ctrl_attr(p, poll, ui::kAttrInterval, kHelpSlowPoll));
    step(ui::set_ctrl_attr(p, poll, ui::kAttrEnabled, 1));
    step(ui::install_ctrl_callback(p, poll, poll_timer_cb, h));
  }
  if (rc < 0) {
    (void)ui::discard_panel(p);
    h->help_panel = h->text_ctrl = h->help_timer = h->poll_timer = 0;
    return rc;
  }
  h->help_panel = p;
  h->text_ctrl = text;
  h->help_timer = hide;
  h->poll_timer = poll;
  h->current_ctrl = -1;
  // The poll timer already runs, yet 0 is recorded here: samples before the first tip pass this 0
  // back to set_poll and leave the timer alone. The first tip then records 1 and sets the fast
  // interval.
  h->poll_enabled = 0;
  h->poll_fast = 0;
  return 0;
}

// "Open\nrecent" has two lines and a longest run of 6, giving a height of 2 * 18 = 36 and a width
// of 6 * 7 + 6 = 48. A trailing newline counts as another line.
void text_size(std::string_view text, int* height, int* width) {
  int lines = 1;
  size_t longest = 0, run = 0;
  for (const char c : text) {
    if (c == '\n') {
      ++lines;
      run = 0;
      continue;
    }
    longest = std::max(longest, ++run);
  }
  *height = lines * kLineHeight;
  *width = static_cast<int>(longest) * kCharWidth + kTextMargin;
}

// Fills, sizes, places and shows the tip for one control. `index` selects the text and `ctrl` the
// position, so both must come from the same entry of the parallel vectors.
int show_tip(control_help* h, int ctrl, size_t index) {
  const std::string& text = h->texts[index];
  if (text.empty()) return 0;
  if (h->help_panel == 0 || !ui::panel_exists(h->help_panel)) {
    if (const int rc = build_help_panel(h); rc < 0) return rc;
  }
  if (h->enabled == 0) return 0;
  ui::Rect b;
  if (const int rc = ui::get_ctrl_bounding_rect(h->panel, ctrl, &b); rc < 0) return rc;
  // The tip's left edge starts at the middle of the control: left 40 and width 100 give x 90. With
  // top 20 and height 24, y is 20 + 24 + 8 = 52.
  int x = b.left + b.width / 2;
  int y = b.top + b.height + kHelpGap;

  int th = 0, tw = 0;
  text_size(text, &th, &tw);
  int rc = ui::set_ctrl_val(h->help_panel, h->text_ctrl, text);
  if (rc >= 0) rc = ui::set_ctrl_attr(h->help_panel, h->text_ctrl, ui::kAttrTextPointSize, kHelpPointSize);
  if (rc >= 0) rc = ui::set_ctrl_attr(h->help_panel, h->text_ctrl, ui::kAttrHeight, th);
  if (rc >= 0) rc = ui::set_ctrl_attr(h->help_panel, h->text_ctrl, ui::kAttrWidth, tw);
  ui::Rect tip;
  // Measured only after text, font size, height and width are set, since the placement and the
  // panel size below use this rectangle.
  if (rc >= 0) rc = ui::get_ctrl_bounding_rect(h->help_panel, h->text_ctrl, &tip);
  if (rc < 0) return rc;

  int bound_h = 0, bound_w = 0, owner_top = 0, owner_left = 0;
  // A top-level tip is placed in desktop coordinates, so the owner's position is added and the
  // desktop is the limit. A child tip stays in the owner's coordinates, with both offsets 0.
  if (h->top_level != 0) {
    (void)GetPanelPos(h->panel, &owner_top, &owner_left);
    x += owner_left;
    y += owner_top;
    (void)GetDesktopSize(&bound_h, &bound_w);
  } else {
    (void)GetPanelSize(h->panel, &bound_h, &bound_w);
  }
  x = std::max(x, 1);
  // In a panel 120 wide, a tip of width 34 at x 90 would reach 124, so it moves to 120 - 34 - 1 =
  // 85.
  if (x + tip.width >= bound_w) x = bound_w - tip.width - 1;
  y = std::max(y, 1);
  // No room below: the tip goes above the control.
  if (y + tip.height + kHelpGap >= bound_h) y = b.top - tip.height - kHelpGap + owner_top;

  rc = ui::set_panel_pos(h->help_panel, y, x);
  if (rc >= 0) rc = ui::set_panel_size(h->help_panel, tip.height, tip.width);
  if (rc < 0) return rc;
  if (h->top_level == 0) {
    // In front of the owner's other child panels.
    (void)ui::set_panel_attr(h->help_panel, ui::kAttrZPlane, 0);
    rc = ui::display_panel(h->help_panel);
  } else {
    // A tip must not take the focus from the panel it explains.
    rc = ui::display_panel(h->help_panel);
    (void)ui::set_active_panel(h->panel);
  }
  if (rc < 0) return rc;
  (void)ui::reset_timer(h->help_panel, h->help_timer);
  (void)ui::set_ctrl_attr(h->help_panel, h->help_timer, ui::kAttrEnabled, 1);
  // Set only after the display succeeded; hide_tip relies on it to know that there is something to
  // hide.
  h->shown = 1;
  return 0;
}

// The right and bottom edges are outside: left 10 with width 5 covers 10 to 14, so adjoining
// rectangles never share a point.
bool contains(const ui::Rect& r, int x, int y) {
  return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

bool covered_by_child(const control_help* h, int x, int y) {
  for (const int child : ui::child_panels(h->panel)) {
    // The tip's own panel must not count as a cover, or a tip lying over a control would make that
    // control seem left.
    if (child == h->help_panel) continue;
    int visible = 0;
    if (ui::get_panel_attr(child, ui::kAttrVisible, &visible) != 0 || visible == 0) continue;
    ui::Rect r;
    GetPanelBoundingRect(child, &r);
    if (contains(r, x, y)) return true;
  }
  return false;
}

// The index of the helped control under the point, or -1.
int control_at(const control_help* h, int x, int y) {
  if (covered_by_child(h, x, y)) return -1;
  for (size_t i = 0; i < h->ctrl_ids.size(); ++i) {
    const int id = h->ctrl_ids[i];
    if (id < 0) continue;
    int visible = 0;
    if (ui::get_ctrl_attr(h->panel, id, ui::kAttrVisible, &visible) != 0 || visible == 0) continue;
    ui::Rect r;
    if (ui::get_ctrl_bounding_rect(h->panel, id, &r) == 0 && contains(r, x, y))
      return static_cast<int>(i);
  }
  return -1;
}

// One poll step: finds the control under the mouse, times the rest on it and shows its tip when
// the delay is over. Moving straight from one helped control to another does not hide the tip
// first; the same panel is refilled and moved.
int sample(control_help* h) {
  int visible = 0;
  if (ui::get_panel_attr(h->panel, ui::kAttrVisible, &visible) != 0 || visible == 0) return 0;
  // Passes the current state back unchanged, to refresh panel_active and adapt the interval to the
  // owner's activity.
  set_poll(h, h->poll_enabled, h->poll_fast, false);
  if (h->panel_active == 0) return 0;
  int x = 0, y = 0, height = 0, width = 0;
  if (const int rc = ui::get_relative_mouse_pos(h->panel, &x, &y); rc < 0) return rc;
  (void)GetPanelSize(h->panel, &height, &width);
  if (x < 0 || y < 0 || y > height || x > width) return hide_tip(h, 0, false);
  const int index = control_at(h, x, y);
  if (index < 0) {
    const int rc = hide_tip(h, 1, false);
    // Repeated here because hide_tip returns early when the tip has already timed out; without it,
    // coming back to the same control would show nothing.
    clear_current_help(h);
    h->current_ctrl = -1;
    return rc;
  }
  const int ctrl = h->ctrl_ids[static_cast<size_t>(index)];
  const double now = QDTimer();
  // Arrival is dated by the sample that notices it. At the slow rate, a mouse arriving at 10.1 s
  // may be noticed at 10.5 s and get its tip at 11.0 s.
  if (ctrl != h->current_ctrl) {
    h->enter_time = start_time = now;
    h->current_ctrl = ctrl;
  }
  // This control has had its turn, whether its tip is still up or has timed out.
  if (ctrl == current_help_ctrl) return 0;
  current_time = now;
  const double delay = h->poll_fast != 0 ? kHelpFastPoll : kHelpSlowPoll;
  if (now - h->enter_time + kTimeSlack < delay) return 0;
  const int rc = show_tip(h, ctrl, static_cast<size_t>(index));
  set_poll(h, 1, 1, false);
  current_help_ctrl = ctrl;
  return rc;
}

// Errors of a sample end it; the next tick tries again.
int poll_timer_cb(int, int, int event, void* data, int, int) {
  if (event == ui::kEventTimerTick) (void)sample(static_cast<control_help*>(data));
  return 0;
}

}  // namespace

int32_t ControlHelp_New(int32_t panel, std::vector<int32_t> ctrl_ids,
                        std::vector<std::string> texts, std::unique_ptr<control_help>* help,
                        int32_t top_level) {
  if (panel == 0) return 0;
  if (help == nullptr) return ui::kErrBadArgument;
  std::unique_ptr<control_help> h;
  try {
    h = std::make_unique<control_help>();
    // Makes both vectors equally long, so that an index from control_at is valid in texts; surplus
    // texts are dropped.
    texts.resize(ctrl_ids.size());
  } catch (const std::bad_alloc&) {
    return ui::kErrOutOfMemory;
  }
  h->panel = panel;
  h->count = static_cast<int32_t>(ctrl_ids.size());
  h->ctrl_ids = std::move(ctrl_ids);
  h->texts = std::move(texts);
  h->top_level = top_level;
  h->enabled = 1;
  // The caller's pointer is assigned only after this succeeds, so a failure leaves it as it was.
  if (const int rc = build_help_panel(h.get()); rc < 0) return rc;
  *help = std::move(h);
  return 0;
}

int32_t ControlHelp_Discard(std::unique_ptr<control_help>* help) {
  if (help == nullptr || *help == nullptr) return 0;
  int rc = 0;
  // The panel goes before the object, since its timers' callbacks point to the object. The object
  // is freed even when discarding the panel fails.
  if ((*help)->help_panel != 0 && ui::panel_exists((*help)->help_panel))
    rc = ui::discard_panel((*help)->help_panel);
  help->reset();
  return rc < 0 ? rc : 0;
}

int32_t ControlHelp_Active(const control_help* help) {
  return help != nullptr && help->shown != 0 ? 1 : 0;
}

// Only sets the flag that show_tip reads; polling continues while tips are suppressed.
void ControlHelp_Enable(control_help* help, int32_t on) {
  if (help != nullptr) help->enabled = on != 0 ? 1 : 0;
}

}  // namespace qd
