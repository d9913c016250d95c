// Control extensions for composite controls: chained callbacks, movable controls and extended
// mouse events.
#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::Control;
using detail::find_ctrl;
using detail::find_panel;
using detail::state;

namespace {

// Gives the chain's end iterator when no link has this type, so each caller compares before using
// it. `c` must not be null. Adding or erasing links can invalidate the iterator.
auto find_link(Control* c, std::string_view type) {
  return std::ranges::find(c->chain, type, &detail::ChainedCallback::type);
}

// The pointer relative to the panel's client area.
void relative_pointer(int panel, int* x, int* y) { (void)get_relative_mouse_pos(panel, x, y); }

// The panel's client area on the screen.
void panel_origin(int panel, int* top, int* left) {
  // Screen position minus panel position gives the origin: a pointer at screen x 300 that is at x
  // 100 in the panel puts the left edge at 200.
  int x = 0, y = 0;
  relative_pointer(panel, &x, &y);
  *left = state().mouse_x - x;
  *top = state().mouse_y - y;
}

struct Target {
  int panel, ctrl;
};
// Lists handles and ids, not Control pointers, because the callbacks run while the list is walked
// may delete controls. Whoever walks it looks each control up again first.
std::vector<Target> mouse_targets() {
  std::vector<Target> out;
  for (const auto& [h, p] : state().panels)
    for (const Control& c : p.ctrls)
      if (c.mouse_interval > 0) out.push_back({h, c.id});
  return out;
}

// The callback gets the vertical position before the horizontal one, both relative to the panel.
// Only a move updates the seen position and due time; a button release leaves them alone.
void send_mouse_event(const Target& t, int event) {
  int x = 0, y = 0;
  relative_pointer(t.panel, &x, &y);
  if (Control* c = find_ctrl(find_panel(t.panel), t.ctrl); c != nullptr && event == kEventMouseMove) {
    // Recorded before the callback runs, because the callback may delete the control and leave `c`
    // dangling.
    c->mouse_seen_x = state().mouse_x;
    c->mouse_seen_y = state().mouse_y;
    c->mouse_seen = true;
    c->mouse_due = clock::now() + c->mouse_interval;
  }
  (void)call_ctrl_callback(t.panel, t.ctrl, event, y, x);
}

// Sends a pointer move to every control with extended mouse events, now.
void send_moves_now() {
  // Ignores due times and whether the pointer moved. The existence check is repeated per target,
  // since an earlier callback may have removed a later control.
  for (const Target& t : mouse_targets())
    if (ctrl_exists(t.panel, t.ctrl)) send_mouse_event(t, kEventMouseMove);
}

}  // namespace

namespace detail {

// Returns the number of moves sent. The time is read once, so time spent in callbacks does not
// make further controls due in the same pass.
int poll_extended_mouse() {
  int n = 0;
  const double now = clock::now();
  for (const Target& t : mouse_targets()) {
    Control* c = find_ctrl(find_panel(t.panel), t.ctrl);
    // The interval is tested again because a callback earlier in this loop may have switched the
    // events off.
    if (c == nullptr || c->mouse_interval <= 0 || now < c->mouse_due) continue;
    const bool moved = !c->mouse_seen || c->mouse_seen_x != state().mouse_x ||
                       c->mouse_seen_y != state().mouse_y;
    // The due time is not pushed back here, so a control whose interval has passed gets its move
    // on the first poll after the pointer changes place.
    if (!moved) continue;
    send_mouse_event(t, kEventMouseMove);
    ++n;
  }
  return n;
}

}  // namespace detail

int chain_ctrl_callback(int panel, int ctrl, std::string_view type, CtrlCallback cb, void* data) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (cb == nullptr || type.empty()) return kErrBadArgument;
  // A type occurs at most once in a chain. Chaining A, then B, gives B, A; chaining A again swaps
  // its callback and data but keeps the order B, A.
  if (auto it = find_link(c, type); it != c->chain.end()) {
    it->cb = cb;
    it->data = data;
    return kOk;
  }
  // The newest link runs first: it sits in front of everything chained before it.
  c->chain.insert(c->chain.begin(), detail::ChainedCallback{std::string(type), cb, data});
  return kOk;
}

int unchain_ctrl_callback(int panel, int ctrl, std::string_view type) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  const auto it = find_link(c, type);
  if (it == c->chain.end()) return kErrBadArgument;
  c->chain.erase(it);
  return kOk;
}

int get_chained_callback_data(int panel, int ctrl, std::string_view type, void** data) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  const auto it = find_link(c, type);
  // An unknown type and a null `data` give the same error, and nothing is written.
  if (it == c->chain.end() || data == nullptr) return kErrBadArgument;
  *data = it->data;
  return kOk;
}

