// The toolbox on the model: tab controls over child panels, sizable controls with the reports of
// finished moves and resizes, placing one control relative to another, the floating-point
// comparison with tolerance and lists of fixed-size items.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::Control;
using detail::find_ctrl;
using detail::find_panel;
using detail::state;
using detail::TabCtrl;

// Adds composite behaviour to plain panels and controls. A tab control is a record keyed by a
// panel and an existing control, whose rectangle it takes over; its tabs are child panels. Later
// tab calls start in find_tab, which drops dead tabs, and changes of the tab set or the active tab
// end in show_active, which sets visibility and notifies observers. The operate functions stand
// for the operator and refuse hidden or dimmed controls. The rest is placement arithmetic, a
// tolerant comparison and a list over one byte buffer, whose positions all pass through a single
// resolver.
int ctrl_moved = 0;
// Holds the report of the latest resize done through operate_ctrl_resize; reset sets it back to 0.
int ctrl_resized = 0;

namespace {

// The tab control, with the tabs of discarded panels dropped; null with *err set.
TabCtrl* find_tab(int panel, int tab, int* err) {
  if (find_panel(panel) == nullptr) {
    *err = kErrBadPanel;
    return nullptr;
  }
  const auto it = state().tabs.find({panel, tab});
  if (it == state().tabs.end()) {
    *err = kErrBadControl;
    return nullptr;
  }
  TabCtrl& t = it->second;
  // Dropping happens at lookup, so even a query such as tab_panels can change the record. In
  // return, callers may rely on each listed panel existing.
  std::erase_if(t.panels, [](int p) { return find_panel(p) == nullptr; });
  // Zero means no active tab. It lasts until an insert or remove picks the front tab, or until one
  // is chosen explicitly.
  if (std::ranges::find(t.panels, t.active) == t.panels.end()) t.active = 0;
  return &t;
}

// Shows or hides a tab's panel without making it the active panel of the program.
void show_child(int child, bool on) {
  detail::Panel* p = find_panel(child);
  if (p == nullptr) return;
  // Written straight into the attributes, so the change has to be announced by hand below.
  p->attrs[kAttrVisible] = on ? 1 : 0;
  detail::notify(ChangeKind::kPanelAttr, child, 0, kAttrVisible);
}

// Puts the child just under the row of tabs, at the left edge of the bounds. Its size is left
// alone.
void place_child(const TabCtrl& t, int child) {
  (void)set_panel_pos(child, t.bounds.top + kTabRowHeight, t.bounds.left);
}

// The panel shown is the active tab's, every other tab's panel is hidden; a view redraws the
// row of tabs.
void show_active(int panel, int tab, const TabCtrl& t) {
  // Each tab is announced, even when its visibility did not change.
  for (const int p : t.panels) show_child(p, p == t.active);
  detail::notify(ChangeKind::kCtrlAttr, panel, tab, 0);
}

int attr_int(int panel, int ctrl, int attr) {
  int v = 0;
  (void)get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

Rect ctrl_rect(int panel, int ctrl) {
  return Rect{attr_int(panel, ctrl, kAttrTop), attr_int(panel, ctrl, kAttrLeft),
              attr_int(panel, ctrl, kAttrHeight), attr_int(panel, ctrl, kAttrWidth)};
}

// The operator can reach a movable control: visible and not dimmed.
int movable_reachable(int panel, int ctrl, const Control* c) {
  const bool reachable =
      c->movable && attr_int(panel, ctrl, kAttrVisible) != 0 && attr_int(panel, ctrl, kAttrDimmed) == 0;
  return reachable ? kOk : kErrNotOperable;
}

}  // namespace

// Returns the control's own id on success, which then serves as the tab id, or an error code.
// Calling it again for the same control starts over with an empty set of tabs.
int new_tab_ctrl(int panel, int canvas) {
  int err = 0;
  if (find_ctrl(panel, canvas, &err) == nullptr) return err;
  TabCtrl t;
  t.bounds = ctrl_rect(panel, canvas);
  state().tabs[{panel, canvas}] = std::move(t);
  return canvas;
}

// Only the record is removed; the child panels keep their place and visibility.
int discard_tab_ctrl(int panel, int tab) {
  int err = 0;
  const TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  state().tabs.erase({panel, tab});
  return kOk;
}

bool tab_ctrl_exists(int panel, int tab) {
  int err = 0;
  return find_tab(panel, tab, &err) != nullptr;
}

// Position -1 appends, and 0 up to the number of tabs inserts before that index.
int insert_tab_panels(int panel, int tab, int position, const std::vector<int>& children) {
  int err = 0;
  TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  // Checks the whole list before changing anything. Each child must exist, belong directly to this
  // panel, not be a tab already and not occur earlier in the list: 5, 7, 5 fails at the third
  // entry and inserts none.
  for (size_t i = 0; i < children.size(); ++i) {
    const detail::Panel* p = find_panel(children[i]);
    if (p == nullptr || p->parent != panel || std::ranges::find(t->panels, children[i]) != t->panels.end() ||
        std::find(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(i), children[i]) !=
            children.begin() + static_cast<std::ptrdiff_t>(i))
      return kErrBadPanel;
  }
  const int n = static_cast<int>(t->panels.size());
  if (position < -1 || position > n) return kErrIndexRange;
  // With three tabs, -1 gives the end and 1 gives the place before the second tab.
  const auto at = t->panels.begin() + (position < 0 ? n : position);
  t->panels.insert(at, children.begin(), children.end());
  // The active tab is kept as a handle, not an index, so inserting in front of it does not change
  // which one is shown. Only when none is active does the front tab take over.
  if (t->active == 0 && !t->panels.empty()) t->active = t->panels.front();
  for (const int c : children) place_child(*t, c);
  show_active(panel, tab, *t);
  return kOk;
}

// Handles that are not tabs here, including repeats, are skipped without an error.
int remove_tab_panels(int panel, int tab, const std::vector<int>& children) {
  int err = 0;
  TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  for (const int c : children) {
    if (std::ranges::find(t->panels, c) == t->panels.end()) continue;
    std::erase(t->panels, c);
    // Without this, a panel inserted again later would come back with its old label colour.
    t->label_colors.erase(c);
    // Must be hidden here, because show_active walks only the tabs that remain.
    show_child(c, false);
  }
  // With tabs 5, 7, 9 and 7 active, removing 7 activates 5; removing all three leaves 0.
  if (std::ranges::find(t->panels, t->active) == t->panels.end())
    t->active = t->panels.empty() ? 0 : t->panels.front();
  show_active(panel, tab, *t);
  return kOk;
}

// Returns a copy. An empty result can mean no such tab control or one without tabs;
// tab_ctrl_exists tells them apart.
std::vector<int> tab_panels(int panel, int tab) {
  int err = 0;
  const TabCtrl* t = find_tab(panel, tab, &err);
  return t == nullptr ? std::vector<int>{} : t->panels;
}

int get_active_tab(int panel, int tab, int* child) {
  int err = 0;
  const TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (child == nullptr) return kErrBadArgument;
  *child = t->active;
  return kOk;
}

// The program's way to switch tabs: unlike operate_tab it does not call the callback, and it
// announces the change even if the child was already active.
int set_active_tab(int panel, int tab, int child) {
  int err = 0;
  TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (std::ranges::find(t->panels, child) == t->panels.end()) return kErrBadPanel;
  t->active = child;
  show_active(panel, tab, *t);
  return kOk;
}

int set_tab_label_color(int panel, int tab, int child, int color) {
  int err = 0;
  TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (std::ranges::find(t->panels, child) == t->panels.end()) return kErrBadPanel;
  // Keeps the low 24 bits, so 0xFF123456 is stored as 0x123456.
  t->label_colors[child] = color & 0xFFFFFF;
  detail::notify(ChangeKind::kCtrlAttr, panel, tab, kAttrLabelColor);
  return kOk;
}

int get_tab_label_color(int panel, int tab, int child, int* color) {
  int err = 0;
  const TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (std::ranges::find(t->panels, child) == t->panels.end()) return kErrBadPanel;
  if (color == nullptr) return kErrBadArgument;
  const auto it = t->label_colors.find(child);
  *color = it == t->label_colors.end() ? 0x000000 : it->second;
  return kOk;
}

// The bounds are held twice, in the record and in the control's attributes, and both are written
// here. The record must be set before the children are placed, since place_child reads it.
int set_tab_bounds(int panel, int tab, const Rect& r) {
  int err = 0;
  TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (r.height < 0 || r.width < 0) return kErrBadArgument;
  t->bounds = r;
  (void)set_ctrl_attr(panel, tab, kAttrTop, r.top);
  (void)set_ctrl_attr(panel, tab, kAttrLeft, r.left);
  (void)set_ctrl_attr(panel, tab, kAttrHeight, r.height);
  (void)set_ctrl_attr(panel, tab, kAttrWidth, r.width);
  for (const int c : t->panels) place_child(*t, c);
  return kOk;
}

int get_tab_bounds(int panel, int tab, Rect* r) {
  int err = 0;
  const TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (r == nullptr) return kErrBadArgument;
  *r = t->bounds;
  return kOk;
}

// Accepts a single attribute; the padding may be 0 but not negative.
int set_tab_attr(int panel, int tab, int attr, int value) {
  int err = 0;
  TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (attr != kTabAttrLabelPad) return kErrBadAttribute;
  if (value < 0) return kErrBadArgument;
  t->label_pad = value;
  return kOk;
}

int get_tab_attr(int panel, int tab, int attr, int* value) {
  int err = 0;
  const TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (attr != kTabAttrLabelPad) return kErrBadAttribute;
  if (value == nullptr) return kErrBadArgument;
  *value = t->label_pad;
  return kOk;
}

int operate_tab(int panel, int tab, int child) {
  int err = 0;
  TabCtrl* t = find_tab(panel, tab, &err);
  if (t == nullptr) return err;
  if (std::ranges::find(t->panels, child) == t->panels.end()) return kErrBadPanel;
  if (attr_int(panel, tab, kAttrVisible) == 0 || attr_int(panel, tab, kAttrDimmed) != 0) return kErrNotOperable;
  const int old = t->active;
  // Choosing the tab already shown succeeds without a notification or callback.
  if (old == child) return kOk;
  t->active = child;
  show_active(panel, tab, *t);
  // Runs last, so the callback finds the new tab active and shown. It may change or discard the
  // tab control, so t must not be used after this call. The callback's result becomes the return
  // value.
  return call_ctrl_callback(panel, tab, kEventTabChanged, old, child);
}

int set_movable_ctrl_attr(int panel, int ctrl, int attr, int value) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (attr != kMovableAttrSizeMode) return kErrBadAttribute;
  // The range test relies on kSizeNone being the lowest mode and kSizeWidth the highest.
  if (value < kSizeNone || value > kSizeWidth) return kErrBadArgument;
  c->size_mode = value;
  return kOk;
}

int get_movable_ctrl_attr(int panel, int ctrl, int attr, int* value) {
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (attr != kMovableAttrSizeMode) return kErrBadAttribute;
  if (value == nullptr) return kErrBadArgument;
  *value = c->size_mode;
  return kOk;
}

int operate_ctrl_resize(int panel, int ctrl, int height, int width) {
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (const int rc = movable_reachable(panel, ctrl, c); rc != kOk) return rc;
  if (c->size_mode == kSizeNone) return kErrNotOperable;
  // Only the free mode takes the height; other permitted modes change the width alone. Sizes below
  // 1 are raised, so height 0 and width -5 give 1 by 1.
  if (c->size_mode == kSizeFree) (void)set_ctrl_attr(panel, ctrl, kAttrHeight, std::max(height, 1));
  (void)set_ctrl_attr(panel, ctrl, kAttrWidth, std::max(width, 1));
  ctrl_resized = ctrl_report(panel, ctrl);
  return kOk;
}

int position_ctrl_relative_to_ctrl(int panel, int anchor, int ctrl, Placement where, int gap) {
  int err = 0;
  // The second lookup runs only if the first succeeds, so err belongs to whichever control failed.
  if (find_ctrl(panel, anchor, &err) == nullptr || find_ctrl(panel, ctrl, &err) == nullptr) return err;
  const Rect a = ctrl_rect(panel, anchor);
  const Rect c = ctrl_rect(panel, ctrl);
  // Starts centred on both axes; each case below then replaces one coordinate. For an anchor at
  // top 50, left 100, height 30, width 80 and a control 20 wide, kBelow with gap 5 gives top 85
  // and left 130.
  int top = a.top + (a.height - c.height) / 2;
  int left = a.left + (a.width - c.width) / 2;
  switch (where) {
    case Placement::kCentred: break;
    case Placement::kAbove: top = a.top - gap - c.height; break;
    case Placement::kBelow: top = a.top + a.height + gap; break;
    case Placement::kLeftOf: left = a.left - gap - c.width; break;
    case Placement::kRightOf: left = a.left + a.width + gap; break;
  }
  (void)set_ctrl_attr(panel, ctrl, kAttrTop, top);
  (void)set_ctrl_attr(panel, ctrl, kAttrLeft, left);
  return kOk;
}