bool ctrl_callback_chained(int panel, int ctrl, std::string_view type) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  return c != nullptr && find_link(c, type) != c->chain.end();
}

int set_ctrl_movable(int panel, int ctrl, bool movable) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  c->movable = movable;
  return kOk;
}

bool ctrl_movable(int panel, int ctrl) {
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  return c != nullptr && c->movable;
}

// Plays a whole drag: press at the centre with Ctrl held, move events, new position, move events
// there, then release. Callbacks run in between, so the control is checked again before it is
// moved.
int operate_ctrl_drag(int panel, int ctrl, int top, int left) {
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  int visible = 1, dimmed = 0;
  (void)get_ctrl_attr(panel, ctrl, kAttrVisible, &visible);
  (void)get_ctrl_attr(panel, ctrl, kAttrDimmed, &dimmed);
  if (!c->movable || visible == 0 || dimmed != 0) return kErrNotOperable;
  int otop = 0, oleft = 0;
  panel_origin(panel, &otop, &oleft);
  int ctop = 0, cleft = 0;
  (void)get_ctrl_attr(panel, ctrl, kAttrTop, &ctop);
  (void)get_ctrl_attr(panel, ctrl, kAttrLeft, &cleft);
  int h = 0, w = 0;
  (void)get_ctrl_attr(panel, ctrl, kAttrHeight, &h);
  (void)get_ctrl_attr(panel, ctrl, kAttrWidth, &w);
  // Grabbed at its centre, let go at the centre of its new place.
  (void)operate_pointer(oleft + cleft + w / 2, otop + ctop + h / 2, true, kKeyCtrl);
  send_moves_now();
  // A callback may have deleted the control, which ends the drag without an error. From here on
  // `c` may dangle and must not be used.
  if (!ctrl_exists(panel, ctrl)) return kOk;
  (void)set_ctrl_attr(panel, ctrl, kAttrTop, top);
  (void)set_ctrl_attr(panel, ctrl, kAttrLeft, left);
  // Set directly, not through operate_pointer, which would send the release before the moves at
  // the new place. With the origin at 200, left 30 and width 40, x becomes 250.
  state().mouse_x = oleft + left + w / 2;
  state().mouse_y = otop + top + h / 2;
  state().mouse_modifiers = 0;
  state().mouse_left = false;
  send_moves_now();
  // The targets are gathered afresh, as the move callbacks may have changed which controls take
  // mouse events.
  for (const Target& t : mouse_targets())
    if (ctrl_exists(t.panel, t.ctrl)) send_mouse_event(t, kEventLeftButtonUp);
  ctrl_moved = ctrl_report(panel, ctrl);
  return kOk;
}

int enable_extended_mouse_events(int panel, int ctrl, double interval) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  // Written as a negation so that NaN is refused along with zero and negative intervals.
  if (!(interval > 0)) return kErrBadArgument;
  c->mouse_interval = interval;
  c->mouse_due = clock::now() + interval;
  // The present position counts as seen, so the first polled move needs both the interval to pass
  // and the pointer to leave this spot.
  c->mouse_seen_x = state().mouse_x;
  c->mouse_seen_y = state().mouse_y;
  c->mouse_seen = true;
  return kOk;
}

int disable_extended_mouse_events(int panel, int ctrl) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  c->mouse_interval = 0;
  return kOk;
}

// Sends only the release; a plain move is left for poll_extended_mouse to notice. The state is
// stored before the callbacks run, so they read the new position and buttons.
int operate_pointer(int x, int y, bool left_down, int modifiers) {
  auto& s = state();
  const bool released = s.mouse_left && !left_down;
  s.mouse_x = x;
  s.mouse_y = y;
  s.mouse_left = left_down;
  s.mouse_modifiers = modifiers & (kKeyShift | kKeyCtrl);
  if (released)
    for (const Target& t : mouse_targets())
      if (ctrl_exists(t.panel, t.ctrl)) send_mouse_event(t, kEventLeftButtonUp);
  return kOk;
}

int get_mouse_state(int panel, MouseState* m) {
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  if (m == nullptr) return kErrBadArgument;
  // The position depends on the panel, while the button and modifier keys are shared by all
  // panels.
  relative_pointer(panel, &m->x, &m->y);
  m->left_down = state().mouse_left;
  m->shift = (state().mouse_modifiers & kKeyShift) != 0;
  m->ctrl = (state().mouse_modifiers & kKeyCtrl) != 0;
  return kOk;
}

}  // namespace plat::ui