int fp_compare(double a, double b, double tolerance) {
  // The floor of 1.0 makes the tolerance relative for large values and absolute for small ones. At
  // tolerance 0.001, 1000 and 1000.5 are equal because the limit is 1.0005, while 0.1 and 0.2
  // differ because it is 0.001.
  const double scale = std::max({std::fabs(a), std::fabs(b), 1.0});
  if (std::fabs(a - b) <= tolerance * scale) return 0;
  return a < b ? -1 : 1;
}

// An item size of 0 is raised to 1, so that each item occupies space. The room only reserves
// memory; the list starts empty.
ItemList::ItemList(size_t item_size, size_t room) : size_(std::max<size_t>(item_size, 1)) {
  bytes_.reserve(size_ * room);
}

// Turns a position counted from 1 into an index counted from 0, or -1 if refused. With three
// items, position 3 gives index 2, and position 4 gives 3 when inserting but -1 otherwise.
int ItemList::resolve(int position, bool inserting) const {
  const int n = count();
  if (position == kListFront) return n == 0 && !inserting ? -1 : 0;
  // For an empty list, n - 1 is already the -1 that signals a refusal.
  if (position == kListEnd) return inserting ? n : n - 1;
  const int last = inserting ? n + 1 : n;
  return position >= 1 && position <= last ? position - 1 : -1;
}

// The item must supply size_ readable bytes and must not lie inside this list's own buffer, which
// the insertion may move.
int ItemList::insert(const void* item, int position) {
  const int i = resolve(position, true);
  if (i < 0) return kErrIndexRange;
  if (item == nullptr) return kErrBadArgument;
  const auto* b = static_cast<const unsigned char*>(item);
  // Offsets are in bytes: with items of 8 bytes, index 2 inserts at byte 16 and shifts the later
  // items back.
  bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(size_ * static_cast<size_t>(i)), b, b + size_);
  return kOk;
}

int ItemList::remove(void* item_out, int position) {
  const int i = resolve(position, false);
  if (i < 0) return kErrIndexRange;
  const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(size_ * static_cast<size_t>(i));
  // The copy has to precede the erase, which overwrites these bytes. A null item_out just drops
  // the item, whereas get refuses null.
  if (item_out != nullptr) std::memcpy(item_out, &*at, size_);
  bytes_.erase(at, at + static_cast<std::ptrdiff_t>(size_));
  return kOk;
}

int ItemList::get(void* item_out, int position) const {
  const int i = resolve(position, false);
  if (i < 0) return kErrIndexRange;
  if (item_out == nullptr) return kErrBadArgument;
  // Items travel as raw bytes, so only trivially copyable types suit this list, and item_out needs
  // room for size_ bytes.
  std::memcpy(item_out, bytes_.data() + size_ * static_cast<size_t>(i), size_);
  return kOk;
}

}  // namespace plat::ui
